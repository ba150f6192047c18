// Device textures over OpenGL. Every record keeps what its GL objects are
// made from (the pixels, or the image file data), so the objects can be
// released (a flush in on-demand mode, the end of a context) and made again
// on the next use. Pixels are BGRA (0xAARRGGBB) or A4R4G4B4 for kind 11;
// rows are stored from the top of the image, render targets and the back
// buffer included (see graphics_device.h).
#include "graphics/device_textures.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/builtin_images.h"
#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/gl/fixed_function_shader.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/image_files.h"
#include "graphics/texture_images.h"
#include "graphics/vertex_batch.h"
#include "script/error_report.h"

CTexture* g_TextureList = nullptr;
uint8_t g_CreateTexturesOnDemand = 0;
uint8_t g_CompressTextures = 0;

namespace {

constexpr int32_t kStackDepth = 8;
constexpr int32_t kTargetSlots = 4;
constexpr int32_t kStages = 9;
constexpr int32_t kDefaultSizeLimit = 8192;

struct SavedTargets {
  CTexture* textures[kTargetSlots] = {};
};

SavedTargets s_Stack[kStackDepth];
int32_t s_StackDepth = 0;
// The texture each target slot draws into; null in slot 0 is the back buffer.
CTexture* s_Current[kTargetSlots] = {};
// The GL texture bound on each stage.
uint32_t s_StageTextures[kStages] = {};
// Whether the context takes DXT blocks as they are.
bool s_S3tc = false;
// The frame buffer a multisampled target is resolved into the texture through.
unsigned int s_ResolveFramebuffer = 0;

struct GlFormat {
  int internalFormat;
  unsigned int format;
  unsigned int type;
};

const GlFunctions& Gl() { return *g_GraphicsDevice.gl; }

// Device objects are made at creation unless they wait for their first use:
// in on-demand mode, and while there is no device.
// A device still waiting for its context keeps the pixels too: the GL
// texture is made when the texture is first bound.
bool MakeAtCreation() { return Graphics_HasDevice() && !Graphics_DeviceDeferred() && !g_CreateTexturesOnDemand; }

int32_t BytesPerPixel(int32_t kind) { return kind == kTextureFormatArgb4 ? 2 : 4; }

GlFormat FormatOf(int32_t kind) {
  switch (kind) {
    case kTextureFormatArgb4:
      return {(int)gl::kRgba4, gl::kBgra, gl::kUnsignedShort4444Rev};
    case kTextureFormatR16F:
      return {(int)gl::kR16f, gl::kRed, gl::kFloat};
    case kTextureFormatR32F:
      return {(int)gl::kR32f, gl::kRed, gl::kFloat};
    default:
      return {(int)gl::kRgba8, gl::kBgra, gl::kUnsignedByte};
  }
}

unsigned int DxtFormat(int32_t kind) {
  if (kind == kTextureFormatDxt1) return gl::kCompressedRgbaS3tcDxt1;
  return kind <= kTextureFormatDxt3 ? gl::kCompressedRgbaS3tcDxt3 : gl::kCompressedRgbaS3tcDxt5;
}

// The smallest power of two not below the side; doubling stops at the limit.
int32_t RoundSide(int32_t side, int32_t limit) {
  int64_t rounded = 1;
  while (rounded < side) {
    if (rounded * 2 >= limit) return limit;
    rounded *= 2;
  }
  return (int32_t)rounded;
}

CTexture* NewRecord(int32_t width, int32_t height, int32_t kind) {
  auto* texture = new CTexture();
  texture->width = width;
  texture->height = height;
  texture->formatKind = kind;
  texture->next = g_TextureList;
  g_TextureList = texture;
  return texture;
}

void Unlink(CTexture* texture) {
  for (CTexture** link = &g_TextureList; *link != nullptr; link = &(*link)->next) {
    if (*link == texture) {
      *link = texture->next;
      return;
    }
  }
}

// The kept pixels: width x height x 4 bytes from a 16-byte aligned start,
// zeroed. False when the size cannot be had.
bool AllocKept(CTexture* texture) {
  if (texture->keptBlock != nullptr) return true;
  const uint64_t bytes = (uint64_t)texture->width * (uint64_t)texture->height * 4 + 16;
  if (texture->width <= 0 || texture->height <= 0 || bytes > INT32_MAX) return false;
  texture->keptBlock = static_cast<uint8_t*>(MM_AllocClear((size_t)bytes));
  texture->keptPixels = reinterpret_cast<uint8_t*>(((uintptr_t)texture->keptBlock + 15) & ~(uintptr_t)15);
  return true;
}

// Keeps image data to make the texture from: a copy unless it stays for the run.
void KeepFile(CTexture* texture, const void* data, size_t size, bool outlives) {
  texture->fileDataSize = (int32_t)std::min<size_t>(size, INT32_MAX);
  if (outlives || Common_IsInBuiltinImages(data)) {
    texture->fileData = static_cast<const uint8_t*>(data);
    return;
  }
  auto* copy = static_cast<uint8_t*>(MM_Alloc((size_t)texture->fileDataSize));
  std::memcpy(copy, data, (size_t)texture->fileDataSize);
  texture->fileData = copy;
  texture->ownsFileData = true;
}

void DeleteRecord(CTexture* texture) {
  if (texture->ownsFileData) MM_Free(const_cast<uint8_t*>(texture->fileData));
  if (texture->keptBlock != nullptr) MM_Free(texture->keptBlock);
  Unlink(texture);
  delete texture;
}

unsigned int CurrentFramebuffer() {
  return s_Current[0] != nullptr ? s_Current[0]->renderFramebuffer : g_GraphicsDevice.backBufferFramebuffer;
}

void ClearErrors(const GlFunctions& gl) {
  for (int i = 0; i < 16 && gl.GetError() != gl::kNoError; i++) {
  }
}

// A GL texture of the record's size with one level, its image given by
// `define` while the texture is bound; false with the GL error.
template <typename Define>
bool MakeTextureWith(CTexture* texture, unsigned int* error, const Define& define) {
  const GlFunctions& gl = Gl();
  ClearErrors(gl);
  gl.GenTextures(1, &texture->glTexture);
  gl.ActiveTexture(gl::kTexture0);
  gl.BindTexture(gl::kTexture2D, texture->glTexture);
  gl.TexParameteri(gl::kTexture2D, gl::kTextureBaseLevel, 0);
  gl.TexParameteri(gl::kTexture2D, gl::kTextureMaxLevel, 0);
  define(gl);
  gl.BindTexture(gl::kTexture2D, s_StageTextures[0]);
  *error = gl.GetError();
  if (*error == gl::kNoError) return true;
  gl.DeleteTextures(1, &texture->glTexture);
  texture->glTexture = 0;
  return false;
}

// Filled from `pixels` (rows back to back) or left empty.
bool MakeGlTexture(CTexture* texture, const void* pixels, const GlFormat& format, unsigned int* error) {
  return MakeTextureWith(texture, error, [&](const GlFunctions& gl) {
    gl.PixelStorei(gl::kUnpackAlignment, 1);
    gl.TexImage2D(gl::kTexture2D, 0, format.internalFormat, texture->width, texture->height, 0, format.format,
                  format.type, pixels);
  });
}

bool MakeCompressedTexture(CTexture* texture, const DdsImage& image, unsigned int* error) {
  return MakeTextureWith(texture, error, [&](const GlFunctions& gl) {
    gl.CompressedTexImage2D(gl::kTexture2D, 0, DxtFormat(image.kind), image.width, image.height, 0,
                            (int)image.topLevelBytes, image.blocks);
  });
}

void ReleaseObjects(CTexture* texture) {
  if (!Graphics_HasDevice()) {
    texture->glTexture = texture->renderFramebuffer = texture->colourRenderbuffer = texture->depthRenderbuffer = 0;
    return;
  }
  const GlFunctions& gl = Gl();
  if (texture->renderFramebuffer != 0) gl.DeleteFramebuffers(1, &texture->renderFramebuffer);
  const unsigned int renderbuffers[2] = {texture->colourRenderbuffer, texture->depthRenderbuffer};
  gl.DeleteRenderbuffers(2, renderbuffers);
  if (texture->glTexture != 0) {
    for (uint32_t& bound : s_StageTextures) {
      if (bound == texture->glTexture) bound = 0;
    }
    gl.DeleteTextures(1, &texture->glTexture);
  }
  texture->glTexture = texture->renderFramebuffer = texture->colourRenderbuffer = texture->depthRenderbuffer = 0;
}

// A frame buffer drawing into level 0 (or, multisampled, into a colour buffer
// of its own) with a depth-stencil buffer; false with the frame buffer status.
bool MakeTargetFramebuffer(CTexture* texture, int32_t samples, unsigned int* error) {
  const GlFunctions& gl = Gl();
  gl.GenFramebuffers(1, &texture->renderFramebuffer);
  gl.BindFramebuffer(gl::kFramebuffer, texture->renderFramebuffer);
  if (samples > 0) {
    gl.GenRenderbuffers(1, &texture->colourRenderbuffer);
    Graphics_RenderbufferStorage(texture->colourRenderbuffer, samples, FormatOf(texture->formatKind).internalFormat,
                                 texture->width, texture->height);
    gl.FramebufferRenderbuffer(gl::kFramebuffer, gl::kColorAttachment0, gl::kRenderbuffer,
                               texture->colourRenderbuffer);
  } else {
    gl.FramebufferTexture2D(gl::kFramebuffer, gl::kColorAttachment0, gl::kTexture2D, texture->glTexture, 0);
  }
  gl.GenRenderbuffers(1, &texture->depthRenderbuffer);
  Graphics_RenderbufferStorage(texture->depthRenderbuffer, samples, gl::kDepth24Stencil8, texture->width,
                               texture->height);
  gl.FramebufferRenderbuffer(gl::kFramebuffer, gl::kDepthStencilAttachment, gl::kRenderbuffer,
                             texture->depthRenderbuffer);
  const unsigned int status = gl.CheckFramebufferStatus(gl::kFramebuffer);
  gl.BindFramebuffer(gl::kFramebuffer, CurrentFramebuffer());
  if (status == gl::kFramebufferComplete) return true;
  *error = status;
  return false;
}

// A render target's texture, render surface and depth surface.
bool MakeTargetObjects(CTexture* texture, unsigned int* error) {
  if (!MakeGlTexture(texture, nullptr, FormatOf(texture->formatKind), error)) return false;
  if (MakeTargetFramebuffer(texture, g_DeviceSettings.multiSampleType, error)) return true;
  ReleaseObjects(texture);
  return false;
}

// The device texture from the kept image file data.
bool MakeFromFile(CTexture* texture, unsigned int* error) {
  *error = 0;
  const void* data = texture->fileData;
  const size_t size = (size_t)texture->fileDataSize;
  if (RawBlock_Is(data, size)) {
    RawBlock block;
    if (!RawBlock_Read(data, size, &block)) return false;
    auto* pixels = static_cast<uint8_t*>(MM_Alloc((size_t)block.width * block.height * block.bytesPerPixel));
    RawBlock_Convert(block, pixels);
    texture->width = block.width;
    texture->height = block.height;
    const bool made = MakeGlTexture(texture, pixels, FormatOf(block.kind), error);
    MM_Free(pixels);
    return made;
  }
  DdsImage dds;
  const bool keepBlocks = s_S3tc && !g_CompressTextures && Dds_Read(data, size, &dds) &&
                          (texture->formatKind == kTextureFormatNone || texture->formatKind == dds.kind);
  if (keepBlocks) {
    texture->width = dds.width;
    texture->height = dds.height;
    return MakeCompressedTexture(texture, dds, error);
  }
  int32_t width = 0, height = 0;
  // Made on demand, PNG files come divided by the global texture scale.
  uint32_t* pixels = TextureFile_Decode(data, size, &width, &height, g_CreateTexturesOnDemand != 0);
  if (pixels == nullptr) return false;
  texture->width = width;
  texture->height = height;
  GlFormat format = FormatOf(kTextureFormatArgb8);
  const int32_t kind = texture->formatKind;
  if (s_S3tc && (g_CompressTextures || (kind >= kTextureFormatDxt1 && kind <= kTextureFormatDxt5))) {
    // The driver compresses the pixels as they are uploaded.
    format.internalFormat = (int)DxtFormat(g_CompressTextures ? kTextureFormatDxt5 : kind);
  }
  const bool made = MakeGlTexture(texture, pixels, format, error);
  MM_Free(pixels);
  return made;
}

// Writes the kept pixels into level 0: all of it, or one rectangle.
void UploadKept(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
  const GlFormat format = FormatOf(texture->formatKind);
  if (format.format == gl::kRed) return;  // float targets keep no pixels of their own
  const GlFunctions& gl = Gl();
  const size_t bytesPerPixel = (size_t)BytesPerPixel(texture->formatKind);
  gl.ActiveTexture(gl::kTexture0);
  gl.BindTexture(gl::kTexture2D, texture->glTexture);
  gl.PixelStorei(gl::kUnpackAlignment, 1);
  gl.PixelStorei(gl::kUnpackRowLength, texture->width);
  gl.TexSubImage2D(gl::kTexture2D, 0, x, y, width, height, format.format, format.type,
                   texture->keptPixels + ((size_t)y * texture->width + x) * bytesPerPixel);
  gl.PixelStorei(gl::kUnpackRowLength, 0);
  gl.BindTexture(gl::kTexture2D, s_StageTextures[0]);
}

bool OnStack(const CTexture* texture) {
  for (int32_t entry = 0; entry < s_StackDepth; entry++) {
    for (CTexture* saved : s_Stack[entry].textures) {
      if (saved == texture) return true;
    }
  }
  return false;
}

// Binds the frame buffer of slot 0 with the other slots' textures as further
// colour attachments, and tells the drawing which way its rows run.
void ApplyTargets() {
  const GlFunctions& gl = Gl();
  CTexture* main = s_Current[0];
  gl.BindFramebuffer(gl::kFramebuffer, CurrentFramebuffer());
  if (main != nullptr) {
    unsigned int buffers[kTargetSlots] = {gl::kColorAttachment0};
    for (int32_t slot = 1; slot < g_GraphicsDevice.maxRenderTargets && slot < kTargetSlots; slot++) {
      const unsigned int name = s_Current[slot] != nullptr ? s_Current[slot]->glTexture : 0;
      gl.FramebufferTexture2D(gl::kFramebuffer, gl::kColorAttachment0 + slot, gl::kTexture2D, name, 0);
      buffers[slot] = name != 0 ? gl::kColorAttachment0 + slot : 0;
    }
    gl.DrawBuffers(std::clamp(g_GraphicsDevice.maxRenderTargets, 1, kTargetSlots), buffers);
  }
}

// The viewport over the whole of slot 0's target, as a change of target does.
void ViewportOverTarget() {
  CTexture* main = s_Current[0];
  GR_Device_SetViewport(0, 0, main != nullptr ? main->width : g_GraphicsDevice.backBufferWidth,
                     main != nullptr ? main->height : g_GraphicsDevice.backBufferHeight);
}

// Forgets the texture as the target of any slot; the back buffer takes slot 0.
void ForgetAsCurrent(CTexture* texture) {
  bool changed = false;
  for (CTexture*& current : s_Current) {
    if (current == texture) {
      current = nullptr;
      changed = true;
    }
  }
  if (changed && Graphics_HasDevice()) {
    ApplyTargets();
    ViewportOverTarget();
  }
}

// Takes the last entry off the stack and makes its textures the targets
// again (on the device when there is one). Textures freed while they were
// saved are freed once no entry holds them.
bool PopEntry(bool apply) {
  s_StackDepth--;
  SavedTargets popped = s_Stack[s_StackDepth];
  s_Stack[s_StackDepth] = SavedTargets();
  for (int32_t slot = 0; slot < kTargetSlots; slot++) {
    CTexture* texture = popped.textures[slot];
    s_Current[slot] = texture;
    if (texture == nullptr) continue;
    if (apply && texture->glTexture == 0) SetupD3DTexture(texture);
    texture->flags |= kTextureFlagUnresolved;
  }
  if (apply) {
    ApplyTargets();
    ViewportOverTarget();
  }
  for (int32_t slot = 0; slot < kTargetSlots; slot++) {
    CTexture* texture = popped.textures[slot];
    if (texture == nullptr || !texture->freeWhenPopped || OnStack(texture)) continue;
    for (int32_t later = slot + 1; later < kTargetSlots; later++) {
      if (popped.textures[later] == texture) popped.textures[later] = nullptr;
    }
    texture->freeWhenPopped = false;
    Graphics_FreeTexture(texture);
  }
  return true;
}

}  // namespace

