/*
 * Keeps vertex buffers as a copy in main memory paired with an OpenGL buffer, and tells OpenGL how
 * the vertices in them are laid out. Create makes both halves; data then arrives either whole
 * through Update or piecewise between Lock and Unlock, and goes from the copy to the device.
 * DeviceBuffers_SetLayout points the attributes at the array buffer bound at that moment, using
 * fixed offsets for built-in types and a prepared declaration for script formats. The buffer list,
 * the creation totals and the single vertex array object are shared by the whole file.
 */
#include "graphics/device_buffers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/vertex_formats.h"
#include "script/error_report.h"

namespace {

CDeviceVertexBuffer* s_First = nullptr;
CDeviceVertexBuffer* s_Last = nullptr;
int32_t s_BuffersCreated = 0;
// Like s_BuffersCreated, this is read only for the failure message in Create, and
// DeviceBuffers_FreeAll sets it back to zero.
int64_t s_TotalBytes = 0;
unsigned int s_VertexArray = 0;

enum Attribute : unsigned int { kPosition = 0, kColour = 1, kUv = 2, kNormal = 3 };
// One more than the highest location, since EnableAttributes walks every location below it.
constexpr unsigned int kAttributes = 4;

// The location a format element feeds, by its usage; -1 for none.
int LocationOf(uint32_t usage) {
  switch (usage) {
    case kUsagePosition:
    case kUsageTransformedPosition:
      return kPosition;
    case kUsageColour:
      return kColour;
    case kUsageTexcoord:
      return kUv;
    case kUsageNormal:
      return kNormal;
    default:
      return -1;
  }
}

// Enables exactly the attribute arrays of the mask (bit n: location n).
void EnableAttributes(const GlFunctions& gl, uint32_t mask) {
  for (unsigned int location = 0; location < kAttributes; location++) {
    if (mask & (1u << location)) {
      gl.EnableVertexAttribArray(location);
    } else {
      gl.DisableVertexAttribArray(location);
    }
  }
}

bool SetFormatLayout(int32_t code, int64_t byteOffset) {
  const CVertexFormat* format = VertexFormat_Find(code);
  // Checked before any OpenGL call, so a false return leaves the previous layout as it was.
  if (format == nullptr || format->declaration == nullptr || format->stride <= 0) return false;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  uint32_t fed = 0;
  for (const VertexDeclaration::Attribute& a : format->declaration->attributes) {
    // A format with position and texture coordinates gives 1 | 4 = 5: locations 0 and 2 are
    // switched on below, 1 and 3 off, and colour falls back to the constant.
    fed |= 1u << a.location;
    gl.VertexAttribPointer(a.location, a.size, a.glType, a.normalized, format->stride,
                           reinterpret_cast<const void*>(byteOffset + a.offset));
  }
  EnableAttributes(gl, fed);
  // Without a colour element the vertices are opaque white.
  if (!(fed & (1u << kColour))) gl.VertexAttrib4f(kColour, 1.0f, 1.0f, 1.0f, 1.0f);
  return true;
}

}  // namespace

void Graphics_CreateVertexDeclaration(CVertexFormat* format) {
  Graphics_FreeVertexDeclaration(format);
  auto* declaration = new VertexDeclaration();
  uint32_t taken = 0;
  for (const VertexElement& e : format->elements) {
    const int location = LocationOf(e.usage);
    // The first element to claim a location wins. A second texture coordinate element, for
    // example, is skipped, as is a usage without a location.
    if (location < 0 || (taken & (1u << location))) continue;
    taken |= 1u << location;
    // One float is the starting assumption; it stands for any element type the switch does not
    // name.
    VertexDeclaration::Attribute a{(unsigned int)location, 1, gl::kFloat, gl::kFalse, (int32_t)e.offset};
    switch (e.type) {
      case kVertexFloat2:
        a.size = 2;
        break;
      case kVertexFloat3:
        a.size = 3;
        break;
      case kVertexFloat4:
        a.size = 4;
        break;
      case kVertexColour:
        // 0xAARRGGBB lies in memory as B, G, R, A.
        a.size = (int)gl::kBgra;
        a.glType = gl::kUnsignedByte;
        a.normalized = gl::kTrue;
        break;
      case kVertexUByte4:
        // Four bytes read as 0..255, or as 0..1 when they are a colour.
        a.size = 4;
        a.glType = gl::kUnsignedByte;
        a.normalized = location == kColour ? gl::kTrue : gl::kFalse;
        break;
      default:
        break;
    }
    declaration->attributes.push_back(a);
  }
  format->declaration = declaration;
}

