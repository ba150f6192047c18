// CBackground: one background image, the picture of a room's background
// slot or background layer, and the tile set that tilemaps cut into tiles.
//
// A record is in one of three states: empty (no image, texture -1), package
// (drawn through a texture-page item that lies in the package image, no
// bitmap, no texture of its own), or owned (a 32-bit bitmap, a texture made
// from it, and a page item of its own covering that texture). Run-time
// creation always ends owned, or empty when it fails.
#pragma once
#include <cstdint>

class CBitmap32;
class TBitmap;
struct TPageEntry;

class CBackground {
 public:
  CBackground() = default;
  ~CBackground();
  CBackground(const CBackground&) = delete;
  CBackground& operator=(const CBackground&) = delete;

  // ---- Accessors ----
  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  bool GetTransparent() const { return transparent != 0; }
  bool GetSmooth() const { return smooth != 0; }
  bool GetPreload() const { return preload != 0; }
  // The texture handle the emitters take: the page item's address when there
  // is one, else the texture id (-1 for none).
  intptr_t GetTexture() const;
  // Entry [tile x framesPerTile + frame] of the tile-id table; 0 outside it.
  uint32_t GetTileId(int32_t tile, int32_t frame) const;

  // ---- Drawing ----
  // Through the page item when there is one, else through the bare texture.
  // Colours are script colours (0x00BBGGRR), alpha 0..1, angles in degrees.
  // False when the emitter drew nothing because the image has no texture.
  bool Draw(float x, float y) const;
  bool DrawExt(float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha) const;
  // Nothing is drawn when w, h or the image's size is 0 or less.
  bool DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const;
  bool DrawPart(float left, float top, float w, float h, float x, float y, float xScale, float yScale,
                uint32_t colour, float alpha) const;
  bool DrawGeneral(float left, float top, float w, float h, float x, float y, float xScale, float yScale, float angle,
                   uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha) const;
  bool DrawTiled(float x, float y, float xScale, float yScale, bool tileHorizontally, bool tileVertically,
                 float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                 float alpha) const;

  // ---- Run-time creation ----
  // Each empties the image first (the tile-set fields stay), then ends with
  // the texture refresh and the own page item.
  //
  // The bitmap's pixels: with keep32 the 32-bit rows keep their alpha, else
  // any format is converted opaque; removeBack makes the bottom-left pixel's
  // colour transparent and smooth then softens the edges. An image wider or
  // higher than the device's largest texture becomes a blue image clamped to
  // that size, with a console line.
  void CreateFromBitmap(TBitmap* bitmap, bool removeBack, bool smooth, bool preload, bool keep32);
  void CreateFilled(int32_t w, int32_t h, uint32_t colour, bool preload);
  // Kinds 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 double
  // horizontal, 5 double vertical.
  void CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind, bool preload);
  // Each alpha becomes at most the other's intensity at the same place. Both
  // need bitmaps: otherwise a console line and nothing changes (false).
  bool SetAlphaFrom(const CBackground* other);
  // Decodes JPEG, GIF or PNG bytes (chosen by their first bytes) into the
  // image. False, with the console line naming `name` and the record left
  // empty, when no decoder takes them.
  bool LoadFromData(const char* name, const uint8_t* data, int32_t size, bool removeBack, bool smooth,
                    bool preload, bool keep32);
  // The file from the save area when it is there, else from the game's files.
  // False when neither can be read or the bytes do not decode.
  bool LoadFromFile(const char* name, bool removeBack, bool smooth, bool preload, bool keep32);
  // Copies size, flags and image: a package item is shared, an own bitmap
  // copied. The tile-set fields are not copied.
  void Assign(const CBackground* other);
  // Gives a background drawn from a page item a bitmap of its own, read back
  // from the item's texture page. False when it has a bitmap already, has no
  // item, or the pixels cannot be read.
  bool BitmapFromTexturePage();

  // Releases the texture and makes it again from the bitmap (-1 without
  // one), preloading it when asked.
  void RefreshTexture();
  // A package item stays; an own item is made again for the current texture;
  // a record without an item gets an own one.
  void MakeOwnPageEntry();
  // Empties the image: bitmap, texture and own item freed, a package item
  // dropped, size 0.
  void ClearImage();

  int32_t width = 0;
  int32_t height = 0;
  uint8_t transparent = 0;
  uint8_t smooth = 0;
  uint8_t preload = 0;
  int32_t texture = -1;
  CBitmap32* bitmap = nullptr;
  TPageEntry* pageEntry = nullptr;
  uint8_t ownsPageEntry = 0;

  // Tile set: tile n lies at column n mod columns and row n / columns.
  int32_t tileWidth = 0, tileHeight = 0;
  int32_t borderX = 0, borderY = 0;
  int32_t columns = 0;
  int32_t framesPerTile = 0;
  int32_t tileCount = 0;
  int64_t frameTime = 0;  // microseconds of one animation frame
  // tileCount x framesPerTile little-endian words in the package image (any
  // alignment); read them with GetTileId.
  const uint8_t* tileIds = nullptr;

 private:
  // Builds the bitmap from a TBitmap, as CreateFromBitmap's pixels step.
  void BitmapFrom(TBitmap* bitmap, bool removeBack, bool smooth, bool keep32);
};
