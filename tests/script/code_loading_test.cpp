// Code entries and the readers of the code, variable and function chunks of
// packages written by the package builder: reference-chain patching in both
// layouts, the older opcode numbering, damaged chunks and chains, code entries
// with their debug information, the instance-creation code table and
// Code_Execute.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "script/variables.h"
#include "package_view.h"
#include "package_writer.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/script_names.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_handlers.h"
#include "run_harness.h"
#include "vm_program.h"

namespace {

struct ChunkAt {
  uint32_t data = 0;
  uint32_t size = 0;
};

ChunkAt FindChunk(const std::vector<uint8_t>& b, const char* tag) {
  for (size_t pos = 8; pos + 8 <= b.size();) {
    uint32_t size = pkgview::u32(b, pos + 4);
    if (std::memcmp(b.data() + pos, tag, 4) == 0) return {(uint32_t)pos + 8, size};
    pos += 8 + size;
  }
  ADD_FAILURE() << "no chunk " << tag;
  return {};
}

bool BuiltinGetter(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeReal(1);
  return true;
}
void BuiltinRoutineStub(RValue&, CInstance*, CInstance*, int, RValue*) {}

std::vector<double> s_recorded;
void RecordRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  for (int i = 0; i < argc; ++i) s_recorded.push_back(args[i].val);
  result = RValue_MakeReal(argc);
}

// Registries the packages below link against, registered unless the
// registries hold them already.
const BuiltinDef kVmtestFunctions[] = {{"vmtest_show", BuiltinRoutineStub, 0, 0},
                                       {"vmtest_draw", BuiltinRoutineStub, 1, 1},
                                       {"vmtest_record", RecordRoutine, 0, BUILTIN_ARGS_ANY}};
const BuiltinVarDef kVmtestVariables[] = {{"vmtest_speed", BuiltinGetter, nullptr}};
void RegisterNames() {
  harness::RegisterFunctions(kVmtestFunctions);
  harness::RegisterVariables(kVmtestVariables);
}

// A built package, loaded the way the loader's passes would: the package
// globals point at it and the CODE entry table is taken from its chunk.
class PackageTest : public vmtest::ErrorCapture {
 protected:
  void SetUp() override {
    ErrorCapture::SetUp();
    RegisterNames();
    ScriptNames_Resize(3);
    ScriptNames_Set(2, "scr_move");
    settings_.NewExec(true);
  }
  // The chunks read leave the variable names, the code tables and the script
  // names of the package: all go as between two games.
  void TearDown() override {
    harness::ResetRun();
    ErrorCapture::TearDown();
  }

  void Build(tools::GamePackageBuilder& builder) {
    image = builder.build();
    Package_SetImage(PackageImage{image.data(), image.size()});
    settings_.BytecodeV15(builder.format_version() >= 15);
    code = FindChunk(image, "CODE");
    vari = FindChunk(image, "VARI");
    func = FindChunk(image, "FUNC");
    package_.emplace(reinterpret_cast<const uint32_t*>(image.data() + code.data + 4), (int32_t)pkgview::u32(image, code.data));
  }

  // The package read as one without a code chunk.
  void WithoutCodeChunk() { package_.emplace(g_CodeEntries, g_CodeEntryCount, false); }

  // Each reads its chunk as the loader does; the reason of a failure is what
  // the loader reports (kept in errors, after any error the run reported).
  bool LoadVari() { return Reported(Variable_LoadChunk(image.data() + vari.data, vari.size, Package(), &why)); }
  bool LoadFunc() { return Reported(Function_LoadChunk(image.data() + func.data, func.size, Package(), &why)); }
  bool LoadCode() { return Reported(Code_LoadChunk(image.data() + code.data, code.size, Package(), &why)); }
  PackageImage Package() const { return PackageImage{image.data(), image.size()}; }
  bool Reported(bool loaded) {
    if (!loaded) errors.push_back(why);
    return loaded;
  }
  std::string why;  // the reason of the last failed read

  // File offset of the code block of entry i (current layout).
  uint32_t BlockOf(int i) {
    uint32_t record = g_CodeEntries[i];
    int32_t rel = (int32_t)pkgview::u32(image, record + 12);
    return (uint32_t)((int64_t)record + 12 + rel);
  }
  // Older layout: the code follows the name and length.
  uint32_t OldBlockOf(int i) { return g_CodeEntries[i] + 8; }