void Graphics_FreeVertexDeclaration(CVertexFormat* format) {
  delete format->declaration;
  // Clearing the pointer allows a repeated call, and Graphics_CreateVertexDeclaration relies on
  // this when it frees the old declaration first.
  format->declaration = nullptr;
}

int32_t Graphics_VertexStride(int32_t type) {
  switch (type) {
    case kVertexTypeColour:
    case kVertexTypeTextured:
    case kVertexType3d:
      // The code of a built-in type is itself its stride in bytes, so changing one of these
      // constants changes the vertex size too.
      return type;
    default: {
      if (!(type & kVertexFormatIdBit)) return 0;
      const CVertexFormat* format = VertexFormat_Find(type);
      return format != nullptr ? format->stride : 0;
    }
  }
}

int32_t CDeviceVertexBuffer::Create(int32_t newFormat, int32_t newCapacity, uint32_t createFlags) {
  format = newFormat;
  stride = Graphics_VertexStride(newFormat);
  capacity = newCapacity;
  frameStamp = 0;
  // Assigning rather than adding drops any lock or written-this-frame mark left from earlier use.
  flags = createFlags & kByteAddressed;
  const int32_t size = SizeBytes();
  memory = size > 0 ? static_cast<uint8_t*>(MM_Alloc((size_t)size)) : nullptr;
  if (memory == nullptr) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with total "
                  "size of %d KB\n",
                  size, s_BuffersCreated, (int)(s_TotalBytes / 1024));
    Error_ShowRuntime(message, true);
    return 1;
  }
  if (createFlags & kDynamic) flags |= kDynamic;
  if (Graphics_HasDevice()) {
    const GlFunctions& gl = *g_GraphicsDevice.gl;
    gl.GenBuffers(1, &deviceBuffer);
    gl.BindBuffer(gl::kArrayBuffer, deviceBuffer);
    // Null data only reserves storage; the contents follow with Update or Unlock.
    gl.BufferData(gl::kArrayBuffer, size, nullptr, (flags & kDynamic) ? gl::kStreamDraw : gl::kStaticDraw);
  }
  s_TotalBytes += size;
  s_BuffersCreated++;
  return 1;
}

void CDeviceVertexBuffer::Update(const void* data, int32_t bytes) {
  if ((flags & kLocked) || memory == nullptr) return;
  // A negative count becomes 0 and one past the end is cut to the buffer size, so the copy cannot
  // overrun the memory.
  bytes = std::clamp(bytes, 0, SizeBytes());
  std::memcpy(memory, data, (size_t)bytes);
  if (deviceBuffer != 0 && Graphics_HasDevice()) {
    const GlFunctions& gl = *g_GraphicsDevice.gl;
    gl.BindBuffer(gl::kArrayBuffer, deviceBuffer);
    // Fresh storage lets the driver keep the old one for draws still reading it, instead of making
    // this write wait for them.
    if (flags & kDynamic) gl.BufferData(gl::kArrayBuffer, SizeBytes(), nullptr, gl::kStreamDraw);
    gl.BufferSubData(gl::kArrayBuffer, 0, bytes, memory);
  }
}

void CDeviceVertexBuffer::ReleaseBuffer() {
  if (deviceBuffer != 0 && Graphics_HasDevice()) g_GraphicsDevice.gl->DeleteBuffers(1, &deviceBuffer);
  // Without a device there is nothing to delete, but the name must still be dropped so that it is
  // not used with a later context.
  deviceBuffer = 0;
  if (memory != nullptr) MM_Free(memory);
  memory = nullptr;
  flags &= ~kLocked;
}

void CDeviceVertexBuffer::Lock() {
  // A nested lock changes nothing, so lockStart keeps marking where the first one began.
  if (flags & kLocked) return;
  if (!(flags & kByteAddressed) && !(flags & kWrittenThisFrame)) {
    // The first lock of the frame: the pooled buffer is refilled from the start.
    flags |= kWrittenThisFrame;
    discard_ = (flags & kDynamic) != 0;
  } else {
    // Later locks in a frame append behind vertices that may already be drawn from, so the storage
    // is replaced only when writing has returned to the start. Byte-addressed buffers always take
    // this branch.
    discard_ = (flags & kDynamic) != 0 && writePosition == 0;
  }
  flags |= kLocked;
  // Unlock uploads from here to wherever writePosition stands by then, so the writer must advance
  // writePosition before unlocking.
  lockStart = writePosition;
}

