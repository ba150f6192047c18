// Vector sprites: frames made of placed shapes (filled and outlined
// triangles with solid, gradient or bitmap fills), read from a payload whose
// coordinates are in twentieths of a pixel, drawn through the vertex batch
// with an optional thin fading fringe along the edges, and clipped by
// earlier placed objects through the stencil buffer.
//
// Payload (32-bit little-endian words; index words use their low 16 bits;
// byte blocks are padded to a multiple of 4): a header word (bit 31 set: the
// next word is the format version and bits 0..30 the shared JPEG-tables
// length; clear: the word is that length and the version is 4), the JPEG
// tables, the item count and items (shapes, bitmaps, others), the timeline
// header, its frames of placed objects, then the collision masks as byte
// runs. Every count, length and index is checked against the payload: a
// damaged payload is refused with the reason, never read past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pixels per payload unit.
constexpr float VECTOR_SCALE = 0.05f;

enum VectorItemKind : int32_t { VectorItem_Shape = 1, VectorItem_Bitmap = 2 };
enum VectorFillKind : int32_t { VectorFill_Solid = 1, VectorFill_Gradient = 2, VectorFill_Bitmap = 3 };

// u = x * m[0] + y * m[1] + m[2], v = x * m[3] + y * m[4] + m[5].
struct VectorAffine {
  float m[6] = {1, 0, 0, 0, 1, 0};
};

struct VectorGradientStop {
  int32_t ratio;    // 0..255
  uint32_t colour;  // 0xAARRGGBB
};

struct VectorFillStyle {
  int32_t kind = 0;  // 0: a style this runtime does not draw
  uint32_t colour = 0;
  // Gradients: 0 linear, 1 radial; the stops; the texture made from them.
  int32_t gradientKind = 0;
  std::vector<VectorGradientStop> stops;
  // Bitmaps: 0 and 2 repeat, 1 and 3 clamp; the bitmap's item index (-1:
  // none before the shape).
  int32_t bitmapKind = 0;
  int32_t bitmapItem = -1;
  VectorAffine matrix;
  int32_t textureId = -1;  // the gradient's own texture
};

struct VectorShapePart {
  int32_t fillStyle = -1;
  int32_t lineStyle = -1;
  // Points are x, y pairs; triangles and edges index the points of the part
  // (and fringe edges the normals too, which are x, y pairs).
  std::vector<float> fillPoints;
  std::vector<uint16_t> fillEdges;
  std::vector<uint16_t> fillTriangles;
  std::vector<float> linePoints;
  std::vector<uint16_t> lineTriangles;
  std::vector<uint16_t> fillFringeEdges;
  std::vector<float> fillFringeNormals;
  std::vector<uint16_t> lineFringeEdges;
  std::vector<float> lineFringeNormals;
};

struct VectorShapeGroup {
  std::vector<VectorFillStyle> fills;
  std::vector<uint32_t> lineColours;  // 0xAARRGGBB
  std::vector<VectorShapePart> parts;
};

struct VectorItem {
  int32_t kind = 0;
  int32_t id = 0;
  // Shapes.
  float bounds[4] = {0, 0, 0, 0};
  std::vector<VectorShapeGroup> groups;
  // Bitmaps: the decoded image's texture (-1 when it could not be decoded).
  int32_t format = 0;
  int32_t width = 0, height = 0;
  int32_t textureId = -1;
};

struct VectorPlacedObject {
  int32_t kind = 0;  // 0 draws nothing
  int32_t item = 0;  // position in the item array
  int32_t depth = 0;
  int32_t clipDepth = 0;  // >= 1: a clipping mask for the objects up to that depth
  int32_t multiply[4] = {256, 256, 256, 256};  // red, green, blue, alpha; 256 = 1
  int32_t add[4] = {0, 0, 0, 0};
  float bounds[4] = {0, 0, 0, 0};
  VectorAffine matrix;
};

struct VectorFrame {
  float bounds[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax in pixels
  std::vector<VectorPlacedObject> objects;
};

struct VectorData {
  int32_t version = 4;
  std::vector<uint8_t> jpegTables;
  std::vector<VectorItem> items;
  int32_t frameCount = 0;
  float bounds[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax in pixels
  int32_t maskCount = 0;
  int32_t width = 0, height = 0;
  std::vector<VectorFrame> frames;
  // Each mask as its byte runs: a run byte b stands for (b & 0x7F) + 1
  // bytes of value b >> 7.
  std::vector<std::vector<uint8_t>> maskRuns;
};

// Reads a payload of `size` bytes; false with the reason in *error for a
// damaged one. Bitmap pixels are kept undecoded in *bitmapBlocks (one entry
// per item, empty for items that are not bitmaps) for VectorData_MakeTextures.
struct VectorBitmapBlocks {
  std::vector<uint8_t> image, alpha, palette;
};
bool VectorData_Read(const uint8_t* payload, size_t size, VectorData* out, std::vector<VectorBitmapBlocks>* bitmaps,
                     std::string* error);
// Makes the gradient textures and decodes the bitmaps into textures; an item
// that gives no pixels keeps no texture. Answers the position of the first
// bitmap item of a known format (0 to 9) whose image data is there but cannot
// be read as an image, or -1.
int32_t VectorData_MakeTextures(VectorData& data, const std::vector<VectorBitmapBlocks>& bitmaps);
// Frees every texture the data made.
void VectorData_FreeTextures(VectorData& data);

// The colour of a gradient at a ratio (clamped to 0..255).
uint32_t VectorGradient_Sample(const std::vector<VectorGradientStop>& stops, int32_t ratio);
// The gradient's texels: 256 x 1 for linear, 64 x 64 for radial (0xAARRGGBB);
// empty for other kinds.
std::vector<uint32_t> VectorGradient_Texels(const VectorFillStyle& fill, int32_t* width, int32_t* height);
// The pixels (0xAARRGGBB) of a bitmap item, or empty when it cannot be
// decoded.
std::vector<uint32_t> VectorBitmap_Decode(int32_t format, int32_t width, int32_t height,
                                          const VectorBitmapBlocks& blocks, const std::vector<uint8_t>& jpegTables,
                                          int32_t* outWidth, int32_t* outHeight);

// Fills masks of width x height bytes from byte runs; runs past the end of a
// mask are cut there.
std::vector<std::vector<uint8_t>> VectorMasks_FromRuns(const std::vector<std::vector<uint8_t>>& runs, int32_t width,
                                                       int32_t height);
