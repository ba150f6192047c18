// The collision index as instances see it: the notifications that keep it in
// step with their boxes. The index itself (tree mode) is not built yet, so
// outside tree mode, and until then, these do nothing.
#pragma once
#include <cstdint>

class CInstance;

// An instance changed something its box depends on.
void Collision_InstanceChanged(CInstance* instance);
// A room made an instance.
void Collision_AddInstance(CInstance* instance);
// An instance is being destroyed.
void Collision_RemoveInstance(CInstance* instance);
// The box of an instance was recomputed; oldBox: left, top, right, bottom.
void Collision_UpdateInstance(CInstance* instance, const int32_t oldBox[4]);
