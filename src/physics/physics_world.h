// A room's physics world as the runner sees it: it keeps its settings and
// asks the physics back end in use (physics_back_end.h) for bodies and steps;
// the null form makes no bodies and its step moves nothing.
#pragma once
#include <cstdint>

class CPhysicsObject;

// What a body is made from: the instance's position and its object's physics
// properties.
struct PhysicsBodyDef {
  float x = 0.0f, y = 0.0f;
  int32_t shape = 0;  // 0 circle, 1 box, 2 polygon
  uint8_t sensor = 0, awake = 0, kinematic = 0;
  int32_t group = 0;
  float density = 0.0f, restitution = 0.0f, linearDamping = 0.0f, angularDamping = 0.0f, friction = 0.0f;
};

class CPhysicsWorld {
 public:
  // scale: metres per pixel; rate: steps per second.
  CPhysicsWorld(float scale, int32_t rate);
  // A world of the same settings and gravity (a copied room's).
  CPhysicsWorld(const CPhysicsWorld& other);
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
  ~CPhysicsWorld();
  float pixelToMetre;
  int32_t updateRate;
  float gravityX = 0.0f, gravityY = 0.0f;

  // Sets the gravity; a gravity that is not zero wakes every dynamic body.
  void SetGravity(float x, float y);
  // A body in this world, or null when none is made.
  CPhysicsObject* CreateBody(const PhysicsBodyDef& def);
  // One step of the world at the rate.
  void Update(int32_t rate, bool anyPath);
};
