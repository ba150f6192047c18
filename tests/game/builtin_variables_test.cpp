// The built-in variables of instances and arguments: their ids, the index,
// conversion and flag rules through the variable access layer, the side
// effects of the setters, read-only and failing variables, the argument
// family (missing arguments, writes beyond the passed count, array copies),
// and the depth re-sort that keeps the order of equal depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "script/variables.h"
#include "object_world.h"
#include "sprite_fixture.h"
#include "game/builtin_var_rules.h"
#include "game/instance_variables.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_decode.h"
#include "game/collision_index.h"
#include "vm_program.h"

namespace {

class BuiltinVariablesTest : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    Variable_InitBuiltIns();
    AddObject(0, -1, "obj");
    self = Create(0);
  }
  void TearDown() override {
    Variable_FreeBuiltIns();
    Sprite_Reset();
    World::TearDown();
  }
  static int32_t Id(const char* name) {
    int32_t id = Variable_FindBuiltIn(name);
    EXPECT_GE(id, 0) << name;
    return id;
  }
  RValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE, CInstance* on = nullptr) {
    RValue r = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetValue(on ? on : self, Id(name), index, &r)) << name;
    return r;
  }
  double Num(const char* name, int32_t index = ARRAY_INDEX_NONE) {
    RValue r = Get(name, index);
    EXPECT_EQ(r.Kind(), (uint32_t)KIND_NUMBER) << name;
    return r.val;
  }
  bool Set(const char* name, RValue v, int32_t index = ARRAY_INDEX_NONE) {
    return Variable_SetValue(self, Id(name), index, &v);
  }
  bool Set(const char* name, double v, int32_t index = ARRAY_INDEX_NONE) {
    return Set(name, RValue_MakeReal(v), index);
  }
  CInstance* self = nullptr;
};

TEST_F(BuiltinVariablesTest, IdsFollowTheRegistrationOrder) {
  EXPECT_EQ(Variable_FindBuiltIn("x"), 0);
  EXPECT_EQ(Variable_FindBuiltIn("alarm"), 15);
  EXPECT_EQ(Variable_FindBuiltIn("layer"), 85);
  EXPECT_EQ(g_FirstGlobalBuiltinVar, 86);
  EXPECT_EQ(Variable_FindBuiltIn("argument_relative"), 86);
  EXPECT_EQ(Variable_FindBuiltIn("argument15"), 103);
  EXPECT_EQ(Variable_FindBuiltIn("undefined"), 108);
  // The game-wide variables follow (their own test checks them).
  EXPECT_EQ(Variable_FindBuiltIn("room"), 109);
  EXPECT_EQ(g_BuiltinVarCount, 204);
  // A second start-up registers the same set again, not twice.
  Variable_InitBuiltIns();
  EXPECT_EQ(g_BuiltinVarCount, 204);
}

