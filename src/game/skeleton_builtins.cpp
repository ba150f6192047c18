// The skeleton built-ins: thin wrappers that find the state they work on (the
// calling instance's, or a sprite's data) and call one operation of the
// skeleton code.
#include "game/skeleton_builtins.h"

#include <cmath>

#include "core/console.h"
#include "data/ds_tables.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/skeleton_instances.h"
#include "graphics/draw_colour.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

// Gives each routine the one signature the tables below take. Of these routines, only ones
// registered through Upto look at `argc`; the others index `args` directly and rely on the
// registered argument count.
#define SKELETON_BUILTIN(fn) void fn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// The lookup can make a state or replace an outdated one, so even a routine that only reads may
// create it. A state without a skeleton counts as none. The pointer is good for the current call
// only: a later lookup after a change of sprite deletes the state behind it.
CSkeletonInstance* State(CInstance* self) {
  CSkeletonInstance* s = Instance_GetSkeleton(self);
  return s && s->HasSkeleton() ? s : nullptr;
}

void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }
// The former value is freed before the new string is built in the same place.
void SetText(RValue& result, const std::string& text) {
  RValue_Free(&result);
  RValue_InitString(&result, text.c_str());
}

// A name argument: its text, or null for a value that is not a string.
const char* Name(RValue* args, int i) { return args[i].Kind() == KIND_STRING ? Arg_Text(args, i) : nullptr; }

// The skeleton data of a sprite index, or null.
CSkeletonSprite* SkeletonSprite(int32_t index) {
  CSprite* sprite = Sprite_Get(index);
  // Each test guards the next, and the type is settled before the data is touched. The sprite
  // keeps ownership of what is returned.
  if (!sprite || sprite->type != SpriteType_Skeleton || !sprite->skeleton || !sprite->skeleton->IsValid()) return nullptr;
  return sprite->skeleton.get();
}

// Makes the result an empty array. The old value has to be freed first, while its kind still
// describes it; only then are the kind and the array pointer overwritten.
void StartArray(RValue& result) {
  RValue_Free(&result);
  RValue_SetReleased(&result);
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
}
void ArrayReal(RValue& result, int32_t i, double v) {
  RValue e = RValue_MakeReal(v);
  RValue_ArraySet(&result, &e, i);
}
// The temporary element owns a string made here, so it is freed after the store; the real in
// ArrayReal leaves nothing to free.
void ArrayText(RValue& result, int32_t i, const std::string& text) {
  RValue e;
  RValue_InitString(&e, text.c_str());
  RValue_ArraySet(&result, &e, i);
  RValue_Free(&e);
}

// Answers 0 without a skeleton, where most of the other setters answer -1. A name that is not a
// string reaches SetMainAnimation as null. The image index goes back to 0 so that the instance
// does not carry its old position into the new animation.
SKELETON_BUILTIN(F_AnimationSet) {
  CSkeletonInstance* s = State(self);
  if (!s) return SetReal(result, 0);
  s->SetMainAnimation(Name(args, 0));
  self->i_imageindex = 0.0f;
  SetReal(result, 1);
}

SKELETON_BUILTIN(F_AnimationSetExt) {
  SetReal(result, -1);
  CSkeletonInstance* s = State(self);
  if (!s) return;
  const int32_t track = Arg_Int32(args, 1);
  s->SetAnimation(Name(args, 0), track);
  // Only track 0 goes with the instance's image index; setting an animation on track 2, say,
  // leaves the index where it was.
  if (track == 0) self->i_imageindex = 0.0f;
  SetReal(result, 1);
}

// Reads track 0 when the call brings no argument, which lets one routine serve two script names.
// Without a skeleton the answer is empty text.
SKELETON_BUILTIN(F_AnimationGet) {
  const int32_t track = argc >= 1 ? Arg_Int32(args, 0) : 0;
  CSkeletonInstance* s = State(self);
  SetText(result, s ? s->GetAnimationName(track) : "");
}

// An instance without a skeleton gives a duration of 0, just as the frame count below does.
SKELETON_BUILTIN(F_AnimationGetDuration) {
  const char* name = Name(args, 0);
  CSkeletonInstance* s = State(self);
  SetReal(result, s ? s->GetAnimationDuration(name) : 0.0);
}

