// The gamepad built-ins. Each first sets its result to 0 (a text result to
// the empty text) and leaves it so for a slot outside the table.
#include "core/console.h"
#include "input/gamepad.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

#define GAMEPAD_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// The built-ins start the device layer on first use; without it they say so
// once (Gamepad_StartDevices) and go on with the slots they have.
CGamepad* SlotOnly(RValue* args) {
  Gamepad_StartDevices();
  return Gamepad_Slot(Arg_Int32(args, 0));
}

GAMEPAD_BUILTIN(F_GamepadIsSupported) { result = RValue_MakeReal(Gamepad_StartDevices() ? 1.0 : 0.0); }

GAMEPAD_BUILTIN(F_GamepadGetDeviceCount) {
  Gamepad_StartDevices();
  result = RValue_MakeReal(Gamepad_Count());
}

GAMEPAD_BUILTIN(F_GamepadIsConnected) {
  result = RValue_MakeReal(0.0);
  if (CGamepad* pad = SlotOnly(args)) result = RValue_MakeReal(pad->Connected() ? 1.0 : 0.0);
}

GAMEPAD_BUILTIN(F_GamepadGetDescription) {
  RValue_SetString(&result, "");
  if (CGamepad* pad = SlotOnly(args)) RValue_SetString(&result, pad->Description());
}

GAMEPAD_BUILTIN(F_GamepadGetButtonThreshold) {
  result = RValue_MakeReal(0.0);
  if (CGamepad* pad = SlotOnly(args)) result = RValue_MakeReal(pad->threshold);
}

GAMEPAD_BUILTIN(F_GamepadSetButtonThreshold) {
  result = RValue_MakeReal(0.0);
  CGamepad* pad = SlotOnly(args);
  if (pad == nullptr) return;
  const float value = Arg_Float(args, 1);
  if (value < 0.0f || value > 1.0f) {
    Error_Show("Button threshold is outside the accepted range", false);
    return;
  }
  pad->threshold = value;
}

GAMEPAD_BUILTIN(F_GamepadGetAxisDeadzone) {
  result = RValue_MakeReal(0.0);
  if (CGamepad* pad = SlotOnly(args)) result = RValue_MakeReal(pad->deadZone);
}

GAMEPAD_BUILTIN(F_GamepadSetAxisDeadzone) {
  result = RValue_MakeReal(0.0);
  CGamepad* pad = SlotOnly(args);
  if (pad == nullptr) return;
  const float value = Arg_Float(args, 1);
  if (value < 0.0f || value > 1.0f) {
    Error_Show("Axis dead zone is outside the accepted range", false);
    return;
  }
  pad->deadZone = value;
}

GAMEPAD_BUILTIN(F_GamepadButtonCount) {
  result = RValue_MakeReal(0.0);
  if (CGamepad* pad = SlotOnly(args)) result = RValue_MakeReal(pad->GetButtonCount());
}

GAMEPAD_BUILTIN(F_GamepadAxisCount) {
  result = RValue_MakeReal(0.0);
  if (CGamepad* pad = SlotOnly(args)) result = RValue_MakeReal(pad->GetAxisCount());
}

// The slot and the mapped button index of (slot, code); null outside the table.
CGamepad* ButtonOf(RValue* args, int32_t* index) {
  CGamepad* pad = SlotOnly(args);
  if (pad) *index = Gamepad_MapButton(Arg_Int32(args, 0), Arg_Int32(args, 1));
  return pad;
}

GAMEPAD_BUILTIN(F_GamepadButtonCheck) {
  result = RValue_MakeReal(0.0);
  int32_t index = 0;
  if (CGamepad* pad = ButtonOf(args, &index)) result = RValue_MakeReal(pad->ButtonDown(index) ? 1.0 : 0.0);
}

GAMEPAD_BUILTIN(F_GamepadButtonCheckPressed) {
  result = RValue_MakeReal(0.0);
  int32_t index = 0;
  if (CGamepad* pad = ButtonOf(args, &index)) result = RValue_MakeReal(pad->ButtonPressed(index) ? 1.0 : 0.0);
}

GAMEPAD_BUILTIN(F_GamepadButtonCheckReleased) {
  result = RValue_MakeReal(0.0);
  int32_t index = 0;
  if (CGamepad* pad = ButtonOf(args, &index)) result = RValue_MakeReal(pad->ButtonReleased(index) ? 1.0 : 0.0);
}

GAMEPAD_BUILTIN(F_GamepadButtonValue) {
  result = RValue_MakeReal(0.0);
  int32_t index = 0;
  if (CGamepad* pad = ButtonOf(args, &index)) result = RValue_MakeReal(pad->ButtonValue(index));
}

GAMEPAD_BUILTIN(F_GamepadAxisValue) {
  result = RValue_MakeReal(0.0);
  CGamepad* pad = SlotOnly(args);
  if (pad) result = RValue_MakeReal(pad->AxisValue(Gamepad_MapAxis(Arg_Int32(args, 0), Arg_Int32(args, 1))));
}

GAMEPAD_BUILTIN(F_GamepadSetVibration) {
  result = RValue_MakeReal(0.0);
  if (CGamepad* pad = SlotOnly(args)) pad->SetVibration(Arg_Float(args, 1), Arg_Float(args, 2));
}

GAMEPAD_BUILTIN(F_GamepadSetColour) {
  result = RValue_MakeReal(0.0);
  CGamepad* pad = SlotOnly(args);
  if (pad == nullptr) return;
  // The script's blue-green-red order as 0x01RRGGBB.
  const uint32_t bgr = Arg_UInt32(args, 1);
  const uint32_t rgb = 0x01000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
  if (g_DebugConsole) g_DebugConsole->Output("setting pad color to 0x%x\n", rgb);
  pad->SetColour((int32_t)rgb);
}

const BuiltinDef kGamepadFunctions[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0, 0, BUILTIN_FLAG_1},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0, 0, BUILTIN_FLAG_1},
    {"gamepad_is_connected", F_GamepadIsConnected, 1, 1, BUILTIN_FLAG_1},
    {"gamepad_get_description", F_GamepadGetDescription, 1, 1, BUILTIN_FLAG_1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1, 1, BUILTIN_FLAG_1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1, 1, BUILTIN_FLAG_1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_button_count", F_GamepadButtonCount, 1, 1, BUILTIN_FLAG_1},
    {"gamepad_button_check", F_GamepadButtonCheck, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_button_value", F_GamepadButtonValue, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_axis_count", F_GamepadAxisCount, 1, 1, BUILTIN_FLAG_1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3, 3, BUILTIN_FLAG_1},
    {"gamepad_set_color", F_GamepadSetColour, 2, 2, BUILTIN_FLAG_1},
    {"gamepad_set_colour", F_GamepadSetColour, 2, 2, BUILTIN_FLAG_1},
};

}  // namespace

void Gamepad_RegisterFunctions() { Builtins_Register(kGamepadFunctions); }