int32_t Graphics_GetMaxTextureSize() {
  const int32_t limit = g_GraphicsDevice.maxTextureSize;
  return limit > 0 ? limit : kDefaultSizeLimit;
}

CTexture* Graphics_CreateTexture(int32_t width, int32_t height, int32_t, int32_t usage, int32_t kind) {
  const bool renderTarget = (usage & 2) != 0;
  // A render target is made to be drawn to: the device needs its context.
  if (renderTarget) Graphics_RealiseDevice();
  if (!renderTarget && !g_CreateTexturesOnDemand) {
    const int32_t limit = Graphics_GetMaxTextureSize();
    width = RoundSide(width, limit);
    height = RoundSide(height, limit);
  }
  if (width <= 0 || height <= 0 || (uint64_t)width * (uint64_t)height * 4 + 16 > INT32_MAX) {
    g_DebugConsole->Output("CreateTexture failed - no texture of %dx%d\n", width, height);
    return nullptr;
  }
  CTexture* texture = NewRecord(width, height, kind);
  texture->renderTarget = renderTarget;
  texture->flags = renderTarget ? kTextureFlagDefaultPool : kTextureFlagManagedPool;
  if (!renderTarget) AllocKept(texture);
  if (MakeAtCreation()) {
    unsigned int error = 0;
    const bool made = renderTarget ? MakeTargetObjects(texture, &error)
                                   : MakeGlTexture(texture, texture->keptPixels, FormatOf(kind), &error);
    if (!made) {
      g_DebugConsole->Output("CreateTexture failed - %08x\n", error);
      DeleteRecord(texture);
      return nullptr;
    }
  }
  return texture;
}

