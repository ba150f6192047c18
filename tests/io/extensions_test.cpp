// Extension packages from the EXTN chunk: ids, calls and look-ups of library
// functions (the test library as "extlib.dll"), the dropped package, missing
// libraries, sparse ids, the initialisation and finalisation functions, and
// damaged chunks that must fail cleanly.
#include <cstring>
#include <string>
#include <vector>

#include "external_call_fixture.h"
#include "io/extension_lifecycle.h"
#include "runner/extension_instances.h"
#include "script/function_registry.h"

namespace {

// An EXTN chunk at the start of its own package image: the package table,
// then the records and texts, every offset from the image's start.
class ExtnImage {
 public:
  struct Function {
    std::string name;
    int32_t id;
    std::string external;
    std::vector<int32_t> types;  // 1 text, 2 real
    int32_t result = 2;
    int32_t kind = 1;
  };
  struct File {
    std::string fileName;
    int32_t kind;
    std::string init, final;
    std::vector<Function> functions;
  };
  struct Package {
    std::string name;
    std::vector<File> files;
  };

  // Packages in order; a null entry writes offset 0.
  explicit ExtnImage(const std::vector<const Package*>& packages) {
    Word((uint32_t)packages.size());
    const size_t table = Reserve(packages.size());
    for (size_t i = 0; i < packages.size(); ++i)
      if (packages[i]) Put(table + 4 * i, WritePackage(*packages[i]));
    chunkSize_ = 4 + 4 * packages.size();
  }

  std::vector<uint8_t> bytes;
  size_t ChunkSize() const { return chunkSize_; }

  bool Load(std::string* error) {
    PackageImage image{bytes.data(), bytes.size(), 17};
    return Extension_LoadChunk(bytes.data(), chunkSize_, image, error);
  }

 private:
  size_t chunkSize_ = 0;

