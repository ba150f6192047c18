// The window-shell services on Linux: addresses open through a fake
// xdg-open that records its argument vector (only http, https and mailto,
// never through a shell), file dialogs through a fake zenity, the waits for a
// key or a button return when the game is asked to quit, the priority levels,
// and the clipboard under Xvfb checked with xclip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "builtin_call.h"
#include "core/clock.h"
#include "core/file_layer.h"
#include "fake_programs.h"
#include "input/file_dialogs.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "input/keyboard_mouse_builtins.h"
#include "input/shell_builtins.h"
#include "platform/dialogs.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "script/function_registry.h"
#include "string_console.h"

namespace {

namespace fs = std::filesystem;

using testsupport::FakePrograms;

TEST(ShellUrlTest, AddressesAreNormalisedAsThePythonModelSays) {
  const std::vector<std::string> urls = {
      "http://example.invalid/a//b", "https:\\\\example.invalid\\x\\\\y", "http:///three", "mailto:someone@x.invalid",
      "http://h/p?q=a//b", "ftp:////x", "a:/b", "///lead", "http:/one"};
  std::string input;
  for (const std::string& u : urls) input += u + "\n";
  const std::vector<std::string> expected = oracle::RunPython(R"(
import re, sys
for line in open(sys.argv[1]):
    s = line.rstrip('\n').replace('\\', '/')
    print(re.sub(r'/+', lambda m: '//' if m.start() > 0 and s[m.start() - 1] == ':' and len(m.group()) >= 2 else '/', s))
)", input);
  ASSERT_EQ(expected.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(Shell_NormaliseUrl(urls[i].c_str()), expected[i]) << urls[i];
}

// The address reaches xdg-open as its one argument, quotes and ampersands
// included; other schemes never start it and report the run-time error.
TEST(ShellUrlTest, OnlyWebAndMailAddressesStartTheOpenerWithOneArgument) {
  harness::ErrorCapture capture;
  FakePrograms fakes;
  const std::string record = fakes.Add("xdg-open", "", 0);
  const std::string hostile = "https://example.invalid/a\"b&touch " + fakes.Folder().string() + "/pwned;`id`";
  EXPECT_EQ(Shell_OpenUrl(hostile.c_str()), 0);
  EXPECT_EQ(FakePrograms::Recorded(record), (std::vector<std::string>{hostile}));
  EXPECT_FALSE(fs::exists(fakes.Folder() / "pwned"));
  fs::remove(record);
  EXPECT_EQ(Shell_OpenUrl("MAILTO:someone@example.invalid"), 0);
  EXPECT_EQ(FakePrograms::Recorded(record), (std::vector<std::string>{"MAILTO:someone@example.invalid"}));
  for (const char* refused : {"file:///etc/passwd", "save.dat", "javascript:alert(1)", "-h", "", "http:x",
                              "httpx://a"}) {
    fs::remove(record);
    harness::TakeLastError();
    EXPECT_EQ(Shell_OpenUrl(refused), 1) << refused;
    EXPECT_NE(harness::TakeLastError().find("Could not launch openUrl"), std::string::npos) << refused;
    EXPECT_TRUE(FakePrograms::Recorded(record, 200).empty()) << refused;
  }
}

TEST(ShellPriorityTest, LevelsMapToNicenessAndOthersAreNormal) {
  const std::pair<int32_t, int32_t> cases[] = {{-3, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5},
                                               {2, -10}, {3, -20}, {7, 0}, {-4, 0}};
  for (auto [level, niceness] : cases) EXPECT_EQ(Shell_PriorityNiceness(level), niceness) << level;
}

TEST(FileDialogTest, FiltersAndTheDefaultExtensionFollowTheFilterText) {
  EXPECT_EQ(FileDialog_Filters("Text|*.txt;*.md|All|*.*|Dangling"),
            (std::vector<std::pair<std::string, std::string>>{{"Text", "*.txt *.md"}, {"All", "*.*"}}));
  EXPECT_TRUE(FileDialog_Filters(nullptr).empty());
  EXPECT_EQ(FileDialog_DefaultExtension("Text|*.txt|All|*.*"), "txt");
  EXPECT_EQ(FileDialog_DefaultExtension("Images|*.png;*.jpg|All|*.*"), "png;*.jpg");
  EXPECT_EQ(FileDialog_DefaultExtension("no bar"), "");
  EXPECT_EQ(FileDialog_DefaultExtension("Any|*"), "");
}

class FileDialogRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Headless(false).DebugConsole(&console_);
    int32_t id = -1;
    if (!Function_Find("get_open_filename", &id)) FileDialog_RegisterFunctions();
    LoadSave_ClearAllowedPaths(&g_OpenDialogFiles);
    LoadSave_ClearAllowedPaths(&g_SaveDialogFiles);
  }
  void TearDown() override {
    LoadSave_ClearAllowedPaths(&g_OpenDialogFiles);
    LoadSave_ClearAllowedPaths(&g_SaveDialogFiles);
  }
  static std::string Text(const char* name, const std::vector<builtincall::Arg>& args) {
    RValue r = builtincall::Call(name, args);
    std::string text = r.Kind() == KIND_STRING && r.str ? r.str->text : "<not a string>";
    RValue_Free(&r);
    return text;
  }
  harness::RunSettings settings_;
  testsupport::StringConsole console_;
  FakePrograms fakes_;
};

