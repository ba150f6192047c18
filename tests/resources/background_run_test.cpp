// Whole headless runs of packages with backgrounds: the background chunk is
// read, the textures of the backgrounds are set up and the game plays; a
// tile set whose count runs past its ids ends the load with the chunk's
// message instead of being read past the chunk.
#include <string>

#include "headless_process.h"

namespace {

using headless::RunResult;

std::string Game(const std::string& tileCount) {
  return R"(
format 15
general
  rooms 0
  size 64 48
  version 2 0 0 0
end
texture page0 raw width=2 height=1
  pixels FF0000FF 0000FFFF
end
tpage bg_item page=page0 x=0 y=0 width=2 height=1
background bg_sky item=bg_item preload=1
background -
background ts_ground item=bg_item tile_width=1 tile_height=1 columns=2 frames_per_tile=1 tile_count=)" +
         tileCount + R"( tiles 0 1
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

class BackgroundRun : public headless::HeadlessProcessTest {};

TEST_F(BackgroundRun, APackageWithBackgroundsLoadsAndPlays) {
  const RunResult r = RunPackage(BuildPackage(Game("2")), true);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  EXPECT_NE(r.output.find("Process Chunk: BGND"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Background_InitTextures()"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("played"), std::string::npos) << r.output;
}

TEST_F(BackgroundRun, ATileSetPastItsChunkEndsTheLoad) {
  const RunResult r = RunPackage(BuildPackage(Game("3000")), true);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.output.find("played"), std::string::npos) << r.output;
  EXPECT_NE((r.output + r.stderrText + r.debugOutput).find("background chunk is damaged"), std::string::npos)
      << r.output << r.stderrText;
}

}  // namespace
