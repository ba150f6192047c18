// Script functions that the object model's array methods call back: the
// Arguments object a callee gets only when its code can see it, the locals
// a call frees, and collections that run between the calls of one sort or
// walk while the values sit on the machine stack.
#include <string>
#include <vector>

#include "package_fixture.h"
#include "package_source.h"
#include "script/object_model/js_object_model.h"

namespace {

// code_light names no `arguments`: its functions read their arguments from
// the frame. code_full names it, so each call of its function makes one.
const char kSource[] = R"(format 15
general
  object_model
  rooms 0
end
instance v 200
instance sort 201
instance map 202
instance forEach 203
instance length 204
code code_light
    exit.i
.entry fn_by_v args=2
    call.i @@NewObject@@, 0
    popz.v
    push.v argscope.#0
    push.v stackobj.v
    push.v argscope.#1
    push.v stackobj.v
    sub.v.v
    ret.v
.entry fn_sort_by_v args=1
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    push.v argscope.#0
    push.v argscope.#0
    push.v stackobj.sort
    call.v 1
    ret.v
.entry fn_index args=1
    push.v argscope.#1
    ret.v
.entry fn_wrap args=1
    push.v argscope.#0
    push.s "v"
    conv.s.v
    call.i @@NewObject@@, 2
    ret.v
.entry fn_hold_while_mapping args=2
    call.i @@NewObject@@, 0
    push.i 1
    conv.i.v
    call.i array_create, 2
    push.v argscope.#1
    push.v argscope.#0
    push.v argscope.#0
    push.v stackobj.map
    call.v 1
    popz.v
    ret.v
.entry fn_fourth args=1
    push.v argscope.#3
    ret.v
.entry fn_map_with args=2
    push.v argscope.#1
    push.v argscope.#0
    push.v argscope.#0
    push.v stackobj.map
    call.v 1
    ret.v
.entry fn_for_each_with args=2
    push.v argscope.#1
    push.v argscope.#0
    push.v argscope.#0
    push.v stackobj.forEach
    call.v 1
    ret.v
end
code code_full
    exit.i
.local arguments 0
.entry fn_count_args args=1
    push.l.v local.arguments
    push.v stackobj.length
    ret.v
end
script light code_light
script by_v fn_by_v
script sort_by_v fn_sort_by_v
script index fn_index
script fourth fn_fourth
script map_with fn_map_with
script for_each_with fn_for_each_with
script wrap fn_wrap
script hold_while_mapping fn_hold_while_mapping
script full code_full
script count_args fn_count_args
)";

enum Script {
  kSortByV = 2,
  kIndex = 3,
  kFourth = 4,
  kMapWith = 5,
  kForEachWith = 6,
  kWrap = 7,
  kHoldWhileMapping = 8,
  kCountArgs = 10
};

class ScriptCallbacksTest : public pkgtest::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    std::string error;
    ASSERT_TRUE(Load(tools::build_package_from_source(kSource, "callbacks"), &error)) << error;
    ASSERT_TRUE(Script_Prepare());
  }

  // The script function of a script index, kept from the collector.
  RValue Function(int32_t script) {
    RValue f = RValue_MakeUndefined();
    JS_NewScriptFunction(&f, script);
    EXPECT_EQ(f.Kind(), KIND_OBJECT);
    Keep(f);
    return f;
  }
  // An Array of the values, kept from the collector.
  RValue Array(std::vector<RValue> values) {
    RValue a = RValue_MakeUndefined();
    Array_NewLiteral(a, nullptr, nullptr, (int)values.size(), values.data());
    Keep(a);
    return a;
  }
  void Keep(const RValue& v) { g_GlobalObject->AddObject(("kept" + std::to_string(kept_++)).c_str(), v.obj, 0); }

  // Calls the script function with the arguments from native code.
  RValue Call(int32_t script, std::vector<RValue> args) {
    RValue f = Function(script);
    RValue result = RValue_MakeUndefined();
    JS_Call(nullptr, &result, f.obj, (int32_t)args.size(), args.data());
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    return result;
  }

  static RValue Element(const RValue& array, int i) {
    RValue r = RValue_MakeUndefined();
    JS_GetValue(array.obj, &r, std::to_string(i).c_str());
    return r;
  }

  int kept_ = 0;
};

TEST_F(ScriptCallbacksTest, CalleesReadTheirArgumentsWithOrWithoutAnArgumentsObject) {
  RValue a = Array({RValue_MakeReal(7), RValue_MakeReal(8), RValue_MakeReal(9)});
  struct Case {
    Script callback;
    uint32_t kind;
    double value[3];
  } cases[] = {
      // map passes the element, its index and the store: three arguments.
      {kCountArgs, KIND_NUMBER, {3, 3, 3}},
      {kIndex, KIND_NUMBER, {0, 1, 2}},
      // Past the arguments passed: undefined, as from an Arguments object.
      {kFourth, KIND_UNDEFINED, {}},
  };
  for (const Case& c : cases) {
    RValue mapped = Call(kMapWith, {a, Function(c.callback)});
    ASSERT_EQ(mapped.Kind(), KIND_OBJECT) << c.callback;
    for (int i = 0; i < 3; ++i) {
      RValue e = Element(mapped, i);
      EXPECT_EQ(e.Kind(), c.kind) << c.callback << " element " << i;
      if (c.kind == KIND_NUMBER) {
        EXPECT_EQ(e.val, c.value[i]) << c.callback << " element " << i;
      }
    }
  }
}

