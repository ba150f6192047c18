// Two queues through which service code on any thread hands work to the game:
// script calls run on the main thread in the next asynchronous pass, and
// push-notification records (not delivered on this platform).
#pragma once
#include <cstdint>

#include "core/rvalue.h"

// Queues a call of script `script` with `count` arguments: strings are
// queued as their texts, everything else as numbers. Any thread.
void ScriptCallback_Post(int32_t script, int32_t count, const RValue* args);
// Runs every queued call in posting order (main thread, asynchronous pass);
// a call posted meanwhile runs in the same drain. A code error left by a
// call is reported as a run-time error after it, and the rest still run.
void ScriptCallbacks_Run();
// The number of values waiting (script, count and arguments of each call).
int32_t ScriptCallbacks_Pending();
void ScriptCallbacks_Reset();

// A push record; the list's head is the newest.
struct PushEvent {
  PushEvent* next;
  uint8_t flag;
  int32_t type;
  char* text;
};
void PushQueue_Init();
void PushEvent_Post(bool flag, int32_t type, const char* text);
void PushEvent_PostRecord(PushEvent* record);
// The push step of the asynchronous pass: nothing on this platform.
void PushEvents_Deliver();

// The push-notification built-ins.
void InitPushFunctions();
