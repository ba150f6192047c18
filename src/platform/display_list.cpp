#include "platform/display_list.h"

#include "platform/sdl_library.h"

namespace {

// The bits a pixel takes in memory: 32 for the 24-bit colour modes, whose
// pixels are padded to four bytes.
DisplayModeInfo ModeInfo(const SDL_DisplayMode& mode) {
  return {mode.w, mode.h, (int)SDL_BYTESPERPIXEL(mode.format) * 8, mode.refresh_rate};
}

}  // namespace

std::vector<DisplayInfo> DisplayList_Enumerate() {
  std::vector<DisplayInfo> displays;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr || sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) return displays;
  const int count = sdl->GetNumVideoDisplays();
  for (int index = 0; index < count; index++) {
    DisplayInfo display;
    if (const char* name = sdl->GetDisplayName(index)) display.name = name;
    SDL_Rect bounds{};
    if (sdl->GetDisplayBounds(index, &bounds) == 0) {
      display.x = bounds.x;
      display.y = bounds.y;
    }
    SDL_DisplayMode mode{};
    // Settings that cannot be read are those of a plain VGA screen.
    display.desktop = sdl->GetDesktopDisplayMode(index, &mode) == 0 ? ModeInfo(mode) : DisplayModeInfo{640, 480, 8, 60};
    SDL_Rect usable{};
    if (sdl->GetDisplayUsableBounds(index, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      display.workX = usable.x;
      display.workY = usable.y;
      display.workWidth = usable.w;
      display.workHeight = usable.h;
    } else {
      display.workX = display.x;
      display.workY = display.y;
      display.workWidth = display.desktop.width;
      display.workHeight = display.desktop.height;
    }
    const int modes = sdl->GetNumDisplayModes(index);
    for (int m = 0; m < modes; m++) {
      if (sdl->GetDisplayMode(index, m, &mode) != 0) continue;
      // Only the 16- and 32-bit modes.
      const DisplayModeInfo info = ModeInfo(mode);
      if (info.bitsPerPixel == 16 || info.bitsPerPixel == 32) display.modes.push_back(info);
    }
    displays.push_back(std::move(display));
  }
  sdl->QuitSubSystem(SDL_INIT_VIDEO);
  return displays;
}

namespace {

// The cursor queries need the video subsystem a game window keeps open;
// without one (headless, no display) they are not made.
const SdlLibrary* VideoOpen() {
  const SdlLibrary* sdl = Sdl_Library();
  return sdl != nullptr && sdl->WasInit(SDL_INIT_VIDEO) != 0 ? sdl : nullptr;
}

}  // namespace

bool DisplayList_CursorPosition(int* x, int* y) {
  const SdlLibrary* sdl = VideoOpen();
  if (sdl == nullptr) return false;
  sdl->GetGlobalMouseState(x, y);
  return true;
}

void DisplayList_MoveCursor(int x, int y) {
  if (const SdlLibrary* sdl = VideoOpen()) sdl->WarpMouseGlobal(x, y);
}
