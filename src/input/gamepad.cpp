#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "platform/pad_devices.h"

namespace {

GamepadEventPoster s_poster = nullptr;

// A device that holds a record.
struct Binding {
  int32_t deviceId;
  bool controller;  // read in the standard layout (a controller slot)
  CGamepad* pad;
};

struct GamepadSlots {
  std::vector<CGamepad*> slots;       // slot -> record
  std::vector<CGamepad*> pool;        // the plain-joystick records in creation order
  std::vector<CGamepad*> freeStack;   // pool records not assigned; the top is the back
  std::vector<Binding> bindings;
  std::vector<int32_t> listedIds;     // the device ids the last rescan saw
  bool noPlainJoysticks = false;
  bool started = false;
  bool startFailed = false;
};
// Made at first use and never destroyed, so that a run that ends on an
// error before its shutdown still holds its records (a vector destroyed at
// exit would leave them unreachable).
GamepadSlots& Pads() {
  static GamepadSlots* pads = new GamepadSlots();
  return *pads;
}

constexpr int32_t kControllerButtons = 16, kControllerAxes = 4;
constexpr int32_t kPlainButtons = 128, kPlainAxes = 40;
constexpr int32_t kPlainStickAxes = 32, kPlainHatAxes = 32, kPlainHats = 4;

void DeleteAll() {
  for (CGamepad* pad : Pads().slots) delete pad;
  Pads().slots.clear();
  Pads().pool.clear();
  Pads().freeStack.clear();
}

bool IsPoolRecord(const CGamepad* pad) {
  return std::find(Pads().pool.begin(), Pads().pool.end(), pad) != Pads().pool.end();
}

bool IsBound(const CGamepad* pad) {
  for (const Binding& b : Pads().bindings)
    if (b.pad == pad) return true;
  return false;
}

void Lose(const Binding& binding) {
  binding.pad->SetDescription("");
  binding.pad->SetConnected(false);
  if (IsPoolRecord(binding.pad)) Pads().freeStack.push_back(binding.pad);
  PadDevices_Close(binding.deviceId);
}

// Takes in the devices attached now and lets go of the ones removed.
void Rescan() {
  const std::vector<PadDeviceInfo> devices = PadDevices_List();
  Pads().listedIds.clear();
  for (const PadDeviceInfo& d : devices) Pads().listedIds.push_back(d.id);
  for (size_t i = 0; i < Pads().bindings.size();) {
    const Binding b = Pads().bindings[i];
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [&](const PadDeviceInfo& d) { return d.id == b.deviceId; });
    if (listed && PadDevices_IsAttached(b.deviceId)) {
      ++i;
      continue;
    }
    Pads().bindings.erase(Pads().bindings.begin() + (std::ptrdiff_t)i);
    Lose(b);
  }
  for (const PadDeviceInfo& device : devices) {
    const bool bound = std::any_of(Pads().bindings.begin(), Pads().bindings.end(),
                                   [&](const Binding& b) { return b.deviceId == device.id; });
    if (bound) continue;
    CGamepad* pad = nullptr;
    bool asController = false;
    if (device.controller) {
      for (int32_t slot = 0; slot < GAMEPAD_CONTROLLER_SLOTS && slot < (int32_t)Pads().slots.size(); ++slot) {
        if (!IsBound(Pads().slots[slot])) {
          pad = Pads().slots[slot];
          asController = true;
          break;
        }
      }
    }
    // A plain joystick, or a fifth controller, takes the record on top of the
    // free stack; with none left it is not visible to the game.
    if (pad == nullptr && !Pads().freeStack.empty()) pad = Pads().freeStack.back();
    if (pad == nullptr) continue;
    PadDeviceInfo open = device;
    open.controller = asController;
    if (!PadDevices_Open(open)) continue;
    if (!asController) Pads().freeStack.pop_back();
    Pads().bindings.push_back({device.id, asController, pad});
    pad->SetDescription(device.name.c_str());
    pad->SetConnected(true);
  }
}

