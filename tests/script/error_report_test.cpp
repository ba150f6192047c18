/*
 * Checks how a runtime error is turned into a report and what that report does to the running
 * game. The text is composed from a gathered context: the event or shader, the script line and the
 * call frames. A path to the dialog or the console is then chosen, and the fatal flag or the
 * button pressed decides whether the game is asked to end. The main fixture installs a scripted
 * dialog platform and resets the globals, so tests can call the report functions and read the
 * outcome from those globals and from the recorded dialogs. A second fixture, on a save area,
 * checks that a fatal report writes out files still open.
 */
#include "script/error_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/rvalue.h"
#include "save_area_fixture.h"
#include "graphics/shader_error.h"
#include "input/input_services.h"
#include "game/object.h"
#include "core/run_settings.h"
#include "game/timeline.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "interpreter_fakes.h"
#include "run_harness.h"

namespace {

// Both rules are written out here and not taken from the implementation, so a change of width
// there fails the exact comparisons below.
const std::string kHashRule(92, '#');
const std::string kDashRule(92, '-');

// A stand-in for the platform: a display that can be switched off, the
// runtime's own dialog window that answers from a script of buttons, the
// desktop's box (asked only where the window was not shown) that does the
// same, and a clipboard.
struct FakePlatform {
  // Read through a lambda at the time of each report, so a test can switch it after the platform
  // has been installed.
  bool display = true;
  // Keeps a copy of the text, because the tests compare it after the dialog has closed and dropped
  // its own.
  struct Shown {
    std::string text;
    bool canIgnore;
  };
  // A dialog's script of answers, taken in order, and what it was shown.
  struct Dialog {
    std::vector<PlatformErrorButton> answers;
    PlatformErrorButton whenEmpty;
    std::vector<Shown> shown;
    // Records the call before answering, so even an answer of NotShown counts as an attempt. Once
    // the scripted buttons are used up, each further call gets whenEmpty.
    PlatformErrorButton Show(const char* caption, const char* text, bool canIgnore) {
      EXPECT_STREQ(caption, "Code Error");
      shown.push_back({text, canIgnore});
      if (answers.empty()) return whenEmpty;
      PlatformErrorButton b = answers.front();
      answers.erase(answers.begin());
      return b;
    }
  };
  // By default the window answers Ignore, which ends the dialog and lets a non-fatal error pass.
  // The box answers NotShown, so it takes no decision unless a test gives it a button.
  Dialog window{{}, PlatformErrorButton::Ignore, {}};
  Dialog box{{}, PlatformErrorButton::NotShown, {}};
  // Short names bound to this object's own window. A copy of the struct would still refer to the
  // original's lists, so it is used in place and not copied.
  std::vector<PlatformErrorButton>& answers = window.answers;
  std::vector<Shown>& shown = window.shown;
  std::vector<std::string> clipboard;

  // The lambdas capture this, so the object must outlive the installed platform. The fixture keeps
  // that rule by putting the previous platform back in TearDown, before its members are destroyed.
  ErrorDialogPlatform Services() {
    ErrorDialogPlatform p;
    p.hasDisplay = [this] { return display; };
    p.show = [this](const char* caption, const char* text, bool canIgnore) {
      return box.Show(caption, text, canIgnore);
    };
    p.showWindow = [this](const char* caption, const char* text, bool canIgnore) {
      return window.Show(caption, text, canIgnore);
    };
    p.setClipboard = [this](const char* text) {
      clipboard.emplace_back(text);
      return true;
    };
    p.settle = [] {};
    return p;
  }
};

// Gives an empty string both when there is no record and when the record has no text, so tests can
// compare without checking for null.
std::string ErrorLast() { return g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : std::string(); }

// Every global the report reads or writes starts in its default state; the
// consoles' standard output goes to a temporary file.
class ErrorReportTest : public testing::Test {
 protected:
  FakePlatform platform;
  harness::ErrorCapture capture_{harness::FatalErrors::Report};
  harness::RunSettings settings_;
  // No execution is running at first, so a gathered context has no script line or stack unless a
  // test supplies one.
  harness::RunningExec exec_{nullptr};
  // A step event of object 3, the index under which SetUp inserts obj_player; the heads expected
  // below get their object name from this pair.
  harness::EventContext event_{EV_STEP, 0, 3};
  // A null name means no shader error is pending. With a name set, the head describes the shader
  // in place of the event.
  harness::ShaderError shader_{nullptr, false};
  ErrorDialogPlatform previousPlatform_;