void CDeviceVertexBuffer::Unlock() {
  if (!(flags & kLocked)) return;
  flags &= ~kLocked;
  if (deviceBuffer == 0 || !Graphics_HasDevice()) return;
  const int32_t start = ByteOffset(lockStart);
  // With byte offsets of 480 at the lock and 960 now, 480 bytes are sent to offset 480. The cap
  // keeps a position past the end from reading beyond the copy.
  const int32_t end = std::min(ByteOffset(writePosition), SizeBytes());
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  gl.BindBuffer(gl::kArrayBuffer, deviceBuffer);
  if (discard_ && start == 0) {
    // New storage filled from the copy in one step: storage made empty
    // first would be cleared by the driver only to be overwritten.
    gl.BufferData(gl::kArrayBuffer, SizeBytes(), memory, gl::kStreamDraw);
    return;
  }
  if (discard_) gl.BufferData(gl::kArrayBuffer, SizeBytes(), nullptr, gl::kStreamDraw);
  if (end > start) gl.BufferSubData(gl::kArrayBuffer, start, end - start, memory + start);
}

CDeviceVertexBuffer* DeviceBuffers_First() { return s_First; }

void DeviceBuffers_Link(CDeviceVertexBuffer* buffer) {
  buffer->previous = s_Last;
  buffer->next = nullptr;
  if (s_Last != nullptr) {
    s_Last->next = buffer;
  } else {
    s_First = buffer;
  }
  s_Last = buffer;
}

// The buffer must be on the list: with both links null, the ends of the list themselves are
// overwritten with null, which is right only for a sole member.
void DeviceBuffers_Unlink(CDeviceVertexBuffer* buffer) {
  (buffer->previous != nullptr ? buffer->previous->next : s_First) = buffer->next;
  (buffer->next != nullptr ? buffer->next->previous : s_Last) = buffer->previous;
  buffer->previous = buffer->next = nullptr;
}

void DeviceBuffers_FreeAll() {
  while (s_First != nullptr) {
    CDeviceVertexBuffer* buffer = s_First;
    // Unlinking first moves s_First on to the next buffer, so the loop advances without reading a
    // deleted one.
    DeviceBuffers_Unlink(buffer);
    delete buffer;
  }
  s_BuffersCreated = 0;
  s_TotalBytes = 0;
}

// The vertex buffer must already be bound, because each attribute pointer records the current
// array buffer; byteOffset is where the first vertex starts in it.
bool DeviceBuffers_SetLayout(int32_t type, int64_t byteOffset) {
  if (type & kVertexFormatIdBit) return SetFormatLayout(type, byteOffset);
  const int32_t stride = Graphics_VertexStride(type);
  if (stride == 0) return false;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  // A script format may have left the position or colour array off.
  gl.EnableVertexAttribArray(kPosition);
  gl.EnableVertexAttribArray(kColour);
  auto at = [byteOffset](int64_t offset) { return reinterpret_cast<const void*>(byteOffset + offset); };
  // A 3d vertex holds position at 0, normal at 12, colour at 24 and texture coordinates at 28; the
  // others have no normal, so colour moves up to 12 and texture coordinates to 16.
  const int64_t colourAt = type == kVertexType3d ? 24 : 12;
  gl.VertexAttribPointer(kPosition, 3, gl::kFloat, gl::kFalse, stride, at(0));
  // The colour is 0xAARRGGBB in memory order B, G, R, A.
  gl.VertexAttribPointer(kColour, gl::kBgra, gl::kUnsignedByte, gl::kTrue, stride, at(colourAt));
  if (type == kVertexType3d) {
    gl.EnableVertexAttribArray(kNormal);
    gl.VertexAttribPointer(kNormal, 3, gl::kFloat, gl::kFalse, stride, at(12));
  } else {
    // An array left on from an earlier layout would still be read with its old pointer and stride.
    gl.DisableVertexAttribArray(kNormal);
  }
  if (type != kVertexTypeColour) {
    gl.EnableVertexAttribArray(kUv);
    gl.VertexAttribPointer(kUv, 2, gl::kFloat, gl::kFalse, stride, at(colourAt + 4));
  } else {
    gl.DisableVertexAttribArray(kUv);
  }
  return true;
}

void DeviceBuffers_CreateVertexArray() {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  gl.GenVertexArrays(1, &s_VertexArray);
  // It stays bound from here on, and the attribute settings made by the layout functions are
  // stored in it. The caller must have a device, as none is checked for.
  gl.BindVertexArray(s_VertexArray);
  gl.EnableVertexAttribArray(kPosition);
  gl.EnableVertexAttribArray(kColour);
}

void DeviceBuffers_ReleaseVertexArray() {
  if (s_VertexArray != 0 && Graphics_HasDevice()) g_GraphicsDevice.gl->DeleteVertexArrays(1, &s_VertexArray);
  s_VertexArray = 0;
}
