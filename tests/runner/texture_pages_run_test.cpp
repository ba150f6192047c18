// A whole headless run of a package with texture pages: a PNG page the
// source names and a raw page, texture-page items and embedded images. The
// pages load with the package and the game plays; a damaged texture chunk
// ends the load with its message.
#include <string>

#include "headless_process.h"
#include "python_oracle.h"

namespace fs = std::filesystem;

namespace {

using headless::RunResult;

// A game that prints one line in its room's creation code and ends.
std::string Game(const std::string& pages) {
  return R"(
format 15
general
  rooms 0
  size 64 48
end
)" + pages + R"(
code rm_create
    push.s "played"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
room rm_first code=rm_create
end
)";
}

const char kPages[] = R"(
texture page0 file "page.png"
texture page1 raw width=2 height=1
  pixels FF0000FF 0000FFFF
end
tpage spr_whole page=page0 x=0 y=0 width=4 height=2
tpage spr_trimmed page=page1 x=1 y=0 width=1 height=1 target_x=1 target_y=1 bounding_width=3 bounding_height=3
embedded "pt_shape_pixel" spr_trimmed
)";

class TexturePagesRun : public headless::HeadlessProcessTest {
 protected:
  // A 4 x 2 PNG file beside the package source, written by the image library.
  void WritePng() {
    const std::string script =
        "from PIL import Image\n"
        "Image.new('RGBA', (4, 2), (10, 20, 30, 255)).save(r'" + (root_ / "page.png").string() + "')\n"
        "print('ok')\n";
    ASSERT_EQ(oracle::RunScript(oracle::Python(), script, ""), "ok\n");
  }
};

TEST_F(TexturePagesRun, ThePagesLoadAndTheGamePlays) {
  WritePng();
  const RunResult r = RunPackage(BuildPackage(Game(kPages)), true);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  EXPECT_NE(r.output.find("Process Chunk: TXTR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("played"), std::string::npos) << r.output;
  EXPECT_EQ(r.debugOutput.find("what!!!!"), std::string::npos) << r.debugOutput;
  EXPECT_EQ(r.output.find("Failed to load"), std::string::npos) << r.output;
  EXPECT_EQ(r.debugOutput.find("failed"), std::string::npos) << r.debugOutput;
}

// Raw pages are made into device textures at load without a fault too.
TEST_F(TexturePagesRun, RawPagesAreMadeWithoutAFault) {
  const RunResult r = RunPackage(BuildPackage(Game(R"(
texture page0 raw width=2 height=1
  pixels FF0000FF 0000FFFF
end
texture page1 raw width=1 height=2 format=1
  pixels F00F 0FF0
end
tpage spr_a page=page0 x=0 y=0 width=2 height=1
tpage spr_b page=page1 x=0 y=0 width=1 height=2
)")), true);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  EXPECT_NE(r.output.find("played"), std::string::npos) << r.output;
  EXPECT_EQ(r.debugOutput.find("failed"), std::string::npos) << r.debugOutput;
}

TEST_F(TexturePagesRun, AnItemOnAPageThatIsNotThereIsReportedAndTheGamePlays) {
  WritePng();
  const RunResult r =
      RunPackage(BuildPackage(Game(std::string(kPages) + "tpage spr_lost page=2 x=0 y=0 width=1 height=1\n")), true);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  EXPECT_NE(r.debugOutput.find("what!!!!"), std::string::npos) << r.debugOutput;
  EXPECT_NE(r.output.find("played"), std::string::npos) << r.output;
}

TEST_F(TexturePagesRun, ADamagedTextureChunkEndsTheLoad) {
  // One page whose image data offset is 0.
  const RunResult r = RunPackage(BuildPackage(Game("chunk TXTR\n  u32 1\n  ref entry\n  anchor entry\n  u32 0 0\nend\n")),
                                 true);
  EXPECT_NE(r.exitCode, 0);
  const std::string all = r.output + r.stderrText;
  EXPECT_NE(all.find("texture page 0 has the image data offset 0"), std::string::npos) << all;
  EXPECT_EQ(r.output.find("played"), std::string::npos) << r.output;
}

}  // namespace
