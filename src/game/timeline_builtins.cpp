// The timeline built-ins: names and existence, adding and deleting
// timelines, and the moments of a timeline.
#include "game/timeline_builtins.h"

#include "core/console.h"
#include "game/timeline.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, TimeLine_Exists(Arg_Int32(args, 0)) ? 1 : 0);
}

// The result's old value is released before the name is stored. A missing timeline is not an error
// here: the script gets the text "<undefined>".
void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RValue_Release(&result);
  RValue_SetString(&result, TimeLine_GetName(Arg_Int32(args, 0)));
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, TimeLine_Add()); }

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The delete itself reports whether the timeline existed, so no separate existence test comes
  // first. Only a missing index reaches the error below, and the script then gets 0.
  if (TimeLine_Delete(Arg_Int32(args, 0))) {
    SetReal(result, 1);
    return;
  }
  Error_ShowRuntime("Trying to delete non-existing timeline.", false);
  SetReal(result, 0);
}

// Removes one moment per call: with steps 5, 5, 9, clearing step 5 leaves 5, 9. A missing timeline
// is ignored and the result is not written.
void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CTimeLine* timeline = TimeLine_Get(Arg_Int32(args, 0));
  const int32_t step = Arg_Int32(args, 1);
  if (timeline != nullptr) timeline->ClearMoment(step);
}

// Only the moments go; the timeline stays in the table under the same index and can be filled
// again.
void F_TimelineClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CTimeLine* timeline = TimeLine_Get(Arg_Int32(args, 0));
  if (timeline != nullptr) timeline->Clear();
}

void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int, RValue*) {
  g_DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CTimeLine* timeline = TimeLine_Get(Arg_Int32(args, 0));
  const int32_t step = Arg_Int32(args, 1);
  const int32_t script = Arg_Int32(args, 2);
  if (timeline != nullptr) timeline->AddScriptMoment(step, script);
}

// -1 means a missing timeline, while 0 means one that exists but has no moments.
void F_TimelineSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CTimeLine* timeline = TimeLine_Get(Arg_Int32(args, 0));
  SetReal(result, timeline != nullptr ? timeline->GetMomentCount() : -1);
}

// Relies on the steps being in ascending order, so the last moment holds the largest: steps 10,
// 25, 40 give 40. An empty timeline gives 0, the same as one whose last moment is at step 0; a
// missing one gives -1.
void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CTimeLine* timeline = TimeLine_Get(Arg_Int32(args, 0));
  if (timeline == nullptr) {
    SetReal(result, -1);
    return;
  }
  const int32_t count = timeline->GetMomentCount();
  SetReal(result, count > 0 ? timeline->GetMomentTime(count - 1) : 0);
}

// The handlers read their arguments by fixed position and never look at the count, so the numbers
// in a row must cover the highest position its handler reads: 3 for timeline_moment_add_script,
// which reads position 2.
const BuiltinDef kTimelineFunctions[] = {
    {"timeline_name", F_TimelineGetName, 1, 1},
    {"timeline_exists", F_TimelineExists, 1, 1},
    {"timeline_get_name", F_TimelineGetName, 1, 1},
    {"timeline_add", F_TimelineAdd, 0, 0, BUILTIN_FLAG_1},
    {"timeline_delete", F_TimelineDelete, 1, 1, BUILTIN_FLAG_1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2, 2, BUILTIN_FLAG_1},
    {"timeline_clear", F_TimelineClear, 1, 1, BUILTIN_FLAG_1},
    {"timeline_moment_add", F_TimelineMomentAdd, 3, 3, BUILTIN_FLAG_1},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3, 3, BUILTIN_FLAG_1},
    {"timeline_size", F_TimelineSize, 1, 1, BUILTIN_FLAG_1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1, 1, BUILTIN_FLAG_1},
};

}  // namespace

void Timeline_RegisterFunctions() { Builtins_Register(kTimelineFunctions); }
