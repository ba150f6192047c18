// The window-event source of the main loop: SDL's event queue, or nothing at
// all for unattended runs.
#pragma once

// Starts the event source; with `useDisplay` false (-headless) the pump stays
// idle. Without a display the queue still carries the quit request that an
// interrupt from the terminal (SIGINT, SIGTERM) makes.
void EventPump_Init(bool useDisplay);
// Handles every pending event. Returns true when a quit request was taken
// (the events behind it stay queued for the next call).
bool EventPump_Pump();
// True while the application has the keyboard focus (a window of it is the
// active one); true until the first focus change, and always without a
// display.
bool EventPump_AppActive();
// Stops the event source.
void EventPump_Shutdown();
