/*
 * Walks both instance chains of the current room and marks the instances showing a changed sprite.
 */
#include "game/sprite_instances.h"

#include "game/collision_index.h"
#include "game/instance.h"
#include "resources/sprite_builtins.h"
#include "world/room_services.h"

void Sprite_MarkInstancesChanged(int32_t sprite) {
  if (g_CurrentRoom == nullptr) return;
  for (RoomInstanceChain* chain : {&g_CurrentRoom->activeInstances, &g_CurrentRoom->deactivatedInstances}) {
    for (CInstance* p = chain->head; p != nullptr; p = p->roomListNext) {
      if (p->i_spriteindex != sprite) continue;
      p->bboxDirty = 1;
      // The dirty mark comes first, so the index is told about an instance already marked.
      Collision_InstanceChanged(p);
    }
  }
}

void SpriteInstances_InstallHooks() { SpriteBuiltins_SetChangedHook(Sprite_MarkInstancesChanged); }
