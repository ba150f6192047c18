/*
 * Ties the names of the built-in variables to the functions that read and write them. Getters and
 * setters share one form: they take the instance, an element index and a value, and report failure
 * by returning false. Templates make most of them from a pointer to a field, while variables with
 * side effects or computed values have functions of their own. The table joins the two, and the
 * position of a row in it is the variable's id. Registration therefore has a fixed order: old
 * entries are freed, then the instance variables go in, then the arguments and the other globals.
 */
#include "io/async_requests.h"
#include "game/instance_variables.h"
#include "resources/skeleton_sprite.h"

#include "script/variables.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "game/argument_variables.h"
#include "game/builtin_var_rules.h"
#include "game/global_variables.h"
#include "game/game_clock.h"
#include "game/gesture_pass.h"
#include "game/instance.h"
#include "game/instance_layers.h"
#include "game/physics_instances.h"
#include "graphics/device.h"
#include "script/builtin_table.h"
#include "services/iap_layer.h"
#include "world/room_services.h"

namespace {

using FloatField = float CInstance::*;
using IntField = int32_t CInstance::*;
using FlagField = uint8_t CInstance::*;
using FloatSetter = void (CInstance::*)(float);

// ---- generic getters and setters of instance fields ----

template <FloatField F>
bool GetFloat(CInstance* self, int32_t, RValue* result) {
  // The field is a template argument, so each variable gets its own function in the form the table
  // needs. The element index is ignored because these variables are not arrays.
  BuiltinVar_SetNumber(result, self->*F);
  return true;
}
template <FloatField F>
bool SetFloat(CInstance* self, int32_t, RValue* value) {
  // Stores straight into the field, which suits fields that nothing else is derived from. Fields
  // with dependent state, such as the speed components, the direction and the image scales, must
  // go through SetThrough instead, or that state would go stale.
  self->*F = BuiltinVar_Float(BuiltinVar_Real(value));
  return true;
}
// A float field whose setter keeps dependent state.
template <FloatSetter S>
bool SetThrough(CInstance* self, int32_t, RValue* value) {
  (self->*S)(BuiltinVar_Float(BuiltinVar_Real(value)));
  return true;
}
template <IntField F>
bool GetInt(CInstance* self, int32_t, RValue* result) {
  // Scripts see integer fields as ordinary numbers.
  BuiltinVar_SetNumber(result, self->*F);
  return true;
}
template <IntField F>
bool SetNarrowRounded(CInstance* self, int32_t, RValue* value) {
  // The value is narrowed by the same helper as alarms, the blend colour and the mask, so integer
  // variables treat fractions alike; sprite_index is the exception, with a conversion of its own.
  self->*F = BuiltinVar_NarrowRound(BuiltinVar_Real(value));
  return true;
}
template <FlagField F>
bool GetFlag(CInstance* self, int32_t, RValue* result) {
  // Any non-zero byte reads as exactly 1, so scripts can compare the result with 1.
  BuiltinVar_SetNumber(result, self->*F ? 1.0 : 0.0);
  return true;
}
template <FlagField F>
bool SetFlagNonZero(CInstance* self, int32_t, RValue* value) {
  // This setter and the next differ just in the test that turns a number into a flag. The solid,
  // visible and persistent variables use this one and the two timeline flags use the other, so
  // exchanging them could change how fractions are taken.
  self->*F = BuiltinVar_FlagNonZero(BuiltinVar_Real(value)) ? 1 : 0;
  return true;
}
template <FlagField F>
bool SetFlagRounded(CInstance* self, int32_t, RValue* value) {
  self->*F = BuiltinVar_FlagRounded(BuiltinVar_Real(value)) ? 1 : 0;
  return true;
}
// The id and object index live in the interpreter's part of the instance.
bool GetId(CInstance* self, int32_t, RValue* result) {
  // Named directly instead of through GetFloat or GetInt, which need a pointer to a member of
  // CInstance itself.
  BuiltinVar_SetNumber(result, self->i_id);
  return true;
}
bool GetObjectIndex(CInstance* self, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, self->i_objindex);
  return true;
}
template <int V>
bool GetConstant(CInstance*, int32_t, RValue* result) {
  // Needs no instance and ignores the one it is given, so it works for access from anywhere.
  BuiltinVar_SetNumber(result, V);
  return true;
}
// The multisample counts the device offers for the back buffer: bits 2, 4,
// 8 and 16 (0 without a device).
bool GV_DisplayAntialias(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, g_DeviceSettings.multiSampleSupport);
  return true;
}
// Variables of the instance fail when the access has no instance (the
// interpreter's built-in push passes none).
template <BuiltinVarGetter G>
bool OnInstance(CInstance* self, int32_t index, RValue* result) {
  // The null test comes first and stops the getter from being called, which is why the wrapped
  // getters use self without testing it. On failure the result is left untouched. A getter that
  // the table names without this wrapper can be called with no instance and has to cope with that
  // itself.
  return self != nullptr && G(self, index, result);
}
template <BuiltinVarSetter S>
bool OnInstanceSet(CInstance* self, int32_t index, RValue* value) {
  // The same guard for writing. Variables that cannot be written have no setter in the table at
  // all, which is a different case from a setter that fails.
  return self != nullptr && S(self, index, value);
}

