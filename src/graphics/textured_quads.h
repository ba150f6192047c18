// The textured-quad writers through which every 2-D image reaches the screen:
// whole textures of the texture table (surfaces, added backgrounds) by id,
// and texture-page items (sprite frames, backgrounds, glyph pages, particle
// shapes). Each works out the corners of the image from a position, origin,
// scale and angle (or takes them given), picks the image's texture
// coordinates, and appends the vertices (x, y, z, colour, u, v; z is
// g_DrawDepth) to the vertex batch: six a quad as a triangle list, top-left,
// top-right, bottom-right, bottom-right, bottom-left, top-left, so quads of
// one texture share a draw.
//
// Angles are radians; a positive angle turns the image counter-clockwise on
// the y-down screen about the anchor (x, y). Colours are script colours
// (0x00BBGGRR) with an alpha of 0..1; writers without a colour take white
// with the draw alpha. The writers of items (and the whole-texture draw)
// mark each corner's colour for shaders while g_ShaderCornerId is set.
//
// Every writer answers false when the texture id or the item's page is not
// a texture in use, or the item is null, so that its caller can report its
// own error; otherwise true, also when there was nothing to draw.
#pragma once
#include <cstdint>

class CTexture;
struct TPageEntry;

bool GR_Texture_Draw(int32_t id, float x, float y);
bool GR_TPageEntry_DrawSimple(TPageEntry* item, float x, float y);
// The item's whole image on the four points as they stand.
bool GR_TPageEntry_DrawPos(TPageEntry* item, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha);
// A texture slot whose size is 0 is taken as 8 x 8 (and stays so).
bool GR_Texture_DrawExt(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha);
// The common sprite and background writer. A target size of 0 in the item is
// taken as 1 (and stays so).
bool GR_TPageEntry_Draw(TPageEntry* item, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha);
// The pixels left, top, width, height of the texture, not clipped.
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t colour, float alpha);
// The part of the item's image, clipped to the pixels the page really holds
// (the item's target rectangle within its bounding box).
bool GR_TPageEntry_DrawPart(TPageEntry* item, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour, float alpha);
// As the part writers, with a colour for each corner (top-left, top-right,
// bottom-right, bottom-left) and a finer angle threshold.
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                            uint32_t colour3, uint32_t colour4, float alpha);
bool GR_TPageEntry_DrawGeneral(TPageEntry* item, float left, float top, float width, float height, float x, float y,
                               float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                               uint32_t colour3, uint32_t colour4, float alpha);
// The whole texture repeated across the region (left, top, width, height) in
// the directions asked, one triangle fan (one draw) a tile. False when a
// tile is less than a pixel wide or high.
bool GR_Texture_DrawTiled(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool tileHorizontally, bool tileVertically, float regionLeft, float regionTop,
                          float regionWidth, float regionHeight, uint32_t colour, float alpha);
// The item repeated across the view being drawn (g_ViewArea) in the
// directions asked, at the pitch of its bounding box, in large batches; the
// region values are not read and the origin does not apply. Without tiling,
// or under a camera that is not 2-D, the item is drawn once. False for a
// scale below 0.0001 or an empty bounding box.
bool GR_TPageEntry_DrawTiled(TPageEntry* item, float xOrigin, float yOrigin, float x, float y, float xScale,
                             float yScale, bool tileHorizontally, bool tileVertically, float regionLeft,
                             float regionTop, float regionWidth, float regionHeight, uint32_t colour, float alpha);

// One quad from explicit corners (top-left, top-right, bottom-right,
// bottom-left), texture coordinates and vertex colours (0xAARRGGBB).
void GR_Quad_Add(CTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 float uLeft, float vTop, float uRight, float vBottom, uint32_t colour1, uint32_t colour2,
                 uint32_t colour3, uint32_t colour4);

// Whether the active camera is a 2-D one. The cameras live in the world
// layer, which installs the answer; without it every camera counts as 2-D.
using ActiveCameraIs2DQuery = bool (*)();
void GR_Quads_SetActiveCameraIs2DQuery(ActiveCameraIs2DQuery query);
ActiveCameraIs2DQuery GR_Quads_ActiveCameraIs2DQuery();
bool GR_Quads_ActiveCameraIs2D();
