// The drawing settings behind the older drawing and 3-D built-ins: blend
// factors, colour writes, the alpha test, depth test and writes, culling,
// shading, lighting, fog, and per-stage texture filtering and repeat. Each
// setter turns a script-level choice into requested states of the GPU state
// cache, so it reaches the device at the next flush of the vertex batch; the
// choices that must outlive a device reset are also kept in
// g_RenderStates.drawing, from which GR_Draw_ApplySettings sends them again
// after the device is made or reset.
#pragma once
#include <cstdint>

// The texture filtering the game's information flags chose at device
// creation; the re-application uses it.
extern uint8_t g_TextureInterpolation;

// 1 add, 2 max, 3 subtract, anything else normal.
void GR_Draw_SetBlendMode(int32_t mode);
// The factors in the device's numbering, for colour and alpha alike.
void GR_Draw_SetBlendModeExt(uint32_t source, uint32_t destination);
void GR_Draw_SetColourWriteEnable(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
// Only while a device exists.
void GR_Draw_SetAlphaTest(int32_t on);
bool GR_Draw_GetAlphaTest();
void GR_Draw_SetAlphaTestRef(uint32_t value);
uint32_t GR_Draw_GetAlphaTestRef();

void GR_3D_SetPerspective(uint8_t on);
// Kept, and depth testing on only while 3-D mode is on too.
void GR_3D_SetHidden(int32_t on);
void GR_3D_SetCulling(bool on);
void GR_3D_SetShading(bool smooth);
void GR_3D_SetLighting(int32_t on);
void GR_3D_SetZWriteEnable(int32_t on);

// colour is a script colour (0x00BBGGRR); start and end are distances of
// which only the low 16 bits count, as signed numbers. A device without fog
// support turns fog off and keeps the values.
void GR_Draw_SetFog(bool on, uint32_t colour, int32_t start, int32_t end);
// The fog distances as the device wants them for the current projection: an
// orthographic one takes them as fractions of its depth range.
void GR_Draw_UpdateFogRange();

// All eight stages, or one stage of 0..7 (others are ignored).
void GR_Texture_SetInterpolation(bool on);
void GR_Texture_SetInterpolationExt(int32_t stage, bool on);
bool GR_Texture_GetInterpolation();
void GR_Texture_SetRepeat(bool on);
void GR_Texture_SetRepeatExt(int32_t stage, bool on);
bool GR_Texture_GetRepeat();
// Stage 0 between texture x vertex colour (on) and the texture alone.
void GR_Texture_SetBlending(bool on);

// Sends every setting again: after the device is made and after every
// reset, when the device has forgotten them. False without a device.
bool GR_Draw_ApplySettings();