  // File offset of variable record r (current layout: after the counts).
  uint32_t VariRecord(int r) { return vari.data + 12 + 20 * (uint32_t)r; }

  std::vector<uint8_t> image;
  ChunkAt code, vari, func;

 private:
  std::optional<harness::PackageCode> package_;
};

const char* kMain = R"(
    .local i 2
    push.v self.x          ; 0
    push.v self.x          ; 8
    pop.v.v global.score   ; 16
    push.l.v i             ; 24
    call.i vmtest_show, 0  ; 32
    call.i scr_move, 1     ; 40
    push.v self.x          ; 48
    push.v builtin.vmtest_speed ; 56
    exit.i                 ; 64
)";

TEST_F(PackageTest, CurrentLayoutPatchesEveryReferenceWithItsId) {
  tools::GamePackageBuilder builder(15);
  builder.declare_variable("vmtest_speed", tools::VarScope::Builtin);
  builder.add_code("main", kMain);
  Build(builder);
  ASSERT_TRUE(LoadVari()) << why;
  ASSERT_TRUE(LoadFunc()) << why;
  ASSERT_TRUE(LoadCode());
  EXPECT_TRUE(errors.empty());

  uint32_t block = BlockOf(0);
  int32_t speed = Variable_FindBuiltIn("vmtest_speed");
  ASSERT_GE(speed, 0);
  // flag bits kept (plain, instance from the immediate), the id in bits 27-0
  EXPECT_EQ(pkgview::u32(image, block + 4), 0xA0000000u | 100000u);   // x: instance slot 0
  EXPECT_EQ(pkgview::u32(image, block + 12), 0xA0000000u | 100000u);
  EXPECT_EQ(pkgview::u32(image, block + 52), 0xA0000000u | 100000u);
  EXPECT_EQ(pkgview::u32(image, block + 20), 0xA0000000u | 100000u);  // score: global slot 0
  EXPECT_EQ(pkgview::u32(image, block + 28), 0xA0000000u | 100002u);  // local i: slot 2
  EXPECT_EQ(pkgview::u32(image, block + 60), 0xA0000000u | (uint32_t)speed);
  int32_t show = -1;
  ASSERT_TRUE(Function_Find("vmtest_show", &show));
  EXPECT_EQ(pkgview::u32(image, block + 36), (uint32_t)show);
  EXPECT_EQ(pkgview::u32(image, block + 44), 100002u);  // script 2
  EXPECT_EQ(g_GlobalVarCount, 1);
  EXPECT_EQ(g_InstanceVarCount, 1);
  EXPECT_EQ(g_LocalVarCount, 3);
}

TEST_F(PackageTest, NoInstanceVariablesCountAsTwo) {
  tools::GamePackageBuilder builder(15);
  builder.set_variable_counts(3, 0, 4);
  builder.add_code("main", "exit.i");
  Build(builder);
  ASSERT_TRUE(LoadVari());
  EXPECT_EQ(g_GlobalVarCount, 3);
  EXPECT_EQ(g_InstanceVarCount, 2);
  EXPECT_EQ(g_LocalVarCount, 4);
}

TEST_F(PackageTest, ABuiltinRecordIsPatchedWithTheBuiltinWhateverItsInstanceType) {
  tools::GamePackageBuilder builder(15);
  builder.declare_variable("vmtest_speed", tools::VarScope::Builtin);
  builder.add_code("main", "push.v self.vmtest_speed\nexit.i");
  Build(builder);
  // The only record: type field -6, slot -6. Make the type say "instance".
  ASSERT_EQ((int32_t)pkgview::u32(image, VariRecord(0) + 8), -6);
  pkgview::put_u32(image, VariRecord(0) + 4, (uint32_t)-1);
  ASSERT_TRUE(LoadVari()) << why;
  EXPECT_EQ(pkgview::u32(image, BlockOf(0) + 4) & 0x0FFFFFFFu, (uint32_t)Variable_FindBuiltIn("vmtest_speed"));
}

