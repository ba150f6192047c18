// A package that calls a name of every service family (store, achievements,
// digests, GUI, console and store services, tiles, push, virtual keys,
// analytics, run mode, player launch, extension stubs, pause event, URLs,
// advertising, tilt, application surface) loads and runs headless, each
// call answering this platform's value.
#include <string>
#include <vector>

#include "headless_process.h"

namespace {

// Runs one bytecode package in a headless process and compares what it prints with a fixed list of
// answers. The room's single object makes the calls in its create event, leaving each result on
// the stack as the argument of show_debug_message, then prints done and ends the game. Arguments
// are pushed last first, so 240 followed by 320 means display_set_gui_size(320, 240), and the
// width asked for next must be 320. The test picks the answers out of the process's combined
// output in call order.
const char kSource[] = R"(
format 15
general
  rooms 0
end
builtins auto
code caller_create
    call.i iap_status, 0
    call.i show_debug_message, 1
    popz.v
    call.i achievement_available, 0
    call.i show_debug_message, 1
    popz.v
    push.s "abc"
    conv.s.v
    call.i md5_string_utf8, 1
    call.i show_debug_message, 1
    popz.v
    push.s "hi"
    conv.s.v
    call.i base64_encode, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 240
    conv.i.v
    push.i.e 320
    conv.i.v
    call.i display_set_gui_size, 2
    call.i show_debug_message, 1
    popz.v
    call.i display_get_gui_width, 0
    call.i show_debug_message, 1
    popz.v
    call.i xboxone_get_user_count, 0
    call.i show_debug_message, 1
    popz.v
    push.s "c"
    conv.s.v
    push.s "b"
    conv.s.v
    push.s "a"
    conv.s.v
    call.i win8_share_text, 3
    call.i show_debug_message, 1
    popz.v
    call.i facebook_status, 0
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i push_get_first_local_notification, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 65
    conv.i.v
    push.i.e 10
    conv.i.v
    push.i.e 10
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i virtual_key_add, 5
    call.i show_debug_message, 1
    popz.v
    push.s "start"
    conv.s.v
    call.i analytics_event, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i tsl_release_mode, 1
    call.i show_debug_message, 1
    popz.v
    call.i kvg_player_restarted, 0
    call.i show_debug_message, 1
    popz.v
    call.i extension_stubfunc_real, 0
    call.i show_debug_message, 1
    popz.v
    call.i os_is_paused, 0
    call.i show_debug_message, 1
    popz.v
    push.s ""
    conv.s.v
    call.i url_get_domain, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i winphone_tile_count, 1
    call.i show_debug_message, 1
    popz.v
    call.i ads_interstitial_available, 0
    call.i show_debug_message, 1
    popz.v
    call.i psn_tick, 0
    call.i show_debug_message, 1
    popz.v
    call.i device_get_tilt_x, 0
    call.i show_debug_message, 1
    popz.v
    call.i application_surface_is_enabled, 0
    call.i show_debug_message, 1
    popz.v
    push.s "done"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
object obj_caller
  event create 0 caller_create
end
room rm_first speed=60
  instance 0 0 obj_caller
end
)";

class ServiceFamilyRunTest : public headless::HeadlessProcessTest {};

TEST_F(ServiceFamilyRunTest, APackageCallingEveryFamilyLoadsAndRuns) {
  const headless::RunResult r = RunPackage(BuildPackage(kSource), true);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  // One entry per printed call, in the order of the calls in kSource, so a call added or moved
  // there needs the same change here. The third and fourth are the MD5 digest of abc and the
  // Base64 form of hi.
  const std::vector<std::string> expected = {"-2", "0", "900150983cd24fb0d6963f7d28e17f72", "aGk=", "0", "320", "-1", "0", "IDLE", "-1", "1", "0", "0", "0", "0", "0", "localhost", "0", "0", "-1", "0", "1", "done"};
  // The printed answers, in order, from the first one on.
  std::vector<std::string> lines = headless::Lines(r.output + r.debugOutput);
  std::vector<std::string> printed;
  size_t next = 0;
  for (const std::string& line : lines) {
    // Only the next expected answer can match, and other lines are passed over. A missing answer
    // stops the matching: without 320, printed would normally end after its first five entries,
    // which shows where the run went wrong.
    if (next < expected.size() && line == expected[next]) {
      printed.push_back(line);
      next++;
    }
  }
  EXPECT_EQ(printed, expected) << r.output << r.debugOutput;
  // The matching above skips lines it does not expect, so a message about an unresolved name needs
  // its own check.
  EXPECT_EQ((r.output + r.debugOutput).find("Unable to find function"), std::string::npos);
}

}  // namespace
