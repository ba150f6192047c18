// A machine whose EGL finds no driver: making a context gives a one-line
// reason and no context, never a crash. The EGL dispatch library is pointed
// at a vendor list that does not exist before it is first used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gl_context.h"

namespace {

TEST(GlContextWithoutDriver, GivesAOneLineReasonAndNoContext) {
  setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
  std::string why;
  std::unique_ptr<GlContext> context = GlContext::CreateOffscreen(4, 4, &why);
  if (context != nullptr) GTEST_SKIP() << "this machine's EGL does not read a vendor list";
  EXPECT_EQ(why.rfind("OpenGL unavailable: ", 0), 0u) << why;
  EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  // A second attempt answers the same way.
  std::string again;
  EXPECT_EQ(GlContext::CreateOffscreen(4, 4, &again), nullptr);
  EXPECT_EQ(again, why);
}

}  // namespace
