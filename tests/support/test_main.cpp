// The main of every test program: the hooks are wired as the runner's start-up
// wires them, then the tests run.
#include <gtest/gtest.h>

#include "runner/wiring.h"

#if defined(RUNNER_SANITIZE)
#include <dlfcn.h>

// A window's start loads the GL driver of the X display, whose data is kept
// from the driver's own globals; when the window's video start is quit, the
// driver is unloaded and the leak check at exit finds that data unreachable in
// an unknown module. Kept loaded, the data stays reachable.
void KeepDisplayLibrariesLoaded() {
  for (const char* name : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(name, RTLD_NOW | RTLD_NODELETE);
}

// The system's D-Bus library, which the display's video start opens, keeps a
// buffer that only the display library's full quit gives back: not a leak of
// ours, so the leak check passes over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) {
#if defined(RUNNER_SANITIZE)
  KeepDisplayLibrariesLoaded();
#endif
  Runner_WireServices();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
