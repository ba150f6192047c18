// The dialog windows on an X server of the test's own (Xvfb), no test hook:
// keys, typed text and clicks put on SDL's event queue as the window system
// would send them reach a modal dialog through its own event loop and an
// asynchronous one through the game's event pump; the answers reach the
// built-ins and the dialog event, and the game is not held up while an
// asynchronous dialog is open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "event_map_text.h"
#include "game/input_query.h"
#include "io/async_requests.h"
#include "platform/dialog_window.h"
#include "platform/event_pump.h"
#include "script/function_registry.h"
#include "x_server.h"

namespace {

using builtincall::Number;

DialogInput Key(DialogKey key) { return {DialogInput::Key, key, "", 0, 0}; }
DialogInput Text(const std::string& text) { return {DialogInput::Text, DialogKey::None, text, 0, 0}; }

// The inputs each modal dialog gets as it opens, in order.
std::vector<std::vector<DialogInput>> s_Script;
int s_ModalOpened = 0;

void PushScript(bool modal) {
  if (!modal) return;
  ++s_ModalOpened;
  if (s_Script.empty()) return;
  for (const DialogInput& input : s_Script.front()) EXPECT_TRUE(DialogWindow_PushInput(true, input));
  s_Script.erase(s_Script.begin());
}

std::vector<std::string> s_Events;

void Perform(int32_t number) {
  s_Events.push_back(event_map_text::AsyncEventLine(number, {"id", "result", "status", "username", "password"}));
}

class DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AsyncRequests_ResetRunState();
    InputQuery_Reset();
    InputQuery_SetAnswerHook(nullptr);
    int32_t id = -1;
    if (!Function_Find("get_string", &id)) InputQuery_RegisterFunctions();
    s_Script.clear();
    s_Events.clear();
    s_ModalOpened = 0;
    x_ = std::make_unique<harness::XServer>();
    if (!x_->Running()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    if (DialogWindow_FontPath().empty()) GTEST_SKIP() << "no sans-serif font is installed";
    EventPump_Init(true);
    DialogWindow_SetOpenedNotice(PushScript);
  }
  void TearDown() override {
    DialogWindow_SetOpenedNotice(nullptr);
    AsyncRequests_ResetRunState();
    InputQuery_Reset();
    // SDL lets go of the display before the server goes.
    DialogWindow_End();
    EventPump_Shutdown();
    x_.reset();
  }
  static std::string Id(double id) {
    char text[32];
    std::snprintf(text, sizeof text, " id=%g", id);
    return text;
  }
  // Pumps the game's events until the asynchronous dialog has closed
  // (bounded).
  static void PumpUntilAnswered() {
    for (int i = 0; i < 200 && DialogWindow_AsyncOpen(); ++i) {
      EventPump_Pump();
      if (DialogWindow_AsyncOpen()) ::usleep(10000);
    }
  }
  // The middle of a control of the dialog as the layer lays it out.
  static DialogInput ClickAt(DialogForm form, const std::string& message, DialogBox::Control control, bool down) {
    std::string error;
    std::unique_ptr<DialogFont> font = DialogFont::Open(DialogWindow_FontPath(), DIALOG_FONT_PIXELS, &error);
    DialogContent content;
    content.form = form;
    content.message = message;
    const DialogRect r = DialogBox(content, font.get()).RectOf(control);
    return {down ? DialogInput::ButtonDown : DialogInput::ButtonUp, DialogKey::None, "", r.x + r.w / 2,
            r.y + r.h / 2};
  }
  std::unique_ptr<harness::XServer> x_;
};

