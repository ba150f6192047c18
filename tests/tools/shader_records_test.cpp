// The shader chunk written from package source, read back with the
// independent reader of package_view.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "package_source.h"
#include "package_view.h"
#include "text_source.h"
#include "source_faults.h"

namespace {

using pkgview::text_at;
using pkgview::u32;

TEST(ShaderRecords, RecordsHoldTheirTextsAttributesAndBlobs) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "shader_records";
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the build reads it.
  std::ofstream(dir / "plain.vsh") << "void main() { gl_Position = vec4(0.0); }\n";
  // In a raw string the \n of the fragment text stays a backslash and an n. The source reader
  // turns it into the line break expected below.
  const std::string source = R"(
shader sh_plain type=3
  vertex 2 file "plain.vsh"
  fragment 2 "void main() {}\n"
  attribute "in_Position"
  attribute -
end
shader -
shader sh_empty
  vertex 1 "v"
  fragment 1 ""
end
shader sh_blobs version=2
  vertex 4 "v4"
  blob 2 0102
  blob 6 FF
end
)";
  // s.txt itself isn't written; its path tells the builder in which folder to look for plain.vsh.
  const auto b = tools::build_package_from_source(source, (dir / "s.txt").string());
  const uint32_t chunk = pkgview::find(b, "SHDR").data;
  ASSERT_EQ(u32(b, chunk), 4u);
  EXPECT_EQ(u32(b, chunk + 8), 0u);

  const uint32_t plain = u32(b, chunk + 4);
  EXPECT_EQ(text_at(b, u32(b, plain)), "sh_plain");
  EXPECT_EQ(u32(b, plain + 4), 3u);
  // Eight text offsets start at +8, a vertex and a fragment one for each number from 1 to 4.
  // Number 2 takes slots 2 and 3, at +16 and +20, and the unused slots hold 0.
  for (int i : {0, 1, 4, 5, 6, 7}) EXPECT_EQ(u32(b, plain + 8 + 4 * i), 0u) << "text " << i;
  EXPECT_EQ(text_at(b, u32(b, plain + 16)), "void main() { gl_Position = vec4(0.0); }\n");
  EXPECT_EQ(text_at(b, u32(b, plain + 20)), "void main() {}\n");
  ASSERT_EQ(u32(b, plain + 40), 2u);
  EXPECT_EQ(text_at(b, u32(b, plain + 44)), "in_Position");
  // The nameless attribute keeps its place in the count and is stored as offset 0.
  EXPECT_EQ(u32(b, plain + 48), 0u);

  // An empty text is written as one, not as offset 0.
  const uint32_t empty = u32(b, chunk + 12);
  EXPECT_EQ(text_at(b, u32(b, empty + 8)), "v");
  EXPECT_NE(u32(b, empty + 12), 0u);
  EXPECT_EQ(text_at(b, u32(b, empty + 12)), "");

  // Version 2: bit 31 of the type word, the version after the attribute
  // names, four {offset, size} then two more.
  const uint32_t blobs = u32(b, chunk + 16);
  EXPECT_EQ(u32(b, blobs + 4), 0x80000002u);
  EXPECT_EQ(text_at(b, u32(b, blobs + 32)), "v4");
  // The attribute names would come next, so the offsets below hold only while this count is 0.
  ASSERT_EQ(u32(b, blobs + 40), 0u);
  EXPECT_EQ(u32(b, blobs + 44), 2u);
  // Blob n has its offset at 8 * (n - 1) and its size 4 bytes later: blob 2 is at +8 and +12, blob
  // 6 at +40.
  const uint32_t table = blobs + 48;
  EXPECT_EQ(u32(b, table), 0u);
  EXPECT_EQ(u32(b, table + 12), 2u);
  EXPECT_EQ(b[u32(b, table + 8)], 0x01);
  EXPECT_EQ(b[u32(b, table + 8) + 1], 0x02);
  EXPECT_EQ(b[u32(b, table + 40)], 0xFF);
}

TEST(ShaderRecords, SourceFaultsAreReportedWithTheirLine) {
  // The blob cases mark the limits: blob 1 is refused without version=, and blob 5 is still
  // refused at version 1.
  const testtools::SourceFault cases[] = {
      {"shader s\n  vertex 5 \"v\"\nend\n", "expected a number 1..4"},
      {"shader s\n  blob 1 00\nend\n", "blob 1 needs version 1"},
      {"shader s version=1\n  blob 5 00\nend\n", "blob 5 needs version 2"},
      {"shader s\n  attribute name\nend\n", "in quotes"},
      {"shader s\n  pixels 00\nend\n", "unknown shader statement 'pixels'"},
      {"shader - extra\n", "an empty shader index takes nothing more"},
  };
  testtools::ExpectSourceFaults(cases);
}

}  // namespace
