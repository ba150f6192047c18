// Vector-sprite payloads written from package source: the block form gives
// the bytes the C++ definition gives, the file form copies a payload file,
// and faults name their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "package_source.h"
#include "package_view.h"
#include "vector_sprite_records.h"

namespace {

// Builds a vector sprite twice, once from package source text and once as a C++ definition, and
// compares the bytes. The text goes through the package builder, the definition straight to the
// payload writer, so the two have to be edited together. The payload is then fed back through a
// file named in the source, and broken sources are checked for the fault they raise.
const char kSource[] = R"(format 15
sprite spr_v width=30 height=20 form=extended type=1
  vector version=5 bounds=0:600:0:400 width=4 height=1
    bitmap 2 format=6 width=1 height=1 image=FF0000FF
    shape 1 bounds=0:600:0:400
      group
        solid 0xFFFF0000
        gradient radial matrix=1:0:2:0:1:3 stops=0/0xFF000000:255/0xFFFFFFFF
        bitmap_fill 1 2 matrix=20:0:0:0:20:0
        line 0xFF00FF00
        part fill=0 line=0
          fill_points 0 0 600 0 600 400
          fill_triangles 0 1 2
          fill_fringe 0 1
          fill_normals 0 -1 0 -1
          line_points 0 0 1 0 0 1
          line_triangles 0 1 2
        end
      end
    end
    item 9 40
    frame bounds=0:600:0:400
      place item=1 depth=2 clip=3 multiply=256:128:256:256 add=1:2:3:4 matrix=1:0:5:0:1:6
      place kind=0
    end
    mask
      ##.#
    end
  end
end
)";

// Mirrors kSource in the order its statements stand, because the comparison is byte for byte.
// Settings the source gives but this code leaves out, such as the bitmap's format=6 and the
// shape's kind, rely on the definition's defaults being the same.
tools::VectorSpriteDef Expected() {
  tools::VectorSpriteDef v;
  v.version = 5;
  v.bounds = {0, 600, 0, 400};
  v.width = 4;
  v.height = 1;
  tools::VectorItemDef bitmap;
  bitmap.kind = 2;
  bitmap.id = 2;
  bitmap.width = bitmap.height = 1;
  bitmap.image = {0xFF, 0x00, 0x00, 0xFF};
  tools::VectorItemDef shape;
  shape.id = 1;
  shape.bounds = {0, 600, 0, 400};
  tools::VectorGroupDef g;
  g.fills.push_back({.kind = 1, .colour = 0xFFFF0000});
  g.fills.push_back({.kind = 2, .gradient_kind = 1, .matrix = {1, 0, 2, 0, 1, 3},
                     .stops = {{0, 0xFF000000}, {255, 0xFFFFFFFF}}});
  // The source's "bitmap_fill 1 2" is a kind followed by an id, and id 2 names the bitmap item
  // above.
  g.fills.push_back({.kind = 3, .bitmap_kind = 1, .bitmap_id = 2, .matrix = {20, 0, 0, 0, 20, 0}});
  g.line_colours = {0xFF00FF00};
  tools::VectorPartDef p;
  p.fill_style = 0;
  p.line_style = 0;
  p.fill_points = {0, 0, 600, 0, 600, 400};
  p.fill_triangles = {0, 1, 2};
  p.fill_fringe_edges = {0, 1};
  p.fill_fringe_normals = {0, -1, 0, -1};
  p.line_points = {0, 0, 1, 0, 0, 1};
  p.line_triangles = {0, 1, 2};
  g.parts.push_back(p);
  shape.groups.push_back(g);
  tools::VectorItemDef other;
  other.kind = 9;
  other.id = 40;
  // Item order matters: swapping two items here would change the payload even though their ids
  // stay the same.
  v.items = {bitmap, shape, other};
  tools::VectorFrameDef f;
  f.bounds = {0, 600, 0, 400};
  tools::VectorPlacedDef a;
  a.item = 1;
  a.depth = 2;
  a.clip_depth = 3;
  a.multiply = {256, 128, 256, 256};
  a.add = {1, 2, 3, 4};
  a.matrix = {1, 0, 5, 0, 1, 6};
  tools::VectorPlacedDef b;
  b.kind = 0;
  f.objects = {a, b};
  v.frames = {f};
  // The row ##.# becomes one byte for each run of equal pixels: 0x81 for two set, 0x00 for one
  // clear, 0x80 for one set.
  v.masks = {{0x81, 0x00, 0x80}};
  return v;
}

// Byte search at any offset. An empty needle is found in any image that has bytes, so the payload
// must not be empty for this to prove something.
bool Holds(const std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
  return std::search(image.begin(), image.end(), bytes.begin(), bytes.end()) != image.end();
}

TEST(VectorSpriteSource, TheBlockWritesTheBytesOfTheDefinition) {
  const std::vector<uint8_t> image = tools::build_package_from_source(kSource, "v.txt");
  const std::vector<uint8_t> payload = tools::write_vector_payload(Expected());
  const pkgview::ChunkInfo sprt = pkgview::locate(image, "SPRT");
  ASSERT_TRUE(sprt.found);
  // Cuts out the sprite chunk so that a match elsewhere in the package cannot count.
  const std::vector<uint8_t> chunk(image.begin() + (ptrdiff_t)sprt.data,
                                   image.begin() + (ptrdiff_t)(sprt.data + sprt.size));
  EXPECT_TRUE(Holds(chunk, payload));
  // The payload follows the type word and one skipped word, to the chunk's end.
  EXPECT_EQ(std::vector<uint8_t>(chunk.end() - (ptrdiff_t)payload.size(), chunk.end()), payload);
}

TEST(VectorSpriteSource, TheFileFormCopiesAPayloadFile) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vector_source";
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> payload = tools::write_vector_payload(Expected());
  // The stream is a temporary, closed at the end of this statement, so the payload is on disk
  // before the builder opens it. Binary mode keeps newline bytes from being translated.
  std::ofstream(dir / "badge.kvs", std::ios::binary).write((const char*)payload.data(), (std::streamsize)payload.size());
  const std::string source = "format 15\nsprite spr_v form=extended type=1\n  vector file \"badge.kvs\"\nend\n";
  // A relative path is taken beside the source.
  const std::vector<uint8_t> image = tools::build_package_from_source(source, (dir / "game.txt").string());
  EXPECT_TRUE(Holds(image, payload));
}

TEST(VectorSpriteSource, FaultsNameTheirLine) {
  struct Case {
    std::string body, message;
  } cases[] = {
      {"  vector version=4\n    shape 1\n      group\n        part\n          fill_fringe 0 1\n        end\n      end\n"
       "    end\n  end\n",
       "v.txt:3: a vector part has a fill fringe, which needs version 5"},
      {"  vector\n    circle\n  end\n", "unknown vector statement 'circle'"},
      {"  vector\n    frame\n      place matrix=1:2\n    end\n  end\n", "matrix takes 6 numbers"},
      {"  vector\n    shape 1\n      group\n        part\n          curve 1\n        end\n      end\n    end\n  end\n",
       "unknown part statement 'curve'"},
  };
  for (const Case& c : cases) {
    const std::string source = "format 15\nsprite s form=extended type=1\n" + c.body + "end\n";
    try {
      tools::build_package_from_source(source, "v.txt");
      // Reached when the builder accepts the broken source; without it such a case would pass
      // silently.
      ADD_FAILURE() << "no fault for " << c.body;
    } catch (const tools::SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
