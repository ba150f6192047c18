// The object world of the collision, query and motion tests: the collision
// index is reset around each test and the sprite shapes the test set are
// dropped; instances are placed with a sprite at a position.
#pragma once
#include "object_world.h"
#include "sprite_fixture.h"
#include "game/collision_index.h"

namespace objtest {

class CollisionWorld : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    Collision_Reset();
  }
  void TearDown() override {
    ClearCollisionWorld();
    World::TearDown();
  }
  // Empties the room, the collision index and the sprite shapes.
  void ClearCollisionWorld() {
    room.Clear();
    Collision_Reset();
    Sprite_Reset();
  }
  // An instance of the object with that sprite at (x, y).
  CInstance* At(int32_t object, float x, float y, int32_t sprite = 0) {
    CInstance* i = Create(object);
    i->SetSpriteIndex(sprite);
    i->SetPosition(x, y);
    return i;
  }
};

}  // namespace objtest
