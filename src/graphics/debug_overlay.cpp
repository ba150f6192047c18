/*
 * Times the frame as nested bars and draws the runner's overlay: timing bars, frame rate, panel
 * and the host's audio displays. TimingBar_Begin and TimingBar_End fill g_FrameTiming during the
 * frame; DebugOverlay_Draw then closes the frame, works out the rates, handles the mouse and draws
 * what the switches ask for. The switches, mouse, font maker and game details come through hooks,
 * which are tested for null before use. Drawing in between DebugOverlay_BeginDraw and
 * DebugOverlay_EndDraw works in back buffer pixels, and the font is made when it is first needed.
 */
#include "graphics/debug_overlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/matrix.h"
#include "core/runner_version.h"
#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/frame_services.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_services.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_ports.h"

FrameTiming g_FrameTiming;

namespace {

// A copy of the host's hooks. Each one may be null, and the part that depends on it then does
// nothing or falls back to a default.
DebugOverlayHooks s_Hooks;
OverlayFont s_Font;
// The font is made once for the whole process, when the overlay first
// draws or measures text: rendering its glyphs is most of a start-up that
// never shows the overlay. Until then its texture slot is held (in use, with
// no texture), so the textures made after start-up keep the ids they have
// when the font is made at once.
bool s_FontMade = false;
// Set by DebugOverlay_Init while a font is still to be made; cleared by EnsureFont's single
// attempt or by a font given through DebugOverlay_SetFont.
bool s_FontPending = false;
int32_t s_FontSlot = -1;
// The height of the space glyph plus 2. With no font there is no glyph height yet, so only the 2
// remains.
int32_t s_LineHeight = 2;

// The held slot is still the one the start-up took: in use and empty.
bool FontSlotHeld() {
  // The bounds are tested first because the slot starts at -1 and must not index the table then.
  return s_FontSlot >= 0 && s_FontSlot < g_TextureCount && g_Textures[s_FontSlot]->inUse &&
         g_Textures[s_FontSlot]->texture == nullptr;
}

// Called by whatever reads s_Font or s_LineHeight, so that the font exists by then; it returns at
// once when nothing is pending.
void EnsureFont() {
  if (!s_FontPending) return;
  // Cleared before the attempt, so a maker that fails is not run again with every text drawn. Only
  // another DebugOverlay_Init makes it pending again.
  s_FontPending = false;
  OverlayFont font;
  if (s_Hooks.makeFont == nullptr || !s_Hooks.makeFont(&font)) {
    // No font will fill the slot, so it goes back to the texture table, but only while it is still
    // empty: a slot that holds a texture by now belongs to someone else.
    if (FontSlotHeld()) GR_Texture_Free(s_FontSlot);
    return;
  }
  // The font's texture takes the held slot.
  if (FontSlotHeld() && font.texture >= 0 && font.texture != s_FontSlot) {
    // The id in the font has to follow the move, since DebugOverlay_DrawText looks the texture up
    // by it. If the held slot was lost, the font simply keeps the slot it was made in.
    GR_Texture_MoveSlot(font.texture, s_FontSlot);
    font.texture = s_FontSlot;
  }
  DebugOverlay_SetFont(font);
  s_FontMade = true;
}

// In 0xAABBGGRR order, as bar colours are: DrawTimingBars swaps it to 0xFF800000, a dark red.
constexpr uint32_t kTotalColour = 0xFF000080;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kPanelColour = 0xC0000000;
// Also passed as the character count where a whole string is meant, since formatted text is always
// shorter than this.
constexpr int32_t kFormatBuffer = 2048;
// The advance of a character the font has no glyph entry for.
constexpr int32_t kUnknownAdvance = 6;
constexpr int32_t kCullNone = 0;

int32_t Switches() { return s_Hooks.switches != nullptr ? *s_Hooks.switches : 0; }

void SetSwitches(int32_t value) {
  if (s_Hooks.switches != nullptr) *s_Hooks.switches = value;
}

// 0xAABBGGRR to the vertex order 0xAARRGGBB (and back).
uint32_t SwapRedBlue(uint32_t colour) {
  // Alpha and green stay in place while the two outer colour bytes trade places, so 0xFF000080
  // becomes 0xFF800000. Applying it twice gives the first value back.
  return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

// Two triangles over the rectangle: (x0, y0), (x1, y0), (x1, y1) and
// (x1, y1), (x0, y1), (x0, y0).
void WriteQuad(TexturedVertex* v, float x0, float y0, float x1, float y1, float z, uint32_t colour, float u0 = 0,
               float v0 = 0, float u1 = 0, float v1 = 0) {
  // The target must have room for six vertices. The texture coordinates default to zero for quads
  // drawn without a texture.
  const TexturedVertex corners[6] = {{x0, y0, z, colour, u0, v0}, {x1, y0, z, colour, u1, v0},
                                     {x1, y1, z, colour, u1, v1}, {x1, y1, z, colour, u1, v1},
                                     {x0, y1, z, colour, u0, v1}, {x0, y0, z, colour, u0, v0}};
  std::memcpy(v, corners, sizeof corners);
}

// ---- Clicks that open the panel and the menu ----

// A cell of a 10 x 10 grid over the window and how far off a press may land.
struct ClickStep {
  // The tolerance is counted in cells and applies to each axis separately, so a step at (4, 4)
  // with tolerance 1 accepts cells 3 to 5 both ways.
  int32_t x, y, tolerance;
};
// The panel: the four corners clockwise from the top left, the top left
// again, then the centre twice.
constexpr ClickStep kPanelSequence[] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {4, 4, 1}, {4, 4, 1}};
// The menu: along the top edge and back, then down the middle.
constexpr ClickStep kMenuSequence[] = {{0, 0, 1}, {4, 0, 1}, {9, 0, 1}, {4, 0, 1},
                                       {0, 0, 1}, {4, 4, 1}, {4, 9, 1}, {4, 4, 1}};
// How many steps of the current sequence have been hit. Both sequences share it, as HandleMouse
// follows only one of them at a time.
int32_t s_ClickStep = 0;

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// A press at (mx, my) on the sequence; true when it completes it.
template <size_t N>
bool AdvanceClicks(const ClickStep (&sequence)[N], int32_t mx, int32_t my) {
  const float width = (float)GR_Window_GetBaseWidth();
  const float height = (float)GR_Window_GetBaseHeight();
  // With a base width of 640, a press at x = 320 lands in column 5. One at x = 640 gives 10 and
  // lies outside the grid; such a press is ignored and leaves the progress as it was.
  const int32_t cellX = Crt_DoubleToInt32((float)mx / width * 10.0f);
  const int32_t cellY = Crt_DoubleToInt32((float)my / height * 10.0f);
  if (cellX < 0 || cellX > 9 || cellY < 0 || cellY > 9) return false;
  // The menu has 8 steps and the panel 7, so a count of 7 left over from the menu would index past
  // the end of the panel's sequence.
  if (s_ClickStep < 0 || s_ClickStep >= (int32_t)N) s_ClickStep = 0;
  const ClickStep& expected = sequence[s_ClickStep];
  // A miss starts the sequence over, and the missing press itself is not tried as the new first
  // step.
  if (Abs(cellX - expected.x) > expected.tolerance || Abs(cellY - expected.y) > expected.tolerance) {
    s_ClickStep = 0;
    return false;
  }
  if (++s_ClickStep < (int32_t)N) return false;
  s_ClickStep = 0;
  return true;
}

// The room's size (the size of view 0's port when the room shows views and
// view 0 is visible), else the back buffer's: what the mouse scales to.
void MouseArea(int32_t* width, int32_t* height) {
  *width = g_GraphicsDevice.backBufferWidth;
  *height = g_GraphicsDevice.backBufferHeight;
  const WindowViewHooks& hooks = GR_Window_ViewHooks();
  int32_t roomWidth = 0, roomHeight = 0;
  bool usesViews = false;
  // Without a current room the back buffer's size set above stands, and the scaling in HandleMouse
  // then changes nothing.
  if (hooks.currentRoom == nullptr || !hooks.currentRoom(&roomWidth, &roomHeight, &usesViews)) return;
  *width = roomWidth;
  *height = roomHeight;
  bool visible = false;
  int32_t surface = -1;
  const ViewPort& port = g_WindowGeometry.ports[0];
  // A view's port replaces the room's size only if all of this holds; otherwise the room's size
  // stays.
  if (usesViews && hooks.roomView != nullptr && hooks.roomView(0, &visible, &surface) && visible && port.set) {
    *width = (int32_t)port.portWidth;
    *height = (int32_t)port.portHeight;
  }
}

// Moves between three states held in the switches: closed, panel open, and panel with menu. The
// panel sequence counts only while the panel is closed, and the menu sequence only while the panel
// is open without its menu.
void HandleMouse() {
  int32_t x = 0, y = 0;
  const bool press = s_Hooks.pressed != nullptr && s_Hooks.pressed(&x, &y);
  int32_t areaWidth, areaHeight;
  MouseArea(&areaWidth, &areaHeight);
  // At least 1, as both sizes are divisors below.
  const int32_t backWidth = g_GraphicsDevice.backBufferWidth > 0 ? g_GraphicsDevice.backBufferWidth : 1;
  const int32_t backHeight = g_GraphicsDevice.backBufferHeight > 0 ? g_GraphicsDevice.backBufferHeight : 1;
  // Widened to 64 bits so the product cannot overflow. With a back buffer 1920 wide and an area
  // 640 wide, x = 960 becomes 320.
  const int32_t mx = (int32_t)((int64_t)x * areaWidth / backWidth);
  const int32_t my = (int32_t)((int64_t)y * areaHeight / backHeight);
  const int32_t W = GR_Window_GetBaseWidth();
  int32_t switches = Switches();
  if (switches & OVERLAY_PANEL) {
    // The area of the word CLOSE that DrawPanel prints at (W - 80, 80); the two must move
    // together. Closing the panel closes its menu as well.
    if (press && W - 80 < mx && mx < W - 16 && 81 <= my && my <= 95) {
      switches &= ~(OVERLAY_PANEL | OVERLAY_MENU);
      SetSwitches(switches);
    }
    if (switches & OVERLAY_MENU) {
      if (!press) return;
      // The two boxes lie over the FPS and AUDIO lines that DrawPanel prints at y = 10 and y = 30.
      // A press flips just that switch.
      if (11 <= mx && mx <= 73 && 11 <= my && my <= 25) {
        SetSwitches(switches ^ OVERLAY_FRAME_RATE);
      } else if (10 < mx && mx < 74 && 30 < my && my < 46) {
        SetSwitches(switches ^ OVERLAY_AUDIO_VOICES);
      }
      return;
    }
    if (press && AdvanceClicks(kMenuSequence, mx, my)) SetSwitches(Switches() | OVERLAY_MENU);
    return;
  }
  if (press && AdvanceClicks(kPanelSequence, mx, my)) SetSwitches(switches | OVERLAY_PANEL);
}

// ---- Drawing ----

void DrawTimingBars() {
  const FrameTiming& t = g_FrameTiming;
  const float W = (float)GR_Window_GetBaseWidth();
  if (t.barCount > 0) {
    // Six vertices of 24 bytes for each bar, the size WriteQuad fills.
    auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 24, t.barCount * 6));
    if (v == nullptr) return;
    for (int32_t i = 0; i < t.barCount; i++) {
      const TimingBar& bar = t.bars[i];
      // Times are in microseconds from the start of the frame, and fullScale of them span the
      // window. At 66666.664 and a width of 640, a bar ending after 16666 ends near x = 160.
      const float x0 = (float)(bar.start - t.frameStart) / t.fullScale * W;
      const float x1 = (float)(bar.end - t.frameStart) / t.fullScale * W;
      WriteQuad(v + 6 * i, x0, 10.0f, x1, 20.0f, 0.5f, SwapRedBlue(bar.colour));
    }
  }
  // A tick at every frame's length at 60 frames a second.
  const int32_t quarter = GR_Window_GetBaseWidth() / 4;
  auto* ticks = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveLineList, nullptr, 24, 10));
  if (ticks == nullptr) return;
  for (int32_t i = 0; i < 5; i++) {
    const float x = (float)(quarter * i);
    ticks[2 * i] = {x, 8.0f, 0.4f, kWhite, 0.0f, 0.0f};
    ticks[2 * i + 1] = {x, 20.0f, 0.4f, kWhite, 0.0f, 0.0f};
  }
}