SKELETON_BUILTIN(F_AnimationGetFrames) {
  const char* name = Name(args, 0);
  CSkeletonInstance* s = State(self);
  SetReal(result, s ? s->GetAnimationFrames(name) : 0);
}

// The answer is 0 whether or not there was a skeleton to clear, so a script learns nothing from
// it.
SKELETON_BUILTIN(F_AnimationClear) {
  SetReal(result, 0);
  if (CSkeletonInstance* s = State(self)) s->ClearTrack(Arg_Int32(args, 0));
}

// A result of 0 can mean the frame 0 or an instance without a skeleton.
SKELETON_BUILTIN(F_AnimationGetFrame) {
  SetReal(result, 0);
  if (CSkeletonInstance* s = State(self)) SetReal(result, s->GetFrame(Arg_Int32(args, 0)));
}

// Both arguments are converted before the state is looked up, so that happens even for an instance
// without a skeleton. The answer is 0 either way.
SKELETON_BUILTIN(F_AnimationSetFrame) {
  SetReal(result, 0);
  const int32_t track = Arg_Int32(args, 0);
  const double frame = Arg_Real(args, 1);
  if (CSkeletonInstance* s = State(self)) s->SetFrame(track, frame);
}

// A result of 1 says that there was a skeleton and the call was made, not that either animation
// name was found.
SKELETON_BUILTIN(F_AnimationMix) {
  SetReal(result, -1);
  CSkeletonInstance* s = State(self);
  if (!s) return;
  s->SetMix(Name(args, 0), Name(args, 1), Arg_Float(args, 2));
  SetReal(result, 1);
}

SKELETON_BUILTIN(F_SkinSet) {
  SetReal(result, -1);
  CSkeletonInstance* s = State(self);
  if (!s) return;
  // Only the first argument is used; a second one is accepted by the registration and ignored.
  s->SetSkin(argc >= 1 ? Name(args, 0) : nullptr);
  SetReal(result, 1);
}

SKELETON_BUILTIN(F_SkinGet) {
  CSkeletonInstance* s = State(self);
  SetText(result, s ? s->GetSkinName() : "");
}

// The second argument is either the name of an attachment or a sprite index. For a sprite, its own
// name becomes the attachment name: if the skeleton already knows an attachment so called, that
// one is used as it is, otherwise one is made from the sprite first. The slot is then set by name
// in both cases.
SKELETON_BUILTIN(F_AttachmentSet) {
  SetReal(result, -1);
  CSkeletonInstance* s = State(self);
  if (!s) return;
  const char* slot = Name(args, 0);
  std::string name;
  // Keeps an empty name apart from no name: the text "" is passed on as "", while an index without
  // a sprite, or a sprite without a name, passes null.
  bool hasName = false;
  if (args[1].Kind() == KIND_STRING) {
    const char* text = Arg_Text(args, 1);
    hasName = text != nullptr;
    if (text) name = text;
  } else {
    CSprite* sprite = Sprite_Get(Arg_Int32(args, 1));
    if (sprite && sprite->name) {
      name = sprite->name;
      hasName = true;
      // The second half runs only when the first finds nothing, so an attachment is not built
      // again on each call. It is made from image 0 with the sprite's own origin.
      if (!s->FindAttachment(slot, name.c_str()) &&
          !s->CreateAttachmentFromSprite(name.c_str(), sprite, 0, (float)sprite->xOrigin, (float)sprite->yOrigin, 1, 1, 0)) {
        // Not usable as an attachment: the slot stays as it was.
        SetReal(result, 1);
        return;
      }
    }
  }
  s->SetAttachment(slot, hasName ? name.c_str() : nullptr, false);
  SetReal(result, 1);
}

// Empty text stands for an instance without a skeleton as well as for a call without a slot name.
SKELETON_BUILTIN(F_AttachmentGet) {
  CSkeletonInstance* s = State(self);
  SetText(result, s && argc >= 1 ? s->GetAttachmentName(Name(args, 0)) : "");
}

