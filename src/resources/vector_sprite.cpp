// Reading vector-sprite payloads, their gradient and bitmap textures, and the
// collision masks kept as byte runs.
#include "resources/vector_sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <zlib.h>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "graphics/image_files.h"
#include "graphics/texture_table.h"

namespace {

// The most points a part's triangles can address (their indexes are 16 bits).
constexpr uint32_t kMaxIndex = 65536;
// The largest image a bitmap item or a mask may have, in pixels.
constexpr uint64_t kMaxPixels = (uint64_t)1 << 26;
// Bitmap formats above this have no reader: such an item draws nothing.
constexpr int32_t kLastBitmapFormat = 9;
// The most mask bytes one run byte gives ((b & 0x7F) + 1).
constexpr uint64_t kMaxRunLength = 128;

// Reads words and blocks out of the payload, refusing anything past its end.
class PayloadReader {
 public:
  // Keeps a pointer to the payload, not a copy, so the payload must outlive the reader. Copying a
  // reader copies its position, which ReadPart uses to look ahead.
  PayloadReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // The first reason is kept, as later failures mostly follow from it. An empty text means no
  // failure, so a reason must not be empty.
  void Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }

  // The next word; 0 (and the reader failed) past the end.
  uint32_t U32(const char* what) {
    if (!Take(4, what)) return 0;
    // Take has already moved past the word, so it starts 4 bytes back.
    return ReadU32(data_ + at_ - 4);
  }
  int32_t I32(const char* what) { return (int32_t)U32(what); }
  float F32(const char* what) {
    const uint32_t bits = U32(what);
    float f;
    // Copies the bits unchanged into the float; a failed read gives 0.
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // A colour word: bytes red, green, blue, alpha, held as 0xAARRGGBB.
  uint32_t Colour(const char* what) {
    const uint32_t w = U32(what);
    // Green and alpha stay where they are while red and blue trade places: 0x44332211 becomes
    // 0x44112233.
    return (w & 0xFF00FF00u) | (w & 0xFFu) << 16 | (w >> 16 & 0xFFu);
  }
  // A count of records of `recordBytes` each that must all fit in the rest
  // of the payload; -1 (and the reader failed) otherwise.
  int64_t Count(const char* what, uint64_t recordBytes) {
    const int32_t n = I32(what);
    // A failed read yields 0, which would pass for a real count. The -1 returned instead also
    // keeps the callers' loops from running.
    if (failed()) return -1;
    if (n < 0) {
      Fail(std::string(what) + " is negative");
      return -1;
    }
    // Checked before a caller sizes an array by it: 1000 records of 8 bytes with 500 bytes left
    // are refused instead of allocated.
    if ((uint64_t)n * recordBytes > size_ - at_) {
      Fail(std::string(what) + " runs past the payload");
      return -1;
    }
    return n;
  }
  // `length` bytes, then the padding to a multiple of 4.
  bool Block(uint64_t length, std::vector<uint8_t>* out, const char* what) {
    // Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. The second test below catches a
    // length so large that the rounding wraps round.
    const uint64_t padded = (length + 3) & ~(uint64_t)3;
    if (padded > size_ - at_ || length > padded) {
      Fail(std::string(what) + " runs past the payload");
      return false;
    }
    if (out != nullptr) out->assign(data_ + at_, data_ + at_ + length);
    // The position moves past the padding, though the output holds just the length asked for.
    at_ += (size_t)padded;
    return true;
  }
  bool Skip(uint64_t words, const char* what) { return Take(words * 4, what); }
  // The bytes not read yet.
  size_t Remaining() const { return size_ - at_; }
  // Makes room for n values before reading any, so the caller must have checked that n is not
  // negative and fits the payload, as ReadPart does.
  void Floats(std::vector<float>& out, int64_t n, const char* what) {
    out.resize((size_t)n);
    for (float& f : out) f = F32(what);
  }
  void Indexes(std::vector<uint16_t>& out, int64_t n, const char* what) {
    out.resize((size_t)n);
    // An index takes a whole word in the payload, of which the low 16 bits are kept; IndexesWithin
    // then judges that kept value.
    for (uint16_t& i : out) i = (uint16_t)(U32(what) & 0xFFFF);
  }

 private:
  bool Take(uint64_t bytes, const char* what) {
    // After a failure nothing more is consumed, so a long chain of reads can run on and be checked
    // once at its end.
    if (failed()) return false;
    // The position never passes the size, so the subtraction cannot wrap, whereas adding a huge
    // length to the position could.
    if (bytes > size_ - at_) {
      Fail(std::string(what) + " runs past the payload");
      return false;
    }
    at_ += (size_t)bytes;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  std::string error_;
};

void ReadMatrix(PayloadReader& r, VectorAffine& m) {
  for (float& v : m.m) v = r.F32("a fill matrix");
}

void ReadFill(PayloadReader& r, VectorFillStyle& fill, const std::vector<VectorItem>& itemsBefore) {
  fill.kind = r.I32("a fill style");
  if (fill.kind == VectorFill_Solid) {
    fill.colour = r.Colour("a solid fill");
  } else if (fill.kind == VectorFill_Gradient) {
    fill.gradientKind = r.I32("a gradient");
    ReadMatrix(r, fill.matrix);
    // Three words after the matrix are unused here but must be stepped over to reach the stop
    // count.
    r.Skip(3, "a gradient");
    const int64_t stops = r.Count("a gradient's stop count", 8);
    for (int64_t i = 0; i < stops && !r.failed(); ++i) {
      VectorGradientStop stop;
      stop.ratio = r.I32("a gradient stop");
      stop.colour = r.Colour("a gradient stop");
      fill.stops.push_back(stop);
    }
  } else if (fill.kind == VectorFill_Bitmap) {
    fill.bitmapKind = r.I32("a bitmap fill");
    const int32_t id = r.I32("a bitmap fill");
    ReadMatrix(r, fill.matrix);
    r.Skip(3, "a bitmap fill");
    // The bitmap is the item of that id that comes before the shape.
    for (size_t i = 0; i < itemsBefore.size(); ++i) {
      // With a repeated id the first match wins, and the index stored is a position in the item
      // list, not the id.
      if (itemsBefore[i].kind == VectorItem_Bitmap && itemsBefore[i].id == id) {
        fill.bitmapItem = (int32_t)i;
        break;
      }
    }
  } else {
    // An unknown kind takes no further words: reading goes on right behind the kind itself.
    fill.kind = 0;
  }
}

// Every index must name one of `count` entries.
bool IndexesWithin(const std::vector<uint16_t>& indexes, size_t count) {
  // An empty list passes, even when there is nothing to index.
  return std::all_of(indexes.begin(), indexes.end(), [count](uint16_t i) { return i < count; });
}

void ReadPart(PayloadReader& r, int32_t version, VectorShapePart& part) {
  r.U32("a shape part");  // kept by the format, not used
  part.fillStyle = r.I32("a shape part");
  part.lineStyle = r.I32("a shape part");
  // Five counts; from version 5 two more for the fill fringe, from version 6
  // two more for the line fringe.
  int32_t counts[9] = {};
  // Counts that an older version lacks stay 0, so its fringe arrays come out empty and
  // WriteTriangles draws the part without a fringe.
  const int countWords = version >= 6 ? 9 : version >= 5 ? 7 : 5;
  for (int i = 0; i < countWords; ++i) {
    counts[i] = r.I32("a shape part's counts");
    // Refused before the counts are turned into array lengths.
    if (!r.failed() && counts[i] < 0) r.Fail("a shape part's count is negative");
  }
  if (r.failed()) return;
  // Fill points, fill edges, fill triangles, line points, line triangles,
  // fill fringe edges and normals, line fringe edges and normals, in words.
  const int64_t words[9] = {2LL * counts[0], 2LL * counts[1], 3LL * counts[2], 2LL * counts[3], 3LL * counts[4],
                            2LL * counts[5], 2LL * counts[6], 2LL * counts[7], 2LL * counts[8]};
  // The sum is kept in 64 bits: a single count of 2147483647 triangles is already 6442450941
  // words.
  int64_t total = 0;
  for (int64_t w : words) total += w;
  // All the part's arrays must fit in what is left before any is made.
  {
    // The skip is tried on a copy of the reader, so r still stands at the first point when the
    // arrays do fit.
    PayloadReader probe = r;
    probe.Skip((uint64_t)total, "a shape part's points");
    if (probe.failed()) {
      r.Fail(probe.error());
      return;
    }
  }
  r.Floats(part.fillPoints, words[0], "fill points");
  r.Indexes(part.fillEdges, words[1], "fill edges");
  r.Indexes(part.fillTriangles, words[2], "fill triangles");
  r.Floats(part.linePoints, words[3], "line points");
  r.Indexes(part.lineTriangles, words[4], "line triangles");
  r.Indexes(part.fillFringeEdges, words[5], "fill fringe edges");
  r.Floats(part.fillFringeNormals, words[6], "fill fringe normals");
  r.Indexes(part.lineFringeEdges, words[7], "line fringe edges");
  r.Floats(part.lineFringeNormals, words[8], "line fringe normals");
  // Two floats make a point. The cap matches the one in WriteTriangles.
  const size_t fillPoints = std::min<size_t>(part.fillPoints.size() / 2, kMaxIndex);
  const size_t linePoints = std::min<size_t>(part.linePoints.size() / 2, kMaxIndex);
  const size_t fillNormals = part.fillFringeNormals.size() / 2, lineNormals = part.lineFringeNormals.size() / 2;
  // A fringe edge looks up both a point and a normal, so the smaller of the two counts is its
  // limit. The drawing relies on these tests and does not check indexes again.
  if (!IndexesWithin(part.fillTriangles, fillPoints) || !IndexesWithin(part.fillEdges, fillPoints) ||
      !IndexesWithin(part.fillFringeEdges, std::min(fillPoints, fillNormals)))
    r.Fail("a shape part's fill indexes a point it does not have");
  if (!IndexesWithin(part.lineTriangles, linePoints) ||
      !IndexesWithin(part.lineFringeEdges, std::min(linePoints, lineNormals)))
    r.Fail("a shape part's line indexes a point it does not have");
}

void ReadShape(PayloadReader& r, int32_t version, VectorItem& item, const std::vector<VectorItem>& itemsBefore) {
  // Kept in payload units, unlike the bounds that go through ReadBounds.
  for (float& b : item.bounds) b = r.F32("a shape's bounds");
  // The smallest group is its three counts, 12 bytes.
  const int64_t groups = r.Count("a shape's group count", 12);
  for (int64_t g = 0; g < groups && !r.failed(); ++g) {
    VectorShapeGroup& group = item.groups.emplace_back();
    // The three counts stand together ahead of the records, so all are checked before the first
    // array is sized.
    const int64_t fills = r.Count("a fill-style count", 4);
    const int64_t lines = r.Count("a line-style count", 4);
    const int64_t parts = r.Count("a part count", 4 * 10);
    if (r.failed()) return;
    group.fills.resize((size_t)fills);
    for (VectorFillStyle& fill : group.fills) {
      // Without this test a failure would still walk through the remaining styles.
      if (r.failed()) return;
      ReadFill(r, fill, itemsBefore);
    }
    group.lineColours.resize((size_t)lines);
    for (uint32_t& colour : group.lineColours) colour = r.Colour("a line colour");
    group.parts.resize((size_t)parts);
    for (VectorShapePart& part : group.parts) {
      if (r.failed()) return;
      ReadPart(r, version, part);
    }
  }
}

void ReadBitmap(PayloadReader& r, VectorItem& item, VectorBitmapBlocks& blocks) {
  item.format = r.I32("a bitmap");
  item.width = r.I32("a bitmap");
  item.height = r.I32("a bitmap");
  // Braces evaluate their entries from left to right, so the three lengths are read in payload
  // order; arguments of a function call would not promise that.
  const uint32_t lengths[3] = {r.U32("a bitmap's lengths"), r.U32("a bitmap's lengths"), r.U32("a bitmap's lengths")};
  if (r.failed()) return;
  // Signs are tested before the casts, which would turn a negative size into a huge one. 8192 by
  // 8192 is just allowed.
  if (item.width < 0 || item.height < 0 || (uint64_t)item.width * (uint64_t)item.height > kMaxPixels) {
    r.Fail("a bitmap's size is out of range");
    return;
  }
  // The three blocks lie back to back, padded together.
  const uint64_t total = (uint64_t)lengths[0] + lengths[1] + lengths[2];
  std::vector<uint8_t> all;
  if (!r.Block(total, &all, "a bitmap's data")) return;
  blocks.image.assign(all.begin(), all.begin() + lengths[0]);
  blocks.alpha.assign(all.begin() + lengths[0], all.begin() + lengths[0] + lengths[1]);
  blocks.palette.assign(all.begin() + lengths[0] + lengths[1], all.end());
}

// Scales payload units to pixels by the same factor DrawVectorFrame applies to the points.
void ReadBounds(PayloadReader& r, float bounds[4], const char* what) {
  for (int i = 0; i < 4; ++i) bounds[i] = r.F32(what) * VECTOR_SCALE;
}

}  // namespace

bool VectorData_Read(const uint8_t* payload, size_t size, VectorData* out, std::vector<VectorBitmapBlocks>* bitmaps,
                     std::string* error) {
  *out = VectorData();
  bitmaps->clear();
  if (payload == nullptr) {
    *error = "there is no payload";
    return false;
  }
  PayloadReader r(payload, size);
  const uint32_t header = r.U32("the header");
  uint32_t tablesLength = header;
  // The top bit tells that a version word follows, and the other 31 bits are the length:
  // 0x80000010 means a version, then 16 bytes of tables. Without the bit the version keeps its
  // default.
  if (header & 0x80000000u) {
    out->version = r.I32("the version");
    tablesLength = header & 0x7FFFFFFFu;
  }
  r.Block(tablesLength, &out->jpegTables, "the JPEG tables");
  // An item has at least its kind and id, 8 bytes.
  const int64_t itemCount = r.Count("the item count", 8);
  for (int64_t i = 0; i < itemCount && !r.failed(); ++i) {
    VectorItem item;
    VectorBitmapBlocks blocks;
    item.kind = r.I32("an item");
    item.id = r.I32("an item");
    // The current item is not in the list yet, so a shape can refer to bitmaps that came before
    // it. An item of another kind reads no more words but still takes its place, which keeps the
    // item numbers right.
    if (item.kind == VectorItem_Shape)
      ReadShape(r, out->version, item, out->items);
    else if (item.kind == VectorItem_Bitmap)
      ReadBitmap(r, item, blocks);
    out->items.push_back(std::move(item));
    // Added for shapes too, so that both lists stay in step and VectorData_MakeTextures can use
    // one index for them.
    bitmaps->push_back(std::move(blocks));
  }
  r.U32("the timeline");  // kept by the format, not used
  // A frame takes at least 20 bytes: its object count and four bounds. The frames themselves
  // follow after the timeline's bounds, mask count and size.
  const int64_t frames = r.Count("the frame count", 20);
  ReadBounds(r, out->bounds, "the timeline's bounds");
  out->maskCount = r.I32("the mask count");
  out->width = r.I32("the timeline's size");
  out->height = r.I32("the timeline's size");
  if (!r.failed() && out->maskCount < 0) r.Fail("the mask count is negative");
  // The count is -1 after a failed read, which must not reach the frame count.
  out->frameCount = (int32_t)std::max<int64_t>(frames, 0);
  for (int64_t f = 0; f < frames && !r.failed(); ++f) {
    VectorFrame& frame = out->frames.emplace_back();
    // An object is 25 words: four for its placing, eight for colour, four for bounds, six for the
    // matrix and three that are skipped.
    const int64_t objects = r.Count("a frame's object count", 25 * 4);
    ReadBounds(r, frame.bounds, "a frame's bounds");
    for (int64_t k = 0; k < objects && !r.failed(); ++k) {
      VectorPlacedObject& o = frame.objects.emplace_back();
      o.kind = r.I32("a placed object");
      o.item = r.I32("a placed object");
      o.depth = r.I32("a placed object");
      o.clipDepth = r.I32("a placed object");
      for (int32_t& m : o.multiply) m = r.I32("a placed object's colour");
      for (int32_t& a : o.add) a = r.I32("a placed object's colour");
      ReadBounds(r, o.bounds, "a placed object's bounds");
      ReadMatrix(r, o.matrix);
      r.Skip(3, "a placed object");
      // Objects of kind 0 are let through with whatever item number they have, since DrawShape
      // passes over them.
      if (!r.failed() && o.kind != 0 && (o.item < 0 || (int64_t)o.item >= itemCount))
        r.Fail("a placed object names an item that does not exist");
    }
  }
  if (!r.failed() && out->maskCount > 0) {
    // Negative sizes count as 0 in the product and are refused by the next test.
    const uint64_t maskBytes = (uint64_t)std::max(out->width, 0) * (uint64_t)std::max(out->height, 0) *
                               (uint64_t)out->maskCount;
    // A run byte gives at most kMaxRunLength mask bytes: masks larger than
    // the rest of the payload can cover would be built from nothing.
    if (out->width < 0 || out->height < 0 || maskBytes > kMaxPixels * 4) {
      // The limit applies to the masks taken together, at one byte a pixel.
      r.Fail("the masks' size is out of range");
    } else if (maskBytes > (uint64_t)r.Remaining() * kMaxRunLength) {
      // With 100 bytes left, the runs give at most 100 * 128 = 12800 mask bytes, so a larger size
      // is refused before memory is set aside for it.
      r.Fail("the masks' size is more than their runs can cover");
    }
    for (int32_t m = 0; m < out->maskCount && !r.failed(); ++m) {
      // The runs are stored as they are; VectorMasks_FromRuns expands them later, when the sprite
      // wants masks.
      const uint32_t length = r.U32("a mask");
      r.Block(length, &out->maskRuns.emplace_back(), "a mask's runs");
    }
  }
  // The one place where a failure is reported. The outputs are emptied, so the caller gets the
  // whole payload or nothing.
  if (r.failed()) {
    *error = r.error();
    *out = VectorData();
    bitmaps->clear();
    return false;
  }
  return true;
}

uint32_t VectorGradient_Sample(const std::vector<VectorGradientStop>& stops, int32_t ratio) {
  // Without stops the result is transparent black.
  if (stops.empty()) return 0;
  ratio = std::clamp(ratio, 0, 255);
  // Before the first stop its colour holds.
  if (ratio < stops.front().ratio) return stops.front().colour;
  // Finds the first stop at or past the ratio, which needs the stops in rising order. With stops
  // at 0 and 255, ratio 128 ends at the second one.
  size_t b = 0;
  while (b < stops.size() && stops[b].ratio < ratio) ++b;
  // Past the last stop its colour holds.
  if (b == stops.size()) return stops.back().colour;
  if (b == 0) return stops[0].colour;
  // The loop leaves the ratio above the first of this pair and not above the second. An exact hit
  // on the second gives t = 256 and so its colour unchanged.
  const VectorGradientStop& sa = stops[b - 1];
  const VectorGradientStop& sb = stops[b];
  // Ratios come from the payload as whole words: worked out in 64 bits.
  const int64_t t = sb.ratio == sa.ratio ? 0 : ((int64_t)ratio - sa.ratio) * 256 / ((int64_t)sb.ratio - sa.ratio);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t ca = sa.colour >> shift & 0xFF, cb = sb.colour >> shift & 0xFF;
    // Halfway from 0 to 255, at ratio 128, t is 128 and the channel becomes 0 + 127. The two
    // shares are rounded down apart, so blending 255 with 255 there gives 127 + 127 = 254.
    const uint32_t c = (uint32_t)(((ca * (256 - t)) >> 8) + ((cb * t) >> 8));
    out |= (c & 0xFF) << shift;
  }
  return out;
}

