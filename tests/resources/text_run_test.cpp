// A whole headless run of a package (written by pkgtool) with a font in its
// font chunk: the room's creation code asks the font built-ins about it,
// selects it, measures with and without wrapping, and draws a number.
#include <gtest/gtest.h>

#include "headless_process.h"

namespace {

class FontRunTest : public headless::HeadlessProcessTest {};

// Pushes the text as an argument and prints the result of the call.
std::string Say(const std::string& call, int argc) {
  return "    call.i " + call + ", " + std::to_string(argc) +
         "\n    call.i show_debug_message, 1\n    popz.v\n";
}
std::string PushText(const std::string& text) { return "    push.s \"" + text + "\"\n    conv.s.v\n"; }
std::string PushNumber(int n) { return "    push.i.e " + std::to_string(n) + "\n    conv.i.v\n"; }

TEST_F(FontRunTest, AGameMeasuresWithItsPackageFont) {
  std::string code = "code rm_create\n";
  code += PushNumber(0) + Say("font_exists", 1);
  code += PushNumber(0) + Say("font_get_name", 1);
  code += PushNumber(0) + Say("font_get_fontname", 1);
  code += PushNumber(0) + Say("font_get_size", 1);
  code += PushNumber(0) + "    call.i draw_set_font, 1\n    popz.v\n";
  code += PushText("AB") + Say("string_width", 1);
  code += PushText("AB") + Say("string_height", 1);
  // The font has no space (and no stand-in box): it measures 0.
  code += PushNumber(20) + PushNumber(-1) + PushText("AB AB") + Say("string_width_ext", 3);
  code += PushNumber(20) + PushNumber(-1) + PushText("AB AB") + Say("string_height_ext", 3);
  code += PushNumber(12) + PushNumber(0) + PushNumber(0) + "    call.i draw_text, 3\n    popz.v\n";
  code += "    call.i game_end, 0\n    popz.v\n    exit.i\nend\n";
  const auto package = BuildPackage(R"(
format 15
general
  rooms 0
end
texture page0 raw width=2 height=1
  pixels FFFFFFFF FFFFFFFF
end
tpage fnt_glyphs page=page0 x=0 y=0 width=2 height=1
font fnt_small size=10 item=fnt_glyphs
  face "Some Face"
  glyph 65 0 0 1 11 8 0
  glyph 66 1 0 1 11 9 0
end
)" + code + R"(
room rm_first code=rm_create
end
)");
  const headless::RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(headless::Lines(r.output),
            (std::vector<std::string>{"1", "fnt_small", "Some Face", "10", "17", "11", "17", "22"}))
      << r.output << r.stderrText;
}

}  // namespace
