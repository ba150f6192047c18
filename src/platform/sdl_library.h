// SDL is opened when the runner first needs it (the event queue of a
// windowed run, a dialog, the clipboard), not when the process starts: SDL
// brings some fifty libraries (display servers, sound servers) whose loading
// and linking would cost every run, headless ones included, several
// milliseconds before the game starts. The functions are typed by the SDL
// header, so a call through the table is checked as a direct call would be.
#pragma once

#include <SDL.h>

#define RUNNER_SDL_FUNCTIONS(X) \
  X(InitSubSystem)              \
  X(QuitSubSystem)              \
  X(WasInit)                    \
  X(PollEvent)                  \
  X(ShowMessageBox)             \
  X(ShowSimpleMessageBox)       \
  X(SetClipboardText)           \
  X(HasClipboardText)           \
  X(GetClipboardText)           \
  X(free)                       \
  X(Delay)                      \
  X(PumpEvents)                 \
  X(GetError)                   \
  X(CreateWindow)               \
  X(DestroyWindow)              \
  X(ShowWindow)                 \
  X(SetWindowSize)              \
  X(GetWindowSize)              \
  X(SetWindowPosition)          \
  X(SetWindowFullscreen)        \
  X(GL_SetAttribute)            \
  X(GL_CreateContext)           \
  X(GL_DeleteContext)           \
  X(GL_MakeCurrent)             \
  X(GL_GetCurrentWindow)        \
  X(GL_GetCurrentContext)       \
  X(GL_SwapWindow)              \
  X(GL_SetSwapInterval)         \
  X(GL_GetDrawableSize)         \
  X(GetNumVideoDisplays)        \
  X(GetDisplayName)             \
  X(GetDisplayBounds)           \
  X(GetDisplayUsableBounds)     \
  X(GetDesktopDisplayMode)      \
  X(GetNumDisplayModes)         \
  X(GetDisplayMode)             \
  X(GetWindowDisplayIndex)      \
  X(GetClosestDisplayMode)      \
  X(SetWindowDisplayMode)       \
  X(GetGlobalMouseState)        \
  X(WarpMouseGlobal)            \
  X(SetWindowTitle)             \
  X(GetWindowTitle)             \
  X(GetWindowPosition)          \
  X(GetWindowFlags)             \
  X(HideWindow)                 \
  X(RaiseWindow)                \
  X(SetWindowBordered)          \
  X(SetWindowResizable)         \
  X(SetWindowAlwaysOnTop)       \
  X(SetWindowMinimumSize)       \
  X(SetWindowMaximumSize)       \
  X(CreateSystemCursor)         \
  X(FreeCursor)                 \
  X(SetCursor)                  \
  X(ShowCursor)                 \
  X(GetMouseState)              \
  X(WarpMouseInWindow)          \
  X(GetWindowID)                \
  X(PushEvent)                  \
  X(StartTextInput)             \
  X(GetModState)                \
  X(GetKeyboardState)           \
  X(GetScancodeFromKey)         \
  X(SetWindowIcon)              \
  X(CreateRGBSurfaceWithFormatFrom) \
  X(FreeSurface)                \
  X(GetWindowBordersSize)       \
  X(SetHint)                    \
  X(GetDisplayDPI)              \
  X(NumJoysticks)               \
  X(IsGameController)           \
  X(JoystickGetDeviceInstanceID) \
  X(JoystickOpen)               \
  X(JoystickClose)              \
  X(JoystickFromInstanceID)     \
  X(JoystickGetAttached)        \
  X(JoystickName)               \
  X(JoystickNameForIndex)       \
  X(GameControllerNameForIndex) \
  X(JoystickNumAxes)            \
  X(JoystickNumButtons)         \
  X(JoystickNumHats)            \
  X(JoystickGetAxis)            \
  X(JoystickGetButton)          \
  X(JoystickGetHat)             \
  X(JoystickUpdate)             \
  X(JoystickEventState)         \
  X(JoystickRumble)             \
  X(JoystickAttachVirtualEx)    \
  X(JoystickDetachVirtual)      \
  X(JoystickSetVirtualAxis)     \
  X(JoystickSetVirtualButton)   \
  X(JoystickSetVirtualHat)      \
  X(GameControllerOpen)         \
  X(GameControllerClose)        \
  X(GameControllerFromInstanceID) \
  X(GameControllerGetAttached)  \
  X(GameControllerName)         \
  X(GameControllerGetButton)    \
  X(GameControllerGetAxis)      \
  X(GameControllerEventState)   \
  X(GetWindowSurface)           \
  X(UpdateWindowSurface)        \
  X(UpperBlit)                  \
  X(WaitEventTimeout)

struct SdlLibrary {
#define RUNNER_SDL_POINTER(name) decltype(&SDL_##name) name;
  RUNNER_SDL_FUNCTIONS(RUNNER_SDL_POINTER)
#undef RUNNER_SDL_POINTER
};

// The loaded library, opened on the first call; null when it cannot be
// opened or lacks a function (said once on standard error), and the caller
// then goes on as without a display.
const SdlLibrary* Sdl_Library();
