// The debugger's control: the tick once a frame, the pause loop and picking,
// stepping, the breakpoint command and the keep-alive around blocking
// dialogs. Watches are in debug_watches.cpp.
//
// Breakpoint words. While the game runs, every breakpoint address holds the
// break word. Whenever the debugger is served (the tick, the pause loop, the
// keep-alive) the saved words are back in the code, so that the debugger
// reads real code and adding or removing a breakpoint sees the real word.
// Serving is never nested: a request that runs code (a watch) which reaches
// the tick, a breakpoint or a dialog does not serve the debugger again.
#include "runner/debugger/debug_control.h"

#include <chrono>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/run_settings.h"
#include "game/instance.h"
#include "graphics/debug_overlay.h"
#include "graphics/view_ports.h"
#include "input/input_services.h"
#include "platform/dialog_keep_alive.h"
#include "runner/debugger/debug_link.h"
#include "runner/debugger/debug_vm_state.h"
#include "runner/entry.h"
#include "runner/frame_tick.h"
#include "runner/room_loader.h"
#include "script/debug_wire.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_diagnostics.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_format.h"
#include "script/interpreter/vm_handlers.h"
#include "script/profiler.h"
#include "world/room_services.h"

DebugControlState g_DebugControl;

namespace {

// The pause loop's wait between passes.
constexpr auto kPauseWait = std::chrono::milliseconds(4);

DebugPollFn s_poll = nullptr;
DebugCodeWordFn s_codeWord = nullptr;
// Requests being handled (a poll in progress), and pause loops entered.
int32_t s_serving = 0;
int32_t s_pauseDepth = 0;

void Poll() {
  ++s_serving;
  if (s_poll != nullptr) {
    s_poll();
  } else {
    Debug_PollServer();
  }
  --s_serving;
}

// Whether some breakpoint address holds the break word in place of its
// saved word.
bool BreakWordsInCode() {
  for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS; ++i) {
    const VMBreakpoint& b = VM_GetBreakpoint(i);
    if (b.address != nullptr && b.savedWord != VM_BREAKPOINT_WORD && VM_ReadWord(b.address) == VM_BREAKPOINT_WORD)
      return true;
  }
  return false;
}

// The game held at start enters its first room once the debugger resumed it.
void EnterFirstRoom() {
  g_NewRoom = Room_First();
  Room_Start(g_NewRoom, true);
  if (g_NewRoom >= 0) Room_Switch(g_NewRoom);
}

uint8_t* CodeWord(uint64_t handle) {
  return s_codeWord != nullptr ? s_codeWord(handle) : Debug_CodeWordFromHandle(handle);
}

}  // namespace

DebugPollFn Debug_SetPollHook(DebugPollFn poll) {
  DebugPollFn old = s_poll;
  s_poll = poll;
  return old;
}

DebugCodeWordFn Debug_SetCodeWordResolver(DebugCodeWordFn resolver) {
  DebugCodeWordFn old = s_codeWord;
  s_codeWord = resolver;
  return old;
}

void Debug_Tick() {
  if (g_DebugServer == nullptr) return;
  // From code run by a request (a watch) or inside the pause loop: the
  // debugger is being served already and the words are restored.
  if (s_serving > 0 || s_pauseDepth > 0) return;
  g_DebugLastTick = Timing_Time();
  VM_RestoreBreakpoints();
  Poll();
  VM_PatchBreakpoints();
  if (g_DebugLink.holdStart && !g_GamePaused) {
    g_DebugLink.holdStart = 0;
    EnterFirstRoom();
    g_GamePaused = 0;
  }
  if (g_DebugLink.pingEnabled) DebuggerPing();
  if (g_GamePaused) {
    Debug_PickInstance();
    if (g_GamePaused) return;
  }
  g_DebugControl.fpsSum += g_FrameTiming.fpsReal;
  ++g_DebugControl.fpsFrames;
}

void Debug_WaitWhilePaused() {
  if (g_DebugServer == nullptr) return;
  // A watch never stops, and a request is never served inside another.
  if (g_DebuggerEvaluating || s_serving > 0) return;
  g_StepBreakPending = 0;
  g_GamePaused = 1;
  // A breakpoint restored the words before it waits; a run-time error comes
  // here with them in the code.
  const bool patched = BreakWordsInCode();
  if (patched) VM_RestoreBreakpoints();
  ++s_pauseDepth;
  for (;;) {
    Debug_PickInstance();
    g_DebugLastTick = Timing_Time();
    Runner_PumpWindowEvents();
    Poll();
    if (g_StepMode >= 0 || !g_GamePaused || g_DebugServer == nullptr) break;
    std::this_thread::sleep_for(kPauseWait);
  }
  --s_pauseDepth;
  if (patched) VM_PatchBreakpoints();
}

