/*
 * Empty bodies for the instance notifications: each returns at once, its arguments unread.
 */
#include "runner/collision_index.h"

#include <cstdint>

void Collision_InstanceChanged(CInstance*) {}
void Collision_AddInstance(CInstance*) {}
void Collision_RemoveInstance(CInstance*) {}
void Collision_UpdateInstance(CInstance*, const int32_t*) {}
