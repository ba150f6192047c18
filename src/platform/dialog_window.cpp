/*
 * Puts each DialogBox in an SDL window: Open builds the font, the layout and the window, Translate
 * turns SDL events into the box's inputs, and Present copies the box's picture onto the window.
 * s_Modal and s_Async hold at most one dialog of each sort, and Close empties them. A modal dialog
 * pumps the event queue itself until its box is answered, while the asynchronous one depends on
 * DialogWindow_TakeEvent being called, by the game's pump or by a modal loop running meanwhile. A
 * font finder must be set before a dialog can open.
 */
#include "platform/dialog_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dialog_keep_alive.h"
#include "platform/dialog_window_events.h"
#include "platform/dialogs.h"
#include "platform/sdl_library.h"

namespace {

// A dialog on the screen: its window, font, state and picture.
struct OpenDialog {
  SDL_Window* window = nullptr;
  Uint32 windowId = 0;
  // The box keeps a plain pointer to this font. Members are destroyed in reverse order, so the
  // font has to stay declared before the box to outlive it.
  std::unique_ptr<DialogFont> font;
  std::unique_ptr<DialogBox> box;
  DialogImage image;
};

DialogFontFinder s_FontFinder = nullptr;
// True once the finder was asked, even when it answered "", so a missing font is not searched for
// again until a new finder is set.
bool s_FontLooked = false;
std::string s_FontPath;
// Set when Open had to start SDL's video itself; DialogWindow_End then gives back that one start
// and leaves a game's own alone.
bool s_StartedVideo = false;
// Plain pointers, closed explicitly: nothing of SDL may run in the
// process's static destruction.
OpenDialog* s_Modal = nullptr;
OpenDialog* s_Async = nullptr;
int32_t s_AsyncToken = 0;
DialogAnswered s_Answered = nullptr;
void (*s_Notice)(bool modal) = nullptr;
// The windows closed last: events of theirs still queued (the release of
// the key that answered) are not the game's. SDL never reuses a window id.
std::vector<Uint32> s_ClosedIds;

// SDL may put a dialog's picture on its window through a renderer of its
// own, whose OpenGL context it makes current to draw and leaves current (or
// none current once the window goes). The context current before, the
// game's, is made current again: the game draws on after the dialog, and its
// shutdown frees what it made on that context.
class KeepCurrentGlContext {
 public:
  KeepCurrentGlContext()
      : sdl_(Sdl_Library()), window_(sdl_->GL_GetCurrentWindow()), context_(sdl_->GL_GetCurrentContext()) {}
  ~KeepCurrentGlContext() {
    // With no context current at the start there is nothing to restore, and an unchanged context
    // is left as it is.
    if (context_ != nullptr && sdl_->GL_GetCurrentContext() != context_) sdl_->GL_MakeCurrent(window_, context_);
  }
  KeepCurrentGlContext(const KeepCurrentGlContext&) = delete;
  KeepCurrentGlContext& operator=(const KeepCurrentGlContext&) = delete;

