// The run state of the game in play that every run starts from: score,
// lives and health with their captions, the transition, the cursor.
// Runner_ResetRunState puts it back, and with it the application surface's
// state, which lives with the surfaces (graphics/surfaces.h), and the
// draw-event switch (graphics/display_builtins.h).
#pragma once
#include <cstdint>

#include "graphics/display_builtins.h"
#include "graphics/surfaces.h"

// Put back by Run_InitRunGlobals and Runner_ResetRunState. The caption texts
// live in g_StringBuiltinVars (script/variables.h); the main-loop flag
// g_GameRunning in runner/entry.h; g_GamePaused in core/run_settings.h.
struct RunState {
  int32_t transitionKind = 0;
  int32_t score = 0;
  uint8_t showScore = 1;
  uint8_t captionSetByScript = 0;
  int32_t lives = -1;
  uint8_t showLives = 0;
  double health = 100.0;
  uint8_t showHealth = 0;
  int32_t viewCurrent = 0;
  int32_t cursorSprite = -1;
  int32_t roomStepCount = 0;
  int32_t gameId = 0;
};
extern RunState g_RunState;

inline int32_t& g_TransitionKind = g_RunState.transitionKind;
inline int32_t& g_Score = g_RunState.score;
inline uint8_t& g_ShowScore = g_RunState.showScore;
inline uint8_t& g_CaptionSetByScript = g_RunState.captionSetByScript;
inline int32_t& g_Lives = g_RunState.lives;
inline uint8_t& g_ShowLives = g_RunState.showLives;
inline double& g_Health = g_RunState.health;
inline uint8_t& g_ShowHealth = g_RunState.showHealth;
inline int32_t& g_ViewCurrent = g_RunState.viewCurrent;
inline int32_t& g_CursorSprite = g_RunState.cursorSprite;
inline int32_t& g_RoomStepCount = g_RunState.roomStepCount;
// Kept with the display built-ins that switch it.
inline uint8_t& g_DrawEventEnabled = g_DisplaySwitches.drawEventEnabled;
inline int32_t& g_GameId = g_RunState.gameId;