  // The scripted platform goes in first and the previous one is kept. The object must be in the
  // table before a report is composed, or its name would come out as <undefined>.
  void SetUp() override {
    previousPlatform_ = Error_SetDialogPlatform(platform.Services());
    ResetGlobals();
    Object_InitTable();
    auto* player = new CObject(3);
    player->SetName("obj_player");
    Object_Insert(player);
    Error_CreateDialogRecord();
  }

  // Frees the dialog record and the tables the test filled, and hands back the previous platform
  // last.
  void TearDown() override {
    Error_FreeDialogRecord();
    Object_FreeTable();
    TimeLine_Free();
    ResetGlobals();
    Error_SetDialogPlatform(previousPlatform_);
  }

  // Also called by tests that loop over cases, so that one case's error state and room request do
  // not decide the next one.
  void ResetGlobals() {
    harness::ClearErrors();
    settings_.Headless(false).NoDialogs(false).ErrorDialogs(true).ErrorsFatal(false).PackageV2(false);
    settings_.OutputToFile(false).OutputPath(nullptr).RoomRequest(RoomRequest_None);
    // Called for its side effect: taking a quit request removes it, so one left by an earlier
    // report is not seen later.
    MainWindow_TakeQuit();
  }

  // Returns everything captured so far in the test. A test with several reports remembers the
  // earlier text or its length and looks at what follows.
  std::string Stdout() { return capture_.Reports(); }
};

// ---- composition ----

TEST_F(ErrorReportTest, ReportHeadNamesEventObjectTimelineOrShader) {
  // For a timeline event the object field carries the timeline's index, so the index returned here
  // is passed as the object of that case.
  const int32_t timeline = TimeLine_Insert("tl_intro", new CTimeLine());
  // Actions are stored from zero and printed from one, so action 0 reads "action number 1". Key
  // number 112 is printed as F1. A shader error replaces the event lines, adds a line end after
  // the message and is headed FATAL ERROR even when the fatal flag is false.
  struct Case {
    const char* what;
    int32_t type, number, object, action;
    const char* shader;
    uint8_t fragment;
    bool fatal;
    std::string head;
  } cases[] = {
      {"step event", EV_STEP, 0, 3, 0, nullptr, 0, false,
       "ERROR in\naction number 1\nof  Step Event0\nfor object obj_player:\n\n\nboom"},
      {"fatal, action 2, missing object", EV_CREATE, 0, 99, 1, nullptr, 0, true,
       "FATAL ERROR in\naction number 2\nof Create Event\nfor object <undefined>:\n\n\nboom"},
      {"key press", EV_KEYPRESS, 112, 3, 0, nullptr, 0, false,
       "ERROR in\naction number 1\nof Key Press Event for F1 Key\nfor object obj_player:\n\n\nboom"},
      {"timeline moment", EVENT_TYPE_TIMELINE, 40, timeline, 0, nullptr, 0, false,
       "ERROR in\naction number 1\nat time step40\nof time line tl_intro:\n\n\nboom"},
      {"vertex shader", -1, 0, 0, 0, "sh_glow", 0, true,
       "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n"},
      {"fragment shader, not fatal", -1, 0, 0, 0, "sh_glow", 1, false,
       "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n"},
  };
  for (const Case& c : cases) {
    // Both the event and the shader are set on each pass; the null shader of the event cases puts
    // the head back to the event.
    event_.Set(c.type, c.number, c.object, c.action);
    shader_.Set(c.shader, c.fragment);
    EXPECT_EQ(Error_ComposeReport("boom", c.fatal, Error_GatherContext()),
              kHashRule + "\n" + c.head + "\n" + kHashRule + "\n")
        << c.what;
  }
}

TEST_F(ErrorReportTest, ScriptLineAndCallStackWithDebugInformation) {
  ErrorContext context = Error_GatherContext();
  context.hasExec = true;
  context.depth = 2;
  // The fields are the shown name, the code name, the line, the text of the line, and whether
  // debug information is present.
  context.current = {"scr_damage", "code_Script_scr_damage", 12, "hp -= amount / 0;", true};
  context.callers = {
      {"scr_hit", "code_Script_scr_hit", 4, "scr_damage(5);", true},
      {"tsl_Object_obj_player_Step_0_7", "code_Object_obj_player_Step_0", 30, "scr_hit();", true},
  };
  // The outer caller's name ends in _7, and that number replaces the event's own, so the head says
  // action 7 where the gathered event alone would give 1. The running line is printed twice: with
  // its text below the message, and without it at the top of the stack.
  const std::string expected = kHashRule + "\n" +
                               "ERROR in\naction number 7\nof  Step Event0\nfor object obj_player:\n\n\nboom\n" +
                               " at scr_damage (line 12) - hp -= amount / 0;\n" + kHashRule + "\n" + kDashRule +
                               "\n" +
                               "stack frame is\nscr_damage (line 12)\n"
                               "called from - scr_hit (line 4) - scr_damage(5);\n"
                               "called from - tsl_Object_obj_player_Step_0_7 (line 30) - scr_hit();\n";
  EXPECT_EQ(Error_ComposeReport("boom", false, context), expected);

  // The running entry's own "tsl_Object" name sets the action number too; a
  // caller's later one wins, since the stack is walked before the head.
  context.current.name = "tsl_Object_obj_player_Step_0_3";
  // Removing the outer caller leaves the running entry's _3 as the last number found, so the head
  // now says 3.
  context.callers.pop_back();
  EXPECT_NE(Error_ComposeReport("boom", false, context).find("action number 3\n"), std::string::npos);
}

// With the debug flag off, a frame has no usable line or text. The line below the message is then
// only "at" and the code name, without the leading blank of the other form.
TEST_F(ErrorReportTest, WithoutDebugInformationFramesAreNamedByTheirCode) {
  ErrorContext context = Error_GatherContext();
  context.hasExec = true;
  context.current = {"code_Script_scr_damage", "code_Script_scr_damage", -1, "", false};
  // Outside any call there is no stack text.
  EXPECT_EQ(Error_ComposeReport("boom", false, context),
            kHashRule + "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_player:\n\n\nboom\n" +
                "at code_Script_scr_damage\n" + kHashRule + "\n");
  // With a depth above zero the stack is printed. Its first entry still shows the line number,
  // here -1, while callers are reduced to their bare code names.
  context.depth = 1;
  context.callers = {{"code_Object_obj_player_Step_0", "code_Object_obj_player_Step_0", -1, "", false}};
  EXPECT_EQ(Error_ComposeReport("boom", false, context),
            kHashRule + "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_player:\n\n\nboom\n" +
                "at code_Script_scr_damage\n" + kHashRule + "\n" + kDashRule +
                "\nstack frame is\ncode_Script_scr_damage (line -1)\ncode_Object_obj_player_Step_0\n");
}

// A running execution one call deep, laid out as the interpreter lays it out:
// the frame of the call keeps the caller's code, the base frame has none.
TEST_F(ErrorReportTest, GatherWalksTheCallFramesOfTheRunningExecution) {
  std::vector<uint8_t> stack(4096, 0);
  CVMExec exec{};
  exec.stackBase = stack.data();
  exec.stackSize = (int32_t)stack.size();
  exec.name = "code_Script_scr_damage";
  exec.depth = 1;
  // The stack is filled from its high end downwards, and frame positions are distances from that
  // top. The gaps of 64 and 128 bytes only keep the frames apart.
  uint8_t* top = VM_StackTop(&exec);
  uint8_t* base = top - 64 - VM_CALL_FRAME_SIZE;
  uint8_t* call = base - 128 - VM_CALL_FRAME_SIZE;
  CVMCallFrame baseFrame{};
  // A caller offset of -1 marks the outermost frame, where the walk ends.
  baseFrame.callerFrame = -1;
  VM_WriteFrame(base, baseFrame);
  CVMCallFrame callFrame{};
  int dummy = 0;
  callFrame.buffer = reinterpret_cast<VMBuffer*>(&dummy);  // only its presence counts here
  callFrame.name = "code_Object_obj_player_Step_0";
  // The distance from the top to the base frame, which is 64 plus the frame size.
  callFrame.callerFrame = (int32_t)(top - base);
  VM_WriteFrame(call, callFrame);
  exec.frame = call;
  exec_.Set(&exec);

  const ErrorContext context = Error_GatherContext();
  EXPECT_TRUE(context.hasExec);
  EXPECT_EQ(context.current.codeName, "code_Script_scr_damage");
  // Two frames lie on the stack, but the base frame has no code buffer and is not listed, so one
  // caller remains.
  ASSERT_EQ(context.callers.size(), 1u);
  EXPECT_EQ(context.callers[0].codeName, "code_Object_obj_player_Step_0");
  EXPECT_NE(Error_ComposeReport("boom", true, context).find("code_Script_scr_damage (line -1)\n"
                                                           "code_Object_obj_player_Step_0\n"),
            std::string::npos);

  // A damaged caller offset stops the walk instead of reading outside the stack.
  callFrame.callerFrame = 1 << 30;
  // An offset of 1 << 30 lies far outside the 4096-byte stack. The caller already read is kept and
  // the walk goes no further.
  VM_WriteFrame(call, callFrame);
  EXPECT_EQ(Error_GatherContext().callers.size(), 1u);
  // The execution is a local variable, so the global pointer to it is cleared before the function
  // returns.
  exec_.Set(nullptr);
}

// With a line table the report names the line, the "#line" name and the
// text of the line, for the running code and for each caller.
TEST_F(ErrorReportTest, GatherReadsLinesAndDirectiveNamesFromTheLineTables) {
  static const char kSource[] = "a = 1;\n#line scr_X 10\nb = 2;\nc = d / 0;\n";
  // The offset of the failing line in the source: 7 characters for the first line, 15 for the
  // directive and 7 for the next, which gives 29.
  const int32_t cPos = (int32_t)(std::strstr(kSource, "c = d") - kSource);
  // Pairs of code position and source offset. Position 0 belongs to the start of the text, and
  // position 8 to the line "c = d / 0;".
  int32_t pairs[] = {0, 0, 8, cPos};
  VMBuffer lines;
  lines.code = reinterpret_cast<uint8_t*>(pairs);
  lines.size = (int32_t)sizeof pairs;

  std::vector<uint8_t> stack(4096, 0);
  CVMExec exec{};
  exec.stackBase = stack.data();
  exec.stackSize = (int32_t)stack.size();
  exec.name = "code_Script_scr_X";
  exec.lines = &lines;
  exec.source = kSource;
  exec.current = 8;
  exec.depth = 1;
  uint8_t* top = VM_StackTop(&exec);
  uint8_t* base = top - 64 - VM_CALL_FRAME_SIZE;
  uint8_t* call = base - 128 - VM_CALL_FRAME_SIZE;
  CVMCallFrame baseFrame{};
  baseFrame.callerFrame = -1;
  VM_WriteFrame(base, baseFrame);
  CVMCallFrame callFrame{};
  callFrame.buffer = &lines;
  callFrame.lines = &lines;
  callFrame.source = kSource;
  callFrame.name = "code_Object_obj_player_Step_0";
  callFrame.returnPc = 4;
  callFrame.callerFrame = (int32_t)(top - base);
  VM_WriteFrame(call, callFrame);
  exec.frame = call;
  exec_.Set(&exec);

  const std::string report = Error_ComposeReport("boom", true, Error_GatherContext());
  exec_.Set(nullptr);
  // The buffer was only lent the local array, so the pointer is taken out again before the buffer
  // is destroyed.
  lines.code = nullptr;
  EXPECT_EQ(report, kHashRule + "\nFATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_player:\n\n\nboom\n" +
                        " at scr_X (line 11) - c = d / 0;\n" + kHashRule + "\n" + kDashRule +
                        "\nstack frame is\nscr_X (line 11)\n"
                        "called from - code_Object_obj_player_Step_0 (line 1) - a = 1;\n");
}

TEST_F(ErrorReportTest, DialogTextFoldsLineEndsAndExpandsTabs) {
  // The dialog text opens with this rule, even for an empty message.
  const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
  struct Case {
    const char* message;
    std::string text;
  } cases[] = {
      {"", rule},
      {"a\tb", rule + "a       b"},
      {"one\n\rtwo", rule + "one\r\ntwo"},
      {"one\r\ntwo\n", rule + "one\r\ntwo\r\n"},
      {"one\n\ntwo", rule + "one\r\n\r\ntwo"},
      {"one\r\rtwo", rule + "one\r\n\r\ntwo"},
  };
  // Two different line-end characters side by side, in either order, count as one line end. Two
  // equal ones count as two, so "\n\n" and "\r\r" both keep the empty line.
  for (const Case& c : cases) EXPECT_EQ(Error_DialogText(c.message), c.text) << c.message;
}

// ---- the path a report takes ----

TEST_F(ErrorReportTest, PathIsTheDialogOnlyWithADisplayAndDialogsAllowed) {
  // The starting state allows the dialog. Each condition is then broken alone and restored before
  // the next, so each console result has a single cause.
  EXPECT_EQ(Error_ChoosePath(), ErrorReportPath::Dialog);
  platform.display = false;
  EXPECT_EQ(Error_ChoosePath(), ErrorReportPath::Console);
  platform.display = true;
  settings_.ErrorDialogs(false);
  EXPECT_EQ(Error_ChoosePath(), ErrorReportPath::Console);
  settings_.ErrorDialogs(true);
  settings_.HeadlessNoDialogs();
  EXPECT_EQ(Error_ChoosePath(), ErrorReportPath::Console);
}

TEST_F(ErrorReportTest, NonFatalErrorIgnoredLetsTheGameGoOn) {
  // A pending click is planted, so that the check further down can tell a cleared button from one
  // that was never set.
  settings_.PendingMouseButton(0, true);
  Error_ShowRuntime("boom", false);
  const std::string report = kHashRule + "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_player:\n\n\nboom\n" +
                             kHashRule + "\n";
  ASSERT_EQ(platform.shown.size(), 1u);
  EXPECT_TRUE(platform.shown[0].canIgnore);
  // The dialog shows a converted copy of the report, while error_last and the console keep the
  // original text.
  EXPECT_EQ(platform.shown[0].text, Error_DialogText(report.c_str()));
  EXPECT_EQ(ErrorLast(), report);
  // g_ErrorOccurred is set by a report even if it is ignored. g_ErrorShown stays 0 because the
  // game goes on.
  EXPECT_EQ(g_ErrorOccurred, 1);
  EXPECT_EQ(g_ErrorShown, 0);
  EXPECT_EQ(g_NewRoom, -1);
  EXPECT_FALSE(MainWindow_TakeQuit());
  EXPECT_EQ(g_PendingMouseButtons[0], 0) << "input is cleared after a report";
  EXPECT_EQ(Stdout(), "ERROR!!! :: " + report + "\n");

  // The next report replaces error_last.
  Error_Show("second", false);
  EXPECT_EQ(ErrorLast(), "second");
}

// Pressing Abort has the same three results as a fatal error: g_ErrorShown is set, the abort room
// is requested and a quit is posted.
TEST_F(ErrorReportTest, AbortMakesANonFatalErrorEndTheGame) {
  platform.answers = {PlatformErrorButton::Abort};
  Error_Show("boom", false);
  EXPECT_EQ(g_ErrorShown, 1);
  EXPECT_EQ(g_NewRoom, RoomRequest_Abort);
  EXPECT_TRUE(MainWindow_TakeQuit());
}

TEST_F(ErrorReportTest, FatalErrorOffersNoIgnoreAndSilencesLaterReports) {
  // The scripted window has no buttons queued and answers Ignore, yet the game still ends: for a
  // fatal report the flag decides, not the answer.
  Error_ShowRuntime("first", true);
  ASSERT_EQ(platform.shown.size(), 1u);
  EXPECT_FALSE(platform.shown[0].canIgnore);
  EXPECT_EQ(g_ErrorShown, 1);
  EXPECT_EQ(g_NewRoom, RoomRequest_Abort);
  EXPECT_TRUE(MainWindow_TakeQuit());
  const std::string last = ErrorLast();
  // rfind with position 0 can match only at the start, so this tests the beginning of the report.
  EXPECT_EQ(last.rfind(kHashRule + "\nFATAL ERROR in\n", 0), 0u);

  const std::string out = Stdout();
  // Once a fatal report has been made, neither kind of call may open a dialog, replace error_last
  // or write output. The first error is the one that stays on record.
  Error_ShowRuntime("second", true);
  Error_Show("third", false);
  EXPECT_EQ(platform.shown.size(), 1u);
  EXPECT_EQ(ErrorLast(), last);
  EXPECT_EQ(Stdout(), out);
}

TEST_F(ErrorReportTest, ErrorsFatalOptionTurnsEveryReportFatal) {
  // The call below passes false for fatal, so the missing Ignore and the abort request can come
  // only from this option.
  settings_.ErrorsFatal(true);
  Error_Show("boom", false);
  ASSERT_EQ(platform.shown.size(), 1u);
  EXPECT_FALSE(platform.shown[0].canIgnore);
  EXPECT_EQ(g_NewRoom, RoomRequest_Abort);
}

TEST_F(ErrorReportTest, WithoutDialogsTheReportReachesConsoleAndErrorLast) {
  struct Case {
    const char* what;
    uint8_t headless, showDialogs;
    bool display;
  } cases[] = {
      {"-noerrors", 0, 0, true},
      {"no display", 0, 1, false},
  };
  for (const Case& c : cases) {
    // Resetting clears error_last and g_ErrorOccurred as well, so the second case cannot pass on
    // what the first left behind.
    ResetGlobals();
    settings_.HeadlessNoDialogs(c.headless);
    settings_.ErrorDialogs(c.showDialogs);
    platform.display = c.display;
    const std::string before = Stdout();
    Error_Show("boom", false);
    EXPECT_TRUE(platform.shown.empty()) << c.what;
    // The capture keeps growing over the loop, so only the part after the remembered length is
    // compared.
    EXPECT_EQ(Stdout().substr(before.size()), "ERROR!!! :: boom\n") << c.what;
    EXPECT_EQ(ErrorLast(), "boom") << c.what;
    EXPECT_EQ(g_ErrorOccurred, 1) << c.what;
  }
}

// Standard output is the game's own: headless or in a window, the report
// goes to standard error and the -output file.
TEST_F(ErrorReportTest, ReportGoesToStandardErrorAndTheOutputFileNeverToStandardOutput) {
  for (const bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "in a window");
    ResetGlobals();
    char path[] = "/tmp/error_report_test_XXXXXX";
    // mkstemp creates the file and opens it. Only the unique name is wanted, so the descriptor is
    // closed and the console opens the path itself.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Dialogs are off in both rounds, so the windowed round also takes the console path and opens
    // nothing.
    settings_.Headless(headless).NoDialogs(true);
    settings_.OutputToFile(true);
    settings_.OutputPath(path);
    const std::string before = Stdout();
    FILE* errors = std::tmpfile();
    FILE* previous = Console_SetDiagnosticOutput(errors);
    Error_Show("boom", true);
    // The earlier stream is put back before the temporary one is closed, so the console is not
    // left with a closed stream.
    Console_SetDiagnosticOutput(previous);
    EXPECT_TRUE(platform.shown.empty());
    EXPECT_EQ(Stdout(), before);
    // C requires a repositioning call between writing to a stream and reading from it; this one
    // also goes back to the start.
    std::rewind(errors);
    char text[64] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, errors);
    std::fclose(errors);
    EXPECT_EQ(std::string(text, n), "ERROR!!! :: boom\n");
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    // An exact comparison, so a report written twice to the file would fail as well.
    EXPECT_EQ(s.str(), "ERROR!!! :: boom\n");
    EXPECT_EQ(g_NewRoom, RoomRequest_Abort);
    std::remove(path);
  }
}

