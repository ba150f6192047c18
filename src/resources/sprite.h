// CSprite: the record behind every sprite index. A sprite is a list of frames
// of one size with an origin, a bounding box, collision masks and a playback
// speed. Package sprites draw their frames from texture-page items that
// point into the package image; sprites made while the game runs hold their
// frames as bitmaps, one texture and one owned item a frame. The drawing
// entry points live in sprite_drawing.cpp, the masks and the per-pixel tests
// in collision_mask.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap32.h"
#include "graphics/texture_table.h"
#include "resources/skeleton_sprite.h"
#include "resources/vector_sprite.h"

struct PackageImage;
class TBitmap;

// The choices a sprite made at run time is built with. keepAlpha keeps the
// image's own alpha; without it the pixels become opaque and, with
// transparent, the bottom-left pixel's colour becomes transparent (smooth
// then softens the edges). Frames below 1 count as 1.
struct SpriteBuildOptions {
  int32_t frames = 1;
  bool precise = false;
  bool transparent = false;
  bool smooth = false;
  bool preload = true;
  int32_t xOrigin = 0;
  int32_t yOrigin = 0;
  bool keepAlpha = true;
};

enum SpriteType : int32_t { SpriteType_Bitmap = 0, SpriteType_Vector = 1, SpriteType_Skeleton = 2 };
enum BBoxMode : int32_t { BBoxMode_Automatic = 0, BBoxMode_FullImage = 1, BBoxMode_Manual = 2 };
// Mask kinds of CSprite::BuildCollisionMasks; any other kind makes empty masks.
enum MaskKind : int32_t { MaskKind_Precise = 0, MaskKind_Rectangle = 1, MaskKind_Ellipse = 2, MaskKind_Diamond = 3 };

class CSprite {
 public:
  CSprite();
  virtual ~CSprite();
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  // Frees textures, owned items, frame bitmaps and masks and puts the
  // defaults back (1 x 1, transparent, precise, preload, automatic box).
  // Separate masks, the playback speed and the stored-mask reference stay.
  void Clear();

  // Reads a SPRT record at `offset` of the package image. Every field, frame
  // item and stored mask must lie inside [chunkStart, chunkEnd) of the image
  // (items and the name anywhere in the package); otherwise false with the
  // reason in *error and the sprite cleared.
  bool Load(const PackageImage& image, size_t offset, size_t chunkStart, size_t chunkEnd, std::string* error);

  // Takes the bitmaps (all of one size, at least one) as the sprite's frames:
  // the common end of every builder of sprites made at run time. The box is
  // automatic; textures, owned items, the box and the masks are made. The
  // name and index stay.
  void SetFrameBitmaps(std::vector<std::unique_ptr<CBitmap32>> frames, bool precise, int32_t xOrigin,
                       int32_t yOrigin);

  // Makes this sprite a copy of another bitmap sprite (package items are
  // shared, frame bitmaps copied); other kinds of sprite change nothing.
  void Assign(const CSprite& other);

  void ComputeBoundingBox();
  // Only in manual mode.
  void SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // A mode above 2 or equal to the current one is ignored.
  void SetBoundingBoxMode(int32_t mode);

  // Textures from the frame bitmaps (not for sprites drawn from package items).
  void MakeTextures();
  // One owned item a frame bitmap covering its whole texture (not for
  // sprites drawn from package items).
  void MakeOwnEntries();
  void FreeTextures();

  // The frame's texture handle: its package item as an address, or its
  // texture id; -1 for a sprite that has neither, no frames or is a vector
  // sprite. The frame wraps modulo the frame count.
  intptr_t GetTexture(int32_t frame) const;
  // The item a frame is drawn from (package or owned), or null. The frame
  // must be in 0..frameCount - 1.
  TPageEntry* FrameItem(int32_t frame) const;
  bool HasItems() const { return packageItems != nullptr || ownsItems; }
  bool HasPackageItems() const { return packageItems != nullptr; }
  // A new {left, top, right, bottom} (MM_Free it) of the frame's pixels:
  // all 0 outside 0..frameCount - 1.
  int32_t* GetFrameBounds(int32_t frame) const;

