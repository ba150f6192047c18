#include "platform/dialogs.h"

#include "platform/dialog_keep_alive.h"
#include "platform/dialog_window.h"
#include "platform/sdl_library.h"
#include <cstdlib>

bool Platform_HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

PlatformErrorButton Platform_ShowErrorDialog(const char* caption, const char* text, bool canIgnore) {
  if (!Platform_HasDisplay()) return PlatformErrorButton::NotShown;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) return PlatformErrorButton::NotShown;
  // Listed left to right as the buttons stand: Abort, Ignore, then Copy and
  // Clear. Enter and Escape both mean Abort unless Ignore is offered, in
  // which case Escape ignores.
  SDL_MessageBoxButtonData buttons[4];
  int count = 0;
  const Uint32 abortFlags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                            (canIgnore ? 0u : (Uint32)SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  buttons[count++] = {abortFlags, (int)PlatformErrorButton::Abort, "Abort"};
  if (canIgnore) {
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, (int)PlatformErrorButton::Ignore, "Ignore"};
  }
  buttons[count++] = {0, (int)PlatformErrorButton::Copy, "Copy"};
  buttons[count++] = {0, (int)PlatformErrorButton::Clear, "Clear"};

  SDL_MessageBoxData data = {};
  data.flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = nullptr;  // no owner: the box stands on its own
  data.title = caption ? caption : "";
  data.message = text ? text : "";
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = -1;
  int shown;
  {
    DialogKeepAliveScope keepAlive(true);
    shown = sdl->ShowMessageBox(&data, &pressed);
  }
  if (shown != 0) return PlatformErrorButton::NotShown;
  // Closing the box without a button counts as Abort, as Escape does when
  // Ignore is not offered.
  if (pressed < 0) return canIgnore ? PlatformErrorButton::Ignore : PlatformErrorButton::Abort;
  return (PlatformErrorButton)pressed;
}

PlatformErrorButton Platform_ShowErrorWindow(const char* caption, const char* text, bool canIgnore) {
  DialogContent content;
  content.form = DialogForm::Error;
  content.caption = caption ? caption : "";
  content.message = text ? text : "";
  content.canIgnore = canIgnore;
  DialogResult result;
  if (!DialogWindow_RunModal(content, &result)) return PlatformErrorButton::NotShown;
  if (result.copy) return PlatformErrorButton::Copy;
  if (result.clear) return PlatformErrorButton::Clear;
  return result.ok ? PlatformErrorButton::Abort : PlatformErrorButton::Ignore;
}

int Platform_AskQuestion(const char* caption, const char* text) {
  if (!Platform_HasDisplay()) return -1;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) return -1;
  SDL_MessageBoxButtonData buttons[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"}, {0, 0, "No"}};
  SDL_MessageBoxData data = {};
  data.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.title = caption ? caption : "";
  data.message = text ? text : "";
  data.numbuttons = 2;
  data.buttons = buttons;
  // The question has no Cancel: closing the box asks again.
  DialogKeepAliveScope keepAlive(true);
  for (;;) {
    int pressed = -1;
    if (sdl->ShowMessageBox(&data, &pressed) != 0) return -1;
    if (pressed == 0 || pressed == 1) return pressed;
  }
}

// Whether the clipboard started the video subsystem (and so must stop it).
static bool s_ClipboardStartedVideo = false;

// The clipboard belongs to the video subsystem; start it when the game has
// not yet. False without a display.
static bool ClipboardAvailable() {
  if (!Platform_HasDisplay()) return false;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) return false;
  if (sdl->WasInit(SDL_INIT_VIDEO)) return true;
  if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  s_ClipboardStartedVideo = true;
  return true;
}

void Platform_EndClipboard() {
  if (!s_ClipboardStartedVideo) return;
  s_ClipboardStartedVideo = false;
  Sdl_Library()->QuitSubSystem(SDL_INIT_VIDEO);
}

bool Platform_SetClipboardText(const char* text) {
  if (!ClipboardAvailable()) return false;
  return Sdl_Library()->SetClipboardText(text ? text : "") == 0;
}

bool Platform_HasClipboardText() { return ClipboardAvailable() && Sdl_Library()->HasClipboardText() == SDL_TRUE; }

std::string Platform_GetClipboardText() {
  char* sdlText = ClipboardAvailable() ? Sdl_Library()->GetClipboardText() : nullptr;
  std::string text = sdlText ? sdlText : "";
  if (sdlText) Sdl_Library()->free(sdlText);
  return text;
}

void Platform_SettleBeforeDialog() {
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    sdl->Delay(100);
    if (sdl->WasInit(SDL_INIT_VIDEO)) sdl->PumpEvents();
  }
}