CTexture* Graphics_CreateTextureFromPixels(const uint32_t* pixels, int32_t width, int32_t height,
                                           TextureImageInfo* info) {
  CTexture* texture = Graphics_CreateTexture(width, height, 1, 0, kTextureFormatArgb8);
  if (info != nullptr) {
    *info = TextureImageInfo{};
    info->width = (uint32_t)(texture != nullptr ? texture->width : width);
    info->height = (uint32_t)(texture != nullptr ? texture->height : height);
    info->format = kTextureFormatArgb8;
    info->bitsPerPixel = 32;
  }
  if (texture != nullptr) Graphics_UploadTexture(texture, 0, width, height, pixels);
  return texture;
}

CTexture* Graphics_CreateTextureFromMemory(const void* bytes, size_t size, TextureImageInfo* info, int32_t kind,
                                           int32_t, bool dataOutlivesTexture) {
  TextureImageInfo local;
  if (info == nullptr) info = &local;
  *info = TextureImageInfo{};
  if (bytes == nullptr || size == 0) return nullptr;
  if (RawBlock_Is(bytes, size)) {
    RawBlock block;
    if (!RawBlock_Read(bytes, size, &block)) return nullptr;
    info->width = (uint32_t)block.width;
    info->height = (uint32_t)block.height;
    info->format = (uint32_t)block.kind;
    info->bitsPerPixel = (uint32_t)block.bytesPerPixel * 8;
    const size_t pixelBytes = (size_t)block.width * block.height * block.bytesPerPixel;
    if (!MakeAtCreation()) {
      CTexture* texture = NewRecord(block.width, block.height, block.kind);
      texture->flags = kTextureFlagManagedPool;
      KeepFile(texture, bytes, 16 + pixelBytes, dataOutlivesTexture);
      return texture;
    }
    auto* pixels = static_cast<uint8_t*>(MM_Alloc(pixelBytes));
    RawBlock_Convert(block, pixels);
    CTexture* texture = Graphics_CreateTexture(block.width, block.height, 1, 0, block.kind);
    if (texture != nullptr) Graphics_UploadTexture(texture, 0, block.width, block.height, pixels);
    MM_Free(pixels);
    return texture;
  }

  int32_t width = 0, height = 0;
  DdsImage dds;
  const bool isDds = Dds_Read(bytes, size, &dds);
  if (!MakeAtCreation() && !TextureFile_GetSize(bytes, size, &width, &height)) {
    g_DebugConsole->Output("an error occured reading a texture image\n");
    return nullptr;
  }
  CTexture* texture = NewRecord(width, height, kind);
  texture->flags = kTextureFlagManagedPool;
  KeepFile(texture, bytes, size, dataOutlivesTexture);
  if (MakeAtCreation() && !SetupD3DTexture(texture)) {
    DeleteRecord(texture);
    return nullptr;
  }
  info->width = (uint32_t)texture->width;
  info->height = (uint32_t)texture->height;
  info->mipLevels = isDds ? (uint32_t)dds.mipLevels : 1;
  info->format = (uint32_t)(kind == kTextureFormatNone && isDds ? dds.kind : kind);
  info->bitsPerPixel = 32;
  return texture;
}