  uint32_t Word(uint32_t v) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(&bytes[at], &v, 4);
    return (uint32_t)at;
  }
  size_t Reserve(size_t words) {
    const size_t at = bytes.size();
    bytes.resize(at + 4 * words, 0);
    return at;
  }
  void Put(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  uint32_t Text(const std::string& text) {
    if (text.empty()) return 0;
    const uint32_t at = (uint32_t)bytes.size();
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    while (bytes.size() % 4) bytes.push_back(0);
    return at;
  }
  uint32_t WritePackage(const Package& p) {
    std::vector<uint32_t> files;
    for (const File& f : p.files) files.push_back(f.fileName == "-" ? 0 : WriteFile(f));
    const uint32_t name = Text(p.name), a = Text("first"), b = Text("second");
    const uint32_t at = Word(name);
    Word(a);
    Word(b);
    Word((uint32_t)files.size());
    for (uint32_t f : files) Word(f);
    return at;
  }
  uint32_t WriteFile(const File& f) {
    std::vector<uint32_t> functions;
    for (const Function& fn : f.functions) functions.push_back(WriteFunction(fn));
    const uint32_t name = Text(f.fileName), fin = Text(f.final), init = Text(f.init);
    const uint32_t at = Word(name);
    Word(fin);
    Word(init);
    Word((uint32_t)f.kind);
    Word((uint32_t)functions.size());
    for (uint32_t fn : functions) Word(fn);
    return at;
  }
  uint32_t WriteFunction(const Function& f) {
    const uint32_t name = Text(f.name), external = Text(f.external);
    const uint32_t at = Word(name);
    Word((uint32_t)f.id);
    Word((uint32_t)f.kind);
    Word((uint32_t)f.result);
    Word(external);
    Word((uint32_t)f.types.size());
    for (int32_t t : f.types) Word((uint32_t)t);
    return at;
  }
};

using Package = ExtnImage::Package;

class ExtensionTest : public ExternalCallTest {
 protected:
  static RValue CallExtension(int32_t id, std::vector<RValue> args, bool* ran = nullptr) {
    RValue result = RValue_MakeReal(-7.0);
    const bool r = Extension_Call(id, (int32_t)args.size(), args.data(), &result);
    if (ran) *ran = r;
    for (RValue& a : args) RValue_Free(&a);
    return result;
  }
  static RValue Str(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
  }
};

const Package kTools = {"Tools",
                        {{"extlib.dll",
                          1,
                          "",
                          "",
                          {{"add_two", 3, "shape_rr", {2, 2}},
                           {"greet", 7, "shape_t_text", {1}, 1},
                           {"no_export", 4, "missing_export", {}}}},
                         {"-", 0, "", "", {}}}};
const Package kDropped = {"KavoGames", {{"extlib.dll", 1, "", "", {{"hidden", 9, "shape_r", {2}}}}}};

TEST_F(ExtensionTest, LibraryFunctionsGetIdsAndAreCalledByThem) {
  ExtnImage image({&kTools, nullptr, &kDropped});
  std::string error;
  ASSERT_TRUE(image.Load(&error)) << error;
  ASSERT_TRUE(Extension_Prepare());

  EXPECT_EQ(Extension_FindFunction("add_two"), 3);
  EXPECT_EQ(Extension_FindFunction("Add_Two"), -1);  // case matters
  EXPECT_EQ(Extension_FindFunction("hidden"), -1);   // its package is dropped
  int32_t id = -1;
  ASSERT_TRUE(Function_Find("greet", &id));
  EXPECT_EQ(id, FUNCTION_ID_EXTENSION_BASE + 7);

  bool ran = false;
  RValue sum = CallExtension(3, {RValue_MakeReal(1.0), RValue_MakeReal(2.0)}, &ran);
  EXPECT_TRUE(ran);
  EXPECT_EQ(sum.Kind(), KIND_NUMBER);
  EXPECT_EQ(sum.val, 5.0);  // 1 * 3 + 2
  RValue text = CallExtension(7, {Str("ab")});
  ASSERT_EQ(text.Kind(), KIND_STRING);
  EXPECT_STREQ(text.str->text, "293|ab");  // 1 * 'a' + 2 * 'b'
  RValue_Free(&text);

  // An export the library lacks, an id no function has within the table,
  // and the wrong argument count: real 0, still a call of a known kind.
  for (int32_t quiet : {4, 5}) {
    RValue r = CallExtension(quiet, {}, &ran);
    EXPECT_TRUE(ran) << quiet;
    EXPECT_EQ(r.Kind(), KIND_NUMBER);
    EXPECT_EQ(r.val, 0.0) << quiet;
  }
  EXPECT_EQ(CallExtension(3, {RValue_MakeReal(1.0)}).val, 0.0);
  // Outside the table: nothing is called and the result stays as it was.
  for (int32_t outside : {-1, 8, 9}) {
    RValue r = CallExtension(outside, {}, &ran);
    EXPECT_FALSE(ran) << outside;
    EXPECT_EQ(r.val, -7.0) << outside;
  }
}

TEST_F(ExtensionTest, MissingLibraryLeavesItsFunctionsWithIdsThatGiveZero) {
  const Package p = {"Gone", {{"missing.dll", 1, "", "", {{"lost", 0, "shape_r", {2}}}}}};
  ExtnImage image({&p});
  std::string error;
  ASSERT_TRUE(image.Load(&error)) << error;
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(Extension_FindFunction("lost"), 0);
  bool ran = false;
  RValue r = CallExtension(0, {RValue_MakeReal(3.0)}, &ran);
  EXPECT_TRUE(ran);
  EXPECT_EQ(r.val, 0.0);
}

// Initialisation functions run at game start: a function of the same
// package by its game name; finalisation stops at a name found nowhere.
TEST_F(ExtensionTest, InitialisationAndFinalisationFunctions) {
  const Package p = {"Life",
                     {{"extlib.dll",
                       1,
                       "on_start",
                       "on_nothing",
                       {{"on_start", 2, "shape_none", {}}, {"count", 1, "ext_count_calls", {}}}}}};
  ExtnImage image({&p});
  std::string error;
  ASSERT_TRUE(image.Load(&error)) << error;
  ASSERT_TRUE(Extension_Prepare());
  const double before = CallExtension(1, {}).val;
  EXPECT_TRUE(Extension_CallInitialisers(Runner_ExtensionInstances()));
  EXPECT_EQ(CallExtension(1, {}).val, before + 1.0);
  EXPECT_FALSE(Extension_CallFinalisers(Runner_ExtensionInstances()));
  EXPECT_NE(capture_.Reports().find("Could not locate finalization function on_nothing"), std::string::npos)
      << capture_.Reports();
}

TEST_F(ExtensionTest, InitialisationNamingNothingStopsTheStart) {
  const Package p = {"Broken", {{"extlib.dll", 1, "absent_init", "", {}}}};
  ExtnImage image({&p});
  std::string error;
  ASSERT_TRUE(image.Load(&error)) << error;
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_FALSE(Extension_CallInitialisers(Runner_ExtensionInstances()));
  EXPECT_NE(capture_.Reports().find("Could not locate initialization function absent_init"), std::string::npos)
      << capture_.Reports();
}

// Damaged chunks fail with a reason and keep nothing; no truncation of a
// good chunk crashes or reads past the image.
TEST_F(ExtensionTest, DamagedChunksFailCleanly) {
  const ExtnImage good({&kTools, &kDropped});
  struct Damage {
    const char* what;
    size_t at;  // byte offset in the image to overwrite
    uint32_t value;
  };
  // The layout: word 0 the count, words 1..2 the package offsets; records
  // follow. Offsets of records are read back from the image.
  auto word = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &good.bytes[at], 4);
    return v;
  };
  const uint32_t package = word(4);
  const uint32_t file = word(package + 16);
  const uint32_t function = word(file + 20);
  const Damage damages[] = {
      {"package count", 0, 0x40000000},
      {"package offset", 4, 0xFFFFFFF0},
      {"package name", package, (uint32_t)good.bytes.size() + 8},
      {"package without a name", package, 0},
      {"file count", package + 12, 0x3FFFFFFF},
      {"file offset", package + 16, (uint32_t)good.bytes.size() - 4},
      {"function count", file + 16, 0x7FFFFFFF},
      {"function offset zero", file + 20, 0},
      {"function name", function, 0xFFFFFFFF},
      {"function id", function + 4, 0xFFFFFFFF},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    ExtnImage bad = good;
    std::memcpy(&bad.bytes[d.at], &d.value, 4);
    std::string error;
    EXPECT_FALSE(bad.Load(&error));
    EXPECT_NE(error.find("extension chunk is damaged"), std::string::npos) << error;
    EXPECT_EQ(Extension_FindFunction("add_two"), -1);
  }
  for (size_t size = 0; size < good.bytes.size(); ++size) {
    std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + (long)size);
    PackageImage image{cut.data(), cut.size(), 17};
    std::string error;
    EXPECT_FALSE(Extension_LoadChunk(cut.data(), std::min(size, good.ChunkSize()), image, &error)) << size;
  }
}

}  // namespace