void DrawPanel() {
  const int32_t W = GR_Window_GetBaseWidth();
  DebugOverlay_DrawRect(0.0f, 0.0f, (float)W, 100.0f, kPanelColour);
  DebugOverlay_PrintCentredIn(40.0f, W, kWhite, "Kavo Games Runner v%d.%d(%d)[r%d]%c", kRunnerVersionMajor,
                              kRunnerVersionMinor, kRunnerVersionRelease, kRunnerVersionBuild, ' ');
  const char* name = nullptr;
  int32_t major = 0, minor = 0;
  if (s_Hooks.game != nullptr && s_Hooks.game(&name, &major, &minor)) {
    DebugOverlay_PrintCentredIn(54.0f, W, kWhite, "Game : %s v%d.%d", name != nullptr ? name : "", major, minor);
  }
  // HandleMouse tests for presses at this same place, as it does for the menu lines below.
  DebugOverlay_Print((float)(W - 80), 80.0f, kWhite, "CLOSE");
  const int32_t switches = Switches();
  if (switches & OVERLAY_MENU) {
    DebugOverlay_Print(10.0f, 10.0f, kWhite, (switches & OVERLAY_FRAME_RATE) ? "FPS : ON" : "FPS : OFF");
    DebugOverlay_Print(10.0f, 30.0f, kWhite, (switches & OVERLAY_AUDIO_VOICES) ? "AUDIO : ON" : "AUDIO : OFF");
  }
}

