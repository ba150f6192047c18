// Gamepads: numbered slots whose records hold the current and previous
// values of a device's buttons and axes as floats, so that a check is a
// threshold test and pressed and released are threshold crossings between
// two polls. Slots 0 to 3 serve the system's game controllers (standard
// layout: 16 buttons, 4 axes); slots 4 to 11 are a pool of eight records
// handed to plain joysticks as they are plugged in (128 buttons, 40 axes).
// Arrival and removal reach the game as the system event ("gamepad
// discovered" / "gamepad lost"). Main thread only.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t GAMEPAD_CONTROLLER_SLOTS = 4;
constexpr int32_t GAMEPAD_POOL_SIZE = 8;
constexpr int32_t GAMEPAD_DESCRIPTION_LENGTH = 512;

// Bits of a button or axis index.
constexpr int32_t GAMEPAD_AXIS_AS_BUTTON = 0x1000;   // a button read from an axis half
constexpr int32_t GAMEPAD_NEGATIVE_HALF = 0x2000;    // ... its negative half
constexpr int32_t GAMEPAD_IGNORED_BIT = 0x4000;
constexpr int32_t GAMEPAD_INVERT_AXIS = 0x8000;      // an axis read inverted

class CGamepad {
 public:
  CGamepad(int32_t buttonCount, int32_t axisCount);
  ~CGamepad();
  CGamepad(const CGamepad&) = delete;
  CGamepad& operator=(const CGamepad&) = delete;

  // Stores the flag; a change posts the system event with the record's slot
  // (-1 when it is in none). Disconnecting clears all four value arrays.
  void SetConnected(bool connected);
  bool Connected() const { return connected_ != 0; }
  // Copies at most 512 characters; null is ignored.
  void SetDescription(const char* text);
  const char* Description() const { return description_; }
  int32_t GetButtonCount() const { return connected_ ? buttonCount_ : 0; }
  int32_t GetAxisCount() const { return connected_ ? axisCount_ : 0; }
  float ButtonValue(int32_t index) const;
  bool ButtonDown(int32_t index) const;
  bool ButtonPressed(int32_t index) const;
  bool ButtonReleased(int32_t index) const;
  float AxisValue(int32_t index) const;
  // The previous values become the current ones, the given ones current.
  void Update(const float* buttons, const float* axes);
  // Each clamped to 0..1.
  void SetVibration(float left, float right);
  // Has no effect on this platform.
  void SetColour(int32_t colour) { (void)colour; }

  float threshold = 0.5f;
  float deadZone = 0.0f;
  float leftMotor = 0.0f, rightMotor = 0.0f;
  int32_t buttonCount() const { return buttonCount_; }
  int32_t axisCount() const { return axisCount_; }

 private:
  float AxisAsButton(int32_t index, const float* axes) const;

  uint8_t connected_ = 0;
  int32_t buttonCount_;
  int32_t axisCount_;
  float* previousButtons_;
  float* buttons_;
  float* axes_;
  float* previousAxes_;
  char description_[GAMEPAD_DESCRIPTION_LENGTH + 1] = {};
};

// The number of slots: 0 before Gamepad_Init, then 12, or 4 without plain
// joysticks.
int32_t Gamepad_Count();
// The record of a slot, or null outside 0 .. count - 1.
CGamepad* Gamepad_Slot(int32_t slot);
// The slot holding the record, or -1.
int32_t Gamepad_SlotOf(const CGamepad* pad);

// Creates the slots (and the pool unless `noPlainJoysticks`); with
// `startDevices` it also starts reading the system's devices at once, else
// on the first use of a gamepad built-in (a run without a window does not
// load the device layer unless the game asks for pads).
void Gamepad_Init(bool noPlainJoysticks, bool startDevices);
// Starts the device layer and takes in the devices attached now; false when
// the layer cannot be had (said once on the debug console).
bool Gamepad_StartDevices();
// Whether the run has no plain joysticks (-nodirectinput): only the four
// controller slots, and no legacy joysticks.
bool Gamepad_NoPlainJoysticks();
// Whether the device layer is running.
bool Gamepad_Supported();
// Once a step (IO_Update): notices devices plugged in or removed, reads every
// connected slot and sends the vibration of the controller slots.
void Gamepad_Poll();
// On game restart: posts "gamepad discovered" for every connected slot.
void Gamepad_PostConnected();
// Deletes the slots and releases the devices.
void Gamepad_Shutdown();

// A script's button or axis code as the slot's index: codes below 32768 pass
// unchanged; the gp_ constants map per slot kind; other codes give 0.
int32_t Gamepad_MapButton(int32_t slot, int32_t code);
int32_t Gamepad_MapAxis(int32_t slot, int32_t code);

// The standard layout of a controller's raw values as a controller slot holds
// them (16 buttons, 4 axes; the y axes grow upwards).
void Gamepad_ControllerValues(const uint8_t* rawButtons, const int16_t* rawAxes, float buttons[16], float axes[4]);
// A hat's PAD_HAT_* bits as the angle in hundredths of a degree clockwise from
// up, or 0xFFFF when centred.
uint32_t Gamepad_HatAngle(uint8_t bits);

// Where "gamepad discovered" / "gamepad lost" go, with the slot; the runner
// fills it with the poster of asynchronous system events.
using GamepadEventPoster = void (*)(const char* eventType, int32_t slot);
void Gamepad_SetEventPoster(GamepadEventPoster poster);
GamepadEventPoster Gamepad_EventPoster();

// Registers the gamepad built-ins.
void Gamepad_RegisterFunctions();