TEST_F(ErrorReportTest, CopyAndClearKeepTheDialogOpen) {
  platform.answers = {PlatformErrorButton::Copy, PlatformErrorButton::Clear, PlatformErrorButton::Copy,
                      PlatformErrorButton::Ignore};
  // Four showings follow from the four answers. Copy stores the text and Clear blanks it, the
  // second Copy finds nothing to store, and Ignore closes the dialog. False means the user did not
  // abort.
  EXPECT_FALSE(Error_ShowDialog("line\tone", true));
  const std::string text = Error_DialogText("line\tone");
  ASSERT_EQ(platform.shown.size(), 4u);
  EXPECT_EQ(platform.shown[1].text, text);
  EXPECT_EQ(platform.shown[2].text, " ") << "after Clear the box shows a blank";
  EXPECT_EQ(platform.shown[3].text, " ");
  ASSERT_EQ(platform.clipboard.size(), 1u) << "Copy after Clear copies nothing";
  EXPECT_EQ(platform.clipboard[0], text);
  // The record drops its text when the dialog closes but keeps the canIgnore value it was opened
  // with.
  EXPECT_EQ(g_ErrorDialog->text, nullptr);
  EXPECT_EQ(g_ErrorDialog->canIgnore, 1);
}

TEST_F(ErrorReportTest, DialogThatCannotOpenCountsAsNoAbort) {
  // The window fails to open, and the box answers NotShown by default, so no button is ever
  // pressed. A non-fatal error then lets the game go on.
  platform.answers = {PlatformErrorButton::NotShown};
  Error_Show("boom", false);
  EXPECT_EQ(g_NewRoom, -1);
  EXPECT_EQ(ErrorLast(), "boom");
}