// Whether a rescan could change anything: the attached devices differ from
// the last rescan's, a bound device went away, or a device still waits for a
// record while one is free (its opening failed last time).
bool DevicesChanged() {
  if (PadDevices_ListIds() != Pads().listedIds) return true;
  for (const Binding& b : Pads().bindings)
    if (!PadDevices_IsAttached(b.deviceId)) return true;
  if (Pads().listedIds.size() <= Pads().bindings.size()) return false;
  if (!Pads().freeStack.empty()) return true;
  for (int32_t slot = 0; slot < GAMEPAD_CONTROLLER_SLOTS && slot < (int32_t)Pads().slots.size(); ++slot)
    if (!IsBound(Pads().slots[slot])) return true;
  return false;
}

float Axis16(int16_t value) { return value >= 0 ? value / 32767.0f : value / 32768.0f; }

void ReadPlain(const Binding& b) {
  PadJoystickState state;
  if (!PadDevices_ReadJoystick(b.deviceId, &state)) return;
  float buttons[kPlainButtons] = {};
  float axes[kPlainAxes] = {};
  const size_t buttonCount = std::min(state.buttons.size(), (size_t)kPlainButtons);
  for (size_t i = 0; i < buttonCount; ++i) buttons[i] = state.buttons[i] ? 1.0f : 0.0f;
  const size_t axisCount = std::min(state.axes.size(), (size_t)kPlainStickAxes);
  for (size_t i = 0; i < axisCount; ++i) axes[i] = Axis16(state.axes[i]);
  const size_t hatCount = std::min(state.hats.size(), (size_t)kPlainHats);
  for (size_t h = 0; h < hatCount; ++h) {
    const uint32_t angle = Gamepad_HatAngle(state.hats[h]);
    if ((angle & 0xFFFF) == 0xFFFF) continue;
    const double a = (double)angle * (double)3.141592f / 18000.0;
    axes[kPlainHatAxes + 2 * h] = (float)std::sin(a);
    axes[kPlainHatAxes + 2 * h + 1] = (float)std::cos(a);
  }
  b.pad->Update(buttons, axes);
}

void ReadController(const Binding& b) {
  uint8_t rawButtons[PAD_BUTTON_COUNT];
  int16_t rawAxes[PAD_AXIS_COUNT];
  if (!PadDevices_ReadController(b.deviceId, rawButtons, rawAxes)) return;
  float buttons[kControllerButtons], axes[kControllerAxes];
  Gamepad_ControllerValues(rawButtons, rawAxes, buttons, axes);
  b.pad->Update(buttons, axes);
  // The motors are sent every poll while either runs, and once more when they
  // stop.
  static_assert(sizeof(float) == 4);
  const uint16_t left = (uint16_t)(b.pad->leftMotor * 65535.0f);
  const uint16_t right = (uint16_t)(b.pad->rightMotor * 65535.0f);
  PadDevices_Rumble(b.deviceId, left, right);
}

}  // namespace

// ---- the record ----

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount)
    : buttonCount_(buttonCount),
      axisCount_(axisCount),
      previousButtons_(new float[(size_t)buttonCount]()),
      buttons_(new float[(size_t)buttonCount]()),
      axes_(new float[(size_t)axisCount]()),
      previousAxes_(new float[(size_t)axisCount]()) {}

CGamepad::~CGamepad() {
  delete[] previousButtons_;
  delete[] buttons_;
  delete[] axes_;
  delete[] previousAxes_;
}

void CGamepad::SetConnected(bool connected) {
  const bool changed = (connected_ != 0) != connected;
  connected_ = connected ? 1 : 0;
  if (changed && s_poster) s_poster(connected ? "gamepad discovered" : "gamepad lost", Gamepad_SlotOf(this));
  if (!connected) {
    std::fill(previousButtons_, previousButtons_ + buttonCount_, 0.0f);
    std::fill(buttons_, buttons_ + buttonCount_, 0.0f);
    std::fill(axes_, axes_ + axisCount_, 0.0f);
    std::fill(previousAxes_, previousAxes_ + axisCount_, 0.0f);
  }
}

