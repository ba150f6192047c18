// The script table: the script chunk and its damage checks, the look-ups,
// preparation with the global initialisers and the object model's top-level
// runs, Script_Perform with its arguments, and the copies the script_execute
// built-in hands over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "game/instance.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_exec.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "game/script_resource_builtins.h"
#include "script_fixture.h"

using scripttest::Log;
using scripttest::Num;
using scripttest::WithProbes;

namespace {

class Scripts : public scripttest::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    settings_.Collector(false);
    global_.emplace(KvObjectBase_Alloc(4, KIND_UNSET, false), false);
    g_GlobalObject->outerScope = nullptr;
  }
  void TearDown() override {
    package.reset();
    KvObjectBase* global = g_GlobalObject;
    global_.reset();
    KvObjectBase_Free(global);
    PackageTest::TearDown();
  }
  std::optional<harness::GlobalObject> global_;
  void Script(const std::string& name, const std::string& assembly) {
    b.add_code("code_Script_" + name, WithProbes(assembly));
    b.add_script(name, "code_Script_" + name);
  }
  void Load(bool loadScripts = true) {
    package = std::make_unique<scripttest::InstalledPackage>(b, loadScripts);
    if (loadScripts) {
      ASSERT_TRUE(package->loaded);
    }
  }

  tools::GamePackageBuilder b{15};
  std::unique_ptr<scripttest::InstalledPackage> package;
};

TEST_F(Scripts, TableAndLookups) {
  Script("move", "ret.e");
  b.add_empty_script();
  Script("jump", "ret.e");
  b.add_code("code_Script_move_again", "ret.e");
  b.add_script("move", "code_Script_move_again");
  Load();
  EXPECT_EQ(Script_Count(), 4);
  EXPECT_EQ(Script_Find("move"), 3);  // the higher index wins
  EXPECT_EQ(Script_Find("jump"), 2);
  EXPECT_EQ(Script_Find("Jump"), -1);
  EXPECT_EQ(Script_Find(""), -1);
  EXPECT_TRUE(Script_Exists(0));
  EXPECT_FALSE(Script_Exists(1));
  EXPECT_FALSE(Script_Exists(4));
  EXPECT_FALSE(Script_Exists(-1));
  EXPECT_STREQ(Script_GetName(1), "<undefined>");
  EXPECT_STREQ(Script_GetName(2), "jump");
  EXPECT_EQ(Script_Get(1), nullptr);
  EXPECT_EQ(Script_Get(99), nullptr);
  ASSERT_NE(Script_Get(2), nullptr);
  EXPECT_EQ(Script_Get(2)->codeIndex, b.code_entry_index("code_Script_jump"));
  // The names are copies: the table keeps them whatever the package does.
  EXPECT_NE((const void*)Script_GetName(2), (const void*)Script_Get(2)->name);

  Script_FreeAll();
  EXPECT_EQ(Script_Count(), 0);
  EXPECT_FALSE(Script_Exists(0));
  EXPECT_EQ(Script_Find("jump"), -1);
}

TEST_F(Scripts, DamagedChunksAreReportedAndChangeNothing) {
  Script("keep", "ret.e");
  Load();
  ASSERT_TRUE(Script_Exists(0));
  auto [at, size] = package->Chunk("SCPT");
  std::vector<uint8_t>& image = package->image();
  std::vector<uint8_t> chunk(image.begin() + at, image.begin() + at + size);
  uint32_t record;
  std::memcpy(&record, &chunk[4], 4);

  auto withWord = [&](size_t pos, uint32_t v) {
    std::vector<uint8_t> d = chunk;
    std::memcpy(&d[pos], &v, 4);
    return d;
  };
  const uint32_t past = (uint32_t)image.size();
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"no count", {}},
      {"count past the chunk", withWord(0, 1000)},
      {"huge count", withWord(0, 0xFFFFFFFFu)},
      {"record past the package", withWord(4, past - 4)},
  };
  // Reads a chunk as the loader does; the reason of a failure is what the
  // loader reports.
  auto load = [&](const std::vector<uint8_t>& data) {
    std::string why;
    if (Script_LoadChunk(data.data(), data.size(), PackageImage{image.data(), image.size()}, &why)) return true;
    errors.push_back(why);
    return false;
  };
  for (auto& [what, data] : cases) {
    SCOPED_TRACE(what);
    errors.clear();
    EXPECT_FALSE(load(data));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(Script_Exists(0));
    EXPECT_STREQ(Script_GetName(0), "keep");
  }
  // A name that does not end inside the package.
  uint32_t saved;
  std::memcpy(&saved, &image[record], 4);
  uint32_t bad = past - 2;
  std::memcpy(&image[record], &bad, 4);
  image[past - 1] = 'x';
  image[past - 2] = 'x';
  errors.clear();
  EXPECT_FALSE(load(chunk));
  EXPECT_EQ(errors.size(), 1u);
  std::memcpy(&image[record], &saved, 4);
}

TEST_F(Scripts, PrepareRunsTheGlobalInitialisersAsTheGlobalObject) {
  Script("first", "call.i {record}, 0\n ret.v");
  b.add_code("init_a", WithProbes("push.i.e 1\n conv.i.v\n call.i {record}, 1\n popz.v"));
  b.add_code("init_b", WithProbes("push.i.e 2\n conv.i.v\n call.i {record}, 1\n popz.v"));
  b.add_global_init("init_a");
  b.add_global_init("init_b");
  Load();
  int32_t liveBefore = g_CCodeCount;
  ASSERT_TRUE(Script_Prepare());
  ASSERT_NE(Script_Get(0)->code, nullptr);
  EXPECT_EQ(g_CCodeCount, liveBefore + 1);  // the script's entry; the initialisers' are gone
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Num(Log()[0].args[0]), 1.0);
  EXPECT_EQ(Num(Log()[1].args[0]), 2.0);
  EXPECT_EQ(Log()[0].self, g_GlobalObject);
  EXPECT_EQ(Log()[0].other, g_GlobalObject);
}

