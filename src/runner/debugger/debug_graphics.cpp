// The debugger's view of the graphics state, the surfaces, the pixels of
// textures and surfaces (sub-command 18) and the contents of buffers
// (sub-command 16).
#include "core/buffer.h"
#include "core/memory_manager.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/surfaces.h"
#include "graphics/texture_pixels.h"
#include "graphics/texture_table.h"
#include "runner/debugger/debug_state_parts.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/debug_wire.h"

namespace {

// Render states 1 to 35 are sent, then colour, alpha and the 3-D flag.
constexpr int32_t kRenderStatesSent = 35;
constexpr int32_t kBufferPage = 1024;
constexpr uint32_t kNoBuffer = 0xFFFFFFFFu;

// Reads the whole image of a surface (sourceIsSurface) or a texture into a
// new managed block; the texture and surface ids it stands for and its size.
// Null for no device, no such surface or texture, or a failed read-back.
uint8_t* ReadImage(uint32_t id, bool sourceIsSurface, int32_t* texture, int32_t* surface, int32_t* width,
                   int32_t* height) {
  if (!Graphics_HasDevice()) return nullptr;
  if (sourceIsSurface) {
    const SurfaceEntry* entry = GR_Surface_Find((int32_t)id);
    if (entry == nullptr) return nullptr;
    *texture = entry->texture;
    *surface = (int32_t)id;
  } else {
    *texture = (int32_t)id;
    *surface = -1;
  }
  const TextureEntry* slot = GR_Texture_GetEntry(*texture);
  if (slot == nullptr) return nullptr;
  GraphicsFlush();
  CTexture* native = GR_Texture_GetNative(*texture);
  if (native == nullptr) return nullptr;
  *width = slot->width;
  *height = slot->height;
  if (*width < 1 || *height < 1) return nullptr;
  if (sourceIsSurface) return Graphics_ReadTexturePixels(native, 0, 0, *width, *height);
  return reinterpret_cast<uint8_t*>(Graphics_GetTexturePixels(*texture, 0, 0, *width, *height));
}

}  // namespace

void Debug_WriteGraphicsState(DebugWriter& reply, bool asked) {
  if (!asked) {
    reply.U32(0);
    return;
  }
  reply.U32(kRenderStatesSent + 3);
  for (int32_t state = 1; state <= kRenderStatesSent; ++state) reply.U32(g_RenderStates.GetRenderState(state));
  reply.U32(GR_Draw_GetColour() & 0xFFFFFFu);  // the script colour; the alpha follows
  reply.U32((uint32_t)g_DrawAlpha);
  reply.U32(g_3DMode ? 1 : 0);
}

void Debug_WriteSurfaces(DebugWriter& reply, bool asked) {
  if (!asked) {
    reply.U32(0);
    return;
  }
  reply.I32(g_TextureCount);
  if (g_TextureCount < 1) return;
  reply.I32(g_AppSurface);
  struct Walk {
    DebugWriter* reply;
    uint32_t count;
  } walk{&reply, 0};
  const int32_t countAt = reply.Placeholder();
  GR_Surface_ForEach([](const SurfaceEntry* entry, void* context) {
    auto* w = static_cast<Walk*>(context);
    w->reply->U32((uint32_t)entry->id);
    ++w->count;
  }, &walk);
  reply.PatchU32(countAt, walk.count);
}

bool DebugSub_Images(DebugReader& request, DebugWriter& reply) {
  int32_t n = 0;
  if (!request.I32(&n) || n < 0 || !request.CountFits((uint32_t)n, 8)) return false;
  reply.U32((uint32_t)n);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t id = 0, source = 0;
    if (!request.U32(&id) || !request.U32(&source)) return false;
    int32_t texture = -1, surface = -1, width = 0, height = 0;
    uint8_t* pixels = ReadImage(id, source == 0, &texture, &surface, &width, &height);
    if (pixels == nullptr) {
      reply.I32(-1);
      continue;
    }
    const uint32_t bytes = (uint32_t)width * (uint32_t)height * 4u;
    reply.I32(texture);
    reply.I32(surface);
    reply.U32((uint32_t)width);
    reply.U32((uint32_t)height);
    reply.U32(bytes);
    reply.Raw(pixels, bytes);
    MM_Free(pixels);
  }
  return true;
}

bool DebugSub_Buffers(DebugReader& request, DebugWriter& reply, int32_t requestBuffer) {
  int32_t n = 0;
  if (!request.I32(&n) || n < 0 || !request.CountFits((uint32_t)n, 8)) return false;
  reply.U32((uint32_t)n);
  for (int32_t i = 0; i < n; ++i) {
    int32_t id = 0;
    uint32_t page = 0;
    if (!request.I32(&id) || !request.U32(&page)) return false;
    reply.U32((uint32_t)id);
    const IBuffer* buffer = id != requestBuffer ? Buffer_Get(id) : nullptr;
    if (buffer == nullptr || buffer == reply.buffer()) {
      reply.U32(kNoBuffer);
      continue;
    }
    const int32_t size = buffer->size > 0 ? buffer->size : 0;
    int64_t offset = (int64_t)page * kBufferPage;
    // A page past the end shows the last one.
    if (offset >= size) offset = (int64_t)((size - 1) / kBufferPage) * kBufferPage;
    int64_t count = size - offset;
    if (count < 0) count = 0;
    if (count > kBufferPage) count = kBufferPage;
    reply.U32((uint32_t)size);
    reply.U32((uint32_t)buffer->kind);
    reply.U32((uint32_t)buffer->alignment);
    reply.U32((uint32_t)buffer->position);
    reply.U32((uint32_t)offset);
    reply.U32((uint32_t)count);
    if (count > 0 && buffer->data != nullptr) reply.Raw(buffer->data + offset, (uint32_t)count);
  }
  return true;
}
