/*
 * Collects vertices into one pending batch and draws it with a single GL call when something about
 * it has to change. Graphics_AllocVerts hands out space to write into, extending the batch while
 * primitive kind, texture and vertex type match and no render state is waiting; otherwise
 * GraphicsFlush draws it first. The vertices live in plain memory, one ring buffer or a pool of
 * typed buffers, depending on g_GraphicsOptions. Graphics_EndFrameBuffers stamps the buffers
 * written in the frame, and the pool uses those stamps to delay their reuse.
 */
#include "graphics/vertex_batch.h"

#include <algorithm>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/device_buffers.h"
#include "graphics/device_textures.h"
#include "graphics/gl/fixed_function_shader.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/models_3d.h"
#include "graphics/shader_program.h"
#include "graphics/vertex_buffers.h"
#include "script/profiler.h"

namespace {

// Starting size in bytes of the ring and the system batch, which grow from it by doubling. It
// holds 12288 vertices of 24 bytes.
constexpr int32_t kInitialBatchBytes = 294912;
// Counted in vertices, not bytes, because pooled buffers are addressed by vertex.
constexpr int32_t kPooledMinimum = 16384;
constexpr int32_t kPooledMinimumWorkaround = 4096;

// The texture of a closed batch: equal to no texture, null included.
char s_NoTextureMark;
CTexture* const kNoTexture = reinterpret_cast<CTexture*>(&s_NoTextureMark);

// A kind of -1 means no batch is pending. A closed batch may still be waiting to be drawn but
// takes no more vertices.
struct Batch {
  int32_t kind = -1;
  CTexture* texture = kNoTexture;
  int32_t type = 0;
  int32_t stride = 0;
  bool closed = true;
  // The ring or pooled buffer being filled; Graphics_EndFrameBuffers clears it.
  CDeviceVertexBuffer* current = nullptr;
  // -novb: the system batch, its size in bytes and the vertices written.
  uint8_t* system = nullptr;
  int32_t systemBytes = 0;
  int32_t systemUsed = 0;
};

Batch s_Batch;
CDeviceVertexBuffer* s_Ring = nullptr;
int32_t s_PooledMinimum = kPooledMinimum;
// Starts above 7 so that the stamp NewBuffer derives from it by unsigned subtraction cannot wrap
// below zero.
uint64_t s_FrameCounter = 10;
GraphicsFrameCounters s_Counters;
GraphicsFrameCounters s_LastCounters;
// The texture last passed to Graphics_SetTexture by BindTexture, which may differ from the pending
// batch's texture.
CTexture* s_BoundTexture = kNoTexture;
// The stage it was bound to (a shader may read its texture elsewhere).
int32_t s_BoundStage = 0;
// The GL buffer the system batch is sent through.
unsigned int s_StreamBuffer = 0;
unsigned int s_IndexBuffer = 0;
std::vector<uint32_t> s_Indices;
// Whether the back end's GL objects exist on the device: without them the
// batch is kept but not drawn.
bool s_Drawable = false;

// The size must be above zero or the loop would not end. From 294912 with 600000 needed it passes
// 589824 and returns 1179648.
int32_t DoubledUntil(int32_t size, int64_t needed) {
  int64_t grown = size;
  while (grown < needed) grown *= 2;
  return (int32_t)grown;
}

CDeviceVertexBuffer* NewBuffer(int32_t format, int32_t capacity, uint32_t flags) {
  CDeviceVertexBuffer* buffer = new CDeviceVertexBuffer();
  buffer->Create(format, capacity, flags);
  DeviceBuffers_Link(buffer);
  // Backdated so that PooledFor accepts the new buffer at once: at counter 10 the stamp is 3, and
  // 3 + 4 is below 10.
  buffer->frameStamp = s_FrameCounter - 7;
  return buffer;
}

// Call this with no batch pending, since it may delete the ring or move its write position back to
// the start. Sizes and positions here are bytes. A request that fits the capacity but not the
// space left starts again at 0, because a batch must be contiguous.
CDeviceVertexBuffer* RingFor(int64_t bytes) {
  if (s_Ring != nullptr && s_Ring->capacity < bytes) {
    const int32_t size = DoubledUntil(s_Ring->capacity, bytes);
    DeviceBuffers_Unlink(s_Ring);
    delete s_Ring;
    s_Ring = NewBuffer(0, size, CDeviceVertexBuffer::kDynamic | CDeviceVertexBuffer::kByteAddressed);
  } else if (s_Ring == nullptr) {
    const int32_t size = DoubledUntil(kInitialBatchBytes, bytes);
    s_Ring = NewBuffer(0, size, CDeviceVertexBuffer::kDynamic | CDeviceVertexBuffer::kByteAddressed);
  }
  if (s_Ring->writePosition + bytes > s_Ring->capacity) s_Ring->writePosition = 0;
  return s_Ring;
}

// Takes the first buffer of the type with enough room that was not written in recent frames. One
// stamped 20 is passed over while the counter is 21 to 24 and accepted at 25. Stamps change at the
// end of a frame, so a buffer partly filled in this frame can still supply its remaining space.
CDeviceVertexBuffer* PooledFor(int32_t type, int32_t count) {
  for (CDeviceVertexBuffer* buffer = DeviceBuffers_First(); buffer != nullptr; buffer = buffer->next) {
    if (buffer->format == type && !(buffer->flags & CDeviceVertexBuffer::kByteAddressed) &&
        buffer->capacity - buffer->writePosition >= count && buffer->frameStamp + 4 < s_FrameCounter) {
      return buffer;
    }
  }
  return NewBuffer(type, std::max(count, s_PooledMinimum), CDeviceVertexBuffer::kDynamic);
}

void BindTexture(CTexture* texture) {
  // A render target drawn into since it was last bound is bound again: the
  // binding resolves it.
  const bool unresolved = texture != nullptr && (texture->flags & kTextureFlagUnresolved) != 0;
  if (texture == s_BoundTexture && s_BoundStage == g_BaseTextureStage && !unresolved) return;
  // A repeat binding for a new stage or an unresolved target is not counted as a texture change.
  if (texture != s_BoundTexture) s_Counters.textureChanges++;
  s_BoundTexture = texture;
  s_BoundStage = g_BaseTextureStage;
  Graphics_SetTexture(g_BaseTextureStage, texture);
  // A texture without device objects binds nothing: the vertices draw in
  // their own colours.
  const bool textured = texture != nullptr && texture->glTexture != 0;
  FixedFunctionInputs& inputs = FixedFunction_Inputs();
  // The shader input is reported as changed only when it differs, which spares an update on most
  // texture switches.
  if (inputs.textured != (int32_t)textured) {
    inputs.textured = textured;
    FixedFunction_Changed(kFixedPixel);
  }
}

// Primitives that `count` vertices of a kind make, and the GL mode.
int32_t Primitives(int32_t kind, int32_t count, unsigned int* mode) {
  switch (kind) {
    case kPrimitivePointList:
      *mode = gl::kPoints;
      return count;
    case kPrimitiveLineList:
      *mode = gl::kLines;
      return count / 2;
    case kPrimitiveLineStrip:
      *mode = gl::kLineStrip;
      return count - 1;
    case kPrimitiveTriangleList:
      *mode = gl::kTriangles;
      return count / 3;
    case kPrimitiveTriangleStrip:
      *mode = gl::kTriangleStrip;
      return count - 2;
    case kPrimitiveTriangleFan:
      *mode = gl::kTriangleFan;
      return count - 2;
    default:
      return 0;
  }
}

// The inverse of Primitives, used to trim incomplete shapes: 7 list vertices make 2 triangles, and
// those need 6 vertices.
int32_t VerticesOf(int32_t kind, int32_t primitives) {
  switch (kind) {
    case kPrimitiveLineList:
      return primitives * 2;
    case kPrimitiveTriangleList:
      return primitives * 3;
    case kPrimitiveLineStrip:
      return primitives + 1;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan:
      return primitives + 2;
    default:
      return primitives;
  }
}

// Draws `count` vertices of the type from the GL buffer bound as the array
// buffer, starting `byteOffset` bytes in. `vertices`, the batch's own copy of
// them where there is one, lets a triangle list draw through indices that
// name each repeated corner once.
void Draw(int32_t kind, int32_t type, int32_t count, int64_t byteOffset, const uint8_t* vertices = nullptr) {
  unsigned int mode = 0;
  const int32_t primitives = Primitives(kind, count, &mode);
  // Also catches the negative counts of strips too short to draw.
  if (primitives <= 0) return;
  Shader_PrepareDraw();
  if (!DeviceBuffers_SetLayout(type, byteOffset)) return;
  const int32_t stride = Graphics_VertexStride(type);
  // The comparison in Graphics_IndexRepeats works on 8-byte words, hence the stride test. Six
  // vertices are two triangles, the least that can share a corner between them.
  if (kind == kPrimitiveTriangleList && vertices != nullptr && stride % 8 == 0 && count >= 6) {
    const int32_t n = VerticesOf(kind, primitives);
    Graphics_IndexRepeats(vertices, stride, n, &s_Indices);
    const GlFunctions& gl = *g_GraphicsDevice.gl;
    gl.BindBuffer(gl::kElementArrayBuffer, s_IndexBuffer);
    gl.BufferData(gl::kElementArrayBuffer, (ptrdiff_t)n * 4, s_Indices.data(), gl::kStreamDraw);
    // Index 0 means the first vertex of this batch, because the layout already starts at
    // byteOffset.
    gl.DrawElements(mode, n, gl::kUnsignedInt, nullptr);
  } else {
    g_GraphicsDevice.gl->DrawArrays(mode, 0, VerticesOf(kind, primitives));
  }
  s_Counters.drawCalls++;
  // Depends on the triangle kinds being numbered after points and lines.
  if (kind >= kPrimitiveTriangleList) s_Counters.triangles += primitives;
}

// Draws the pending vertices but leaves the batch's kind and texture for GraphicsFlush to reset.
// The texture must already be bound.
void Submit() {
  const bool device = Graphics_HasDevice() && s_Drawable;
  if (g_GraphicsOptions.noVertexBuffer) {
    const int32_t count = s_Batch.systemUsed;
    // Emptied before the device check, so vertices gathered without a device are dropped instead
    // of piling up.
    s_Batch.systemUsed = 0;
    if (!device || count <= 0) return;
    const GlFunctions& gl = *g_GraphicsDevice.gl;
    gl.BindBuffer(gl::kArrayBuffer, s_StreamBuffer);
    gl.BufferData(gl::kArrayBuffer, (ptrdiff_t)count * s_Batch.stride, s_Batch.system, gl::kStreamDraw);
    Draw(s_Batch.kind, s_Batch.type, count, 0, s_Batch.system);
    return;
  }
  CDeviceVertexBuffer* buffer = s_Batch.current;
  if (buffer == nullptr) return;
  const int32_t start = buffer->lockStart;
  const int32_t written = buffer->writePosition - start;
  // Ring positions are bytes and pooled positions are vertices: 1440 bytes at a stride of 24 are
  // 60 vertices.
  const int32_t count = (buffer->flags & CDeviceVertexBuffer::kByteAddressed) ? written / s_Batch.stride : written;
  buffer->Unlock();
  if (device && buffer->deviceBuffer != 0) {
    g_GraphicsDevice.gl->BindBuffer(gl::kArrayBuffer, buffer->deviceBuffer);
    // The ring is created with format 0 and holds mixed types, so the type must come from the
    // batch.
    const int32_t type = g_GraphicsOptions.singleVertexBuffer ? s_Batch.type : buffer->format;
    Draw(s_Batch.kind, type, count, buffer->ByteOffset(start), buffer->memory + buffer->ByteOffset(start));
  }
  if (!g_GraphicsOptions.singleVertexBuffer && (g_GraphicsOptions.intelWorkaround & 1)) {
    // Marks the buffer as full, so the next batch has to take another one.
    buffer->writePosition = buffer->capacity;
  }
}

// Compares in the unit of the storage in use: bytes for the system batch and the ring, vertices
// for a pooled buffer.
bool HasRoom(int32_t count) {
  if (g_GraphicsOptions.noVertexBuffer) {
    return (int64_t)(s_Batch.systemUsed + count) * s_Batch.stride <= s_Batch.systemBytes;
  }
  const CDeviceVertexBuffer* buffer = s_Batch.current;
  if (buffer == nullptr) return false;
  if (buffer->flags & CDeviceVertexBuffer::kByteAddressed) {
    return buffer->writePosition + (int64_t)count * s_Batch.stride <= buffer->capacity;
  }
  return buffer->capacity - buffer->writePosition >= count;
}

// Reserves the space without checking it, so the caller must have made sure of the room. The
// result points at the first reserved vertex, and the next reservation follows directly after.
void* Advance(int32_t count) {
  if (g_GraphicsOptions.noVertexBuffer) {
    void* at = s_Batch.system + (size_t)s_Batch.systemUsed * s_Batch.stride;
    s_Batch.systemUsed += count;
    return at;
  }
  CDeviceVertexBuffer* buffer = s_Batch.current;
  void* at = buffer->memory + buffer->ByteOffset(buffer->writePosition);
  const bool bytes = (buffer->flags & CDeviceVertexBuffer::kByteAddressed) != 0;
  buffer->writePosition += bytes ? count * s_Batch.stride : count;
  return at;
}

}  // namespace