SKELETON_BUILTIN(F_AttachmentCreate) {
  SetReal(result, -1);
  CSkeletonInstance* s = State(self);
  const char* name = Name(args, 0);
  CSprite* sprite = Sprite_Get(Arg_Int32(args, 1));
  const int32_t image = Arg_Int32(args, 2);
  // All the refusals share the answer -1: no skeleton, no such sprite, a negative image or a name
  // that is not a string. The arguments have been read by then, but nothing has been changed.
  if (!s || !sprite || image < 0 || !name) return;
  s->CreateAttachmentFromSprite(name, sprite, image, Arg_Float(args, 3), Arg_Float(args, 4), Arg_Float(args, 5),
                                Arg_Float(args, 6), Arg_Float(args, 7));
  SetReal(result, 1);
}

SKELETON_BUILTIN(F_CollisionDrawSet) {
  SetReal(result, -1);
  CSkeletonInstance* s = State(self);
  if (!s) return;
  // The flag lives in the skeleton state, so it is lost when a change of sprite makes
  // Instance_GetSkeleton replace that state.
  s->drawCollisionBoxes = Arg_Bool(args, 0);
  SetReal(result, 1);
}

// Shared body of the bone setters: Op is fixed at compile time and gets the bone name and the map
// index. The answer is -1 without a skeleton, otherwise 1 or 0 as Op succeeds or fails.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t)>
void BoneOp(RValue& result, CInstance* self, RValue* args) {
  const char* bone = Name(args, 0);
  const int32_t map = Arg_Int32(args, 1);
  CSkeletonInstance* s = State(self);
  if (!s) return SetReal(result, -1);
  SetReal(result, (s->*Op)(bone, map) ? 1 : 0);
}
// The same for the getters. A pointer to a const method has a different type, so BoneOp cannot
// take it.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t) const>
void BoneOpConst(RValue& result, CInstance* self, RValue* args) {
  const char* bone = Name(args, 0);
  const int32_t map = Arg_Int32(args, 1);
  CSkeletonInstance* s = State(self);
  if (!s) return SetReal(result, -1);
  SetReal(result, (s->*Op)(bone, map) ? 1 : 0);
}
SKELETON_BUILTIN(F_BoneDataGet) { BoneOpConst<&CSkeletonInstance::GetBoneData>(result, self, args); }
SKELETON_BUILTIN(F_BoneDataSet) { BoneOp<&CSkeletonInstance::SetBoneData>(result, self, args); }
SKELETON_BUILTIN(F_BoneStateGet) { BoneOpConst<&CSkeletonInstance::GetBoneState>(result, self, args); }
SKELETON_BUILTIN(F_BoneStateSet) { BoneOp<&CSkeletonInstance::SetBoneState>(result, self, args); }

// Draws from the sprite's own data, so the calling instance needs no skeleton; it is only handed
// on as the last argument. The result stays -1 even after drawing.
SKELETON_BUILTIN(F_DrawSkeleton) {
  SetReal(result, -1);
  CSkeletonSprite* sk = SkeletonSprite(Arg_Int32(args, 0));
  if (!sk) return;
  sk->Draw(Name(args, 1), Name(args, 2), Arg_Int32(args, 3), Arg_Float(args, 4), Arg_Float(args, 5), Arg_Float(args, 6),
           Arg_Float(args, 7), Arg_Float(args, 8), Arg_UInt32(args, 9), Arg_Float(args, 10), self);
}

// Differs from F_DrawSkeleton in that argument 3 is read as a float instead of a whole number and
// the calling instance is not passed.
SKELETON_BUILTIN(F_DrawSkeletonTime) {
  SetReal(result, -1);
  CSkeletonSprite* sk = SkeletonSprite(Arg_Int32(args, 0));
  if (!sk) return;
  sk->DrawTime(Name(args, 1), Name(args, 2), Arg_Float(args, 3), Arg_Float(args, 4), Arg_Float(args, 5),
               Arg_Float(args, 6), Arg_Float(args, 7), Arg_Float(args, 8), Arg_UInt32(args, 9),
               Arg_Float(args, 10));
}

