// How the event pump hands the dialog windows their events (platform only).
#pragma once
#include <SDL.h>

// Hands an event of an open dialog's window to its dialog and answers true;
// false for events of other windows and those without one.
bool DialogWindow_TakeEvent(const SDL_Event& event);
