/*
 * Holds the script vertex buffers in a table and carries their bytes to the screen. A buffer's
 * data sits in a memory-manager block that Reserve enlarges while vertices are written. Submitting
 * copies whole vertices from it into the batch, while freezing uploads them once and drops the
 * block. Both look up the stride from contentsFormat at that moment and trust CompleteVertices for
 * the count.
 */
#include "graphics/vertex_buffers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/device_buffers.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_formats.h"

namespace {

// The table; a null entry is a free slot.
std::vector<CVertexBuffer*> s_Buffers;

constexpr uint64_t kMaxBytes = VERTEX_BUFFER_MAX_BYTES;

// Copies `count` vertices from `first` into a batch request; with `head` the
// request starts with vertex 0 (a piece of a fan).
bool CopyPiece(const CVertexBuffer* buffer, int32_t kind, CTexture* texture, int32_t stride, int32_t first,
               int32_t count, bool head) {
  const int32_t total = count + (head ? 1 : 0);
  auto* out = static_cast<uint8_t*>(Graphics_AllocVerts(kind, texture, buffer->contentsFormat, total));
  if (out == nullptr) return false;
  if (head) {
    std::memcpy(out, buffer->data, (size_t)stride);
    out += stride;
  }
  std::memcpy(out, buffer->data + (size_t)first * stride, (size_t)count * stride);
  return true;
}

}  // namespace

// Freezing nulls data and releasing the device buffers nulls device, so neither is freed twice.
CVertexBuffer::~CVertexBuffer() {
  if (data != nullptr) MM_Free(data);
  delete device;
}

void CVertexBuffer::Reserve(uint32_t bytes, uint32_t stride) {
  // Summed in 64 bits, as the offset plus the bytes could wrap in 32.
  const uint64_t needed = (uint64_t)writeOffset + bytes;
  if (capacity >= needed) return;
  // With 100 bytes held, 124 needed and a stride of 24, one step gives 100 + 50 + 24 = 174. The
  // stride counts as at least 1 because half of a capacity of 0 or 1 is 0 and the loop would never
  // end.
  uint64_t grown = capacity;
  while (grown < needed) grown += grown / 2 + std::max<uint32_t>(stride, 1);
  grown = std::min(grown, kMaxBytes);
  // Past the largest block the memory manager hands out the buffer cannot
  // grow: the caller's vertex count never passes what the data holds.
  if (grown < needed) return;
  // The block may move, so a pointer into data must be taken again after Reserve.
  data = static_cast<uint8_t*>(data != nullptr ? MM_Realloc(data, (size_t)grown) : MM_AllocClear((size_t)grown));
  capacity = (uint32_t)grown;
}

// A count of 10 with 200 bytes written at stride 24 gives 8, so a reader never runs past the
// written bytes.
int32_t CVertexBuffer::CompleteVertices(int32_t stride) const {
  if (stride <= 0) return 0;
  return std::min<int32_t>(vertexCount, (int32_t)(writeOffset / (uint32_t)stride));
}

int32_t VertexBuffer_Create(uint32_t size) {
  auto* buffer = new CVertexBuffer();
  size = (uint32_t)std::min<uint64_t>(size, kMaxBytes);
  buffer->data = static_cast<uint8_t*>(MM_AllocClear(std::max<size_t>(size, 1)));
  buffer->capacity = size;
  const auto free = std::find(s_Buffers.begin(), s_Buffers.end(), nullptr);
  if (free != s_Buffers.end()) {
    *free = buffer;
    return (int32_t)(free - s_Buffers.begin());
  }
  const size_t index = s_Buffers.size();
  // A full table of 32 grows to 64 and the new buffer takes slot 32, the first of the added ones;
  // the rest are free.
  s_Buffers.resize(index == 0 ? 32 : index * 2, nullptr);
  s_Buffers[index] = buffer;
  return (int32_t)index;
}

CVertexBuffer* VertexBuffer_Get(int32_t index) {
  if (index < 0 || (size_t)index >= s_Buffers.size()) return nullptr;
  return s_Buffers[(size_t)index];
}

void VertexBuffer_Delete(int32_t index) {
  CVertexBuffer* buffer = VertexBuffer_Get(index);
  if (buffer == nullptr) return;
  // Vertices copied from it may still wait in the batch; they are copies.
  delete buffer;
  // The next create may hand this index out again, so a kept index can come to name another
  // buffer.
  s_Buffers[(size_t)index] = nullptr;
}

