// Sprites made while the game runs: the builders of CSprite and the table
// operations over them (sprite_runtime.h).
#include "resources/sprite_runtime.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "data/ds_services.h"
#include "graphics/bitmap32.h"
#include "graphics/image_files.h"
#include "graphics/texture_table.h"
#include "io/http_requests.h"
#include "resources/image_readers.h"
#include "resources/memory_bitmap.h"
#include "resources/skeleton_files.h"
#include "resources/sprite_table.h"
#include "script/error_report.h"

namespace {


// The flag bits of a download's record.
enum : int32_t { kDownloadPrecise = 1, kDownloadTransparent = 2, kDownloadSmooth = 4, kDownloadPreload = 8 };

// What a sprite download carries until it completes.
struct SpriteDownload {
  // The slot is kept rather than a pointer, because the sprite can be deleted while the request
  // runs. Sprite_OnHttpDone looks it up again and gets null for an empty slot.
  int32_t index;
  int32_t frames;
  int32_t xOrigin;
  int32_t yOrigin;
  // An OR of the bits above: a precise and smooth download carries 1 | 4 = 5.
  int32_t flags;
};

// A page item's fields are 16-bit.
int16_t ItemSide(int64_t v) { return (int16_t)std::clamp<int64_t>(v, 0, INT16_MAX); }

bool IsUrl(const char* path) { return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0; }

// Whether the name ends with the extension, compared without case.
bool HasEnding(const char* path, const char* ending) {
  const size_t length = std::strlen(path), endingLength = std::strlen(ending);
  // The length test comes first, so that path + length - endingLength cannot point before the
  // string. For "a.json" and ".json" the comparison starts at 6 - 5 = 1.
  return length >= endingLength && strcasecmp(path + length - endingLength, ending) == 0;
}

// The extension from the name's last '.' is ".kvs".
bool IsVectorFile(const char* path) {
  // The last '.' decides: "a.kvs.png" yields ".png" and is read as an image. A dot in a directory
  // name gives a tail such as ".d/file", which does not match either.
  const char* dot = std::strrchr(path, '.');
  return dot != nullptr && strcasecmp(dot, ".kvs") == 0;
}

bool FileFound(const char* path) { return LoadSave_SaveFileExists(path) || LoadSave_GameFileExists(path); }

// Empties the sprite for a builder; the table's name and index stay.
void ClearKeepingName(CSprite& sprite) {
  // Saving the pointer is enough, because the text belongs to the table's names array and not to
  // the sprite.
  const char* name = sprite.name;
  const int32_t index = sprite.index;
  sprite.Clear();
  sprite.name = name;
  sprite.index = index;
}

// After Assign (which clears them): the slot's own name and index.
void NameAfterSlot(CSprite& sprite, int32_t index) {
  sprite.index = index;
  // The name has to be this slot's own text. A pointer to the source's text would dangle once
  // ForgetName frees that on deletion.
  sprite.name = g_SpriteTable.names[index];
}

// Textures, owned items, the box and the masks made again from the frame
// bitmaps, which are all of the sprite's size.
void RebuildFromBitmaps(CSprite& sprite) {
  // The bitmap list is the source of the count, so a builder pushes its frames first and leaves
  // frameCount to this function.
  sprite.frameCount = (int32_t)sprite.bitmaps.size();
  sprite.MakeTextures();
  sprite.MakeOwnEntries();
  sprite.ComputeBoundingBox();
  sprite.BuildMasksFromBitmaps();
}

// A frame bitmap of a screen, surface or file image: with keepAlpha the
// 32-bit pixels keep their alpha, else they become opaque; then transparent
// makes the bottom-left colour clear and smooth softens the edges.
std::unique_ptr<CBitmap32> FrameFrom(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha) {
  auto frame = std::make_unique<CBitmap32>();
  if (keepAlpha)
    Bitmap32_From32BitTBitmap(frame.get(), bitmap, transparent, smooth);
  else
    Bitmap32_FromTBitmap(frame.get(), bitmap, transparent, smooth);
  // The frame can come back not valid, which both callers test before they use its size or store
  // it.
  return frame;
}

void StartDownload(int32_t index, const char* url, const SpriteBuildOptions& options) {
  // The record lives on the heap because the request outlasts this call.
  auto* download = new SpriteDownload{index, options.frames, options.xOrigin, options.yOrigin,
                                      (options.precise ? kDownloadPrecise : 0) |
                                          (options.transparent ? kDownloadTransparent : 0) |
                                          (options.smooth ? kDownloadSmooth : 0) |
                                          (options.preload ? kDownloadPreload : 0)};
  HTTP_ReportErrors();
  // HTTP_Get gets the record as its user data: Sprite_OnHttpDone reads it there and
  // Sprite_FreeDownload deletes it.
  HTTP_Get(url, Sprite_OnHttpDone, Sprite_FreeDownload, download);
}

// A ".kvs" file is read as vector frames, any other file as an image.
bool LoadFile(CSprite* sprite, const char* path, const SpriteBuildOptions& options) {
  if (!IsVectorFile(path)) return sprite->LoadFromFile(path, options);
  std::string error;
  // Of the options a vector file takes just the origin. The frame count and the pixel flags are
  // not passed on.
  if (sprite->LoadVectorFile(path, options.xOrigin, options.yOrigin, &error)) return true;
  g_DebugConsole->Output("%s: %s\n", path, error.c_str());
  return false;
}

// The file forms of add: the slot is appended first and given back when the
// load fails.
int32_t AddFromFile(const char* path, const SpriteBuildOptions& options) {
  // Tested before the append, so a missing file leaves the table as it was.
  if (!FileFound(path)) return -1;
  const int32_t index = Sprite_AddEmpty();
  if (!LoadFile(Sprite_Get(index), path, options)) {
    // The slot appended above is the last one, so dropping the last gives back this very slot.
    Sprite_DropLast();
    return -1;
  }
  return index;
}

bool ReplaceFromFile(int32_t index, const char* path, const SpriteBuildOptions& options) {
  // Tested before Sprite_EnsureSlot, so a missing file does not put a new sprite into an empty
  // slot.
  if (!FileFound(path)) return false;
  CSprite* sprite = Sprite_EnsureSlot(index);
  return sprite != nullptr && LoadFile(sprite, path, options);
}

SpriteBuildOptions AlphaOptions(int32_t frames, bool precise, bool preload, int32_t xOrigin, int32_t yOrigin) {
  // In order: frames, precise, transparent, smooth, preload, the origin and keepAlpha. With
  // keepAlpha set, LoadFromPixels passes false for transparent and smooth, so those two do not
  // change the pixels.
  return {frames, precise, true, false, preload, xOrigin, yOrigin, true};
}

// The frame bitmap's pixels as the PNG writer takes them (red first).
std::vector<uint8_t> RgbaOf(const CBitmap32& bitmap) {
  // The cast makes the whole product size_t. Four bytes go to a pixel, so a 64 x 32 frame needs
  // 8192.
  std::vector<uint8_t> rgba((size_t)bitmap.width * bitmap.height * 4);
  std::memcpy(rgba.data(), bitmap.buffer.pixels, rgba.size());
  // The swap works on the copy, so the sprite's own bitmap keeps its channel order for later
  // texture builds.
  Pixels_SwapRedBlue(rgba.data(), bitmap.width, bitmap.height);
  return rgba;
}

}  // namespace

