// Writes the seed corpora of the fuzz targets that take binary input, with
// the runtime's own writers and the package tools:
//
//   fuzz_make_seeds OUT_DIR PACKAGE_SOURCE...
//
// OUT_DIR/package: each package source built into a package; OUT_DIR/save,
// OUT_DIR/stream and OUT_DIR/ds_text: values, variable lists, globals,
// instances, compressed blocks and data-structure texts as the runtime
// writes them, each behind the byte that makes the target read it that way.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/memory_stream.h"
#include "core/rvalue.h"
#include "script/variable_list.h"
#include "script/variables.h"
#include "core/buffer.h"
#include "package_source.h"
#include "game/instance.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "interpreter_fakes.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "runner/wiring.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, uint8_t mode, const void* bytes, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.put((char)mode);
  out.write((const char*)bytes, (std::streamsize)n);
}

void WriteBuffer(const fs::path& path, uint8_t mode, IBuffer* b) { WriteFile(path, mode, b->GetData(), b->GetUsedSize()); }

RValue Text(const char* s) {
  RValue v = RValue_MakeUndefined();
  RValue_SetString(&v, s);
  return v;
}

// A nested array: [1, "two", [3.5, int32 7]] and a second row [-2].
RValue Nested() {
  RValue outer = RValue_MakeUndefined();
  RValue inner = RValue_MakeUndefined();
  RValue v = RValue_MakeReal(3.5);
  RValue_SetIndexed(&inner, &v, 0);
  v = RValue_MakeInt32(7);
  RValue_SetIndexed(&inner, &v, 1);
  v = RValue_MakeReal(1);
  RValue_SetIndexed(&outer, &v, 0);
  RValue two = Text("two");
  RValue_SetIndexed(&outer, &two, 1);
  RValue_Free(&two);
  RValue_SetIndexed(&outer, &inner, 2);
  RValue_Free(&inner);
  v = RValue_MakeReal(-2);
  RValue_SetIndexed(&outer, &v, ARRAY_ROW_STRIDE);
  return outer;
}

std::vector<RValue> Values() {
  std::vector<RValue> values;
  values.push_back(RValue_MakeReal(42.25));
  values.push_back(Text("a text"));
  values.push_back(RValue_MakeInt32(-5));
  values.push_back(RValue_MakeInt64(1ll << 40));
  values.push_back(RValue_MakeBool(true));
  values.push_back(RValue_MakeUndefined());
  values.push_back(Nested());
  return values;
}

void SaveSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<RValue> values = Values();
  // 0: values one after another.
  {
    IBuffer* b = new Buffer_Standard(64, BUFFER_GROW, 1);
    for (RValue& v : values) RValue_Serialise(&v, b);
    WriteBuffer(dir / "values", 0, b);
    delete b;
  }
  // Four globals and three instance variables, as the target defines them.
  for (int32_t i = 0; i < 4; ++i) {
    std::string name = "fuzz_global" + std::to_string(i);
    Variable_DefineFromPackage(name.c_str(), VARSCOPE_GLOBAL, i);
  }
  for (int32_t i = 0; i < 3; ++i) {
    std::string name = "fuzz_field" + std::to_string(i);
    Variable_DefineFromPackage(name.c_str(), VARSCOPE_SELF, i);
  }
  // For the rest of the program.
  static harness::RunSettings settings;
  settings.BytecodeV15();
  static harness::VariableCounts counts;
  counts.Globals(4).Instances(3);
  static KvObjectBase* globals = KvObjectBase_Alloc(4, KIND_UNSET, true);
  static harness::GlobalObject global(globals, false);
  // 1: a variable list.
  {
    CVariableList list;
    for (int32_t i = 0; i < 3; ++i) list.SetValue(VARIABLE_ID_USER_BASE + i, 0, &values[(size_t)i * 2]);
    IBuffer* b = new Buffer_Standard(64, BUFFER_GROW, 1);
    list.Serialise(b);
    WriteBuffer(dir / "variable_list", 1, b);
    delete b;
  }
  // 2: the globals block.
  {
    IBuffer* b = new Buffer_Standard(64, BUFFER_GROW, 1);
    Variable_SaveGlobals(b);
    WriteBuffer(dir / "globals", 2, b);
    delete b;
  }
  // 3: an instance record.
  {
    auto* instance = new CInstance(12.0f, 34.0f, 100001, -1, false);
    IBuffer* b = new Buffer_Standard(64, BUFFER_GROW, 1);
    instance->Serialise(b);
    WriteBuffer(dir / "instance", 3, b);
    delete b;
    delete instance;
  }
  for (RValue& v : values) RValue_Free(&v);
}

void StreamSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  std::string payload;
  for (int i = 0; i < 200; ++i) payload += "stream seed " + std::to_string(i * i) + "\n";
  CStream source(0);
  source.WriteBuffer(payload.data(), (int32_t)payload.size());
  source.m_size = source.m_position;
  // 0: two compressed blocks.
  CStream blocks(0);
  ZCompressStream(&blocks, &source);
  ZCompressStream(&blocks, &source);
  WriteFile(dir / "blocks", 0, blocks.GetMemory(), (size_t)blocks.GetPosition());
  // 1: values.
  CStream values(0);
  values.WriteInteger(0);
  values.WriteReal(2.5);
  values.WriteInteger(1);
  values.WriteString("text");
  values.WriteInteger(2);
  values.WriteInt64(-7);
  values.WriteBoolean(1);
  values.WriteInteger(3);
  values.WriteInteger(4);
  values.WriteInteger(99);
  WriteFile(dir / "values", 1, values.GetMemory(), (size_t)values.GetPosition());
  // 2: a compressed block as hexadecimal text.
  char* hex = nullptr;
  blocks.SetPosition(blocks.GetPosition() / 2);
  CStream one(0);
  ZCompressStream(&one, &source);
  one.ToHexString(&hex);
  WriteFile(dir / "hex", 2, hex, std::strlen(hex));
  MM_Free(hex);
  // 3: bytes to compress.
  WriteFile(dir / "raw", 3, payload.data(), payload.size());
}

void DsTextSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  for (uint8_t kind = 0; kind < 6; ++kind) {
    CStream s(0);
    if (kind == 2) {
      s.WriteInteger(2);
      s.WriteInteger(2);
    }
    s.WriteInteger(3);
    s.WriteInteger(KIND_NUMBER);
    s.WriteReal(1.5);
    s.WriteInteger(KIND_STRING);
    s.WriteString("value");
    s.WriteInteger(KIND_NUMBER);
    s.WriteReal(-3);
    char* hex = nullptr;
    s.ToHexString(&hex);
    WriteFile(dir / ("kind" + std::to_string(kind)), kind, hex, std::strlen(hex));
    MM_Free(hex);
  }
}

bool PackageSeeds(const fs::path& dir, int count, char** sources) {
  fs::create_directories(dir);
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    std::ifstream in(sources[i]);
    std::stringstream text;
    text << in.rdbuf();
    try {
      std::vector<uint8_t> image = tools::build_package_from_source(text.str(), sources[i]);
      std::ofstream out(dir / (fs::path(sources[i]).stem().string() + ".win"), std::ios::binary);
      out.write((const char*)image.data(), (std::streamsize)image.size());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR PACKAGE_SOURCE...\n");
    return 2;
  }
  MemoryManager_Init();
  Runner_WireServices();
  const fs::path out = argv[1];
  SaveSeeds(out / "save");
  StreamSeeds(out / "stream");
  DsTextSeeds(out / "ds_text");
  return PackageSeeds(out / "package", argc - 2, argv + 2) ? 0 : 1;
}
