// Cloud request ids, URL opening in front of the desktop's handler, and the
// pause event of focus loss.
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
