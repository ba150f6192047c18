// Null back end of the window cursor and text settings:
// none of them is built yet, so they keep no state and output nothing.
#include "graphics/frame_services.h"

void GR_Window_SetCursor(int32_t) {}
void GR_Text_Reset() {}
