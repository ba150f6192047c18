// The dialogs: asynchronous requests queue and open one at a time, each
// answer arriving as dialog event 63 with its own map; the modal runners
// answer the calling built-in; a run without a window answers every dialog as
// cancelled at once and says so; typed texts are bounded as the edit fields
// and text buffers bound them (checked against Python's UTF-8 and UTF-16).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "event_map_text.h"
#include "game/input_query.h"
#include "io/async_requests.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "script/function_registry.h"

namespace {

using builtincall::Number;

// Dialogs in the order they were offered to the hook. Entries stay until the next SetUp, so the
// tests index from the start or use back() for the latest one.
std::vector<DialogShown> s_Shown;
std::vector<DialogAnswer> s_Answers;  // used in order; none left: cancelled
// While true, the hook records a dialog but gives no answer, so it stays open until
// InputQuery_AnswerOpenDialog closes it or the state is reset.
bool s_LeaveOpen = false;

// Stands in for the user. It records the dialog before choosing what to do, so dialogs left open
// are counted too. With no answers queued it still returns true and leaves *answer as it was
// passed in.
bool Hook(const DialogShown& dialog, DialogAnswer* answer) {
  s_Shown.push_back(dialog);
  if (s_LeaveOpen) return false;
  if (!s_Answers.empty()) {
    *answer = s_Answers.front();
    s_Answers.erase(s_Answers.begin());
  }
  return true;
}

// The event maps a pass delivered, as "key=value" texts in key order.
std::vector<std::string> s_Events;

// The callback handed to AsyncRequests_Deliver. The expected texts show that a listed key missing
// from the event's map is left out of the line, so one list serves the plain dialogs and the
// logins.
void Perform(int32_t number) {
  s_Events.push_back(event_map_text::AsyncEventLine(number, {"id", "result", "value", "status", "username", "password"}));
}

class InputQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AsyncRequests_ResetRunState();
    InputQuery_Reset();
    int32_t id = -1;
    // Registers only when the lookup fails, so later tests in the same process do not register the
    // built-ins a second time.
    if (!Function_Find("get_string", &id)) InputQuery_RegisterFunctions();
    s_Shown.clear();
    s_Answers.clear();
    s_Events.clear();
    s_LeaveOpen = false;
    InputQuery_SetAnswerHook(Hook);
  }
  void TearDown() override {
    // The hook and its answers are static and outlive the fixture, so the hook is detached here
    // before the queues are reset.
    InputQuery_SetAnswerHook(nullptr);
    AsyncRequests_ResetRunState();
    InputQuery_Reset();
  }
  static void Pass() { AsyncRequests_Deliver(Perform); }
  // %g prints a whole number without decimals, so an id of 3.0 gives "id=3", the form the event
  // lines are compared in.
  static std::string Id(double id) {
    char text[32];
    std::snprintf(text, sizeof text, "id=%g", id);
    return text;
  }
  // An accepted answer. The second text is used only by logins, where text is the user name and
  // second the password.
  static DialogAnswer Ok(const std::string& text, const std::string& second = "") { return {true, text, second}; }
  harness::RunSettings settings_;
};

TEST_F(InputQueryTest, AsynchronousDialogsOpenOneAfterTheOtherAndDeliverTheirOwnIds) {
  // The third answer is a cancel, yet the message box below still reports status=1 and has no
  // result or value.
  s_Answers = {Ok("first"), Ok("1"), {}};
  const double a = Number("get_string_async", {"Name?", "def"});
  const double b = Number("show_question_async", {"Sure?"});
  const double c = Number("show_message_async", {"Done"});
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  ASSERT_EQ(s_Shown.size(), 1u);  // only the oldest opens
  EXPECT_EQ(s_Shown[0].kind, DIALOG_KIND_INPUT);
  EXPECT_EQ(s_Shown[0].message, "Name?");
  EXPECT_EQ(s_Shown[0].defaultText, "def");
  EXPECT_FALSE(s_Shown[0].modal);
  Pass();
  EXPECT_EQ(s_Events, (std::vector<std::string>{"63 " + Id(a) + " result='first' value=0 status=1"}));
  ASSERT_EQ(s_Shown.size(), 2u);  // the next opened with that delivery
  EXPECT_EQ(s_Shown[1].kind, DIALOG_KIND_QUESTION);
  Pass();
  // One pass delivers one event, so the two dialogs left need two passes.
  Pass();
  EXPECT_EQ(s_Events, (std::vector<std::string>{"63 " + Id(a) + " result='first' value=0 status=1",
                                                "63 " + Id(b) + " result='1' value=1 status=1",
                                                "63 " + Id(c) + " status=1"}));
  EXPECT_EQ(InputQuery_Queued(), 0);
  EXPECT_EQ(g_AsyncRequests, nullptr);
}