// ---- variables with their own rules ----

// A new place moves the instance (Instance_BoxChanged, which the table names
// so that the interpreter's loop can store a changed number itself).
bool SV_X(CInstance* self, int32_t, RValue* value) {
  // SetPosition takes both coordinates, so the current y is passed along unchanged; SV_Y does the
  // same with x.
  self->SetPosition(BuiltinVar_Float(BuiltinVar_Real(value)), self->i_y);
  return true;
}
bool SV_Y(CInstance* self, int32_t, RValue* value) {
  self->SetPosition(self->i_x, BuiltinVar_Float(BuiltinVar_Real(value)));
  return true;
}
bool SV_Depth(CInstance* self, int32_t, RValue* value) {
  // The depth is stored before the layer update, which is given no depth and has to take it from
  // the instance. The other way round the instance would be placed by its old depth.
  self->SetDepth(BuiltinVar_Float(BuiltinVar_Real(value)));
  Layer_UpdateInstanceDepth(g_CurrentRoom, self);
  return true;
}

// Used both as the array length in the table and as the bound for resolving an element, so the two
// cannot drift apart.
constexpr int32_t kAlarmCount = 12;
bool GV_Alarm(CInstance* self, int32_t index, RValue* result) {
  // Reading and writing resolve the index through the same helper, so an index that one maps to
  // some element is mapped to the same element by the other.
  BuiltinVar_SetNumber(result, self->GetAlarm(BuiltinVar_Element(index, kAlarmCount)));
  return true;
}
bool SV_Alarm(CInstance* self, int32_t index, RValue* value) {
  self->SetAlarm(BuiltinVar_Element(index, kAlarmCount), BuiltinVar_NarrowRound(BuiltinVar_Real(value)));
  return true;
}

// The edges are stored as left 0, top 1, right 2 and bottom 3. The table lists the right edge
// before the top one, so the numbers there run 0, 2, 1, 3.
template <int Edge>
bool GV_BBox(CInstance* self, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, self->Box()[Edge]);
  return true;
}

bool SV_SpriteIndex(CInstance* self, int32_t, RValue* value) {
  // Goes through the instance's setter instead of writing the field, as mask_index does, because
  // the box depends on both.
  self->SetSpriteIndex(RValue_ToInt32(value));
  return true;
}
bool GV_ImageSingle(CInstance* self, int32_t, RValue* result) {
  // One number stands for two states. While the image is animating it reads as -1; when the image
  // speed is 0 it is the current frame, so a picture stopped at frame 3 reads as 3.
  BuiltinVar_SetNumber(result, self->i_imagespeed != 0.0f ? -1.0 : (double)self->i_imageindex);
  return true;
}
bool SV_ImageSingle(CInstance* self, int32_t, RValue* value) {
  double v = BuiltinVar_Real(value);
  // Mirrors the getter. Writing -1 starts the animation at speed 1 whatever the speed was before,
  // and leaves the frame alone. Writing 3 shows frame 3 and stops there, so reading the variable
  // gives 3 again.
  if (v < 0.0) {
    self->i_imagespeed = 1.0f;
  } else {
    self->i_imageindex = BuiltinVar_Float(v);
    self->i_imagespeed = 0.0f;
  }
  return true;
}
bool GV_ImageNumber(CInstance* self, int32_t, RValue* result) {
  // Asks the instance for the count instead of reading a field, and the table gives it no setter.
  BuiltinVar_SetNumber(result, self->GetImageNumber());
  return true;
}