void CGamepad::SetDescription(const char* text) {
  if (text == nullptr || std::strncmp(text, description_, GAMEPAD_DESCRIPTION_LENGTH) == 0) return;
  std::strncpy(description_, text, GAMEPAD_DESCRIPTION_LENGTH);
  description_[GAMEPAD_DESCRIPTION_LENGTH] = 0;
}

float CGamepad::AxisAsButton(int32_t index, const float* axes) const {
  const int32_t axis = index & 0xFFF;
  if (axis >= axisCount_) return 0.0f;
  const float v = axes[axis];
  if (index & GAMEPAD_NEGATIVE_HALF) return v < -deadZone ? std::fabs(v) : 0.0f;
  return v > deadZone ? v : 0.0f;
}

float CGamepad::ButtonValue(int32_t index) const {
  if (index < 0) return 0.0f;
  if (index & GAMEPAD_AXIS_AS_BUTTON) return AxisAsButton(index, axes_);
  return index < buttonCount_ ? buttons_[index] : 0.0f;
}

bool CGamepad::ButtonDown(int32_t index) const {
  if (index < 0 || (!(index & GAMEPAD_AXIS_AS_BUTTON) && index >= buttonCount_)) return false;
  return ButtonValue(index) >= threshold;
}

bool CGamepad::ButtonPressed(int32_t index) const {
  if (index < 0 || (!(index & GAMEPAD_AXIS_AS_BUTTON) && index >= buttonCount_)) return false;
  const bool asAxis = (index & GAMEPAD_AXIS_AS_BUTTON) != 0;
  const float now = asAxis ? AxisAsButton(index, axes_) : buttons_[index];
  const float before = asAxis ? AxisAsButton(index, previousAxes_) : previousButtons_[index];
  return now >= threshold && threshold > before;
}

bool CGamepad::ButtonReleased(int32_t index) const {
  if (index < 0 || (!(index & GAMEPAD_AXIS_AS_BUTTON) && index >= buttonCount_)) return false;
  const bool asAxis = (index & GAMEPAD_AXIS_AS_BUTTON) != 0;
  const float now = asAxis ? AxisAsButton(index, axes_) : buttons_[index];
  const float before = asAxis ? AxisAsButton(index, previousAxes_) : previousButtons_[index];
  return now < threshold && threshold <= before;
}

float CGamepad::AxisValue(int32_t index) const {
  if (index < 0) return 0.0f;
  if (index & GAMEPAD_AXIS_AS_BUTTON) {
    const int32_t button = index & 0xFFF;
    return button < buttonCount_ ? buttons_[button] : 0.0f;
  }
  const float sign = (index & GAMEPAD_INVERT_AXIS) ? -1.0f : 1.0f;
  index &= ~GAMEPAD_INVERT_AXIS;
  if (index >= axisCount_) return 0.0f;
  const float v = axes_[index];
  float result = v;
  if (deadZone > 0.0f) {
    if (deadZone > std::fabs(v)) {
      result = 0.0f;
    } else if (deadZone >= 1.0f) {
      result = v >= 0.0f ? 1.0f : -1.0f;
    } else {
      const double s = v >= 0.0f ? 1.0 : -1.0;
      result = (float)(s * (std::fabs((double)v) - deadZone) / (1.0 - deadZone));
    }
  }
  return result * sign;
}

void CGamepad::Update(const float* buttons, const float* axes) {
  std::copy(buttons_, buttons_ + buttonCount_, previousButtons_);
  std::copy(axes_, axes_ + axisCount_, previousAxes_);
  std::copy(buttons, buttons + buttonCount_, buttons_);
  std::copy(axes, axes + axisCount_, axes_);
}

