// The pkgtool command: "pkgtool build SOURCE.txt -o data.win" and
// "pkgtool input SCRIPT.txt -o play.rec".
#pragma once

#include <ostream>

namespace tools {

// Runs the command with its arguments (argv[0] is the program name); returns
// the exit code: 0 done, 1 a fault in the source or the package, 2 bad usage.
int pkgtool_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace tools
