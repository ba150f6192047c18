#include "platform/event_pump.h"

#include <cstring>

#include "platform/dialog_window_events.h"
#include "platform/game_window.h"
#include "platform/sdl_library.h"

namespace {
bool s_active = false;
bool s_appActive = true;
WindowEventSink s_sink = nullptr;

int32_t ButtonOf(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
  }
}

// The left or right form of a modifier key; 0 for other keys.
int32_t SideKeyOf(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    default: return 0;
  }
}

// Fingers of a touch screen by slot: the SDL finger id in the slot, or -1.
constexpr int32_t kFingerSlots = 10;
int64_t s_Fingers[kFingerSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

int32_t SlotOf(int64_t finger) {
  for (int32_t i = 0; i < kFingerSlots; ++i)
    if (s_Fingers[i] == finger) return i;
  return -1;
}

// The area fingers map onto when there is no window.
int s_TouchAreaWidth = 0, s_TouchAreaHeight = 0;

// A finger's place in window pixels from SDL's 0..1 over the window.
void FingerPlace(const SDL_TouchFingerEvent& f, WindowEvent* out) {
  int width = 0, height = 0;
  GameWindow_GetClientSize(&width, &height);
  if (width <= 0 || height <= 0) {
    width = s_TouchAreaWidth;
    height = s_TouchAreaHeight;
  }
  out->x = (int32_t)(f.x * (float)width);
  out->y = (int32_t)(f.y * (float)height);
}

bool TranslateFinger(const SDL_Event& e, WindowEvent* out) {
  const int64_t id = (int64_t)e.tfinger.fingerId;
  int32_t slot = SlotOf(id);
  if (e.type == SDL_FINGERDOWN && slot < 0) {
    slot = SlotOf(-1);  // the first free slot; a finger past ten is not followed
    if (slot < 0) return false;
    s_Fingers[slot] = id;
  }
  if (slot < 0) return false;
  out->kind = e.type == SDL_FINGERDOWN ? WindowEventKind::TouchDown
              : e.type == SDL_FINGERUP ? WindowEventKind::TouchUp
                                       : WindowEventKind::TouchMove;
  out->finger = slot;
  FingerPlace(e.tfinger, out);
  if (e.type == SDL_FINGERUP) s_Fingers[slot] = -1;
  return true;
}

// The window event of an SDL event; false for events the input layer does
// not take. The mouse events that the system makes from touches are left
// out: the fingers arrive as themselves.
bool Translate(const SDL_Event& e, WindowEvent* out) {
  if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.which == SDL_TOUCH_MOUSEID) return false;
  if (e.type == SDL_MOUSEMOTION && e.motion.which == SDL_TOUCH_MOUSEID) return false;
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return TranslateFinger(e, out);
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      out->kind = e.type == SDL_KEYDOWN ? WindowEventKind::KeyDown : WindowEventKind::KeyUp;
      out->key = WindowEvents_VirtualKey(e.key.keysym.scancode, e.key.keysym.sym);
      out->sideKey = SideKeyOf(e.key.keysym.scancode);
      out->repeat = e.key.repeat != 0;
      out->alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      return out->key != 0;
    }
    case SDL_TEXTINPUT:
      out->kind = WindowEventKind::Text;
      static_assert(sizeof out->text >= sizeof e.text.text);
      std::memcpy(out->text, e.text.text, sizeof e.text.text);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out->kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::ButtonDown : WindowEventKind::ButtonUp;
      out->button = ButtonOf(e.button.button);
      out->x = e.button.x;
      out->y = e.button.y;
      return out->button != 0;
    case SDL_MOUSEMOTION:
      out->kind = WindowEventKind::PointerMove;
      out->x = e.motion.x;
      out->y = e.motion.y;
      return true;
    case SDL_MOUSEWHEEL: {
      const int32_t flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      out->kind = WindowEventKind::Wheel;
      out->x = e.wheel.x * flip;
      out->y = e.wheel.y * flip;
      return true;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: out->kind = WindowEventKind::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out->kind = WindowEventKind::FocusLost; return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          out->kind = WindowEventKind::Resized;
          out->x = e.window.data1;
          out->y = e.window.data2;
          return true;
        default: return false;
      }
    default: return false;
  }
}

}  // namespace