// Where the runtime's own window cannot be shown (no font to draw with), the
// desktop's box shows the report instead, with Abort only for a fatal error;
// neither with -noerrors, nor headless.
TEST_F(ErrorReportTest, WithoutTheRuntimesWindowTheDesktopsBoxShowsTheReport) {
  // The ended column is true for every fatal case, including those where nothing is shown, and for
  // the non-fatal case answered with Abort.
  struct Case {
    const char* what;
    bool fatal;
    PlatformErrorButton box;  // what the box answers
    bool noErrors, headless;
    size_t boxes;  // how often the box was shown
    bool ended;
  } cases[] = {
      {"fatal: Abort only", true, PlatformErrorButton::Abort, false, false, 1, true},
      {"fatal, the box not shown either", true, PlatformErrorButton::NotShown, false, false, 1, true},
      {"not fatal, ignored", false, PlatformErrorButton::Ignore, false, false, 1, false},
      {"not fatal, aborted", false, PlatformErrorButton::Abort, false, false, 1, true},
      {"-noerrors", true, PlatformErrorButton::Abort, true, false, 0, true},
      {"-headless", true, PlatformErrorButton::Abort, false, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGlobals();
    platform.shown.clear();
    platform.box.shown.clear();
    // Both lists are assigned anew on each pass, because a case that shows nothing leaves its
    // answers unused.
    platform.answers = {PlatformErrorButton::NotShown};
    platform.box.answers = {c.box};
    settings_.ErrorDialogs(!c.noErrors).Headless(c.headless).NoDialogs(c.headless);
    Error_ShowRuntime("boom", c.fatal);
    // The window and the box are each asked once or not at all: the box is tried after the window
    // has failed, and neither is tried when dialogs are off.
    ASSERT_EQ(platform.shown.size(), c.boxes);
    ASSERT_EQ(platform.box.shown.size(), c.boxes);
    if (c.boxes > 0) {
      EXPECT_EQ(platform.box.shown[0].canIgnore, !c.fatal);
      EXPECT_EQ(platform.box.shown[0].text, platform.shown[0].text);
    }
    EXPECT_EQ(g_ErrorShown, c.ended ? 1 : 0);
    EXPECT_EQ(g_NewRoom, c.ended ? RoomRequest_Abort : -1);
    EXPECT_NE(ErrorLast().find("boom"), std::string::npos);
  }
}

TEST_F(ErrorReportTest, HugeMessagesAreKeptWhole) {
  // 100 KB of text with tabs and line ends: the report, error_last and the
  // dialog text all carry all of it.
  std::string message;
  while (message.size() < 100 * 1024) message += "x\ty\r\n%s%d";
  // Object 99 is not in the table, so this also covers the head for a missing object together with
  // a long message.
  event_.Set(EV_STEP, 0, 99);
  Error_ShowRuntime(message.c_str(), false);
  const std::string last = ErrorLast();
  // The message is full of %s and %d. Finding it unchanged shows that it is carried as plain text
  // and never used as a format.
  EXPECT_NE(last.find(message), std::string::npos);
  // The closing rule and its line end are still the last characters, so the tail was not cut off
  // either.
  EXPECT_EQ(last.substr(last.size() - kHashRule.size() - 1), kHashRule + "\n");
  ASSERT_EQ(platform.shown.size(), 1u);
  EXPECT_EQ(platform.shown[0].text, Error_DialogText(last.c_str()));
  EXPECT_NE(platform.shown[0].text.find("x       y\r\n%s%d"), std::string::npos);

  // Long names in the stack are kept whole as well.
  ErrorContext context = Error_GatherContext();
  context.hasExec = true;
  context.depth = 1;
  // The names are 50000 and 70000 characters long, and the text of the running line has 255.
  context.current = {std::string(50000, 'n'), "c", 1, std::string(255, 't'), true};
  context.callers = {{std::string(70000, 'm'), "d", 2, "", true}};
  const std::string report = Error_ComposeReport(message.c_str(), true, context);
  // A caller with an empty line text still gets its separator, so the entry ends in " - " and the
  // line end.
  EXPECT_NE(report.find("called from - " + std::string(70000, 'm') + " (line 2) - \n"), std::string::npos);
  EXPECT_NE(report.find(" at " + std::string(50000, 'n') + " (line 1) - " + std::string(255, 't')),
            std::string::npos);
}

// The interpreter's fatal errors arrive here: the report is fatal and the
// game ends (a game that returns to another one is not left by the process).
TEST_F(ErrorReportTest, InterpreterFatalErrorsAreReportedHere) {
  platform.display = false;
  // Set only around the call, so the process stays alive for the checks, and switched off again
  // straight afterwards.
  settings_.LaunchedWithExit(true);
  // The arguments are formatted into the message before the report is composed, so the text reads
  // "bad value 5".
  VM_FatalError("bad value %d", 5);
  settings_.LaunchedWithExit(false);
  EXPECT_EQ(ErrorLast(), kHashRule + "\nFATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_player:\n\n\n" +
                             "bad value 5\n" + kHashRule + "\n");
  EXPECT_EQ(g_ErrorShown, 1);
  EXPECT_EQ(g_NewRoom, RoomRequest_Abort);
}

// ---- a fatal report flushes what the game wrote ----

class ErrorReportFlushTest : public SaveAreaFixture {};

TEST_F(ErrorReportFlushTest, FatalReportWritesOpenFilesBeforeTheProcessMayEnd) {
  // With no display the console path is taken, so the functions that show dialogs can be left
  // empty.
  const ErrorDialogPlatform previous = Error_SetDialogPlatform({[] { return false; }, {}, {}, [] {}, {}});
  harness::RunSettings settings;
  settings.RoomRequest(RoomRequest_None);
  harness::ClearErrors();
  LoadSaveFile* file = LoadSave_FOpen("log.txt", "w");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(LoadSave_FPuts(file, "written"), 7u);
  // The text is accepted but held back: the file is not on disk yet, so the check after the report
  // can prove that the report wrote it.
  EXPECT_FALSE(Exists(save + "/log.txt"));
  {
    harness::ErrorCapture capture(harness::FatalErrors::Report);
    Error_Show("boom", true);
  }
  // Read while the file is still open, so the content cannot have come from closing it.
  EXPECT_EQ(ReadFile(save + "/log.txt"), "written");
  LoadSave_FClose(file);
  // This fixture does not have the reset of the one above, so the error state and the posted quit
  // are cleared here by hand.
  harness::ClearErrors();
  MainWindow_TakeQuit();
  Error_SetDialogPlatform(previous);
}

}  // namespace