bool SetupD3DTexture(CTexture* texture) {
  if (texture == nullptr || !Graphics_HasDevice()) return false;
  if (texture->glTexture != 0) return true;
  if (texture->deviceRefused) return false;
  unsigned int error = 0;
  bool made = false;
  if (texture->fileData != nullptr) {
    made = MakeFromFile(texture, &error);
  } else if (texture->keptPixels != nullptr && !texture->renderTarget) {
    made = MakeGlTexture(texture, texture->keptPixels, FormatOf(texture->formatKind), &error);
  } else {
    made = MakeTargetObjects(texture, &error);
  }
  if (!made) {
    texture->deviceRefused = true;
    g_DebugConsole->Output("SetupD3DTexture failed - %08x\n", error);
  }
  return made;
}

void Graphics_EnsureTexture(CTexture* texture) {
  if (texture != nullptr && texture->glTexture == 0) SetupD3DTexture(texture);
}

void Graphics_PrefetchTexture(CTexture* texture) {
  if (g_CreateTexturesOnDemand) Graphics_EnsureTexture(texture);
}

bool Graphics_UploadTexture(CTexture* texture, int32_t, int32_t width, int32_t height, const void* pixels) {
  if (texture == nullptr || pixels == nullptr || width <= 0 || height <= 0 || !AllocKept(texture)) return false;
  // Only what fits in the texture is kept: a side past the texture (one capped
  // at the device limit) loses the rows and columns beyond it.
  const size_t bytesPerPixel = (size_t)BytesPerPixel(texture->formatKind);
  const size_t rowBytes = (size_t)std::min(width, texture->width) * bytesPerPixel;
  const int32_t rows = std::min(height, texture->height);
  const auto* source = static_cast<const uint8_t*>(pixels);
  for (int32_t row = 0; row < rows; row++) {
    std::memcpy(texture->keptPixels + (size_t)row * texture->width * bytesPerPixel,
                source + (size_t)row * width * bytesPerPixel, rowBytes);
  }
  // Without a device, or before it has its context, the pixels wait in the
  // record.
  if (!Graphics_HasDevice() || Graphics_DeviceDeferred()) return true;
  if (texture->glTexture == 0) return SetupD3DTexture(texture);
  UploadKept(texture, 0, 0, texture->width, texture->height);
  return true;
}

