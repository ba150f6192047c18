/*
 * Collects the vertices of one hand-built primitive in a static store and hands them over in a
 * single batch request. Begin turns the texture value into a texture id and, for an item, the data
 * that Add needs to map coordinates onto its page. The four vertex writers differ only in the
 * colour and coordinates they pass to Add. End copies the store out and leaves it as it is.
 */
#include "graphics/user_primitive.h"

#include "core/colour.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "script/interpreter/vm_error.h"

namespace {

struct UserPrimitive {
  int32_t kind = 0;
  int32_t count = 0;
  // A texture id in use, or -1.
  int32_t texture = -1;
  // The item whose image the texture coordinates span, or null; and the
  // size of its page.
  const TPageEntry* item = nullptr;
  float pageWidth = 0.0f;
  float pageHeight = 0.0f;
  TexturedVertex vertices[kUserPrimitiveMaxVertices];
};
UserPrimitive s_Primitive;

// Depth is taken as the vertex is added, so a change of g_DrawDepth affects only the vertices that
// follow.
void Add(float x, float y, uint32_t colour, float u, float v) {
  UserPrimitive& p = s_Primitive;
  if (p.count >= kUserPrimitiveMaxVertices) return;
  if (p.item != nullptr) {
    // An item 32 wide at sourceX 64 on a page 256 wide turns u 0.5 into (16 + 64) / 256 = 0.3125.
    u = (p.item->targetWidth * u + p.item->sourceX) / p.pageWidth;
    v = (p.item->targetHeight * v + p.item->sourceY) / p.pageHeight;
  }
  p.vertices[p.count++] = {x, y, g_DrawDepth, colour, u, v};
}

}  // namespace

void GR_Draw_PrimitiveBegin(int32_t kind, int32_t texture) {
  UserPrimitive& p = s_Primitive;
  p.kind = kind;
  p.count = 0;
  p.texture = -1;
  p.item = nullptr;
  // The store is already reset here, so every early return below leaves an empty, untextured
  // primitive.
  if (texture == -1) return;
  if (!TextureItem_IsHandleValue(texture)) {
    if (GR_Texture_Exists(texture)) {
      p.texture = texture;
    } else {
      VM_FatalError("Illegal texture supplied.");
    }
    return;
  }
  // A number that names no item, or an item whose page is gone, is no
  // texture; it is never followed.
  const TPageEntry* item = TextureItem_FromHandle(texture);
  const TextureEntry* page = item != nullptr ? GR_Texture_GetEntry(item->texturePage) : nullptr;
  // Add divides by the page size, so a page without one must not get through.
  if (page == nullptr || page->width <= 0 || page->height <= 0) return;
  p.texture = item->texturePage;
  p.item = item;
  p.pageWidth = (float)page->width;
  p.pageHeight = (float)page->height;
}

void GR_Draw_Vertex(float x, float y) { Add(x, y, g_DrawColour, 0.0f, 0.0f); }

void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha) {
  Add(x, y, Colour_ToVertex(colour, GR_Alpha_ToRoundedByte(alpha)), 0.0f, 0.0f);
}

void GR_Draw_VertexTexture(float x, float y, float u, float v) { Add(x, y, g_DrawColour, u, v); }

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
  Add(x, y, Colour_ToVertex(colour, GR_Alpha_ToRoundedByte(alpha)), u, v);
}

void GR_Draw_PrimitiveEnd() {
  const UserPrimitive& p = s_Primitive;
  if (Graphics_PrimitiveCount(p.kind, p.count) <= 0) return;
  // 24 is both the vertex type and the size of a TexturedVertex. The id becomes a native texture
  // only now, not at begin.
  auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(p.kind, GR_Texture_GetNative(p.texture), 24, p.count));
  if (v == nullptr) return;
  for (int32_t i = 0; i < p.count; i++) v[i] = p.vertices[i];
}

int32_t GR_Draw_PrimitiveVertexCount() { return s_Primitive.count; }