// Writes and what reads back, by the rules of each kind of field.
TEST_F(BuiltinVariablesTest, WrittenValuesReadBackByTheirRules) {
  struct Case {
    const char* name;
    double written;
    int32_t index;
    const char* readName;
    int32_t readIndex;
    double read;
  } cases[] = {
      {"x", 12.25, ARRAY_INDEX_NONE, "x", 3, 12.25},            // the index of a plain variable is ignored
      {"xstart", 0.1, ARRAY_INDEX_NONE, "xstart", ARRAY_INDEX_NONE, (double)0.1f},  // single precision
      {"alarm", 10.5, 3, "alarm", 3, 10},                       // rounded, halves to even
      {"alarm", 11.5, 4, "alarm", 4, 12},
      {"alarm", 5, 12, "alarm", 0, 5},                          // outside 0..11: element 0
      {"alarm", 6, -1, "alarm", -3, 6},
      {"alarm", 7, ARRAY_INDEX_NONE, "alarm", 0, 7},
      {"visible", -1, ARRAY_INDEX_NONE, "visible", ARRAY_INDEX_NONE, 1},  // non-zero rule
      {"visible", 0.4, ARRAY_INDEX_NONE, "visible", ARRAY_INDEX_NONE, 0},
      {"solid", 0.6, ARRAY_INDEX_NONE, "solid", ARRAY_INDEX_NONE, 1},
      {"timeline_running", 0.5, ARRAY_INDEX_NONE, "timeline_running", ARRAY_INDEX_NONE, 0},  // rounded rule
      {"timeline_running", 0.51, ARRAY_INDEX_NONE, "timeline_running", ARRAY_INDEX_NONE, 1},
      {"timeline_loop", 2.5, ARRAY_INDEX_NONE, "timeline_loop", ARRAY_INDEX_NONE, 1},
      {"direction", -90, ARRAY_INDEX_NONE, "direction", ARRAY_INDEX_NONE, 270},
      {"direction", 720, ARRAY_INDEX_NONE, "direction", ARRAY_INDEX_NONE, 0},
      {"path_position", 1.5, ARRAY_INDEX_NONE, "path_position", ARRAY_INDEX_NONE, 1},
      {"path_position", -2, ARRAY_INDEX_NONE, "path_position", ARRAY_INDEX_NONE, 0},
      {"path_endaction", 7.5, ARRAY_INDEX_NONE, "path_endaction", ARRAY_INDEX_NONE, 8},
      // Narrowed, 4294967295 becomes 2^32, outside int32: the hardware value 0x80000000.
      {"image_blend", 4294967295.0, ARRAY_INDEX_NONE, "image_blend", ARRAY_INDEX_NONE, 2147483648.0},
      {"image_blend", 0xFF00FF, ARRAY_INDEX_NONE, "image_blend", ARRAY_INDEX_NONE, 0xFF00FF},
      {"mask_index", 2.5, ARRAY_INDEX_NONE, "mask_index", ARRAY_INDEX_NONE, 2},
      {"sprite_index", 3.9, ARRAY_INDEX_NONE, "sprite_index", ARRAY_INDEX_NONE, 3},  // truncated
      {"image_single", 2, ARRAY_INDEX_NONE, "image_speed", ARRAY_INDEX_NONE, 0},
      {"image_single", -1, ARRAY_INDEX_NONE, "image_speed", ARRAY_INDEX_NONE, 1},
      {"image_single", 4, ARRAY_INDEX_NONE, "image_single", ARRAY_INDEX_NONE, 4},
      {"layer", 7.9, ARRAY_INDEX_NONE, "layer", ARRAY_INDEX_NONE, -1},  // no such layer: off every layer
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Set(c.name, c.written, c.index)) << c.name;
    EXPECT_DOUBLE_EQ(Num(c.readName, c.readIndex), c.read) << c.name << " = " << c.written;
  }
  EXPECT_EQ(self->layerId, 7);
}

TEST_F(BuiltinVariablesTest, SettersKeepDependentState) {
  ASSERT_TRUE(Set("hspeed", 3));
  EXPECT_DOUBLE_EQ(Num("speed"), 3);
  EXPECT_DOUBLE_EQ(Num("direction"), 0);
  ASSERT_TRUE(Set("vspeed", -4));
  EXPECT_DOUBLE_EQ(Num("speed"), 5);
  // A string is parsed: x moves to 12.5 and the box follows.
  RValue text = RValue_MakeUndefined();
  RValue_InitString(&text, "12.5");
  ASSERT_TRUE(Set("x", text));
  RValue_Free(&text);
  EXPECT_DOUBLE_EQ(Num("x"), 12.5);
  EXPECT_DOUBLE_EQ(Num("bbox_left"), 12);

  // Sprite geometry scales with the instance.
  testsprite::Shape s;
  s.frames = 4;
  s.width = 16;
  s.height = 8;
  s.originX = 4;
  s.right = 15;
  s.bottom = 7;
  testsprite::Make(2, s);
  ASSERT_TRUE(Set("sprite_index", 2));
  ASSERT_TRUE(Set("image_xscale", -2));
  EXPECT_DOUBLE_EQ(Num("sprite_width"), -32);
  EXPECT_DOUBLE_EQ(Num("sprite_height"), 8);
  EXPECT_DOUBLE_EQ(Num("sprite_xoffset"), -8);
  EXPECT_DOUBLE_EQ(Num("image_number"), 4);
  // image_index past the frames resets on a sprite assignment; 3.9 stays.
  ASSERT_TRUE(Set("image_index", 7));
  ASSERT_TRUE(Set("sprite_index", 2));
  EXPECT_DOUBLE_EQ(Num("image_index"), 0);
  ASSERT_TRUE(Set("image_index", 3.9));
  ASSERT_TRUE(Set("sprite_index", 2));
  EXPECT_DOUBLE_EQ(Num("image_index"), (double)3.9f);
  ASSERT_TRUE(Set("sprite_index", 99));
  EXPECT_DOUBLE_EQ(Num("sprite_width"), 0);
  EXPECT_DOUBLE_EQ(Num("sprite_index"), 99);
}

