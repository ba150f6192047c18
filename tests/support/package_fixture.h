// A package built with the tools and run through the loader passes in
// process: the image, the load errors reported meanwhile, and a teardown
// (harness::ResetRun) that leaves the loader's globals as a fresh process has
// them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/function_registry.h"
#include "core/rvalue.h"
#include "script/variables.h"
#include "package_view.h"
#include "package_writer.h"
#include "run_harness.h"
#include "runner/builtin_groups.h"
#include "runner/chunk_pass.h"
#include "runner/command_line.h"
#include "game/object.h"
#include "runner/package_format.h"
#include "core/file_system.h"
#include "core/package_image.h"
#include "core/save_area.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_error.h"
#include "world/room_services.h"

namespace pkgtest {

inline bool SpeedGetter(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeReal(60);
  return true;
}

// A built-in variable that packages may name.
inline const BuiltinVarDef kPackageTestVariables[] = {{"pkgtest_speed", SpeedGetter, nullptr}};

inline void RegisterTestBuiltins() { harness::RegisterVariables(kPackageTestVariables); }

// The image's little-endian words, read and written by the package viewer.
inline uint32_t U32(const std::vector<uint8_t>& b, size_t pos) { return pkgview::u32(b, pos); }
inline void PutU32(std::vector<uint8_t>& b, size_t pos, uint32_t v) { pkgview::put_u32(b, pos, v); }

// A general chunk whose every field differs from its default: debug byte 1,
// texts "Cfg", "Proj" and "Shown", game id 77, last ids 100123 and 10000456,
// 800 x 600 with info flags 0x8001, option flags 5, Steam id 1234, debugger
// port 7000, room order {3, 1}, speed 30 with the usage ping on.
inline void FillGeneral(tools::GeneralInfo& g, uint32_t major) {
  g.debug = 1;
  g.config = "Cfg";
  g.name = "Proj";
  g.display_name = "Shown";
  g.game_id = 77;
  g.last_instance_id = 100123;
  g.last_tile_id = 10000456;
  g.version = {major, 0, 0, 0};
  g.width = 800;
  g.height = 600;
  g.info_flags = 0x8001;
  g.option_flags = 5;
  g.steam_app_id = 1234;
  g.debugger_port = 7000;
  g.room_order = {3, 1};
  g.game_speed = 30.0f;
  g.ping_enabled = 1;
}

// A framed image from raw chunks {tag, data}.
inline std::vector<uint8_t> Frame(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  for (const auto& [tag, data] : chunks) {
    b.insert(b.end(), tag.begin(), tag.end());
    uint32_t n = (uint32_t)data.size();
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(n >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
  }
  PutU32(b, 4, (uint32_t)b.size() - 8);
  return b;
}

// File offset of the data of the first chunk with the tag (0 when none).
inline uint32_t ChunkData(const std::vector<uint8_t>& b, const char* tag) { return pkgview::locate(b, tag).data; }

class LoaderTest : public ::testing::Test {
 protected:
  // A package is loaded from a folder of its own: start-up writes beside it
  // (the app id file of a package that names one), never into the folder
  // the tests run from.
  void SetUp() override {
    char folder[] = "/tmp/runner-package-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    gameFolder_ = folder;
    SaveArea_SetGameDirectory(gameFolder_.c_str());
    RegisterTestBuiltins();
  }

  void TearDown() override {
    harness::ResetRun();
    SaveArea_SetGameDirectory(nullptr);
    if (!gameFolder_.empty()) Support_DeleteDirectory(gameFolder_.c_str());
  }

  bool PrePass(std::vector<uint8_t> bytes, std::string* error = nullptr) {
    image_ = std::move(bytes);
    std::string local;
    bool ok = Package_PrePass(image_.data(), image_.size(), error ? error : &local);
    // The start-up sequence registers the built-ins after the pre-pass.
    if (ok) InitTSLFunctions({g_BytecodeVersion, g_PackageV2 != 0, g_GeneralChunkKind});
    return ok;
  }
  bool MainPass(std::string* error = nullptr) {
    std::string local;
    return Package_ProcessChunks(image_.data(), image_.size(), error ? error : &local);
  }
  // Both passes; the message of the first that failed.
  bool Load(std::vector<uint8_t> bytes, std::string* error) {
    return PrePass(std::move(bytes), error) && MainPass(error);
  }

  std::string gameFolder_;
  std::vector<uint8_t> image_;
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors_ = capture_.Fatal();
  harness::RunSettings settings_;
};

}  // namespace pkgtest
