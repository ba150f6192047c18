// The debug overlay, drawn over every frame while it is switched on: the
// timing bars that show how the frame's time was spent, a frame-rate line
// with the texture changes and draw calls, an information panel with a small
// menu (opened by tapping fixed sequences of places on the window), and the
// audio read-outs. Code anywhere in the frame brackets its work with
// TimingBar_Begin and TimingBar_End (graphics_services.h); the overlay turns
// the recorded intervals into bars. It also keeps the frame rates: fps_real
// and the minimum, maximum and average reported at exit.
#pragma once
#include <cstdint>

// Bits of the overlay's switches word.
constexpr int32_t OVERLAY_PANEL = 0x1;
constexpr int32_t OVERLAY_FRAME_RATE = 0x2;
constexpr int32_t OVERLAY_MENU = 0x8;
constexpr int32_t OVERLAY_AUDIO_VOICES = 0x10;
constexpr int32_t OVERLAY_AUDIO_GROUPS = 0x20;

constexpr int32_t TIMING_BAR_LIMIT = 1024;

struct TimingBar {
  int64_t start = 0;  // microseconds
  int64_t end = 0;
  uint32_t colour = 0;  // 0xAABBGGRR
  const char* label = nullptr;  // the caller's, not drawn
};

struct FrameTiming {
  TimingBar bars[TIMING_BAR_LIMIT];
  int32_t barCount = 0;
  // The bars still open, innermost last.
  int32_t open[TIMING_BAR_LIMIT] = {};
  int32_t depth = 0;
  // From the frame's first bar to the overlay's drawing.
  uint8_t active = 0;
  int64_t frameStart = 0;
  // Microseconds across the whole overlay width: four frames at 60 a second.
  float fullScale = 66666.664f;
  int32_t frames = 0;
  int32_t fps = 0;
  float fpsReal = 0.0f;
  // Of fps, once more than 100 frames were drawn.
  int32_t minimumFps = 2147483647;
  int32_t maximumFps = -2147483647 - 1;
  int32_t averageFps = 30;
};
extern FrameTiming g_FrameTiming;

// The overlay's glyphs: a 256 x 128 texture and, for character codes 0 to
// 136, the glyph's {x, y, width, height} on it (width 0: none).
constexpr int32_t OVERLAY_GLYPH_COUNT = 137;
struct OverlayFont {
  int32_t texture = -1;
  uint8_t glyphs[OVERLAY_GLYPH_COUNT][4] = {};
};

// What the overlay takes from the rest of the program, which fills it at
// start-up. An entry left empty: no switches are on, no game is named, no
// press is seen, no read-out is drawn.
struct DebugOverlayHooks {
  // The switches word shared with the command line and show_debug_overlay.
  int32_t* switches = nullptr;
  // The game's name and version once the package's general record is read.
  bool (*game)(const char** name, int32_t* major, int32_t* minor) = nullptr;
  // Whether mouse button 1 of device 0 went down this frame, with the frame's
  // mouse position in back-buffer pixels.
  bool (*pressed)(int32_t* x, int32_t* y) = nullptr;
  // The debugger holds the game: no timing bars.
  bool (*held)() = nullptr;
  // The audio read-outs, each at the overlay's line height.
  void (*audioVoices)(int32_t lineHeight) = nullptr;
  void (*audioGroups)(int32_t lineHeight) = nullptr;
  // Makes the overlay's font (once, at the first initialisation); false when
  // it cannot.
  bool (*makeFont)(OverlayFont* font) = nullptr;
};
void DebugOverlay_InstallHooks(const DebugOverlayHooks& hooks);
const DebugOverlayHooks& DebugOverlay_Hooks();

// After the device is made: the full scale, no bar open, and the font's
// texture slot held; the font itself is made once, when the overlay first
// draws or measures text.
void DebugOverlay_Init();
// The overlay's line height: the space glyph's height plus 2.
int32_t DebugOverlay_LineHeight();
// The font the overlay draws with, and the line height that follows it.
void DebugOverlay_SetFont(const OverlayFont& font);
const OverlayFont& DebugOverlay_Font();

// A new frame: no bars, timing active, the counters at 0 and the bar "Total"
// opened.
void TimingBar_StartFrame();

// Once per frame from the frame end, before presentation: closes the open
// bar ("Total"), works out the frame rates, handles the mouse, draws what is
// switched on, and makes timing inactive.
void DebugOverlay_Draw();

// Bracket any overlay drawing: a 2-D projection over the back buffer at
// depth 16000 with culling, the depth test, lighting and fog off and
// blending on, then everything put back.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
// A filled rectangle in the vertex colour (0xAARRGGBB).
void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// Up to `count` characters of text (script colour 0xAABBGGRR, alpha in the
// top byte) from (x, y), scaled; the advance in pixels.
int32_t DebugOverlay_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                              int32_t count);
void DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// With a one-pixel outline; the advance plus 2, 0 for a null format.
int32_t DebugOverlay_Printf(float x, float y, uint32_t outlineColour, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int32_t DebugOverlay_TextWidth(const char* text, int32_t count);
// Outlined, centred on the back buffer.
void DebugOverlay_PrintCentred(float y, uint32_t outlineColour, uint32_t colour, const char* text);
// Centred in a width from x 0.
void DebugOverlay_PrintCentredIn(float y, int32_t width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The minimum, maximum and average frame rates, to the debug console.
void DebugOverlay_ReportFrameRates();
