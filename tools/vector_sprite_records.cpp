// Writing vector-sprite payloads.
#include "vector_sprite_records.h"

#include <cstring>

#include "package_writer.h"

namespace tools {

namespace {

// A growing byte buffer that the functions below append to in file order. Nothing is patched
// afterwards, so counts and sizes must be written before the data they describe.
class Words {
 public:
  std::vector<uint8_t> bytes;
  void u32(uint32_t v) {
    // Low byte first whatever the host: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float f) {
    uint32_t v;
    // Copies the bit pattern; a cast would convert the value to an integer instead.
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  // 0xAARRGGBB as bytes red, green, blue, alpha.
  void colour(uint32_t c) {
    // For 0x80FF4020 the shifts 16, 8, 0, 24 give FF 40 20 80.
    for (int shift : {16, 8, 0, 24}) bytes.push_back(static_cast<uint8_t>(c >> shift));
  }
  void block(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void pad() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  // Takes both fixed arrays and vectors and writes no count, so for a vector the caller has to
  // write the count itself.
  template <typename T>
  void floats(const T& values) {
    for (float f : values) f32(f);
  }
  void indexes(const std::vector<uint32_t>& values) {
    for (uint32_t i : values) u32(i);
  }
};

// The kind word decides what follows, so a reader can only find the next fill by knowing the
// layout of this kind.
void fill(Words& w, const VectorFillDef& f) {
  w.i32(f.kind);
  if (f.kind == 1) {
    w.colour(f.colour);
  } else if (f.kind == 2) {
    w.i32(f.gradient_kind);
    w.floats(f.matrix);
    for (int i = 0; i < 3; ++i) w.u32(0);
    w.u32(static_cast<uint32_t>(f.stops.size()));
    for (const auto& [ratio, colour] : f.stops) {
      w.i32(ratio);
      w.colour(colour);
    }
  } else if (f.kind == 3) {
    w.i32(f.bitmap_kind);
    w.i32(f.bitmap_id);
    w.floats(f.matrix);
    for (int i = 0; i < 3; ++i) w.u32(0);
  }
}

void part(Words& w, int32_t version, const VectorPartDef& p) {
  // Both version checks run before the part's first word. Below these versions there is no count
  // word for the fringe arrays, so a reader could not tell that they are there.
  if (version < 5 && (!p.fill_fringe_edges.empty() || !p.fill_fringe_normals.empty()))
    throw PackageError("a vector part has a fill fringe, which needs version 5");
  if (version < 6 && (!p.line_fringe_edges.empty() || !p.line_fringe_normals.empty()))
    throw PackageError("a vector part has a line fringe, which needs version 6");
  w.u32(0);
  w.i32(p.fill_style);
  w.i32(p.line_style);
  // Counts are in elements, not array entries: 8 floats of fill_points are 4 points, and 9
  // triangle indexes are 3 triangles. The arrays must hold whole pairs or triples, because their
  // data is written in full.
  auto count = [&](size_t n, size_t per) { w.u32(static_cast<uint32_t>(n / per)); };
  count(p.fill_points.size(), 2);
  count(p.fill_edges.size(), 2);
  count(p.fill_triangles.size(), 3);
  count(p.line_points.size(), 2);
  count(p.line_triangles.size(), 3);
  if (version >= 5) {
    count(p.fill_fringe_edges.size(), 2);
    count(p.fill_fringe_normals.size(), 2);
  }
  if (version >= 6) {
    count(p.line_fringe_edges.size(), 2);
    count(p.line_fringe_normals.size(), 2);
  }
  // The data follows in the same order as the counts. The fringe arrays need no version test here,
  // as the checks at the top leave them empty in versions that lack them.
  w.floats(p.fill_points);
  w.indexes(p.fill_edges);
  w.indexes(p.fill_triangles);
  w.floats(p.line_points);
  w.indexes(p.line_triangles);
  w.indexes(p.fill_fringe_edges);
  w.floats(p.fill_fringe_normals);
  w.indexes(p.line_fringe_edges);
  w.floats(p.line_fringe_normals);
}

// The version is passed on only for the parts of shapes; bitmaps have the same layout in each
// version.
void item(Words& w, int32_t version, const VectorItemDef& it) {
  w.i32(it.kind);
  w.i32(it.id);
  if (it.kind == 1) {
    w.floats(it.bounds);
    w.u32(static_cast<uint32_t>(it.groups.size()));
    for (const VectorGroupDef& g : it.groups) {
      w.u32(static_cast<uint32_t>(g.fills.size()));
      w.u32(static_cast<uint32_t>(g.line_colours.size()));
      w.u32(static_cast<uint32_t>(g.parts.size()));
      for (const VectorFillDef& f : g.fills) fill(w, f);
      for (uint32_t c : g.line_colours) w.colour(c);
      for (const VectorPartDef& p : g.parts) part(w, version, p);
    }
  } else if (it.kind == 2) {
    for (int32_t v : {it.format, it.width, it.height}) w.i32(v);
    // All three sizes come before the first block, and the blocks touch. Only their end is padded:
    // sizes 5, 2 and 0 give 7 bytes and one byte of padding.
    for (const auto* b : {&it.image, &it.alpha, &it.palette}) w.u32(static_cast<uint32_t>(b->size()));
    w.block(it.image);
    w.block(it.alpha);
    w.block(it.palette);
    w.pad();
  }
}

}  // namespace

std::vector<uint8_t> write_vector_payload(const VectorSpriteDef& s) {
  Words w;
  const uint32_t tables = static_cast<uint32_t>(s.jpeg_tables.size());
  if (s.version == 4) {
    w.u32(tables);
  } else {
    // The top bit of the size word says that a version word follows, which leaves 31 bits for the
    // table size. Version 4 has neither the bit nor the word.
    w.u32(tables | 0x80000000u);
    w.i32(s.version);
  }
  w.block(s.jpeg_tables);
  // Padding puts the item count and all that follows on a multiple of four, counted from the
  // payload's start.
  w.pad();
  w.u32(static_cast<uint32_t>(s.items.size()));
  for (const VectorItemDef& it : s.items) item(w, s.version, it);
  w.u32(0);
  w.u32(static_cast<uint32_t>(s.frames.size()));
  w.floats(s.bounds);
  // The mask count stands here with the frame count, but the masks themselves come after the last
  // frame.
  w.u32(static_cast<uint32_t>(s.masks.size()));
  w.i32(s.width);
  w.i32(s.height);
  for (const VectorFrameDef& f : s.frames) {
    w.u32(static_cast<uint32_t>(f.objects.size()));
    w.floats(f.bounds);
    for (const VectorPlacedDef& o : f.objects) {
      for (int32_t v : {o.kind, o.item, o.depth, o.clip_depth}) w.i32(v);
      for (int32_t v : o.multiply) w.i32(v);
      for (int32_t v : o.add) w.i32(v);
      w.floats(o.bounds);
      w.floats(o.matrix);
      for (int i = 0; i < 3; ++i) w.u32(0);
    }
  }
  for (const std::vector<uint8_t>& runs : s.masks) {
    // The size counts the runs only, so a reader has to skip the padding after them itself.
    w.u32(static_cast<uint32_t>(runs.size()));
    w.block(runs);
    w.pad();
  }
  return w.bytes;
}

// Runs go on across row ends, since the width is not known here. An empty mask gives no runs.
std::vector<uint8_t> vector_mask_runs(const std::vector<uint8_t>& mask) {
  std::vector<uint8_t> runs;
  for (size_t at = 0; at < mask.size();) {
    const uint8_t value = mask[at] != 0 ? 1 : 0;
    size_t n = 1;
    while (at + n < mask.size() && n < 128 && (mask[at + n] != 0 ? 1 : 0) == value) ++n;
    // The limit of 128 lets n - 1 fit in seven bits. Five solid values give 0x84; 200 empty ones
    // give 0x7F for 128 and 0x47 for the other 72.
    runs.push_back(static_cast<uint8_t>(value << 7 | (n - 1)));
    at += n;
  }
  return runs;
}

}  // namespace tools