void CGamepad::SetVibration(float left, float right) {
  leftMotor = std::clamp(left, 0.0f, 1.0f);
  rightMotor = std::clamp(right, 0.0f, 1.0f);
}

// ---- the slots ----

int32_t Gamepad_Count() { return (int32_t)Pads().slots.size(); }

CGamepad* Gamepad_Slot(int32_t slot) {
  return slot >= 0 && slot < Gamepad_Count() ? Pads().slots[(size_t)slot] : nullptr;
}

int32_t Gamepad_SlotOf(const CGamepad* pad) {
  for (size_t i = 0; i < Pads().slots.size(); ++i)
    if (Pads().slots[i] == pad) return (int32_t)i;
  return -1;
}

void Gamepad_Init(bool noPlainJoysticks, bool startDevices) {
  Gamepad_Shutdown();
  Pads().noPlainJoysticks = noPlainJoysticks;
  const int32_t count = GAMEPAD_CONTROLLER_SLOTS + (noPlainJoysticks ? 0 : GAMEPAD_POOL_SIZE);
  if (g_VerboseConsole) g_VerboseConsole->Output("Attempting to set gamepadcount to %d\n", count);
  for (int32_t i = 0; i < GAMEPAD_CONTROLLER_SLOTS; ++i)
    Pads().slots.push_back(new CGamepad(kControllerButtons, kControllerAxes));
  if (!noPlainJoysticks) {
    for (int32_t i = 0; i < GAMEPAD_POOL_SIZE; ++i) Pads().pool.push_back(new CGamepad(kPlainButtons, kPlainAxes));
    Pads().slots.insert(Pads().slots.end(), Pads().pool.begin(), Pads().pool.end());
    // The first assignment takes the first record made.
    Pads().freeStack.assign(Pads().pool.rbegin(), Pads().pool.rend());
  }
  if (startDevices) Gamepad_StartDevices();
}

bool Gamepad_StartDevices() {
  if (Pads().started) return true;
  if (Pads().startFailed || Pads().slots.empty()) return false;
  if (!PadDevices_Start()) {
    Pads().startFailed = true;
    if (g_DebugConsole) g_DebugConsole->Output("!!!!! %s not found. Gamepad support disabled\n", "libSDL2-2.0.so.0");
    return false;
  }
  Pads().started = true;
  PadDevices_Update();
  Rescan();
  return true;
}

bool Gamepad_Supported() { return Pads().started; }
bool Gamepad_NoPlainJoysticks() { return Pads().noPlainJoysticks; }

void Gamepad_Poll() {
  if (!Pads().started) return;
  PadDevices_Update();
  if (DevicesChanged()) Rescan();
  for (const Binding& b : Pads().bindings) {
    if (b.controller) ReadController(b);
    else ReadPlain(b);
  }
}

void Gamepad_PostConnected() {
  if (!s_poster) return;
  for (size_t i = 0; i < Pads().slots.size(); ++i)
    if (Pads().slots[i]->Connected()) s_poster("gamepad discovered", (int32_t)i);
}

void Gamepad_Shutdown() {
  for (const Binding& b : Pads().bindings) PadDevices_Close(b.deviceId);
  Pads().bindings.clear();
  Pads().listedIds.clear();
  DeleteAll();
  if (Pads().started) PadDevices_Stop();
  Pads().started = false;
  Pads().startFailed = false;
}

// ---- codes and layouts ----

namespace {

constexpr int32_t kFirstCode = 32769;  // gp_face1
// Per code from gp_face1: the controller slot's index, the plain slot's.
constexpr int32_t kButtonMap[][2] = {
    {12, 0}, {13, 1}, {14, 2}, {15, 3},  // face 1..4
    {8, 4}, {9, 5}, {10, 6}, {11, 7},    // shoulders, then the triggers
    {5, 8}, {4, 9}, {6, 10}, {7, 11},    // select, start, the stick buttons
    {0, 0x1021}, {1, 0x3021}, {2, 0x3020}, {3, 0x1020},  // pad up, down, left, right
};
constexpr int32_t kAxisMap[][2] = {
    {0, 0}, {0x8001, 1}, {2, 2}, {0x8003, 5},  // left h, v, right h, v
};

}  // namespace

