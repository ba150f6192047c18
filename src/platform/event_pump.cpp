#include "platform/event_pump.h"

#include "platform/sdl_library.h"


namespace {
bool s_active = false;
bool s_appActive = true;
}

void EventPump_Init(bool useDisplay) {
  // The event queue works without a display too: an interrupt from the
  // terminal then arrives as a quit request and the run ends in order.
  if (s_active || !useDisplay) return;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr || sdl->InitSubSystem(SDL_INIT_EVENTS) != 0) return;
  s_active = true;
}

bool EventPump_Pump() {
  if (!s_active) return false;
  SDL_Event event;
  while (Sdl_Library()->PollEvent(&event)) {
    if (event.type == SDL_QUIT) return true;
    if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) s_appActive = true;
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) s_appActive = false;
    }
  }
  return false;
}

bool EventPump_AppActive() { return s_appActive; }

void EventPump_Shutdown() {
  if (!s_active) return;
  Sdl_Library()->QuitSubSystem(SDL_INIT_EVENTS);
  s_active = false;
}