bool Graphics_UploadTextureRegion(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (texture == nullptr || texture->keptPixels == nullptr) return false;
  if (texture->glTexture == 0 || !Graphics_HasDevice()) return true;
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>((int64_t)x + width, texture->width);
  const int64_t bottom = std::min<int64_t>((int64_t)y + height, texture->height);
  if (right <= left || bottom <= top) return true;
  UploadKept(texture, (int32_t)left, (int32_t)top, (int32_t)(right - left), (int32_t)(bottom - top));
  return true;
}

bool Graphics_WriteTargetPixels(CTexture* texture, int32_t width, int32_t height, const uint8_t* pixels) {
  if (texture == nullptr || pixels == nullptr || !texture->renderTarget || width < 1 || height < 1) return false;
  const GlFormat format = FormatOf(texture->formatKind);
  if (!Graphics_HasDevice() || format.format != gl::kBgra || format.type != gl::kUnsignedByte) return false;
  // Drawing queued for the target lands before the pixels.
  GraphicsFlush();
  Graphics_EnsureTexture(texture);
  if (texture->glTexture == 0) return false;
  // A multisampled target's colour buffer is copied into the texture first:
  // the rest of the texture keeps what was drawn.
  if (texture->colourRenderbuffer != 0 && (texture->flags & kTextureFlagUnresolved)) {
    Graphics_ResolveRenderTarget(texture);
  }
  const int32_t w = std::min(width, texture->width);
  const int32_t h = std::min(height, texture->height);
  if (texture->keptPixels != nullptr) {
    for (int32_t row = 0; row < h; row++) {
      std::memcpy(texture->keptPixels + (size_t)row * texture->width * 4, pixels + (size_t)row * width * 4,
                  (size_t)w * 4);
    }
  }
  const GlFunctions& gl = Gl();
  gl.ActiveTexture(gl::kTexture0);
  gl.BindTexture(gl::kTexture2D, texture->glTexture);
  gl.PixelStorei(gl::kUnpackAlignment, 1);
  gl.PixelStorei(gl::kUnpackRowLength, width);
  gl.TexSubImage2D(gl::kTexture2D, 0, 0, 0, w, h, gl::kBgra, gl::kUnsignedByte, pixels);
  gl.PixelStorei(gl::kUnpackRowLength, 0);
  gl.BindTexture(gl::kTexture2D, s_StageTextures[0]);
  // ... and the colour buffer, which later drawing and resolves start from,
  // takes the whole texture back.
  if (texture->colourRenderbuffer != 0) {
    gl.BindFramebuffer(gl::kReadFramebuffer, s_ResolveFramebuffer);
    gl.FramebufferTexture2D(gl::kReadFramebuffer, gl::kColorAttachment0, gl::kTexture2D, texture->glTexture, 0);
    gl.BindFramebuffer(gl::kDrawFramebuffer, texture->renderFramebuffer);
    gl.BlitFramebuffer(0, 0, texture->width, texture->height, 0, 0, texture->width, texture->height,
                       gl::kColorBufferBit, gl::kNearest);
    gl.FramebufferTexture2D(gl::kReadFramebuffer, gl::kColorAttachment0, gl::kTexture2D, 0, 0);
    gl.BindFramebuffer(gl::kFramebuffer, CurrentFramebuffer());
  }
  return true;
}

