/*
 * Ties an instance to the animation state of the skeleton sprite it shows. Instance_GetSkeleton
 * does this lazily: it compares the state with the data of the current sprite, drops it if they
 * differ and makes a new one when needed, so a change of sprite needs no call here. The instance
 * owns the state through its `skeleton` pointer. The installed hooks lead the skeleton code back
 * to the same lookup.
 */
#include "game/skeleton_instances.h"

#include "core/run_settings.h"
#include "game/event.h"
#include "game/game_clock.h"
#include "game/instance.h"
#include "game/instance_drawing.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "resources/skeleton_sprite.h"
#include "world/room_services.h"

namespace {

const CSkeletonSprite* SkeletonOf(int32_t spriteIndex) {
  CSprite* sprite = Sprite_Get(spriteIndex);
  if (sprite == nullptr || sprite->type != SpriteType_Skeleton || !sprite->skeleton || !sprite->skeleton->IsValid())
    return nullptr;
  return sprite->skeleton.get();
}

// A reference, so that whoever deletes the state can clear the instance's own pointer with it.
CSkeletonInstance*& Slot(CInstance* instance) { return reinterpret_cast<CSkeletonInstance*&>(instance->skeleton); }

}  // namespace

CSkeletonInstance* Instance_GetSkeleton(CInstance* instance) {
  if (instance == nullptr) return nullptr;
  const CSkeletonSprite* sprite = SkeletonOf(instance->i_spriteindex);
  CSkeletonInstance*& state = Slot(instance);
  // Also true when the new sprite has no skeleton: `sprite` is then null, and the old state goes
  // before null is returned.
  if (state != nullptr && state->sprite != sprite) {
    delete state;
    state = nullptr;
  }
  if (sprite == nullptr) return nullptr;
  if (state == nullptr) state = new CSkeletonInstance(sprite);
  return state;
}

void Instance_FreeSkeleton(CInstance* instance) {
  CSkeletonInstance*& state = Slot(instance);
  delete state;
  state = nullptr;
}

void Instance_CopySkeleton(CInstance* destination, const CInstance* source) {
  // The old state is deleted first, so the destination's pointer must be null or its own by now.
  Instance_FreeSkeleton(destination);
  const CSkeletonInstance* from = static_cast<const CSkeletonInstance*>(source->skeleton);
  if (from == nullptr || from->sprite == nullptr) return;
  auto* copy = new CSkeletonInstance(from->sprite);
  copy->CopyFrom(*from);
  Slot(destination) = copy;
}

double Skeleton_FramesPerSecond() {
  if (g_PackageV2) return g_FrameTimer.GetFPS();
  if (g_CurrentRoom != nullptr) return g_CurrentRoom->GetSpeed();
  return 30.0;
}

void SkeletonInstances_InstallHooks() {
  SkeletonHostHooks hooks;
  hooks.framesPerSecond = Skeleton_FramesPerSecond;
  hooks.currentDrawInstance = []() -> void* { return g_CurrentDrawInstance; };
  hooks.instanceSkeleton = [](void* instance) { return Instance_GetSkeleton(static_cast<CInstance*>(instance)); };
  hooks.performOtherEvent = [](void* instance, int32_t number) {
    // The instance stands as both self and other in the event.
    auto* self = static_cast<CInstance*>(instance);
    PerformInstanceEvent(self, self, EV_OTHER, number);
  };
  SkeletonSprite_SetHooks(hooks);
}

bool SkeletonInstances_HooksFilled() {
  const SkeletonHostHooks& h = SkeletonSprite_Hooks();
  return h.framesPerSecond && h.currentDrawInstance && h.instanceSkeleton && h.performOtherEvent;
}