TEST_F(FileDialogRunTest, TheChosenPathComesFromZenityAndIsLetThrough) {
  const std::string record = fakes_.Add("zenity", "/tmp/picked/file.txt\n", 0);
  EXPECT_EQ(Text("get_open_filename_ext", {"Text|*.txt;*.md|All|*.*", "a.txt", "/tmp/start", "Pick one"}),
            "/tmp/picked/file.txt");
  EXPECT_EQ(FakePrograms::Recorded(record),
            (std::vector<std::string>{"--file-selection", "--title=Pick one", "--filename=/tmp/start/a.txt",
                                      "--file-filter=Text | *.txt *.md", "--file-filter=All | *.*"}));
  EXPECT_TRUE(LoadSave_IsAllowedPath(g_OpenDialogFiles, "/tmp/picked/file.txt"));
  EXPECT_FALSE(LoadSave_IsAllowedPath(g_SaveDialogFiles, "/tmp/picked/file.txt"));

  // Saving: overwrite is confirmed, and a name without extension gets the
  // filter's default one.
  fakes_.Add("zenity", "/tmp/picked/notes\n", 0);
  EXPECT_EQ(Text("get_save_filename", {"Text|*.txt|All|*.*", "notes"}), "/tmp/picked/notes.txt");
  EXPECT_EQ(FakePrograms::Recorded(record),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=notes",
                                      "--file-filter=Text | *.txt", "--file-filter=All | *.*"}));
  EXPECT_TRUE(LoadSave_IsAllowedPath(g_SaveDialogFiles, "/tmp/picked/notes.txt"));
}

TEST_F(FileDialogRunTest, CancelMissingZenityAndHeadlessAnswerEmpty) {
  fakes_.Add("zenity", "", 1);
  EXPECT_EQ(Text("get_open_filename", {"", ""}), "");
  EXPECT_EQ(g_OpenDialogFiles, nullptr);

  fs::remove(fakes_.Folder() / "zenity");
  fakes_.OnlyFakesAndSystem();
  if (std::system("command -v zenity >/dev/null 2>&1") == 0) GTEST_SKIP() << "a real zenity is installed";
  console_.text.clear();
  EXPECT_EQ(Text("get_save_filename_ext", {"", "x", "", ""}), "");
  EXPECT_EQ(console_.text, "get_save_filename: no file dialog: zenity is not installed\n");

  settings_.Headless(true);
  console_.text.clear();
  EXPECT_EQ(Text("get_open_filename", {"", ""}), "");
  EXPECT_EQ(console_.text, "get_open_filename: no file dialog in a run without a window; cancelled\n");
}