std::vector<uint32_t> VectorGradient_Texels(const VectorFillStyle& fill, int32_t* width, int32_t* height) {
  std::vector<uint32_t> texels;
  *width = *height = 0;
  if (fill.gradientKind == 0) {
    *width = 256;
    *height = 1;
    // One texel for each ratio from 0 to 255.
    for (int32_t i = 0; i < 256; ++i) texels.push_back(VectorGradient_Sample(fill.stops, i));
  } else if (fill.gradientKind == 1) {
    *width = *height = 64;
    // The distance from texel 31, 31 gives the ratio, and 31 texels away is 255. The corner at 0,
    // 0 is about 43.8 away and comes to 360, which the sampling clamps to 255, so the last colour
    // fills the corners.
    for (int32_t i = 0; i < 64; ++i) {
      for (int32_t j = 0; j < 64; ++j) {
        const double d = std::sqrt((double)((j - 31) * (j - 31) + (i - 31) * (i - 31)));
        texels.push_back(VectorGradient_Sample(fill.stops, (int32_t)(d / 31.0 * 255.0)));
      }
    }
  }
  // Other gradient kinds give no texels, which the caller takes as no texture to make.
  return texels;
}

std::vector<uint32_t> VectorBitmap_Decode(int32_t format, int32_t width, int32_t height,
                                          const VectorBitmapBlocks& blocks, const std::vector<uint8_t>& jpegTables,
                                          int32_t* outWidth, int32_t* outHeight) {
  // Staying empty is how a failure is reported; the output sizes are then just the item's own.
  std::vector<uint32_t> pixels;
  *outWidth = width;
  *outHeight = height;
  // Copies a decoder's pixels out and takes the decoded size over the item's. With managed set,
  // the buffer is also released here, even when its size was unusable.
  auto fromBlock = [&](uint32_t* decoded, int32_t w, int32_t h, bool managed) {
    if (decoded != nullptr && w > 0 && h > 0) {
      pixels.assign(decoded, decoded + (size_t)w * (size_t)h);
      *outWidth = w;
      *outHeight = h;
    }
    if (decoded != nullptr && managed) MM_Free(decoded);
  };
  const std::vector<uint8_t>& image = blocks.image;
  int32_t w = -1, h = -1;
  switch (format) {
    case 0:
    case 1:
    case 2: {
      std::vector<uint8_t> jpeg;
      // Format 0 keeps its tables once for the whole payload, so they go in front of the image
      // data; formats 1 and 2 decode their block alone.
      if (format == 0) jpeg = jpegTables;
      jpeg.insert(jpeg.end(), image.begin(), image.end());
      fromBlock(JPEG_Decode(jpeg.data(), (int32_t)jpeg.size(), &w, &h), w, h, true);
      if (format == 2 && !pixels.empty()) {
        // The alpha block is a zlib stream of one byte a pixel.
        std::vector<uint8_t> inflated(pixels.size());
        uLongf length = (uLongf)inflated.size();
        const bool ok = uncompress(inflated.data(), &length, blocks.alpha.data(), (uLong)blocks.alpha.size()) == Z_OK;
        // The alpha is applied when exactly one byte a pixel came out; otherwise the image keeps
        // the alpha the decoder gave it.
        if (ok && length == inflated.size()) {
          for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (pixels[i] & 0x00FFFFFFu) | (uint32_t)inflated[i] << 24;
        }
      }
      break;
    }
    case 3:
      fromBlock(PNG_Decode(image.data(), (int32_t)image.size(), &w, &h, false), w, h, false);
      // This decoder's buffer is released by its own call, and only after fromBlock has copied the
      // pixels.
      PNG_FreeDecoded();
      break;
    case 4:
      fromBlock(GIF_Decode(image.data(), (int32_t)image.size(), &w, &h), w, h, true);
      break;
    case 5:
    case 8: {
      // One palette index a pixel, rows padded to 4 bytes; palette entries
      // red, green, blue, alpha. An index past the palette is transparent.
      const uint64_t stride = ((uint64_t)width + 3) & ~(uint64_t)3;
      // Raw data carries no size of its own, so the item's must fit it. An image 5 wide has rows
      // of 8 bytes; too little data leaves the result empty.
      if (width <= 0 || height <= 0 || stride * (uint64_t)height > image.size()) break;
      const size_t entries = blocks.palette.size() / 4;
      pixels.resize((size_t)width * (size_t)height);
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const size_t index = image[(size_t)(y * stride) + (size_t)x];
          uint32_t p = 0;
          if (index < entries) {
            const uint8_t* e = &blocks.palette[index * 4];
            p = (uint32_t)e[3] << 24 | (uint32_t)e[0] << 16 | (uint32_t)e[1] << 8 | e[2];
          }
          pixels[(size_t)y * (size_t)width + (size_t)x] = p;
        }
      }
      break;
    }
    case 6:
    case 7:
    case 9: {
      // Pixels red, green, blue, alpha.
      if (width <= 0 || height <= 0 || image.size() / 4 < (uint64_t)width * (uint64_t)height) break;
      pixels.resize((size_t)width * (size_t)height);
      for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* e = &image[i * 4];
        pixels[i] = (uint32_t)e[3] << 24 | (uint32_t)e[0] << 16 | (uint32_t)e[1] << 8 | e[2];
      }
      break;
    }
    default:
      break;
  }
  return pixels;
}

