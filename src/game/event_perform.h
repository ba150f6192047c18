// The run of an event found for an object (the filter of the passes, the
// nesting limit, the event context and argument_relative around its code),
// inline: the passes that walk an object's instances (ObjectEvent::Perform,
// event_pass_walk.h) run each instance's event inside their own loop, and
// PerformEvent runs the same body.
#pragma once
#include <cstdint>

#include "core/rvalue.h"
#include "core/run_settings.h"
#include "game/event.h"
#include "game/instance.h"
#include "script/code_execute.h"

// The filter of PerformObjectEvent while a room change is pending (see
// Event_MayRun).
bool Event_MayRunLeaving(const CInstance* self, int32_t type);

// Whether an event of this type may run on self now: clean-up events wait
// while a code error is being reported; while a room change is pending only
// create, destroy, alarm and other events of persistent instances (or in a
// persistent room) run.
inline bool Event_MayRun(const CInstance* self, int32_t type) {
  if (type == EV_CLEANUP) return !g_CodeErrorPending;
  return g_NewRoom == -1 || Event_MayRunLeaving(self, type);
}

// Reports the nesting limit passed (the event does not run).
[[gnu::cold]] void Event_ReportNestingFailure();

// CEvent::Execute's body: runs the entry with self and other, clearing
// argument_relative around the run. A repeated run keeps the interpreter's
// set-up from one call to the next.
[[gnu::always_inline]] inline bool Event_RunCode(CCode* entry, CInstance* self, CInstance* other,
                                                 VMRepeatedRun* run) {
  RValue result = RValue_MakeUndefined();
  uint8_t savedRelative = g_ArgumentRelative;
  g_ArgumentRelative = 0;
  bool ok = g_EventCodeRunner != nullptr ? g_EventCodeRunner(self, other, entry, &result)
            : run != nullptr               ? Code_ExecuteRepeated(*run, self, other, entry, &result)
                                           : Code_Execute(self, other, entry, &result);
  g_ArgumentRelative = savedRelative;
  RValue_Free(&result);
  return ok;
}

// Runs an event found for an object: the nesting limit and the event context
// around its code.
[[gnu::always_inline]] inline void Event_PerformFound(CInstance* self, CInstance* other, CEvent* event,
                                                      int32_t found, int32_t type, int32_t number,
                                                      VMRepeatedRun* run = nullptr) {
  if (++g_PerformEventDepth > EVENT_MAX_NESTING) {
    Event_ReportNestingFailure();
    --g_PerformEventDepth;
    return;
  }
  int32_t savedObject = g_EventObject;
  int32_t savedType = g_EventType;
  int32_t savedNumber = g_EventNumber;
  g_EventObject = found;
  g_EventType = type;
  g_EventNumber = number;
  Event_RunCode(event->code, self, other, run);
  --g_PerformEventDepth;
  g_EventObject = savedObject;
  g_EventType = savedType;
  g_EventNumber = savedNumber;
}

inline void ObjectEvent::Perform(CInstance* instance) const {
  if (instance == nullptr) return;
  // An instance changed into another object during the pass keeps its place
  // in this object's list until the pass ends, but runs its new object's event.
  if (__builtin_expect(instance->i_objindex != objectIndex, 0)) {
    PerformInstanceEvent(instance, instance, type, number);
    return;
  }
  if (event != nullptr && Event_MayRun(instance, type))
    Event_PerformFound(instance, instance, event, found, type, number, &run);
}

inline bool ObjectEvent::RunsNothing() const {
  if (event == nullptr || !g_UseNewVMExec || g_EventCodeRunner != nullptr) return false;
  if (g_ProfilerEnabled && g_ProfilerPushHook && g_ProfilerPopHook) return false;
  if (g_PerformEventDepth >= EVENT_MAX_NESTING) return false;
  const CCode* code = event->code;
  return code != nullptr && (code->kind == CodeKind::Ordinary || code->kind == CodeKind::Flagged) &&
         code->code != nullptr && code->code->size > 0 && run.Skips(code);
}
