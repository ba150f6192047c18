// Script functions that the object model's array methods call back: the
// Arguments object a callee gets only when its code can see it, the locals
// a call frees, and collections that run between the calls of one sort or
// walk while the values sit on the machine stack.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/run_settings.h"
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
instance push 205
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
.entry fn_this args=1
    push.v self.v
    ret.v
.entry fn_throw_at_2 args=1
    push.v argscope.#0
    push.i.e 2
    conv.i.v
    set.v.v eq
    bf fine
    push.v argscope.#0
    call.i @@throw@@, 1
    popz.v
  fine:
    push.v argscope.#0
    ret.v
.entry fn_map_this_with args=3
    push.v argscope.#2
    push.v argscope.#1
    push.v argscope.#0
    push.v argscope.#0
    push.v stackobj.map
    call.v 2
    ret.v
end
code code_closures
    exit.i
.local arguments 0
.local n 1
.entry fn_keep args=1
    push.v argscope.#0
    pop.v.v local.n
    push.i 100016
    conv.i.v
    call.i @@script_ref@@, 1
    ret.v
.entry fn_kept args=0
    push.v closure.#100001
    ret.v
.entry fn_make_swap args=0
    push.i.e 0
    conv.i.v
    pop.v.v local.n
    push.i 100018
    conv.i.v
    call.i @@script_ref@@, 1
    ret.v
.entry fn_swap args=1
    push.v closure.#100001
    push.v argscope.#0
    pop.v.v local.n
    ret.v
.entry fn_make_logged args=1
    push.v argscope.#0
    pop.v.v local.n
    push.i 100020
    conv.i.v
    call.i @@script_ref@@, 1
    ret.v
.entry fn_logged args=2
    push.v argscope.#0
    push.v closure.#100001
    push.v closure.#100001
    push.v stackobj.push
    call.v 1
    popz.v
    push.v argscope.#1
    push.v closure.#100001
    push.v closure.#100001
    push.v stackobj.push
    call.v 1
    popz.v
    push.v argscope.#0
    push.v argscope.#1
    sub.v.v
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
script this fn_this
script throw_at_2 fn_throw_at_2
script map_this_with fn_map_this_with
script closures code_closures
script keep fn_keep
script kept fn_kept
script make_swap fn_make_swap
script swap fn_swap
script make_logged fn_make_logged
script logged fn_logged
)";

enum Script {
  kSortByV = 2,
  kIndex = 3,
  kFourth = 4,
  kMapWith = 5,
  kForEachWith = 6,
  kWrap = 7,
  kHoldWhileMapping = 8,
  kCountArgs = 10,
  kThis = 11,
  kThrowAt2 = 12,
  kMapThisWith = 13,
  kKeep = 15,
  kMakeSwap = 17,
  kMakeLogged = 19,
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

  // Objects {v} of the values, and the v of each element of an Array.
  static std::vector<RValue> ObjectsWithV(const std::vector<double>& values) {
    std::vector<RValue> out;
    for (double v : values) {
      RValue o = RValue_MakeUndefined();
      JS_NewObject(o, nullptr, nullptr, 0, nullptr);
      o.obj->AddReal("v", v, FLAG_ENUMERABLE | FLAG_WRITABLE | FLAG_CONFIGURABLE);
      out.push_back(o);
    }
    return out;
  }
  static std::vector<double> VOfEach(const RValue& array) {
    std::vector<double> out;
    for (RValue e = Element(array, 0); e.Kind() == KIND_OBJECT; e = Element(array, (int)out.size())) {
      RValue v = RValue_MakeUndefined();
      JS_GetValue(e.obj, &v, "v");
      out.push_back(v.Kind() == KIND_NUMBER ? v.val : NAN);
    }
    return out;
  }
  // The elements of an Array as numbers (NaN for any other value).
  static std::vector<double> Numbers(const RValue& array) {
    RValue length = RValue_MakeUndefined();
    JS_GetValue(array.obj, &length, "length");
    std::vector<double> out;
    for (int i = 0; i < (int)length.val; ++i) {
      RValue e = Element(array, i);
      out.push_back(e.Kind() == KIND_NUMBER ? e.val : NAN);
    }
    return out;
  }
  static std::vector<RValue> Values(const std::vector<double>& numbers) {
    std::vector<RValue> out;
    for (double n : numbers) out.push_back(RValue_MakeReal(n));
    return out;
  }
  // array.sort(comparison) from native code.
  static void Sort(const RValue& array, RValue comparison) {
    RValue sort = RValue_MakeUndefined();
    JS_GetValue(array.obj, &sort, "sort");
    ASSERT_EQ(sort.Kind(), KIND_OBJECT);
    RValue result = RValue_MakeUndefined();
    JS_Call(array.obj, &result, sort.obj, 1, &comparison);
  }

  int kept_ = 0;
};

// The pairs a native comparison is asked, in order.
std::vector<double> s_comparedPairs;
void RecordingCompare(RValue& r, CInstance*, CInstance*, int, RValue* a) {
  s_comparedPairs.push_back(a[0].val);
  s_comparedPairs.push_back(a[1].val);
  JS_SetResultNumber(r, a[0].val - a[1].val);
}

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

