// The system's game controllers and joysticks, over SDL's joystick and
// game-controller layers. Devices are named by an id that stays the same for
// as long as the device is attached (a device unplugged and plugged in again
// gets a new one). Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The buttons of a game controller in the standard layout, in this order.
enum PadButton : int32_t {
  PAD_BUTTON_A, PAD_BUTTON_B, PAD_BUTTON_X, PAD_BUTTON_Y, PAD_BUTTON_BACK, PAD_BUTTON_GUIDE,
  PAD_BUTTON_START, PAD_BUTTON_LEFT_STICK, PAD_BUTTON_RIGHT_STICK, PAD_BUTTON_LEFT_SHOULDER,
  PAD_BUTTON_RIGHT_SHOULDER, PAD_BUTTON_DPAD_UP, PAD_BUTTON_DPAD_DOWN, PAD_BUTTON_DPAD_LEFT,
  PAD_BUTTON_DPAD_RIGHT, PAD_BUTTON_COUNT
};
// The axes of a game controller: sticks -32768..32767 (y grows downwards),
// triggers 0..32767.
enum PadAxis : int32_t {
  PAD_AXIS_LEFT_X, PAD_AXIS_LEFT_Y, PAD_AXIS_RIGHT_X, PAD_AXIS_RIGHT_Y, PAD_AXIS_TRIGGER_LEFT,
  PAD_AXIS_TRIGGER_RIGHT, PAD_AXIS_COUNT
};
// The bits of a hat's position; none set when centred.
enum : uint8_t { PAD_HAT_UP = 1, PAD_HAT_RIGHT = 2, PAD_HAT_DOWN = 4, PAD_HAT_LEFT = 8 };

struct PadDeviceInfo {
  int32_t id = -1;
  bool controller = false;  // the device has the standard controller layout
  std::string name;
};

// A plain joystick's raw values: buttons 0/1, axes -32768..32767, hats as
// PAD_HAT_* bits.
struct PadJoystickState {
  std::vector<uint8_t> buttons;
  std::vector<int16_t> axes;
  std::vector<uint8_t> hats;
};

// Starts the controller layer (once; it keeps reading the devices when the
// game window does not have the focus, or when there is no window). False
// when SDL cannot be had.
bool PadDevices_Start();
bool PadDevices_Started();
// Closes every device and stops the controller layer.
void PadDevices_Stop();
// Reads the devices' new values and notices devices plugged in or removed.
void PadDevices_Update();
// The devices attached now, in the system's order.
std::vector<PadDeviceInfo> PadDevices_List();
// The instance ids of the attached devices in list order (no names: cheap
// enough to ask every frame).
std::vector<int32_t> PadDevices_ListIds();
// Opens a listed device for reading (as a controller when it has the
// layout); false when it cannot be opened.
bool PadDevices_Open(const PadDeviceInfo& device);
void PadDevices_Close(int32_t id);
// Whether an opened device is still attached.
bool PadDevices_IsAttached(int32_t id);
// The values of an opened controller; false when it is not open or is gone.
bool PadDevices_ReadController(int32_t id, uint8_t buttons[PAD_BUTTON_COUNT], int16_t axes[PAD_AXIS_COUNT]);
// The values of an opened device read as a plain joystick.
bool PadDevices_ReadJoystick(int32_t id, PadJoystickState* out);
// The values, name and counts of the device at `index` of the list, opened as
// a plain joystick when needed; false when there is no such device.
bool PadDevices_ReadJoystickAt(int32_t index, PadJoystickState* out, std::string* name);
// Sets the rumble of an opened device (0..65535 each) for a while longer
// than a frame; nothing for a device without motors.
void PadDevices_Rumble(int32_t id, uint16_t low, uint16_t high);

// Virtual devices, fed by the program itself (the tests drive the gamepads
// through them). Attach answers the new device's id, or -1.
int32_t PadDevices_AttachVirtual(bool controller, int32_t axes, int32_t buttons, int32_t hats, const char* name);
bool PadDevices_DetachVirtual(int32_t id);
// The new values take effect at the next PadDevices_Update.
bool PadDevices_SetVirtualAxis(int32_t id, int32_t axis, int16_t value);
bool PadDevices_SetVirtualButton(int32_t id, int32_t button, bool down);
bool PadDevices_SetVirtualHat(int32_t id, int32_t hat, uint8_t bits);
