// The main of every test program: the hooks are wired as the runner's start-up
// wires them, then the tests run.
#include <gtest/gtest.h>

#include "runner/wiring.h"

#if defined(RUNNER_SANITIZE)
// The system's D-Bus library, which the display's video start opens, keeps a
// buffer that only the display library's full quit gives back: not a leak of
// ours, so the leak check passes over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) {
  Runner_WireServices();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