 private:
  // Declared first because the initialisers of the other two members call through it.
  const SdlLibrary* sdl_;
  SDL_Window* window_;
  SDL_GLContext context_;
};

// Takes the pointer by reference so that s_Modal or s_Async itself becomes null; closing twice is
// harmless. The GL context is noted before the window is destroyed, since that may change it.
void Close(OpenDialog*& dialog) {
  if (dialog == nullptr) return;
  KeepCurrentGlContext keep;
  // Keeps the last eight ids: a ninth closed window pushes out the oldest.
  if (s_ClosedIds.size() >= 8) s_ClosedIds.erase(s_ClosedIds.begin());
  s_ClosedIds.push_back(dialog->windowId);
  if (dialog->window != nullptr) Sdl_Library()->DestroyWindow(dialog->window);
  delete dialog;
  dialog = nullptr;
}

// Draws the dialog and puts the picture on its window.
void Present(OpenDialog& dialog) {
  dialog.box->Render(&dialog.image);
  const SdlLibrary* sdl = Sdl_Library();
  KeepCurrentGlContext keep;
  // Fetched anew for each picture, because SDL invalidates a window's surface when the window is
  // resized.
  SDL_Surface* target = sdl->GetWindowSurface(dialog.window);
  if (target == nullptr) return;
  // The surface borrows the image's pixels without copying them, so the image must stay unchanged
  // until FreeSurface, which leaves the pixels to the vector. The pitch is in bytes: a picture 300
  // pixels wide has rows of 1200.
  SDL_Surface* source =
      sdl->CreateRGBSurfaceWithFormatFrom(dialog.image.pixels.data(), dialog.image.width, dialog.image.height, 32,
                                          dialog.image.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (source == nullptr) return;
  sdl->UpperBlit(source, nullptr, target, nullptr);
  sdl->FreeSurface(source);
  sdl->UpdateWindowSurface(dialog.window);
}

// Returns a dialog the caller owns and ends with Close, or null when a step fails. The display,
// library and font are checked before video is started, so a missing font does not start it. The
// box comes before the window because its layout gives the window's size.
OpenDialog* Open(const DialogContent& content) {
  if (!Platform_HasDisplay()) return nullptr;
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) return nullptr;
  const std::string path = DialogWindow_FontPath();
  if (path.empty()) return nullptr;
  std::unique_ptr<OpenDialog> dialog(new OpenDialog());
  std::string error;
  dialog->font = DialogFont::Open(path, DIALOG_FONT_PIXELS, &error);
  if (dialog->font == nullptr) return nullptr;
  if (sdl->WasInit(SDL_INIT_VIDEO) == 0) {
    if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    s_StartedVideo = true;
  }
  // The dialog fits the first screen's usable area unless told otherwise.
  DialogContent fitted = content;
  SDL_Rect screen{};
  // One bound given by the caller is enough to keep both as they are: a mostWidth of 500 with a
  // mostHeight of 0 stays unbounded in height. If SDL cannot tell the usable area, both stay 0.
  if (fitted.mostWidth <= 0 && fitted.mostHeight <= 0 && sdl->GetDisplayUsableBounds(0, &screen) == 0) {
    fitted.mostWidth = screen.w;
    fitted.mostHeight = screen.h;
  }
  dialog->box = std::make_unique<DialogBox>(fitted, dialog->font.get());
  // Centred on the screen and above the other windows; shown once drawn.
  dialog->window = sdl->CreateWindow(content.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     dialog->box->Width(), dialog->box->Height(),
                                     SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
  if (dialog->window == nullptr) return nullptr;
  dialog->windowId = sdl->GetWindowID(dialog->window);
  sdl->ShowWindow(dialog->window);
  sdl->RaiseWindow(dialog->window);
  Present(*dialog);
  return dialog.release();
}

// The id of the window an event belongs to, or 0 for kinds not listed here, such as SDL_QUIT. SDL
// gives no window the id 0, so it can stand for none.
Uint32 WindowOf(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_WINDOWEVENT: return e.window.windowID;
    default: return 0;
  }
}

struct KeyOf {
  DialogKey key;
  SDL_Keycode symbol;
  SDL_Scancode scancode;
};
// Read both ways: Translate searches by symbol, DialogWindow_PushInput by key, taking the first
// match, so a pushed Enter is sent as Return and not as the keypad's. BackTab has no row; both
// make it from Tab and Shift.
const KeyOf kKeys[] = {
    {DialogKey::Enter, SDLK_RETURN, SDL_SCANCODE_RETURN},
    {DialogKey::Enter, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER},
    {DialogKey::Escape, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
    {DialogKey::Tab, SDLK_TAB, SDL_SCANCODE_TAB},
    {DialogKey::Backspace, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE},
    {DialogKey::Delete, SDLK_DELETE, SDL_SCANCODE_DELETE},
    {DialogKey::Left, SDLK_LEFT, SDL_SCANCODE_LEFT},
    {DialogKey::Right, SDLK_RIGHT, SDL_SCANCODE_RIGHT},
    {DialogKey::Home, SDLK_HOME, SDL_SCANCODE_HOME},
    {DialogKey::End, SDLK_END, SDL_SCANCODE_END},
    {DialogKey::Space, SDLK_SPACE, SDL_SCANCODE_SPACE},
};

// The dialog's input of an SDL event; false for events it does not take.
bool Translate(const SDL_Event& e, DialogInput* input) {
  switch (e.type) {
    case SDL_KEYDOWN:
      for (const KeyOf& k : kKeys) {
        if (k.symbol != e.key.keysym.sym) continue;
        input->kind = DialogInput::Key;
        input->key = k.key;
        if (k.key == DialogKey::Tab && (e.key.keysym.mod & KMOD_SHIFT) != 0) input->key = DialogKey::BackTab;
        return true;
      }
      return false;
    case SDL_TEXTINPUT:
      input->kind = DialogInput::Text;
      // The length is bounded by the array, so the read stops at its end even if no terminator is
      // found.
      input->text.assign(e.text.text, strnlen(e.text.text, sizeof e.text.text));
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) return false;
      input->kind = e.type == SDL_MOUSEBUTTONDOWN ? DialogInput::ButtonDown : DialogInput::ButtonUp;
      input->x = e.button.x;
      input->y = e.button.y;
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event != SDL_WINDOWEVENT_CLOSE) return false;
      input->kind = DialogInput::Close;
      return true;
    default: return false;
  }
}

