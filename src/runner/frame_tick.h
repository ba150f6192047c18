// The frame tick: waits for the frame time, counts frames per second, runs
// one game step and acts on the room-change request; the start of the main
// loop and of the game, and the switch between rooms.
#pragma once
#include <cstdint>

#include "core/run_settings.h"

// The random seed of every game start and restart.
constexpr uint32_t RUN_RANDOM_SEED = 2101988;

// Frame timing (microseconds of Timing_Time).
extern int64_t g_FrameStartTime;       // when the previous tick finished waiting
extern int64_t g_LastSecondTime;       // the last whole-second change
extern int32_t g_FrameCountThisSecond;
extern int32_t g_Fps;                  // fps: frames counted in the last whole second
extern int32_t g_TargetFps;            // the rate aimed at by the current tick
extern int64_t g_FrameWait;            // microseconds waited in the current tick
extern int32_t g_DisplayResetCountdown;  // frames until the device reset

// One frame tick (called by the main loop once per iteration); answers the
// rate aimed at.
int32_t RoomSpeedSync();
// Start of the main loop: starts the game when it is not running yet.
void Run_Start();
// The game's start (also after a restart): defaults, then the first room.
void Run_GameStart();
// Resets the frame timing and logs the main-loop banner.
void Run_EnterMainLoop();
// Ends the current room and starts room n.
void Room_Switch(int32_t room);
// Performs the queued game load.
void Run_LoadRequested();
