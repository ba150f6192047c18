// What the game step needs of a sprite to animate an instance: its frame
// count and playback speed. No sprite records exist until the sprite images
// are loaded: every index answers as a missing sprite.
#pragma once
#include <cstdint>

// The number of frames of sprite index, 0 when there is no such sprite.
int32_t Sprite_GetFrameCount(int32_t index);
// The playback speed and its type (0 frames per second, 1 frames per game
// frame) of sprite index; false when there is no such sprite.
bool Sprite_GetPlayback(int32_t index, int32_t* speedType, float* speed);
