/*
 * Translates script-level drawing choices into requested render and sampler states in
 * g_RenderStates. Choices that a reset must not lose are also written to its drawing block.
 * GR_Draw_ApplySettings reads that block back, runs the same setters again and flushes the result
 * to the device. Depth testing and fog also depend on the 3-D mode and the projection held by the
 * display size code.
 */
#include "graphics/drawing_settings.h"

#include <bit>

#include "core/colour.h"
#include "graphics/device_ops.h"
#include "graphics/device_textures.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/vertex_batch.h"

uint8_t g_TextureInterpolation = 0;

namespace {

// Device blend factors.
constexpr uint32_t kBlendZero = 1;
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendInvSrcColour = 4;
constexpr uint32_t kBlendSrcAlpha = 5;
constexpr uint32_t kBlendInvSrcAlpha = 6;
// Filters and texture addressing.
constexpr uint32_t kFilterPoint = 0;
constexpr uint32_t kFilterLinear = 1;
constexpr uint32_t kAddressWrap = 0;
constexpr uint32_t kAddressClamp = 1;
constexpr uint32_t kCullNone = 0;
constexpr uint32_t kCullCounterClockwise = 2;
constexpr uint32_t kShadeFlat = 1;
constexpr uint32_t kShadeGouraud = 2;
constexpr uint32_t kFogLinear = 3;

GpuDrawingSettings& Settings() { return g_RenderStates.drawing; }

// Keeps the choice and requests one filter for both enlarging and shrinking, so the two never
// differ through this path.
void SetStageInterpolation(int32_t stage, bool on) {
  Settings().interpolation[stage] = on ? 1 : 0;
  const uint32_t filter = on ? kFilterLinear : kFilterPoint;
  g_RenderStates.SetSamplerState(stage, kSamplerMagFilter, filter);
  g_RenderStates.SetSamplerState(stage, kSamplerMinFilter, filter);
}

void SetStageRepeat(int32_t stage, bool on) {
  Settings().repeat[stage] = on ? 1 : 0;
  const uint32_t address = on ? kAddressWrap : kAddressClamp;
  g_RenderStates.SetSamplerState(stage, kSamplerAddressU, address);
  g_RenderStates.SetSamplerState(stage, kSamplerAddressV, address);
}

}  // namespace

// Chooses how source and destination are weighted. Mode 1 adds the source, scaled by its alpha, to
// an unchanged destination. Mode 2 also scales the destination by one minus the source colour, so
// bright sources add less to bright pixels. Mode 3 drops the source itself and only darkens: white
// gives black, black changes nothing.
void GR_Draw_SetBlendMode(int32_t mode) {
  switch (mode) {
    case 1:
      GR_Draw_SetBlendModeExt(kBlendSrcAlpha, kBlendOne);
      break;
    case 2:
      GR_Draw_SetBlendModeExt(kBlendSrcAlpha, kBlendInvSrcColour);
      break;
    case 3:
      GR_Draw_SetBlendModeExt(kBlendZero, kBlendInvSrcColour);
      break;
    default:
      GR_Draw_SetBlendModeExt(kBlendSrcAlpha, kBlendInvSrcAlpha);
      break;
  }
}

void GR_Draw_SetBlendModeExt(uint32_t source, uint32_t destination) {
  g_RenderStates.SetRenderState(kRenderSrcBlend, source);
  g_RenderStates.SetRenderState(kRenderDestBlend, destination);
  // Alpha takes the colour's factors. With normal blending and the two products added, a source
  // alpha of 0.5 over a destination alpha of 1 leaves 0.25 + 0.5 = 0.75 in the target.
  g_RenderStates.SetRenderState(kRenderSrcBlendAlpha, source);
  g_RenderStates.SetRenderState(kRenderDestBlendAlpha, destination);
}

void GR_Draw_SetColourWriteEnable(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  // One bit per channel: red and alpha alone give 1 + 8 = 9, all four give 15.
  const uint32_t mask = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
  g_RenderStates.SetRenderState(kRenderColorWriteEnable, mask);
}

void GR_Draw_SetAlphaTest(int32_t on) {
  if (!Graphics_HasDevice()) return;
  // Only the low byte of the argument counts, so 256 means off; the 3-D switches below cut theirs
  // the same way.
  g_RenderStates.SetRenderState(kRenderAlphaTestEnable, (uint8_t)on);
}

bool GR_Draw_GetAlphaTest() { return g_RenderStates.GetRenderState(kRenderAlphaTestEnable) != 0; }

void GR_Draw_SetAlphaTestRef(uint32_t value) { g_RenderStates.SetRenderState(kRenderAlphaTestRef, value); }

uint32_t GR_Draw_GetAlphaTestRef() { return g_RenderStates.GetRenderState(kRenderAlphaTestRef); }

// Only records the switch; the matrices follow at the next GR_View_Set.
void GR_3D_SetPerspective(uint8_t on) { g_Use3DPerspective = on; }

void GR_3D_SetHidden(int32_t on) {
  Settings().hidden = (uint8_t)on;
  // The wish is kept even outside 3-D mode, so the depth test has to be worked out again whenever
  // that mode changes.
  g_RenderStates.SetRenderState(kRenderZTestEnable, (g_3DMode && (uint8_t)on) ? 1 : 0);
}

void GR_3D_SetCulling(bool on) { g_RenderStates.SetRenderState(kRenderCullMode, on ? kCullCounterClockwise : kCullNone); }

