// Files a package source embeds, of every size modulo four: sound data (in
// the package and in an audio-group file), texture pages, the page a font's
// glyphs are cut from, shader texts, vector sprite payloads and skeleton
// files. Whatever their sizes, every chunk starts on a multiple of four and
// the loader's pre-pass links the code that follows them (it refuses
// instructions off that boundary).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package_fixture.h"
#include "package_source.h"
#include "package_view.h"

namespace {

namespace fs = std::filesystem;
using pkgview::u32;

// Code after the embedded files, with a variable reference for the pre-pass
// to link.
const char kCode[] = R"(
global n
code main
    push.i.e 3
    conv.i.v
    pop.v.v global.n
    exit.i
end
)";

struct Case {
  const char* kind;
  const char* statements;  // FILE stands for the embedded file's name
};

const Case kCases[] = {
    {"sound data", "audio file \"FILE\"\nsound snd file=x audio=0\n"},
    {"two sound data entries", "audio file \"FILE\"\naudio file \"FILE\"\n"},
    {"texture page", "texture page0 file \"FILE\"\ntpage item page=page0 width=1 height=1\n"},
    {"font page", "texture page0 file \"FILE\"\ntpage glyphs page=page0 width=1 height=1\n"
                  "font fnt item=glyphs first=65 last=65\n  glyph 65 0 0 1 1 1 0\nend\n"},
    {"shader texts", "shader sh\n  vertex 2 file \"FILE\"\n  fragment 2 file \"FILE\"\nend\n"},
    {"vector payload", "sprite spr_v width=1 height=1 form=extended type=1\n  vector file \"FILE\"\nend\n"},
    {"skeleton files", "general\n  version 2 0 0 0\nend\n"
                       "sprite spr_s width=1 height=1 form=extended type=2\n"
                       "  skeleton \"FILE\" \"FILE\" \"FILE\" 1 1\nend\n"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class EmbeddedFileLayout : public pkgtest::LoaderTest {
 protected:
  // A file of `size` bytes beside the source (printable, as texts are).
  fs::path Folder(size_t size) {
    const fs::path dir = fs::path(gameFolder_) / "source";
    fs::create_directories(dir);
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    std::ofstream(dir / "embedded.dat", std::ios::binary) << bytes;
    return dir;
  }
};

TEST_F(EmbeddedFileLayout, EveryKindAndSizeKeepsTheChunksAndTheCodeAligned) {
  for (const Case& c : kCases) {
    for (size_t size : {4357u, 4358u, 4359u, 4360u}) {
      SCOPED_TRACE(std::string(c.kind) + ", " + std::to_string(size) + " bytes");
      const fs::path dir = Folder(size);
      const std::string source = Replace(c.statements, "FILE", "embedded.dat") + kCode;
      std::vector<uint8_t> b;
      ASSERT_NO_THROW(b = tools::build_package_from_source(source, (dir / "game.txt").string()));
      const auto chunks = pkgview::chunks(b);
      ASSERT_FALSE(chunks.empty()) << "the size word does not match the image";
      for (const auto& chunk : chunks) EXPECT_EQ(chunk.header % 4, 0u) << chunk.tag << " at " << chunk.header;
      std::string error;
      EXPECT_TRUE(PrePass(b, &error)) << error;
      harness::ResetRun();
    }
  }
}

// The sound data's entries keep their bytes and their byte counts, each on a
// boundary; a group file is laid out alike and is a whole number of words.
TEST_F(EmbeddedFileLayout, SoundDataEntriesKeepTheirBytes) {
  const fs::path dir = Folder(4358);
  const auto files = tools::build_package_files_from_source(
      "audio file \"embedded.dat\"\naudio file \"embedded.dat\"\n"
      "audio group audiogroup_default\naudio group music\n"
      "audio group_file 1 file \"embedded.dat\"\naudio group_file 1 file \"embedded.dat\"\n",
      (dir / "game.txt").string());
  std::ifstream in(dir / "embedded.dat", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(files.groupFiles.size(), 1u);
  for (const std::vector<uint8_t>* image : {&files.image, &files.groupFiles[0].second}) {
    const auto& b = *image;
    ASSERT_EQ(b.size() % 4, 0u);
    const auto audo = pkgview::locate(b, "AUDO");
    ASSERT_TRUE(audo.found);
    EXPECT_EQ(audo.size % 4, 0u);
    ASSERT_EQ(u32(b, audo.data), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t entry = u32(b, audo.data + 4 + 4 * i);
      EXPECT_EQ(entry % 4, 0u);
      ASSERT_EQ(u32(b, entry), bytes.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), b.begin() + entry + 4));
      EXPECT_LE(entry + 4 + bytes.size(), audo.data + audo.size);
    }
  }
}

}  // namespace
