/*
 * Connects the built-ins' service table to the runner: events are passed straight through, while
 * alarms and instance searches go through the small adapters here. The timer and overlay flags are
 * handed over as pointers, so the built-ins see their live values.
 */
#include "runner/misc_services.h"

#include "data/misc_builtins.h"
#include "runner/command_line.h"
#include "game/game_clock.h"
#include "runner/entry.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_lists.h"

namespace {

constexpr int32_t ALARM_COUNT = 12;

int32_t GetAlarm(CInstance* self, int32_t index) {
  return index >= 0 && index < ALARM_COUNT ? self->i_timer[index] : -1;
}

// An index outside 0 to 11 is ignored, and GetAlarm answers -1 for it.
void SetAlarm(CInstance* self, int32_t index, int32_t steps) {
  if (index >= 0 && index < ALARM_COUNT) self->i_timer[index] = steps;
}

KvObjectBase* FindInstance(int32_t id) { return Instance_GetById(id); }

bool AnyInstance(int32_t target, CInstance* self, CInstance* other, bool (*visit)(KvObjectBase*, const void*),
                 const void* context) {
  CInstanceIterator it;
  it.Init(target, self, other, false);
  for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
    // Instances destroyed this step can still be listed, so they are skipped here.
    if (i->i_marked || i->i_deactivated) continue;
    if (visit(i, context)) return true;
  }
  return false;
}

}  // namespace

void Runner_InstallMiscServices() {
  MiscRunnerServices& s = g_MiscRunnerServices;
  s.performInstanceEvent = PerformInstanceEvent;
  s.performObjectEvent = PerformObjectEvent;
  s.performInheritedEvent = PerformInheritedEvent;
  s.getAlarm = GetAlarm;
  s.setAlarm = SetAlarm;
  s.findInstance = FindInstance;
  s.anyInstance = AnyInstance;
  s.frameTimer = &g_FrameTimer;
  s.debugOverlayFlags = &g_DebugOverlayFlags;
}
