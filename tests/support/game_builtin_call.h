// Calls the game group's motion and instance built-ins by name, as the
// interpreter does, with a calling instance and an other instance; and the
// sprite shapes the collision tests give their instances.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/rvalue.h"
#include "sprite_fixture.h"
#include "game/motion_builtins.h"
#include "script/builtin_table.h"

namespace gamecall {

inline void EnsureRegistered() {
  int32_t id;
  if (Function_Find("place_meeting", &id)) return;
  Motion_RegisterFunctions();
  InstanceQuery_RegisterFunctions();
}

// The built-in's result (numbers as given; the kind is kept for the bool
// results). Arguments are numbers.
inline RValue Call(const char* name, CInstance* self, std::initializer_list<double> args, CInstance* other = nullptr) {
  EnsureRegistered();
  int32_t id = -1;
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  RValue result = RValue_MakeReal(0.0);
  if (id < 0) return result;
  std::vector<RValue> raw;
  for (double a : args) raw.push_back(RValue_MakeReal(a));
  Builtin_Invoke(&g_BuiltinFunctions[id], result, self, other, (int)raw.size(), raw.data());
  return result;
}

inline double Number(const char* name, CInstance* self, std::initializer_list<double> args,
                     CInstance* other = nullptr) {
  return Call(name, self, args, other).val;
}

// Sprite index `sprite`: a w x h box with its origin at the top left.
inline void BoxSprite(int32_t sprite, int32_t w, int32_t h) {
  testsprite::Shape s;
  s.frames = 1;
  s.width = w;
  s.height = h;
  s.right = w - 1;
  s.bottom = h - 1;
  testsprite::Make(sprite, s);
}

}  // namespace gamecall