TEST_F(BuiltinVariablesTest, DepthIsQueuedOncePerPass) {
  ASSERT_TRUE(Set("depth", 0));
  EXPECT_EQ(g_DepthChangedInstances.count, 0);  // its own value: nothing
  ASSERT_TRUE(Set("depth", 5));
  ASSERT_TRUE(Set("depth", 6));
  ASSERT_TRUE(Set("depth", 7));
  EXPECT_EQ(g_DepthChangedInstances.count, 1);
  DepthChange_Apply(&room.activeInstances);
  EXPECT_EQ(g_DepthChangedInstances.count, 0);
  ASSERT_TRUE(Set("depth", 8));
  EXPECT_EQ(g_DepthChangedInstances.count, 1);
}

// A store into x or y from bytecode: the interpreter's plain loop stores a
// changed number itself. Each store runs through the plain loop and through
// the debugger's loop (which always takes the setter), from the same place,
// with the collision tree off and on; both must leave the same place (to
// the bit), box mark, box changes, moved list and errors.
TEST_F(BuiltinVariablesTest, PlaceStoresInTheLoopMarkWhatTheSetterMarks) {
  struct Seen {
    uint32_t x = 0, y = 0;
    int dirty = 0;
    uint32_t changes = 0;
    bool moved = false;
    std::vector<std::string> errors;
    std::string result;
  };
  std::vector<std::string>& errors = capture_.Fatal();
  settings_.DebuggerEvaluating(false);
  auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto run = [&](bool routines, const std::string& text, float x, float y, bool* plainStore) {
    Collision_Reset();
    self->i_x = x;
    self->i_y = y;
    self->bboxDirty = 0;
    errors.clear();
    const uint32_t before = g_CollisionIndex.boxChanges;
    settings_.DebugServer(routines ? reinterpret_cast<void*>(1) : nullptr);
    vmtest::Program p(text);
    RValue result = RValue_MakeUndefined();
    VM_ExecuteBuffer(p.buffer.get(), "place", 0, self, self, &result, nullptr, 0, nullptr, nullptr);
    settings_.DebugServer(nullptr);
    Seen seen{bits(self->i_x), bits(self->i_y), self->bboxDirty, g_CollisionIndex.boxChanges - before, false,
              errors, result.Kind() == KIND_NUMBER ? std::to_string(result.val) : "kind " + std::to_string(result.Kind())};
    RValue_Free(&result);
    for (CInstance* i = Collision_MovedHead(); i != nullptr; i = Collision_MovedNext(i)) seen.moved |= i == self;
    for (const VMDecodedOp* op = p.buffer->decoded; plainStore != nullptr && op != nullptr && op->kind != VMF_END;
         ++op) {
      *plainStore |= op->kind == VMF_POP_SELF_BUILTIN;
    }
    return seen;
  };
  struct Case {
    const char* variable;
    float x, y;      // the place before
    const char* push;  // what is pushed and made a value (two instructions)
  } cases[] = {
      {"x", 10, 20, "push.d 12.25\nconv.d.v"},           // a new place
      {"y", 10, 20, "push.d -19.5\nconv.d.v"},
      {"x", 10, 20, "push.d 0.1\nconv.d.v"},             // narrowed to single precision
      {"x", 10, 20, "push.d 1e40\nconv.d.v"},            // beyond single precision: infinity
      {"x", 10, 20, "push.d 10\nconv.d.v"},              // the same place: nothing marked
      {"y", 10, 20, "push.d 20.0000000001\nconv.d.v"},   // differs, but not as a float
      {"x", 0, 20, "push.d -0\nconv.d.v"},               // equal to 0: the field keeps its +0
      {"x", 10, 20, "push.d nan\nconv.d.v"},             // NaN differs from everything
      {"x", nan, 20, "push.d nan\nconv.d.v"},
      {"y", nan, 20, "push.d 20\nconv.d.v"},             // the same y, but x is NaN: moved
      {"x", 10, 20, "push.s \"12.5\"\nconv.s.v"},        // a text is parsed
      {"x", 10, 20, "push.i 12\nconv.i.v"},
      {"y", 10, 20, "push.e 1\nconv.b.v"},
  };
  for (bool tree : {false, true}) {
    settings_.CollisionTree(tree);
    for (const Case& c : cases) {
      const std::string ref = "self.#" + std::to_string(Id(c.variable));
      for (const std::string& tail : {std::string("exit.i\n"), "push.v " + ref + "\nret.v\n"}) {
        const std::string text = std::string(c.push) + "\npop.v.v " + ref + "\n" + tail;
        SCOPED_TRACE(text + (tree ? " (tree)" : ""));
        bool plainStore = false;
        const Seen plain = run(false, text, c.x, c.y, &plainStore);
        const Seen routine = run(true, text, c.x, c.y, nullptr);
        // (A block that pushes a text of its own is left to the routines here.)
        if (std::string(c.push).rfind("push.s", 0) != 0) EXPECT_TRUE(plainStore);
        EXPECT_EQ(plain.x, routine.x);
        EXPECT_EQ(plain.y, routine.y);
        EXPECT_EQ(plain.dirty, routine.dirty);
        EXPECT_EQ(plain.changes, routine.changes);
        EXPECT_EQ(plain.moved, routine.moved);
        EXPECT_EQ(plain.errors, routine.errors);
        EXPECT_EQ(plain.result, routine.result);
      }
    }
  }
  // The stores above moved the instance in both loops: the box follows.
  Collision_Reset();
  const std::string x = "self.#" + std::to_string(Id("x"));
  vmtest::Program move("push.d 33.5\nconv.d.v\npop.v.v " + x + "\nexit.i\n");
  RValue result = RValue_MakeUndefined();
  VM_ExecuteBuffer(move.buffer.get(), "move", 0, self, self, &result, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(self->bboxDirty, 1);
  EXPECT_DOUBLE_EQ(Num("bbox_left"), 33);
  EXPECT_EQ(self->bboxDirty, 0);
}

// A plain variable the interpreter's loop has read and stored in place
// (x) gives its index to another variable, or to none, when the table is
// emptied and filled again: a block decoded before reads and stores the
// variable of now, as the routines do, at the old index and at one past
// the table's largest.
double s_probe = 7;
bool GetProbe(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeReal(s_probe);
  return true;
}
bool SetProbe(CInstance*, int32_t, RValue* value) {
  s_probe = RValue_ToReal(value);
  return true;
}
const BuiltinVarDef kProbe[] = {{"probe", GetProbe, SetProbe, 0, BUILTIN_VAR_PLAIN}};

TEST_F(BuiltinVariablesTest, BlocksDecodedBeforeTheTableWasFilledAgainUseTheVariablesOfNow) {
  std::vector<std::string>& errors = capture_.Fatal();
  settings_.DebuggerEvaluating(false);
  ASSERT_EQ(Id("x"), 0);
  const std::string read = "push.v self.#0\nret.v\n";
  const std::string write = "push.d 5.5\nconv.d.v\npop.v.v self.#0\npush.v self.#0\nret.v\n";
  const std::string beyond = "push.v self.#" + std::to_string(MAX_BUILTIN_VARIABLES) + "\nret.v\n";
  vmtest::Program reads(read), writes(write), outside(beyond);
  struct Seen {
    std::string result;
    std::vector<std::string> errors;
    float x;
    double probe;
  };
  auto run = [&](bool routines, vmtest::Program& p) {
    self->i_x = 3;
    s_probe = 7;
    errors.clear();
    settings_.DebugServer(routines ? reinterpret_cast<void*>(1) : nullptr);
    RValue result = RValue_MakeUndefined();
    VM_ExecuteBuffer(p.buffer.get(), "t", 0, self, self, &result, nullptr, 0, nullptr, nullptr);
    settings_.DebugServer(nullptr);
    Seen seen{result.Kind() == KIND_NUMBER ? std::to_string(result.val) : "kind " + std::to_string(result.Kind()),
              errors, self->i_x, s_probe};
    RValue_Free(&result);
    return seen;
  };
  auto same = [&](vmtest::Program& p, const std::string& text) {
    SCOPED_TRACE(text);
    const Seen plain = run(false, p);
    vmtest::Program fresh(text);
    const Seen routine = run(true, fresh);
    EXPECT_EQ(plain.result, routine.result);
    EXPECT_EQ(plain.errors, routine.errors);
    EXPECT_EQ(plain.x, routine.x);
    EXPECT_EQ(plain.probe, routine.probe);
    return plain;
  };
  // Twice each, so that the loop has found the field in use.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(same(reads, read).result, std::to_string(3.0));
    EXPECT_EQ(same(writes, write).x, 5.5f);
    EXPECT_EQ(same(outside, beyond).errors.size(), 1u);
  }
  // Index 0 now names a plain variable that is no field of the instance.
  Variable_FreeBuiltIns();
  harness::RegisterVariables(kProbe);
  EXPECT_EQ(same(reads, read).result, std::to_string(7.0));
  const Seen written = same(writes, write);
  EXPECT_EQ(written.x, 3.0f);
  EXPECT_EQ(written.probe, 5.5);
  // And then no variable at all.
  Variable_FreeBuiltIns();
  EXPECT_EQ(same(reads, read).errors.size(), 1u);
  EXPECT_EQ(same(writes, write).x, 3.0f);
  Variable_InitBuiltIns();
}

