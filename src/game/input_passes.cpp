/*
 * Turns one frame's keyboard, joystick and mouse state into events on the instances whose objects
 * handle them. The passes read the input state, work out an event number and walk the instances
 * registered for it, either all of them or only those under the mouse. The mouse pass first
 * refreshes g_MouseRoom, which the hit tests then share, so its order of steps matters. The
 * joystick pass remembers in s_JoystickPolling whether the game has any joystick events at all.
 */
#include "game/input_passes.h"

#include "core/run_settings.h"
#include "game/event_pass_walk.h"
#include "game/gesture_pass.h"
#include "graphics/view_ports.h"
#include "input/gamepad.h"
#include "input/input_state.h"
#include "input/joystick_builtins.h"
#include "platform/game_window.h"
#include "script/profiler.h"

MouseRoomState g_MouseRoom;

namespace {

// Mouse event numbers.
constexpr int32_t kNoButton = 3;
constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
constexpr int32_t kGlobalPress = 12;
constexpr int32_t kGlobalRelease = 13;
constexpr int32_t kWheelUp = 60;
constexpr int32_t kWheelDown = 61;
// Keyboard event numbers beside the key codes.
constexpr int32_t kNoKey = 0;
constexpr int32_t kAnyKey = 1;
constexpr int32_t kFirstKey = 8;

// Every instance of the objects with the event.
void PerformAll(int32_t type, int32_t number) {
  ForEachInstanceWithEvent(type, number, TakeStamp(),
                           [](CInstance* instance, const ObjectEvent& event) { event.Perform(instance); });
}

// Tests against the position stored in g_MouseRoom, so HandleMouse has to refresh that before it
// sends events.
bool UnderMouse(CInstance* instance) {
  return instance->CollisionPoint((float)g_MouseRoom.x, (float)g_MouseRoom.y, true);
}

// Only the instances under the mouse.
void PerformUnderMouse(int32_t number) {
  ForEachInstanceWithEvent(EV_MOUSE, number, TakeStamp(), [](CInstance* instance, const ObjectEvent& event) {
    if (UnderMouse(instance)) event.Perform(instance);
  });
}

bool ObjectHasEventRow(int32_t objectIndex, int32_t type, int32_t number) {
  const int32_t row = Event_Row(type, number);
  for (int32_t i = 0; i < g_EventObjectCounts[row]; ++i)
    if (g_EventObjectLists[row].objects[i] == objectIndex) return true;
  return false;
}

// Bits 0 and 1 hold the present state (1 over, 2 away) and bits 2 and 3 mark which of them differ
// from the last pass. Going from away to over gives 1 | (3 << 2) = 13, going back gives 14, and
// staying over gives plain 1.
void UpdateMouseOver(CInstance* instance) {
  const uint8_t now = UnderMouse(instance) ? 1 : 2;
  instance->mouseOverFlags = (uint8_t)(now | ((now ^ (instance->mouseOverFlags & 3)) << 2));
}

void MouseEnterLeave() {
  // Each instance is updated once, also when its object has both events.
  const uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_MOUSE, kMouseEnter, stamp,
                           [](CInstance* instance, const ObjectEvent&) { UpdateMouseOver(instance); });
  ForEachInstanceWithEvent(EV_MOUSE, kMouseLeave, stamp, [](CInstance* instance, const ObjectEvent& event) {
    // Objects that also have the enter event were updated by the first walk. A second update would
    // compare the new state with itself and wipe the change bits.
    if (!ObjectHasEventRow(event.objectIndex, EV_MOUSE, kMouseEnter)) UpdateMouseOver(instance);
  });
  // Events are sent only after all flags are updated, so an event that moves an instance cannot
  // disturb the flags of this pass.
  ForEachInstanceWithEvent(EV_MOUSE, kMouseEnter, TakeStamp(), [](CInstance* instance, const ObjectEvent& event) {
    // Bits 1 and 4 together mean over the mouse now and not so before; 13 passes, a steady 1 does
    // not.
    if ((instance->mouseOverFlags & 5) == 5) event.Perform(instance);
  });
  ForEachInstanceWithEvent(EV_MOUSE, kMouseLeave, TakeStamp(), [](CInstance* instance, const ObjectEvent& event) {
    // Bits 2 and 8 together mean away now and not so before; 14 passes.
    if ((instance->mouseOverFlags & 10) == 10) event.Perform(instance);
  });
}

// A run without a window counts as shown, so its mouse events still happen.
bool WindowShown() { return GameWindow_Get() == nullptr || GameWindow_GetVisible(); }

}  // namespace

void Run_KeyboardEvents() {
  bool anyDown = false, anyPressed = false, anyReleased = false;
  for (int32_t key = kFirstKey; key < IO_KEY_COUNT; ++key) {
    const bool pressed = IO_KeyPressed(key);
    // A press counts as held, so a key tapped and let go within one frame still gets its keyboard
    // event.
    if (IO_KeyDown(key) || pressed) {
      anyDown = true;
      PerformAll(EV_KEYBOARD, key);
    }
    if (pressed) {
      anyPressed = true;
      PerformAll(EV_KEYPRESS, key);
    }
    if (IO_KeyReleased(key)) {
      anyReleased = true;
      PerformAll(EV_KEYRELEASE, key);
    }
  }
  // Each of the three kinds sends exactly one closing event per call, after all single keys are
  // done.
  PerformAll(EV_KEYBOARD, anyDown ? kAnyKey : kNoKey);
  PerformAll(EV_KEYPRESS, anyPressed ? kAnyKey : kNoKey);
  PerformAll(EV_KEYRELEASE, anyReleased ? kAnyKey : kNoKey);
}