void EventPump_Init(bool useDisplay) {
  // The event queue works without a display too: an interrupt from the
  // terminal then arrives as a quit request and the run ends in order.
  if (s_active || !useDisplay) return;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr || sdl->InitSubSystem(SDL_INIT_EVENTS) != 0) return;
  s_active = true;
}

void EventPump_SetSink(WindowEventSink sink) { s_sink = sink; }
WindowEventSink EventPump_Sink() { return s_sink; }

bool EventPump_Pump() {
  if (!s_active) return false;
  SDL_Event event;
  while (Sdl_Library()->PollEvent(&event)) {
    if (event.type == SDL_QUIT) return true;
    // An open dialog's window is the application's too: its focus keeps the
    // application active, and its keys and clicks are not the game's.
    if (DialogWindow_TakeEvent(event)) {
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) s_appActive = true;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) s_appActive = false;
      continue;
    }
    WindowEvent translated;
    if (!Translate(event, &translated)) continue;
    if (translated.kind == WindowEventKind::FocusGained) s_appActive = true;
    if (translated.kind == WindowEventKind::FocusLost) s_appActive = false;
    if (s_sink != nullptr) s_sink(translated);
  }
  return false;
}

bool EventPump_AppActive() { return s_appActive; }

bool EventPump_PushKey(int32_t virtualKey, bool down) {
  const int32_t scancode = WindowEvents_ScancodeOf(virtualKey);
  if (!s_active || scancode < 0) return false;
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = (SDL_Scancode)scancode;
  return Sdl_Library()->PushEvent(&event) == 1;
}

void EventPump_SetTouchArea(int32_t width, int32_t height) {
  s_TouchAreaWidth = width;
  s_TouchAreaHeight = height;
}

bool EventPump_PushFinger(int64_t finger, int32_t phase, float x, float y) {
  if (!s_active) return false;
  SDL_Event event{};
  event.type = phase == 0 ? SDL_FINGERDOWN : phase == 1 ? SDL_FINGERMOTION : SDL_FINGERUP;
  event.tfinger.touchId = 1;
  event.tfinger.fingerId = (SDL_FingerID)finger;
  event.tfinger.x = x;
  event.tfinger.y = y;
  event.tfinger.pressure = phase == 2 ? 0.0f : 1.0f;
  return Sdl_Library()->PushEvent(&event) == 1;
}

bool EventPump_KeyDownNow(int32_t virtualKey) {
  const SdlLibrary* sdl = Sdl_Library();
  if (!s_active || sdl == nullptr || sdl->WasInit(SDL_INIT_VIDEO) == 0) return false;
  int count = 0;
  const Uint8* keys = sdl->GetKeyboardState(&count);
  // Shift, Ctrl and Alt are down when either of their keys is.
  for (int32_t scancode = 0; scancode < count; ++scancode) {
    if (!keys[scancode]) continue;
    const int32_t key = WindowEvents_VirtualKey(scancode, 0);
    if (key == virtualKey || SideKeyOf((SDL_Scancode)scancode) == virtualKey) return true;
  }
  return false;
}

bool EventPump_NumLockOn() {
  const SdlLibrary* sdl = Sdl_Library();
  if (!s_active || sdl == nullptr || sdl->WasInit(SDL_INIT_VIDEO) == 0) return false;
  return (sdl->GetModState() & KMOD_NUM) != 0;
}

void EventPump_Shutdown() {
  if (!s_active) return;
  Sdl_Library()->QuitSubSystem(SDL_INIT_EVENTS);
  s_active = false;
  for (int64_t& finger : s_Fingers) finger = -1;
}