int32_t VectorData_MakeTextures(VectorData& data, const std::vector<VectorBitmapBlocks>& bitmaps) {
  // Becomes the first bitmap that should have been readable; the loop still goes on to make the
  // other textures.
  int32_t unreadable = -1;
  for (size_t i = 0; i < data.items.size(); ++i) {
    VectorItem& item = data.items[i];
    if (item.kind == VectorItem_Bitmap && i < bitmaps.size()) {
      int32_t w = 0, h = 0;
      const std::vector<uint32_t> pixels =
          VectorBitmap_Decode(item.format, item.width, item.height, bitmaps[i], data.jpegTables, &w, &h);
      if (!pixels.empty()) {
        item.textureId = GR_Texture_CreateFromData(w, h, pixels.data(), w * h * 4);
      } else if (unreadable < 0 && item.format >= 0 && item.format <= kLastBitmapFormat &&
                 !bitmaps[i].image.empty()) {
        // An item with an unknown format or without image data is not counted as unreadable and
        // simply gets no texture.
        unreadable = (int32_t)i;
      }
      continue;
    }
    for (VectorShapeGroup& group : item.groups) {
      for (VectorFillStyle& fill : group.fills) {
        // Each gradient fill gets a texture of its own, even when two have the same stops.
        if (fill.kind != VectorFill_Gradient) continue;
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> texels = VectorGradient_Texels(fill, &w, &h);
        if (!texels.empty()) fill.textureId = GR_Texture_CreateFromData(w, h, texels.data(), w * h * 4);
      }
    }
  }
  return unreadable;
}

