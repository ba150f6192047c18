// The vertex buffers of the GL back end: the shared ring buffer and the
// pooled buffers behind the vertex batch, and the buffers scripts freeze.
// Each keeps a copy in memory that the writers fill; the bytes written since
// the buffer was locked reach its GL buffer object when it is unlocked
// (orphaning the GL storage first when the lock discards, so a write never
// waits for a draw still reading the old contents).
#pragma once

#include <cstdint>
#include <vector>

// The built-in vertex layouts: position and colour (16 bytes), plus one
// texture-coordinate pair (24), plus a normal before the colour (36).
constexpr int32_t kVertexTypeColour = 16;
constexpr int32_t kVertexTypeTextured = 24;
constexpr int32_t kVertexType3d = 36;
// Bytes per vertex of a vertex type or of the script vertex format a code
// names; 0 for a code that names neither (a deleted format).
int32_t Graphics_VertexStride(int32_t type);

class CVertexFormat;

// The attributes a script vertex format feeds: the first position, colour,
// texture-coordinate and normal elements go to the locations the built-in
// layouts use (0, 1, 2, 3), which the drawing programs and the script
// shaders read; further elements take their room in the vertex but feed
// nothing. A vertex without a colour element draws in opaque white.
struct VertexDeclaration {
  struct Attribute {
    unsigned int location;
    int size;            // components, or GL_BGRA for a colour word
    unsigned int glType;
    unsigned char normalized;
    int32_t offset;
  };
  std::vector<Attribute> attributes;
};
// Builds and keeps the format's declaration; releases it.
void Graphics_CreateVertexDeclaration(CVertexFormat* format);
void Graphics_FreeVertexDeclaration(CVertexFormat* format);

class CDeviceVertexBuffer {
 public:
  enum Flags : uint32_t { kLocked = 1, kDynamic = 2, kWrittenThisFrame = 4, kByteAddressed = 8 };

  CDeviceVertexBuffer* previous = nullptr;
  CDeviceVertexBuffer* next = nullptr;
  uint32_t flags = 0;
  unsigned int deviceBuffer = 0;  // the GL buffer object; 0 without a device
  int32_t format = 0;
  int32_t stride = 0;
  int32_t lockStart = 0;
  int32_t writePosition = 0;
  int32_t capacity = 0;
  uint8_t* memory = nullptr;  // the writers' copy, SizeBytes() long
  uint64_t frameStamp = 0;

  ~CDeviceVertexBuffer() { ReleaseBuffer(); }

  // Makes the buffer for `capacity` vertices of the format (bytes when flags
  // bit 3 is set); flags bit 1 dynamic. A buffer that cannot be had is a
  // fatal error. Returns 1.
  int32_t Create(int32_t format, int32_t capacity, uint32_t createFlags);
  // Replaces the contents from the start with `bytes` bytes of data (at most
  // the buffer's size); nothing while the buffer is locked.
  void Update(const void* data, int32_t bytes);
  void ReleaseBuffer();

  int32_t SizeBytes() const { return (flags & kByteAddressed) ? capacity : capacity * stride; }
  // Write positions are vertices, or bytes when byte-addressed.
  int32_t ByteOffset(int32_t position) const { return (flags & kByteAddressed) ? position : position * stride; }
  // Starts writing at the write position (nothing when already locked).
  void Lock();
  // Sends what was written since the lock to the device.
  void Unlock();

 private:
  bool discard_ = false;
};

// Every buffer in creation order (the batch's and the frozen ones).
CDeviceVertexBuffer* DeviceBuffers_First();
void DeviceBuffers_Link(CDeviceVertexBuffer* buffer);
void DeviceBuffers_Unlink(CDeviceVertexBuffer* buffer);
// Releases and deletes every buffer.
void DeviceBuffers_FreeAll();

// Sets the vertex attributes of a vertex type or script format code for the
// GL buffer bound as the array buffer, its first vertex `byteOffset` bytes
// in; false when the type has no layout.
bool DeviceBuffers_SetLayout(int32_t type, int64_t byteOffset);
// The vertex array object the back end draws with.
void DeviceBuffers_CreateVertexArray();
void DeviceBuffers_ReleaseVertexArray();
