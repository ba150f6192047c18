// Null physics back end: no physics library is built in, so a world keeps
// its settings, makes no bodies (there are none to wake) and its step moves
// nothing.
#include "physics/physics_world.h"

CPhysicsWorld::CPhysicsWorld(float scale, int32_t rate) : pixelToMetre(scale), updateRate(rate) {}

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& other)
    : pixelToMetre(other.pixelToMetre), updateRate(other.updateRate), gravityX(other.gravityX),
      gravityY(other.gravityY) {}

CPhysicsWorld::~CPhysicsWorld() = default;

void CPhysicsWorld::SetGravity(float x, float y) {
  gravityX = x;
  gravityY = y;
}

CPhysicsObject* CPhysicsWorld::CreateBody(const PhysicsBodyDef&) { return nullptr; }

void CPhysicsWorld::Update(int32_t, bool) {}
