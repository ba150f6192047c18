// The stack-kind check of prepared code: blocks whose instructions would read
// one kind of stack item where the code pushed another are refused, the
// forms the compiler emits are accepted, and what only run time knows is
// checked when it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/package_image.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_verify.h"
#include "vm_program.h"

namespace {

using vmtest::Program;
using vmtest::Words;

class VmVerify : public vmtest::ErrorCapture {
 protected:
  void SetUp() override {
    ErrorCapture::SetUp();
    counts_.Locals(4);
    strings_.emplace(g_StringTable, 100);
  }
  harness::VariableCounts counts_;
  std::optional<harness::PackageStrings> strings_;
  RValue Run(Program& p, int32_t start = 0) {
    RValue result = RValue_MakeReal(-12345.0);
    VM_ExecuteBuffer(p.buffer.get(), "t", start, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    return result;
  }
};

TEST_F(VmVerify, ItemsReadAsAnotherKindAreRefused) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  const Case cases[] = {
      // Raw numbers dropped as a value: the value's kind and pointer would be the package's.
      {"push.i 1\npush.i 0\npush.l 0x4141414141414141\npopz.v", "stack item of another kind at position 28"},
      {"push.d 1\npush.d 2\nconv.v.d", "stack item of another kind"},
      {"push.d 1\npush.d 2\nadd.v.v", "stack item of another kind"},
      {"push.d 1\npush.d 2\nret.v", "stack item of another kind"},
      {"push.d 1\npush.d 2\npush.d 3\npush.d 4\ncall.v 0", "stack item of another kind"},
      {"push.d 1\npush.d 2\npop.v.v local.#100001", "stack item of another kind"},
      {"push.l 1\npush.l 2\npush.i.e 0\npop.i.v local.#100001[]", "stack item of another kind"},
      {"push.d 1\npush.d 2\ndup.v 0", "stack item of another kind"},
      {"push.d 1\npush.d 2\npush.v stackobj.#100001", "stack item of another kind"},
      // A value read as a raw number or a string, and the other way round.
      {"push.d 1\nconv.d.v\nbt x\nx: exit", "stack item of another kind"},
      {"push.d 1\nconv.d.v\npushenv e\ne: popenv e", "stack item of another kind"},
      {"push.d 1\nconv.d.v\npush.i.e 0\nadd.i.d", "stack item of another kind"},
      {"push.s 0\npopz.i", "stack item of another kind"},
      {"push.i.e 1\npopz.s", "stack item of another kind"},
      // Raw copies and shuffles must move whole items, never a part of a value.
      {"push.d 1\nconv.d.v\ndup.d 1", "stack item of another kind"},
      {"push.d 1\ndup.i 0", "dup splits a stack item"},
      {"push.d 1\nconv.d.v\npush.i.e 1\npop.e.i 2", "stack shuffle splits a stack item"},
      {"push.d 1\nconv.d.v\npop.e.v 0xFF00", "stack shuffle outside the pushed items"},
      // Paths that meet: the same depth with other kinds, or other depths
      // followed by a read of what differs.
      {"push.i.e 1\nbt a\npush.i.e 2\nb j\na: push.d 2\nj: popz.i", "stack items of different kinds where paths meet"},
      {"push.i.e 1\nbt a\npush.i.e 2\na: popz.i", "stack item whose kind differs between paths"},
      {"push.i.e 0\ntop: push.i.e 1\npopz.i\npopz.i\nb top", "stack item whose kind differs between paths"},
      // Reads through a with-block's frame.
      {"push.i.e -1\npushenv e\npopz.v\ne: popenv e", "stack item of another kind"},
      // Deletes and declarations whose scope comes from the stack.
      {"push.i.e -7\npop.v.8 stack.#100001", "delete through an instance taken from the stack"},
      {"push.i.e -12\npop.v.9 stack.#100001", "declaration through an instance taken from the stack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Program p(c.text);
    EXPECT_FALSE(p.buffer->Prepare());
    EXPECT_NE(std::string(p.buffer->checkError).find(c.fragment), std::string::npos) << p.buffer->checkError;
    errors.clear();
    RValue r = Run(p);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Damaged bytecode in t: ", 0), 0u) << errors[0];
    EXPECT_EQ(r.val, -12345.0);
  }
}

TEST_F(VmVerify, CompilerShapedCodeIsAccepted) {
  struct Case {
    const char* name;
    const char* text;
    double result;
  };
  const Case cases[] = {
      {"counting loop", R"(
        push.i.e 0
        pop.v.i local.#100001
  top:  push.l.v local.#100001
        push.i.e 10
        set.i.v lt
        bf done
        push.l.v local.#100001
        push.i.e 1
        add.i.v
        pop.v.v local.#100001
        b top
  done: push.l.v local.#100001
)",
       10},
      {"array element read-modify-write", R"(
        push.i.e 5
        conv.i.v
        push.i.e -7
        push.i.e 3
        break -1
        pop.v.v stack.#100001[]
        push.i.e -7
        push.i.e 3
        dup.i 1
        push.v stack.#100001[]
        push.d 2.5
        add.d.v
        pop.i.v stack.#100001[]
        push.i.e -7
        push.i.e 3
        push.v stack.#100001[]
)",
       7.5},
      {"switch keeps its value across the cases", R"(
        push.i.e 2
        conv.i.v
        dup.v 0
        push.i.e 1
        set.i.v eq
        bt one
        dup.v 0
        push.i.e 2
        set.i.v eq
        bt two
        b end
  one:  push.d 10
        pop.v.d local.#100001
        b end
  two:  push.d 20
        pop.v.d local.#100001
        b end
  end:  popz.v
        push.l.v local.#100001
)",
       20},
      {"with-block with break and continue", R"(
        push.d 0
        pop.v.d local.#100001
        push.i.e -1
        pushenv end
  body: push.l.v local.#100001
        push.i.e 1
        add.i.v
        pop.v.v local.#100001
        push.i.e 1
        bt out
        b end
  out:  popenv exit
        b after
  end:  popenv body
  after: push.l.v local.#100001
)",
       1},
      {"a function body skipped by a branch, dead code after a jump", R"(
        b skip
  fn:   push.i.e 1
        conv.i.v
        ret.v
        popz.v
  skip: push.d 4
        conv.d.v
        exit.i
        push.i.e 9
        popz.i
)",
       4},
      {"conditional value through both arms", R"(
        push.i.e 1
        bf else
        push.d 3
        b join
  else: push.d 4
  join: conv.d.v
)",
       3},
      {"swap of values and a value moved under four ints", R"(
        push.d 1
        conv.d.v
        push.d 2
        conv.d.v
        dup.v 0x0111
        popz.v
        push.i.e 1
        push.i.e 2
        push.i.e 3
        push.i.e 4
        push.d 9
        conv.d.v
        pop.e.v 4
        popz.i
        popz.i
        popz.i
        popz.i
        popz.v
)",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.text);
    ASSERT_TRUE(p.buffer->Prepare()) << p.buffer->checkError;
    errors.clear();
    RValue r = Run(p);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(r.Kind(), KIND_NUMBER);
    EXPECT_EQ(r.val, c.result);
    RValue_Free(&r);
  }
}