void Graphics_SetTexture(int32_t stage, CTexture* texture) {
  if (stage < 0 || stage >= kStages || !Graphics_HasDevice()) return;
  unsigned int name = 0;
  if (texture != nullptr) {
    Graphics_EnsureTexture(texture);
    if (texture->flags & kTextureFlagUnresolved) Graphics_ResolveRenderTarget(texture);
    name = texture->glTexture;
  }
  if (s_StageTextures[stage] == name) return;
  const GlFunctions& gl = Gl();
  gl.ActiveTexture(gl::kTexture0 + stage);
  gl.BindTexture(gl::kTexture2D, name);
  if (stage != 0) gl.ActiveTexture(gl::kTexture0);
  s_StageTextures[stage] = name;
}

void Graphics_SetTextureBlending(bool on) {
  GraphicsFlush();
  FixedFunctionInputs& inputs = FixedFunction_Inputs();
  if (inputs.textureModulate == (int32_t)on) return;
  inputs.textureModulate = on;
  FixedFunction_Changed(kFixedPixel);
}

void Graphics_SetDarkTint(const float* dark, bool premultiplied) {
  FixedFunctionInputs& inputs = FixedFunction_Inputs();
  const int32_t mode = dark == nullptr ? 0 : premultiplied ? 2 : 1;
  if (inputs.darkTint == mode && (mode == 0 || std::equal(dark, dark + 3, inputs.dark))) return;
  GraphicsFlush();
  inputs.darkTint = mode;
  if (dark) std::copy(dark, dark + 3, inputs.dark);
  FixedFunction_Changed(kFixedPixel);
}

