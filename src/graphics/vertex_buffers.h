// Script vertex buffers: a block of vertices laid out by a vertex format,
// filled between vertex_begin and vertex_end and drawn through the vertex
// batch; a frozen buffer has moved its bytes into a static device buffer and
// is drawn from there in one call. Buffers are addressed by their index in
// one table (a free slot is null; a new buffer takes the lowest free one).
#pragma once

#include <cstdint>

class CDeviceVertexBuffer;
class CTexture;

class CVertexBuffer {
 public:
  uint8_t* data = nullptr;  // null once frozen
  uint32_t capacity = 0;    // bytes
  // The checked builder: the start of the vertex being written; the
  // unchecked one: where its next element goes.
  uint32_t writeOffset = 0;
  // The unchecked builder's count of elements in the current vertex, and
  // the format's element count and stride taken at vertex_begin.
  int32_t elementsWritten = 0;
  int32_t elementsPerVertex = 0;
  int32_t buildingStride = 0;
  // The checked builder: the element bits of the current vertex written.
  uint32_t writtenMask = 0;
  int32_t vertexCount = 0;
  bool frozen = false;
  // The format being written (-1 outside vertex_begin..vertex_end) and the
  // format of the finished contents (-1 until the first vertex_end).
  int32_t buildingFormat = -1;
  int32_t contentsFormat = -1;
  CDeviceVertexBuffer* device = nullptr;

  ~CVertexBuffer();
  // Room for `bytes` more bytes after the write offset: the capacity grows
  // by half plus the stride until they fit.
  void Reserve(uint32_t bytes, uint32_t stride);
  // The whole vertices the contents hold: never more than the bytes written.
  int32_t CompleteVertices(int32_t stride) const;
};

// The most bytes a vertex buffer's data may take.
constexpr uint32_t VERTEX_BUFFER_MAX_BYTES = 0x7FFFFFFF;
// A new empty buffer of `size` bytes; its index.
int32_t VertexBuffer_Create(uint32_t size);
// The buffer of an index, or null (outside the table or a free slot).
CVertexBuffer* VertexBuffer_Get(int32_t index);
// Deletes the buffer and empties its slot; nothing for an invalid index.
void VertexBuffer_Delete(int32_t index);
// Moves the contents into a static device buffer and frees the data; an
// empty buffer, or one whose contents format is gone, stays as it is.
void VertexBuffer_Freeze(CVertexBuffer* buffer);
// Draws the contents as `kind` with the texture (null: none): a frozen
// buffer in one call from its device buffer, any other through the batch,
// in pieces when they are larger than one batch request may be. Strips and
// fans are cut into pieces that join where the primitive goes on, so every
// primitive is drawn once. False when the contents format is gone.
bool VertexBuffer_Submit(CVertexBuffer* buffer, int32_t kind, CTexture* texture);
// Releases the device buffer of every buffer (the device goes); frozen
// buffers keep their counts and format but draw nothing afterwards.
void VertexBuffer_ReleaseDeviceBuffers();
// Deletes every buffer and the table (a new run has none).
void VertexBuffer_FreeAll();