TEST_F(Scripts, ObjectModelRunsTheTopLevelCodeOfEachScriptOnce) {
  // Two entries share the block of "defs": only the one at offset 0 runs.
  b.add_code("code_Script_defs", WithProbes(R"(
      push.i.e 1
      conv.i.v
      call.i {record}, 1
      popz.v
      exit.i
    .entry code_Script_inner
      push.i.e 2
      conv.i.v
      call.i {record}, 1
      ret.v
  )"));
  b.add_script("defs", "code_Script_defs");
  b.add_script("inner", "code_Script_inner");
  Load();
  settings_.Collector(true);
  ASSERT_TRUE(Script_Prepare());
  settings_.Collector(false);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Num(Log()[0].args[0]), 1.0);
  EXPECT_EQ(Log()[0].self, g_GlobalObject);
}

TEST_F(Scripts, WithoutCodeTheScriptsKeepTheirTextAndPreparationFails) {
  b.add_script_text("talk", "show_message(\"hi\")");
  b.add_empty_script();
  Load();
  ASSERT_EQ(g_HasCodeChunk, 0);
  char* text = Script_Get(0)->GetText();
  EXPECT_STREQ(text, "show_message(\"hi\")");
  MemoryManager_Free(text);
  EXPECT_FALSE(Script_Prepare());
  ASSERT_EQ(errors.size(), 1u) << Errs();
  EXPECT_EQ(errors[0], "COMPILATION ERROR in Script: talk\n");
}

// script_execute hands the script copies of its arguments: whether the script
// runs (and consumes them) or has empty code (and leaves them), the caller's
// values hold their only reference again afterwards.
TEST_F(Scripts, ScriptExecuteReleasesTheCopiesItHandsOver) {
  Script("runs", "ret.e");
  Script("empty", "");
  Load();
  ASSERT_TRUE(Script_Prepare());
  // Bytecode reaches script_execute through a call of its own; the
  // registered built-in serves the callers that go through the built-in table.
  auto registered = []() -> BuiltinFunction* {
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
      if (std::strcmp(g_BuiltinFunctions[i].name, "script_execute") == 0) return &g_BuiltinFunctions[i];
    }
    return nullptr;
  };
  if (registered() == nullptr) ScriptResource_RegisterFunctions();
  BuiltinFunction* scriptExecute = registered();
  ASSERT_NE(scriptExecute, nullptr);
  RValue text;
  RValue_InitString(&text, "shared");
  for (double script : {0.0, 1.0}) {
    SCOPED_TRACE(script);
    RValue args[2] = {RValue_MakeReal(script), text};
    RValue result = RValue_MakeReal(-1);
    Builtin_Invoke(scriptExecute, result, nullptr, nullptr, 2, args);
    RValue_Free(&result);
    EXPECT_TRUE(errors.empty()) << Errs();
    EXPECT_EQ(text.str->count, 1);
  }
  RValue_Free(&text);
}

TEST_F(Scripts, PerformRunsWithArgumentsAndConsumesThem) {
  Script("probe", R"(
    push.i.e 1
    conv.i.v
    call.i {arg}, 1
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {record}, 2
    popz.v
    call.i {argc}, 0
    ret.v
  )");
  Script("empty", "");
  Load();
  ASSERT_TRUE(Script_Prepare());
  CInstance self(0, 0, 100001, -1, false), other(0, 0, 100002, -1, false);

  RValue args[2];
  RValue_InitString(&args[0], "first");
  args[1] = RValue_MakeReal(2);
  RValue outer[1] = {RValue_MakeReal(9)};
  harness::Arguments callerArgs(outer, 1);
  RValue result = RValue_MakeUndefined();
  EXPECT_TRUE(Script_Perform(0, &self, &other, 2, &result, args));
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(result), 2.0);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].self, &self);
  EXPECT_EQ(Log()[0].other, &other);
  ASSERT_EQ(Log()[0].args[0].Kind(), KIND_STRING);
  EXPECT_STREQ(Log()[0].args[0].str->text, "first");
  EXPECT_EQ(Num(Log()[0].args[1]), 2.0);
  // The arguments were consumed; the caller's argument globals are back.
  EXPECT_EQ(args[0].Kind(), KIND_UNDEFINED);
  EXPECT_EQ(args[1].Kind(), KIND_UNDEFINED);
  EXPECT_EQ(g_Arguments, outer);
  EXPECT_EQ(g_ArgumentCount, 1);

  // A script with empty code succeeds without running and keeps its arguments.
  RValue kept = RValue_MakeReal(5);
  EXPECT_TRUE(Script_Perform(1, &self, &other, 1, &result, &kept));
  EXPECT_EQ(kept.Kind(), KIND_NUMBER);
  // A missing script fails.
  EXPECT_FALSE(Script_Perform(7, &self, &other, 0, &result, nullptr));
  EXPECT_FALSE(Script_Perform(-1, &self, &other, 0, &result, nullptr));
  EXPECT_EQ(Log().size(), 1u);

  // With -oldexec nothing runs, and the call still succeeds.
  settings_.NewExec(false);
  EXPECT_TRUE(Script_Perform(0, &self, &other, 0, &result, nullptr));
  EXPECT_EQ(Log().size(), 1u);
}

}  // namespace
