// The debugger's instance record: an instance's built-in fields in a fixed
// order, its physics body's state, and its own variables.
#include <cmath>

#include "game/instance.h"
#include "game/physics_instances.h"
#include "physics/physics_world.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "runner/debugger/debug_state_parts.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/debug_wire.h"

namespace {

// Radians to degrees as the record converts them: times 180, then over the
// single-precision pi.
float Degrees(float radians) { return radians * 180.0f / 3.1415927f; }

// A physics variable of the instance read through its getter, as float; 0
// when the getter fails.
float Getter(bool (*get)(CInstance*, int32_t, RValue*), CInstance* instance) {
  // Starting from real 0 means a getter that succeeds without storing anything still yields 0.
  RValue v = RValue_MakeReal(0.0);
  if (!get(instance, ARRAY_INDEX_NONE, &v)) {
    // The value is released on the failure path too, since the getter may have stored something
    // before giving up.
    RValue_Free(&v);
    return 0.0f;
  }
  float out = 0.0f;
  // Each numeric kind keeps its payload in a different member, so the kind decides which one is
  // read. A kind not listed, such as a string, leaves 0. Large 64-bit integers are rounded,
  // because a float holds whole numbers exactly only up to 16777216.
  switch (v.Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: out = (float)v.val; break;
    case KIND_INT32: out = (float)v.v32; break;
    case KIND_INT64: out = (float)v.v64; break;
    default: break;
  }
  RValue_Free(&v);
  return out;
}

// Appends exactly 18 four-byte values whether or not the instance has a body, so the timeline
// fields that follow stay at the same offset. A value added to the written branch must also be
// added to the loop count of the empty one.
void WritePhysics(DebugWriter& reply, CInstance* instance) {
  const b2Body* body = instance->physicsObject != nullptr ? instance->physicsObject->body : nullptr;
  if (body == nullptr) {
    for (int i = 0; i < 18; ++i) reply.U32(0);  // zero words and 0.0f alike
    return;
  }
  // The library answers the inertia about the body origin: the inertia
  // about the centre of mass plus the mass times the squared distance of the
  // local centre, as the record carries it.
  const float inertia = body->GetInertia();
  const float mass = body->GetMass();
  reply.U32(body->IsEnabled() ? 1 : 0);                                         // 57
  reply.U32(body->IsFixedRotation() ? 1 : 0);                                   // 58
  // The body answers in radians: a quarter turn per second, about 1.5708, goes out as about 90.
  reply.F32(Degrees(body->GetAngularVelocity()));               // 59
  reply.F32(Getter(GV_PhyLinearVelocityX, instance));                  // 60
  reply.F32(Getter(GV_PhyLinearVelocityY, instance));                  // 61
  reply.F32(Getter(GV_PhySpeedX, instance));                            // 62
  reply.F32(Getter(GV_PhySpeedY, instance));                            // 63
  reply.F32(Getter(GV_PhyPositionX, instance));                         // 64
  reply.F32(Getter(GV_PhyPositionY, instance));                         // 65
  reply.F32(Degrees(body->GetAngle()));                         // 66
  reply.U32(body->IsBullet() ? 1 : 0);                                          // 67
  reply.F32(Getter(GV_PhyComX, instance));                              // 68
  reply.F32(Getter(GV_PhyComY, instance));                              // 69
  // Two flags carry three body types: dynamic gives 1 and 0, kinematic 0 and 1, static 0 and 0.
  reply.U32(body->GetType() == b2_dynamicBody ? 1 : 0);                         // 70
  reply.U32(body->GetType() == b2_kinematicBody ? 1 : 0);                       // 71
  reply.F32(inertia);                                                           // 72
  reply.F32(mass);                                                              // 73
  // The flag is inverted: 1 means the body is asleep.
  reply.U32(body->IsAwake() ? 0 : 1);                                           // 74
}

}  // namespace