// What BeginDraw saves for EndDraw.
struct SavedDrawing {
  // There is a single copy of this, so one BeginDraw must be followed by its EndDraw before the
  // next: a nested pair would overwrite the outer state.
  uint32_t zTest = 0, cull = 0, lighting = 0, fog = 0;
  Matrix view, projection;
  float nearZ = 1.0f, farZ = 32000.0f;
  uint8_t isOrtho = 1;
};
SavedDrawing s_Saved;

}  // namespace

// Must come before DebugOverlay_Init, which holds a texture slot only if there is a font maker.
void DebugOverlay_InstallHooks(const DebugOverlayHooks& hooks) { s_Hooks = hooks; }
const DebugOverlayHooks& DebugOverlay_Hooks() { return s_Hooks; }

void DebugOverlay_Init() {
  FrameTiming& t = g_FrameTiming;
  // The time that fills the window's width: four frames at 60 frames a second, in microseconds.
  t.fullScale = 66666.664f;
  t.depth = 0;
  t.active = 0;
  if (s_FontMade || s_Hooks.makeFont == nullptr) return;
  // A repeated call keeps the slot it already holds; a new one is taken only if none is pending or
  // the old one has been lost.
  if (!s_FontPending || !FontSlotHeld()) {
    s_FontSlot = GR_Texture_AllocSlot();
    // FontSlotHeld recognises the slot by this mark together with the missing texture.
    g_Textures[s_FontSlot]->inUse = 1;
  }
  s_FontPending = true;
}