  // ---- building at run time (sprite_runtime.cpp) ----
  // Each builder starts from a cleared sprite (name and index stay).
  //
  // A ".json" file whose skeleton is usable makes a skeleton sprite; any
  // other file (the save area's first, else the game's) is decoded as an
  // image strip. False when nothing could be read or decoded.
  bool LoadFromFile(const char* path, const SpriteBuildOptions& options);
  // JPEG, GIF or PNG bytes chosen by their first bytes.
  bool LoadFromData(const uint8_t* data, int32_t size, const SpriteBuildOptions& options);
  // w x h pixels (0xAARRGGBB) cut into options.frames frames of width
  // w / frames, left to right; the pixels right of the last frame are left
  // out. False, with the sprite left without frames, when a frame would be
  // less than a pixel wide.
  bool LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, const SpriteBuildOptions& options);
  // One frame of the bitmap's size, the flags stored as given.
  void CreateFromBitmap(TBitmap* bitmap, const SpriteBuildOptions& options);
  // Appends the bitmap, stretched to the sprite's size (a sprite without
  // frames takes the bitmap's), as a new last frame. False, changing
  // nothing, for a sprite whose frames are package items only.
  bool AddFrameFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha);
  // Appends copies of the other's frames stretched to this sprite's size. A
  // sprite drawn from package items (on either side) is reported as not
  // duplicated and nothing is merged.
  void Merge(const CSprite& other);
  // Each frame's alpha becomes at most the intensity of the other's frame
  // (its frames repeat); both must hold bitmaps, else it is reported.
  void SetAlphaFromSprite(const CSprite& other);
  // Reads a package sprite's frames back from their pages into bitmaps,
  // each with the factor its page holds it smaller (scales, one a frame).
  // False when a frame cannot be read.
  bool ExtractBitmaps(std::vector<int32_t>* scales);

  // ---- masks and per-pixel collision (collision_mask.cpp) ----
  // Unpacks the package's bit-packed masks when no masks are built yet.
  void UnpackMasks();
  void FreeMasks();
  // One byte mask a frame from the frame bitmaps (alpha not 0), for a precise
  // transparent bitmap sprite without package items.
  void BuildMasksFromBitmaps();
  void SetPrecise(bool flag);
  // Fills one mask of width x height bytes from the bitmap by kind; with a
  // previous mask, its solid bytes are OR-ed in.
  void BuildMask(const uint8_t* previous, uint8_t* target, const CBitmap32* bitmap, int32_t kind,
                 int32_t tolerance) const;
  // Rebuilds every mask from the frames by kind, tolerance and box mode (the
  // worker behind a script's change of the collision mask).
  void BuildCollisionMasks(bool separate, int32_t bboxMode, const int32_t manualBox[4], int32_t kind,
                           int32_t tolerance);
  // Shape tests of a frame placed at (x, y) with scales and an angle in
  // degrees; box is the instance's bounding box; rects are {left, top,
  // right, bottom}, inclusive. True for a hit.
  bool CollisionPoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle, int32_t px,
                      int32_t py);
  bool CollisionRectangle(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                          float angle, const int32_t rect[4]);
  bool CollisionEllipse(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                        float angle, const int32_t rect[4]);
  bool CollisionLine(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                     float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The mask byte of a frame's pixel (1 solid); frames wrap over the masks.
  // Only while masks are built.
  bool MaskSolid(int32_t frame, int32_t lx, int32_t ly) const;

  // ---- drawing (sprite_drawing.cpp); frames wrap modulo the frame count ----
  void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                float yscale, uint32_t colour, float alpha);
  void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                   float yscale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                   uint32_t colour4, float alpha);
  void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha);
  void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                 bool tileVertically, float regionX, float regionY, float regionWidth, float regionHeight,
                 uint32_t colour, float alpha);
  void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
               uint32_t colour, float alpha);

  // ---- vector sprites (vector_drawing.cpp) ----
  // Reads a vector payload of `size` bytes as this sprite's frames, box,
  // size and masks; false with the reason in *error for a damaged payload
  // (the vector data is then empty). A sprite not read from a sprite record
  // takes the box and origin from the payload; one from a record only when
  // it is precise.
  bool LoadVector(const uint8_t* payload, size_t size, int32_t xOrigin, int32_t yOrigin, std::string* error);
  // The same from a ".kvs" file (the save area, then the game's files); on
  // success the sprite is a vector sprite.
  bool LoadVectorFile(const char* path, int32_t xOrigin, int32_t yOrigin, std::string* error);
  // Draws one frame with its origin at (x, y), scaled, turned by angle
  // degrees and blended with the script colour and alpha.
  void DrawVectorFrame(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                       float angle, uint32_t colour, float alpha);
  void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                       bool tileVertically, float regionX, float regionY, float regionWidth, float regionHeight,
                       uint32_t colour, float alpha);
  // Masks of width x height bytes from byte runs (only for a precise sprite).
  void SetMasksFromRuns(const std::vector<std::vector<uint8_t>>& runs);
  void FreeVectorData();
  // The frames of a vector sprite, and whether its settings came from a
  // sprite record.
  std::unique_ptr<VectorData> vector;
  bool vectorFromPackage = false;
  // The skeleton data and atlas of a skeleton sprite.
  std::unique_ptr<CSkeletonSprite> skeleton;

  // The record's fields.
  int32_t bboxMode = BBoxMode_Automatic;
  // Bounding box in frame pixels {left, top, right, bottom}, inclusive.
  int32_t bbox[4] = {0, 0, 0, 0};
  int32_t frameCount = 0;
  int32_t width = 1;
  int32_t height = 1;
  int32_t xOrigin = 0;
  int32_t yOrigin = 0;
  // Distance from the origin to the farthest frame corner, rounded up.
  int32_t cullRadius = 0;
  bool precise = true;
  bool masksBuilt = false;
  bool transparent = true;
  bool smooth = false;
  bool preload = true;
  // One mask a frame; otherwise one mask serves every frame.
  bool separateMasks = true;
  bool ownsItems = false;
  // Byte masks: width x height bytes each, 1 = solid, row by row.
  std::vector<std::vector<uint8_t>> masks;
  // Frames held as bitmaps (sprites made at run time) and their textures.
  std::vector<std::unique_ptr<CBitmap32>> bitmaps;
  std::vector<int32_t> textureIds;
  // The package items of the frames (null entries for frames without one),
  // shared with the sprites assigned from this one; or the owned items.
  std::shared_ptr<const std::vector<TPageEntry*>> packageItems;
  std::vector<TPageEntry> ownItems;
  // Points at the name kept by the sprite table.
  const char* name = nullptr;
  int32_t index = 0;
  // The bit-packed masks of the package record: each height rows of
  // ceil(width / 8) bytes, most significant bit first.
  int32_t storedMaskCount = 0;
  const uint8_t* storedMasks = nullptr;
  // The size the stored masks were written for (a refilled sprite of
  // another size does not unpack them).
  int32_t storedWidth = 0;
  int32_t storedHeight = 0;
  float playbackSpeed = 30.0f;
  // 1 frames per game step, any other value frames per second.
  int32_t playbackSpeedType = 0;
  int32_t type = SpriteType_Bitmap;

 private:
  void ComputeCullRadius();
};

// The frame index taken modulo the count, a negative remainder wrapped; 0 for
// a count below 1.
int32_t Sprite_WrapFrame(int32_t frame, int32_t count);

// Draws a frame with its origin at (x, y), scaled, turned by angle degrees,
// blended with the script colour and alpha; culled against the visible area.
void SpriteDraw(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                uint32_t colour, float alpha);
// The frame unscaled and unturned, white with the draw alpha; culled.
void SpriteDrawSimple(CSprite* sprite, int32_t frame, float x, float y);

// Per-pixel collision of two sprites' frames, each placed with its instance's
// box, position, scales and angle (degrees). A sprite without built masks
// counts as solid over its frame rectangle.
bool PreciseCollision(CSprite* sprite1, int32_t frame1, const int32_t box1[4], int32_t x1, int32_t y1,
                      float xscale1, float yscale1, float angle1, CSprite* sprite2, int32_t frame2,
                      const int32_t box2[4], int32_t x2, int32_t y2, float xscale2, float yscale2, float angle2);
