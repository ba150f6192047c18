// CTexture: the device side of every texture the engine owns. It holds the
// GL texture with its render surfaces and, where the device objects may have
// to be made again, the data to make them from. Textures are made from raw
// pixels, from image data in memory ("RAW " blocks, PNG, JPEG, GIF and DDS
// files) and as render targets; they are uploaded, bound to stages, made
// render targets through an 8-deep stack, flushed (device objects released,
// data kept) and freed.
//
// With g_CreateTexturesOnDemand set, creation only records the data and every
// use first makes the device objects.
#pragma once
#include <cstddef>
#include <cstdint>

// Engine format kinds.
enum TextureFormatKind : int32_t {
  kTextureFormatNone = 0,
  kTextureFormatDxt1 = 1,
  kTextureFormatDxt2 = 2,
  kTextureFormatDxt3 = 3,
  kTextureFormatDxt4 = 4,
  kTextureFormatDxt5 = 5,
  kTextureFormatArgb8 = 6,
  kTextureFormatD32 = 7,
  kTextureFormatD24S8 = 8,
  kTextureFormatR16F = 9,
  kTextureFormatR32F = 10,
  kTextureFormatArgb4 = 11,
};

// CTexture flag bits.
enum TextureFlag : uint32_t {
  // The render surface holds content not yet copied into the texture.
  kTextureFlagUnresolved = 0x1,
  // The package gave a mip chain.
  kTextureFlagMipChain = 0x10,
  kTextureFlagDefaultPool = 0x10000,
  kTextureFlagManagedPool = 0x20000,
};

class CTexture {
 public:
  int32_t formatKind = 0;
  // Size of the device texture in pixels.
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipLevels = 1;
  uint32_t flags = 0;
  // GL objects; 0 while not made. A render target draws through its frame
  // buffer: colour into level 0 of the texture, or with multisampling into
  // a multisampled colour buffer that a resolve copies into the texture;
  // depth and stencil into a buffer of its own. An ordinary texture gets a
  // frame buffer over level 0 only when it is made a target.
  uint32_t glTexture = 0;
  uint32_t renderFramebuffer = 0;
  uint32_t colourRenderbuffer = 0;
  uint32_t depthRenderbuffer = 0;
  // Made as a render target (kept across flushes and context changes).
  bool renderTarget = false;
  // The device refused the objects: no further attempt until the device is
  // made again.
  bool deviceRefused = false;
  // Freed while saved on the render-target stack: freed when the pop that
  // takes it off the stack runs.
  bool freeWhenPopped = false;
  // A copy of the pixels (width x height x 4 bytes, 16-byte aligned start
  // within keptBlock), kept so that the device texture can be made again.
  uint8_t* keptBlock = nullptr;
  uint8_t* keptPixels = nullptr;
  // Image file data (or a "RAW " block) to make the device texture from.
  const uint8_t* fileData = nullptr;
  int32_t fileDataSize = 0;
  bool ownsFileData = false;
  CTexture* next = nullptr;
};

// What the creation learnt about the image it read.
struct TextureImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 0;
  uint32_t format = 0;  // the engine format kind
  uint32_t bitsPerPixel = 0;
};

extern CTexture* g_TextureList;
// "CreateTexturesOnDemand" of the ini file and -compresstextures; the runner
// sets them.
extern uint8_t g_CreateTexturesOnDemand;
extern uint8_t g_CompressTextures;

// A new texture of the (rounded) size, or null when the device refuses.
// usage bit 1: render target.
CTexture* Graphics_CreateTexture(int32_t width, int32_t height, int32_t levels, int32_t usage, int32_t kind);
// A texture of the rounded size (exact in on-demand mode) with the pixels
// uploaded; `info` reports that size.
CTexture* Graphics_CreateTextureFromPixels(const uint32_t* pixels, int32_t width, int32_t height,
                                           TextureImageInfo* info);
// A texture from image data in memory, or null when the data cannot be read.
// `size` is an upper bound of the data's length. Records that keep the data
// to make the texture from (on-demand mode, files) copy it unless
// `dataOutlivesTexture` says it stays for the run (the package image) or it
// lies in the built-in images. Kind 0 keeps a DDS file's own format.
CTexture* Graphics_CreateTextureFromMemory(const void* bytes, size_t size, TextureImageInfo* info, int32_t kind,
                                           int32_t flag, bool dataOutlivesTexture = false);
// Makes the device objects of a record whose creation was deferred or flushed.
bool SetupD3DTexture(CTexture* texture);
void Graphics_EnsureTexture(CTexture* texture);
void Graphics_PrefetchTexture(CTexture* texture);
bool Graphics_UploadTexture(CTexture* texture, int32_t level, int32_t width, int32_t height, const void* pixels);
bool Graphics_UploadTextureRegion(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Writes width x height BGRA pixels, rows from the top, over the top-left
// corner of a render target (cut to the texture); drawing still pending is
// drawn first. False without a device, for a texture that is no 8-bit
// render target, or when its device objects cannot be made.
bool Graphics_WriteTargetPixels(CTexture* texture, int32_t width, int32_t height, const uint8_t* pixels);
// Binds the texture to stage 0..8 (null unbinds); higher stages are ignored.
void Graphics_SetTexture(int32_t stage, CTexture* texture);
// On: the texture modulates the vertex colour; off: the texture alone.
void Graphics_SetTextureBlending(bool on);
// The two-colour tint of the built-in drawing: with `dark` (r, g, b, 0..1)
// each textured pixel's colour becomes vertex colour x texel + dark x (1 -
// texel), or dark x (texel alpha - texel) x vertex alpha on a premultiplied
// texture; null turns it off. Script shaders do not see it. Vertices already
// in the batch are drawn first.
void Graphics_SetDarkTint(const float* dark, bool premultiplied);
bool Graphics_PushRenderTarget();
bool Graphics_PopRenderTarget();
void Graphics_PopAllRenderTargets();
bool Graphics_SetRenderTarget(int32_t slot, CTexture* texture);
void Graphics_ResolveRenderTarget(CTexture* texture);
// Copies the whole of a render target pixel for pixel to (x, y) of the back
// buffer (counted from its top) while the back buffer is slot 0's target,
// through a frame buffer blit: what a draw of it without blending, shader,
// tint or scaling leaves there, clipped by the scissor alike. False, with
// nothing done, where a blit cannot copy it so: a multisampled target or
// back buffer, or a format other than 8-bit BGRA.
bool Graphics_BlitTargetToBackBuffer(CTexture* texture, int32_t x, int32_t y);
void Graphics_FlushTexture(CTexture* texture);
void Graphics_FreeTexture(CTexture* texture);
int32_t Graphics_GetMaxTextureSize();

// The back end's part of device textures on a new context (its limits and
// helper objects), and on the context's end: every render target popped and
// every device object released, the records kept to be made again on use.
void DeviceTextures_Create();
void DeviceTextures_Release();
// Binds the frame buffer of the current target (a surface or the back
// buffer) again, as a new context needs.
void Graphics_BindCurrentTarget();
