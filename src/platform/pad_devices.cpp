/*
 * Keeps handles to SDL joysticks and game controllers and polls them through a function table
 * loaded at run time. Callers use instance ids, while SDL opens and detaches by list index, so
 * IndexOf turns one into the other just before each such call. PadDevices_Start has to succeed
 * first; until then the other calls give empty, false or -1 results or do nothing. Two maps own
 * the open handles: s_open for devices being read and s_virtual for devices the program feeds
 * itself. A usual round is PadDevices_Update, then reads by id, and PadDevices_Stop empties both
 * maps before it shuts the subsystem down.
 */
#include "platform/pad_devices.h"

#include <map>

#include "platform/sdl_library.h"

// PadDevices_ReadController casts its loop counters straight to SDL's enums, so the numbering has
// to agree at both ends of each range.
static_assert((int)PAD_BUTTON_A == (int)SDL_CONTROLLER_BUTTON_A && (int)PAD_BUTTON_DPAD_RIGHT == (int)SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
static_assert((int)PAD_AXIS_LEFT_X == (int)SDL_CONTROLLER_AXIS_LEFTX &&
              (int)PAD_AXIS_TRIGGER_RIGHT == (int)SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
// Hat bits pass to and from SDL unconverted, so each bit must have SDL's value.
static_assert(PAD_HAT_UP == SDL_HAT_UP && PAD_HAT_RIGHT == SDL_HAT_RIGHT && PAD_HAT_DOWN == SDL_HAT_DOWN &&
              PAD_HAT_LEFT == SDL_HAT_LEFT);

namespace {

// With a controller set, joystick is only borrowed from it and the controller alone is closed.
// With controller null, the entry owns the joystick.
struct OpenDevice {
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;
};

bool s_started = false;
// The devices opened for reading, by id.
std::map<int32_t, OpenDevice> s_open;
// The program's own handles of the virtual devices it attached, by id.
std::map<int32_t, SDL_Joystick*> s_virtual;

// Answers null until PadDevices_Start has succeeded and again after PadDevices_Stop, so one null
// test covers both a missing library and a stopped layer.
const SdlLibrary* Sdl() { return s_started ? Sdl_Library() : nullptr; }

// The list index of the device with this id, or -1.
int32_t IndexOf(int32_t id) {
  // The index is good only until the list changes: when the device at 0 goes, the one at 1 moves
  // down to 0. Look it up again for each use instead of storing it.
  const SdlLibrary* sdl = Sdl();
  if (sdl == nullptr) return -1;
  const int count = sdl->NumJoysticks();
  for (int i = 0; i < count; ++i)
    if (sdl->JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}

SDL_Joystick* JoystickOf(const OpenDevice& device) {
  return device.joystick;
}

}  // namespace

bool PadDevices_Start() {
  if (s_started) return true;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) return false;
  // A game reads its pads whether or not its window has the focus, and a run
  // without a window has no focus at all.
  sdl->SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // The game controller subsystem brings up SDL's joystick subsystem too. A failure leaves
  // s_started false, so a later call tries again.
  if (sdl->InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  // The values are read by polling: no events pile up in the queue when the
  // event pump is idle.
  sdl->JoystickEventState(SDL_IGNORE);
  sdl->GameControllerEventState(SDL_IGNORE);
  s_started = true;
  return true;
}

bool PadDevices_Started() { return s_started; }

void PadDevices_Stop() {
  const SdlLibrary* sdl = Sdl();
  if (sdl == nullptr) return;
  for (auto& [id, device] : s_open) {
    // Closing a controller also releases the joystick it opened, so closing both would drop one
    // reference too many.
    if (device.controller) sdl->GameControllerClose(device.controller);
    else if (device.joystick) sdl->JoystickClose(device.joystick);
  }
  s_open.clear();
  for (auto& [id, joystick] : s_virtual) {
    // Looked up afresh in each round because every detach shifts the indices behind it. This also
    // has to run before s_started is cleared, since IndexOf finds nothing afterwards.
    const int32_t index = IndexOf(id);
    sdl->JoystickClose(joystick);
    if (index >= 0) sdl->JoystickDetachVirtual(index);
  }
  s_virtual.clear();
  sdl->QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  s_started = false;
}

// With joystick events ignored, SDL no longer refreshes the devices by itself, so the readers see
// old values until this is called.
void PadDevices_Update() {
  if (const SdlLibrary* sdl = Sdl()) sdl->JoystickUpdate();
}

std::vector<PadDeviceInfo> PadDevices_List() {
  std::vector<PadDeviceInfo> list;
  const SdlLibrary* sdl = Sdl();
  if (sdl == nullptr) return list;
  const int count = sdl->NumJoysticks();
  for (int i = 0; i < count; ++i) {
    PadDeviceInfo info;
    info.id = sdl->JoystickGetDeviceInstanceID(i);
    // SDL answers -1 for an index that no longer has a device.
    if (info.id < 0) continue;
    info.controller = sdl->IsGameController(i) == SDL_TRUE;
    const char* name = info.controller ? sdl->GameControllerNameForIndex(i) : nullptr;
    // Reached by plain joysticks and by controllers whose mapping gives no name.
    if (name == nullptr) name = sdl->JoystickNameForIndex(i);
    info.name = name ? name : "";
    list.push_back(info);
  }
  return list;
}

std::vector<int32_t> PadDevices_ListIds() {
  std::vector<int32_t> ids;
  const SdlLibrary* sdl = Sdl();
  if (sdl == nullptr) return ids;
  const int count = sdl->NumJoysticks();
  for (int i = 0; i < count; ++i) {
    const int32_t id = sdl->JoystickGetDeviceInstanceID(i);
    if (id >= 0) ids.push_back(id);
  }
  return ids;
}

bool PadDevices_Open(const PadDeviceInfo& device) {
  const SdlLibrary* sdl = Sdl();
  if (sdl == nullptr) return false;
  // A second open takes no further reference, so one PadDevices_Close is enough. The device stays
  // open in the way it was first opened, whatever device.controller says now.
  if (s_open.count(device.id)) return true;
  const int32_t index = IndexOf(device.id);
  if (index < 0) return false;
  OpenDevice open;
  if (device.controller) {
    open.controller = sdl->GameControllerOpen(index);
    if (open.controller == nullptr) return false;
    // Finds the joystick the controller has just opened without adding a reference, so that raw
    // reads and rumble work on controllers too.
    open.joystick = sdl->JoystickFromInstanceID(device.id);
  } else {
    open.joystick = sdl->JoystickOpen(index);
    if (open.joystick == nullptr) return false;
  }
  s_open[device.id] = open;
  return true;
}

void PadDevices_Close(int32_t id) {
  const SdlLibrary* sdl = Sdl();
  auto it = s_open.find(id);
  if (sdl == nullptr || it == s_open.end()) return;
  if (it->second.controller) sdl->GameControllerClose(it->second.controller);
  else if (it->second.joystick) sdl->JoystickClose(it->second.joystick);
  s_open.erase(it);
}

bool PadDevices_IsAttached(int32_t id) {
  const SdlLibrary* sdl = Sdl();
  auto it = s_open.find(id);
  if (sdl == nullptr || it == s_open.end()) return false;
  if (it->second.controller) return sdl->GameControllerGetAttached(it->second.controller) == SDL_TRUE;
  return it->second.joystick && sdl->JoystickGetAttached(it->second.joystick) == SDL_TRUE;
}

bool PadDevices_ReadController(int32_t id, uint8_t buttons[PAD_BUTTON_COUNT], int16_t axes[PAD_AXIS_COUNT]) {
  const SdlLibrary* sdl = Sdl();
  auto it = s_open.find(id);
  if (sdl == nullptr || it == s_open.end() || it->second.controller == nullptr) return false;
  SDL_GameController* controller = it->second.controller;
  // Checked before anything is written, so the caller's arrays keep their contents when the answer
  // is false.
  if (sdl->GameControllerGetAttached(controller) != SDL_TRUE) return false;
  for (int b = 0; b < PAD_BUTTON_COUNT; ++b)
    buttons[b] = sdl->GameControllerGetButton(controller, (SDL_GameControllerButton)b);
  for (int a = 0; a < PAD_AXIS_COUNT; ++a) axes[a] = sdl->GameControllerGetAxis(controller, (SDL_GameControllerAxis)a);
  return true;
}

// Sizes the lists to what the device reports, dropping whatever out held before. SDL reports a
// failed count as a negative number, which becomes an empty list.
static void ReadJoystick(const SdlLibrary* sdl, SDL_Joystick* joystick, PadJoystickState* out) {
  const int buttons = sdl->JoystickNumButtons(joystick);
  const int axes = sdl->JoystickNumAxes(joystick);
  const int hats = sdl->JoystickNumHats(joystick);
  out->buttons.assign(buttons > 0 ? (size_t)buttons : 0, 0);
  out->axes.assign(axes > 0 ? (size_t)axes : 0, 0);
  out->hats.assign(hats > 0 ? (size_t)hats : 0, 0);
  for (size_t b = 0; b < out->buttons.size(); ++b) out->buttons[b] = sdl->JoystickGetButton(joystick, (int)b);
  for (size_t a = 0; a < out->axes.size(); ++a) out->axes[a] = sdl->JoystickGetAxis(joystick, (int)a);
  for (size_t h = 0; h < out->hats.size(); ++h) out->hats[h] = sdl->JoystickGetHat(joystick, (int)h);
}

bool PadDevices_ReadJoystick(int32_t id, PadJoystickState* out) {
  const SdlLibrary* sdl = Sdl();
  auto it = s_open.find(id);
  if (sdl == nullptr || it == s_open.end()) return false;
  SDL_Joystick* joystick = JoystickOf(it->second);
  if (joystick == nullptr || sdl->JoystickGetAttached(joystick) != SDL_TRUE) return false;
  ReadJoystick(sdl, joystick, out);
  return true;
}

bool PadDevices_ReadJoystickAt(int32_t index, PadJoystickState* out, std::string* name) {
  const SdlLibrary* sdl = Sdl();
  if (sdl == nullptr || index < 0 || index >= sdl->NumJoysticks()) return false;
  const int32_t id = sdl->JoystickGetDeviceInstanceID(index);
  // Finds a handle that is already open, including a controller's joystick or a virtual device's
  // own handle, and so avoids a second reference.
  SDL_Joystick* joystick = sdl->JoystickFromInstanceID(id);
  if (joystick == nullptr) {
    // Opened once and kept with the other open devices.
    joystick = sdl->JoystickOpen(index);
    if (joystick == nullptr) return false;
    // The null controller marks the entry as a plain joystick: PadDevices_ReadController answers
    // false for this id, and closing goes through JoystickClose.
    s_open[id] = OpenDevice{joystick, nullptr};
  }
  if (sdl->JoystickGetAttached(joystick) != SDL_TRUE) return false;
  ReadJoystick(sdl, joystick, out);
  if (name) {
    const char* text = sdl->JoystickName(joystick);
    *name = text ? text : "";
  }
  return true;
}

// Each call replaces the previous rumble, and two zeros stop the motors. The 100 ms length spans
// about six polls at 60 a second, and the motors fall silent by themselves if polling ends.
void PadDevices_Rumble(int32_t id, uint16_t low, uint16_t high) {
  const SdlLibrary* sdl = Sdl();
  auto it = s_open.find(id);
  if (sdl == nullptr || it == s_open.end() || JoystickOf(it->second) == nullptr) return;
  // Renewed every poll; a little longer than a frame so that it does not
  // stutter between polls.
  sdl->JoystickRumble(JoystickOf(it->second), low, high, 100);
}

int32_t PadDevices_AttachVirtual(bool controller, int32_t axes, int32_t buttons, int32_t hats, const char* name) {
  const SdlLibrary* sdl = Sdl();
  if (sdl == nullptr) return -1;
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = (Uint16)axes;
  desc.nbuttons = (Uint16)buttons;
  desc.nhats = (Uint16)hats;
  desc.name = name;
  const int index = sdl->JoystickAttachVirtualEx(&desc);
  if (index < 0) return -1;
  // The setters for virtual values need an open handle. It is kept apart from s_open, so reading
  // the device still takes its own PadDevices_Open.
  SDL_Joystick* handle = sdl->JoystickOpen(index);
  if (handle == nullptr) {
    // Undoes the attach, so a failure leaves no device in the list that nobody holds an id for.
    sdl->JoystickDetachVirtual(index);
    return -1;
  }
  const int32_t id = sdl->JoystickGetDeviceInstanceID(index);
  s_virtual[id] = handle;
  return id;
}

bool PadDevices_DetachVirtual(int32_t id) {
  const SdlLibrary* sdl = Sdl();
  auto it = s_virtual.find(id);
  if (sdl == nullptr || it == s_virtual.end()) return false;
  // SDL detaches by index, so the id is resolved first. If the device has already left the list,
  // the handle is still closed and forgotten, but the answer is false.
  const int32_t index = IndexOf(id);
  sdl->JoystickClose(it->second);
  s_virtual.erase(it);
  return index >= 0 && sdl->JoystickDetachVirtual(index) == 0;
}

// s_virtual has entries only while the layer is started, because PadDevices_Stop clears it, so
// finding the id also shows that the layer is running.
bool PadDevices_SetVirtualAxis(int32_t id, int32_t axis, int16_t value) {
  auto it = s_virtual.find(id);
  return it != s_virtual.end() && Sdl()->JoystickSetVirtualAxis(it->second, axis, value) == 0;
}

bool PadDevices_SetVirtualButton(int32_t id, int32_t button, bool down) {
  auto it = s_virtual.find(id);
  return it != s_virtual.end() && Sdl()->JoystickSetVirtualButton(it->second, button, down ? 1 : 0) == 0;
}

bool PadDevices_SetVirtualHat(int32_t id, int32_t hat, uint8_t bits) {
  auto it = s_virtual.find(id);
  return it != s_virtual.end() && Sdl()->JoystickSetVirtualHat(it->second, hat, bits) == 0;
}