TEST_F(PackageTest, OlderLayoutUsesTheSharedNamesTheOldDistancesAndTheOldNumbering) {
  const char* text = R"(
top: push.v self.x
     push.v self.y
     add.v.v
     push.v self.x
     set.v.v eq
     bt top
     call.i vmtest_draw, 1
     exit.i
)";
  tools::GamePackageBuilder builder(14);
  builder.add_code("old", text);
  Build(builder);
  ASSERT_TRUE(LoadVari()) << why;
  ASSERT_TRUE(LoadFunc()) << why;
  ASSERT_TRUE(LoadCode()) << why;
  uint32_t block = OldBlockOf(0);
  int32_t x = Variable_FindOrAdd("x");
  int32_t y = Variable_FindOrAdd("y");
  EXPECT_GE(x, 100000);
  EXPECT_NE(x, y);
  EXPECT_EQ(pkgview::u32(image, block + 4), 0xA0000000u | (uint32_t)x);
  EXPECT_EQ(pkgview::u32(image, block + 12), 0xA0000000u | (uint32_t)y);
  EXPECT_EQ(pkgview::u32(image, block + 24), 0xA0000000u | (uint32_t)x);
  // The opcodes now follow the current numbering.
  tools::AssemblerOptions o;
  auto current = tools::assemble(text, o).bytes;
  for (size_t pos : {0u, 8u, 16u, 20u, 28u, 32u, 36u, 44u}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(pkgview::u32(image, block + pos) >> 24, pkgview::u32(current, pos) >> 24);
  }
  EXPECT_EQ(pkgview::u32(image, block + 28), 0x15550300u);  // set with kind 3 (eq)
  EXPECT_EQ(g_GlobalVarCount, 0);
  EXPECT_EQ(g_LocalVarCount, 0);
}

TEST_F(PackageTest, NamesThatCannotBeLinkedFailTheLoadAndChangeNothing) {
  {
    tools::GamePackageBuilder builder(15);
    builder.declare_variable("vmtest_nosuch", tools::VarScope::Builtin);
    builder.add_code("main", "push.v self.x\npush.v self.vmtest_nosuch\nexit.i");
    Build(builder);
    auto before = image;
    EXPECT_FALSE(LoadVari());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error on load\nUnable to find variable vmtest_nosuch\n");
    EXPECT_EQ(why, errors[0]);
    EXPECT_EQ(image, before);  // not even x was patched
  }
  errors.clear();
  {
    tools::GamePackageBuilder builder(15);
    builder.add_code("main", "call.i vmtest_show, 0\ncall.i vmtest_nofn, 0\nexit.i");
    Build(builder);
    auto before = image;
    EXPECT_FALSE(LoadFunc());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error on load\nUnable to find function vmtest_nofn\n");
    EXPECT_EQ(image, before);
  }
}

TEST_F(PackageTest, DamagedChainsFailTheLoadAndChangeNothing) {
  tools::GamePackageBuilder builder(15);
  // x: three references in one block, score: one, another block for y
  builder.add_code("main", "push.v self.x\npush.v self.x\npop.v.v global.score\npush.v self.x\nexit.i");
  builder.add_code("other", "push.v self.y\nexit.i");
  Build(builder);
  const std::vector<uint8_t> pristine = image;
  uint32_t block = BlockOf(0);
  // Records in order of first use: x, score, y.
  uint32_t xFirst = VariRecord(0) + 16;
  uint32_t xCount = VariRecord(0) + 12;
  ASSERT_EQ(pkgview::u32(image, xCount), 3u);
  ASSERT_EQ(pkgview::u32(image, xFirst), block);
  uint32_t size = (uint32_t)image.size();

  struct Mutation {
    const char* what;
    uint32_t pos;
    uint32_t value;
  };
  const Mutation mutations[] = {
      {"first position at the end of the package", xFirst, size},
      {"first position far outside", xFirst, 0xFFFFFFF0u},
      {"operand word outside", xFirst, size - 4},
      {"first position not on a word", xFirst, block + 2},
      {"distance past the end", block + 4, 0xA0000000u | 0x07FFFFF0u},
      {"distance before the start", block + 4, 0xA0000000u | 0x08000000u},
      {"distance 0 repeats the position", block + 4, 0xA0000000u},
      {"distance into score's chain", block + 4, 0xA0000000u | 16u},
      {"count beyond the chain", xCount, 4u},
  };
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.what);
    image = pristine;
    pkgview::put_u32(image, m.pos, m.value);
    const std::vector<uint8_t> damaged = image;
    errors.clear();
    EXPECT_FALSE(LoadVari());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error on load\nThe references of variable x lie outside the game package\n");
    EXPECT_EQ(image, damaged);
  }
}

