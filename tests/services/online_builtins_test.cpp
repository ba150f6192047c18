// Cloud request ids, URL opening in front of the desktop's handler (and
// through a stand-in xdg-open on PATH), and the pause event of focus loss.
#include "fake_programs.h"
#include "io/async_requests.h"
#include "service_fixture.h"

namespace {

using OnlineBuiltins = ServiceTest;

std::vector<std::string> g_opened;
bool RecordOpen(const char* url) {
  g_opened.push_back(url);
  return true;
}
bool FailOpen(const char*) { return false; }

// Every cloud request takes an id of its own, as every other asynchronous
// request does.
TEST_F(OnlineBuiltins, CloudRequestsTakeIdsOfTheirOwn) {
  const double first = CallReal("cloud_string_save", {Str("data"), Str("desc")});
  const double second = CallReal("cloud_string_save", {Str("data"), Str("desc")});
  const double third = CallReal("cloud_synchronise");
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_EQ(g_NextAsyncId, (int32_t)third + 1);
  WriteFile(game + "/notes.txt", "cloud me");
  EXPECT_EQ(CallReal("cloud_file_save", {Str("notes.txt"), Str("d")}), third + 1);
  TakeOutput();
  EXPECT_EQ(CallReal("cloud_file_save", {Str("absent.txt"), Str("d")}), 0);
  EXPECT_NE(TakeOutput().find("ERROR!!! :: Failed to open file: absent.txt"), std::string::npos);
  EXPECT_EQ(CallReal("cloud_string_save", {Num(1), Num(2)}), 0);
  EXPECT_NE(TakeOutput().find("Illegal argument type"), std::string::npos);
}

// A name without a scheme opens one of the game's own files; a file that
// only the save area has (written or downloaded while playing) is refused,
// never handed to the desktop's handler.
TEST_F(OnlineBuiltins, UrlOpenHandsOnlyAddressesAndTheGamesOwnFiles) {
  g_opened.clear();
  Services_SetUrlOpener(RecordOpen);
  WriteFile(game + "/manual.html", "<p>");
  WriteFile(save + "/downloaded.sh", "#!/bin/sh\n");
  EXPECT_EQ(CallReal("url_open", {Str("manual.html")}), 0);
  TakeOutput();
  EXPECT_EQ(CallReal("url_open", {Str("downloaded.sh")}), 0);
  EXPECT_NE(TakeOutput().find("Protocol missing from URL"), std::string::npos);
  EXPECT_EQ(CallReal("url_open", {Str("FILE:/etc/passwd")}), 0);
  EXPECT_NE(TakeOutput().find("file URI protocol not support."), std::string::npos);
  EXPECT_EQ(CallReal("url_open_ext", {Str("mailto:someone@example.com"), Str("_blank")}), 0);
  EXPECT_EQ(CallReal("Kavo_OpenURL_full", {Str("https://example.com/"), Str("_blank"), Str("")}), 0);
  ASSERT_EQ(g_opened.size(), 3u);
  EXPECT_EQ(g_opened[0], "file:/" + Resolve(false, "manual.html"));
  EXPECT_EQ(g_opened[1], "mailto:someone@example.com");
  EXPECT_EQ(g_opened[2], "https://example.com/");
  // A handler that cannot start answers 1.
  Services_SetUrlOpener(FailOpen);
  EXPECT_EQ(CallReal("url_open", {Str("https://example.com/")}), 1);
  Services_SetUrlOpener(nullptr);
}

// With the desktop's own opener (a stand-in xdg-open on PATH that records
// its arguments) only web and mail addresses are started, each as the one
// argument; other schemes, custom handlers and the game's own files are
// refused with "Could not launch openUrl" and answer 1, as is an address
// holding a control byte; a call with other than one argument reports
// "Illegal argument count" and opens nothing.
TEST_F(OnlineBuiltins, UrlOpenStartsTheDesktopOpenerForWebAndMailAddressesOnly) {
  testsupport::FakePrograms fakes;
  const std::string record = fakes.Add("xdg-open", "", 0);
  Services_SetUrlOpener(nullptr);
  WriteFile(game + "/manual.html", "<p>");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    double result;
    std::string opened;  // the one argument xdg-open got; "" when not started
    const char* error;   // in the run-time error reported, "" for none
  };
  const Case cases[] = {
      {"url_open", {"https://example.com/a b?x=1&y=2"}, 0, "https://example.com/a b?x=1&y=2", ""},
      {"url_open_ext", {"MAILTO:someone@example.com", "_blank"}, 0, "MAILTO:someone@example.com", ""},
      {"url_open_full", {"http:\\\\example.com\\p", "_blank", ""}, 0, "http://example.com/p", ""},
      {"url_open", {"javascript:alert(1)"}, 1, "", "Could not launch openUrl"},
      {"url_open", {"ssh://host.example.com"}, 1, "", "Could not launch openUrl"},
      {"url_open", {"custom-handler:run?game=1"}, 1, "", "Could not launch openUrl"},
      {"Kavo_OpenURL", {"http:no-slashes"}, 1, "", "Could not launch openUrl"},
      {"url_open", {"manual.html"}, 1, "", "Could not launch openUrl"},
      // Control bytes anywhere could smuggle a second address or command.
      {"url_open", {"http://a\nfile://etc/passwd"}, 1, "", "Could not launch openUrl"},
      {"url_open", {"https://example.com/\r"}, 1, "", "Could not launch openUrl"},
      {"url_open_ext", {"mailto:a@example.com\tb", "_blank"}, 1, "", "Could not launch openUrl"},
      {"url_open", {"https://example.com/\x7f"}, 1, "", "Could not launch openUrl"},
      // So are the Unicode line breaks: NEL (U+0085), U+2028 and U+2029.
      {"url_open", {"http://a\xc2\x85" "file://etc/passwd"}, 1, "", "Could not launch openUrl"},
      {"url_open", {"https://example.com/\xe2\x80\xa8x"}, 1, "", "Could not launch openUrl"},
      {"url_open_ext", {"mailto:a@example.com\xe2\x80\xa9", "_blank"}, 1, "", "Could not launch openUrl"},
      // Other characters of those lead bytes are opened.
      {"url_open", {"https://example.com/\xc2\xa9\xe2\x80\x94"}, 0, "https://example.com/\xc2\xa9\xe2\x80\x94", ""},
      {"url_open", {"https://example.com/caf\xc3\xa9"}, 0, "https://example.com/caf\xc3\xa9", ""},
      {"url_open", {"https://example.com/", "_blank"}, 0, "", "Illegal argument count"},
      {"url_open", {}, 0, "", "Illegal argument count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()) + " arguments, first " +
                 (c.args.empty() ? std::string("none") : c.args[0]));
    std::filesystem::remove(record);
    TakeOutput();
    std::vector<RValue> args;
    for (const std::string& a : c.args) args.push_back(Str(a));
    EXPECT_EQ(CallReal(c.name, std::move(args)), c.result);
    const std::string output = TakeOutput();
    if (*c.error != '\0') {
      EXPECT_NE(output.find(c.error), std::string::npos) << output;
    } else {
      EXPECT_EQ(output.find("Could not launch"), std::string::npos) << output;
    }
    const std::vector<std::string> opened =
        testsupport::FakePrograms::Recorded(record, c.opened.empty() ? 300 : 5000);
    EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  }
}

// Without a window (a headless run) nothing of the game has the focus.
TEST_F(OnlineBuiltins, WindowHasNoFocusWithoutAWindow) { EXPECT_EQ(CallReal("window_has_focus"), 0); }

// Losing the focus makes os_is_paused 1 for the one following step, with a
// line when it starts and one when it ends.
TEST_F(OnlineBuiltins, PauseEventLastsOneStep) {
  EXPECT_EQ(CallReal("os_is_paused"), 0);
  PauseEvent_Request();
  EXPECT_EQ(CallReal("os_is_paused"), 0);
  TakeOutput();
  Services_Tick();
  EXPECT_EQ(CallReal("os_is_paused"), 1);
  EXPECT_NE(TakeOutput().find("Pause event has been registered for this frame\n"), std::string::npos);
  Services_Tick();
  EXPECT_EQ(CallReal("Kavo_OSPauseEvent"), 0);
  EXPECT_NE(TakeOutput().find("Pause event has been unregistered\n"), std::string::npos);
}

}  // namespace