void GR_3D_SetShading(bool smooth) { g_RenderStates.SetRenderState(kRenderShadeMode, smooth ? kShadeGouraud : kShadeFlat); }

void GR_3D_SetLighting(int32_t on) { g_RenderStates.SetRenderState(kRenderLighting, (uint8_t)on); }

void GR_3D_SetZWriteEnable(int32_t on) { g_RenderStates.SetRenderState(kRenderZWriteEnable, (uint8_t)on); }

void GR_Draw_SetFog(bool on, uint32_t colour, int32_t start, int32_t end) {
  GpuDrawingSettings& settings = Settings();
  settings.fog = on ? 1 : 0;
  // Kept in vertex order with full alpha: script red 0x0000FF becomes 0xFFFF0000.
  settings.fogColour = 0xFF000000u | Colour_SwapRedBlue(colour & 0xFFFFFFu);
  // The low 16 bits are read as signed: 40000 becomes -25536 and 65636 becomes 100.
  settings.fogStart = (float)(int16_t)(uint16_t)start;
  settings.fogEnd = (float)(int16_t)(uint16_t)end;
  if (!settings.fog) {
    g_RenderStates.SetRenderState(kRenderFogEnable, 0);
    return;
  }
  // Support 1 computes linear fog through the table mode, 2 per vertex with range fog.
  switch (Graphics_GetFogSupport()) {
    case 1:
      g_RenderStates.SetRenderState(kRenderFogEnable, 1);
      g_RenderStates.SetRenderState(kRenderFogTableMode, kFogLinear);
      break;
    case 2:
      g_RenderStates.SetRenderState(kRenderFogEnable, 1);
      g_RenderStates.SetRenderState(kRenderFogVertexMode, kFogLinear);
      g_RenderStates.SetRenderState(kRenderRangeFogEnable, 1);
      break;
    default:
      // The kept switch is cleared too, so a later re-application does not bring fog back by
      // itself.
      settings.fog = 0;
      g_RenderStates.SetRenderState(kRenderFogEnable, 0);
      return;
  }
  g_RenderStates.SetRenderState(kRenderFogColor, settings.fogColour);
  GR_Draw_UpdateFogRange();
}

void GR_Draw_UpdateFogRange() {
  const GpuDrawingSettings& settings = Settings();
  float start = settings.fogStart;
  float end = settings.fogEnd;
  // With near 1 and far 32000, a distance of 1 becomes 0, 16000 about 0.5 and 32000 becomes 1. A
  // perspective projection takes the distances unchanged.
  if (g_ProjectionIsOrtho == 1) {
    const double near = g_ProjectionNear;
    const double range = (double)g_ProjectionFar - near;
    start = (float)((settings.fogStart - near) / range);
    end = (float)((settings.fogEnd - near) / range);
  }
  // Render states are 32-bit words, so the floats travel as their bit patterns, not as converted
  // integers.
  g_RenderStates.SetRenderState(kRenderFogStart, std::bit_cast<uint32_t>(start));
  g_RenderStates.SetRenderState(kRenderFogEnd, std::bit_cast<uint32_t>(end));
}

void GR_Texture_SetInterpolation(bool on) {
  for (int32_t stage = 0; stage < kSamplerStages; stage++) SetStageInterpolation(stage, on);
}

void GR_Texture_SetInterpolationExt(int32_t stage, bool on) {
  if (Gpu_IsSamplerStage(stage)) SetStageInterpolation(stage, on);
}

// Stage 0 answers for all stages; a choice made for another stage alone does not show here.
bool GR_Texture_GetInterpolation() { return Settings().interpolation[0] != 0; }

void GR_Texture_SetRepeat(bool on) {
  for (int32_t stage = 0; stage < kSamplerStages; stage++) SetStageRepeat(stage, on);
}

void GR_Texture_SetRepeatExt(int32_t stage, bool on) {
  if (Gpu_IsSamplerStage(stage)) SetStageRepeat(stage, on);
}

bool GR_Texture_GetRepeat() { return Settings().repeat[0] != 0; }

void GR_Texture_SetBlending(bool on) {
  // The switch flushes the batch first.
  Graphics_SetTextureBlending(on);
}

bool GR_Draw_ApplySettings() {
  if (!Graphics_HasDevice()) return false;
  const GpuDrawingSettings& settings = Settings();
  // Set before the texture is cleared below, which goes to this stage.
  g_BaseTextureStage = 0;
  Graphics_SetNormalizeNormals();
  g_RenderStates.SetRenderState(kRenderBlendEnable, 1);
  g_RenderStates.SetRenderState(kRenderZTestEnable, (g_3DMode && settings.hidden) ? 1 : 0);
  // GR_Draw_SetFog expects a script colour and swaps red and blue itself, so the kept colour is
  // swapped back first. The distances are whole 16-bit numbers, so the casts lose nothing.
  GR_Draw_SetFog(settings.fog != 0, Colour_SwapRedBlue(settings.fogColour), (int32_t)settings.fogStart,
                 (int32_t)settings.fogEnd);
  Graphics_SetTexture(g_BaseTextureStage, nullptr);
  // Filtering comes from g_TextureInterpolation, not from the kept per-stage values, which this
  // call overwrites.
  GR_Texture_SetInterpolation(g_TextureInterpolation != 0);
  Graphics_SetTextureBlending(true);
  // The repeat choice of stage 0 goes to all eight stages.
  GR_Texture_SetRepeat(settings.repeat[0] != 0);
  // The setters above only request states; this sends them now instead of at the next batch flush.
  g_RenderStates.FlushAll();
  return true;
}