TEST_F(PackageTest, ADamagedFunctionChainFailsTheLoad) {
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", "call.i vmtest_show, 0\ncall.i vmtest_show, 0\nexit.i");
  Build(builder);
  // FUNC: count, then {name, count, first}; the first reference's word holds
  // the distance to the second.
  uint32_t block = BlockOf(0);
  pkgview::put_u32(image, block + 4, 0x40000000u);
  auto damaged = image;
  EXPECT_FALSE(LoadFunc());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Error on load\nThe references of function vmtest_show lie outside the game package\n");
  EXPECT_EQ(image, damaged);
}

TEST_F(PackageTest, TheLastReferenceOfAChainIsNeverReadAsADistance) {
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", "push.v self.x\nexit.i");
  Build(builder);
  uint32_t block = BlockOf(0);
  pkgview::put_u32(image, block + 4, 0xA0000000u | 0x07FFFFF0u);  // garbage distance on the only reference
  ASSERT_TRUE(LoadVari()) << why;
  EXPECT_EQ(pkgview::u32(image, block + 4), 0xA0000000u | 100000u);
}

TEST_F(PackageTest, PatchChainWalksBeforeItWrites) {
  std::vector<uint8_t> b(32, 0);
  // references at 0 and 16; the first distance is 16, the second's is garbage
  pkgview::put_u32(b, 4, 0x80000010u);
  pkgview::put_u32(b, 20, 0x80000FFFu);
  EXPECT_TRUE(Code_PatchChain(b.data(), b.size(), 0, 2, CodeChainKind::VariableCurrent, 100007));
  EXPECT_EQ(pkgview::u32(b, 4), 0x80000000u | 100007u);
  EXPECT_EQ(pkgview::u32(b, 20), 0x80000000u | 100007u);
  // Older layout: bit 28 is the sign of the distance.
  std::vector<uint8_t> o(32, 0);
  pkgview::put_u32(o, 20, 0xBFFFFFF0u);  // -16, flags 101
  EXPECT_TRUE(Code_PatchChain(o.data(), o.size(), 16, 2, CodeChainKind::VariableOld, 100001));
  EXPECT_EQ(pkgview::u32(o, 20), 0xB0000000u | 100001u);
  EXPECT_EQ(pkgview::u32(o, 4), 100001u);
  // A chain that leaves the image writes nothing.
  std::vector<uint8_t> c(32, 0);
  pkgview::put_u32(c, 4, 0x00000020u);
  auto before = c;
  EXPECT_FALSE(Code_PatchChain(c.data(), c.size(), 0, 2, CodeChainKind::Function, 5));
  EXPECT_EQ(c, before);
}

TEST_F(PackageTest, DamagedCodeRecordsFailTheCodeChunk) {
  {
    tools::GamePackageBuilder builder(15);
    builder.add_code("main", "push.i 1\nexit.i");
    Build(builder);
    pkgview::put_u32(image, code.data + 4, (uint32_t)image.size() - 8);  // record runs past the end
    EXPECT_FALSE(LoadCode());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error on load\nCode entry 0 lies outside the game package\n");
  }
  errors.clear();
  {
    tools::GamePackageBuilder builder(15);
    builder.add_code("main", "push.i 1\nexit.i");
    Build(builder);
    pkgview::put_u32(image, g_CodeEntries[0] + 4, 0x7FFFFFFFu);  // code length past the end
    EXPECT_FALSE(LoadCode());
    ASSERT_EQ(errors.size(), 1u);
  }
  errors.clear();
  {
    tools::GamePackageBuilder builder(14);
    builder.add_code("old", "push.i 1\nadd.i.i\nexit.i");
    Build(builder);
    pkgview::put_u32(image, g_CodeEntries[0] + 4, 10);  // cuts the second instruction
    auto before = image;
    EXPECT_FALSE(LoadCode());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error on load\nThe code of old is damaged\n");
    EXPECT_EQ(image, before);  // nothing rewritten
  }
}