namespace {

// Whether the legacy joysticks are polled, decided once per process.
struct JoystickPolling {
  bool decided = false;
  bool used = false;
} s_JoystickPolling;

bool AnyJoystickEvents() {
  int64_t objects = 0;
  // For each joystick, first to first + 3 are the directions and first + 5 to first + 12 the
  // buttons. The number between them, 20 or 35, is not counted, matching what JoystickEvents
  // sends.
  for (int32_t first : {16, 31}) {
    for (int32_t number = first; number < first + 4; ++number) objects += g_EventObjectCounts[Event_Row(EV_MOUSE, number)];
    for (int32_t number = first + 5; number < first + 13; ++number)
      objects += g_EventObjectCounts[Event_Row(EV_MOUSE, number)];
  }
  return objects > 0;
}

void JoystickEvents(int32_t which, int32_t firstEvent) {
  LegacyJoystick j;
  if (!LegacyJoystick_Read(which, &j)) return;
  // Values from 20000 to 44000 count as centred. The axes are tested separately, so a diagonal
  // sends two events.
  if (j.x < 20000) PerformAll(EV_MOUSE, firstEvent);
  if (j.x > 44000) PerformAll(EV_MOUSE, firstEvent + 1);
  if (j.y < 20000) PerformAll(EV_MOUSE, firstEvent + 2);
  if (j.y > 44000) PerformAll(EV_MOUSE, firstEvent + 3);
  // Button b is bit b - 1: for the first joystick, button 1 sends 16 + 4 + 1 = 21.
  for (int32_t b = 1; b <= 8; ++b)
    if (j.buttons & (1u << (b - 1))) PerformAll(EV_MOUSE, firstEvent + 4 + b);
}

}  // namespace

// A joystick plugged in while the game runs is read from the next step: each
// poll reads whichever of the two devices are there.
void Joystick_Poll() {
  // Returning before the decision leaves it open for a later call.
  if (Gamepad_NoPlainJoysticks()) return;
  if (!s_JoystickPolling.decided) {
    s_JoystickPolling.decided = true;
    s_JoystickPolling.used = AnyJoystickEvents();
  }
  if (!s_JoystickPolling.used) return;
  JoystickEvents(0, 16);
  JoystickEvents(1, 31);
}

void Joystick_ForgetPollDecision() { s_JoystickPolling = JoystickPolling{}; }

void HandleMouse() {
  ProfileSection section(kSection_HandleMouse);
  // A hidden window skips the whole pass, so g_MouseRoom also keeps its old positions.
  if (!WindowShown()) return;
  Gesture_Process();
  // The old position must be saved before the conversion below overwrites it.
  g_MouseRoom.previousX = g_MouseRoom.x;
  g_MouseRoom.previousY = g_MouseRoom.y;
  Mouse_RoomPosition(0, &g_MouseRoom.x, &g_MouseRoom.y);
  auto held = [] {
    bool any = false;
    // Button 1 sends 0 under the mouse and 50 globally. Presses use 4 and 53, releases 7 and 56.
    // These ranges stay apart for up to three buttons; a fourth would collide with kNoButton.
    for (int32_t button = 1; button <= IO_MOUSE_BUTTONS; ++button) {
      if (!IO_ButtonDown(button, 0) && !IO_ButtonPressed(button, 0)) continue;
      any = true;
      PerformUnderMouse(button - 1);
      PerformAll(EV_MOUSE, 49 + button);
    }
    if (!any) PerformUnderMouse(kNoButton);
  };
  // Newer packages see the presses before the held buttons.
  if (!g_PackageV2) held();
  for (int32_t button = 1; button <= IO_MOUSE_BUTTONS; ++button) {
    if (!IO_ButtonPressed(button, 0)) continue;
    PerformUnderMouse(button + 3);
    // Sent once for each pressed button, so two presses in a frame send it twice.
    PerformAll(EV_MOUSE, kGlobalPress);
    PerformAll(EV_MOUSE, 52 + button);
  }
  if (g_PackageV2) held();
  for (int32_t button = 1; button <= IO_MOUSE_BUTTONS; ++button) {
    if (!IO_ButtonReleased(button, 0)) continue;
    PerformUnderMouse(button + 6);
    PerformAll(EV_MOUSE, kGlobalRelease);
    PerformAll(EV_MOUSE, 55 + button);
  }
  MouseEnterLeave();
  if (IO_WheelUp(0)) PerformAll(EV_MOUSE, kWheelUp);
  if (IO_WheelDown(0)) PerformAll(EV_MOUSE, kWheelDown);
}

// The device's window position through the view ports into the room.
void Mouse_RoomPosition(int32_t device, double* x, double* y) {
  int32_t roomX = 0, roomY = 0;
  // The raw position is cut to whole pixels first, and the room position comes back as whole
  // numbers too.
  GR_Window_ToRoom((int32_t)IO_DeviceMouseRawX(device), (int32_t)IO_DeviceMouseRawY(device), &roomX, &roomY);
  *x = roomX;
  *y = roomY;
}
double Mouse_RoomX(int32_t device) {
  double x = 0, y = 0;
  Mouse_RoomPosition(device, &x, &y);
  return x;
}
double Mouse_RoomY(int32_t device) {
  double x = 0, y = 0;
  Mouse_RoomPosition(device, &x, &y);
  return y;
}