// There is only one name here, so the whole number is argument 2 and the values after it move up
// one place compared with F_DrawSkeleton.
SKELETON_BUILTIN(F_DrawSkeletonCollision) {
  SetReal(result, -1);
  CSkeletonSprite* sk = SkeletonSprite(Arg_Int32(args, 0));
  if (!sk) return;
  sk->DrawCollision(Name(args, 1), Arg_Int32(args, 2), Arg_Float(args, 3), Arg_Float(args, 4), Arg_Float(args, 5),
                    Arg_Float(args, 6), Arg_Float(args, 7));
}

// Draws with the state of another instance, found by its id, rather than the caller's. The result
// is -1 in every case; two of the failures are told apart by a console message.
SKELETON_BUILTIN(F_DrawSkeletonInstance) {
  SetReal(result, -1);
  const int32_t id = Arg_Int32(args, 0);
  CInstance* instance = Instance_GetById(id);
  if (!instance) {
    g_DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    return;
  }
  CSprite* sprite = Sprite_Get(instance->i_spriteindex);
  // An instance with an ordinary sprite is passed over silently. State would give null for it too,
  // so this test must come first to keep it from the message below, which is for skeleton sprites
  // without usable data.
  if (!sprite || sprite->type != SpriteType_Skeleton) return;
  CSkeletonInstance* state = State(instance);
  if (!state || !sprite->skeleton) {
    g_DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
    return;
  }
  sprite->skeleton->DrawInstance(*state, Name(args, 1), Name(args, 2), Arg_Real(args, 3), Arg_Float(args, 4),
                                 Arg_Float(args, 5), Arg_Float(args, 6), Arg_Float(args, 7), Arg_Float(args, 8),
                                 Arg_UInt32(args, 9), Arg_Float(args, 10));
}

// Shared body of the routines that fill a list the script has already made. A wrong sprite is
// reported before a wrong list, and Op runs only when both are good.
template <void (CSkeletonSprite::*Op)(int32_t) const>
void ListOp(RValue& result, RValue* args, const char* notSkeleton) {
  SetReal(result, -1);
  CSkeletonSprite* sk = SkeletonSprite(Arg_Int32(args, 0));
  const int32_t list = Arg_Int32(args, 1);
  if (!sk) return Error_ShowRuntime(notSkeleton, false);
  {
    // Held for the lookup alone. What goes on to Op is the list's index, so no list pointer is
    // used after the lock is released.
    CDsLock lock;
    if (g_DsLists.Get(list) == nullptr) return Error_ShowRuntime("Data structure with index does not exist.", false);
  }
  (sk->*Op)(list);
}
SKELETON_BUILTIN(F_AnimationList) {
  ListOp<&CSkeletonSprite::AnimationList>(result, args, "skeleton_animation_list: Sprite is not a Skeleton");
}
SKELETON_BUILTIN(F_SkinList) { ListOp<&CSkeletonSprite::SkinList>(result, args, "skeleton_skin_list: Sprite is not a Skeleton"); }
SKELETON_BUILTIN(F_SlotData) { ListOp<&CSkeletonSprite::SlotData>(result, args, "skeleton_slot_map: Sprite is not a Skeleton"); }

SKELETON_BUILTIN(F_GetMinMax) {
  float box[4] = {0, 0, 0, 0};
  CSkeletonInstance* s = State(self);
  // A failed query may have written part of the box, so all four values are put back to 0. The
  // script gets four numbers in any case.
  if (s && !s->GetMinMax(box)) box[0] = box[1] = box[2] = box[3] = 0;
  StartArray(result);
  // The highest index goes first, so that the array has its full length after one store.
  for (int32_t i = 3; i >= 0; i--) ArrayReal(result, i, box[i]);
}

SKELETON_BUILTIN(F_GetNumBounds) {
  CSkeletonInstance* s = State(self);
  SetReal(result, s ? s->GetBoundsCount() : 0);
}

// The array holds the number of points at 0, the name at 1 and the coordinates from 2 on. A
// triangle has 6 coordinates: they fill 7 down to 2, and entry 0 becomes 6 / 2 = 3. Without such a
// bound the array is just 0 and empty text.
SKELETON_BUILTIN(F_GetBounds) {
  const int32_t n = Arg_Int32(args, 0);
  CSkeletonInstance* s = State(self);
  std::string name;
  std::vector<float> points;
  StartArray(result);
  if (!s || !s->GetBounds(n, &name, &points)) {
    ArrayText(result, 1, "");
    ArrayReal(result, 0, 0);
    return;
  }
  for (int32_t i = (int32_t)points.size() - 1; i >= 0; i--) ArrayReal(result, 2 + i, points[(size_t)i]);
  ArrayText(result, 1, name);
  ArrayReal(result, 0, (double)(points.size() / 2));
}