// ---- CSprite builders ----

bool CSprite::LoadFromFile(const char* path, const SpriteBuildOptions& options) {
  if (HasEnding(path, ".json")) {
    // When the file yields no skeleton, control falls through and the same file is tried as an
    // image.
    if (std::unique_ptr<CSkeletonSprite> data = SkeletonSprite_LoadFile(path)) {
      // Cleared once the skeleton is in hand, so a failed read does not cost the sprite its old
      // contents at this point.
      ClearKeepingName(*this);
      data->name = name ? name : "";
      skeleton = std::move(data);
      type = SpriteType_Skeleton;
      frameCount = kSkeletonSpriteFrameCount;
      return true;
    }
  }
  size_t size = 0;
  uint8_t* data = LoadSave_SaveFileExists(path) ? LoadSave_ReadSaveFile(path, &size) : nullptr;
  // Reached for a file that is not in the save area and also for a save file that could not be
  // read.
  if (data == nullptr) data = LoadSave_ReadGameFile(path, &size);
  if (data == nullptr) return false;
  // LoadFromData takes a 32-bit size, so a larger file is refused before the cast. The result is
  // kept in a variable so that the buffer is freed on success and on failure.
  const bool loaded = size <= INT32_MAX && LoadFromData(data, (int32_t)size, options);
  MM_Free(data);
  return loaded;
}