// Sprite geometry scaled by the instance; 0 without a sprite.
enum SpriteMeasure { kWidth, kHeight, kOriginX, kOriginY };
// The measure is a template argument, so four read-only variables share this one function, each
// with a single case that applies.
template <SpriteMeasure M>
bool GV_SpriteMeasure(CInstance* self, int32_t, RValue* result) {
  const CSprite* shape = Sprite_Get(self->i_spriteindex);
  double v = 0.0;
  if (shape != nullptr) {
    switch (M) {
      // The scale keeps its sign: a sprite 32 wide at a horizontal scale of -2 has a width of -64.
      // The rotation of the image plays no part.
      case kWidth: v = (double)shape->width * self->i_imagescalex; break;
      case kHeight: v = (double)shape->height * self->i_imagescaley; break;
      case kOriginX: v = (double)shape->xOrigin * self->i_imagescalex; break;
      case kOriginY: v = (double)shape->yOrigin * self->i_imagescaley; break;
    }
  }
  BuiltinVar_SetNumber(result, v);
  return true;
}

bool GV_ImageBlend(CInstance* self, int32_t, RValue* result) {
  // The colour is unsigned, so it is never read as a negative number.
  BuiltinVar_SetNumber(result, (double)self->i_imageblend);
  return true;
}
bool SV_ImageBlend(CInstance* self, int32_t, RValue* value) {
  // Passes through a signed integer and is then taken as unsigned bits: a rounded value of -1 is
  // stored as 0xFFFFFFFF and reads back as 4294967295.
  self->i_imageblend = (uint32_t)BuiltinVar_NarrowRound(BuiltinVar_Real(value));
  return true;
}
bool SV_MaskIndex(CInstance* self, int32_t, RValue* value) {
  self->SetMaskIndex(BuiltinVar_NarrowRound(BuiltinVar_Real(value)));
  return true;
}

// The map of the purchase event being delivered, or the last one (-1 before
// any).
bool GV_IapData(CInstance*, int32_t, RValue* result) {
  // This getter and the two after it take their values from outside the instance, so the table
  // names them without the OnInstance guard and they work with no instance.
  BuiltinVar_SetNumber(result, IAP_DataIndex());
  return true;
}

// The map of the gesture or animation event being delivered; -1 outside.
bool GV_EventData(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, (double)g_EventDataMap);
  return true;
}
bool GV_DeltaTime(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, (double)g_DeltaTime);
  return true;
}

// The layer the instance is on; the dynamic layers placing by depth makes
// read as none.
bool GV_Layer(CInstance* self, int32_t, RValue* result) {
  // The flag is tested before the id, because an instance that is off every layer may still hold
  // the id of one. A layer found this way is still checked below, so a dynamic one reads as -1,
  // the same as no layer.
  CLayer* layer = self->onLayer ? Layer_Get(g_CurrentRoom, self->layerId) : nullptr;
  BuiltinVar_SetNumber(result, layer != nullptr && !layer->dynamic ? (double)layer->id : -1.0);
  return true;
}
// An id that names no layer of the room leaves the instance off every layer,
// with the id kept.
bool SV_Layer(CInstance* self, int32_t, RValue* value) {
  // Comes first, while the instance still holds the id of the layer it is leaving; once the new id
  // is stored, the old layer could no longer be found from it.
  Layer_RemoveInstance(g_CurrentRoom, self);
  self->layerId = Crt_DoubleToInt32(BuiltinVar_Real(value));
  // Cleared before the lookup, so that an unknown id leaves the instance marked as off every
  // layer. The getter above then reads -1 although the id is kept.
  self->onLayer = 0;
  Layer_AddInstanceToLayer(g_CurrentRoom, Layer_Get(g_CurrentRoom, self->layerId), self);
  return true;
}

// Fields whose getter and setter the interpreter's loop may call itself;
// FieldOf gives a float field for it to read in place.
constexpr uint8_t kPlain = BUILTIN_VAR_PLAIN;
// The pointer leads into the instance itself, so it is good for as long as the instance lives. In
// the table, x and y are the two rows that also name a function to call after a change.
// object_index and id are plain but are not floats, so they have no such field.
template <FloatField F>
float* FieldOf(CInstance* self) {
  return &(self->*F);
}

