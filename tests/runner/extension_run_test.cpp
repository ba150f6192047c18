// A whole headless run of a package with an extension: the EXTN chunk as
// pkgtool writes it, the test library beside the package as the library the
// extension names, its initialisation and finalisation functions, and game
// code calling extension functions by name.
#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

class ExtensionRunTest : public headless::HeadlessProcessTest {};

// The room's creation code prints add_two(1, 2) (1 * 3 + 2), greet("ab")
// (the fold 1 * 'a' + 2 * 'b' and the text), calls_so_far (the library's
// count of shape calls: the initialisation function's one, then the two
// above) and helper(), a function of a script file that runs its script,
// then ends the game.
const char kSource[] = R"(
format 15
general
  name "ExtensionRun"
  rooms 0
end
extension Tools
  file "extlib.dll" kind=library init=starting final=ending
    function add_two id=0 external=shape_rr args=real/real
    function greet id=2 external=shape_t_text args=text result=text
    function starting id=3 external=shape_none
    function ending id=4 external=shape_none
    function calls_so_far id=5 external=ext_count_calls
  end
  file "helpers.txt" kind=scripts
    function helper id=6 external=scr_helper
  end
end
code code_helper
    push.i.e 40
    conv.i.v
    ret.v
end
script scr_helper code_helper
code room_create
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i add_two, 2
    call.i show_debug_message, 1
    popz.v
    push.s "ab"
    conv.s.v
    call.i greet, 1
    call.i show_debug_message, 1
    popz.v
    call.i calls_so_far, 0
    call.i show_debug_message, 1
    popz.v
    call.i helper, 0
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
room rm_first code=room_create
end
)";

TEST_F(ExtensionRunTest, PackageExtensionFunctionsRunFromTheGameFolder) {
  const fs::path package = BuildPackage(kSource);
  fs::copy_file(EXTERNAL_TEST_LIBRARY, package.parent_path() / "libextlib.so");
  const headless::RunResult r = RunPackage(package, true);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  const std::vector<std::string> lines = headless::Lines(r.output);
  ASSERT_GE(lines.size(), 4u) << r.output;
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), (std::vector<std::string>{"5", "293|ab", "3", "40"}))
      << r.output;
}

// Without the library the functions still have ids: they give 0, and the
// initialisation function, found in the package, runs nothing; the script
// file's function still runs its script.
TEST_F(ExtensionRunTest, MissingLibraryGivesZeros) {
  const fs::path package = BuildPackage(kSource);
  const headless::RunResult r = RunPackage(package, true);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  const std::vector<std::string> lines = headless::Lines(r.output);
  ASSERT_GE(lines.size(), 4u) << r.output;
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), (std::vector<std::string>{"0", "0", "0", "40"}))
      << r.output;
}

}  // namespace
