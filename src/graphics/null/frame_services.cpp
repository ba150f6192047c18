// Null drawing back end: there is no device, so frames begin and end
// without output.
#include "graphics/frame_services.h"

void Start_Frame() {}
void End_Frame(bool) {}
void GR_Window_ApplySize() {}
bool GR_D3D_Reset() { return true; }
void GR_Window_SetCursor(int32_t) {}
void GR_Texture_SetInterpolation(bool) {}
void GR_Text_Reset() {}