TEST_F(VmVerify, RawItemsLeftOnTopAreNoResult) {
  // The same 16 bytes as a value would carry the package's kind and pointer.
  const char* const texts[] = {
      "push.i 1\npush.i 0\npush.l 0x4141414141414141",
      "push.i 1\npush.i 0\npush.l 0x4141414141414141\nexit.i",
      "push.l 1\npush.l 0x4141414141414141\npush.i.e 1\nbt end\npopz.l\npopz.l\nend:",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Program p(text);
    ASSERT_TRUE(p.buffer->Prepare()) << p.buffer->checkError;
    RValue r = Run(p);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(r.val, -12345.0);
  }
  // A value on top is still the result, with raw items below it.
  Program value("push.l 0x4141414141414141\npush.d 6\nconv.d.v\nexit.i");
  EXPECT_EQ(Run(value).val, 6.0);
}

TEST_F(VmVerify, EntriesAreCheckedWhenARunFirstStartsThere) {
  // Code no path from the start reaches is checked only when a run starts in it.
  Program p(R"(
        push.d 1
        conv.d.v
        exit.i
  good: push.d 2
        conv.d.v
        exit.i
  bad:  push.i.e 1
        push.i.e 2
        push.l 3
        popz.v
)");
  ASSERT_TRUE(p.buffer->Prepare()) << p.buffer->checkError;
  EXPECT_EQ(Run(p).val, 1.0);
  EXPECT_EQ(Run(p, (int32_t)p.labels.at("good")).val, 2.0);
  EXPECT_TRUE(errors.empty());
  RValue r = Run(p, (int32_t)p.labels.at("bad"));
  EXPECT_EQ(r.val, -12345.0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Damaged bytecode in t: stack item of another kind at position 60");
  errors.clear();
  EXPECT_EQ(Run(p).val, 1.0);  // the other entries stay usable
  EXPECT_TRUE(errors.empty());
}

TEST_F(VmVerify, AStackInstanceNamingAStackObjectStopsWhenItRuns) {
  // push.i -9, then push.v with its instance from the stack: which values it
  // would take is known only at run time.
  Program p(Words({0x8402FFF7, 0xC0050000, 0x80000000u | 100001}));
  ASSERT_TRUE(p.buffer->Prepare()) << p.buffer->checkError;
  RValue r = Run(p);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Damaged bytecode in t: stack object instance taken from the stack at 4");
  EXPECT_EQ(r.val, -12345.0);
}

// The check assumes the room of each operator's result from its types; the
// handlers must agree for every pair of raw types they accept.
TEST_F(VmVerify, OperatorResultsTakeTheRoomTheCheckAssumes) {
  const int32_t types[] = {VM_TYPE_DOUBLE, VM_TYPE_FLOAT, VM_TYPE_INT, VM_TYPE_LONG,
                           VM_TYPE_BOOL,   VM_TYPE_STRING, VM_TYPE_IMMEDIATE};
  std::vector<uint8_t> stack(4096);
  int checked = 0;
  auto push = [](uint8_t* sp, int32_t type) {
    switch (type) {
      case VM_TYPE_DOUBLE: return VM_PushF64(sp, 3.0);
      case VM_TYPE_FLOAT: return VM_PushF32(sp, 3.0f);
      case VM_TYPE_LONG: return VM_PushI64(sp, 3);
      case VM_TYPE_STRING: return VM_PushString(sp, RefString_Create("ab"));
      default: return VM_PushI32(sp, 3);
    }
  };
  for (int32_t h = VMH_CONV; h <= VMH_SET; ++h) {
    bool unary = h == VMH_NEG || h == VMH_NOT || h == VMH_CONV;
    for (int32_t t1 : types) {
      for (int32_t t2 : types) {
        if (unary && h != VMH_CONV && t2 != t1) continue;
        uint32_t word = ((uint32_t)h << 24) | ((uint32_t)t2 << 20) | ((uint32_t)t1 << 16);
        if (h == VMH_SET) word |= 3u << 8;  // eq
        CVMExec exec{};
        exec.stackBase = stack.data();
        exec.stackSize = (int32_t)stack.size();
        exec.name = "t";
        uint8_t* top = stack.data() + stack.size();
        exec.frame = top;
        uint8_t* sp = top;
        if (!unary) sp = push(sp, t2);
        sp = push(sp, t1);
        errors.clear();
        int32_t handles = VM_StringHandleLiveCount() - (t1 == VM_TYPE_STRING) - (!unary && t2 == VM_TYPE_STRING);
        uint8_t* after = g_VMDispatch[h](word, sp, nullptr, &exec);
        if (exec.aborted || !errors.empty()) continue;  // refused at run time
        SCOPED_TRACE(testing::Message() << "handler " << h << " T1 " << t1 << " T2 " << t2);
        int32_t room = VM_OperatorResultRoom(word);
        EXPECT_EQ(top - after, room);
        if (VM_StringHandleLiveCount() > handles) VM_PopString(after, nullptr);  // a string result
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
