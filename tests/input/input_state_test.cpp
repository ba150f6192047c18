// The keyboard and mouse state: window messages reach the frame once per
// step, the current key follows the keys held, typed text with its limits
// and surrogate pairs, the last-character setter, button checks, the key map,
// clearing, and the window keys (sides of the modifiers, Alt+F4).
#include <gtest/gtest.h>

#include "core/run_settings.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "input/window_messages.h"
#include "platform/window_events.h"
#include "run_settings_builder.h"

namespace {

class InputStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.FreshInputState();
    IO_Init();
    // The process's first update starts the message side from the frame;
    // the tests begin after it.
    Step();
  }
  void TearDown() override { IO_End(); }

  static void Step() { IO_Update(); }
  // Types the text one UTF-16 unit at a time.
  static void Type(const std::u16string& units) {
    for (char16_t u : units) IO_CharMessage((uint16_t)u);
  }

  harness::RunSettings settings_;
};

constexpr int32_t kA = 65, kB = 66;

TEST_F(InputStateTest, APressBetweenStepsIsSeenForExactlyOneStep) {
  IO_KeyDownMessage(kA, false);
  IO_KeyUpMessage(kA);
  Step();
  EXPECT_TRUE(IO_KeyPressed(kA));
  EXPECT_TRUE(IO_KeyReleased(kA));
  EXPECT_FALSE(IO_KeyDown(kA));
  Step();
  EXPECT_FALSE(IO_KeyPressed(kA));
  EXPECT_FALSE(IO_KeyReleased(kA));

  // Held across steps: pressed in the first only; repeats never press again.
  IO_KeyDownMessage(kA, false);
  Step();
  EXPECT_TRUE(IO_KeyPressed(kA));
  IO_KeyDownMessage(kA, true);
  Step();
  EXPECT_FALSE(IO_KeyPressed(kA));
  EXPECT_TRUE(IO_KeyDown(kA));
  // Cleared while held: the next repeat holds it again without a press.
  IO_ClearKey(kA);
  EXPECT_FALSE(IO_KeyDown(kA));
  IO_KeyDownMessage(kA, true);
  Step();
  EXPECT_TRUE(IO_KeyDown(kA));
  EXPECT_FALSE(IO_KeyPressed(kA));
}

TEST_F(InputStateTest, TheCurrentKeyFollowsTheKeysStillHeld) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, bool>> messages;  // key, down
    int32_t current;
  };
  const Case cases[] = {
      {"A, B, release B", {{kA, true}, {kB, true}, {kB, false}}, kA},
      {"A, B, release A", {{kA, true}, {kB, true}, {kA, false}}, kB},
      {"A, B, release A, release B", {{kA, true}, {kB, true}, {kA, false}, {kB, false}}, 0},
  };
  for (const Case& c : cases) {
    settings_.FreshInputState();
    IO_Init();
    for (const auto& [key, down] : c.messages) {
      if (down) {
        IO_KeyDownMessage(key, false);
      } else {
        IO_KeyUpMessage(key);
      }
    }
    Step();
    EXPECT_EQ(IO_GetKeyboardKey(), c.current) << c.what;
    EXPECT_EQ(IO_GetKeyboardLastKey(), kB) << c.what;
  }
}

TEST_F(InputStateTest, TypedTextRestartsWhenFullAndBackspaceStopsAtEmpty) {
  std::u16string text;
  for (int i = 0; i < 1023; ++i) text.push_back(u'a' + i % 26);
  Type(text);
  IO_CharMessage(u'Z');
  Step();
  EXPECT_EQ(IO_GetKeyboardString(), std::string(1, (char)('a' + 1022 % 26)) + "Z");

  IO_Clear();
  IO_CharMessage(8);
  Step();
  EXPECT_EQ(IO_GetKeyboardString(), "");
  EXPECT_EQ(IO_GetKeyboardLastChar(), 8);

  // Control characters other than backspace are not stored.
  Type(u"ab\r\tc");
  IO_CharMessage(8);
  Step();
  EXPECT_EQ(IO_GetKeyboardString(), "ab");

  // A set text keeps its first 1024 characters; the next typed one restarts
  // the text from the last of them.
  IO_SetKeyboardString((std::string(1023, 'x') + "y" + std::string(976, 'z')).c_str());
  EXPECT_EQ(IO_GetKeyboardString(), std::string(1023, 'x') + "y");
  IO_CharMessage(u'!');
  Step();
  EXPECT_EQ(IO_GetKeyboardString(), "y!");
}

TEST_F(InputStateTest, CharactersBeyondSixteenBitsReadBackAsOneCharacter) {
  // U+1F600 typed as its surrogate pair, then a lone high surrogate.
  Type(u"a\U0001F600");
  Step();
  EXPECT_EQ(IO_GetKeyboardString(), "a\xF0\x9F\x98\x80");
  IO_CharMessage(0xD83D);
  Step();
  EXPECT_EQ(IO_GetKeyboardString(), "a\xF0\x9F\x98\x80\xEF\xBF\xBD");

  IO_SetKeyboardString("\xF0\x9F\x98\x80z");
  EXPECT_EQ(IO_GetKeyboardString(), "\xF0\x9F\x98\x80z");
  IO_SetKeyboardString(nullptr);
  EXPECT_EQ(IO_GetKeyboardString(), "");
}