int32_t Gamepad_MapButton(int32_t slot, int32_t code) {
  if (code < 32768) return code;
  const int32_t column = slot < GAMEPAD_CONTROLLER_SLOTS ? 0 : 1;
  const int32_t row = code - kFirstCode;
  return row >= 0 && row < 16 ? kButtonMap[row][column] : 0;
}

int32_t Gamepad_MapAxis(int32_t slot, int32_t code) {
  if (code < 32768) return code;
  const int32_t column = slot < GAMEPAD_CONTROLLER_SLOTS ? 0 : 1;
  const int32_t row = code - kFirstCode - 16;
  return row >= 0 && row < 4 ? kAxisMap[row][column] : 0;
}

void Gamepad_ControllerValues(const uint8_t* rawButtons, const int16_t* rawAxes, float buttons[16], float axes[4]) {
  // The bit order of the standard layout's button word.
  constexpr int32_t kOrder[16] = {
      PAD_BUTTON_DPAD_UP, PAD_BUTTON_DPAD_DOWN, PAD_BUTTON_DPAD_LEFT, PAD_BUTTON_DPAD_RIGHT,
      PAD_BUTTON_START, PAD_BUTTON_BACK, PAD_BUTTON_LEFT_STICK, PAD_BUTTON_RIGHT_STICK,
      PAD_BUTTON_LEFT_SHOULDER, PAD_BUTTON_RIGHT_SHOULDER, -1, -1,
      PAD_BUTTON_A, PAD_BUTTON_B, PAD_BUTTON_X, PAD_BUTTON_Y};
  for (int32_t i = 0; i < 16; ++i) buttons[i] = kOrder[i] >= 0 && rawButtons[kOrder[i]] ? 1.0f : 0.0f;
  // Triggers as 8-bit values (0..255) over 256.
  auto trigger = [](int16_t v) { return (float)(v > 0 ? v >> 7 : 0) / 256.0f; };
  buttons[10] = trigger(rawAxes[PAD_AXIS_TRIGGER_LEFT]);
  buttons[11] = trigger(rawAxes[PAD_AXIS_TRIGGER_RIGHT]);
  // Sticks over 32768, with up as the positive y.
  auto up = [](int16_t v) { return (float)std::min(-(int32_t)v, 32767); };
  axes[0] = rawAxes[PAD_AXIS_LEFT_X] / 32768.0f;
  axes[1] = up(rawAxes[PAD_AXIS_LEFT_Y]) / 32768.0f;
  axes[2] = rawAxes[PAD_AXIS_RIGHT_X] / 32768.0f;
  axes[3] = up(rawAxes[PAD_AXIS_RIGHT_Y]) / 32768.0f;
}

uint32_t Gamepad_HatAngle(uint8_t bits) {
  switch (bits & 0x0F) {
    case PAD_HAT_UP: return 0;
    case PAD_HAT_UP | PAD_HAT_RIGHT: return 4500;
    case PAD_HAT_RIGHT: return 9000;
    case PAD_HAT_DOWN | PAD_HAT_RIGHT: return 13500;
    case PAD_HAT_DOWN: return 18000;
    case PAD_HAT_DOWN | PAD_HAT_LEFT: return 22500;
    case PAD_HAT_LEFT: return 27000;
    case PAD_HAT_UP | PAD_HAT_LEFT: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

void Gamepad_SetEventPoster(GamepadEventPoster poster) { s_poster = poster; }
GamepadEventPoster Gamepad_EventPoster() { return s_poster; }
