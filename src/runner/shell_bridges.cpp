#include "runner/shell_bridges.h"

#include "data/ds_services.h"
#include "input/gamepad.h"
#include "input/input_services.h"
#include "io/async_requests.h"
#include "platform/dialog_window.h"
#include "resources/system_fonts.h"
#include "runner/entry.h"

namespace {

// A map {"event_type": type, "pad_index": slot} as system event 75.
void PostGamepadEvent(const char* eventType, int32_t slot) {
  const int32_t map =
      DsMap_CreateFromPairs(2, "event_type", 0.0, eventType, "pad_index", (double)slot, (const char*)nullptr);
  AsyncEvent_PostMap(map, ASYNC_EVENT_SYSTEM);
}

// The pump clears g_GameRunning when it takes a quit request; a game not yet
// running has nothing to wait for either.
bool QuitRequested() { return g_GameRunning != 1 || Runner_StopRequested(); }

}  // namespace

void Runner_InstallGamepadEvents() { Gamepad_SetEventPoster(PostGamepadEvent); }
bool Runner_GamepadEventsFilled() { return Gamepad_EventPoster() != nullptr; }

void Runner_InstallWaitQuitQuery() { Input_SetQuitQuery(QuitRequested); }
bool Runner_WaitQuitQueryFilled() { return Input_QuitQuery() != nullptr; }

void Runner_InstallDialogFont() { DialogWindow_SetFontFinder(SystemFont_FindInterface); }
bool Runner_DialogFontFilled() { return DialogWindow_FontFinder() != nullptr; }