bool Graphics_PushRenderTarget() {
  if (s_StackDepth >= kStackDepth) return false;
  std::copy(std::begin(s_Current), std::end(s_Current), s_Stack[s_StackDepth].textures);
  s_StackDepth++;
  return true;
}

bool Graphics_PopRenderTarget() {
  if (!Graphics_HasDevice() || s_StackDepth == 0) return false;
  GraphicsFlush();
  return PopEntry(true);
}

void Graphics_PopAllRenderTargets() {
  if (s_StackDepth > 0 && Graphics_HasDevice()) GraphicsFlush();
  while (s_StackDepth > 0) PopEntry(Graphics_HasDevice());
}

bool Graphics_SetRenderTarget(int32_t slot, CTexture* texture) {
  if (!Graphics_HasDevice()) return false;
  GraphicsFlush();
  Graphics_EnsureTexture(texture);
  if (slot < 0 || slot >= std::min(g_GraphicsDevice.maxRenderTargets, kTargetSlots)) return false;
  if (texture != nullptr) {
    if (texture->glTexture == 0) return false;
    // An ordinary texture drawn into gets a frame buffer over its level 0.
    unsigned int error = 0;
    if (slot == 0 && texture->renderFramebuffer == 0 && !MakeTargetFramebuffer(texture, 0, &error)) {
      if (texture->renderFramebuffer != 0) Gl().DeleteFramebuffers(1, &texture->renderFramebuffer);
      if (texture->depthRenderbuffer != 0) Gl().DeleteRenderbuffers(1, &texture->depthRenderbuffer);
      texture->renderFramebuffer = texture->depthRenderbuffer = 0;
      return false;
    }
    texture->flags |= kTextureFlagUnresolved;
  }
  s_Current[slot] = texture;
  ApplyTargets();
  if (slot == 0) ViewportOverTarget();
  return true;
}

