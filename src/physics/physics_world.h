// A room's physics world as the runner sees it. The physics library is not
// built in yet: a world keeps its settings and its step moves nothing.
#pragma once
#include <cstdint>

class CPhysicsWorld {
 public:
  // scale: metres per pixel; rate: steps per second.
  CPhysicsWorld(float scale, int32_t rate);
  float pixelToMetre;
  int32_t updateRate;
  float gravityX = 0.0f, gravityY = 0.0f;

  void SetGravity(float x, float y);
  // One step of the world at the rate; without a physics library it moves
  // nothing.
  void Update(int32_t rate, bool anyPath);
};