TEST_F(PackageTest, CodeEntriesReadTheirRecord) {
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", "push.i 1\nexit.i\n.entry inner locals=2 args=1\npush.i 2\nexit.i");
  Build(builder);
  int32_t before = g_CCodeCount;
  {
    CCode main(builder.code_entry_index("main"), 0);
    CCode inner(builder.code_entry_index("inner"), 1);
    EXPECT_EQ(g_CCodeCount, before + 2);
    EXPECT_EQ(g_CCodeList, &inner);
    EXPECT_STREQ(main.name, "main");
    EXPECT_STREQ(inner.name, "inner");
    EXPECT_EQ(main.kind, CodeKind::Ordinary);
    EXPECT_EQ(inner.kind, CodeKind::Flagged);
    EXPECT_EQ(main.flag, 1);
    ASSERT_NE(inner.code, nullptr);
    EXPECT_EQ(inner.code->size, 24);
    EXPECT_EQ(inner.code->code, main.code->code);  // the block is shared
    EXPECT_EQ(inner.startOffset, 12);
    EXPECT_EQ(inner.localCount, 2);
    EXPECT_EQ(inner.argCount, 1);
    EXPECT_EQ(main.startOffset, 0);
    EXPECT_EQ(main.source, nullptr);  // no debug information
    EXPECT_EQ(main.lines, nullptr);
  }
  EXPECT_EQ(g_CCodeCount, before);

  CCode outside(99, 0);
  EXPECT_EQ(outside.code, nullptr);
  EXPECT_EQ(outside.name, nullptr);
  EXPECT_STREQ(outside.source, "");
  EXPECT_EQ(g_CCodeCount, before + 1);

  {
    CCode unlinked(-1, 0);
    EXPECT_EQ(g_CCodeCount, before + 1);
  }
  EXPECT_EQ(g_CCodeCount, before + 1);
}

TEST_F(PackageTest, DebugInformationGivesSourceAndLines) {
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", "push.i 1\nexit.i");
  Build(builder);
  // Debug image: [0] text offset word, [4] line table {2 words: 0, 3}, [16] text.
  std::vector<uint8_t> debug(32, 0);
  pkgview::put_u32(debug, 0, 16);
  pkgview::put_u32(debug, 4, 2);
  pkgview::put_u32(debug, 8, 0);
  pkgview::put_u32(debug, 12, 3);
  std::memcpy(debug.data() + 16, "a = 1;", 7);
  const uint32_t scpt[] = {0};
  const uint32_t dbgi[] = {4};
  std::optional<harness::DebugInfo> info(std::in_place, debug.data(), debug.size(), scpt, 1, dbgi, 1);
  {
    CCode main(0, 0);
    EXPECT_STREQ(main.source, "a = 1;");
    EXPECT_EQ(main.sourceCopy, main.source);
    ASSERT_NE(main.lines, nullptr);
    EXPECT_EQ(main.lines->size, 8);
  }
  // Offsets that leave the debug image give no text and no table.
  const uint32_t badScpt[] = {30};
  const uint32_t badDbgi[] = {28};
  info->Tables(badScpt, badDbgi);
  pkgview::put_u32(debug, 28, 100);  // 100 words do not fit
  {
    CCode main(0, 0);
    EXPECT_EQ(main.source, nullptr);
    EXPECT_EQ(main.lines, nullptr);
  }
  info.reset();
}

