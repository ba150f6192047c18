// One step of a room's layers (CRoom::UpdateLayers, defined here): the
// layers' scrolling, the images of background and sprite elements and the
// tile frames of tilemaps.
#pragma once
#include <cstdint>

// The element's image index after one step: speed type 1 counts images per
// step, any other images per second at the frame rate (no change while the
// rate is 0). An index that leaves 0 .. frameCount comes back in by one
// frame count.
float ElementAnimation_NextImage(float index, float speed, int32_t speedType, double fps, int32_t frameCount);
// The tilemap's animation frame after one step: (1,000,000 / the tile set's
// frame time in microseconds) frames a second at the frame rate, wrapped by
// its number of animation frames. A tile set without a frame time (a
// background that is no tile set has 0), a rate of 0 or no frames leave the
// frame as it was.
double ElementAnimation_NextTileFrame(double frame, int64_t frameTimeMicros, int32_t frames, double fps);
