#include "input/keyboard_mouse_builtins.h"

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "platform/event_pump.h"
#include "script/builtin_table.h"

namespace {

constexpr int32_t kNumLock = 144;

// The game's own Num Lock state once it has set one; the system's before.
int32_t s_NumLockSet = -1;

bool NumLockOn() { return s_NumLockSet >= 0 ? s_NumLockSet != 0 : EventPump_NumLockOn(); }

// The window's queued events are handled before a clear, so that a key
// already waiting does not come back after it.
void PumpFirst() {
  if (Timing_PumpFn pump = Timing_PumpHook()) pump();
}

// Key 0: no key has the state; 1: some key has it; 2..255: that key.
bool CheckKey(bool (*state)(int32_t), int32_t key) {
  if (key == 0 || key == 1) {
    bool any = false;
    for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k) any = state(k);
    return key == 1 ? any : !any;
  }
  return state(key);
}

void SetBool(RValue& result, bool value) { result = RValue_MakeReal(value ? 1.0 : 0.0); }

void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*) { SetBool(result, NumLockOn()); }

void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const bool wanted = Arg_Bool(args, 0);
  if (wanted == NumLockOn()) return;
  s_NumLockSet = wanted ? 1 : 0;
  IO_KeyDownMessage(kNumLock, false);
  IO_KeyUpMessage(kNumLock);
}

// The key arrives through the window's event queue like a typed one; without
// a window it goes straight to the message side.
void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t key = Arg_Int32(args, 0);
  if (!EventPump_PushKey(key, true)) IO_KeyDownMessage(key, false);
}

void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t key = Arg_Int32(args, 0);
  if (!EventPump_PushKey(key, false)) IO_KeyUpMessage(key);
}

void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetBool(result, EventPump_KeyDownNow(Arg_Int32(args, 0)));
}

void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetBool(result, IO_CheckMouseButton(Arg_Int32(args, 0), 0));
}
void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetBool(result, IO_CheckMouseButtonPressed(Arg_Int32(args, 0), 0));
}
void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetBool(result, IO_CheckMouseButtonReleased(Arg_Int32(args, 0), 0));
}

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IO_SetKeyMap(Arg_Int32(args, 0), Arg_Int32(args, 1));
}
void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(IO_MapKey(Arg_Int32(args, 0)));
}
void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, RValue*) { IO_ResetKeyMap(); }

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetBool(result, CheckKey(IO_KeyDown, Arg_Int32(args, 0)));
}
void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetBool(result, CheckKey(IO_KeyPressed, Arg_Int32(args, 0)));
}
void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetBool(result, CheckKey(IO_KeyReleased, Arg_Int32(args, 0)));
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, RValue*) { SetBool(result, IO_WheelUp(0)); }
void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, RValue*) { SetBool(result, IO_WheelDown(0)); }

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t key = Arg_Int32(args, 0);
  PumpFirst();
  IO_ClearKey(key);
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t button = Arg_Int32(args, 0);
  PumpFirst();
  if (button == -1) {
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) IO_ClearMouseButton(b, 0);
  } else {
    IO_ClearMouseButton(button, 0);
  }
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, RValue*) {
  PumpFirst();
  IO_Clear();
}

// Handles the window's events every 50 ms until `arrived` says the input came
// or the game is asked to quit (a game waiting for a key can still be
// closed). Without a quit query, or before the game runs, it does not wait.
void WaitFor(bool (*arrived)()) {
  PumpFirst();
  const InputQuitQuery quit = Input_QuitQuery();
  while (!arrived() && quit != nullptr && !quit()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PumpFirst();
  }
}

// Only a key pressed after the call ends the wait.
void F_KeyboardWait(RValue&, CInstance*, CInstance*, int, RValue*) {
  IO_SetKeyboardLastKey(0);
  WaitFor([] { return g_InputState.pending.lastKey != 0; });
  g_InputState.frame.lastKey = g_InputState.pending.lastKey;
}

void F_MouseWait(RValue&, CInstance*, CInstance*, int, RValue*) {
  g_InputState.frame.lastButton[0] = 0;
  g_InputState.pending.lastButton = 0;
  WaitFor([] { return g_InputState.pending.lastButton != 0; });
  g_InputState.frame.lastButton[0] = g_InputState.pending.lastButton;
}

void F_IoHandle(RValue&, CInstance*, CInstance*, int, RValue*) { PumpFirst(); }

// The double-click setting is kept, though nothing here uses it; a call
// without the argument leaves it as it was.
void F_DeviceMouseDbclickEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc >= 1) g_MouseDoubleClickEnabled = Arg_Bool(args, 0);
}

// Rows with nothing behind them on this platform: nothing read, no result.
void F_Inert(RValue&, CInstance*, CInstance*, int, RValue*) {}

constexpr BuiltinDef kInertFunctions[] = {
    {"browser_input_capture", F_Inert, 1, 1},
    {"gpio_set", F_Inert, 2, 2},
    {"gpio_clear", F_Inert, 1, 1},
    {"gpio_get", F_Inert, 1, 1},
    {"gpio_set_mode", F_Inert, 2, 2},
    {"F_GPIO_Set_Function", F_Inert, 2, 2},
};

constexpr BuiltinDef kKeyboardMouseFunctions[] = {
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1, 1},
    {"mouse_check_button", F_MouseCheckButton, 1, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0, 0},
    {"keyboard_check", F_KeyboardCheck, 1, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0, 0},
    {"keyboard_clear", F_KeyboardClear, 1, 1},
    {"mouse_clear", F_MouseClear, 1, 1},
    {"io_clear", F_IoClear, 0, 0},
    {"io_handle", F_IoHandle, 0, 0},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0, 1, BUILTIN_FLAG_NONE, 1},
    {"keyboard_wait", F_KeyboardWait, 0, 0},
    {"mouse_wait", F_MouseWait, 0, 0},
};

}  // namespace

bool g_MouseDoubleClickEnabled = false;

void Input_RegisterKeyboardMouseFunctions() { Builtins_Register(kKeyboardMouseFunctions); }
void Input_RegisterInertFunctions() { Builtins_Register(kInertFunctions); }