bool NeedsRedraw(const SDL_Event& e) {
  if (e.type != SDL_WINDOWEVENT) return false;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: return true;
    default: return false;
  }
}

}  // namespace

void DialogWindow_SetFontFinder(DialogFontFinder finder) {
  s_FontFinder = finder;
  s_FontLooked = false;
  s_FontPath.clear();
}

DialogFontFinder DialogWindow_FontFinder() { return s_FontFinder; }

std::string DialogWindow_FontPath() {
  // Without a finder the lookup is not marked as done, and the path stays "".
  if (!s_FontLooked && s_FontFinder != nullptr) {
    s_FontPath = s_FontFinder();
    s_FontLooked = true;
  }
  return s_FontPath;
}

// Routes an event by its window id. Events of an open dialog's window count as taken even when the
// box has no use for them, so an unlisted key pressed there does not reach the game. The tail of a
// closed dialog's events is swallowed too.
bool DialogWindow_TakeEvent(const SDL_Event& event) {
  const Uint32 id = WindowOf(event);
  if (id == 0) return false;
  OpenDialog* dialog = s_Modal != nullptr && s_Modal->windowId == id   ? s_Modal
                       : s_Async != nullptr && s_Async->windowId == id ? s_Async
                                                                       : nullptr;
  if (dialog == nullptr) return std::find(s_ClosedIds.begin(), s_ClosedIds.end(), id) != s_ClosedIds.end();
  DialogInput input;
  const bool taken = Translate(event, &input);
  if (taken) dialog->box->Handle(input);
  // Just the asynchronous dialog is finished here; an answered modal one is left for
  // DialogWindow_RunModal, which still has to read its result.
  if (dialog == s_Async && dialog->box->Answered()) {
    // The window closes with the answer; the callback may open the next.
    const DialogResult result = dialog->box->Result();
    // Everything the callback needs is copied first, since Close deletes the box with its result.
    // s_Answered and s_Async are cleared before the call, so a dialog the callback opens finds the
    // slot free and its own callback is not wiped afterwards.
    const DialogAnswered answered = s_Answered;
    const int32_t token = s_AsyncToken;
    s_Answered = nullptr;
    Close(s_Async);
    if (answered != nullptr) answered(token, result);
    return true;
  }
  if (!dialog->box->Answered() && (taken || NeedsRedraw(event))) Present(*dialog);
  return true;
}

bool DialogWindow_RunModal(const DialogContent& content, DialogResult* result) {
  if (s_Modal != nullptr) return false;
  s_Modal = Open(content);
  if (s_Modal == nullptr) return false;
  if (s_Notice != nullptr) s_Notice(true);
  const SdlLibrary* sdl = Sdl_Library();
  // The events of the game's window wait until the dialog is answered; its
  // window events are given back then (keys and clicks meant the dialog).
  std::vector<SDL_Event> kept;
  bool quit = false;
  // A debugger attached to the game is served from this loop meanwhile.
  DialogKeepAliveScope keepAlive(false);
  // Read once for the whole dialog; hooks replaced while it is open do not change which pass this
  // loop calls.
  void (*keepAlivePass)() = Dialog_KeepAliveHooks().pass;
  while (!s_Modal->box->Answered()) {
    if (keepAlivePass != nullptr) keepAlivePass();
    SDL_Event event;
    // The timeout brings the loop round without events, so that the pass is called at least about
    // every 16 ms while waiting; with no pass to serve, 100 ms is enough.
    if (sdl->WaitEventTimeout(&event, keepAlivePass != nullptr ? DIALOG_KEEP_ALIVE_MS : 100) == 0) continue;
    if (event.type == SDL_QUIT) {
      quit = true;
      break;
    }
    // This also serves the asynchronous dialog's window, so its callback can run inside this loop.
    if (DialogWindow_TakeEvent(event)) continue;
    if (event.type == SDL_WINDOWEVENT && kept.size() < 64) kept.push_back(event);
  }
  *result = quit ? s_Modal->box->Dismissed() : s_Modal->box->Result();
  Close(s_Modal);
  // Pushed back after the loop has ended; inside it they would be fetched again at once. The quit
  // request follows them, so the game meets its window events first.
  for (SDL_Event& event : kept) sdl->PushEvent(&event);
  if (quit) {
    SDL_Event event{};
    event.type = SDL_QUIT;
    sdl->PushEvent(&event);
  }
  return true;
}

