#include "platform/message_box.h"

#include "platform/dialog_keep_alive.h"
#include "platform/sdl_library.h"
#include <cstdlib>

bool Platform_ShowMessageBox(const char* text, const char* caption) {
  // Without a display server the toolkit could only fail, slowly or noisily.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) return false;
  // No parent window: the box stands on its own above the game's window.
  DialogKeepAliveScope keepAlive(true);
  return sdl->ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption ? caption : "", text ? text : "", nullptr) == 0;
}