void Graphics_ResolveRenderTarget(CTexture* texture) {
  if (texture == nullptr) return;
  texture->flags &= ~kTextureFlagUnresolved;
  // Without multisampling the target draws straight into level 0.
  if (!Graphics_HasDevice() || texture->colourRenderbuffer == 0 || texture->glTexture == 0) return;
  const GlFunctions& gl = Gl();
  gl.BindFramebuffer(gl::kReadFramebuffer, texture->renderFramebuffer);
  gl.BindFramebuffer(gl::kDrawFramebuffer, s_ResolveFramebuffer);
  gl.FramebufferTexture2D(gl::kDrawFramebuffer, gl::kColorAttachment0, gl::kTexture2D, texture->glTexture, 0);
  gl.BlitFramebuffer(0, 0, texture->width, texture->height, 0, 0, texture->width, texture->height,
                     gl::kColorBufferBit, gl::kNearest);
  gl.FramebufferTexture2D(gl::kDrawFramebuffer, gl::kColorAttachment0, gl::kTexture2D, 0, 0);
  gl.BindFramebuffer(gl::kFramebuffer, CurrentFramebuffer());
}

bool Graphics_BlitTargetToBackBuffer(CTexture* texture, int32_t x, int32_t y) {
  if (texture == nullptr || !Graphics_HasDevice() || s_Current[0] != nullptr) return false;
  // A multisampled side would make the blit a resolve, which cannot turn the
  // rows over.
  if (texture->renderFramebuffer == 0 || texture->colourRenderbuffer != 0 || Graphics_BackBufferMultisampled()) {
    return false;
  }
  const GlFormat format = FormatOf(texture->formatKind);
  if (format.format != gl::kBgra || format.type != gl::kUnsignedByte) return false;
  GraphicsFlush();
  const GlFunctions& gl = Gl();
  gl.BindFramebuffer(gl::kReadFramebuffer, texture->renderFramebuffer);
  gl.BindFramebuffer(gl::kDrawFramebuffer, g_GraphicsDevice.backBufferFramebuffer);
  gl.BlitFramebuffer(0, 0, texture->width, texture->height, x, y, x + texture->width, y + texture->height,
                     gl::kColorBufferBit, gl::kNearest);
  gl.BindFramebuffer(gl::kFramebuffer, CurrentFramebuffer());
  return true;
}

void Graphics_FlushTexture(CTexture* texture) {
  if (texture == nullptr || !g_CreateTexturesOnDemand) return;
  VertexBatch_ForgetTexture(texture);
  for (int32_t entry = 0; entry < s_StackDepth; entry++) {
    for (CTexture*& saved : s_Stack[entry].textures) {
      if (saved == texture) saved = nullptr;
    }
  }
  ForgetAsCurrent(texture);
  ReleaseObjects(texture);
}

void Graphics_FreeTexture(CTexture* texture) {
  if (texture == nullptr) return;
  VertexBatch_ForgetTexture(texture);
  if (OnStack(texture)) {
    Error_ShowRuntime("Cannot free this surface - call surface_reset_target before calling surface_free\n", false);
    // The pop that takes it off the stack frees it.
    texture->freeWhenPopped = true;
    return;
  }
  ForgetAsCurrent(texture);
  ReleaseObjects(texture);
  DeleteRecord(texture);
}

void Graphics_BindCurrentTarget() {
  if (Graphics_HasDevice()) Gl().BindFramebuffer(gl::kFramebuffer, CurrentFramebuffer());
}

void DeviceTextures_Create() {
  const GlFunctions& gl = Gl();
  int limit = 0;
  gl.GetIntegerv(gl::kMaxTextureSize, &limit);
  g_GraphicsDevice.maxTextureSize = limit;
  s_S3tc = GlFunctions_HasExtension("GL_EXT_texture_compression_s3tc");
  gl.GenFramebuffers(1, &s_ResolveFramebuffer);
  std::fill(std::begin(s_StageTextures), std::end(s_StageTextures), 0u);
  std::fill(std::begin(s_Current), std::end(s_Current), nullptr);
  for (CTexture* texture = g_TextureList; texture != nullptr; texture = texture->next) texture->deviceRefused = false;
}

void DeviceTextures_Release() {
  Graphics_PopAllRenderTargets();
  std::fill(std::begin(s_Current), std::end(s_Current), nullptr);
  if (Graphics_HasDevice()) {
    Gl().BindFramebuffer(gl::kFramebuffer, g_GraphicsDevice.backBufferFramebuffer);
    if (s_ResolveFramebuffer != 0) Gl().DeleteFramebuffers(1, &s_ResolveFramebuffer);
  }
  s_ResolveFramebuffer = 0;
  for (CTexture* texture = g_TextureList; texture != nullptr; texture = texture->next) {
    VertexBatch_ForgetTexture(texture);
    ReleaseObjects(texture);
    texture->deviceRefused = false;
  }
  std::fill(std::begin(s_StageTextures), std::end(s_StageTextures), 0u);
}