bool DialogWindow_OpenAsync(const DialogContent& content, int32_t token, DialogAnswered answered) {
  if (s_Async != nullptr) return false;
  s_Async = Open(content);
  if (s_Async == nullptr) return false;
  s_AsyncToken = token;
  s_Answered = answered;
  if (s_Notice != nullptr) s_Notice(false);
  return true;
}

bool DialogWindow_AsyncOpen() { return s_Async != nullptr; }

void DialogWindow_CloseAsync() {
  // Forgetting the callback first means it is not called for a dialog closed this way.
  s_Answered = nullptr;
  Close(s_Async);
}

void DialogWindow_SetOpenedNotice(void (*notice)(bool modal)) { s_Notice = notice; }

bool DialogWindow_PushInput(bool modal, const DialogInput& input) {
  OpenDialog* dialog = modal ? s_Modal : s_Async;
  if (dialog == nullptr) return false;
  const SdlLibrary* sdl = Sdl_Library();
  SDL_Event event{};
  switch (input.kind) {
    case DialogInput::Key: {
      const DialogKey key = input.key == DialogKey::BackTab ? DialogKey::Tab : input.key;
      for (const KeyOf& k : kKeys) {
        if (k.key != key) continue;
        event.key.windowID = dialog->windowId;
        event.key.keysym.sym = k.symbol;
        event.key.keysym.scancode = k.scancode;
        event.key.keysym.mod = input.key == DialogKey::BackTab ? KMOD_LSHIFT : KMOD_NONE;
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        // SDL answers 1 for a queued event, 0 for a filtered one and a negative number on failure,
        // hence the comparison with 1.
        if (sdl->PushEvent(&event) != 1) return false;
        event.type = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        return sdl->PushEvent(&event) == 1;
      }
      return false;
    }
    case DialogInput::Text: {
      // In pieces that fit an event, whole characters each.
      size_t at = 0;
      while (at < input.text.size()) {
        size_t end = at;
        while (end < input.text.size()) {
          size_t next = end;
          DialogText_Next(input.text, &next);
          // One byte is kept for the terminator, which the zeroed event supplies. With SDL's
          // 32-byte array a piece holds up to 31 bytes: forty two-byte characters go out as 30, 30
          // and 20 bytes, since a sixteenth would make 32.
          if (next - at > sizeof event.text.text - 1) break;
          end = next;
        }
        // A character that does not fit even alone would leave the loop without progress, so the
        // push fails instead.
        if (end == at) return false;
        event = SDL_Event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = dialog->windowId;
        std::memcpy(event.text.text, input.text.data() + at, end - at);
        if (sdl->PushEvent(&event) != 1) return false;
        at = end;
      }
      return true;
    }
    case DialogInput::ButtonDown:
    case DialogInput::ButtonUp:
      event.type = input.kind == DialogInput::ButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      event.button.windowID = dialog->windowId;
      event.button.button = SDL_BUTTON_LEFT;
      event.button.state = input.kind == DialogInput::ButtonDown ? SDL_PRESSED : SDL_RELEASED;
      event.button.clicks = 1;
      event.button.x = input.x;
      event.button.y = input.y;
      return sdl->PushEvent(&event) == 1;
    case DialogInput::Close:
      event.type = SDL_WINDOWEVENT;
      event.window.windowID = dialog->windowId;
      event.window.event = SDL_WINDOWEVENT_CLOSE;
      return sdl->PushEvent(&event) == 1;
    case DialogInput::Quit:
      event.type = SDL_QUIT;
      return sdl->PushEvent(&event) == 1;
  }
  return false;
}

void DialogWindow_End() {
  // The windows go before the video subsystem they belong to.
  Close(s_Modal);
  DialogWindow_CloseAsync();
  if (s_StartedVideo) {
    s_StartedVideo = false;
    Sdl_Library()->QuitSubSystem(SDL_INIT_VIDEO);
  }
}