// Fields carry no names or tags, so the reader knows them by position alone, and inserting,
// dropping or reordering one shifts everything after it. A null instance appends nothing at all,
// not even zeros.
void Debug_WriteInstance(DebugWriter& reply, CInstance* instance) {
  if (instance == nullptr) return;
  reply.U32((uint32_t)instance->i_id);
  reply.U32((uint32_t)instance->i_objindex);
  reply.F32(instance->i_x);
  reply.F32(instance->i_y);
  reply.F32(instance->i_direction);
  reply.F32(instance->i_friction);
  reply.F32(instance->i_gravity);
  reply.F32(instance->i_gravitydir);
  reply.F32(instance->i_hspeed);
  reply.F32(instance->i_vspeed);
  reply.F32(instance->i_speed);
  reply.F32(instance->i_xprevious);
  reply.F32(instance->i_yprevious);
  reply.U32((uint32_t)instance->i_spriteindex);
  reply.F32(instance->i_imagealpha);
  reply.F32(instance->i_imageangle);
  reply.U32(instance->i_imageblend);
  reply.F32(instance->i_imageindex);
  reply.U32((uint32_t)instance->GetImageNumber());
  reply.F32(instance->i_imagespeed);
  reply.F32(instance->i_imagescalex);
  reply.F32(instance->i_imagescaley);
  // Every timer entry is written without a count, so the array's length is part of the layout.
  for (int32_t alarm : instance->i_timer) reply.U32((uint32_t)alarm);
  reply.U32((uint32_t)instance->i_pathindex);
  reply.F32(instance->i_pathposition);
  reply.F32(instance->i_pathpositionprevious);
  reply.U32((uint32_t)instance->i_pathend);
  reply.F32(instance->i_pathscale);
  reply.F32(instance->i_pathspeed);
  reply.F32(instance->i_pathorientation);
  reply.F32(instance->i_xstart);
  reply.F32(instance->i_ystart);
  reply.U32(instance->i_persistent ? 1 : 0);
  reply.F32(instance->i_depth);
  reply.U32(instance->i_visible ? 1 : 0);
  reply.I32(instance->i_maskindex);
  reply.U32(instance->i_solid ? 1 : 0);
  // Recomputed before the edges are read, otherwise a box left stale by an earlier change would be
  // sent.
  if (instance->bboxDirty) instance->Compute_BoundingBox(true);
  // The edges go out in another order than they are stored: a box held as 10, 20, 42, 52 is sent
  // as 20, 52, 10, 42.
  reply.I32(instance->i_bbox[1]);  // top
  reply.I32(instance->i_bbox[3]);  // bottom
  reply.I32(instance->i_bbox[0]);  // left
  reply.I32(instance->i_bbox[2]);  // right
  const CSprite* sprite = Sprite_Get(instance->i_spriteindex);
  if (sprite == nullptr) {
    // No sprite still takes four values, keeping later fields in place.
    for (int i = 0; i < 4; ++i) reply.F32(0.0f);
  } else {
    // The scale's sign is kept: a sprite 32 wide at scale -2 is sent as -64.
    reply.F32((float)sprite->width * instance->i_imagescalex);
    reply.F32((float)sprite->height * instance->i_imagescaley);
    reply.F32((float)sprite->xOrigin * instance->i_imagescalex);
    reply.F32((float)sprite->yOrigin * instance->i_imagescaley);
  }
  WritePhysics(reply, instance);
  reply.U32((uint32_t)instance->i_timelineindex);
  reply.U32(instance->i_timelinerunning ? 1 : 0);
  reply.F32(instance->i_timelinespeed);
  reply.F32(instance->i_timelineposition);
  reply.U32(instance->i_timelineloop ? 1 : 0);

  // Unset variables are skipped, so the count is known only after the walk; its place is reserved
  // here and filled in at the end.
  const int32_t countAt = reply.Placeholder();
  uint32_t count = 0;
  Debug_ForEachSetSlot(instance, [&](int32_t slot, const RValue* cell) {
    // Slot 7 is sent as 100007, followed by its value.
    reply.I32(100000 + slot);
    Debug_WriteValue(reply, *cell);
    ++count;
  });
  // With no variable set, this stores 0 and the record ends here.
  reply.PatchU32(countAt, count);
}
