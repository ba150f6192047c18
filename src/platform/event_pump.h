// The window-event source of the main loop: SDL's event queue, or nothing at
// all for unattended runs.
#pragma once
#include <cstdint>

#include "platform/window_events.h"

// Starts the event source; with `useDisplay` false (-headless) the pump stays
// idle. Without a display the queue still carries the quit request that an
// interrupt from the terminal (SIGINT, SIGTERM) makes.
void EventPump_Init(bool useDisplay);
// Where the pump hands the window's keyboard, pointer, focus and size events.
void EventPump_SetSink(WindowEventSink sink);
WindowEventSink EventPump_Sink();
// Handles every pending event. Returns true when a quit request was taken
// (the events behind it stay queued for the next call).
bool EventPump_Pump();
// True while the application has the keyboard focus (a window of it is the
// active one); true until the first focus change, and always without a
// display.
bool EventPump_AppActive();
// Puts a key event at the end of the queue, to arrive as a real one would;
// false when the pump is idle or no key gives the virtual key.
bool EventPump_PushKey(int32_t virtualKey, bool down);
// Puts a touch-screen finger event at the end of the queue: phase 0 down,
// 1 moved, 2 up; x and y over the window from 0 to 1. False when the pump is
// idle.
bool EventPump_PushFinger(int64_t finger, int32_t phase, float x, float y);
// The size in pixels that fingers map onto while there is no window (0 x 0
// until set: every finger is then at 0, 0).
void EventPump_SetTouchArea(int32_t width, int32_t height);
// Whether the system keyboard has the key down now, whatever the window's
// events said; false without a display.
bool EventPump_KeyDownNow(int32_t virtualKey);
// Whether Num Lock is on for the system keyboard; false without a display.
bool EventPump_NumLockOn();
// Stops the event source.
void EventPump_Shutdown();
