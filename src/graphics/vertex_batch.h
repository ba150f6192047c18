// The vertex batch: nearly every writer of vertices asks Graphics_AllocVerts
// for room, writes its vertices there and returns. Consecutive requests of
// the same primitive kind, texture and vertex type, with no GPU state changed
// in between, share one draw call, made when GraphicsFlush runs (declared in
// graphics/gl/graphics_device.h with the frame-end and shutdown steps).
#pragma once

#include <cstdint>
#include <vector>

class CTexture;
class CDeviceVertexBuffer;

// Primitive kinds.
enum GraphicsPrimitive : int32_t {
  kPrimitivePointList = 1,
  kPrimitiveLineList = 2,
  kPrimitiveLineStrip = 3,
  kPrimitiveTriangleList = 4,
  kPrimitiveTriangleStrip = 5,
  kPrimitiveTriangleFan = 6,
};

// The vertex types 16 and 24 as the writers fill them: position, colour
// 0xAARRGGBB, and texture coordinates.
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(ColourVertex) == 16);
struct TexturedVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TexturedVertex) == 24);

// The primitives `count` vertices of the kind make (0 for other kinds).
int32_t Graphics_PrimitiveCount(int32_t kind, int32_t count);
// The indices a batch of triangles draws with: a vertex whose bytes equal
// one of the last four distinct vertices names that one instead of itself.
// Shapes written as separate triangles (quads, the slices of an ellipse)
// repeat their shared corners, and the rasteriser then does its per-vertex
// work once per distinct corner. `stride` is a multiple of 8.
void Graphics_IndexRepeats(const uint8_t* vertices, int32_t stride, int32_t count, std::vector<uint32_t>* indices);

// Room for `count` vertices of the type (16, 24 or 36 bytes each) to be drawn
// as `kind` with the texture (null: untextured); the caller writes all of
// them before the next request. Null for a vertex type without a layout.
void* Graphics_AllocVerts(int32_t kind, CTexture* texture, int32_t type, int32_t count);
// Gives back the last `count` vertices of the last request, not written.
void Graphics_UnallocVerts(int32_t count);
// The most vertices one request may ask for, and the largest piece in which
// script vertex buffers are drawn.
constexpr int32_t Graphics_GetMaxVerts() { return 65536; }
constexpr int32_t Graphics_GetMaxBatchBytes() { return 2359296; }

// Draws a frozen buffer's first `count` vertices of `format` with the texture;
// nothing for a null buffer or a count below 1.
void Graphics_DrawVertexBuffer(int32_t kind, int32_t count, int32_t format, CTexture* texture,
                               CDeviceVertexBuffer* buffer);

// The texture stage the batch binds its texture to: 0 without a shader.
extern int32_t g_BaseTextureStage;

// A texture whose device objects go away (flushed or freed): vertices
// waiting to be drawn with it are drawn first, and the next batch binds
// again whatever it draws with.
void VertexBatch_ForgetTexture(CTexture* texture);

// What the back end did in a frame, for the debug overlay.
struct GraphicsFrameCounters {
  int32_t drawCalls = 0;
  int32_t triangles = 0;
  int32_t textureChanges = 0;
  // Clears that wrote colour.
  int32_t colourClears = 0;
};
// The frame being drawn so far, and the last finished frame.
const GraphicsFrameCounters& Graphics_FrameCounters();
const GraphicsFrameCounters& Graphics_LastFrameCounters();
void Graphics_CountColourClear();

// The size in bytes of the system-memory batch of -novb runs (0 before the
// first request).
int32_t Graphics_SystemBatchBytes();
// The frame counter the pooled buffers are stamped with.
uint64_t Graphics_VertexFrameCounter();

// The GL objects the batch draws with: made when the device's back end
// starts, forgotten when it stops.
void VertexBatch_Create();
void VertexBatch_Release();
