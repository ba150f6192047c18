// The debug-information file pkgtool writes beside a package: line tables
// from the assembly's ".line" marks, the source texts, the names of the
// rooms' creation codes; read back by a small reader of the format written
// here and accepted by the runner's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "assembler.h"
#include "core/package_image.h"
#include "package_source.h"
#include "package_writer.h"
#include "pkgtool_cli.h"
#include "runner/package_reader.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_diagnostics.h"

namespace fs = std::filesystem;

namespace {

// ---- a reader of the format as tools/README.md describes it ----

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // A bad offset throws here instead of reading outside the vector, so a malformed file fails the
  // test. The copy takes the host's byte order and needs no alignment.
  if (at + 4 > b.size()) throw std::runtime_error("read past the end at " + std::to_string(at));
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

std::string Text(const std::vector<uint8_t>& b, size_t at) {
  std::string s;
  while (at < b.size() && b[at] != 0) s.push_back((char)b[at++]);
  // The loop stops at a zero or at the end of the bytes; only the second case gets here.
  if (at >= b.size()) throw std::runtime_error("text without its zero");
  return s;
}

// Offsets in the tables count from the start of the file, so each look-up goes back to the whole
// byte vector, not to a chunk's slice. A missing chunk makes chunks.at throw.
struct DebugFile {
  std::map<std::string, size_t> chunks;  // tag -> data offset
  explicit DebugFile(const std::vector<uint8_t>& b) : bytes(b) {
    if (b.size() < 8 || std::memcmp(b.data(), "FORM", 4) != 0) throw std::runtime_error("no FORM");
    // The size word leaves out the tag and itself, the first 8 bytes.
    if (U32(b, 4) != b.size() - 8) throw std::runtime_error("size word");
    // Each chunk is a 4-byte tag, a 4-byte size and then its data, so the next one starts 8 + size
    // further on. A header cut short makes U32 throw.
    for (size_t at = 8; at < b.size();) {
      const uint32_t size = U32(b, at + 4);
      chunks[std::string((const char*)&b[at], 4)] = at + 8;
      at += 8 + size;
    }
  }
  // Entry i's line table as {offset, position} pairs.
  std::vector<std::pair<uint32_t, uint32_t>> Lines(uint32_t i) const {
    const size_t table = chunks.at("DBGI");
    if (i >= U32(bytes, table)) throw std::runtime_error("no entry");
    const uint32_t at = U32(bytes, table + 4 + 4 * i);
    const uint32_t words = U32(bytes, at);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The leading word counts words, not pairs: 6 words give k = 0, 2, 4 and so three pairs. An
    // odd word at the end would be ignored.
    for (uint32_t k = 0; k + 1 < words; k += 2) pairs.push_back({U32(bytes, at + 4 + 4 * k), U32(bytes, at + 8 + 4 * k)});
    return pairs;
  }
  // Entry i's source text ("<none>" for offset 0).
  std::string Source(uint32_t i) const {
    const size_t table = chunks.at("SCPT");
    // Two steps lead to the text: the table holds the offset of a word, and that word holds the
    // text's offset.
    const uint32_t word = U32(bytes, table + 4 + 4 * i);
    const uint32_t text = U32(bytes, word);
    return text == 0 ? "<none>" : Text(bytes, text);
  }
  std::vector<std::string> InstanceCodeNames() const {
    const size_t table = chunks.at("INST");
    std::vector<std::string> names;
    for (uint32_t k = 0; k < U32(bytes, table); ++k) names.push_back(Text(bytes, U32(bytes, U32(bytes, table + 4 + 4 * k))));
    return names;
  }
  // Held by reference, so the vector must outlive this reader.
  const std::vector<uint8_t>& bytes;
};

// Byte position of the start of line n (from 1) of a text, counted here.
uint32_t LineStart(const std::string& text, int n) {
  uint32_t at = 0;
  for (int k = 1; k < n; ++k) at = (uint32_t)text.find('\n', at) + 1;
  return at;
}

// The marks in ev run 1, 3, 2, so code order and line order differ. The labels sit right after
// marks, which lets the test get the expected offsets from the assembler.
const char kSource[] = R"(format 15
debug_info
code ev
.line 1
    push.i.e 1
    conv.i.v
    popz.v
.line 3
second:
    push.i.e 2
    conv.i.v
    popz.v
.line 2
third:
    exit.i
end
source ev "a = 1;\n// nothing\nb = 2;\nreturn;\n"
code marks_only
.line 2
    push.i.e 1
    popz.i
.line 3
last:
    exit.i
end
code plain
    exit.i
end
code inst_code
    exit.i
end
object obj
end
room rm
  instance 0 0 obj code=inst_code
  instance 4 0 obj
  instance 8 0 obj code=inst_code
end
)";