TEST_F(InputStateTest, TheLastCharacterSetterTakesTheFirstCharacterWhole) {
  struct Case {
    const char* text;
    uint16_t unit;
  };
  const Case cases[] = {{"\xC3\xA9t\xC3\xA9", 0xE9}, {"Ab", 'A'}, {"", 0}, {"\xF0\x9F\x98\x80", 0xFFFD}};
  for (const Case& c : cases) {
    IO_SetKeyboardLastChar(c.text);
    EXPECT_EQ(IO_GetKeyboardLastChar(), c.unit) << c.text;
    // The message side has it too: the next step keeps it.
    Step();
    EXPECT_EQ(IO_GetKeyboardLastChar(), c.unit) << c.text;
  }
}

TEST_F(InputStateTest, MouseButtonChecksAndSetters) {
  Step();
  struct Case {
    int32_t code;
    bool none, leftHeld;
  };
  const Case cases[] = {{0, true, false}, {-1, false, true}, {1, false, true}, {2, false, false}, {5, false, false}};
  for (const Case& c : cases) EXPECT_EQ(IO_CheckMouseButton(c.code, 0), c.none) << c.code;
  IO_MouseDownMessage(1, 10, 20);
  Step();
  for (const Case& c : cases) EXPECT_EQ(IO_CheckMouseButton(c.code, 0), c.leftHeld) << c.code;
  EXPECT_TRUE(IO_CheckMouseButtonPressed(1, 0));
  EXPECT_EQ(IO_DeviceMouseRawX(0), 10);
  EXPECT_EQ(IO_DeviceMouseRawY(0), 20);
  EXPECT_EQ(IO_GetMouseButton(0), 1);
  IO_MouseUpMessage(1, 11, 21);
  Step();
  EXPECT_TRUE(IO_CheckMouseButtonReleased(-1, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_EQ(IO_GetMouseLastButton(0), 1);

  IO_SetMouseButton(0, 0);  // 0 is not a button: no effect
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  IO_SetMouseButton(3, 0);
  EXPECT_EQ(IO_GetMouseButton(0), 3);
  IO_SetKeyboardKey(kA);
  EXPECT_EQ(IO_GetKeyboardKey(), kA);
  Step();  // both were set on the frame only
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_EQ(IO_GetKeyboardKey(), 0);
}

TEST_F(InputStateTest, AKeyMappedAboveTheKeysIsNotSeen) {
  IO_SetKeyMap(kA, 300);
  IO_KeyDownMessage(kA, false);
  Step();
  EXPECT_FALSE(IO_KeyDown(kA));
  EXPECT_EQ(IO_GetKeyboardLastKey(), 0);
  IO_SetKeyMap(kB, kA);
  IO_KeyDownMessage(kB, false);
  Step();
  EXPECT_TRUE(IO_KeyDown(kA));
  EXPECT_FALSE(IO_KeyDown(kB));
  EXPECT_EQ(IO_MapKey(300), 300);
  IO_ResetKeyMap();
  EXPECT_EQ(IO_MapKey(kB), kB);
}

TEST_F(InputStateTest, ClearingForgetsTextKeysAndButtonsOnBothSides) {
  Type(u"hi");
  IO_KeyDownMessage(kA, false);
  IO_MouseDownMessage(2, 0, 0);
  IO_WheelUpMessage();
  Step();
  IO_KeyDownMessage(kB, false);  // waiting on the message side
  IO_Clear();
  EXPECT_EQ(IO_GetKeyboardString(), "");
  EXPECT_FALSE(IO_KeyDown(kA));
  EXPECT_FALSE(IO_CheckMouseButton(-1, 0));
  EXPECT_FALSE(IO_WheelUp(0));
  Step();
  EXPECT_FALSE(IO_KeyDown(kB));
  EXPECT_FALSE(IO_KeyPressed(kB));
  EXPECT_EQ(IO_GetKeyboardString(), "");
}

WindowEvent Key(WindowEventKind kind, int32_t key, int32_t side = 0, bool alt = false) {
  WindowEvent e;
  e.kind = kind;
  e.key = key;
  e.sideKey = side;
  e.alt = alt;
  return e;
}

TEST_F(InputStateTest, WindowKeysReportTheModifiersWithTheirSide) {
  struct Case {
    int32_t key, side;
  };
  const Case cases[] = {{16, 160}, {16, 161}, {17, 163}, {18, 165}};
  for (const Case& c : cases) {
    MainWindow_HandleEvent(Key(WindowEventKind::KeyDown, c.key, c.side));
    Step();
    EXPECT_TRUE(IO_KeyPressed(c.key) && IO_KeyPressed(c.side)) << c.side;
    MainWindow_HandleEvent(Key(WindowEventKind::KeyUp, c.key, c.side));
    Step();
    EXPECT_TRUE(IO_KeyReleased(c.key) && IO_KeyReleased(c.side)) << c.side;
  }
  // Keys that type a control character do so (backspace deletes).
  WindowEvent text;
  text.kind = WindowEventKind::Text;
  std::snprintf(text.text, sizeof text.text, "%s", "x\xC3\xA9");
  MainWindow_HandleEvent(text);
  MainWindow_HandleEvent(Key(WindowEventKind::KeyDown, 8));
  Step();
  EXPECT_EQ(IO_GetKeyboardString(), "x");
  // Leaving the application forgets everything.
  MainWindow_HandleEvent(Key(WindowEventKind::KeyDown, kA));
  WindowEvent lost;
  lost.kind = WindowEventKind::FocusLost;
  MainWindow_HandleEvent(lost);
  Step();
  EXPECT_FALSE(IO_KeyDown(kA));
  EXPECT_EQ(IO_GetKeyboardString(), "");
}

TEST_F(InputStateTest, AltF4ClosesTheWindowOrEndsAGameStartedWithAnExitGame) {
  settings_.LaunchedWithExit(false);
  MainWindow_HandleEvent(Key(WindowEventKind::KeyDown, 115, 0, true));
  EXPECT_TRUE(MainWindow_TakeQuit());
  Step();
  EXPECT_FALSE(IO_KeyPressed(115));

  settings_.LaunchedWithExit(true).RoomRequest(RoomRequest_None);
  MainWindow_HandleEvent(Key(WindowEventKind::KeyDown, 115, 0, true));
  EXPECT_FALSE(MainWindow_TakeQuit());
  EXPECT_EQ(g_NewRoom, RoomRequest_EndGame);
  Step();
  EXPECT_TRUE(IO_KeyPressed(115));
}

TEST(WindowEventKeysTest, ScancodesGiveVirtualKeysAndBack) {
  // SDL scancodes: A 4, 1 30, 0 39, Return 40, F1 58, Left 80, keypad 0 98.
  struct Case {
    int32_t scancode, key;
  };
  const Case cases[] = {{4, 'A'}, {30, '1'}, {39, '0'}, {40, 13}, {58, 112}, {80, 37}, {98, 96}, {225, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(WindowEvents_VirtualKey(c.scancode, 0), c.key) << c.scancode;
    EXPECT_EQ(WindowEvents_VirtualKey(WindowEvents_ScancodeOf(c.key), 0), c.key) << c.key;
  }
  // Letters follow the layout's symbol: the key labelled 'z' on the A key's place.
  EXPECT_EQ(WindowEvents_VirtualKey(4, 'z'), 'Z');
  EXPECT_EQ(WindowEvents_ScancodeOf(161), 229);  // right Shift
  EXPECT_EQ(WindowEvents_ScancodeOf(255), -1);
}

}  // namespace

namespace {

// Pointer record 0 of the live block follows the left button and the pointer;
// the frame copy is the main loop's to fill, and starting input clears it.
TEST_F(InputStateTest, TheLeftButtonAndThePointerWritePointerRecordZero) {
  settings_.TouchInput(3, 77);  // the reserved word is never written
  settings_.TouchInput(4, 9);
  IO_MouseDownMessage(1, 40, -3);
  EXPECT_EQ(g_TouchInput[0], 0x80000003u);
  EXPECT_EQ((int32_t)g_TouchInput[1], 40);
  EXPECT_EQ((int32_t)g_TouchInput[2], -3);
  EXPECT_EQ(g_TouchInput[3], 77u);
  EXPECT_EQ(g_TouchInput[4], 0u);
  // Other buttons leave the record alone.
  IO_MouseDownMessage(2, 1, 1);
  IO_MouseUpMessage(2, 1, 1);
  EXPECT_EQ(g_TouchInput[0], 0x80000003u);
  EXPECT_EQ((int32_t)g_TouchInput[1], 40);
  IO_MouseUpMessage(1, 41, 5);
  EXPECT_EQ(g_TouchInput[0], 0u);
  EXPECT_EQ((int32_t)g_TouchInput[1], 41);
  // A step moves the pointer's position into the record, state untouched.
  IO_PointerMessage(120, 90);
  settings_.TouchInput(4, 5);
  Step();
  EXPECT_EQ(g_TouchInput[0], 0u);
  EXPECT_EQ((int32_t)g_TouchInput[1], 120);
  EXPECT_EQ((int32_t)g_TouchInput[2], 90);
  EXPECT_EQ(g_TouchInput[3], 77u);
  EXPECT_EQ(g_TouchInput[4], 0u);
  // Records past 0 are never written.
  for (int32_t w = IO_POINTER_RECORD_WORDS; w < TOUCH_INPUT_WORDS; ++w) ASSERT_EQ(g_TouchInput[w], 0u) << w;
  settings_.TouchInputFrame(0, 1);
  IO_End();
  IO_Init();
  EXPECT_EQ(g_TouchInputFrame[0], 0u);
}

}  // namespace