bool CSprite::LoadFromData(const uint8_t* data, int32_t size, const SpriteBuildOptions& options) {
  int32_t w = 0, h = 0;
  uint32_t* pixels = Image_DecodeBySignature(data, size, &w, &h);
  // Undecodable bytes end here, before LoadFromPixels clears anything, so the sprite keeps its old
  // image.
  if (pixels == nullptr) return false;
  const bool loaded = LoadFromPixels(pixels, w, h, options);
  // LoadFromPixels does not take over the buffer, so it is freed here whatever the result.
  MM_Free(pixels);
  return loaded;
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, const SpriteBuildOptions& options) {
  // From here on a failure leaves the sprite empty, with just its name and index.
  ClearKeepingName(*this);
  const BitmapLoader loader(pixels, w, h);
  std::unique_ptr<TBitmap> image(loader.GetBitmap(0));
  // A count of zero or less means one frame, which also keeps the divisions below from dividing by
  // zero.
  const int32_t frames = std::max(options.frames, 1);
  // Each frame needs at least one column: a 3-pixel image asked for 4 frames gives 3 / 4 = 0 and
  // is refused.
  if (image == nullptr || image->GetWidth() / frames < 1) {
    g_DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
    return false;
  }
  // The whole image is converted once and cut into frames from the left.
  CBitmap32 whole;
  if (options.keepAlpha)
    Bitmap32_From32BitTBitmap(&whole, image.get(), false, false);
  else
    Bitmap32_FromTBitmap(&whole, image.get(), options.transparent, options.smooth);
  if (!whole.valid) return false;
  // The division rounds down and the columns left over are dropped. An image 100 wide with 3
  // frames gives 33 each, starting at 0, 33 and 66, and column 99 is not used.
  const int32_t frameWidth = whole.width / frames;
  for (int32_t f = 0; f < frames; ++f) {
    auto frame = std::make_unique<CBitmap32>();
    frame->ConstructRegion(&whole, f * frameWidth, 0, frameWidth, whole.height);
    bitmaps.push_back(std::move(frame));
  }
  width = frameWidth;
  height = whole.height;
  xOrigin = options.xOrigin;
  yOrigin = options.yOrigin;
  bboxMode = BBoxMode_Automatic;
  preload = true;
  precise = options.precise;
  // Runs last, because the box and the masks are made from the sprite whose size, box mode and
  // precise flag were set above.
  RebuildFromBitmaps(*this);
  return true;
}

void CSprite::CreateFromBitmap(TBitmap* bitmap, const SpriteBuildOptions& options) {
  ClearKeepingName(*this);
  std::unique_ptr<CBitmap32> frame = FrameFrom(bitmap, options.transparent, options.smooth, options.keepAlpha);
  // Nothing is returned, so a caller can recognise this failure just by the sprite having no
  // frames.
  if (!frame->valid) return;
  width = frame->width;
  height = frame->height;
  bitmaps.push_back(std::move(frame));
  precise = options.precise;
  transparent = options.transparent;
  smooth = options.smooth;
  preload = options.preload;
  bboxMode = BBoxMode_Automatic;
  xOrigin = options.xOrigin;
  yOrigin = options.yOrigin;
  RebuildFromBitmaps(*this);
}

