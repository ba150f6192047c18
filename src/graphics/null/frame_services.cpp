// Null back end of the window cursor: not built yet, so it keeps no state
// and outputs nothing.
#include "graphics/frame_services.h"

void GR_Window_SetCursor(int32_t) {}