TEST_F(BuiltinVariablesTest, ReadOnlyAndFailingVariables) {
  for (const char* name : {"id", "object_index", "bbox_left", "image_number", "path_index", "argument_count",
                           "undefined", "pointer_null", "async_load"}) {
    double before = 0;
    RValue r = Get(name);
    if (r.Kind() == KIND_NUMBER) before = r.val;
    EXPECT_FALSE(Set(name, 5)) << name;
    RValue after = Get(name);
    if (after.Kind() == KIND_NUMBER) {
      EXPECT_EQ(after.val, before) << name;
    }
  }
  RValue r = RValue_MakeUndefined();
  EXPECT_FALSE(Variable_GetValue(self, Id("phy_position_x"), ARRAY_INDEX_NONE, &r));
  EXPECT_FALSE(Set("phy_rotation", 1));
  EXPECT_FALSE(Set("phy_mass", 1));
  EXPECT_FALSE(Variable_GetValue(self, Id("phy_mass"), ARRAY_INDEX_NONE, &r));
  EXPECT_DOUBLE_EQ(Num("async_load"), -1);
  EXPECT_DOUBLE_EQ(Num("webgl_enabled"), 1);
  // The multisample counts the device offers, as it found them.
  for (uint32_t mask : {0u, 4u, 4u | 16u | 256u}) {
    harness::RunSettings device;
    device.MultiSampleSupport(mask);
    EXPECT_DOUBLE_EQ(Num("display_aa"), mask);
  }
  EXPECT_EQ(Get("undefined").Kind(), (uint32_t)KIND_UNDEFINED);
  RValue invalid = Get("pointer_invalid");
  EXPECT_EQ(invalid.Kind(), (uint32_t)KIND_PTR);
  EXPECT_EQ(invalid.v64, -1);
  EXPECT_EQ(Get("pointer_null").Kind(), (uint32_t)KIND_PTR);
  // The interpreter's built-in push passes no instance: instance variables
  // answer a failure, the game-wide ones their value.
  RValue none = RValue_MakeUndefined();
  EXPECT_FALSE(g_BuiltinVars[Id("x")].getter(nullptr, ARRAY_INDEX_NONE, &none));
  EXPECT_FALSE(g_BuiltinVars[Id("alarm")].setter(nullptr, 0, &none));
  EXPECT_TRUE(g_BuiltinVars[Id("async_load")].getter(nullptr, ARRAY_INDEX_NONE, &none));
  EXPECT_TRUE(g_BuiltinVars[Id("argument_count")].getter(nullptr, ARRAY_INDEX_NONE, &none));
}

