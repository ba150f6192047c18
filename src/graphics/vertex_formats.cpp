/*
 * Owns the finished vertex formats in a map from id to pointer, with the last lookup cached in
 * front of it. Adding a format hands out its id before the device layout is built, and deleting
 * one flushes the batch before the layout and the object go.
 */
#include "graphics/vertex_formats.h"

#include <unordered_map>

#include "graphics/device_buffers.h"
#include "graphics/gl/graphics_device.h"

namespace {

std::unordered_map<int32_t, CVertexFormat*> s_Formats;
// The format last found.
CVertexFormat* s_Cached = nullptr;
int32_t s_NextSerial = 0;

}  // namespace

int32_t VertexFormat_TypeSize(uint32_t type) {
  switch (type) {
    case kVertexFloat1:
    case kVertexColour:
    case kVertexUByte4:
      return 4;
    case kVertexFloat2:
      return 8;
    case kVertexFloat3:
      return 12;
    case kVertexFloat4:
      return 16;
    default:
      return 0;
  }
}

void CVertexFormat::AddElement(uint32_t type, uint32_t usage, uint32_t bit) {
  uint32_t offset = 0;
  // Elements are packed, so the offset is the sum of the sizes before it: after a float3 and a
  // colour the next starts at 12 + 4 = 16, and a float2 there makes the stride 24.
  for (const VertexElement& e : elements) offset += (uint32_t)VertexFormat_TypeSize(e.type);
  elements.push_back({offset, type, usage, bit});
  bitMask |= bit;
  stride = (int32_t)offset + VertexFormat_TypeSize(type);
  usageMask |= 1u << (usage & 31);
}

CVertexFormat* VertexFormat_Find(int32_t id) {
  if (s_Cached != nullptr && s_Cached->id == id) return s_Cached;
  const auto found = s_Formats.find(id);
  // A miss replaces the cached entry with null.
  s_Cached = found != s_Formats.end() ? found->second : nullptr;
  return s_Cached;
}

int32_t VertexFormat_Add(CVertexFormat* format) {
  format->id = kVertexFormatIdBit | s_NextSerial++;
  s_Formats[format->id] = format;
  Graphics_CreateVertexDeclaration(format);
  return format->id;
}

void VertexFormat_Delete(int32_t id) {
  GraphicsFlush();
  const auto found = s_Formats.find(id);
  if (found == s_Formats.end()) return;
  CVertexFormat* format = found->second;
  Graphics_FreeVertexDeclaration(format);
  // VertexFormat_Find reads s_Cached->id, so the pointer must go before the object does.
  if (s_Cached == format) s_Cached = nullptr;
  s_Formats.erase(found);
  delete format;
}

void VertexFormat_DeleteAll() {
  if (s_Formats.empty()) return;
  GraphicsFlush();
  for (auto& [id, format] : s_Formats) {
    Graphics_FreeVertexDeclaration(format);
    delete format;
  }
  s_Formats.clear();
  s_Cached = nullptr;
}