namespace {

// Graphics_IndexRepeats for vertices of `words` 8-byte words (0: the count
// is read from the stride).
template <int32_t kWords>
void IndexRepeatsOf(const uint8_t* vertices, int32_t stride, int32_t count, uint32_t* out) {
  // With a fixed word count the compiler knows the length of the comparison loop.
  const int32_t words = kWords > 0 ? kWords : stride / 8;
  // The last four distinct vertices, the most recently named first, and
  // their bytes. Vertices of neighbouring shapes mostly differ in their
  // first word (the position), so a comparison mostly ends there.
  uint32_t recent[4] = {0, 0, 0, 0};
  const uint64_t* bytes[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t known = 0;
  for (int32_t i = 0; i < count; i++) {
    const uint64_t* v = reinterpret_cast<const uint64_t*>(vertices + (size_t)i * stride);
    int32_t hit = -1;
    for (int32_t k = 0; k < known; k++) {
      const uint64_t* r = bytes[k];
      int32_t w = 0;
      while (w < words && v[w] == r[w]) w++;
      if (w == words) {
        hit = k;
        break;
      }
    }
    uint32_t index = (uint32_t)i;
    int32_t from = hit;
    if (hit >= 0) {
      index = recent[hit];
      v = bytes[hit];
    } else {
      // A new vertex takes a free slot while there is one; after that it replaces the least
      // recently used, in slot 3.
      from = known < 4 ? known++ : 3;
    }
    // Moves the entries before the hit or freed slot down by one, making room at the front for the
    // current vertex.
    for (int32_t k = from; k > 0; k--) {
      recent[k] = recent[k - 1];
      bytes[k] = bytes[k - 1];
    }
    recent[0] = index;
    bytes[0] = v;
    out[i] = index;
  }
}

}  // namespace

// The stride must be a multiple of 8, since bytes past the last whole word would not be compared.
// The list always has one index per vertex; only the values repeat.
void Graphics_IndexRepeats(const uint8_t* vertices, int32_t stride, int32_t count, std::vector<uint32_t>* indices) {
  indices->resize((size_t)count);
  if (stride == 24) {
    IndexRepeatsOf<3>(vertices, stride, count, indices->data());
  } else if (stride == 16) {
    IndexRepeatsOf<2>(vertices, stride, count, indices->data());
  } else {
    IndexRepeatsOf<0>(vertices, stride, count, indices->data());
  }
}

int32_t Graphics_PrimitiveCount(int32_t kind, int32_t count) {
  unsigned int mode = 0;
  return Primitives(kind, count, &mode);
}

// Read when a batch is flushed, not when its vertices are allocated. A change makes BindTexture
// bind even an unchanged texture again.
int32_t g_BaseTextureStage = 0;

// The caller fills the returned space before the next flush. Null comes back for a type with no
// stride or a negative count, and by then the earlier batch has been drawn and none is pending.
void* Graphics_AllocVerts(int32_t kind, CTexture* texture, int32_t type, int32_t count) {
  // Waiting render states end the batch, because its vertices belong to the states set before
  // them.
  if (texture == s_Batch.texture && kind == s_Batch.kind && type == s_Batch.type && !s_Batch.closed &&
      !g_RenderStates.AnyDirty() && HasRoom(count)) {
    return Advance(count);
  }
  GraphicsFlush();
  const int32_t stride = Graphics_VertexStride(type);
  if (stride == 0 || count < 0) return nullptr;
  s_Batch.kind = kind;
  s_Batch.texture = texture;
  s_Batch.type = type;
  s_Batch.stride = stride;
  const int64_t bytes = (int64_t)count * stride;
  if (g_GraphicsOptions.noVertexBuffer) {
    if (s_Batch.systemBytes < bytes) {
      // Freed without copying: the flush above has already submitted the vertices it held.
      if (s_Batch.system != nullptr) MM_Free(s_Batch.system);
      s_Batch.systemBytes = DoubledUntil(s_Batch.systemBytes > 0 ? s_Batch.systemBytes : kInitialBatchBytes, bytes);
      s_Batch.system = static_cast<uint8_t*>(MM_Alloc((size_t)s_Batch.systemBytes));
    }
  } else {
    s_Batch.current = g_GraphicsOptions.singleVertexBuffer ? RingFor(bytes) : PooledFor(type, count);
    s_Batch.current->Lock();
  }
  // Strips and fans join consecutive vertices, so appending a second shape would connect it to the
  // first. Lists and points stay open.
  s_Batch.closed = kind == kPrimitiveLineStrip || kind == kPrimitiveTriangleStrip || kind == kPrimitiveTriangleFan;
  return Advance(count);
}

// Gives back the last vertices of the pending batch, for callers that reserved more than they
// wrote.
void Graphics_UnallocVerts(int32_t count) {
  if (count <= 0 || s_Batch.kind < 0) return;
  if (g_GraphicsOptions.noVertexBuffer) {
    s_Batch.systemUsed = std::max(0, s_Batch.systemUsed - count);
    return;
  }
  CDeviceVertexBuffer* buffer = s_Batch.current;
  if (buffer == nullptr) return;
  const bool bytes = (buffer->flags & CDeviceVertexBuffer::kByteAddressed) != 0;
  // Stops at lockStart, because what lies before it in the buffer belongs to batches already
  // submitted.
  buffer->writePosition = std::max(buffer->lockStart, buffer->writePosition - (bytes ? count * s_Batch.stride : count));
}

// The order matters: the pending vertices are drawn under the old states, and the waiting states
// are sent afterwards. The states are flushed even when no batch is pending.
void GraphicsFlush() {
  ProfileSection section(kSection_GraphicsFlush);
  if (s_Batch.kind >= 0) {
    if (Graphics_HasDevice() && s_Drawable) BindTexture(s_Batch.texture);
    Submit();
    s_Batch.kind = -1;
    s_Batch.closed = true;
    s_Batch.texture = kNoTexture;
    s_Batch.type = 0;
  }
  g_RenderStates.Flush();
}

void Graphics_DrawVertexBuffer(int32_t kind, int32_t count, int32_t format, CTexture* texture,
                               CDeviceVertexBuffer* buffer) {
  if (buffer == nullptr || count < 1) return;
  // Draws earlier batched vertices first, which keeps the drawing order, and sends waiting states
  // so that they apply to this buffer.
  GraphicsFlush();
  if (!Graphics_HasDevice() || !s_Drawable) return;
  BindTexture(texture);
  buffer->Unlock();
  g_GraphicsDevice.gl->BindBuffer(gl::kArrayBuffer, buffer->deviceBuffer);
  // Without a vertex pointer, Draw uses the vertices in order and builds no indices.
  Draw(kind, format, count, 0);
}

// Discards a pending batch without drawing it, so GraphicsFlush has to come first for its vertices
// to appear.
void Graphics_EndFrameBuffers() {
  s_LastCounters = s_Counters;
  s_Counters = GraphicsFrameCounters();
  for (CDeviceVertexBuffer* buffer = DeviceBuffers_First(); buffer != nullptr; buffer = buffer->next) {
    buffer->Unlock();
    if (buffer->flags & CDeviceVertexBuffer::kWrittenThisFrame) {
      // Pooled buffers can restart at 0 because their new stamp holds them back for the next
      // frames. The ring keeps its position and wraps in RingFor.
      if (!(buffer->flags & CDeviceVertexBuffer::kByteAddressed)) buffer->writePosition = 0;
      buffer->frameStamp = s_FrameCounter;
      buffer->flags &= ~CDeviceVertexBuffer::kWrittenThisFrame;
    }
  }
  s_FrameCounter++;
  s_Batch.current = nullptr;
  s_Batch.kind = -1;
  s_Batch.closed = true;
  if (g_GraphicsOptions.intelWorkaround & 1) s_PooledMinimum = kPooledMinimumWorkaround;
}

void Graphics_FreeVertexBuffers() {
  // The frozen script buffers' device buffers go with the rest.
  VertexBuffer_ReleaseDeviceBuffers();
  Model_ReleaseDeviceBuffers();
  DeviceBuffers_FreeAll();
  // Clearing these pointers makes the next Graphics_AllocVerts create its storage anew, from the
  // initial size.
  s_Ring = nullptr;
  s_Batch.current = nullptr;
  s_Batch.kind = -1;
  s_Batch.closed = true;
  if (s_Batch.system != nullptr) MM_Free(s_Batch.system);
  s_Batch.system = nullptr;
  s_Batch.systemBytes = 0;
  s_Batch.systemUsed = 0;
}

// Call before a texture goes away. The flush comes first because it needs the texture and records
// it as bound; forgetting it afterwards keeps a later texture at the same address from passing as
// already bound.
void VertexBatch_ForgetTexture(CTexture* texture) {
  if (s_Batch.kind >= 0 && s_Batch.texture == texture) GraphicsFlush();
  if (s_BoundTexture == texture) s_BoundTexture = kNoTexture;
}

const GraphicsFrameCounters& Graphics_FrameCounters() { return s_Counters; }
const GraphicsFrameCounters& Graphics_LastFrameCounters() { return s_LastCounters; }
void Graphics_CountColourClear() { s_Counters.colourClears++; }
int32_t Graphics_SystemBatchBytes() { return s_Batch.systemBytes; }
uint64_t Graphics_VertexFrameCounter() { return s_FrameCounter; }

// Needs a live device. Forgetting the bound texture makes the first flush bind its own on the new
// device.
void VertexBatch_Create() {
  g_GraphicsDevice.gl->GenBuffers(1, &s_StreamBuffer);
  g_GraphicsDevice.gl->GenBuffers(1, &s_IndexBuffer);
  s_BoundTexture = kNoTexture;
  s_Drawable = true;
}

// Batches can still be filled after this, but flushing them draws nothing until VertexBatch_Create
// runs again.
void VertexBatch_Release() {
  if (s_StreamBuffer != 0 && Graphics_HasDevice()) g_GraphicsDevice.gl->DeleteBuffers(1, &s_StreamBuffer);
  if (s_IndexBuffer != 0 && Graphics_HasDevice()) g_GraphicsDevice.gl->DeleteBuffers(1, &s_IndexBuffer);
  s_StreamBuffer = 0;
  s_IndexBuffer = 0;
  s_Drawable = false;
}
