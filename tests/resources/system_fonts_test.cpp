// Installed fonts found through fontconfig, against what fontconfig's own
// command-line tool answers: a family by name only when that very family is
// installed, and the desktop's sans-serif font for the runtime's own text.
#include "resources/system_fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "python_oracle.h"

namespace {

// What `fc-match` prints for the pattern, its trailing newline dropped.
std::string FcMatch(const std::string& format, const std::string& pattern) {
  std::string out;
  const std::string command = "fc-match -f '" + format + "' '" + pattern + "' 2>/dev/null";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

TEST(SystemFontsTest, TheInterfaceFontIsFontconfigsSansSerif) {
  if (!oracle::Installed("fc-match")) GTEST_SKIP() << "fontconfig's tools are not installed";
  const std::string expected = FcMatch("%{file}", "sans-serif");
  if (expected.empty()) GTEST_SKIP() << "no font is installed";
  EXPECT_EQ(SystemFont_FindInterface(), expected);
  // The family that file belongs to is found by its name, in any case and
  // spacing; a family that is not installed is not found at all, though
  // fontconfig would offer a stand-in for it.
  std::string family = FcMatch("%{family[0]}", "sans-serif");
  ASSERT_FALSE(family.empty());
  std::string squeezed;
  for (char c : family)
    if (c != ' ') squeezed += (char)std::toupper((unsigned char)c);
  EXPECT_EQ(SystemFont_Find(squeezed.c_str(), false, false), expected);
  EXPECT_EQ(SystemFont_Find((family + ".ttf").c_str(), false, false), expected);
  EXPECT_EQ(SystemFont_Find("No Such Family Installed", false, false), "");
  EXPECT_FALSE(FcMatch("%{file}", "No Such Family Installed").empty());
}

}  // namespace