void VectorData_FreeTextures(VectorData& data) {
  for (VectorItem& item : data.items) {
    if (item.textureId >= 0) GR_Texture_Free(item.textureId);
    // Clearing the id makes a second call harmless, as it would find nothing left to free.
    item.textureId = -1;
    for (VectorShapeGroup& group : item.groups) {
      for (VectorFillStyle& fill : group.fills) {
        if (fill.textureId >= 0) GR_Texture_Free(fill.textureId);
        fill.textureId = -1;
      }
    }
  }
}

std::vector<std::vector<uint8_t>> VectorMasks_FromRuns(const std::vector<std::vector<uint8_t>>& runs, int32_t width,
                                                       int32_t height) {
  std::vector<std::vector<uint8_t>> masks;
  // One byte a pixel; a negative size counts as 0 and gives empty masks.
  const size_t bytes = (size_t)std::max(width, 0) * (size_t)std::max(height, 0);
  for (const std::vector<uint8_t>& mask : runs) {
    // Starts out as zeros, so runs that end early leave the rest of the mask unset.
    std::vector<uint8_t>& out = masks.emplace_back(bytes, 0);
    size_t at = 0;
    for (uint8_t b : mask) {
      // The low 7 bits plus 1 are the run's length and the top bit is its value: 0x83 writes four
      // ones and 0x02 three zeros. A run reaching past the end is cut to what is left.
      const size_t n = std::min<size_t>((size_t)(b & 0x7F) + 1, bytes - at);
      std::fill_n(out.begin() + (ptrdiff_t)at, n, (uint8_t)(b >> 7));
      at += n;
      // Run bytes after the mask is full are ignored.
      if (at == bytes) break;
    }
  }
  return masks;
}
