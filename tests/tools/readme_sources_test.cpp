// The packages tools/README.md shows are built and run as a reader would:
// every package source in it (a fenced or indented block whose first line is
// a `format` statement) is built with pkgtool beside the files it names and
// run headless, and must print what the guide says; the library example at
// the head of the guide is built from its own assembly texts and run the
// same way. The scripts files extensions name in the plain-text sources are
// .txt files.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "headless_process.h"
#include "package_writer.h"

namespace {

namespace fs = std::filesystem;
using headless::Lines;
using headless::ReadFile;

std::string Guide() { return ReadFile(fs::path(RUNNER_TEST_SOURCE_DIR) / ".." / "tools" / "README.md"); }

// The code blocks of a markdown text: fenced ones (with their info word) and
// runs of lines indented by four blanks after a blank line, dedented.
struct Block {
  std::string info;  // the fence's info word; "" for an indented block
  std::string text;
};

std::vector<Block> CodeBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  const std::vector<std::string> lines = Lines(markdown);
  bool blankBefore = true;
  for (size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i];
    if (line.rfind("```", 0) == 0) {
      Block b{line.substr(3), ""};
      for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) b.text += lines[i] + "\n";
      blocks.push_back(b);
      ++i;
      blankBefore = false;
      continue;
    }
    if (blankBefore && line.rfind("    ", 0) == 0) {
      Block b;
      for (; i < lines.size() && (lines[i].rfind("    ", 0) == 0 || lines[i].empty()); ++i)
        b.text += (lines[i].empty() ? std::string() : lines[i].substr(4)) + "\n";
      blocks.push_back(b);
      blankBefore = true;
      continue;
    }
    blankBefore = line.empty();
    ++i;
  }
  return blocks;
}

// A 16-bit mono PCM WAV file of `frames` samples of a square wave.
std::vector<uint8_t> Wav(uint32_t frames) {
  std::vector<uint8_t> b;
  auto put = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put(36 + 2 * frames, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(2 * frames, 4);
  for (uint32_t i = 0; i < frames; ++i) put((i / 25) % 2 ? 8000u : static_cast<uint32_t>(-8000), 2);
  return b;
}

class ReadmeSources : public headless::HeadlessProcessTest {
 protected:
  // Writes the files a source names with `file "NAME"`; false for a kind
  // of file this test has no stand-in for.
  bool WriteNamedFiles(const std::string& source) {
    const std::regex named("file \"([^\"]+)\"");
    for (std::sregex_iterator it(source.begin(), source.end(), named), end; it != end; ++it) {
      const std::string name = (*it)[1];
      if (name.size() < 4 || name.substr(name.size() - 4) != ".wav") {
        ADD_FAILURE() << "no stand-in for the file " << name;
        return false;
      }
      const std::vector<uint8_t> wav = Wav(2205);  // 4,454 bytes: not a whole number of words
      std::ofstream(root_ / name, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), wav.size());
    }
    return true;
  }
};

TEST_F(ReadmeSources, EveryPackageSourceBuildsAndRunsAsDescribed) {
  // What each package prints, by its project name; the sound example prints
  // the voice and 1 with an output device, 0 and 0 without one.
  const std::map<std::string, std::vector<std::vector<std::string>>> printed = {
      {"Demo", {{"3"}}},
      {"Beep", {{"400001", "1"}, {"0", "0"}}},
  };
  std::set<std::string> seen;
  for (const Block& block : CodeBlocks(Guide())) {
    if (block.text.rfind("format ", 0) != 0) continue;
    std::smatch name;
    ASSERT_TRUE(std::regex_search(block.text, name, std::regex("\n  name \"([^\"]+)\""))) << block.text;
    SCOPED_TRACE(name[1].str());
    ASSERT_TRUE(printed.count(name[1])) << "a package source the test does not know:\n" << block.text;
    seen.insert(name[1]);
    ASSERT_TRUE(WriteNamedFiles(block.text));
    const fs::path package = BuildPackage(block.text, name[1].str() + ".win");
    const headless::RunResult r = RunPackage(package);
    EXPECT_EQ(r.exitCode, 0) << r.output << r.stderrText;
    const std::vector<std::string> lines = Lines(r.output);
    bool matched = false;
    for (const auto& want : printed.at(name[1])) matched = matched || lines == want;
    EXPECT_TRUE(matched) << "printed:\n" << r.output;
  }
  EXPECT_EQ(seen.size(), printed.size()) << "a package the test expects is no longer in the guide";
}

// The library example: the guide's two assembly texts, its declarations and
// its further chunk's tag, built with the calls the example makes, load and
// run, and the script doubles 21.
TEST_F(ReadmeSources, LibraryExampleBuildsAndRuns) {
  std::string example;
  for (const Block& block : CodeBlocks(Guide()))
    if (block.info == "cpp" && block.text.find("GamePackageBuilder b(") != std::string::npos) example = block.text;
  ASSERT_FALSE(example.empty()) << "the guide has no library example";
  std::vector<std::string> texts;
  for (size_t at = example.find("R\"("); at != std::string::npos; at = example.find("R\"(", at)) {
    const size_t end = example.find(")\"", at);
    ASSERT_NE(end, std::string::npos);
    texts.push_back(example.substr(at + 3, end - at - 3));
    at = end;
  }
  ASSERT_EQ(texts.size(), 2u) << example;
  tools::GamePackageBuilder b(15);
  b.general().room_order = {0};
  // The variables it declares and the tag of its further chunk, as written.
  const std::regex declared("declare_variable\\(\"(\\w+)\", tools::VarScope::(Global|Builtin)\\)");
  for (std::sregex_iterator it(example.begin(), example.end(), declared), end; it != end; ++it)
    b.declare_variable((*it)[1], (*it)[2] == "Global" ? tools::VarScope::Global : tools::VarScope::Builtin);
  std::smatch tag;
  ASSERT_TRUE(std::regex_search(example, tag, std::regex("add_chunk\\(\"(\\w{4})\"\\)")));
  b.add_code("code_Script_twice", texts[0], [] {
    tools::CodeOptions o;
    o.args = 1;
    return o;
  }());
  b.add_code("init", texts[1]);
  b.add_script("twice", "code_Script_twice");
  b.add_global_init("init");
  tools::Chunk& extra = b.add_chunk(tag[1].str());
  extra.u32(1);
  extra.string_ref("obj_player");
  extra.symbol("code:init");
  const std::vector<uint8_t> image = b.build();
  const fs::path package = root_ / "library.win";
  std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  const headless::RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Lines(r.output), std::vector<std::string>{"42"});
}

// The plain-text sources an extension names as its scripts file are .txt
// files, like every other plain-text source of the tools: in the guide and
// in the package sources of the fuzz seeds.
TEST(PlainTextSources, ExtensionScriptsFilesAreTxtFiles) {
  const fs::path root = fs::path(RUNNER_TEST_SOURCE_DIR) / "..";
  std::vector<fs::path> sources = {root / "tools" / "README.md"};
  for (const auto& e : fs::directory_iterator(root / "fuzz" / "seeds" / "package")) sources.push_back(e.path());
  const std::regex scripts("file \"([^\"]*)\" kind=scripts");
  size_t found = 0;
  for (const fs::path& path : sources) {
    const std::string text = ReadFile(path);
    for (std::sregex_iterator it(text.begin(), text.end(), scripts), end; it != end; ++it, ++found)
      EXPECT_EQ(fs::path((*it)[1].str()).extension(), ".txt") << path << " names " << (*it)[1];
  }
  EXPECT_GE(found, 2u);
}

}  // namespace