// The arguments of a running script: two passed values, and a sentinel
// right behind them that no write may touch.
class ArgumentVariablesTest : public BuiltinVariablesTest {
 protected:
  void SetUp() override {
    BuiltinVariablesTest::SetUp();
    for (RValue& v : stack_) v = RValue_MakeReal(-7);
    stack_[0] = RValue_MakeReal(10);
    stack_[1] = RValue_MakeReal(20);
  }
  void TearDown() override {
    for (RValue& v : stack_) RValue_Free(&v);
    BuiltinVariablesTest::TearDown();
  }
  RValue stack_[18];
  harness::Arguments args_{stack_, 2};
};

TEST_F(ArgumentVariablesTest, ReadsOfPassedAndMissingArguments) {
  EXPECT_DOUBLE_EQ(Num("argument0"), 10);
  EXPECT_DOUBLE_EQ(Num("argument", 1), 20);
  EXPECT_DOUBLE_EQ(Num("argument_count"), 2);
  EXPECT_EQ(Get("argument2").Kind(), (uint32_t)KIND_UNDEFINED);
  EXPECT_FALSE(g_ErrorOccurred);
  // argument with an index past the count, or without one, is fatal.
  EXPECT_EQ(Get("argument", 2).Kind(), (uint32_t)KIND_UNDEFINED);
  EXPECT_NE(ErrorLast().find("illegal access of argument, argument is not provided to script"), std::string::npos);
  ResetErrors();
  Get("argument");
  EXPECT_NE(ErrorLast().find("illegal access of argument"), std::string::npos);
}