TEST_F(InputQueryTest, NumbersLoginsAndCancelsReportAsTheirKindSays) {
  // One answer for each request below, in order. The last is a cancel that still carries typed
  // text, which must not reach the event: its result is empty.
  s_Answers = {Ok("12abc"), Ok("abc"), {}, Ok("", "secret"), Ok("abc", "pw"), {}, {false, "typed", ""}};
  const double i1 = Number("get_integer_async", {"How many?", 5.0});
  Pass();
  const double i2 = Number("get_integer_async", {"How many?", 5.0});
  Pass();
  const double q = Number("show_question_async", {"Sure?"});
  Pass();
  // This login is accepted with an empty user name and reports status=0 but keeps its password.
  // The next has a user name and reports status=4, and the third is a plain cancel with both texts
  // empty.
  const double l1 = Number("get_login_async", {"user", "pass"});
  Pass();
  const double l2 = Number("get_login_async", {"user", "pass"});
  Pass();
  const double l3 = Number("get_login_async", {"user", "pass"});
  Pass();
  const double i3 = Number("get_string_async", {"Name?", ""});
  Pass();
  // The default number 5.0 is shown as "5", without decimals.
  EXPECT_EQ(s_Shown[0].defaultText, "5");
  EXPECT_EQ(s_Shown[3].caption, "Login");
  EXPECT_EQ(s_Shown[3].message, "user");
  EXPECT_EQ(s_Shown[3].defaultText, "pass");
  EXPECT_EQ(s_Events, (std::vector<std::string>{
                          "63 " + Id(i1) + " result='12abc' value=12 status=1",
                          "63 " + Id(i2) + " result='abc' value=0 status=1",
                          "63 " + Id(q) + " result='' value=0 status=0",
                          "63 " + Id(l1) + " status=0 username='' password='secret'",
                          "63 " + Id(l2) + " status=4 username='abc' password='pw'",
                          "63 " + Id(l3) + " status=0 username='' password=''",
                          "63 " + Id(i3) + " result='' value=0 status=0",
                      }));
}

TEST_F(InputQueryTest, AnOpenDialogHoldsTheQueueUntilItIsAnswered) {
  s_LeaveOpen = true;
  const double a = Number("show_question_async", {"One?"});
  // Queued behind the open dialog. Its id is not kept because its event is not delivered within
  // this test.
  Number("show_question_async", {"Two?"});
  Pass();
  EXPECT_TRUE(s_Events.empty());
  // A modal dialog meanwhile answers its own built-in and leaves the request.
  s_LeaveOpen = false;
  s_Answers = {Ok("1")};
  EXPECT_EQ(Number("show_question", {"Modal?"}), 1);
  Pass();
  EXPECT_TRUE(s_Events.empty());
  EXPECT_TRUE(InputQuery_AnswerOpenDialog({false, "", ""}));
  EXPECT_FALSE(InputQuery_AnswerOpenDialog({true, "", ""}));  // no dialog open until the delivery
  // This delivers only the answer to "One?". "Two?" opens with the delivery and, with no answers
  // left, is cancelled, but its own event would need another pass.
  Pass();
  EXPECT_EQ(s_Events, (std::vector<std::string>{"63 " + Id(a) + " result='' value=0 status=0"}));
}

TEST_F(InputQueryTest, ModalRunnersAnswerTheBuiltinsAndHashesBreakLines) {
  settings_.PackageV2(false);
  s_Answers = {Ok("typed"), {}, Ok("42.5x"), {}, Ok("1"), {}};
  RValue text = builtincall::Call("get_string", {"Prompt", 12.5});
  EXPECT_STREQ(text.str->text, "typed");
  RValue_Free(&text);
  // A number given as the default text is shown with two decimals: 12.5 becomes "12.50".
  EXPECT_EQ(s_Shown.back().defaultText, "12.50");
  EXPECT_TRUE(s_Shown.back().modal);
  // A cancelled get_string returns the empty string, not the default "a".
  text = builtincall::Call("get_string", {"Prompt", "a"});
  EXPECT_STREQ(text.str->text, "");
  RValue_Free(&text);
  // The leading number is read and the rest dropped, and the fraction survives although the
  // built-in asks for an integer.
  EXPECT_EQ(Number("get_integer", {"Prompt", 3.0}), 42.5);
  // Cancelled: the result stays as the caller passed it in (0 here).
  EXPECT_EQ(Number("get_integer", {"Prompt", 3.0}), 0);
  // The C++ literal \\# is a backslash and a hash in the text. That pair becomes a plain hash,
  // while a bare hash becomes a carriage return.
  EXPECT_EQ(Number("show_question", {"Line one#line two\\#three"}), 1);
  EXPECT_EQ(s_Shown.back().message, "Line one\rline two#three");
  EXPECT_EQ(Number("show_question", {"No?"}), 0);
}