TEST_F(DialogWindowTest, ModalTextInputAnswersTheBuiltinWithWhatWasTyped) {
  s_Script = {{Key(DialogKey::Backspace), Text("b \xC3\xA9\xE2\x82\xAC"), Key(DialogKey::Backspace),
               Key(DialogKey::Enter)},
              {Text("ignored"), Key(DialogKey::Escape)},
              {Text("12abc"), Key(DialogKey::Enter)}};
  RValue text = builtincall::Call("get_string", {"Name?", "Bob"});
  EXPECT_STREQ(text.str ? text.str->text : "<none>", "Bob \xC3\xA9");
  RValue_Free(&text);
  text = builtincall::Call("get_string", {"Name?", "Bob"});
  EXPECT_STREQ(text.str ? text.str->text : "<none>", "");
  RValue_Free(&text);
  EXPECT_EQ(Number("get_integer", {"How many?", 3.0}), 312);  // typed after the default "3"
  EXPECT_EQ(s_ModalOpened, 3);
}

TEST_F(DialogWindowTest, ModalQuestionTakesClicksAndIgnoresEscape) {
  s_Script = {{Key(DialogKey::Escape), Key(DialogKey::Enter)},
              {ClickAt(DialogForm::Question, "Sure?", DialogBox::Cancel, true),
               ClickAt(DialogForm::Question, "Sure?", DialogBox::Cancel, false)},
              {ClickAt(DialogForm::Question, "Sure?", DialogBox::Ok, true),
               ClickAt(DialogForm::Question, "Sure?", DialogBox::Ok, false)}};
  EXPECT_EQ(Number("show_question", {"Sure?"}), 1);  // Escape did not answer No
  EXPECT_EQ(Number("show_question", {"Sure?"}), 0);
  EXPECT_EQ(Number("show_question", {"Sure?"}), 1);
}

// A quit request closes the modal dialog unanswered and stays for the game.
TEST_F(DialogWindowTest, AQuitRequestEndsTheModalLoopAndStaysQueued) {
  s_Script = {{DialogInput{DialogInput::Quit, DialogKey::None, "", 0, 0}}};
  EXPECT_EQ(Number("show_question", {"Sure?"}), 0);
  // SDL ends a poll at the mark it leaves where a pump's events end; the
  // request is within the next few pumps.
  bool quit = false;
  for (int i = 0; i < 5 && !quit; ++i) quit = EventPump_Pump();
  EXPECT_TRUE(quit);
}

TEST_F(DialogWindowTest, AsynchronousDialogsStayOpenBesideTheGameAndPostTheirAnswers) {
  const double login = Number("get_login_async", {"user", "pass"});
  const double message = Number("show_message_async", {"Saved"});
  // The built-ins returned with the login window open; the message waits.
  EXPECT_TRUE(DialogWindow_AsyncOpen());
  EXPECT_EQ(InputQuery_Queued(), 2);
  EventPump_Pump();
  AsyncRequests_Deliver(Perform);
  EXPECT_TRUE(s_Events.empty());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(DialogWindow_PushInput(false, Key(DialogKey::Backspace)));
  ASSERT_TRUE(DialogWindow_PushInput(false, Text("bob")));
  ASSERT_TRUE(DialogWindow_PushInput(false, Key(DialogKey::Tab)));
  ASSERT_TRUE(DialogWindow_PushInput(false, Text("!")));
  ASSERT_TRUE(DialogWindow_PushInput(false, Key(DialogKey::Enter)));
  PumpUntilAnswered();
  EXPECT_FALSE(DialogWindow_AsyncOpen());
  AsyncRequests_Deliver(Perform);
  ASSERT_EQ(s_Events.size(), 1u);
  EXPECT_EQ(s_Events[0], "63" + Id(login) + " status=4 username='bob' password='pass!'");
  // The delivery opened the message; its close box answers OK.
  ASSERT_TRUE(DialogWindow_AsyncOpen());
  ASSERT_TRUE(DialogWindow_PushInput(false, DialogInput{DialogInput::Close, DialogKey::None, "", 0, 0}));
  PumpUntilAnswered();
  AsyncRequests_Deliver(Perform);
  ASSERT_EQ(s_Events.size(), 2u);
  EXPECT_EQ(s_Events[1], "63" + Id(message) + " status=1");
  EXPECT_EQ(InputQuery_Queued(), 0);
}

}  // namespace
