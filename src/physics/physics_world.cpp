#include "physics/physics_world.h"

#include "physics/physics_back_end.h"

CPhysicsWorld::CPhysicsWorld(float scale, int32_t rate) : pixelToMetre(scale), updateRate(rate) {}

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& other)
    : pixelToMetre(other.pixelToMetre), updateRate(other.updateRate), gravityX(other.gravityX),
      gravityY(other.gravityY) {}

CPhysicsWorld::~CPhysicsWorld() = default;

void CPhysicsWorld::SetGravity(float x, float y) {
  gravityX = x;
  gravityY = y;
}

CPhysicsObject* CPhysicsWorld::CreateBody(const PhysicsBodyDef& def) {
  return Physics_BackEnds().Chosen().createBody(this, def);
}

void CPhysicsWorld::Update(int32_t rate, bool anyPath) { Physics_BackEnds().Chosen().update(this, rate, anyPath); }
