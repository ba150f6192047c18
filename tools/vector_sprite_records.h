// Vector-sprite payloads: the body of a sprite record of type 1 and the
// content of a ".kvs" file. Coordinates are in twentieths of a pixel;
// colours are written as four bytes red, green, blue, alpha and given here as
// 0xAARRGGBB. tools/README.md ("Vector sprites") documents the layout.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct VectorFillDef {
  int32_t kind = 1;  // 1 solid, 2 gradient, 3 bitmap; others write the kind word only
  uint32_t colour = 0xFFFFFFFF;
  int32_t gradient_kind = 0;  // 0 linear, 1 radial
  int32_t bitmap_kind = 0;    // 0 and 2 repeat, 1 and 3 clamp
  int32_t bitmap_id = 0;
  // m00, m10, m30, m01, m11, m31: u = x m00 + y m10 + m30, v = x m01 + y m11 + m31.
  std::array<float, 6> matrix{1, 0, 0, 0, 1, 0};
  std::vector<std::pair<int32_t, uint32_t>> stops;  // ratio 0..255, colour
};

struct VectorPartDef {
  int32_t fill_style = -1, line_style = -1;
  std::vector<float> fill_points;  // x, y pairs
  std::vector<uint32_t> fill_edges;  // index pairs
  std::vector<uint32_t> fill_triangles;  // index triples
  std::vector<float> line_points;
  std::vector<uint32_t> line_triangles;
  // Version 5 on: the fill fringe (edge index pairs, normal x, y pairs);
  // version 6 on: the line fringe.
  std::vector<uint32_t> fill_fringe_edges;
  std::vector<float> fill_fringe_normals;
  std::vector<uint32_t> line_fringe_edges;
  std::vector<float> line_fringe_normals;
};

struct VectorGroupDef {
  std::vector<VectorFillDef> fills;
  std::vector<uint32_t> line_colours;
  std::vector<VectorPartDef> parts;
};

struct VectorItemDef {
  int32_t kind = 1;  // 1 shape, 2 bitmap; others write kind and id only
  int32_t id = 0;
  std::array<float, 4> bounds{0, 0, 0, 0};
  std::vector<VectorGroupDef> groups;
  // Bitmaps: the format (6 raw red, green, blue, alpha pixels; 3 PNG ...),
  // the size and the three blocks.
  int32_t format = 6;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> image, alpha, palette;
};

struct VectorPlacedDef {
  int32_t kind = 1;  // 0 draws nothing
  int32_t item = 0;  // position in the item list
  int32_t depth = 1;
  int32_t clip_depth = 0;
  std::array<int32_t, 4> multiply{256, 256, 256, 256};
  std::array<int32_t, 4> add{0, 0, 0, 0};
  std::array<float, 4> bounds{0, 0, 0, 0};  // twentieths of a pixel
  std::array<float, 6> matrix{1, 0, 0, 0, 1, 0};
};

struct VectorFrameDef {
  std::array<float, 4> bounds{0, 0, 0, 0};  // xmin, xmax, ymin, ymax in twentieths
  std::vector<VectorPlacedDef> objects;
};

struct VectorSpriteDef {
  int32_t version = 6;  // 4 writes the header word without a version
  std::vector<uint8_t> jpeg_tables;
  std::vector<VectorItemDef> items;
  std::array<float, 4> bounds{0, 0, 0, 0};  // xmin, xmax, ymin, ymax in twentieths
  int32_t width = 0, height = 0;
  std::vector<VectorFrameDef> frames;
  // Collision masks as byte runs: b stands for (b & 0x7F) + 1 bytes of b >> 7.
  std::vector<std::vector<uint8_t>> masks;
};

// The payload's bytes. Throws PackageError for what the format cannot hold
// (fringe arrays below the version that carries them).
std::vector<uint8_t> write_vector_payload(const VectorSpriteDef& sprite);

// Byte runs of a mask given as width x height values (non-zero solid).
std::vector<uint8_t> vector_mask_runs(const std::vector<uint8_t>& mask);

}  // namespace tools