// The waits pump the window every 50 ms: a key that arrives on the third pump
// ends keyboard_wait; a quit request ends mouse_wait without a click.
int s_Pumps = 0;

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.FreshInputState();
    IO_Init();
    IO_Update();
    int32_t id = -1;
    if (!Function_Find("keyboard_wait", &id)) Input_RegisterKeyboardMouseFunctions();
    previousPump_ = Timing_PumpHook();
    previousQuit_ = Input_QuitQuery();
    s_Pumps = 0;
  }
  void TearDown() override {
    Timing_SetPumpHook(previousPump_);
    Input_SetQuitQuery(previousQuit_);
    IO_End();
  }
  harness::RunSettings settings_;
  Timing_PumpFn previousPump_ = nullptr;
  InputQuitQuery previousQuit_ = nullptr;
};

TEST_F(WaitTest, KeyboardWaitIgnoresEarlierKeysAndEndsOnTheNextOne) {
  IO_KeyDownMessage(65, false);  // before the call: ignored
  Timing_SetPumpHook([] {
    if (++s_Pumps == 3) IO_KeyDownMessage(66, false);
  });
  Input_SetQuitQuery([] { return s_Pumps > 50; });
  builtincall::Call("keyboard_wait");
  EXPECT_EQ(s_Pumps, 3);
  EXPECT_EQ(IO_GetKeyboardLastKey(), 66);
}

TEST_F(WaitTest, TheWaitsReturnWhenTheGameIsAskedToQuit) {
  Timing_SetPumpHook([] { ++s_Pumps; });
  Input_SetQuitQuery([] { return s_Pumps >= 4; });
  const auto start = std::chrono::steady_clock::now();
  builtincall::Call("mouse_wait");
  EXPECT_EQ(s_Pumps, 4);
  EXPECT_EQ(IO_GetMouseLastButton(0), 0);
  s_Pumps = 0;
  builtincall::Call("keyboard_wait");
  EXPECT_EQ(s_Pumps, 4);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // A click ends mouse_wait.
  s_Pumps = 0;
  Timing_SetPumpHook([] {
    if (++s_Pumps == 2) IO_MouseDownMessage(2, 0, 0);
  });
  Input_SetQuitQuery([] { return s_Pumps > 50; });
  builtincall::Call("mouse_wait");
  EXPECT_EQ(s_Pumps, 2);
  EXPECT_EQ(IO_GetMouseLastButton(0), 2);
}

// The clipboard of an X server of its own, read and written by xclip.
TEST(ClipboardTest, TextCrossesTheClipboardBothWays) {
  if (!oracle::Installed("Xvfb") || !oracle::Installed("xclip")) GTEST_SKIP() << "Xvfb or xclip missing";
  // The server picks a free display and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", (char*)nullptr);
    ::_exit(127);
  }
  ASSERT_GT(server, 0);
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string name = ":" + number;
  const char* before = std::getenv("DISPLAY");
  const std::string previous = before != nullptr ? before : "";
  ::setenv("DISPLAY", name.c_str(), 1);
  const std::string text = "clip \xE2\x82\xAC \"quoted\" & more";
  ASSERT_TRUE(Platform_SetClipboardText(text.c_str()));
  // SDL answers the selection requests while it pumps its events; a request
  // that reached the server before SDL's ownership is asked again (bounded).
  std::string read;
  for (int attempt = 0; attempt < 5 && read != text; ++attempt) {
    std::atomic<bool> done{false};
    std::string out;
    std::thread reader([&] {
      if (FILE* p = ::popen("timeout 10 xclip -o -selection clipboard 2>/dev/null", "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
      }
      done = true;
    });
    for (int i = 0; i < 60 && !done; ++i) Platform_SettleBeforeDialog();
    reader.join();
    read = out;
  }
  EXPECT_EQ(read, text);
  EXPECT_TRUE(Platform_HasClipboardText());

  ASSERT_EQ(std::system("printf 'from xclip \\342\\202\\254' | timeout 10 xclip -i -selection clipboard"), 0);
  // SDL lets go of the selection when it has pumped the server's notice.
  std::string got;
  for (int i = 0; i < 30 && got != "from xclip \xE2\x82\xAC"; ++i) {
    Platform_SettleBeforeDialog();
    got = Platform_GetClipboardText();
  }
  EXPECT_EQ(got, "from xclip \xE2\x82\xAC");
  // The connection goes before the server, and the display named before
  // comes back, for the tests that run after this one in the process.
  Platform_EndClipboard();
  if (before != nullptr) {
    ::setenv("DISPLAY", previous.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
}

}  // namespace
