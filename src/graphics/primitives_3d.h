// 3-D primitives built vertex by vertex and the six ready-made shapes
// (block, cylinder, cone, ellipsoid, wall, floor). Vertices gather in a
// buffer of 1001 and go to the vertex batch as 36-byte vertices when the
// primitive ends or the buffer is full; strips and fans carry on across a
// full buffer so that a long primitive draws as one. While a model is being
// recorded, every finished piece goes to its recorder instead.
#pragma once
#include <cstdint>

// The 36-byte vertex of 3-D drawing (vertex type 36): position, normal,
// colour 0xAARRGGBB, texture coordinates.
struct Vertex3D {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex3D) == 36);

constexpr int32_t kPrimitive3DMaxVertices = 1001;

// The vertices a buffer holds before it is sent: 999 for triangle lists
// (whole triangles), 1000 for the other kinds 1..6, 0 for any other kind.
int32_t GR_3D_PrimitiveCapacity(int32_t kind);

// kind 1 point list .. 6 triangle fan. texture: -1 none, a texture id, or
// the handle of a texture-page item (texture_handles.h), whose image the
// texture coordinates 0..1 then span. A value that names no texture (a
// freed id, an unknown handle) is no texture; nothing is ever followed.
// A primitive left open is dropped by the next begin.
void GR_3D_PrimitiveBegin(int32_t kind, int32_t texture);

// The vertex writers. Without a colour argument a vertex takes the draw
// colour with bit 0 cleared; a script colour (0x00BBGGRR) and an alpha 0..1
// give that colour with bit 0 set (the bit tells a model's recorder which
// vertices follow the draw colour). Writers without texture coordinates
// store (0, 0) unconverted; those without a normal store (0, 0, 0).
void GR_3D_Vertex(float x, float y, float z);
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha);

// Sends the vertices gathered (whole primitives of the kind only) to the
// batch, or to the recorder while one is set. The buffer is kept: ending
// twice sends it twice; only a begin empties it.
void GR_3D_PrimitiveEnd();
// The vertices gathered since the begin or the last continuation.
int32_t GR_3D_PrimitiveVertexCount();

// The shapes. (x1, y1, z1) and (x2, y2, z2) are opposite corners of the
// shape's box; hrep and vrep how often the texture repeats across and up.
// Each draws with texture repeating on and puts the setting back after;
// round shapes take steps clamped to 3..128. A wall or floor of length 0
// draws nothing.
void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                     float vrep);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                        float vrep, bool closed, int32_t steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                    float vrep, bool closed, int32_t steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                         float vrep, int32_t steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                    float vrep);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                     float vrep);

// The recording hook: while a recorder is set, finished pieces go to it
// (models_3d.h) instead of the batch. Null draws normally.
class GraphicsRecorder;
void GR_3D_SetRecorder(GraphicsRecorder* recorder);
GraphicsRecorder* GR_3D_Recorder();

// What a texture value stands for: the texture id drawn with (-1 none), its
// device texture, and for an item its image and page size. Shared with the
// models, whose recorders remember what their texture value stood for.
struct TPageEntry;
class CTexture;
struct Texture3D {
  int32_t id = -1;
  CTexture* native = nullptr;
  const TPageEntry* item = nullptr;
  float pageWidth = 0.0f;
  float pageHeight = 0.0f;
};
Texture3D GR_3D_ResolveTexture(int32_t texture);
