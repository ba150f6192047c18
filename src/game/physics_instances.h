// Instances in the room's physics world: the hooks the physics layer calls
// (write-back, collision events, collision partners), the steps per second
// the world and the speed variables use, and the phy_* instance variables.
#pragma once

#include <cstdint>

#include "core/rvalue.h"

class CInstance;
class CRoom;
class CPhysicsWorld;

// Fills the physics layer's instance hooks (a row of the wiring table).
void PhysicsInstances_InstallHooks();
bool PhysicsInstances_HooksFilled();

// The game steps per second the world steps at: the frame timer's rate in
// newer packages, else the room speed.
int32_t Physics_StepsPerSecond(const CRoom* room);
// The current room's world, or null.
CPhysicsWorld* Physics_CurrentWorld();

// The physics instance variables: each fails when the instance has no body,
// or, where the scale is used, the room has no world.
bool GV_PhyRotation(CInstance* self, int32_t index, RValue* result);
bool SV_PhyRotation(CInstance* self, int32_t index, RValue* value);
bool GV_PhyPositionX(CInstance* self, int32_t index, RValue* result);
bool SV_PhyPositionX(CInstance* self, int32_t index, RValue* value);
bool GV_PhyPositionY(CInstance* self, int32_t index, RValue* result);
bool SV_PhyPositionY(CInstance* self, int32_t index, RValue* value);
bool GV_PhyAngularVelocity(CInstance* self, int32_t index, RValue* result);
bool SV_PhyAngularVelocity(CInstance* self, int32_t index, RValue* value);
bool GV_PhyLinearVelocityX(CInstance* self, int32_t index, RValue* result);
bool SV_PhyLinearVelocityX(CInstance* self, int32_t index, RValue* value);
bool GV_PhyLinearVelocityY(CInstance* self, int32_t index, RValue* result);
bool SV_PhyLinearVelocityY(CInstance* self, int32_t index, RValue* value);
bool GV_PhySpeedX(CInstance* self, int32_t index, RValue* result);
bool SV_PhySpeedX(CInstance* self, int32_t index, RValue* value);
bool GV_PhySpeedY(CInstance* self, int32_t index, RValue* result);
bool SV_PhySpeedY(CInstance* self, int32_t index, RValue* value);
bool GV_PhyAngularDamping(CInstance* self, int32_t index, RValue* result);
bool SV_PhyAngularDamping(CInstance* self, int32_t index, RValue* value);
bool GV_PhyLinearDamping(CInstance* self, int32_t index, RValue* result);
bool SV_PhyLinearDamping(CInstance* self, int32_t index, RValue* value);
bool GV_PhyBullet(CInstance* self, int32_t index, RValue* result);
bool SV_PhyBullet(CInstance* self, int32_t index, RValue* value);
bool GV_PhyFixedRotation(CInstance* self, int32_t index, RValue* result);
bool SV_PhyFixedRotation(CInstance* self, int32_t index, RValue* value);
bool GV_PhyActive(CInstance* self, int32_t index, RValue* result);
bool SV_PhyActive(CInstance* self, int32_t index, RValue* value);
bool GV_PhyMass(CInstance* self, int32_t index, RValue* result);
bool GV_PhyInertia(CInstance* self, int32_t index, RValue* result);
bool GV_PhyComX(CInstance* self, int32_t index, RValue* result);
bool GV_PhyComY(CInstance* self, int32_t index, RValue* result);
bool GV_PhySpeed(CInstance* self, int32_t index, RValue* result);
bool GV_PhyDynamic(CInstance* self, int32_t index, RValue* result);
bool GV_PhyKinematic(CInstance* self, int32_t index, RValue* result);
bool GV_PhySleeping(CInstance* self, int32_t index, RValue* result);
bool GV_PhyPositionXPrevious(CInstance* self, int32_t index, RValue* result);
bool GV_PhyPositionYPrevious(CInstance* self, int32_t index, RValue* result);
bool GV_PhyCollisionPoints(CInstance* self, int32_t index, RValue* result);
bool GV_PhyCollisionX(CInstance* self, int32_t index, RValue* result);
bool GV_PhyCollisionY(CInstance* self, int32_t index, RValue* result);
bool GV_PhyColNormalX(CInstance* self, int32_t index, RValue* result);
bool GV_PhyColNormalY(CInstance* self, int32_t index, RValue* result);