void VertexBuffer_Freeze(CVertexBuffer* buffer) {
  const CVertexFormat* format = VertexFormat_Find(buffer->contentsFormat);
  if (format == nullptr || buffer->frozen) return;
  const int32_t count = buffer->CompleteVertices(format->stride);
  if (count <= 0) return;
  auto* device = new CDeviceVertexBuffer();
  device->Create(buffer->contentsFormat, count, 0);
  // Without device memory the buffer stays unfrozen with its data intact and is still drawn
  // through the batch.
  if (device->memory == nullptr) {
    delete device;
    return;
  }
  device->Update(buffer->data, count * format->stride);
  buffer->device = device;
  // Later frozen draws use this count directly, without CompleteVertices, so it must match what
  // was uploaded.
  buffer->vertexCount = count;
  buffer->frozen = true;
  MM_Free(buffer->data);
  buffer->data = nullptr;
}

bool VertexBuffer_Submit(CVertexBuffer* buffer, int32_t kind, CTexture* texture) {
  if (buffer->frozen) {
    if (VertexFormat_Find(buffer->contentsFormat) == nullptr) return false;
    Graphics_DrawVertexBuffer(kind, buffer->vertexCount, buffer->contentsFormat, texture, buffer->device);
    return true;
  }
  const CVertexFormat* format = VertexFormat_Find(buffer->contentsFormat);
  if (format == nullptr) return false;
  const int32_t stride = format->stride;
  const int32_t n = buffer->CompleteVertices(stride);
  // Too few vertices for one primitive is not an error; false is kept for a missing format.
  if (Graphics_PrimitiveCount(kind, n) <= 0) return true;
  if ((int64_t)n * stride < Graphics_GetMaxBatchBytes() && n < Graphics_GetMaxVerts()) {
    CopyPiece(buffer, kind, texture, stride, 0, n, false);
    return true;
  }
  // At stride 24 the vertex limit decides (65536); at stride 48 the byte limit does, with 49152.
  const int32_t most = std::min(Graphics_GetMaxBatchBytes() / stride, Graphics_GetMaxVerts());
  switch (kind) {
    case kPrimitivePointList:
    case kPrimitiveLineList:
    case kPrimitiveTriangleList: {
      const int32_t group = kind == kPrimitiveTriangleList ? 3 : kind == kPrimitiveLineList ? 2 : 1;
      // Rounded down to whole primitives so that no cut falls inside one: 65536 vertices become
      // 65535 for triangles.
      const int32_t piece = group * (most / group);
      if (piece <= 0) return true;
      for (int32_t first = 0; first < n; first += piece) {
        if (!CopyPiece(buffer, kind, texture, stride, first, std::min(n - first, piece), false)) break;
      }
      return true;
    }
    case kPrimitiveLineStrip:
    case kPrimitiveTriangleStrip: {
      // A piece starts on the last vertices of the one before; a triangle
      // strip's pieces start on even vertices so that every triangle keeps
      // its winding.
      const int32_t overlap = kind == kPrimitiveLineStrip ? 1 : 2;
      const int32_t piece = kind == kPrimitiveTriangleStrip ? most & ~1 : most;
      // A piece no longer than the overlap would never advance the loop.
      if (piece <= overlap) return true;
      // With pieces of 65536 a triangle strip's second piece starts at 65534. Another piece
      // follows only if vertices remain past the last, so it always holds more than the overlap.
      for (int32_t first = 0;; first += piece - overlap) {
        const int32_t count = std::min(n - first, piece);
        if (!CopyPiece(buffer, kind, texture, stride, first, count, false) || first + count >= n) break;
      }
      return true;
    }
    case kPrimitiveTriangleFan: {
      // Every piece is vertex 0 and a run that starts on the last vertex of
      // the run before.
      const int32_t run = most - 1;
      if (run <= 1) return true;
      for (int32_t first = 1;; first += run - 1) {
        const int32_t count = std::min(n - first, run);
        if (!CopyPiece(buffer, kind, texture, stride, first, count, true) || first + count >= n) break;
      }
      return true;
    }
    default:
      return true;
  }
}

// A frozen buffer's bytes are lost here, since freezing already freed its data; it cannot be
// uploaded again.
void VertexBuffer_ReleaseDeviceBuffers() {
  for (CVertexBuffer* buffer : s_Buffers) {
    if (buffer == nullptr) continue;
    delete buffer->device;
    buffer->device = nullptr;
  }
}

// Every index given out before becomes invalid, and the next create starts again at 0.
void VertexBuffer_FreeAll() {
  for (CVertexBuffer*& buffer : s_Buffers) {
    delete buffer;
    buffer = nullptr;
  }
  s_Buffers.clear();
  s_Buffers.shrink_to_fit();
}
