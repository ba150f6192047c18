// The main of every test program: the hooks are wired as the runner's start-up
// wires them, then the tests run.
#include <gtest/gtest.h>

#include "runner/wiring.h"

int main(int argc, char** argv) {
  Runner_WireServices();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
