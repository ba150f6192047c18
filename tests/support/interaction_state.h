// State of the interaction family that tests set for a while and that goes
// back when the setter goes out of scope (as harness::RunSettings does):
// pointer devices as a step sees them, the double-click setting, the
// high-score table and the splash settings.
#pragma once
#include <cstdint>

#include "game/high_score.h"
#include "input/input_state.h"
#include "input/keyboard_mouse_builtins.h"
#include "run_settings_builder.h"
#include "runner/splash_builtins.h"

namespace harness {

class InteractionState : public detail::ChainedChanges<InteractionState> {
 public:
  // Pointer device 0..9: button 1 held or not, at a window position.
  InteractionState& Pointer(int32_t device, bool held, int32_t x, int32_t y) {
    Change(g_InputState.frame.buttonHeld[device * IO_MOUSE_BUTTONS], Flag(held));
    Change(g_InputState.pointerX[device], x);
    return Change(g_InputState.pointerY[device], y);
  }
  InteractionState& MouseDoubleClick(bool on) { return Change(g_MouseDoubleClickEnabled, on); }
  // An empty high-score table with the default texts and display settings.
  // (The places themselves are emptied, not put back afterwards.)
  InteractionState& FreshHighScores() {
    HighScore_Reset();
    return Change(g_HighScoreDisplay, ::HighScoreDisplay{});
  }
  InteractionState& FreshSplash() { return Change(g_SplashSettings, ::SplashSettings{}); }
};

}  // namespace harness