TEST_F(InputQueryTest, WithoutAWindowEveryDialogIsCancelledAndSaysSo) {
  InputQuery_SetAnswerHook(nullptr);
  settings_.Headless(true);
  harness::ErrorCapture capture;
  EXPECT_EQ(Number("show_question", {"Sure?"}), 0);
  RValue text = builtincall::Call("get_string", {"Name?", "default"});
  EXPECT_STREQ(text.str->text, "");
  RValue_Free(&text);
  const double id = Number("get_login_async", {"u", "p"});
  Pass();
  EXPECT_EQ(s_Events, (std::vector<std::string>{"63 " + Id(id) + " status=0 username='' password=''"}));
  // Each warning is a line of its own: the next output starts on a new line.
  EXPECT_EQ(capture.ReportCount("is answered as cancelled\n"), 3u);
  EXPECT_EQ(capture.ReportCount("the question \"Sure?\" is answered as cancelled\n"), 1u);
}

// The edit field keeps 4,096 UTF-16 units; the text buffer 8,193 bytes,
// ending on a whole character.
TEST_F(InputQueryTest, TypedTextsAreBoundedByTheFieldAndTheBuffer) {
  // Each text meets a different bound. 9000 one-byte letters stop at 4096 units. 5000 three-byte
  // characters keep 4096 in the field, 12288 bytes, and the buffer then cuts them to 2731
  // characters, 8193 bytes. 3000 four-byte characters take two units each, so 2048 remain, 8192
  // bytes, which fit. The last passes unchanged.
  const std::vector<std::string> typed = {std::string(9000, 'a'), [] {
                                            std::string s;
                                            for (int i = 0; i < 5000; ++i) s += "\xE2\x82\xAC";
                                            return s;
                                          }(),
                                          [] {
                                            std::string s;
                                            for (int i = 0; i < 3000; ++i) s += "\xF0\x9F\x98\x80";
                                            return s;
                                          }(),
                                          "short \xC3\xA9"};
  std::string input;
  for (const std::string& t : typed) input += t + "\n";
  // The model applies the bounds in the same order, field first and then buffer. It stops before a
  // character whose units would pass 4096, and errors='ignore' drops a character split by the byte
  // cut.
  const std::vector<std::string> lengths = oracle::RunPython(R"(
import sys
for line in open(sys.argv[1], encoding='utf-8'):
    s = line.rstrip('\n')
    units, kept = 0, ''
    for ch in s:
        n = len(ch.encode('utf-16-le')) // 2
        if units + n > 4096: break
        units += n
        kept += ch
    data = kept.encode('utf-8')
    cut = data[:8193].decode('utf-8', errors='ignore').encode('utf-8')
    print(len(data) if len(data) <= 8193 else len(cut))
)", input);
  ASSERT_EQ(lengths.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    s_Answers = {Ok(typed[i])};
    RValue text = builtincall::Call("get_string", {"?", ""});
    const std::string got = text.str ? text.str->text : "";
    RValue_Free(&text);
    EXPECT_EQ(std::to_string(got.size()), lengths[i]) << i;
    // The length alone would not show altered characters, so the result must also be a prefix of
    // what was typed.
    EXPECT_EQ(got, typed[i].substr(0, got.size()));
    // Asynchronous answers are bounded alike.
    s_Answers = {Ok(typed[i])};
    Number("get_string_async", {"?", ""});
    Pass();
    ASSERT_FALSE(s_Events.empty());
    // Compares lengths only: the offset of result=', its 8 characters, the bounded text, then the
    // fixed tail. A longer or shorter asynchronous text would change the total.
    EXPECT_EQ(s_Events.back().size(), s_Events.back().find("result='") + 8 + got.size() + std::string("' value=0 status=1").size())
        << i;
  }
}

}  // namespace