TEST_F(ScriptCallbacksTest, TracedCallsTakeTheGeneralEntryAndAnswerAlike) {
  // Tracing prints every entry: the calls cannot keep their entry state and
  // each gets locals of its own.
  RValue a = Array(Values({7, 8, 9}));
  for (uint8_t tracing : {0, 1}) {
    settings_.TraceScriptCalls(tracing != 0);
    RValue indexes = Call(kMapWith, {a, Function(kIndex)});
    RValue swap = Call(kMakeSwap, {});
    Keep(swap);
    RValue swapped = Call(kMapWith, {a, swap});
    settings_.TraceScriptCalls(false);
    EXPECT_EQ(Numbers(indexes), (std::vector<double>{0, 1, 2})) << (int)tracing;
    EXPECT_EQ(Numbers(swapped), (std::vector<double>{0, 0, 0})) << (int)tracing;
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
  std::vector<double> values;
  int64_t x = 12345;
  for (int i = 0; i < kCount; ++i) {
    x = x * 16807 % 2147483647;
    values.push_back((double)(x % 100000));
  }
  RValue a = Array(ObjectsWithV(values));
  uint32_t passes = g_GcPassStamp;
  settings_.GcCollectionThreshold(1);  // the first comparison collects
  RValue sorted = Call(kSortByV, {a});
  EXPECT_GE(g_GcPassStamp - passes, 2u) << "collections ran during the sort";
  ASSERT_EQ(sorted.Kind(), KIND_OBJECT);
  EXPECT_EQ(sorted.obj, a.obj);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(VOfEach(a), values);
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
  settings_.GcCollectionThreshold(1);  // every call collects first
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
  settings_.GcCollectionThreshold(1);  // every call collects first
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

TEST_F(ScriptCallbacksTest, AScriptComparisonIsAskedTheNativeComparisonsPairsInTheirOrder) {
  // Ties and a run out of order, so that the partitioning moves both ways.
  const std::vector<double> data = {5, 3, 8, 1, 9, 2, 7, 4, 6, 0, 5, 3, 3};
  RValue byNative = Array(Values(data));
  s_comparedPairs.clear();
  Sort(byNative, RValue_MakeObject(JS_NewNativeFunction(RecordingCompare, 2, false)));
  // logged(a, b) pushes a and b on the log its maker was given, then answers a - b.
  RValue log = Array({});
  RValue byScript = Array(Values(data));
  Sort(byScript, Call(kMakeLogged, {log}));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(Numbers(log), s_comparedPairs);
  EXPECT_EQ(Numbers(byScript), Numbers(byNative));
  EXPECT_EQ(Numbers(byScript), (std::vector<double>{0, 1, 2, 3, 3, 3, 4, 5, 5, 6, 7, 8, 9}));
}

TEST_F(ScriptCallbacksTest, EachCallHasLocalsOfItsOwnThatLiveOnOnlyWhenCaptured) {
  RValue a = Array({RValue_MakeReal(7), RValue_MakeReal(8), RValue_MakeReal(9)});
  // keep(x) puts x in a local and answers a function that reads it: every
  // call's locals live on in its function.
  RValue functions = Call(kMapWith, {a, Function(kKeep)});
  Keep(functions);
  for (int i = 0; i < 3; ++i) {
    RValue f = Element(functions, i);
    ASSERT_EQ(f.Kind(), KIND_OBJECT) << i;
    RValue r = RValue_MakeUndefined();
    JS_Call(nullptr, &r, f.obj, 0, nullptr);
    EXPECT_EQ(r.Kind(), KIND_NUMBER) << i;
    EXPECT_EQ(r.val, 7 + i) << i;
  }
  // swap(x) answers its n as the call finds it (unset in its own locals, so
  // the 0 of the call that made it), then sets its own n to x: locals handed
  // on from call to call would answer the element before.
  RValue swap = Call(kMakeSwap, {});
  Keep(swap);
  RValue swapped = Call(kMapWith, {a, swap});
  EXPECT_EQ(Numbers(swapped), (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ScriptCallbacksTest, TheReceiverGivenToMapIsTheCallbacksSelf) {
  RValue a = Array({RValue_MakeReal(1), RValue_MakeReal(2)});
  RValue receiver = RValue_MakeUndefined();
  JS_NewObject(receiver, nullptr, nullptr, 0, nullptr);
  receiver.obj->AddReal("v", 42, FLAG_ENUMERABLE | FLAG_WRITABLE | FLAG_CONFIGURABLE);
  Keep(receiver);
  // this(x) answers self.v.
  RValue mapped = Call(kMapThisWith, {a, Function(kThis), receiver});
  EXPECT_EQ(Numbers(mapped), (std::vector<double>{42, 42}));
}

TEST_F(ScriptCallbacksTest, AnExceptionThrownByTheCallbackEndsTheWalkWithItsValue) {
  // throw_at_2(x) throws x when it is 2 and answers x otherwise; nothing
  // catches it.
  RValue a = Array({RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)});
  RValue args[2] = {a, Function(kThrowAt2)};
  RValue result = RValue_MakeUndefined();
  JS_Call(nullptr, &result, Function(kMapWith).obj, 2, args);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("Unable to find a handler for exception 2"), std::string::npos) << errors_[0];
}

TEST_F(ScriptCallbacksTest, ACallbackThatSortsWithAScriptComparisonInsideAMap) {
  RValue first = Array(ObjectsWithV({3, 1, 2}));
  RValue second = Array(ObjectsWithV({9, 7, 8, 0}));
  RValue outer = Array({first, second});
  // sort_by_v(a) sorts a with the script comparison by_v and answers it.
  RValue mapped = Call(kMapWith, {outer, Function(kSortByV)});
  RValue e0 = Element(mapped, 0);
  RValue e1 = Element(mapped, 1);
  ASSERT_EQ(e0.Kind(), KIND_OBJECT);
  ASSERT_EQ(e1.Kind(), KIND_OBJECT);
  EXPECT_EQ(e0.obj, first.obj);
  EXPECT_EQ(e1.obj, second.obj);
  EXPECT_EQ(VOfEach(first), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(VOfEach(second), (std::vector<double>{0, 7, 8, 9}));
}

}  // namespace
