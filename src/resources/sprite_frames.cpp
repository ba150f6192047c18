#include "resources/sprite_frames.h"

int32_t Sprite_GetFrameCount(int32_t) { return 0; }
bool Sprite_GetPlayback(int32_t, int32_t*, float*) { return false; }
