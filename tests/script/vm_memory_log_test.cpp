// What the interpreter tells the memory log: the built-in being called and
// the script positions (code entry and source line) of the running code and
// of each calling frame.
#include "script/interpreter/vm_memory_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "interpreter_fakes.h"
#include "memory_log_session.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_exec.h"

namespace {

// The source: line n of the text holds "line n".
const char kSource[] = "line 1\nline 2\nline 3\nline 4\nline 5\n";

// The line of a byte position, by counting the line ends before it.
int32_t LineAt(int32_t pos) {
  int32_t line = 1;
  for (int32_t i = 0; i < pos; ++i) line += kSource[i] == '\n';
  return line;
}

int32_t PosOf(const char* text) { return static_cast<int32_t>(std::strstr(kSource, text) - kSource); }

// An execution two script calls deep: the running code, its caller (with a
// line table) and the caller's caller (without one), above the base frame.
class VmMemoryLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pairs_ = {0, PosOf("line 1"), 8, PosOf("line 3"), 16, PosOf("line 5")};
    lines_.code = reinterpret_cast<uint8_t*>(pairs_.data());
    lines_.size = static_cast<int32_t>(pairs_.size() * sizeof(int32_t));
    stack_.assign(4096, 0);
    exec_.stackBase = stack_.data();
    exec_.stackSize = static_cast<int32_t>(stack_.size());
    exec_.name = "gml_Script_inner";
    exec_.lines = &lines_;
    exec_.source = kSource;
    exec_.current = 12;  // in the pair at 8
    exec_.depth = 2;
    uint8_t* top = VM_StackTop(&exec_);
    uint8_t* base = top - 64 - VM_CALL_FRAME_SIZE;
    uint8_t* outer = base - 96 - VM_CALL_FRAME_SIZE;
    uint8_t* inner = outer - 96 - VM_CALL_FRAME_SIZE;
    CVMCallFrame baseFrame{};
    baseFrame.callerFrame = -1;
    VM_WriteFrame(base, baseFrame);
    CVMCallFrame outerFrame{};  // keeps the caller's caller: no line table
    outerFrame.buffer = &lines_;
    outerFrame.name = "gml_Object_obj_a_Create_0";
    outerFrame.returnPc = 20;
    outerFrame.callerFrame = static_cast<int32_t>(top - base);
    VM_WriteFrame(outer, outerFrame);
    CVMCallFrame innerFrame{};  // keeps the caller
    innerFrame.buffer = &lines_;
    innerFrame.lines = &lines_;
    innerFrame.source = kSource;
    innerFrame.name = "gml_Script_outer";
    innerFrame.returnPc = 16;
    innerFrame.callerFrame = static_cast<int32_t>(top - outer);
    VM_WriteFrame(inner, innerFrame);
    exec_.frame = inner;
  }
  // The table's words are the test's own.
  void TearDown() override { lines_.code = nullptr; }

  std::vector<int32_t> pairs_;
  VMBuffer lines_;
  std::vector<uint8_t> stack_;
  CVMExec exec_{};
};

TEST_F(VmMemoryLogTest, PositionsNameEachCodeEntryAndItsLine) {
  MemoryLogPosition out[8];
  ASSERT_EQ(VM_MemoryLogPositions(&exec_, out, 8), 3u);
  const std::pair<std::string, int32_t> expected[] = {
      {"gml_Script_inner", LineAt(PosOf("line 3"))},
      {"gml_Script_outer", LineAt(PosOf("line 5"))},
      {"gml_Object_obj_a_Create_0", -1},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].codeName, expected[i].first) << i;
    EXPECT_EQ(out[i].line, expected[i].second) << i;
  }
  // Fewer entries than positions: the count stays whole, nothing is written
  // past the room given.
  MemoryLogPosition few[2] = {{"untouched", 99}, {"untouched", 99}};
  EXPECT_EQ(VM_MemoryLogPositions(&exec_, few, 1), 3u);
  EXPECT_STREQ(few[0].codeName, "gml_Script_inner");
  EXPECT_STREQ(few[1].codeName, "untouched");
  EXPECT_EQ(VM_MemoryLogPositions(nullptr, out, 8), 0u);
  // A damaged caller offset ends the walk inside the stack.
  CVMCallFrame inner = VM_ReadFrame(exec_.frame);
  inner.callerFrame = 1 << 30;
  VM_WriteFrame(exec_.frame, inner);
  EXPECT_EQ(VM_MemoryLogPositions(&exec_, out, 8), 2u);
}

// Through the installed hooks an allocation made by a built-in called from
// this execution carries the built-in's name and the three positions.
TEST_F(VmMemoryLogTest, AnAllocationInsideScriptCarriesTheBuiltinAndThePositions) {
  memlog::Session session;
  ASSERT_TRUE(session.Opened());
  VM_InstallMemoryLogHooks();
  BuiltinFunction builtin{};
  builtin.name = "array_create";
  void* p = nullptr;
  {
    harness::RunningExec running(&exec_);
    harness::RunningBuiltin calling(&builtin);
    p = MM_Alloc(32);
  }
  void* outside = MM_Alloc(32);
  const std::vector<memlog::Record> records = session.Records();
  const std::vector<std::string> names = memlog::Names(records);
  auto name = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < names.size() ? names[i] : "?"; };
  const memlog::Record* r = nullptr;
  const memlog::Record* o = nullptr;
  for (const memlog::Record& each : records) {
    if (each.tag == "ALLC" && each.Address() == memlog::AddressOf(p)) r = &each;
    if (each.tag == "ALLC" && each.Address() == memlog::AddressOf(outside)) o = &each;
  }
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(name(r->TagIndex()), "array_create");
  ASSERT_EQ(r->Depth(), 3u);
  EXPECT_EQ(name(r->PairName(0)), "gml_Script_inner");
  EXPECT_EQ(r->PairLine(0), 3);
  EXPECT_EQ(name(r->PairName(1)), "gml_Script_outer");
  EXPECT_EQ(r->PairLine(1), 5);
  EXPECT_EQ(name(r->PairName(2)), "gml_Object_obj_a_Create_0");
  EXPECT_EQ(r->PairLine(2), -1);
  // With no execution running and no built-in: no tag, no positions.
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->TagIndex(), -1);
  EXPECT_EQ(o->Depth(), 0u);
  MM_Free(p);
  MM_Free(outside);
}

}  // namespace