// The global object (or a struct) is no instance: the variables of the game
// and of the running script read and write through it as through an
// instance, those of an instance fail.
TEST_F(ArgumentVariablesTest, AnObjectThatIsNoInstanceReachesTheGameVariablesOnly) {
  KvObjectBase global(0, KIND_UNSET);
  RValue r = RValue_MakeUndefined();
  ASSERT_TRUE(Variable_GetValue(&global, Id("argument1"), ARRAY_INDEX_NONE, &r));
  EXPECT_EQ(r.val, 20);
  ASSERT_TRUE(Variable_GetValue(&global, Id("argument_count"), ARRAY_INDEX_NONE, &r));
  EXPECT_EQ(r.val, 2);
  ASSERT_TRUE(Variable_GetValue(&global, Id("room"), ARRAY_INDEX_NONE, &r));
  EXPECT_EQ(r.val, Num("room"));
  RValue written = RValue_MakeReal(42);
  EXPECT_TRUE(Variable_SetValue(&global, Id("score"), ARRAY_INDEX_NONE, &written));
  EXPECT_EQ(Num("score"), 42);
  EXPECT_TRUE(Variable_SetValue(&global, Id("argument0"), ARRAY_INDEX_NONE, &written));
  EXPECT_EQ(stack_[0].val, 42);
  for (const char* name : {"x", "alarm", "layer", "depth"}) {
    EXPECT_FALSE(Variable_GetValue(&global, Id(name), ARRAY_INDEX_NONE, &r)) << name;
    EXPECT_FALSE(Variable_SetValue(&global, Id(name), ARRAY_INDEX_NONE, &written)) << name;
  }
}

TEST_F(ArgumentVariablesTest, WritesStayInsideThePassedArguments) {
  ASSERT_TRUE(Set("argument", 5, 20));  // outside 0..15: argument 0
  EXPECT_DOUBLE_EQ(stack_[0].val, 5);
  ASSERT_TRUE(Set("argument1", 6));
  EXPECT_DOUBLE_EQ(stack_[1].val, 6);
  // Positions beyond the count hold no argument: the writes are dropped.
  EXPECT_TRUE(Set("argument", 9, 15));
  EXPECT_TRUE(Set("argument", 9, 2));
  EXPECT_TRUE(Set("argument5", 9));
  EXPECT_TRUE(Set("argument2", 9, 3));
  for (int k = 2; k < 18; ++k) {
    EXPECT_EQ(stack_[k].Kind(), (uint32_t)KIND_NUMBER) << k;
    EXPECT_DOUBLE_EQ(stack_[k].val, -7) << k;
  }
  EXPECT_EQ(g_ArgumentCount, 2);
}