void DebugOverlay_SetFont(const OverlayFont& font) {
  // A font given outright replaces the one still to be made.
  s_FontPending = false;
  s_Font = font;
  // A glyph entry is {x, y, width, height} in the font texture. A space 14 high gives lines of 16.
  s_LineHeight = s_Font.glyphs[(unsigned char)' '][3] + 2;
}

int32_t DebugOverlay_LineHeight() {
  EnsureFont();
  return s_LineHeight;
}
const OverlayFont& DebugOverlay_Font() {
  EnsureFont();
  return s_Font;
}

void TimingBar_StartFrame() {
  FrameTiming& t = g_FrameTiming;
  t.depth = 0;
  // Must be set before the Begin below, which would otherwise call this function again without
  // end.
  t.active = 1;
  t.frameStart = Timing_Time();
  t.barCount = 0;
  // The texture changes and draw calls start again with every frame (the
  // batch's frame end).
  TimingBar_Begin(kTotalColour, "Total");
}

// Opens a bar inside those still open; the first one of a frame starts the frame, so bar 0 is
// always Total.
void TimingBar_Begin(uint32_t colour, const char* label) {
  FrameTiming& t = g_FrameTiming;
  if (!t.active) TimingBar_StartFrame();
  if (t.barCount >= TIMING_BAR_LIMIT) return;
  TimingBar& bar = t.bars[t.barCount];
  bar.start = Timing_Time();
  bar.colour = colour;
  bar.label = label;
  // The stack holds bar indexes: with Total at 0 and a bar 1 opened inside it, open is {0, 1}, and
  // the next TimingBar_End closes bar 1.
  t.open[t.depth++] = t.barCount++;
}

