// Writes the seed corpora of the fuzz targets that take binary input, with
// the runtime's own writers and the package tools:
//
//   fuzz_make_seeds OUT_DIR PACKAGE_SOURCE...
//
//   fuzz_make_seeds OUT_DIR --sounds SOUND_SOURCE PACKAGE_SOURCE...
//
// OUT_DIR/package: each package source built into a package; OUT_DIR/save,
// OUT_DIR/stream and OUT_DIR/ds_text: values, variable lists, globals,
// instances, compressed blocks and data-structure texts as the runtime
// writes them, each behind the byte that makes the target read it that way.
// OUT_DIR/audio: the sound source's package (read by either sound system),
// with its audio group 1's file, and its Ogg data, and the package and group
// file again with a WAV sound lacking a chunk; OUT_DIR/game_files: model
// text, the high-score table and the achievement cache as the runtime writes
// them; OUT_DIR/net: framed packets cut in pieces, and debugger requests.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/save_area.h"
#include "game/high_score.h"
#include "graphics/models_3d.h"
#include "io/net_socket.h"
#include "script/debug_wire.h"
#include "services/achievement_cache.h"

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

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

// The bytes with the chunk `tag` of every copy of the WAV image `wav` in them
// renamed: the same length, the WAV without that chunk.
std::vector<uint8_t> WithoutChunk(std::vector<uint8_t> bytes, const std::vector<uint8_t>& wav, const char* tag) {
  const auto found = std::search(wav.begin() + std::min<size_t>(12, wav.size()), wav.end(), tag, tag + 4);
  if (found == wav.end()) return bytes;
  const size_t offset = (size_t)(found - wav.begin());
  for (auto at = std::search(bytes.begin(), bytes.end(), wav.begin(), wav.end()); at != bytes.end();
       at = std::search(at + 1, bytes.end(), wav.begin(), wav.end())) {
    std::memcpy(&*(at + (std::ptrdiff_t)offset), "junk", 4);
  }
  return bytes;
}

