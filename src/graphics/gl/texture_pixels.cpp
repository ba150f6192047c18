// Texture reads and copies through frame buffers of their own: the texture
// is attached to a frame buffer made for the call, read or blitted, and the
// frame buffer the drawing uses is bound again afterwards.
#include "graphics/texture_pixels.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/memory_manager.h"
#include "graphics/device_textures.h"
#include "graphics/gl/graphics_device.h"

namespace {

// Makes the device objects of a deferred texture; a multisampled target
// copies what was drawn into its texture first. The texture stays marked
// for a resolve: it may still be a target that is drawn into.
bool ReadyToRead(CTexture* texture) {
  Graphics_EnsureTexture(texture);
  if (texture->glTexture == 0) return false;
  if ((texture->flags & kTextureFlagUnresolved) && texture->colourRenderbuffer != 0) {
    Graphics_ResolveRenderTarget(texture);
    texture->flags |= kTextureFlagUnresolved;
  }
  return true;
}

// A frame buffer over level 0 of the texture, bound to `target`, for the
// length of one read or copy; the frame buffer drawn into is bound again
// when it goes.
class TextureFramebuffer {
 public:
  TextureFramebuffer(unsigned int target, const CTexture* texture) : gl_(*g_GraphicsDevice.gl) {
    gl_.GetIntegerv(gl::kDrawFramebufferBinding, &drawn_);
    gl_.GenFramebuffers(1, &name_);
    gl_.BindFramebuffer(target, name_);
    gl_.FramebufferTexture2D(target, gl::kColorAttachment0, gl::kTexture2D, texture->glTexture, 0);
  }
  ~TextureFramebuffer() {
    gl_.BindFramebuffer(gl::kFramebuffer, (unsigned int)drawn_);
    gl_.DeleteFramebuffers(1, &name_);
  }
  TextureFramebuffer(const TextureFramebuffer&) = delete;
  TextureFramebuffer& operator=(const TextureFramebuffer&) = delete;

 private:
  const GlFunctions& gl_;
  unsigned int name_ = 0;
  int drawn_ = 0;
};

}  // namespace

uint8_t* Graphics_ReadTexturePixels(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (texture == nullptr || !Graphics_HasDevice() || width < 1 || height < 1) return nullptr;
  if ((int64_t)width * height * 4 > INT32_MAX) return nullptr;
  GraphicsFlush();
  if (!ReadyToRead(texture)) return nullptr;
  // The part of the rectangle on the texture, and where it lands in the buffer.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>((int64_t)x + width, texture->width);
  const int64_t bottom = std::min<int64_t>((int64_t)y + height, texture->height);
  if (right <= left || bottom <= top) return nullptr;
  const int32_t readWidth = (int32_t)(right - left);
  const int32_t readHeight = (int32_t)(bottom - top);
  const size_t row = (size_t)width * 4;
  auto* pixels = static_cast<uint8_t*>(MM_AllocClear(row * (size_t)height));
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  auto* read = static_cast<uint8_t*>(MM_Alloc((size_t)readWidth * readHeight * 4));
  {
    TextureFramebuffer framebuffer(gl::kReadFramebuffer, texture);
    gl.PixelStorei(gl::kPackAlignment, 1);
    gl.ReadPixels((int)left, (int)top, readWidth, readHeight, gl::kBgra, gl::kUnsignedByte, read);
  }
  for (int32_t r = 0; r < readHeight; r++) {
    std::memcpy(pixels + (size_t)(top - y + r) * row + (size_t)(left - x) * 4, read + (size_t)r * readWidth * 4,
                (size_t)readWidth * 4);
  }
  MM_Free(read);
  return pixels;
}

void Graphics_CopyTextureRegion(CTexture* destination, int32_t dx, int32_t dy, CTexture* source, int32_t sx,
                                int32_t sy, int32_t width, int32_t height) {
  if (destination == nullptr || source == nullptr || !Graphics_HasDevice()) return;
  GraphicsFlush();
  if (!ReadyToRead(source)) return;
  Graphics_EnsureTexture(destination);
  if (destination->glTexture == 0) return;
  // A negative position on either side cuts the rectangle and moves the other
  // side's position by as much.
  int64_t w = width, h = height;
  int64_t x0 = sx, y0 = sy, x1 = dx, y1 = dy;
  if (x0 < 0) w += x0, x1 -= x0, x0 = 0;
  if (y0 < 0) h += y0, y1 -= y0, y0 = 0;
  if (x1 < 0) w += x1, x0 -= x1, x1 = 0;
  if (y1 < 0) h += y1, y0 -= y1, y1 = 0;
  w = std::min({w, source->width - x0, destination->width - x1});
  h = std::min({h, source->height - y0, destination->height - y1});
  if (w <= 0 || h <= 0) return;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  // Blits are clipped by the scissor rectangle; a copy is not.
  const bool scissor = gl.IsEnabled(gl::kScissorTest) != 0;
  if (scissor) gl.Disable(gl::kScissorTest);
  {
    TextureFramebuffer read(gl::kReadFramebuffer, source);
    // A multisampled target draws into a buffer of its own, which its next
    // resolve copies over the texture: the copy goes into that buffer.
    const bool multisampled = destination->colourRenderbuffer != 0 && destination->renderFramebuffer != 0;
    std::optional<TextureFramebuffer> drawn;
    if (multisampled) {
      gl.BindFramebuffer(gl::kDrawFramebuffer, destination->renderFramebuffer);
      destination->flags |= kTextureFlagUnresolved;
    } else {
      drawn.emplace(gl::kDrawFramebuffer, destination);
    }
    gl.BlitFramebuffer((int)x0, (int)y0, (int)(x0 + w), (int)(y0 + h), (int)x1, (int)y1, (int)(x1 + w),
                       (int)(y1 + h), gl::kColorBufferBit, gl::kLinear);
  }
  if (scissor) gl.Enable(gl::kScissorTest);
}
