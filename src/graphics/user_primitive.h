// The primitive scripts build vertex by vertex: begun with a kind and a
// texture value, filled with up to 1001 vertices (more are dropped), and
// sent to the vertex batch when it ends. One exists at a time; ending it
// does not reset it, the next begin does.
#pragma once
#include <cstdint>

constexpr int32_t kUserPrimitiveMaxVertices = 1001;

// kind: 1 point list .. 6 triangle fan (vertex_batch.h). texture: -1 for
// none, a texture id, or the handle of a texture-page item (texture_handles.h),
// whose image (0, 0)..(1, 1) of the texture coordinates then spans. Any other
// value below the handle range is the fatal error "Illegal texture supplied."
// and the primitive has no texture; a handle that names no item is no
// texture.
void GR_Draw_PrimitiveBegin(int32_t kind, int32_t texture);
// The vertex in the draw colour, texture coordinates 0, 0.
void GR_Draw_Vertex(float x, float y);
// colour is a script colour; alpha 0..1 (clamped, rounded to a byte).
void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
// Draws the stored vertices when they make at least one primitive of the
// kind; other kinds draw nothing.
void GR_Draw_PrimitiveEnd();
// The vertices stored so far (at most kUserPrimitiveMaxVertices).
int32_t GR_Draw_PrimitiveVertexCount();
