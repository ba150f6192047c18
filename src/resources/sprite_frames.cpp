// Null sprite table: no sprite chunk is read yet, so every sprite has no
// frames and no playback speed of its own.
#include "resources/sprite_frames.h"

int32_t Sprite_GetFrameCount(int32_t) { return 0; }
bool Sprite_GetPlayback(int32_t, int32_t*, float*) { return false; }
