#include "physics/physics_world.h"

CPhysicsWorld::CPhysicsWorld(float scale, int32_t rate) : pixelToMetre(scale), updateRate(rate) {}

void CPhysicsWorld::SetGravity(float x, float y) {
  gravityX = x;
  gravityY = y;
}

void CPhysicsWorld::Update(int32_t, bool) {}
