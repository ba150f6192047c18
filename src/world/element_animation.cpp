#include "world/element_animation.h"

#include <cmath>

float ElementAnimation_NextImage(float index, float speed, int32_t speedType, double fps, int32_t frameCount) {
  if (speedType == 1)
    index += speed;
  else if (fps != 0.0)
    index += (float)(speed / fps);
  const float n = (float)frameCount;
  if (n <= index)
    index -= n;
  else if (index < 0.0f)
    index += n;
  return index;
}

double ElementAnimation_NextTileFrame(double frame, int64_t frameTimeMicros, int32_t frames, double fps) {
  // Each of these would divide by 0.
  if (frameTimeMicros <= 0 || fps == 0.0 || frames <= 0) return frame;
  frame += (1000000.0 / (double)frameTimeMicros) / fps;
  return std::fmod(frame, (double)frames);
}
