// The frame tick: waits for the frame time, counts frames per second, runs
// one game step and acts on the room-change request; the start of the main
// loop and of the game, and the switch between rooms.
#pragma once
#include <cstdint>

#include "core/run_settings.h"
#include "game/game_clock.h"
#include "graphics/window_control.h"

// The random seed of every game start and restart.
constexpr uint32_t RUN_RANDOM_SEED = 2101988;

// Frame timing (microseconds of Timing_Time), as a run starts with it.
struct FrameTickState {
  int64_t frameStartTime = 0;       // when the previous tick finished waiting
  int64_t lastSecondTime = 0;       // the last whole-second change
  int32_t frameCountThisSecond = 0;
  int32_t targetFps = 60;           // the rate aimed at by the current tick
  int64_t frameWait = 0;            // microseconds waited in the current tick
};
extern FrameTickState g_FrameTickState;

inline int64_t& g_FrameStartTime = g_FrameTickState.frameStartTime;
inline int64_t& g_LastSecondTime = g_FrameTickState.lastSecondTime;
inline int32_t& g_FrameCountThisSecond = g_FrameTickState.frameCountThisSecond;
inline int32_t& g_TargetFps = g_FrameTickState.targetFps;
inline int64_t& g_FrameWait = g_FrameTickState.frameWait;
// Frames until the device reset; the window operations set it.
inline int32_t& g_DisplayResetCountdown = g_WindowState.displayChangeCountdown;

// Puts the frame timing back as a fresh run has it (Runner_ResetRunState).
void FrameTick_Reset();

// One frame tick (called by the main loop once per iteration); answers the
// rate aimed at.
int32_t RoomSpeedSync();
// Start of the main loop: starts the game when it is not running yet.
void Run_Start();
// The game's start (also after a restart): defaults, then the first room
// (not while the game is held for the debugger).
void Run_GameStart();
// Enters the first room of the room order (the end of Run_GameStart; the
// debugger's tick calls it when it lets a held game go).
void Run_EnterFirstRoom();
// Resets the frame timing and logs the main-loop banner.
void Run_EnterMainLoop();
// Ends the current room and starts room n.
void Room_Switch(int32_t room);
// Performs the queued game load.
void Run_LoadRequested();
