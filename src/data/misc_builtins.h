// The "Misc.." group: performing events from script code, alarms, the game
// speed, debug output, and reading, writing, testing and listing variables
// of the global scope and of instances by name. The group also registers the
// date built-ins, the external-library built-ins and the window, clipboard
// and call-stack built-ins of other subsystems, in its fixed order.
#pragma once
#include <cstdint>

#include "data/builtin_signature.h"

class CFrameTimer;
struct KvObjectBase;

// Services of the game runner that the group uses. The runner fills them at
// start-up; until then events, alarms and instance look-ups do nothing and
// find nothing.
struct MiscRunnerServices {
  void (*performInstanceEvent)(CInstance* self, CInstance* other, int32_t type, int32_t number) = nullptr;
  void (*performObjectEvent)(CInstance* self, CInstance* other, int32_t object, int32_t type, int32_t number) = nullptr;
  void (*performInheritedEvent)(CInstance* self, CInstance* other) = nullptr;
  int32_t (*getAlarm)(CInstance* self, int32_t index) = nullptr;
  void (*setAlarm)(CInstance* self, int32_t index, int32_t steps) = nullptr;
  // The instance of an id (never an object index), or null.
  KvObjectBase* (*findInstance)(int32_t id) = nullptr;
  // Calls visit for each instance of the target (-1 self, -2 other, -3 all,
  // an id, or an object with its descendants), skipping instances marked for
  // destruction and deactivated ones, until visit answers true; answers
  // whether it did.
  bool (*anyInstance)(int32_t target, CInstance* self, CInstance* other, bool (*visit)(KvObjectBase*, const void*),
                      const void* context) = nullptr;
  CFrameTimer* frameTimer = nullptr;
  int32_t* debugOverlayFlags = nullptr;
};
extern MiscRunnerServices g_MiscRunnerServices;

// Index of the first global built-in variable; lower indices are instance
// variables. Set by whoever registers the built-in variables; it lasts as
// long as that registry, not a run.
extern int32_t g_FirstGlobalBuiltinVar;

// The bit of the debug-overlay flags that shows the overlay.
constexpr int32_t DEBUG_OVERLAY_SHOW = 2;

// Registers the group with the function registry.
void Misc_RegisterFunctions();
