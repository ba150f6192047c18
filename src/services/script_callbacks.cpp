/*
 * Holds two separate stores of work, a flat queue of script calls and a linked list of push
 * records. A posted call is flattened into script index, argument count and arguments, and the
 * drain reads the values back in that order, so the writer and the reader must agree on the
 * layout. Push records go on the head of their list under a lock of their own, made on first use.
 */
#include "services/script_callbacks.h"

#include <deque>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/threads.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "script/scripts.h"

namespace {

// One queued value: a number or a text.
struct QueuedValue {
  bool isText;
  double number;
  std::string text;
};

// Calls lie end to end without separators: script 7 called with 2 and "a" is queued as 7, 2, 2,
// "a".
std::deque<QueuedValue> s_calls;
CMutex& CallLock() {
  static CMutex* lock = new CMutex("comstslcallbacks");
  return *lock;
}

struct PushQueue {
  bool initialised = false;
  CMutex* lock = nullptr;
  PushEvent* head = nullptr;
};
PushQueue s_push;

// The queue must not be empty here. A text is consumed too and answers 0, with wasNumber false.
double TakeNumber(bool* wasNumber) {
  QueuedValue v = std::move(s_calls.front());
  s_calls.pop_front();
  *wasNumber = !v.isText;
  return v.isText ? 0.0 : v.number;
}

}  // namespace

// The whole call is pushed under one hold of the lock, so the values of calls from two threads
// cannot mix.
void ScriptCallback_Post(int32_t script, int32_t count, const RValue* args) {
  CMutex& lock = CallLock();
  lock.Lock();
  s_calls.push_back({false, (double)script, {}});
  s_calls.push_back({false, (double)count, {}});
  for (int32_t i = 0; i < count; i++) {
    if (args[i].Kind() == KIND_STRING) {
      const char* text = RValue_GetStringPointer(&args[i]);
      s_calls.push_back({true, 0.0, text ? text : ""});
    } else {
      // A value that is neither text nor number still takes a slot, as 0, to keep the count true.
      s_calls.push_back({false, args[i].Kind() == KIND_NUMBER ? args[i].val : 0.0, {}});
    }
  }
  lock.Unlock();
}

// A value at the head that is not a script index (a text or a negative
// number) is dropped alone and the next one is read as an index; a count
// larger than what is left takes what is left.
void ScriptCallbacks_Run() {
  // The lock stays held while the scripts run, so another thread's post waits until the drain
  // ends.
  CMutex& lock = CallLock();
  lock.Lock();
  while (!s_calls.empty()) {
    bool number = false;
    const double v = TakeNumber(&number);
    if (!number || v < 0.0) continue;
    const int32_t script = (int32_t)v;
    int32_t count = 0;
    if (!s_calls.empty()) {
      bool countIsNumber = false;
      const double n = TakeNumber(&countIsNumber);
      // A count of 5 with 3 values left becomes 3; a text or a negative count becomes 0.
      count = countIsNumber && n > 0.0 ? (int32_t)std::min<double>(n, (double)s_calls.size()) : 0;
    }
    std::vector<RValue> args((size_t)count);
    for (int32_t i = 0; i < count; i++) {
      QueuedValue q = std::move(s_calls.front());
      s_calls.pop_front();
      if (q.isText) RValue_InitString(&args[i], q.text.c_str());
      else args[i] = RValue_MakeReal(q.number);
    }
    RValue result = RValue_MakeReal(0.0);
    Script_Perform(script, nullptr, nullptr, count, &result, args.empty() ? nullptr : args.data());
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    if (g_CodeErrorPending) {
      // Cleared before the report, so the same error is not reported again after the next call.
      g_CodeErrorPending = 0;
      Error_ShowRuntime(g_CodeErrorText && g_CodeErrorText->text ? g_CodeErrorText->text : "", false);
    }
  }
  lock.Unlock();
}

int32_t ScriptCallbacks_Pending() {
  CMutex& lock = CallLock();
  lock.Lock();
  const int32_t n = (int32_t)s_calls.size();
  lock.Unlock();
  return n;
}

void ScriptCallbacks_Reset() {
  CMutex& lock = CallLock();
  lock.Lock();
  s_calls.clear();
  lock.Unlock();
}

void PushQueue_Init() {
  if (s_push.initialised) return;
  s_push.lock = new CMutex("PushQMutex");
  s_push.head = nullptr;
  s_push.initialised = true;
}

void PushEvent_PostRecord(PushEvent* record) {
  g_DebugConsole->Output("Queue PushEvent: type=%d\n", record->type);
  PushQueue_Init();
  s_push.lock->Lock();
  // Posting A and then B leaves B, A.
  record->next = s_push.head;
  s_push.head = record;
  s_push.lock->Unlock();
}

void PushEvent_Post(bool flag, int32_t type, const char* text) {
  PushEvent* record = new PushEvent{nullptr, (uint8_t)(flag ? 1 : 0), type, text ? VM_DuplicateString(text) : nullptr};
  PushEvent_PostRecord(record);
}

void PushEvents_Deliver() {}

namespace {

void F_PushLocalNotification(RValue& result, CInstance*, CInstance*, int, RValue*) {
  g_DebugConsole->Output("Push notification functionality not supported on this platform\n");
  result = RValue_MakeReal(0);
}
void F_PushMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(-1); }

const BuiltinDef kPushFunctions[] = {
    {"push_local_notification", F_PushLocalNotification, 4, 4},
    {"push_get_first_local_notification", F_PushMinusOne, 1, 1},
    {"push_get_next_local_notification", F_PushMinusOne, 1, 1},
    {"push_cancel_local_notification", F_PushMinusOne, 1, 1},
};

}  // namespace

void InitPushFunctions() {
  g_VerboseConsole->Output("InitPushFunctions...");
  Builtins_Register(kPushFunctions);
}
