// The `skeleton` statement of a sprite in the text source: the JSON, atlas
// and page files beside the source become the sprite's body, laid out and
// scrambled as a Python model of tools/README.md's rule writes it; a wrong
// statement names its fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package_source.h"
#include "package_view.h"
#include "python_oracle.h"

namespace {

TEST(SkeletonSpriteSource, TheStatementWritesTheScrambledBody) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "skeleton_source";
  std::filesystem::create_directories(dir);
  const std::string json = R"({"bones": [{"name": "root"}]})", atlas = "hero.png\nsize: 256,128\n", png = "\x89PNG-not-really";
  std::ofstream(dir / "hero.json", std::ios::binary) << json;
  std::ofstream(dir / "hero.atlas", std::ios::binary) << atlas;
  std::ofstream(dir / "hero.png", std::ios::binary) << png;
  const std::string source =
      "format 15\nsprite spr_hero width=64 height=64 form=extended type=2\n"
      "  skeleton \"hero.json\" \"hero.atlas\" \"hero.png\" 256 128\nend\n";
  const std::vector<uint8_t> image = tools::build_package_from_source(source, (dir / "game.txt").string());
  const std::string want = oracle::Lines(oracle::RunPythonText(R"(
import struct, sys
d = open(sys.argv[1]).read().strip()
j, a, p = (open(d + '/hero.' + e, 'rb').read() for e in ('json', 'atlas', 'png'))
sc = lambda t: bytes(c ^ ((i * 31 + 0x5B) & 0xFF) for i, c in enumerate(t))
body = struct.pack('<5i', len(j), len(a), len(p), 256, 128) + sc(j) + sc(a) + p
print(body.hex())
)", dir.string())).at(0);
  const pkgview::ChunkInfo sprt = pkgview::locate(image, "SPRT");
  ASSERT_TRUE(sprt.found);
  const std::string chunk = oracle::Hex(image.data() + sprt.data, sprt.size);
  // The body follows the type word and the skipped word.
  EXPECT_NE(chunk.find("02000000" "00000000" + want), std::string::npos);
}

TEST(SkeletonSpriteSource, AStatementWithoutItsSizeIsAFault) {
  const std::string source = "format 15\nsprite s form=extended type=2\n  skeleton \"a.json\" \"a.atlas\" \"a.png\"\nend\n";
  try {
    tools::build_package_from_source(source, "s.txt");
    ADD_FAILURE() << "no fault";
  } catch (const tools::SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("s.txt:3: skeleton takes"), std::string::npos) << e.what();
  }
}

}  // namespace
