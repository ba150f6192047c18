/*
 * Answers script queries about screens and pointing devices and writes the system report text.
 * os_get_info turns the adapter table into a map, while the device-mouse routines check the device
 * number and pass the question to the input or window code. SystemInfo_Text appends one quoted
 * pair after another, running free text through Escaped. The two tables are registered by separate
 * functions so that each can take its own place in the order.
 */
#include "game/system_info_builtins.h"

#include <cstdio>

#include "data/ds_map.h"
#include "data/ds_services.h"
#include "graphics/display_modes.h"
#include "graphics/video_memory.h"
#include "graphics/view_ports.h"
#include "input/input_state.h"
#include "io/ds_secure.h"
#include "platform/system_info.h"
#include "script/builtin_table.h"
#include "script/variables.h"
#include "services/platform_constants.h"

namespace {

#define SYSTEM_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)


// Five entries per adapter. Linux reports no driver version or identifier
// for a screen: they are 0 and the all-zero identifier.
SYSTEM_BUILTIN(F_OsGetInfo) {
  const int32_t map = DsMap_CreateFromPairs(0);
  CDS_Map* to = DsMap_Get(map);
  // Adds one entry under a key such as "video_adapter_0_name". The value is the number unless a
  // text is given, which then takes its place. Key and value are temporaries and are released
  // after each entry, also when there is no map to add to.
  auto add = [&](size_t adapter, const char* suffix, double number, const char* text) {
    char key[64];
    std::snprintf(key, sizeof key, "video_adapter_%d_%s", (int)adapter, suffix);
    RValue k = RValue_MakeUndefined(), v = RValue_MakeReal(number);
    RValue_InitString(&k, key);
    if (text) RValue_InitString(&v, text);
    if (to) to->Add(&k, &v);
    RValue_Release(&k);
    RValue_Release(&v);
  };
  for (size_t i = 0; i < g_Adapters.size(); ++i) {
    // The table has one description per adapter, so it serves as both names.
    const char* name = g_Adapters[i].description.c_str();
    add(i, "name", 0, name);
    add(i, "device_name", 0, name);
    add(i, "driver_version_high", 0, nullptr);
    add(i, "driver_version_low", 0, nullptr);
    add(i, "device_identifier", 0, "{00000000-0000-0000-0000-000000000000}");
  }
  result = RValue_MakeReal(map);
}

// A device outside the table holds no button: code 0 ("none") is true there.
double CheckDeviceButton(bool (*check)(int32_t, int32_t), RValue* args) {
  const int32_t device = Arg_Int32(args, 0), code = Arg_Int32(args, 1);
  if (device < 0 || device >= IO_MOUSE_DEVICES) return code == 0 ? 1.0 : 0.0;
  // Scripts give the device first and the code second; the input checks take them the other way
  // round.
  return check(code, device) ? 1.0 : 0.0;
}

SYSTEM_BUILTIN(F_DeviceMouseCheckButton) { result = RValue_MakeReal(CheckDeviceButton(IO_CheckMouseButton, args)); }
SYSTEM_BUILTIN(F_DeviceMouseCheckButtonPressed) {
  result = RValue_MakeReal(CheckDeviceButton(IO_CheckMouseButtonPressed, args));
}
SYSTEM_BUILTIN(F_DeviceMouseCheckButtonReleased) {
  result = RValue_MakeReal(CheckDeviceButton(IO_CheckMouseButtonReleased, args));
}
SYSTEM_BUILTIN(F_DeviceMouseX) { result = RValue_MakeReal(GR_Window_DeviceMouseX(Arg_Int32(args, 0))); }
SYSTEM_BUILTIN(F_DeviceMouseY) { result = RValue_MakeReal(GR_Window_DeviceMouseY(Arg_Int32(args, 0))); }

// os_get_info takes its place among the service family's queries.
const BuiltinDef kOsInfoFunctions[] = {
    {"os_get_info", F_OsGetInfo, 0, 0},
};
const BuiltinDef kDeviceMouseFunctions[] = {
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2, 2},
    {"Kavo_MouseCheckButton", F_DeviceMouseCheckButton, 2, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2, 2},
    {"Kavo_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2, 2},
    {"Kavo_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2, 2},
    {"device_mouse_x", F_DeviceMouseX, 1, 1},
    {"Kavo_MouseX", F_DeviceMouseX, 1, 1},
    {"device_mouse_y", F_DeviceMouseY, 1, 1},
    {"Kavo_MouseY", F_DeviceMouseY, 1, 1},
};


// The text as a JSON string's contents.
std::string Escaped(const std::string& text) {
  std::string out;
  // The bytes must be unsigned. As a signed char, a UTF-8 byte such as 0xC3 would be -61, fall
  // below 0x20 and be escaped as a control character.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += (char)c;
    }
  }
  return out;
}

}  // namespace

void SystemInfo_RegisterFunctions() { Builtins_Register(kDeviceMouseFunctions); }
void SystemInfo_RegisterOsInfoFunction() { Builtins_Register(kOsInfoFunctions); }

std::string SystemInfo_Text() {
  std::string text;
  char line[256];
  text += "\"cpu\" : \"" + Escaped(SystemInfo_ProcessorBrand()) + "\",";
  int32_t cores = 0, logical = 0;
  SystemInfo_ProcessorCounts(&cores, &logical);
  // Both counts share one string: 4 cores with 8 logical processors give "4,8".
  std::snprintf(line, sizeof line, "\"cpuN\" : \"%d,%d\",", cores, logical);
  text += line;
  // A 64-bit program runs only on a 64-bit system.
  text += "\"w64\" : \"64\",";
  uint64_t available = 0;
  int32_t load = 0;
  SystemInfo_Memory(&available, &load);
  std::snprintf(line, sizeof line, "\"phyM\" : \"0x%016llx\",", (unsigned long long)available);
  text += line;
  std::snprintf(line, sizeof line, "\"ldM\" : \"%d\",", load);
  text += line;
  std::string groups;
  // Runs from the last adapter to the first. The test comes before the decrement, so the unsigned
  // index stops after 0 and an empty table runs no round.
  for (size_t n = g_Adapters.size(); n-- > 0;) {
    const AdapterInfo& a = g_Adapters[n];
    uint64_t memory = 0;
    Graphics_GetVideoMemory((int32_t)n, &memory);
    std::snprintf(line, sizeof line, "(%d,%d,%d,%d,'", a.width, a.height, a.refreshRate, a.bitsPerPixel);
    groups += line;
    // Appended directly and not through `line`, so a long description is not cut at the buffer's
    // size.
    groups += a.description;
    std::snprintf(line, sizeof line, "',0x%08x,)", (uint32_t)memory);
    groups += line;
  }
  std::snprintf(line, sizeof line, "\"mon\" : \"%d,", (int)g_Adapters.size());
  // The adapter count leads, followed by the groups. They are escaped here once as a whole, which
  // covers the descriptions; escaping them earlier as well would double the backslashes.
  text += line + Escaped(groups) + "\",";
  return text;
}

std::string SystemInfo_DeviceId() { return DsSecure_DeviceId(); }