TEST_F(PackageTest, TheInstanceCodeTableStoresNullsAndGrows) {
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", "push.i 1\nexit.i");
  Build(builder);
  int32_t a = Code_Register(-1, 0);
  int32_t b = Code_Register(0, 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(Code_Get(a), nullptr);
  ASSERT_NE(Code_Get(b), nullptr);
  EXPECT_STREQ(Code_Get(b)->name, "main");
  for (int i = 2; i < 20; ++i) EXPECT_EQ(Code_Register(-1, 0), i);
  EXPECT_EQ(Code_Get(20), nullptr);
  EXPECT_EQ(Code_Get(-1), nullptr);
  WithoutCodeChunk();
  int32_t c = Code_Register(0, 0);
  EXPECT_EQ(Code_Get(c), nullptr);  // no CODE chunk: no entry
}

// ---- running ----

std::vector<int32_t> s_pushes;
uint8_t* RecordPushI(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec* e) {
  s_pushes.push_back(e->current);
  return VM_PushI32(sp, VM_WordImmediate(w));
}
uint8_t* EndCode(uint32_t, uint8_t* sp, const uint8_t*, CVMExec* e) {
  e->pc = e->size;
  return sp;
}

TEST_F(PackageTest, EntriesRunFromTheirStartOffsetUnlessOldExecIsChosen) {
  settings_.Dispatch(VMH_PUSHI, RecordPushI).Dispatch(VMH_EXIT, EndCode);
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", "push.i.i 1\npush.i.i 2\npush.i.i 3\n.entry inner\npush.i.i 4\nexit.i");
  Build(builder);
  CCode main(builder.code_entry_index("main"), 0);
  CCode inner(builder.code_entry_index("inner"), 0);
  ASSERT_EQ(inner.startOffset, 12);

  s_pushes.clear();
  state_.CodeErrorPending(true);
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &main, nullptr));
  EXPECT_EQ(s_pushes, (std::vector<int32_t>{0, 4, 8, 12}));
  EXPECT_EQ(g_CodeErrorPending, 0);
  s_pushes.clear();
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &inner, nullptr));
  EXPECT_EQ(s_pushes, (std::vector<int32_t>{12}));

  s_pushes.clear();
  settings_.NewExec(false);
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &main, nullptr));
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &inner, nullptr));
  EXPECT_TRUE(s_pushes.empty());
  settings_.NewExec(true);

  main.kind = CodeKind::None;
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &main, nullptr));
  EXPECT_TRUE(s_pushes.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(PackageTest, ALoadedPackageRunsWithTheRealHandlers) {
  // Locals, a loop, a built-in call and a returned value, through the
  // readers, the preparation and the handlers of every family.
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", R"(
        .local sum 0
        .local i 1
        push.i 0
        conv.i.v
        pop.v.v local.sum
        push.i 1
        conv.i.v
        pop.v.v local.i
loop:   push.l.v sum
        push.l.v i
        add.v.v
        pop.v.v local.sum
        push.l.v i
        call.i vmtest_record, 1
        popz.v
        push.l.v i
        push.i.e 1
        conv.i.v
        add.v.v
        pop.v.v local.i
        push.l.v i
        push.i.e 4
        conv.i.v
        set.v.v le
        bt loop
        push.l.v sum
        ret.v
)");
  Build(builder);
  ASSERT_TRUE(LoadVari()) << why;
  ASSERT_TRUE(LoadFunc()) << why;
  ASSERT_TRUE(LoadCode());
  CCode main(0, 0);
  s_recorded.clear();
  RValue result = RValue_MakeUndefined();
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &main, &result));
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(result.Kind(), KIND_NUMBER);
  EXPECT_EQ(result.val, 10.0);
  EXPECT_EQ(s_recorded, (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(PackageTest, ALoadedEntryWithDamagedCodeIsReportedAndNotRun) {
  tools::GamePackageBuilder builder(15);
  builder.add_code("main", "push.i 1\ncall.i vmtest_record, 1\npopz.v\nb 1000\n");
  Build(builder);
  ASSERT_TRUE(LoadFunc()) << why;
  CCode main(0, 0);
  s_recorded.clear();
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &main, nullptr));
  EXPECT_TRUE(s_recorded.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Damaged bytecode in main: branch target is not an instruction at position 20");
}

TEST_F(PackageTest, AConstantEntryCopiesItsValue) {
  CCode constant(-1, 0);
  constant.kind = CodeKind::Constant;
  RValue_SetString(&constant.constant, "hello");
  RValue result = RValue_MakeReal(1);
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &constant, &result));
  ASSERT_EQ(result.Kind(), KIND_STRING);
  EXPECT_EQ(result.str, constant.constant.str);
  EXPECT_EQ(result.str->count, 2);
  // A second run releases what the result held first.
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &constant, &result));
  EXPECT_EQ(result.str->count, 2);
  RValue_Free(&result);
}

}  // namespace