TEST_F(ArgumentVariablesTest, ArrayArgumentIsCopiedBeforeAWrite) {
  // The caller's array, shared with the first argument.
  RValue callerArray = RValue_MakeUndefined();
  RValue one = RValue_MakeReal(1), two = RValue_MakeReal(2);
  RValue_SetIndexed(&callerArray, &one, 0);
  RValue_SetIndexed(&callerArray, &two, 1);
  RValue_Free(&stack_[0]);
  RValue_Copy(&stack_[0], &callerArray);
  // argument0[1] reads the element; argument[1] the second argument.
  EXPECT_DOUBLE_EQ(Num("argument0", 1), 2);
  EXPECT_DOUBLE_EQ(Num("argument", 1), 20);
  ASSERT_TRUE(Set("argument0", 99, 1));
  EXPECT_DOUBLE_EQ(Num("argument0", 1), 99);
  RValue element = RValue_MakeUndefined();
  ASSERT_TRUE(RValue_GetIndexed(&element, &callerArray, 1));
  EXPECT_DOUBLE_EQ(element.val, 2);  // the caller's array is unchanged
  RValue_Free(&callerArray);
}

TEST_F(ArgumentVariablesTest, MisalignedArgumentsAreReadAndWrittenWhole) {
  // The interpreter's stack items are 4-byte aligned.
  alignas(16) uint8_t raw[16 * 3 + 4];
  RValue values[2] = {RValue_MakeReal(1.5), RValue_MakeReal(2.5)};
  std::memcpy(raw + 4, values, sizeof values);
  args_.Set(reinterpret_cast<RValue*>(raw + 4), 2);
  EXPECT_DOUBLE_EQ(Num("argument1"), 2.5);
  ASSERT_TRUE(Set("argument0", 8));
  RValue back;
  std::memcpy(&back, raw + 4, sizeof back);
  EXPECT_DOUBLE_EQ(back.val, 8);
  args_.Set(stack_, 2);
}

// ---- depth re-sort ----

TEST_F(BuiltinVariablesTest, DepthResortMatchesOneByOneInsertion) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> depth(-5, 5);
  for (int changed : {3, 40}) {  // the one-by-one path and the merge
    room.Clear();
    std::vector<CInstance*> all;
    for (int k = 0; k < 60; ++k) all.push_back(Create(0, (float)depth(rng)));
    std::vector<CInstance*> order = all;
    std::shuffle(order.begin(), order.end(), rng);
    order.resize((size_t)changed);
    for (CInstance* i : order) i->SetDepth((float)depth(rng) + 0.5f * (i->i_depth == 0));
    // The reference: each changed instance unlinked and inserted in queue order.
    std::vector<int32_t> expected;
    {
      RoomInstanceChain copy;
      for (CInstance* p = room.activeInstances.head; p; p = p->roomListNext) expected.push_back(p->i_id);
      // Model the list as ids with their list depths.
      std::vector<std::pair<int32_t, float>> list;
      for (CInstance* p = room.activeInstances.head; p; p = p->roomListNext) list.push_back({p->i_id, p->listDepth});
      for (int32_t k = 0; k < g_DepthChangedInstances.count; ++k) {
        CInstance* c = g_DepthChangedInstances.items[k];
        list.erase(std::find_if(list.begin(), list.end(), [c](auto& e) { return e.first == c->i_id; }));
        auto at = list.end();
        while (at != list.begin() && std::prev(at)->second > c->i_depth) --at;
        list.insert(at, {c->i_id, c->i_depth});
      }
      expected.clear();
      for (auto& e : list) expected.push_back(e.first);
    }
    DepthChange_Apply(&room.activeInstances);
    std::vector<int32_t> got;
    CInstance* last = nullptr;
    for (CInstance* p = room.activeInstances.head; p; p = p->roomListNext) {
      got.push_back(p->i_id);
      EXPECT_EQ(p->roomListPrev, last);
      last = p;
    }
    EXPECT_EQ(room.activeInstances.tail, last);
    EXPECT_EQ(room.activeInstances.count, 60);
    EXPECT_EQ(got, expected) << changed;
  }
}

}  // namespace