// Sets a global switch, not something of the instance, and stores it as exactly 0 or 1.
SKELETON_BUILTIN(F_ShaderEnableCornerId) {
  g_ShaderCornerId = Arg_Bool(args, 0) ? 1 : 0;
  SetReal(result, 0);
}

constexpr BuiltinDef Fixed(const char* name, BuiltinRoutine routine, int16_t count) { return {name, routine, count, count}; }
// Routines that read fewer arguments than their family registers accept
// calls with those fewer.
constexpr BuiltinDef Upto(const char* name, BuiltinRoutine routine, int16_t min, int16_t count) {
  // With 1 and 2, as for skeleton_skin_set, a call may bring one or two arguments.
  return {name, routine, min, count, BUILTIN_FLAG_NONE, count};
}

const BuiltinDef kCornerIdFunctions[] = {
    Fixed("shader_enable_corner_id", F_ShaderEnableCornerId, 1),
};

// Two names share F_AnimationGet: the plain one takes no argument, the _ext one at most a track.
const BuiltinDef kSkeletonFunctions[] = {
    Fixed("skeleton_animation_set", F_AnimationSet, 1),
    Upto("skeleton_animation_get", F_AnimationGet, 0, 0),
    Fixed("skeleton_animation_mix", F_AnimationMix, 3),
    Fixed("skeleton_animation_set_ext", F_AnimationSetExt, 2),
    Upto("skeleton_animation_get_ext", F_AnimationGet, 0, 1),
    Fixed("skeleton_animation_get_duration", F_AnimationGetDuration, 1),
    Fixed("skeleton_animation_get_frames", F_AnimationGetFrames, 1),
    Fixed("skeleton_animation_clear", F_AnimationClear, 1),
    Upto("skeleton_skin_set", F_SkinSet, 1, 2),
    Upto("skeleton_skin_get", F_SkinGet, 0, 2),
    Fixed("skeleton_attachment_set", F_AttachmentSet, 2),
    Upto("skeleton_attachment_get", F_AttachmentGet, 1, 2),
    Fixed("skeleton_attachment_create", F_AttachmentCreate, 8),
    Fixed("skeleton_collision_draw_set", F_CollisionDrawSet, 1),
    Fixed("skeleton_bone_data_get", F_BoneDataGet, 2),
    Fixed("skeleton_bone_data_set", F_BoneDataSet, 2),
    Fixed("skeleton_bone_state_get", F_BoneStateGet, 2),
    Fixed("skeleton_bone_state_set", F_BoneStateSet, 2),
    Fixed("draw_skeleton", F_DrawSkeleton, 11),
    Fixed("draw_skeleton_time", F_DrawSkeletonTime, 11),
    Fixed("draw_skeleton_instance", F_DrawSkeletonInstance, 11),
    Fixed("draw_skeleton_collision", F_DrawSkeletonCollision, 9),
    Fixed("skeleton_animation_list", F_AnimationList, 2),
    Fixed("skeleton_skin_list", F_SkinList, 2),
    Fixed("skeleton_slot_data", F_SlotData, 2),
    Fixed("skeleton_animation_get_frame", F_AnimationGetFrame, 1),
    Fixed("skeleton_animation_set_frame", F_AnimationSetFrame, 2),
    Fixed("skeleton_get_minmax", F_GetMinMax, 0),
    Fixed("skeleton_get_num_bounds", F_GetNumBounds, 0),
    Fixed("skeleton_get_bounds", F_GetBounds, 1),
};

}  // namespace

// Kept apart from the main table so that the caller can place the two runs separately.
void Skeleton_RegisterCornerIdFunction() { Builtins_Register(kCornerIdFunctions); }
void Skeleton_RegisterFunctions() { Builtins_Register(kSkeletonFunctions); }
