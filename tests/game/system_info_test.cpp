// System information: the locale's language and region, the kernel version's
// form, the system-information text parsed by Python's json, the device
// identifier as the per-user secret of the save area, os_type, and the
// device-mouse built-ins of devices outside the table.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/system_info_builtins.h"
#include "input/input_state.h"
#include "platform/system_info.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "script/function_registry.h"
#include "services/platform_constants.h"

namespace {

using builtincall::Number;

TEST(SystemInfoTest, LanguageAndRegionComeFromTheLocaleName) {
  struct Case { const char* locale; const char* language; const char* region; };
  const Case cases[] = {
      {"da_DK.UTF-8", "da", "DK"}, {"cs_CZ", "cs", "CZ"}, {"haw_US.UTF-8@x", "haw", "US"},
      {"dsb_DE.UTF-8", "dsb", "DE"}, {"de", "de", ""}, {"C", "--", ""}, {"POSIX", "--", ""},
      {"", "--", ""}, {"en_GB.ISO-8859-1", "en", "GB"}, {"x1_ZZ", "--", "ZZ"}, {"pt_BRA", "pt", ""},
      {"sr_RS@latin", "sr", "RS"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SystemInfo_LanguageOf(c.locale), c.language) << c.locale;
    EXPECT_EQ(SystemInfo_RegionOf(c.locale), c.region) << c.locale;
  }
}

TEST(SystemInfoTest, TheKernelVersionIsMajorTimes65536PlusMinor) {
  EXPECT_EQ(SystemInfo_VersionOf("6.8.0-45-generic"), 6 * 65536 + 8);
  EXPECT_EQ(SystemInfo_VersionOf("5.15"), 5 * 65536 + 15);
  EXPECT_EQ(SystemInfo_VersionOf("x.1"), -1);
  EXPECT_EQ(SystemInfo_VersionOf("6"), -1);
  EXPECT_EQ(SystemInfo_VersionOf(nullptr), -1);
  struct utsname name;
  ASSERT_EQ(uname(&name), 0);
  const std::vector<std::string> expected = oracle::RunPython(
      "import sys\nmajor, minor = open(sys.argv[1]).read().split('.')[:2]\n"
      "print(int(major) * 65536 + int(''.join(c for c in minor if c.isdigit())))\n",
      name.release);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(std::to_string(SystemInfo_OSVersion()), expected[0]);
}

// Between braces and without its last comma the text is a JSON object with
// the six keys; the counts agree with Python's os module.
TEST(SystemInfoTest, TheSystemInformationTextParsesAsJson) {
  const std::string text = SystemInfo_Text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), ',');
  const std::vector<std::string> out = oracle::RunPython(R"(
import json, os, sys
text = open(sys.argv[1], encoding='utf-8').read()
d = json.loads('{' + text[:-1] + '}')
print(sorted(d.keys()))
cores, logical = d['cpuN'].split(',')
print(int(logical) == os.cpu_count(), 1 <= int(cores) <= int(logical))
print(d['w64'], d['phyM'].startswith('0x') and len(d['phyM']) == 18, 0 <= int(d['ldM']) <= 100)
print(d['mon'].split(',')[0])
)", text);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "['cpu', 'cpuN', 'ldM', 'mon', 'phyM', 'w64']");
  EXPECT_EQ(out[1], "True True");
  EXPECT_EQ(out[2], "64 True True");
  EXPECT_EQ(out[3], "0");  // no screens in a run without a display
}

TEST(SystemInfoTest, TheOsTypeIsLinux) { EXPECT_EQ(Platform_GetOSType(), 6); }

// Devices beyond the table hold no buttons: button 0 ("none held") is 1.
TEST(SystemInfoTest, DeviceMouseOfAnUnknownDeviceHoldsNoButton) {
  int32_t id = -1;
  if (!Function_Find("device_mouse_check_button", &id)) SystemInfo_RegisterFunctions();
  harness::RunSettings settings;
  settings.FreshInputState();
  IO_Init();
  IO_Update();
  for (const char* name : {"device_mouse_check_button", "Kavo_MouseCheckButton"}) {
    for (double button : {1.0, 2.0, 3.0, -1.0}) EXPECT_EQ(Number(name, {10.0, button}), 0) << name << button;
    EXPECT_EQ(Number(name, {10.0, 0.0}), 1) << name;
  }
  IO_End();
}

}  // namespace