void Debug_PickInstance() {
  const uint8_t button = g_PendingMouseButtons[0];
  if (button == g_DebugControl.pickButton) return;
  g_DebugControl.pickButton = button;
  if (button == 0) return;
  g_DebugControl.pickedInstance = -1;
  int32_t x = 0, y = 0;
  GR_Window_ToRoom(g_PendingMouseX, g_PendingMouseY, &x, &y);
  if (g_CurrentRoom == nullptr) return;
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext) {
    if (p->i_marked || p->i_deactivated) continue;
    if (p->CollisionPoint((float)x, (float)y, true)) {
      g_DebugControl.pickedInstance = p->i_id;
      return;
    }
  }
}

void Debug_SetStep(int32_t mode) {
  CVMExec* exec = g_CurrentVMExec;
  if (exec != nullptr) {
    // The position the step rule looks at for the instruction the code
    // stands at: just past its word.
    const int32_t* pair = VM_FindLineEntry(exec->lines, exec->current + 4);
    g_StepLine = exec->source != nullptr ? VM_GetSourceLine(pair, exec->source, nullptr) : -1;
    g_StepCode = exec->buffer;
    g_StepDepth = exec->depth;
  } else {
    g_StepCode = nullptr;
    g_StepDepth = 0;
    g_StepLine = -1;
  }
  g_GamePaused = 0;
  g_StepMode = mode;
}

bool Debug_SetBreakpoints(DebugReader& request) {
  uint32_t n = 0;
  if (!request.U32(&n) || !request.CountFits(n, 12)) return false;
  struct Change {
    uint8_t* word;
    bool set;
  };
  std::vector<Change> changes;
  changes.reserve(n);
  // The whole list is checked before anything changes.
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t handle = 0;
    uint32_t set = 0;
    if (!request.U64(&handle) || !request.U32(&set)) return false;
    uint8_t* word = CodeWord(handle);
    if (word == nullptr) {
      g_DebugConsole->Output("Breakpoint handle 0x%llx names no instruction: dropped\n", (unsigned long long)handle);
      continue;
    }
    changes.push_back({word, set != 0});
  }
  for (const Change& c : changes) {
    if (c.set) {
      VM_AddBreakpoint(c.word);
    } else {
      VM_RemoveBreakpoint(c.word);
    }
  }
  return true;
}

void Debug_ClearBreakpoints() {
  VM_RestoreBreakpoints();
  VM_ClearBreakpoints();
}

void Debug_StartKeepAlive() {
  if (!Debug_IsConnected()) return;
  Profiler_SetSuspended(true);
  g_StepBreakPending = 0;
}

void Debug_StopKeepAlive() {
  if (!Debug_IsConnected()) return;
  Profiler_SetSuspended(false);
}

void Debug_KeepAlivePass() {
  if (g_DebugServer == nullptr || s_serving > 0) return;
  if (s_pauseDepth > 0) {
    // Words are restored inside the pause loop already.
    Poll();
    return;
  }
  VM_RestoreBreakpoints();
  Poll();
  VM_PatchBreakpoints();
}

void Debug_InstallHooks() {
  g_DebugTickHook = Debug_Tick;
  VMBreakpointHooks hooks;
  hooks.setProfilerSuspended = Profiler_SetSuspended;
  hooks.waitWhilePaused = Debug_WaitWhilePaused;
  VM_SetBreakpointHooks(hooks);
  Dialog_SetKeepAliveHooks({Debug_StartKeepAlive, Debug_KeepAlivePass, Debug_StopKeepAlive});
}

bool Debug_HooksInstalled() {
  const VMBreakpointHooks hooks = VM_SetBreakpointHooks({});
  VM_SetBreakpointHooks(hooks);
  const DialogKeepAliveHooks& dialog = Dialog_KeepAliveHooks();
  return g_DebugTickHook != nullptr && hooks.setProfilerSuspended != nullptr && hooks.waitWhilePaused != nullptr &&
         dialog.begin != nullptr && dialog.pass != nullptr && dialog.end != nullptr;
}
