// The splash and show rows: the settings they keep, the full-screen and
// main-window flags the show rows set from their argument, and the input
// they forget so that the key that ended a show does not reach the game.
#include <gtest/gtest.h>

#include "builtin_call.h"
#include "game/action_builtins.h"
#include "input/input_state.h"
#include "interaction_state.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "runner/splash_builtins.h"

namespace {

using builtincall::Call;

class SplashBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t id = -1;
    if (!Function_Find("show_text", &id)) Splash_RegisterFunctions();
    if (!Function_Find("action_show_video", &id)) Action_RegisterControlFunctions();
    state_.FreshSplash();
    settings_.FreshInputState();
    IO_Init();
    IO_Update();
  }
  void TearDown() override { IO_End(); }
  harness::RunSettings settings_;
  harness::InteractionState state_;
};

TEST_F(SplashBuiltins, TheSettingsAreKept) {
  Call("splash_set_caption", {std::string("Intro")});
  Call("splash_set_size", {320.0, 200.0});
  Call("splash_set_color", {255.0});
  Call("splash_set_scale", {1.5});
  Call("splash_set_stop_mouse", {0.0});
  EXPECT_EQ(g_SplashSettings.caption, "Intro");
  EXPECT_EQ(g_SplashSettings.width, 320);
  EXPECT_EQ(g_SplashSettings.height, 200);
  EXPECT_EQ(g_SplashSettings.colour, 255);
  EXPECT_EQ(g_SplashSettings.scale, 1.5);
  EXPECT_FALSE(g_SplashSettings.stopMouse);
}

TEST_F(SplashBuiltins, ShowRowsSetFullScreenAgainstTheMainWindowAndForgetTheInput) {
  struct Case {
    const char* name;
    std::vector<builtincall::Arg> args;
    bool full;
  };
  const Case cases[] = {
      {"show_image", {std::string("a.png"), 1.0, 10.0}, true},
      {"show_video", {std::string("a.avi"), 0.0, 1.0}, false},
      {"show_text", {std::string("a.txt"), 1.0, 65280.0, 10.0}, true},
      // The action does show_video's work: the flags, then the video hook,
      // which shows the file here, so nothing is reported.
      {"action_show_video", {std::string("a.avi"), 1.0, 0.0}, true},
      {"action_show_video", {std::string("b.avi"), 0.0, 1.0}, false},
  };
  harness::ErrorCapture errors;
  for (const Case& c : cases) {
    IO_KeyDownMessage(65, false);
    IO_Update();
    ASSERT_TRUE(IO_KeyDown(65));
    Call(c.name, c.args);
    EXPECT_EQ(g_SplashSettings.fullscreen, c.full) << c.name;
    EXPECT_EQ(g_SplashSettings.inMainWindow, !c.full) << c.name;
    EXPECT_FALSE(IO_KeyDown(65)) << c.name;
  }
  EXPECT_TRUE(errors.Empty()) << errors.Reports();
  EXPECT_EQ(g_SplashSettings.colour, 65280);
}

}  // namespace