bool CSprite::AddFrameFromBitmap(TBitmap* bitmap, bool transparentFlag, bool smoothFlag, bool keepAlpha) {
  // A sprite whose frames lack bitmaps is refused, because the rebuild counts bitmaps: with 4
  // package frames and no bitmaps, adding one would turn the count from 4 into 1.
  if (frameCount > 0 && bitmaps.size() < (size_t)frameCount) return false;
  std::unique_ptr<CBitmap32> frame = FrameFrom(bitmap, transparentFlag, smoothFlag, keepAlpha);
  // An unusable bitmap adds nothing and still answers true; false is for the sprite refused above.
  if (!frame->valid) return true;
  // The first frame sets the sprite's size, and later ones are stretched to it, since
  // RebuildFromBitmaps needs all bitmaps to be equally large.
  if (frameCount == 0) {
    width = frame->width;
    height = frame->height;
  }
  frame->Stretch(width, height);
  bitmaps.push_back(std::move(frame));
  RebuildFromBitmaps(*this);
  return true;
}

void CSprite::Merge(const CSprite& other) {
  // A sprite without frames has nothing to be duplicated and can take them.
  if (frameCount > 0 && bitmaps.empty()) {
    Error_ShowRuntime("sprite_merge() requires the destination sprite to have been duplicated", false);
    return;
  }
  if (other.frameCount > 0 && other.bitmaps.empty()) {
    Error_ShowRuntime("sprite_merge() requires the source sprite to have been duplicated", false);
    return;
  }
  if (frameCount == 0) {
    width = other.width;
    height = other.height;
  }
  // Counted first: a sprite merged with itself doubles its frames once.
  const size_t count = other.bitmaps.size();
  // The loop goes by index because, when other is this same sprite, push_back can move the array
  // that is being read.
  for (size_t f = 0; f < count; ++f) {
    auto frame = std::make_unique<CBitmap32>();
    // The frames are copied and the stretch is done on the copy, so the source keeps its bitmaps
    // and their size.
    frame->ConstructCopy(other.bitmaps[f].get());
    frame->Stretch(width, height);
    bitmaps.push_back(std::move(frame));
  }
  RebuildFromBitmaps(*this);
}

