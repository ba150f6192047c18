// Null physics back end: no physics library is built in, so a world keeps
// its settings, makes no bodies and its step moves nothing.
#include "physics/physics_world.h"

CPhysicsWorld::CPhysicsWorld(float scale, int32_t rate) : pixelToMetre(scale), updateRate(rate) {}

void CPhysicsWorld::SetGravity(float x, float y) {
  gravityX = x;
  gravityY = y;
}

void CPhysicsWorld::Update(int32_t, bool) {}
