/*
 * Answers the joystick_ script functions from a fresh read of the device. Each function passes its
 * argument through ReadArg to LegacyJoystick_Read, which fills a LegacyJoystick from the pad
 * layer's axes, buttons and hats, and then turns a field of it into the result. No reading is kept
 * here between calls. When the read fails, each function gives its own neutral answer, such as 0,
 * 101, -1 or an empty text.
 */
#include "input/joystick_builtins.h"

#include "input/gamepad.h"
#include "platform/pad_devices.h"
#include "script/builtin_table.h"

namespace {

// A raw axis (-32768..32767) as a position 0..65535; an axis the device
// lacks stands at the centre.
uint32_t Position(const PadJoystickState& state, size_t axis) {
  // Raw -32768 becomes 0 and 32767 becomes 65535; raw 0 becomes 32768, one above the value of a
  // missing axis.
  return axis < state.axes.size() ? (uint32_t)((int32_t)state.axes[axis] + 32768) : 32767;
}

// The argument's joystick: 2 is the second, every other value the first.
bool ReadArg(RValue* args, LegacyJoystick* out) { return LegacyJoystick_Read(Arg_Int32(args, 0) == 2 ? 1 : 0, out); }

#define JOYSTICK_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

JOYSTICK_BUILTIN(F_JoystickExists) {
  LegacyJoystick j;
  result = RValue_MakeReal(ReadArg(args, &j) ? 1.0 : 0.0);
}

// The numeric-keypad key of the stick's position; the centre 101.
JOYSTICK_BUILTIN(F_JoystickDirection) {
  LegacyJoystick j;
  if (!ReadArg(args, &j)) {
    result = RValue_MakeReal(101);
    return;
  }
  // The sum is a key code from 97 to 105, and a small y picks the upper keypad row: x 32767 with y
  // 0 gives 6 + 98 = 104.
  const int32_t row = j.y < 20000 ? 6 : j.y <= 44000 ? 3 : 0;
  const int32_t column = j.x < 20000 ? 97 : j.x <= 44000 ? 98 : 99;
  result = RValue_MakeReal(row + column);
}

JOYSTICK_BUILTIN(F_JoystickName) {
  LegacyJoystick j;
  RValue_SetString(&result, ReadArg(args, &j) ? j.name.c_str() : "");
}

JOYSTICK_BUILTIN(F_JoystickAxes) {
  LegacyJoystick j;
  result = RValue_MakeReal(ReadArg(args, &j) ? j.axisCount : 0);
}

JOYSTICK_BUILTIN(F_JoystickButtons) {
  LegacyJoystick j;
  result = RValue_MakeReal(ReadArg(args, &j) ? j.buttonCount : 0);
}

JOYSTICK_BUILTIN(F_JoystickHasPov) {
  LegacyJoystick j;
  result = RValue_MakeReal(ReadArg(args, &j) && j.capabilities != 0 ? 1.0 : 0.0);
}

JOYSTICK_BUILTIN(F_JoystickCheckButton) {
  LegacyJoystick j;
  const int32_t n = Arg_Int32(args, 1);
  const bool ok = ReadArg(args, &j);
  // The range test comes before the shift and keeps it within 0..31; button 1 is bit 0.
  result = RValue_MakeReal(ok && n >= 1 && n <= 32 && (j.buttons >> (n - 1)) & 1u ? 1.0 : 0.0);
}

// p / 32767 - 1 from the single-precision p.
double AxisOf(uint32_t p) { return (double)(float)p / 32767.0 - 1.0; }

template <uint32_t LegacyJoystick::*Field>
void F_JoystickPos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  LegacyJoystick j;
  // Position 0 gives -1, 32767 gives 0 and 65535 about 1.00003.
  result = RValue_MakeReal(ReadArg(args, &j) ? AxisOf(j.*Field) : 0.0);
}

JOYSTICK_BUILTIN(F_JoystickPov) {
  LegacyJoystick j;
  double degrees = -1;
  if (ReadArg(args, &j)) degrees = j.pov / 100.0;
  // A centred hat's 65535 becomes 655.35, which is above 360 and so answers -1; 9000 answers 90.
  result = RValue_MakeReal(degrees > 360.0 ? -1.0 : degrees);
}

const BuiltinDef kJoystickFunctions[] = {
    {"joystick_exists", F_JoystickExists, 1, 1},
    {"joystick_direction", F_JoystickDirection, 1, 1},
    {"joystick_name", F_JoystickName, 1, 1},
    {"joystick_axes", F_JoystickAxes, 1, 1},
    {"joystick_buttons", F_JoystickButtons, 1, 1},
    {"joystick_has_pov", F_JoystickHasPov, 1, 1},
    {"joystick_check_button", F_JoystickCheckButton, 2, 2},
    {"joystick_xpos", F_JoystickPos<&LegacyJoystick::x>, 1, 1},
    {"joystick_ypos", F_JoystickPos<&LegacyJoystick::y>, 1, 1},
    {"joystick_zpos", F_JoystickPos<&LegacyJoystick::z>, 1, 1},
    {"joystick_rpos", F_JoystickPos<&LegacyJoystick::r>, 1, 1},
    {"joystick_upos", F_JoystickPos<&LegacyJoystick::u>, 1, 1},
    {"joystick_vpos", F_JoystickPos<&LegacyJoystick::v>, 1, 1},
    {"joystick_pov", F_JoystickPov, 1, 1},
};

}  // namespace

bool LegacyJoystick_Read(int32_t which, LegacyJoystick* out) {
  // Both failures return before the first write, so out keeps its earlier content.
  if (!Gamepad_StartDevices()) return false;
  PadJoystickState state;
  std::string name;
  if (!PadDevices_ReadJoystickAt(which, &state, &name)) return false;
  out->x = Position(state, 0);
  out->y = Position(state, 1);
  out->z = Position(state, 2);
  out->r = Position(state, 3);
  out->u = Position(state, 4);
  out->v = Position(state, 5);
  out->buttons = 0;
  // Buttons past the 32nd get no bit, though buttonCount below still counts them.
  for (size_t b = 0; b < state.buttons.size() && b < 32; ++b)
    if (state.buttons[b]) out->buttons |= 1u << b;
  out->pov = state.hats.empty() ? 65535 : Gamepad_HatAngle(state.hats[0]) & 0xFFFF;
  out->axisCount = (int32_t)state.axes.size();
  out->buttonCount = (int32_t)state.buttons.size();
  // Four axes and a hat give 1 + 2 + 16 = 19.
  out->capabilities = (state.axes.size() > 2 ? 1u : 0u) | (state.axes.size() > 3 ? 2u : 0u) |
                      (state.axes.size() > 4 ? 4u : 0u) | (state.axes.size() > 5 ? 8u : 0u) |
                      (state.hats.empty() ? 0u : 16u);
  out->name = name;
  return true;
}

void Joystick_RegisterFunctions() { Builtins_Register(kJoystickFunctions); }