// The sound source (with its Ogg and WAV files beside it) built by the
// package tools; beside them the same inputs with the WAV lacking a chunk,
// which the reader refuses: the package whose WAV lacks its data, read by
// the audio engine (the one seed that is refused), the package whose WAV
// lacks its format, read by the older system, and audio group 1's file
// whose WAV lacks its data (and ends the file).
bool AudioSeeds(const fs::path& dir, const fs::path& source) {
  fs::create_directories(dir);
  std::ifstream in(source);
  std::stringstream text;
  text << in.rdbuf();
  tools::PackageFiles files;
  try {
    files = tools::build_package_files_from_source(text.str(), source.string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  const std::vector<uint8_t> wav = ReadBytes(source.parent_path() / "click.wav");
  WriteFile(dir / "package", 0, files.image.data(), files.image.size());
  WriteFile(dir / "package_older_system", 1, files.image.data(), files.image.size());
  for (const auto& [group, bytes] : files.groupFiles) {
    if (group != 1) continue;
    std::vector<uint8_t> both;
    PutU32(both, (uint32_t)files.image.size());
    both.insert(both.end(), files.image.begin(), files.image.end());
    both.insert(both.end(), bytes.begin(), bytes.end());
    WriteFile(dir / "group_file", 2, both.data(), both.size());
    std::vector<uint8_t> damaged(both.begin(), both.begin() + 4 + (std::ptrdiff_t)files.image.size());
    const std::vector<uint8_t> dataless = WithoutChunk(bytes, wav, "data");
    damaged.insert(damaged.end(), dataless.begin(), dataless.end());
    WriteFile(dir / "group_file_wav_without_data", 2, damaged.data(), damaged.size());
  }
  const std::vector<uint8_t> dataless = WithoutChunk(files.image, wav, "data");
  WriteFile(dir / "package_wav_without_data", 0, dataless.data(), dataless.size());
  const std::vector<uint8_t> formatless = WithoutChunk(files.image, wav, "fmt ");
  WriteFile(dir / "package_older_system_wav_without_format", 1, formatless.data(), formatless.size());
  const std::vector<uint8_t> ogg = ReadBytes(source.parent_path() / "tone.ogg");
  WriteFile(dir / "ogg", 3, ogg.data(), ogg.size());
  return !files.groupFiles.empty() && !ogg.empty() && dataless != files.image && formatless != files.image;
}

// Model text, the high-score table and the achievement cache, written by
// the runtime (the cache through a save area of a temporary folder).
bool GameFileSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  const int32_t model = Model_Create();
  const int32_t types[] = {kModelPrimitiveBegin, kModelVertexNormalTextureColour, kModelBlock, kModelCylinder,
                           kModelPrimitiveEnd, kModelEllipsoid, kModelWall, kModelFloor, kModelCone};
  int32_t n = 0;
  for (int32_t type : types) {
    ModelCommand c;
    c.type = type;
    for (int32_t w = 1; w <= 10; ++w) {
      if (Model_IsIntegerWord(type, w)) {
        c.value[w - 1].i = type == kModelPrimitiveBegin ? 4 : 0x10FF20 + 7 * w;
      } else {
        c.value[w - 1].f = 1.5f * (float)(w + n) - 4.0f;
      }
    }
    Model_AddCommand(model, c);
    ++n;
  }
  const std::string text = Model_FileText(model);
  Model_Destroy(model);
  WriteFile(dir / "model", 0, text.data(), text.size());

  HighScore_Reset();
  HighScore_Set(1, "first place", 900);
  HighScore_Set(2, "zweiter Platz \xC3\xA4", 450);
  HighScore_Set(5, "", 12);
  const std::vector<uint8_t> scores = HighScore_Serialise();
  WriteFile(dir / "high_scores", 1, scores.data(), scores.size());

  char folder[] = "/tmp/runner-seeds-XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  SaveArea_SetDataHome(folder);
  SaveArea_SetProjectName("SeedGame");
  SaveArea_SetRoaming(false);
  AchievementCache_Init();
  AchievementCache_Add(ACHIEVEMENT_KIND_SCORE, "high_score", 1234);
  AchievementCache_Add(ACHIEVEMENT_KIND_ACHIEVEMENT, "first_steps", 0x42C80000u);
  AchievementCache_Add(ACHIEVEMENT_KIND_INCREMENT, "coins", 0x3F800000u);
  size_t size = 0;
  uint8_t* cache = LoadSave_ReadSaveFile(AchievementCache_FileName(), &size);
  const bool written = cache != nullptr;
  if (written) WriteFile(dir / "achievement_cache", 2, cache, size);
  MM_Free(cache);
  AchievementCache_Reset();
  SaveArea_SetDataHome(nullptr);
  Support_DeleteDirectory(folder);
  return written;
}

// Pieces: a 16-bit length, then the bytes.
void AddPiece(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes, size_t from, size_t n) {
  out.push_back((uint8_t)n);
  out.push_back((uint8_t)(n >> 8));
  out.insert(out.end(), bytes.begin() + (long)from, bytes.begin() + (long)(from + n));
}

std::vector<uint8_t> DebugRequest(uint32_t command, const std::vector<uint32_t>& words) {
  std::vector<uint8_t> r;
  PutU32(r, kDebugPacketMarker);
  PutU32(r, kDebugRequestKind);
  PutU32(r, (uint32_t)(16 + 4 * words.size()));
  PutU32(r, command);
  for (uint32_t w : words) PutU32(r, w);
  return r;
}

// Framed packets as a game sends them, cut at every kind of place; the
// debugger's requests, framed and alone.
void NetSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<uint8_t> stream;
  for (uint32_t payload : {5u, 0u, 300u}) {
    PutU32(stream, kNetPacketMarker);
    PutU32(stream, kNetHeaderSize);
    PutU32(stream, payload);
    for (uint32_t i = 0; i < payload; ++i) stream.push_back((uint8_t)(i * 7));
  }
  std::vector<uint8_t> pieces;
  // Inside the first header, between header and payload, inside a payload.
  AddPiece(pieces, stream, 0, 5);
  AddPiece(pieces, stream, 5, 7);
  AddPiece(pieces, stream, 12, 20);
  AddPiece(pieces, stream, 32, stream.size() - 32);
  WriteFile(dir / "framed", 0, pieces.data(), pieces.size());
  std::vector<uint8_t> plain;
  const std::string text = "plain bytes, no header";
  AddPiece(plain, std::vector<uint8_t>(text.begin(), text.end()), 0, text.size());
  WriteFile(dir / "unframed", 0, plain.data(), plain.size());

  std::vector<uint8_t> requests;
  for (const auto& r : {DebugRequest(1, {0xCAFEF00Du, 3}), DebugRequest(3, {}), DebugRequest(6, {1}),
                        DebugRequest(19, {2, 99, 1, 7, 0})}) {
    requests.insert(requests.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> debugPieces;
  AddPiece(debugPieces, requests, 0, 10);
  AddPiece(debugPieces, requests, 10, requests.size() - 10);
  WriteFile(dir / "debugger_framed", 1, debugPieces.data(), debugPieces.size());
  // Alone: the command word and payload, behind the header the target adds.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> alone = {
      {"status", DebugRequest(1, {0xCAFEF00Du, 3})},     {"pause", DebugRequest(3, {})},
      {"step", DebugRequest(6, {2})},                    {"instances", DebugRequest(7, {2, 100001, 100002})},
      {"breakpoints", DebugRequest(9, {1, 0xFFFFFFFFu})}, {"batch", DebugRequest(19, {2, 99, 1, 7, 0})},
  };
  for (const auto& [name, r] : alone) WriteFile(dir / (std::string("debugger_") + name), 2, r.data() + 12, r.size() - 12);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--sounds") != 0) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR --sounds SOUND_SOURCE PACKAGE_SOURCE...\n");
    return 2;
  }
  MemoryManager_Init();
  Runner_WireServices();
  const fs::path out = argv[1];
  SaveSeeds(out / "save");
  StreamSeeds(out / "stream");
  DsTextSeeds(out / "ds_text");
  NetSeeds(out / "net");
  bool ok = AudioSeeds(out / "audio", argv[3]);
  ok = GameFileSeeds(out / "game_files") && ok;
  return PackageSeeds(out / "package", argc - 4, argv + 4) && ok ? 0 : 1;
}