void TimingBar_End() {
  FrameTiming& t = g_FrameTiming;
  if (t.depth == 0) return;
  t.bars[t.open[--t.depth]].end = Timing_Time();
}

// Ends the frame. The rates and the mouse are handled even if nothing is shown, since the clicks
// that open the panel come while the overlay is off.
void DebugOverlay_Draw() {
  FrameTiming& t = g_FrameTiming;
  if (!t.active) TimingBar_StartFrame();
  // With the inner bars closed by their own callers, the one still open is Total, whose end the
  // next line needs.
  if (t.depth > 0) TimingBar_End();
  const int64_t total = t.bars[0].end - t.bars[0].start;
  // With the time the previous frame spent waiting for and presenting.
  const int64_t period = total + g_FrameEndPresentTime;
  // A frame measured at no time at all counts as one microsecond.
  t.fps = Crt_DoubleToInt32(1000000.0 / (double)(period > 0 ? period : 1));
  // Leaves out the wait and the present: a total of 10000 with 6666 spent presenting gives 100
  // here but 60 in fps.
  t.fpsReal = 1000000.0f / (float)(total > 0 ? total : 1);
  // The first hundred frames are left out of the statistics. The average gives the newest frame
  // half the weight: an average of 60 followed by a frame at 30 becomes 45.
  if (t.frames > 100) {
    if (t.fps < t.minimumFps) t.minimumFps = t.fps;
    if (t.fps > t.maximumFps) t.maximumFps = t.fps;
    t.averageFps = (t.averageFps + t.fps) / 2;
  }
  t.depth = 0;
  t.frames++;
  // Comes before the switches are read, so a press takes effect in this frame's drawing.
  HandleMouse();
  const int32_t switches = Switches();
  if (switches != 0 && Graphics_HasDevice()) {
    // Comes before BeginDraw so that making the font does not run under the overlay's render
    // states, and because s_LineHeight is handed to the audio hooks below.
    EnsureFont();
    DebugOverlay_BeginDraw();
    if (switches & OVERLAY_FRAME_RATE) {
      if (s_Hooks.held == nullptr || !s_Hooks.held()) DrawTimingBars();
      const GraphicsFrameCounters& counters = Graphics_FrameCounters();
      DebugOverlay_Printf(0.0f, 0.0f, kBlack, kWhite, "%dfps\t\t(%d)(%d)", t.fps, counters.textureChanges,
                          counters.drawCalls);
    }
    if (switches & OVERLAY_PANEL) DrawPanel();
    if ((switches & OVERLAY_AUDIO_VOICES) && s_Hooks.audioVoices != nullptr) s_Hooks.audioVoices(s_LineHeight);
    if ((switches & OVERLAY_AUDIO_GROUPS) && s_Hooks.audioGroups != nullptr) s_Hooks.audioGroups(s_LineHeight);
    DebugOverlay_EndDraw();
  }
  // The next TimingBar_Begin now starts a new frame.
  t.active = 0;
}

