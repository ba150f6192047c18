// The drawing device as the rest of the graphics layer sees it: the GL
// context the back end draws with, the frame buffer that stands for the back
// buffer, whether a frame is open, and the device options the command line
// sets. Without a device (no GL on the machine, or before start-up made one)
// `gl` is null and every drawing operation does nothing.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "platform/gl_functions.h"

struct GraphicsDevice {
  // The GL functions of the current context; null while there is no device.
  const GlFunctions* gl = nullptr;
  // The frame buffer object that plays the back buffer, and its size.
  unsigned int backBufferFramebuffer = 0;
  int32_t backBufferWidth = 0;
  int32_t backBufferHeight = 0;
  // 1 between the back end's frame start and frame end, else 0.
  int32_t sceneDepth = 0;
  // Render targets that can be bound at once (at most 4).
  int32_t maxRenderTargets = 1;
  // True when the context takes depth from 0 to 1 as the engine's matrices
  // give it (glClipControl); false when the projection's upload must map
  // depth to GL's -1..1 itself (z' = 2z - w).
  bool depthZeroToOne = false;
  // The largest texture side the context takes (0: not known).
  int32_t maxTextureSize = 0;
};
extern GraphicsDevice g_GraphicsDevice;

inline bool Graphics_HasDevice() { return g_GraphicsDevice.gl != nullptr; }

// Every frame buffer the device draws into, the back buffer and texture
// targets alike, stores its rows from the top of the image, as uploaded
// pixels are: clip space is drawn upside down, the winding is reversed, and
// GL's row 0 is the top row, so viewport and scissor rectangles are given
// to GL as the engine counts them. One layout lets the application surface
// reach the back buffer as a plain copy of rows; presenting turns the frame
// over once, onto the window.

// The device switches of the command line and the ini file.
struct GraphicsOptions {
  // Driver workarounds: bit 0 the general one, bit 1 the manual clear.
  uint8_t intelWorkaround = 0;
  uint8_t intelWorkaroundTextures = 0;
  // Vertex buffers: one shared ring buffer (default), pooled buffers per
  // vertex type (-multivb), or system memory (-novb).
  uint8_t singleVertexBuffer = 1;
  uint8_t noVertexBuffer = 0;
  // The alternate synchronisation mode (-manualvsync).
  uint8_t manualVSync = 0;
  // No driver workarounds chosen from the renderer's name (-vanillaGFX).
  uint8_t vanillaGfx = 0;
};
extern GraphicsOptions g_GraphicsOptions;

// The viewport last set (x, y, width, height); -1 for width and height
// before the first. The half-pixel correction of projections reads it.
extern int32_t g_Viewport[4];

// ---- Device operations (clear, pixels, matrices) ----

enum GraphicsMatrix : int { kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2 };
void Graphics_GetMatrix(int index, float out[16]);
void Graphics_SetMatrix(int index, const Matrix& matrix);
// flags: bit 0 colour, bit 1 depth, bit 2 stencil; colour is 0xAABBGGRR.
void Graphics_Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags);
// A new buffer (free with MM_Free) of *width x *height BGRA pixels, rows
// from the top, or null, read from the current target of slot 0: the
// surface set as target (the application surface while the room draws), else
// the back buffer. The rectangle is clipped to the source size and to that
// target, and *width, *height say what was read.
uint8_t* Graphics_ReadScreenPixels(int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t* width,
                                   int32_t* height);

// ---- Vertex batching ----

// Draws the pending batch, then sends the dirty GPU states.
void GraphicsFlush();
// The vertex buffers' part of the frame end.
void Graphics_EndFrameBuffers();
// Releases every vertex buffer and the system batch (graphics shutdown).
void Graphics_FreeVertexBuffers();