void CSprite::SetAlphaFromSprite(const CSprite& other) {
  // A source without frames is a silent no-op, tested before either message can appear.
  if (other.frameCount <= 0) return;
  if (HasPackageItems() || (frameCount > 0 && bitmaps.empty())) {
    Error_ShowRuntime("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated", false);
    return;
  }
  // Past this test the source has at least one bitmap, so the modulo below cannot divide by zero.
  if (other.HasPackageItems() || other.bitmaps.empty()) {
    Error_ShowRuntime("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
    return;
  }
  for (size_t f = 0; f < bitmaps.size(); ++f) {
    // The source frames repeat when there are fewer of them: 5 frames with a 2-frame source take
    // 0, 1, 0, 1, 0.
    bitmaps[f]->SetAlphaFromIntensity(other.bitmaps[f % other.bitmaps.size()].get());
  }
  // Just the textures and their items are made again; the collision box and the masks stay as they
  // were before the alpha changed.
  MakeTextures();
  MakeOwnEntries();
}

bool CSprite::ExtractBitmaps(std::vector<int32_t>* scales) {
  if (type != SpriteType_Bitmap) return false;
  // The frames are gathered in a local list, so a failure halfway leaves the sprite's bitmaps
  // untouched. The scales may then be filled in part and must not be used.
  std::vector<std::unique_ptr<CBitmap32>> read;
  scales->clear();
  for (int32_t f = 0; f < frameCount; ++f) {
    const TPageEntry* item = FrameItem(f);
    if (item == nullptr) return false;
    int32_t scale = 1;
    std::unique_ptr<CBitmap32> frame = TextureItem_ReadBitmap(*item, &scale);
    if (frame == nullptr) return false;
    read.push_back(std::move(frame));
    scales->push_back(scale);
  }
  bitmaps = std::move(read);
  return true;
}

// ---- the table ----

int32_t Sprite_Add(const char* path, const SpriteBuildOptions& options) {
  if (path == nullptr) return -1;
  if (!IsUrl(path)) return AddFromFile(path, options);
  const int32_t index = Sprite_AddEmpty();
  // The index goes back to the caller before any data has arrived. If the download fails, the
  // empty sprite stays in its slot, unlike with a file.
  StartDownload(index, path, options);
  return index;
}

bool Sprite_Replace(int32_t index, const char* path, const SpriteBuildOptions& options) {
  if (path == nullptr || index < 0 || index >= Sprite_Count()) return false;
  if (!IsUrl(path)) return ReplaceFromFile(index, path, options);
  // An empty slot is filled now because Sprite_OnHttpDone finds its sprite by index and would
  // report a failure for an empty one. An existing sprite keeps its image until the new one is
  // decoded.
  Sprite_EnsureSlot(index);
  StartDownload(index, path, options);
  return true;
}

int32_t Sprite_AddAlpha(const char* path, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin) {
  if (path == nullptr) return -1;
  return AddFromFile(path, AlphaOptions(frames, precise, preload, xOrigin, yOrigin));
}

bool Sprite_ReplaceAlpha(int32_t index, const char* path, int32_t frames, bool precise, bool preload,
                         int32_t xOrigin, int32_t yOrigin) {
  if (path == nullptr || index < 0 || index >= Sprite_Count()) return false;
  return ReplaceFromFile(index, path, AlphaOptions(frames, precise, preload, xOrigin, yOrigin));
}

int32_t Sprite_Duplicate(int32_t index) {
  const CSprite* source = Sprite_Get(index);
  if (source == nullptr) return -1;
  // Appending may move the table's arrays, but they hold pointers to sprites, so source stays
  // good.
  const int32_t copyIndex = Sprite_AddEmpty();
  CSprite& copy = *Sprite_Get(copyIndex);
  copy.Assign(*source);
  std::vector<int32_t> scales;
  // ExtractBitmaps comes last in the test because it does the work: it runs just for a copy with
  // package frames and no bitmaps.
  if (copy.bitmaps.empty() && copy.HasPackageItems() && copy.ExtractBitmaps(&scales)) {
    // The copy owns its frames now: one texture and one item each, drawn at
    // the package frame's full size even where the page held it smaller.
    copy.packageItems.reset();
    copy.MakeTextures();
    copy.MakeOwnEntries();
    for (size_t f = 0; f < copy.ownItems.size() && f < scales.size(); ++f) {
      TPageEntry& item = copy.ownItems[f];
      // A frame held at half size, 32 wide with scale 2, becomes 64. The product is 64-bit and
      // then clamped, so 20000 x 2 gives 32767 and not a wrapped number.
      item.targetWidth = item.boundingWidth = ItemSide((int64_t)item.targetWidth * scales[f]);
      item.targetHeight = item.boundingHeight = ItemSide((int64_t)item.targetHeight * scales[f]);
    }
  }
  NameAfterSlot(copy, copyIndex);
  return copyIndex;
}

bool Sprite_Assign(int32_t a, int32_t b) {
  const CSprite* source = Sprite_Get(b);
  // The source is looked up first, so a missing b does not create a sprite in an empty slot a.
  CSprite* target = source != nullptr ? Sprite_EnsureSlot(a) : nullptr;
  if (target == nullptr) return false;
  target->Assign(*source);
  NameAfterSlot(*target, a);
  return true;
}

int32_t Sprite_OnHttpDone(HTTP_REQ_CONTEXT* request, void* userData, int32_t* outMap) {
  const auto* download = static_cast<const SpriteDownload*>(userData);
  const char* url = request->url != nullptr ? request->url : "";
  // Limited to the buffer's capacity, so the decoder is not told of more bytes than the buffer
  // holds.
  const int32_t received = std::min<int32_t>(request->received.load(), request->dataCapacity);
  const int32_t index = download != nullptr ? download->index : -1;
  CSprite* sprite = Sprite_Get(index);
  bool decoded = false;
  // A null download gives index -1 and so a null sprite, which means the sprite test also guards
  // the uses of download below.
  if (request->httpStatus == 200 && received > 0 && request->data != nullptr && sprite != nullptr) {
    // Without the transparent flag the image keeps its own alpha; with it, transparency comes from
    // the colour key instead.
    const bool transparentFlag = (download->flags & kDownloadTransparent) != 0;
    const SpriteBuildOptions options{download->frames,
                                     (download->flags & kDownloadPrecise) != 0,
                                     transparentFlag,
                                     (download->flags & kDownloadSmooth) != 0,
                                     true,
                                     download->xOrigin,
                                     download->yOrigin,
                                     !transparentFlag};
    decoded = sprite->LoadFromData(request->data, received, options);
    if (!decoded) g_DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
  }
  // Only an image that reached the sprite counts as a success: an error page
  // or undecodable bytes are reported as failed as much as no data at all.
  *outMap = DsMap_CreateFromPairs(4, "filename", 0.0, url, "id", (double)index, (const char*)nullptr, "http_status",
                                  (double)request->httpStatus, (const char*)nullptr, "status", decoded ? 0.0 : -1.0,
                                  (const char*)nullptr);
  return ASYNC_EVENT_IMAGE_LOADED;
}

void Sprite_FreeDownload(HTTP_REQ_CONTEXT* request) {
  delete static_cast<SpriteDownload*>(request->userData);
  // Set to null so that a repeated clean-up deletes a null pointer, which does nothing.
  request->userData = nullptr;
}

bool Sprite_SaveFrame(const CSprite& sprite, int32_t frame, const char* file) {
  // Both limits are needed: a sprite with package frames can have a frame count and no bitmaps.
  const CBitmap32* bitmap = frame >= 0 && frame < sprite.frameCount && (size_t)frame < sprite.bitmaps.size()
                                ? sprite.bitmaps[(size_t)frame].get()
                                : nullptr;
  if (bitmap == nullptr || !bitmap->valid) {
    g_DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
    return false;
  }
  const std::vector<uint8_t> rgba = RgbaOf(*bitmap);
  return write_png_file(file, rgba.data(), bitmap->width, bitmap->height);
}

bool Sprite_SaveStrip(const CSprite& sprite, const char* file) {
  bool complete = sprite.frameCount > 0 && sprite.bitmaps.size() >= (size_t)sprite.frameCount;
  for (int32_t f = 0; complete && f < sprite.frameCount; ++f) complete = sprite.bitmaps[(size_t)f]->valid != 0;
  CBitmap32 strip;
  // The width is multiplied in 64 bits and capped at the 32-bit maximum. Four frames of 32 make a
  // strip 128 wide, filled with 0.
  if (complete) strip.ConstructFilled((int32_t)std::min<int64_t>((int64_t)sprite.width * sprite.frameCount,
                                                                  INT32_MAX), sprite.height, 0);
  // Covers a missing or invalid frame as well as a strip that could not be made.
  if (!complete || !strip.valid) {
    g_DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
    return false;
  }
  for (int32_t f = 0; f < sprite.frameCount; ++f) {
    const CBitmap32& frame = *sprite.bitmaps[(size_t)f];
    const int32_t left = f * sprite.width;
    // The smaller size is copied, so a wider frame does not run into its neighbour's columns and a
    // smaller one leaves the 0 fill around it.
    const int32_t w = std::min(frame.width, sprite.width), h = std::min(frame.height, strip.height);
    for (int32_t y = 0; y < h; ++y) {
      // The offsets count pixels and the length counts bytes, hence the 4 in the length alone.
      // Frame 2 of a sprite 32 wide starts at column 64.
      std::memcpy(strip.buffer.pixels + (size_t)y * strip.width + left, frame.buffer.pixels + (size_t)y * frame.width,
                  (size_t)w * 4);
    }
  }
  const std::vector<uint8_t> rgba = RgbaOf(strip);
  return write_png_file(file, rgba.data(), strip.width, strip.height);
}