fs::path TempDir(const std::string& name) {
  // The process id keeps test runs going on at the same time out of each other's files.
  fs::path d = fs::path(testing::TempDir()) / ("debug_info_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int RunCli(std::vector<std::string> args, std::string* err) {
  // The pointers borrow from args, which must stay unchanged until pkgtool_main returns.
  std::vector<const char*> argv{"pkgtool"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  const int rc = tools::pkgtool_main((int)argv.size(), argv.data(), o, e);
  *err = e.str();
  return rc;
}

TEST(DebugInfoFile, LineMarksSourceTextsAndCreationCodeNamesAreWritten) {
  const fs::path dir = TempDir("cli");
  {
    // The inner scope closes the stream, so the text is on disk before the build reads it.
    std::ofstream out(dir / "game.txt", std::ios::binary);
    out << kSource;
  }
  std::string err;
  ASSERT_EQ(RunCli({"build", (dir / "game.txt").string(), "-o", (dir / "data.win").string()}, &err), 0) << err;
  const std::vector<uint8_t> file = ReadFile(dir / "data.kvdebug");
  ASSERT_FALSE(file.empty());
  DebugFile debug(file);

  // Entry order: ev, marks_only, plain, inst_code. Offsets from the labels.
  const std::string evText = "a = 1;\n// nothing\nb = 2;\nreturn;\n";
  EXPECT_EQ(debug.Source(0), evText);
  // The same instructions without the marks: second is 12 and third is 24, which also shows that
  // .line adds no bytes to the code.
  const auto evLabels = tools::assemble(R"(
    push.i.e 1
    conv.i.v
    popz.v
second:
    push.i.e 2
    conv.i.v
    popz.v
third:
    exit.i
)").labels;
  // Pairs follow the code offset, even where the text position goes back: {0, 0}, {12, 18}, {24,
  // 7}.
  EXPECT_EQ(debug.Lines(0), (std::vector<std::pair<uint32_t, uint32_t>>{
                                {0, LineStart(evText, 1)},
                                {evLabels.at("second"), LineStart(evText, 3)},
                                {evLabels.at("third"), LineStart(evText, 2)}}));
  // Marks without a text: a made text "line k" up to the highest mark.
  const std::string made = "line 1\nline 2\nline 3\n";
  EXPECT_EQ(debug.Source(1), made);
  EXPECT_EQ(debug.Lines(1), (std::vector<std::pair<uint32_t, uint32_t>>{{0, LineStart(made, 2)}, {8, LineStart(made, 3)}}));
  // No marks and no text: no information.
  EXPECT_EQ(debug.Source(2), "<none>");
  EXPECT_TRUE(debug.Lines(2).empty());
  // One name for each placement that has creation code, repeats included; the instance without
  // code adds none.
  EXPECT_EQ(debug.InstanceCodeNames(), (std::vector<std::string>{"inst_code", "inst_code"}));

  // The runner's reader takes the file, and its line look-up gives the
  // marked lines back.
  ASSERT_TRUE(DebugInfo_Read(file.data(), file.size()));
  // These two counts are asserted because the arrays are indexed below.
  ASSERT_EQ(g_DebugInfoDBGICount, 4);
  ASSERT_EQ(g_DebugInfoSCPTCount, 4);
  EXPECT_EQ(g_DebugInfoINSTCount, 2);
  const uint32_t at = g_DebugInfoDBGI[0];
  VMBuffer lines;
  // Skips the leading count word, so the buffer holds the pairs alone: 6 words, 24 bytes.
  lines.code = const_cast<uint8_t*>(file.data()) + at + 4;
  lines.size = (int32_t)(U32(file, at) * 4);
  const char* text = (const char*)file.data() + U32(file, g_DebugInfoSCPT[0]);
  // Each pc is one word past its mark: 4, 16 and 28.
  const std::pair<int32_t, int32_t> expected[] = {{4, 1}, {(int32_t)evLabels.at("second") + 4, 3},
                                                  {(int32_t)evLabels.at("third") + 4, 2}};
  for (const auto& [pc, line] : expected) EXPECT_EQ(VM_GetSourceLine(VM_FindLineEntry(&lines, pc), text, nullptr), line) << pc;
  // The bytes belong to file, so the borrowed pointer is dropped before the buffer goes out of
  // scope.
  lines.code = nullptr;
}

TEST(DebugInfoFile, TheOptionNamesTheFileAndTheSourceNeedNotAsk) {
  const fs::path dir = TempDir("option");
  std::string source = kSource;
  // Removes the directive with its newline, 11 characters, so only the option can ask for the
  // file.
  source.replace(source.find("debug_info\n"), 11, "");
  {
    std::ofstream out(dir / "game.txt", std::ios::binary);
    out << source;
  }
  std::string err;
  ASSERT_EQ(RunCli({"build", (dir / "game.txt").string(), "-o", (dir / "out.win").string()}, &err), 0) << err;
  EXPECT_FALSE(fs::exists(dir / "out.kvdebug"));
  ASSERT_EQ(RunCli({"build", (dir / "game.txt").string(), "-o", (dir / "out.win").string(), "--debug-info",
                    (dir / "lines.dbg").string()},
                   &err),
            0)
      << err;
  // The option's path takes the place of the default name; no second file appears beside the
  // package.
  EXPECT_FALSE(fs::exists(dir / "out.kvdebug"));
  const std::vector<uint8_t> file = ReadFile(dir / "lines.dbg");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(DebugFile(file).Source(0), "a = 1;\n// nothing\nb = 2;\nreturn;\n");
}

TEST(DebugInfoFile, FaultsInTheMarksAreReportedWithTheirLine) {
  struct Case {
    const char* what;
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {"line 0", "code a\n.line 0\n    exit.i\nend\n", "src.txt:2: .line takes a source line number (1 and up)"},
      {"no number", "code a\n.line\n    exit.i\nend\n", "src.txt:2: .line takes a source line number (1 and up)"},
      {"past the text", "debug_info\ncode a\n.line 3\n    exit.i\nend\nsource a \"one\\ntwo\\n\"\n",
       "marks line 3, past the end of its source text"},
      {"unknown entry", "source nothing \"x\"\n", "source names the unknown code entry 'nothing'"},
  };
  for (const Case& c : cases) {
    // Stays empty if nothing is thrown, so a build that wrongly succeeds fails the search below.
    std::string message;
    try {
      tools::build_package_files_from_source(c.source, "src.txt");
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

}  // namespace