TEST_F(ScriptCallbacksTest, CallbacksThatNeverSeeArgumentsLeaveNoObjectsBehind) {
  std::vector<RValue> numbers;
  for (int i = 0; i < 1000; ++i) numbers.push_back(RValue_MakeReal(i));
  RValue a = Array(numbers);
  RValue index = Function(kIndex);
  RValue counting = Function(kCountArgs);
  // Neither an Arguments object nor the locals of the calls stay.
  int64_t before = g_GcAllocatedSinceCollection;
  Call(kForEachWith, {a, index});
  EXPECT_LT(g_GcAllocatedSinceCollection - before, 10);
  // A callee that names `arguments` gets one per call.
  before = g_GcAllocatedSinceCollection;
  Call(kForEachWith, {a, counting});
  EXPECT_GE(g_GcAllocatedSinceCollection - before, 1000);
}

TEST_F(ScriptCallbacksTest, ACollectionDuringASortKeepsTheArrayAndTheValuesItMoves) {
  // Objects {v} reachable from the array alone, which sort moves out of the
  // array while it compares; every comparison leaves an object of garbage.
  constexpr int kCount = 2000;
  std::vector<RValue> objects;
  double sum = 0;
  int64_t x = 12345;
  for (int i = 0; i < kCount; ++i) {
    x = x * 16807 % 2147483647;
    RValue o = RValue_MakeUndefined();
    JS_NewObject(o, nullptr, nullptr, 0, nullptr);
    o.obj->AddReal("v", (double)(x % 100000), FLAG_ENUMERABLE | FLAG_WRITABLE | FLAG_CONFIGURABLE);
    sum += (double)(x % 100000);
    objects.push_back(o);
  }
  RValue a = Array(objects);
  objects.clear();
  uint32_t passes = g_GcPassStamp;
  g_GcCollectionThreshold = 1;  // the first comparison collects
  RValue sorted = Call(kSortByV, {a});
  EXPECT_GE(g_GcPassStamp - passes, 2u) << "collections ran during the sort";
  ASSERT_EQ(sorted.Kind(), KIND_OBJECT);
  EXPECT_EQ(sorted.obj, a.obj);
  double previous = -1, total = 0;
  for (int i = 0; i < kCount; ++i) {
    RValue e = Element(a, i);
    ASSERT_EQ(e.Kind(), KIND_OBJECT) << i;
    RValue v = RValue_MakeUndefined();
    JS_GetValue(e.obj, &v, "v");
    ASSERT_EQ(v.Kind(), KIND_NUMBER) << i;
    EXPECT_LE(previous, v.val) << i;
    previous = v.val;
    total += v.val;
  }
  EXPECT_EQ(total, sum);
}

TEST_F(ScriptCallbacksTest, ACollectionDuringAMapKeepsTheResultArrayAndWhatTheCallbacksMade) {
  // Each callback makes an object {v: element} that only map's result array
  // holds, and that array only the native result of the call. The second
  // collection comes once the threshold's worth of results is in.
  constexpr int kCount = VM_GC_MIN_THRESHOLD * 3 / 2;
  std::vector<RValue> numbers;
  for (int i = 0; i < kCount; ++i) numbers.push_back(RValue_MakeReal(i));
  RValue a = Array(numbers);
  uint32_t passes = g_GcPassStamp;
  g_GcCollectionThreshold = 1;  // every call collects first
  RValue mapped = Call(kMapWith, {a, Function(kWrap)});
  EXPECT_GE(g_GcPassStamp - passes, 2u) << "collections ran during the map";
  ASSERT_EQ(mapped.Kind(), KIND_OBJECT);
  Keep(mapped);
  for (int i = 0; i < kCount; ++i) {
    RValue e = Element(mapped, i);
    ASSERT_EQ(e.Kind(), KIND_OBJECT) << i;
    RValue v = RValue_MakeUndefined();
    JS_GetValue(e.obj, &v, "v");
    ASSERT_EQ(v.Kind(), KIND_NUMBER) << i;
    EXPECT_EQ(v.val, i);
  }
}

TEST_F(ScriptCallbacksTest, ACollectionDuringAMapKeepsWhatAScriptArrayOnTheValueStackHolds) {
  // The calling script keeps array_create(1, {}) on its value stack across the
  // map: the object is reachable only through that array.
  RValue a = Array({RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)});
  uint32_t passes = g_GcPassStamp;
  g_GcCollectionThreshold = 1;  // every call collects first
  RValue held = Call(kHoldWhileMapping, {a, Function(kWrap)});
  EXPECT_GE(g_GcPassStamp - passes, 1u) << "collections ran during the map";
  ASSERT_EQ(held.Kind(), KIND_ARRAY);
  ASSERT_NE(held.arr, nullptr);
  ASSERT_EQ(held.arr->rowCount, 1);
  ASSERT_EQ(held.arr->rows[0].length, 1);
  const RValue& element = held.arr->rows[0].elements[0];
  ASSERT_EQ(element.Kind(), KIND_OBJECT);
  EXPECT_GE(element.obj->tableIndex, 0) << "the object the array holds was freed";
  RValue_Free(&held);
}

TEST_F(ScriptCallbacksTest, ALongWalkOfCallbacksKeepsItsGarbageBounded) {
  // Each call of count_args makes an Arguments object and its store; the
  // collections between calls keep the live objects near the threshold.
  constexpr int kCount = 3 * VM_GC_MIN_THRESHOLD;
  std::vector<RValue> numbers(kCount, RValue_MakeReal(1));
  RValue a = Array(numbers);
  int32_t live = g_GlobalObjectCount;
  uint32_t passes = g_GcPassStamp;
  Call(kForEachWith, {a, Function(kCountArgs)});
  EXPECT_GE(g_GcPassStamp - passes, 2u);
  EXPECT_LT(g_GlobalObjectCount - live, 2 * VM_GC_MIN_THRESHOLD);
}

}  // namespace