// Saves the states, both matrices and the projection's values before changing them;
// DebugOverlay_EndDraw puts them back.
void DebugOverlay_BeginDraw() {
  CGPUState& states = g_RenderStates;
  s_Saved.zTest = states.GetRenderState(kRenderZTestEnable);
  s_Saved.cull = states.GetRenderState(kRenderCullMode);
  s_Saved.lighting = states.GetRenderState(kRenderLighting);
  s_Saved.fog = states.GetRenderState(kRenderFogEnable);
  Graphics_GetMatrix(kMatrixView, s_Saved.view.m);
  Graphics_GetMatrix(kMatrixProjection, s_Saved.projection.m);
  s_Saved.nearZ = g_ProjectionNear;
  s_Saved.farZ = g_ProjectionFar;
  s_Saved.isOrtho = g_ProjectionIsOrtho;
  const int32_t W = g_GraphicsDevice.backBufferWidth > 0 ? g_GraphicsDevice.backBufferWidth : 1;
  const int32_t H = g_GraphicsDevice.backBufferHeight > 0 ? g_GraphicsDevice.backBufferHeight : 1;
  // The back buffer's pixels from its top-left corner, y down, at the middle
  // of the depth range.
  Matrix view;
  Matrix::BuildIdentity(view);
  // Moves the origin from the centre to the top-left corner: for 640 x 480 by about -320 and -240.
  // The negative height in the projection below makes y run down.
  view.At(3, 0) = -(float)(W / 2) - 1.0f / (float)W;
  view.At(3, 1) = -(float)(H / 2) + 1.0f / (float)H;
  view.At(3, 2) = 16000.0f;
  Matrix projection;
  Matrix::BuildOrtho(projection, (float)W, -(float)H, 1.0f, 32000.0f);
  g_ProjectionIsOrtho = 1;
  g_ProjectionNear = 1.0f;
  g_ProjectionFar = 32000.0f;
  Graphics_SetMatrix(kMatrixView, view);
  Graphics_SetMatrix(kMatrixProjection, projection);
  states.SetRenderState(kRenderCullMode, kCullNone);
  // With the depth test off, the z values given to the vertices hide nothing; what is drawn later
  // lies on top.
  states.SetRenderState(kRenderZTestEnable, 0);
  states.SetRenderState(kRenderLighting, 0);
  states.SetRenderState(kRenderFogEnable, 0);
  states.SetRenderState(kRenderBlendEnable, 1);
  Matrix identity;
  Matrix::BuildIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
}

void DebugOverlay_EndDraw() {
  CGPUState& states = g_RenderStates;
  states.SetRenderState(kRenderCullMode, s_Saved.cull);
  states.SetRenderState(kRenderZTestEnable, s_Saved.zTest);
  states.SetRenderState(kRenderLighting, s_Saved.lighting);
  states.SetRenderState(kRenderFogEnable, s_Saved.fog);
  // Blending is not among the saved states and is left on.
  states.SetRenderState(kRenderBlendEnable, 1);
  g_ProjectionNear = s_Saved.nearZ;
  g_ProjectionFar = s_Saved.farZ;
  g_ProjectionIsOrtho = s_Saved.isOrtho;
  Graphics_SetMatrix(kMatrixProjection, s_Saved.projection);
  Graphics_SetMatrix(kMatrixView, s_Saved.view);
}

// The colour goes into the vertices as it is, in 0xAARRGGBB order, while DebugOverlay_DrawText
// takes 0xAABBGGRR and swaps it.
void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour) {
  auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleStrip, nullptr, 24, 4));
  if (v == nullptr) return;
  // A strip needs the corners in a zigzag: top left, top right, bottom left, bottom right.
  v[0] = {x, y, 0.0f, colour, 0.0f, 0.0f};
  v[1] = {x + width, y, 0.0f, colour, 0.0f, 0.0f};
  v[2] = {x, y + height, 0.0f, colour, 0.0f, 0.0f};
  v[3] = {x + width, y + height, 0.0f, colour, 0.0f, 0.0f};
}

// Draws at most count characters and returns how far the pen moved in whole pixels; null or empty
// text, a count below 1 or a failed allocation gives 0.
int32_t DebugOverlay_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                              int32_t count) {
  if (text == nullptr) return 0;
  const int32_t length = (int32_t)std::strlen(text);
  const int32_t quads = count < length ? count : length;
  if (quads <= 0) return 0;
  EnsureFont();
  // Room for one quad per character. Tabs, spaces and characters without a glyph use none, so the
  // rest is handed back at the end.
  auto* v = static_cast<TexturedVertex*>(
      Graphics_AllocVerts(kPrimitiveTriangleList, GR_Texture_GetNative(s_Font.texture), 24, quads * 6));
  if (v == nullptr) return 0;
  const uint32_t vertexColour = SwapRedBlue(colour);
  const int32_t startX = Crt_DoubleToInt32(x);
  const float top = (float)Crt_DoubleToInt32(y);
  float pen = (float)startX;
  int32_t written = 0;
  for (int32_t i = 0; i < quads; i++) {
    const uint8_t c = (uint8_t)text[i];
    if (c == '\t') {
      // Tab stops lie at multiples of 64 from x = 0, not from the start of the text: a pen at 70
      // goes to 128.
      pen = (float)(Crt_DoubleToInt32((pen + 63.0f) / 64.0f) * 64);
      continue;
    }
    if (c >= OVERLAY_GLYPH_COUNT) {
      pen += kUnknownAdvance * xScale;
      continue;
    }
    const uint8_t* glyph = s_Font.glyphs[c];
    const float width = glyph[2] * xScale;
    if (c == ' ') {
      pen += width;
      continue;
    }
    // The divisors take the font texture as 256 x 128. A glyph at (32, 16) sized 8 x 14 gets u
    // from 0.125 to 0.15625 and v from 0.125 to 0.234375.
    WriteQuad(v + 6 * written, pen, top, pen + width, top + glyph[3] * yScale, 0.7f, vertexColour,
              glyph[0] / 256.0f, glyph[1] / 128.0f, (glyph[0] + glyph[2]) / 256.0f, (glyph[1] + glyph[3]) / 128.0f);
    written++;
    pen += width;
  }
  // Quads are packed from the front by written, so the unused vertices are the tail: "a b"
  // reserves 18 and returns 6.
  Graphics_UnallocVerts((quads - written) * 6);
  return Crt_DoubleToInt32(pen) - startX;
}