// Registration order: ids 0..85.
const BuiltinVarDef kInstanceVariables[] = {
    {"x", OnInstance<GetFloat<&CInstance::i_x>>, OnInstanceSet<SV_X>, 0, kPlain, FieldOf<&CInstance::i_x>, Instance_BoxChanged},
    {"y", OnInstance<GetFloat<&CInstance::i_y>>, OnInstanceSet<SV_Y>, 0, kPlain, FieldOf<&CInstance::i_y>, Instance_BoxChanged},
    {"xprevious", OnInstance<GetFloat<&CInstance::i_xprevious>>, OnInstanceSet<SetFloat<&CInstance::i_xprevious>>, 0, kPlain, FieldOf<&CInstance::i_xprevious>},
    {"yprevious", OnInstance<GetFloat<&CInstance::i_yprevious>>, OnInstanceSet<SetFloat<&CInstance::i_yprevious>>, 0, kPlain, FieldOf<&CInstance::i_yprevious>},
    {"xstart", OnInstance<GetFloat<&CInstance::i_xstart>>, OnInstanceSet<SetFloat<&CInstance::i_xstart>>, 0, kPlain, FieldOf<&CInstance::i_xstart>},
    {"ystart", OnInstance<GetFloat<&CInstance::i_ystart>>, OnInstanceSet<SetFloat<&CInstance::i_ystart>>, 0, kPlain, FieldOf<&CInstance::i_ystart>},
    {"hspeed", OnInstance<GetFloat<&CInstance::i_hspeed>>, OnInstanceSet<SetThrough<&CInstance::SetHSpeed>>, 0, kPlain, FieldOf<&CInstance::i_hspeed>},
    {"vspeed", OnInstance<GetFloat<&CInstance::i_vspeed>>, OnInstanceSet<SetThrough<&CInstance::SetVSpeed>>, 0, kPlain, FieldOf<&CInstance::i_vspeed>},
    {"direction", OnInstance<GetFloat<&CInstance::i_direction>>, OnInstanceSet<SetThrough<&CInstance::SetDirection>>, 0, kPlain, FieldOf<&CInstance::i_direction>},
    {"speed", OnInstance<GetFloat<&CInstance::i_speed>>, OnInstanceSet<SetThrough<&CInstance::SetSpeed>>, 0, kPlain, FieldOf<&CInstance::i_speed>},
    {"friction", OnInstance<GetFloat<&CInstance::i_friction>>, OnInstanceSet<SetFloat<&CInstance::i_friction>>, 0, kPlain, FieldOf<&CInstance::i_friction>},
    {"gravity", OnInstance<GetFloat<&CInstance::i_gravity>>, OnInstanceSet<SetFloat<&CInstance::i_gravity>>, 0, kPlain, FieldOf<&CInstance::i_gravity>},
    {"gravity_direction", OnInstance<GetFloat<&CInstance::i_gravitydir>>, OnInstanceSet<SetFloat<&CInstance::i_gravitydir>>, 0, kPlain, FieldOf<&CInstance::i_gravitydir>},
    {"object_index", OnInstance<GetObjectIndex>, nullptr, 0, kPlain},
    {"id", OnInstance<GetId>, nullptr, 0, kPlain},
    {"alarm", OnInstance<GV_Alarm>, OnInstanceSet<SV_Alarm>, kAlarmCount},
    {"solid", OnInstance<GetFlag<&CInstance::i_solid>>, OnInstanceSet<SetFlagNonZero<&CInstance::i_solid>>},
    {"visible", OnInstance<GetFlag<&CInstance::i_visible>>, OnInstanceSet<SetFlagNonZero<&CInstance::i_visible>>},
    {"persistent", OnInstance<GetFlag<&CInstance::i_persistent>>, OnInstanceSet<SetFlagNonZero<&CInstance::i_persistent>>},
    {"depth", OnInstance<GetFloat<&CInstance::i_depth>>, OnInstanceSet<SV_Depth>},
    {"bbox_left", OnInstance<GV_BBox<0>>, nullptr},
    {"bbox_right", OnInstance<GV_BBox<2>>, nullptr},
    {"bbox_top", OnInstance<GV_BBox<1>>, nullptr},
    {"bbox_bottom", OnInstance<GV_BBox<3>>, nullptr},
    {"sprite_index", OnInstance<GetInt<&CInstance::i_spriteindex>>, OnInstanceSet<SV_SpriteIndex>},
    {"image_index", OnInstance<GetFloat<&CInstance::i_imageindex>>, OnInstanceSet<SetFloat<&CInstance::i_imageindex>>, 0, kPlain, FieldOf<&CInstance::i_imageindex>},
    {"image_single", OnInstance<GV_ImageSingle>, OnInstanceSet<SV_ImageSingle>},
    {"image_number", OnInstance<GV_ImageNumber>, nullptr},
    {"sprite_width", OnInstance<GV_SpriteMeasure<kWidth>>, nullptr},
    {"sprite_height", OnInstance<GV_SpriteMeasure<kHeight>>, nullptr},
    {"sprite_xoffset", OnInstance<GV_SpriteMeasure<kOriginX>>, nullptr},
    {"sprite_yoffset", OnInstance<GV_SpriteMeasure<kOriginY>>, nullptr},
    {"image_xscale", OnInstance<GetFloat<&CInstance::i_imagescalex>>, OnInstanceSet<SetThrough<&CInstance::SetImageXScale>>, 0, kPlain, FieldOf<&CInstance::i_imagescalex>},
    {"image_yscale", OnInstance<GetFloat<&CInstance::i_imagescaley>>, OnInstanceSet<SetThrough<&CInstance::SetImageYScale>>, 0, kPlain, FieldOf<&CInstance::i_imagescaley>},
    {"image_angle", OnInstance<GetFloat<&CInstance::i_imageangle>>, OnInstanceSet<SetThrough<&CInstance::SetImageAngle>>, 0, kPlain, FieldOf<&CInstance::i_imageangle>},
    {"image_alpha", OnInstance<GetFloat<&CInstance::i_imagealpha>>, OnInstanceSet<SetFloat<&CInstance::i_imagealpha>>, 0, kPlain, FieldOf<&CInstance::i_imagealpha>},
    {"image_blend", OnInstance<GV_ImageBlend>, OnInstanceSet<SV_ImageBlend>},
    {"image_speed", OnInstance<GetFloat<&CInstance::i_imagespeed>>, OnInstanceSet<SetFloat<&CInstance::i_imagespeed>>, 0, kPlain, FieldOf<&CInstance::i_imagespeed>},
    {"mask_index", OnInstance<GetInt<&CInstance::i_maskindex>>, OnInstanceSet<SV_MaskIndex>},
    {"path_index", OnInstance<GetInt<&CInstance::i_pathindex>>, nullptr},
    {"path_position", OnInstance<GetFloat<&CInstance::i_pathposition>>, OnInstanceSet<SetThrough<&CInstance::SetPathPosition>>},
    {"path_positionprevious", OnInstance<GetFloat<&CInstance::i_pathpositionprevious>>, OnInstanceSet<SetThrough<&CInstance::SetPathPositionPrevious>>},
    {"path_speed", OnInstance<GetFloat<&CInstance::i_pathspeed>>, OnInstanceSet<SetThrough<&CInstance::SetPathSpeed>>},
    {"path_scale", OnInstance<GetFloat<&CInstance::i_pathscale>>, OnInstanceSet<SetFloat<&CInstance::i_pathscale>>},
    {"path_orientation", OnInstance<GetFloat<&CInstance::i_pathorientation>>, OnInstanceSet<SetFloat<&CInstance::i_pathorientation>>},
    {"path_endaction", OnInstance<GetInt<&CInstance::i_pathend>>, OnInstanceSet<SetNarrowRounded<&CInstance::i_pathend>>},
    {"timeline_index", OnInstance<GetInt<&CInstance::i_timelineindex>>, OnInstanceSet<SetNarrowRounded<&CInstance::i_timelineindex>>},
    {"timeline_position", OnInstance<GetFloat<&CInstance::i_timelineposition>>, OnInstanceSet<SetFloat<&CInstance::i_timelineposition>>},
    {"timeline_speed", OnInstance<GetFloat<&CInstance::i_timelinespeed>>, OnInstanceSet<SetFloat<&CInstance::i_timelinespeed>>},
    {"timeline_running", OnInstance<GetFlag<&CInstance::i_timelinerunning>>, OnInstanceSet<SetFlagRounded<&CInstance::i_timelinerunning>>},
    {"timeline_loop", OnInstance<GetFlag<&CInstance::i_timelineloop>>, OnInstanceSet<SetFlagRounded<&CInstance::i_timelineloop>>},
    {"async_load", AsyncLoad_Get, nullptr},
    {"event_data", GV_EventData, nullptr},
    {"iap_data", GV_IapData, nullptr},
    // The physics variables: each fails without a body (or without a world
    // where the scale is used).
    {"phy_rotation", GV_PhyRotation, SV_PhyRotation},
    {"phy_position_x", GV_PhyPositionX, SV_PhyPositionX},
    {"phy_position_y", GV_PhyPositionY, SV_PhyPositionY},
    {"phy_angular_velocity", GV_PhyAngularVelocity, SV_PhyAngularVelocity},
    {"phy_linear_velocity_x", GV_PhyLinearVelocityX, SV_PhyLinearVelocityX},
    {"phy_linear_velocity_y", GV_PhyLinearVelocityY, SV_PhyLinearVelocityY},
    {"phy_speed_x", GV_PhySpeedX, SV_PhySpeedX},
    {"phy_speed_y", GV_PhySpeedY, SV_PhySpeedY},
    {"phy_angular_damping", GV_PhyAngularDamping, SV_PhyAngularDamping},
    {"phy_linear_damping", GV_PhyLinearDamping, SV_PhyLinearDamping},
    {"phy_bullet", GV_PhyBullet, SV_PhyBullet},
    {"phy_fixed_rotation", GV_PhyFixedRotation, SV_PhyFixedRotation},
    {"phy_active", GV_PhyActive, SV_PhyActive},
    {"phy_mass", GV_PhyMass, nullptr},
    {"phy_inertia", GV_PhyInertia, nullptr},
    {"phy_com_x", GV_PhyComX, nullptr},
    {"phy_com_y", GV_PhyComY, nullptr},
    {"phy_speed", GV_PhySpeed, nullptr},
    {"phy_dynamic", GV_PhyDynamic, nullptr},
    {"phy_kinematic", GV_PhyKinematic, nullptr},
    {"phy_sleeping", GV_PhySleeping, nullptr},
    {"phy_position_xprevious", GV_PhyPositionXPrevious, nullptr},
    {"phy_position_yprevious", GV_PhyPositionYPrevious, nullptr},
    {"phy_collision_points", GV_PhyCollisionPoints, nullptr},
    {"phy_collision_x", GV_PhyCollisionX, nullptr},
    {"phy_collision_y", GV_PhyCollisionY, nullptr},
    {"phy_col_normal_x", GV_PhyColNormalX, nullptr},
    {"phy_col_normal_y", GV_PhyColNormalY, nullptr},
    {"display_aa", GV_DisplayAntialias, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GetConstant<1>, nullptr},
    {"layer", OnInstance<GV_Layer>, OnInstanceSet<SV_Layer>},
};
// A row added or removed without changing the constant stops the build. The order is not checked:
// moving a row still compiles but gives the variables after it other ids.
static_assert(sizeof(kInstanceVariables) / sizeof(kInstanceVariables[0]) == INSTANCE_BUILTIN_VAR_COUNT);

}  // namespace

// Has to run on an empty table, since a row's position becomes its id there.
void Variable_RegisterInstanceVars() { Builtins_RegisterVariables(kInstanceVariables); }

void Variable_RegisterGlobalVars() {
  // Taken after the instance variables are in and before the first global is added, so it marks
  // the border between the two. With instance ids 0 to 85 it becomes 86, and ids from there on
  // belong to globals.
  g_FirstGlobalBuiltinVar = g_BuiltinVarCount;
  // The arguments come before the other globals; exchanging the two calls would change the ids of
  // both groups.
  Variable_RegisterArgumentVars();
  Variable_RegisterGlobalSet();
}

void Variable_InitBuiltIns() {
  // Freeing first lets this be called again: the ids start from 0 once more instead of a second
  // set being added behind the first. The instance variables must then come before the globals,
  // because the border is read from the count they leave.
  Variable_FreeBuiltIns();
  Variable_RegisterInstanceVars();
  Variable_RegisterGlobalVars();
}