namespace {

// The formatted text, cut to the overlay's buffer.
struct Formatted {
  char text[kFormatBuffer];
  // vsnprintf ends the text with a zero within the buffer, so at most 2047 characters remain.
  Formatted(const char* format, va_list args) { std::vsnprintf(text, sizeof text, format, args); }
};

}  // namespace

void DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  const Formatted buffer(format, args);
  va_end(args);
  DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, buffer.text, kFormatBuffer);
}

int32_t DebugOverlay_Printf(float x, float y, uint32_t outlineColour, uint32_t colour, const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const Formatted formatted(format, args);
  va_end(args);
  const char* buffer = formatted.text;
  const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  // The outline is the same text drawn one pixel off along each diagonal, before the text itself
  // so that the text covers it.
  for (const auto& offset : offsets) {
    DebugOverlay_DrawText(x + offset[0], y + offset[1], 1.0f, 1.0f, outlineColour, buffer, kFormatBuffer);
  }
  // The 2 accounts for the outline's pixel on either side: text 40 wide returns 42.
  return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, buffer, kFormatBuffer) + 2;
}

// Measures at scale 1 and takes a tab's width from its glyph entry, so it agrees with
// DebugOverlay_DrawText for text without tabs.
int32_t DebugOverlay_TextWidth(const char* text, int32_t count) {
  if (text == nullptr) return 0;
  EnsureFont();
  int32_t width = 0;
  for (int32_t i = 0; i < count && text[i] != 0; i++) {
    const uint8_t c = (uint8_t)text[i];
    width += c < OVERLAY_GLYPH_COUNT ? s_Font.glyphs[c][2] : kUnknownAdvance;
  }
  return width;
}

void DebugOverlay_PrintCentred(float y, uint32_t outlineColour, uint32_t colour, const char* text) {
  if (text == nullptr) return;
  const int32_t width = DebugOverlay_TextWidth(text, kFormatBuffer);
  // Text 101 wide in a back buffer of 640 starts at (640 - 101 + 1) / 2 = 270. Passing it through
  // "%s" keeps percent signs in it from being read as formats.
  DebugOverlay_Printf((float)((g_GraphicsDevice.backBufferWidth - width + 1) / 2), y, outlineColour, colour, "%s",
                      text);
}

void DebugOverlay_PrintCentredIn(float y, int32_t width, uint32_t colour, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  const Formatted buffer(format, args);
  va_end(args);
  // May end in a half, which DebugOverlay_DrawText turns into a whole pixel.
  const float x = (float)(width + 1 - DebugOverlay_TextWidth(buffer.text, kFormatBuffer)) * 0.5f;
  DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, buffer.text, kFormatBuffer);
}

void DebugOverlay_ReportFrameRates() {
  const FrameTiming& t = g_FrameTiming;
  // No frame was timed (the game never ran): there are no rates to report.
  if (t.maximumFps < t.minimumFps) return;
  const std::string dashes = std::string(63, '-') + "\n";
  g_DebugConsole->Output("%s", dashes.c_str());
  g_DebugConsole->Output("minFPS, maxFPS, avgFPS\n");
  g_DebugConsole->Output("%d, %d, %d\n", t.minimumFps, t.maximumFps, t.averageFps);
  g_DebugConsole->Output("%s", dashes.c_str());
}
