// Array objects: the dense-array methods and the iteration methods against
// Node.js, then the behaviour this runtime states on purpose (holes, the
// "length" accessor, store growth, string items of concat, the sort
// partitioning) and the faults it mends (reduce of an empty array, "length"
// writes of the generic methods reaching the setter, a comparison that
// changes the array under sort).
#include "js_library_harness.h"

namespace {

using jslib::OracleCase;
using jslib::Program;

class JsArrayTest : public jstest::ObjectModelTest {
 protected:
  std::string Run(const char* o, const char* program) { return jslib::RunProgram(o, "undefined", program); }
  std::string ThrownMessage(const char* o, const char* program) { return jslib::ThrownMessage(o, program); }
};

TEST_F(JsArrayTest, DenseArrayMethodsAgreeWithNode) {
  jslib::CompareWithNode(
      {
          {"[1, 2, 3]", "undefined", "o.push(4, 5)"},
          {"[]", "undefined", "o.push(1); o.push(2); o.push(3); o.push(4); o.push(5)"},
          {"[]", "undefined", "o.push()"},
          {"[1, 2, 3]", "undefined", "o.pop()"},
          {"[]", "undefined", "o.pop()"},
          {"['a']", "undefined", "o.pop(); o.pop()"},
          {"[1, 2, 3]", "undefined", "o.shift()"},
          {"[]", "undefined", "o.shift()"},
          {"[1, 2, 3]", "undefined", "o.unshift(7, 8)"},
          {"[]", "undefined", "o.unshift('x')"},
          {"[1, 2, 3, 4, 5]", "undefined", "o.splice(1, 2)"},
          {"[1, 2, 3, 4, 5]", "undefined", "o.splice(1, 2, 'a', 'b', 'c', 'd')"},
          {"[1, 2, 3, 4, 5]", "undefined", "o.splice(-2, 1, 'z')"},
          {"[1, 2, 3]", "undefined", "o.splice(0, 0, 9)"},
          {"[1, 2, 3]", "undefined", "o.splice(1, 10)"},
          {"[1, 2, 3]", "undefined", "o.splice(5, 1, 'end')"},
          {"[1, 2, 3, 4, 5]", "undefined", "o.splice(1, 3, 'm')"},
          {"[1, 2, 3, 4, 5]", "undefined", "o.slice(1, 3)"},
          {"[1, 2, 3, 4, 5]", "undefined", "o.slice(-2)"},
          {"[1, 2, 3, 4, 5]", "undefined", "o.slice(2, -1)"},
          {"[1, 2, 3]", "undefined", "o.slice(3)"},
          {"[1, 2, 3]", "undefined", "o.slice()"},
          {"[1, 2]", "[3, [4]]", "o.concat(p, [5, 6])"},
          {"[1, 'a', null, undefined, true]", "undefined", "o.join()"},
          {"[1, 2, 3]", "undefined", "o.join(' - ')"},
          {"[1, 2, 3]", "undefined", "o.join('')"},
          {"[[1, 2], [3]]", "undefined", "o.join(';')"},
          {"[]", "undefined", "o.join()"},
          {"[1, 2, 3]", "undefined", "o.toString()"},
          {"[1, 2, 3, 4]", "undefined", "o.reverse()"},
          {"[1, 2, 3]", "undefined", "o.reverse()"},
          {"[]", "undefined", "o.reverse()"},
          {"[10, 9, 1, 100, 'b', 'a']", "undefined", "o.sort()"},
          {"[3, undefined, 1, 2]", "undefined", "o.sort()"},
          {"[[3, 1], [2], [1, 5]]", "undefined", "o.sort()"},
          {"[3, , 1]", "undefined", "o.sort()"},
          {"[10, 9, 1, 100, -5]", "undefined", "o.sort(@numCmp)"},
          {"[5, 3, 8, 1, 9, 2, 7, 4, 6, 0]", "undefined", "o.sort(@descending)"},
          {"[1, 2, 3, 2, 1]", "undefined", "o.indexOf(2)"},
          {"[1, 2, 3, 2, 1]", "undefined", "o.indexOf(2, 2)"},
          {"[1, 2, 3]", "undefined", "o.indexOf('2')"},
          {"[1, 2, 3]", "undefined", "o.indexOf(4)"},
          {"[1, 2, 3, 2, 1]", "undefined", "o.lastIndexOf(2)"},
          {"[1, 2, 3, 2, 1]", "undefined", "o.lastIndexOf(2, 2)"},
          {"[1, 2, 3, 2, 1]", "undefined", "o.lastIndexOf(1, 10)"},
          {"[NaN]", "undefined", "o.indexOf(NaN)"},
      },
      &errors_);
}

TEST_F(JsArrayTest, IterationMethodsAgreeWithNode) {
  jslib::CompareWithNode(
      {
          {"[1, 3, 5]", "undefined", "o.every(@isOdd)"},
          {"[1, 2, 5]", "undefined", "o.every(@isOdd)"},
          {"[]", "undefined", "o.every(@isOdd)"},
          {"[2, 4, 5]", "undefined", "o.some(@isOdd)"},
          {"[2, 4]", "undefined", "o.some(@isOdd)"},
          {"[]", "undefined", "o.some(@isOdd)"},
          {"[1, 2, 3]", "undefined", "o.forEach(@double)"},
          {"[1, 2, 3]", "undefined", "o.map(@double)"},
          {"[]", "undefined", "o.map(@double)"},
          {"[0, 1, 2, 3, 4]", "undefined", "o.filter(@gt1)"},
          {"[0, 1]", "undefined", "o.filter(@gt1)"},
          {"[1, 2, 3]", "undefined", "o.reduce(@add)"},
          {"[1, 2, 3]", "undefined", "o.reduce(@add, 10)"},
          {"['a', 'b', 'c']", "undefined", "o.reduce(@add)"},
          {"['a', 'b', 'c']", "undefined", "o.reduceRight(@add)"},
          {"['a', 'b', 'c']", "undefined", "o.reduceRight(@add, 'z')"},
          {"['a', 'b', 'c']", "undefined", "o.reduce(@trace)"},
          {"['a', 'b', 'c']", "undefined", "o.reduceRight(@trace, 'z')"},
          {"[7]", "undefined", "o.reduce(@add)"},
          {"[]", "undefined", "o.reduce(@add, 4)"},
          {"[]", "undefined", "o.reduce(@add)"},
          {"[]", "undefined", "o.reduceRight(@add)"},
          {"[1, 2]", "undefined", "o.map(undefined)"},
          {"[1, 2]", "undefined", "o.forEach()"},
      },
      &errors_);
}

// Where this runtime departs from the standard on purpose, and its shape.
TEST_F(JsArrayTest, StatedDepartures) {
  struct Case {
    const char* o;
    const char* program;
    const char* outcome;
  };
  const Case cases[] = {
      // An absent element and the separator after it disappear from join.
      {"[1, , 3]", "o.join()", "\"1,3\" [1,<hole>,3]"},
      {"[1, undefined, 3]", "o.join()", "\"1,,3\" [1,undefined,3]"},
      {"[1, 2]", "o.join(undefined)", "\"1undefined2\" [1,2]"},
      // concat closes holes and turns items that are not arrays into texts.
      {"[1, , 2]", "o.concat(3)", "[1,2,\"3\"] [1,<hole>,2]"},
      // A function answering 0.5 makes every comparison "equal"; the middle
      // element is moved to the front first.
      {"['a', 'b', 'c']", "o.sort(@half)", "[\"b\",\"a\",\"c\"] [\"b\",\"a\",\"c\"]"},
      // A hole sorts as the text "[[unknown]]".
      {"[3, , 1, 'a', 'B']", "o.sort()", "[1,3,\"B\",<hole>,\"a\"] [1,3,\"B\",<hole>,\"a\"]"},
      // fromIndex is unsigned for indexOf, bounded for lastIndexOf.
      {"[1, 2, 3]", "o.indexOf(1, -1)", "-1 [1,2,3]"},
      {"[1, 2, 3]", "o.lastIndexOf(3, -1)", "-1 [1,2,3]"},
      // splice with fewer than two arguments removes and inserts nothing.
      {"[1, 2, 3]", "o.splice(1)", "[] [1,2,3]"},
      {"[1, 2, 3]", "o.splice()", "[] [1,2,3]"},
      // The constructor: a length, or the elements.
      {"[]", "Array.isArray(o)", "true []"},
      {"[]", "Array.isArray(5)", "false []"},
      // Deleting an element (pop, shift) leaves undefined, not a hole, in
      // between; holes read through to the prototype chain.
      {"[1, , 3]", "o.shift()", "1 [undefined,3]"},
      // map keeps the holes; the callback never sees them.
      {"[1, , 3]", "o.map(@double)", "[2,<hole>,6] [1,<hole>,3]"},
      {"[1, , 3]", "o.filter(@gt1)", "[3] [1,<hole>,3]"},
      // reduce takes cell 0 as it is, absent or not.
      {"[, 1, 2]", "o.reduce(@trace)", "\"[[unknown]]:1:2\" [<hole>,1,2]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.o, c.program), c.outcome) << c.o << " " << c.program;
  EXPECT_TRUE(errors_.empty());
}

TEST_F(JsArrayTest, ConstructorTakesOneLengthOrTheElements) {
  const char* kRangeErrors[] = {"3.5", "-1", "4294967296", "NaN", "Infinity"};
  KvObjectBase* ctor = JS_OwnNamed(g_GlobalObject, "Array")->obj;
  auto construct = [&](std::vector<RValue> args) {
    RValue r = RValue_MakeUndefined();
    auto routine = reinterpret_cast<JS_ConstructFn>(JS_OwnNamed(ctor, "[[Construct]]")->ptr);
    routine(r, reinterpret_cast<CInstance*>(ctor), nullptr, (int)args.size(), args.data());
    return r;
  };
  for (const char* arg : kRangeErrors) {
    RValue v = Program().ParseAll(arg);
    RValue r = construct({v});
    EXPECT_TRUE(g_JSExceptionPending) << arg;
    EXPECT_EQ(Program::ErrorName(), "RangeError") << arg;
    jslib::ClearException();
    RValue_Free(&r);
  }
  // A count whose store breaks the size rule of every store growth (16 bytes
  // a cell, 32 bits in all) raises that RangeError before anything is made.
  for (RValue count : {RValue_MakeReal(2147483648.0), RValue_MakeReal(4294967295.0), RValue_MakeInt64(1LL << 31),
                       RValue_MakeInt32(INT32_MAX), RValue_MakeReal(268435456.0)}) {
    RValue r = construct({count});
    EXPECT_TRUE(g_JSExceptionPending) << Program::Show(count) << " gives " << Program::Show(r);
    EXPECT_EQ(Program::ErrorName(), "RangeError") << Program::Show(count);
    RValue message = RValue_MakeUndefined();
    if (g_JSException.Kind() == KIND_OBJECT) JS_GetValue(g_JSException.obj, &message, "message");
    EXPECT_EQ(Text(message), "Unable to resize array") << Program::Show(count);
    jslib::ClearException();
    RValue_Free(&r);
  }
  EXPECT_EQ(Program::Show(construct({RValue_MakeReal(3)})), "[<hole>,<hole>,<hole>]");
  EXPECT_EQ(Program::Show(construct({RValue_MakeInt32(2)})), "[<hole>,<hole>]");
  EXPECT_EQ(Program::Show(construct({Str("3")})), "[\"3\"]");
  EXPECT_EQ(Program::Show(construct({RValue_MakeReal(1), Str("a")})), "[1,\"a\"]");
  EXPECT_EQ(Program::Show(construct({})), "[]");
  EXPECT_FALSE(g_JSExceptionPending);
}

TEST_F(JsArrayTest, LengthAccessorAndStoreGrowth) {
  RValue a = Program().ParseAll("[1, 2, 3]");
  KvObjectBase* o = a.obj;
  KvObjectBase* store = Array_ElementStore(o);
  auto length = [&] { return Get(o, "length").val; };
  auto put = [&](const char* name, RValue v) { JS_Put(o, &v, name, false); };

  // Growing "length" keeps the count; concat sees the undefined cells.
  put("length", RValue_MakeReal(10));
  EXPECT_EQ(length(), 3);
  EXPECT_EQ(store->slotCapacity, 10u);
  RValue joined = RValue_MakeUndefined();
  JS_Call(o, &joined, Get(o, "concat").obj, 0, nullptr);
  EXPECT_EQ(Program::Show(joined),
            "[1,2,3,undefined,undefined,undefined,undefined,undefined,undefined,undefined]");
  // Shrinking drops the tail.
  put("length", RValue_MakeReal(1));
  EXPECT_EQ(length(), 1);
  RValue two = RValue_MakeReal(2), element;
  JS_ObjectGetIndexed(&a, &two, &element);
  EXPECT_EQ(element.Kind(), KIND_UNDEFINED);

  // A store put beyond the end: the gap reads undefined, the cell just below
  // the new element stays absent.
  RValue b = Program().ParseAll("[]");
  JS_Put(b.obj, &two, "5", false);
  EXPECT_EQ(Program::Show(b), "[undefined,undefined,undefined,undefined,<hole>,2]");
  EXPECT_EQ(Get(b.obj, "length").val, 6);

  // Five pushes grow the capacity 1, 2, 3, 4, 6; the "length" write brings
  // it back to 5.
  RValue c = Program().ParseAll("[]");
  KvObjectBase* push = Get(c.obj, "push").obj;
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 5; ++i) {
    RValue arg = RValue_MakeReal(i), r;
    KvObjectBase* cs = Array_ElementStore(c.obj);
    JS_Call(c.obj, &r, push, 1, &arg);
    capacities.push_back(cs->slotCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Program::Show(c), "[0,1,2,3,4]");
  EXPECT_EQ(Get(c.obj, "length").val, 5);
  EXPECT_TRUE(errors_.empty());
}

// push appends straight into the store of a plain Array. An array the direct
// way does not take (its "[[Extensible]]" an int, which reads as extensible
// all the same) goes the generic way, through [[Put]] and the "length"
// setter: both must leave the same elements, attributes, capacity and result.
TEST_F(JsArrayTest, DirectPushLeavesWhatTheGenericPushLeaves) {
  KvObjectBase* arrayProto = JS_OwnNamed(g_GlobalObject, "Array")->obj->GetSlotRef(0)->obj;
  RValue object = RValue_MakeObject(NewObject());
  const struct {
    const char* o;
    const char* before;  // a "length" write before the pushes, or null
    std::vector<RValue> pushes;
  } cases[] = {
      {"[]", nullptr, {RValue_MakeReal(1)}},
      {"[1, 2, 3]", nullptr, {Str("four"), RValue_MakeUndefined(), object, RValue_MakeInt32(INT32_MAX)}},
      {"[1, , 3]", nullptr, {RValue_MakeInt64(1LL << 40), RValue_MakeBool(true)}},
      {"[1, 2]", nullptr, {}},
      // The capacity past the count is cut back to it.
      {"[1, 2, 3]", "10", {RValue_MakeReal(4)}},
      {"[1, 2, 3]", "10", {}},
      {"[1, 2, 3]", "1", {RValue_MakeReal(4), RValue_MakeReal(5)}},
  };
  for (const auto& c : cases) {
    std::string outcomes[2];
    for (int generic = 0; generic < 2; ++generic) {
      RValue a = Program().ParseAll(c.o);
      if (generic) *JS_OwnNamed(a.obj, "[[Extensible]]") = RValue_MakeInt32(1);
      if (c.before != nullptr) {
        RValue length = RValue_MakeReal(std::atof(c.before));
        JS_Put(a.obj, &length, "length", false);
      }
      std::vector<RValue> args = c.pushes;
      RValue r = RValue_MakeUndefined();
      for (int round = 0; round < 3; ++round) {
        RValue_Free(&r);
        JS_Call(a.obj, &r, Get(arrayProto, "push").obj, (int32_t)args.size(), args.data());
      }
      KvObjectBase* store = Array_ElementStore(a.obj);
      std::string flags;
      for (int32_t i = 0; i < store->slotCount; ++i) flags += std::to_string(store->slots[i].flags) + ",";
      outcomes[generic] = Program::Show(r) + " " + Program::Show(a) + " capacity " +
                          std::to_string(store->slotCapacity) + " flags " + flags;
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << c.o;
  }
  EXPECT_TRUE(errors_.empty());
}

// A "length" held in a variable slot (the package names a variable "length")
// reads through the getter, whose number is not writable: the "length"
// write of push is refused, and the store keeps the capacity it grew to.
// The direct push must leave the same.
TEST_F(JsArrayTest, DirectPushWithLengthInAVariableSlot) {
  harness::VariableCounts counts;
  counts.Instances(6);
  ASSERT_GE(Variable_DefineFromPackage("length", VARSCOPE_SELF, 5), 0);
  KvObjectBase* arrayProto = JS_OwnNamed(g_GlobalObject, "Array")->obj->GetSlotRef(0)->obj;
  std::string outcomes[2];
  for (int generic = 0; generic < 2; ++generic) {
    RValue a = Program().ParseAll("[1, 2]");
    ASSERT_EQ(JS_OwnNamed(a.obj, "length"), nullptr);
    if (generic) *JS_OwnNamed(a.obj, "[[Extensible]]") = RValue_MakeInt32(1);
    std::string capacities;
    for (int i = 0; i < 6; ++i) {
      RValue arg = RValue_MakeReal(i), r = RValue_MakeUndefined();
      JS_Call(a.obj, &r, Get(arrayProto, "push").obj, 1, &arg);
      capacities += Program::Show(r) + ":" + std::to_string(Array_ElementStore(a.obj)->slotCapacity) + " ";
    }
    outcomes[generic] = capacities + Program::Show(a) + " length " + Program::Show(Get(a.obj, "length"));
  }
  EXPECT_EQ(outcomes[0], "3:3 4:4 5:6 6:6 7:9 8:9 [1,2,0,1,2,3,4,5] length 8");
  EXPECT_EQ(outcomes[1], outcomes[0]);
  Variable_FreeNames();
  EXPECT_TRUE(errors_.empty());
}

// Mended: a new Array whose store came back from the free list took the
// capacity of the store's last use, so what a "length" write and concat then
// showed depended on what had been freed before.
TEST_F(JsArrayTest, ReusedStoresStartAtTheNewCount) {
  for (int i = 0; i < 20; ++i) {
    RValue big = Program().ParseAll("[1]");
    RValue length = RValue_MakeReal(64);
    JS_Put(big.obj, &length, "length", false);
  }
  VM_CollectGarbage(nullptr);
  for (int i = 0; i < 40; ++i) {
    RValue a = Program().ParseAll("[1, 2, 3]");
    ASSERT_EQ(Array_ElementStore(a.obj)->slotCapacity, 3u) << i;
  }
}

// A generic method's "length" write on an Array goes through the setter: it
// must neither be refused nor replace the accessor with a plain number.
TEST_F(JsArrayTest, GenericLengthWritesReachTheSetter) {
  const struct {
    const char* o;
    const char* program;
    const char* outcome;
  } cases[] = {
      {"[1, 2, 3]", "o.pop(); o.pop()", "2 [1]"},
      {"[1, 2, 3]", "o.shift(); o.push(9)", "3 [2,3,9]"},
      {"[1, 2, 3, 4]", "o.splice(1, 2); o.push('x')", "3 [1,4,\"x\"]"},
      {"[1, 2, 3]", "set(o, 'length', 1); o.push(5)", "2 [1,5]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.o, c.program), c.outcome) << c.program;
  RValue a = Program().ParseAll("[1, 2, 3]");
  RValue one = RValue_MakeReal(1);
  JS_Put(a.obj, &one, "length", false);
  RValue* cell = JS_OwnNamed(a.obj, "length");
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(JS_IsAccessorObject(cell));
  EXPECT_EQ(Get(a.obj, "length").val, 1);
}

// The generic methods work on any object with a "length" and index names.
TEST_F(JsArrayTest, GenericMethodsOnPlainObjects) {
  RValue o = Program().ParseAll("{length: 2, '0': 'a', '1': 'b'}");
  RValue arrayCtor = *JS_OwnNamed(g_GlobalObject, "Array");
  KvObjectBase* arrayProto = arrayCtor.obj->GetSlotRef(0)->obj;
  auto call = [&](const char* method, std::vector<RValue> args) {
    RValue r = RValue_MakeUndefined();
    JS_Call(o.obj, &r, Get(arrayProto, method).obj, (int32_t)args.size(), args.data());
    return r;
  };
  EXPECT_EQ(Program::Show(call("push", {Str("c")})), "3");
  EXPECT_EQ(Get(o.obj, "length").val, 3);
  EXPECT_EQ(Text(call("join", {Str("+")})), "a+b+c");
  EXPECT_EQ(Text(call("pop", {})), "c");
  EXPECT_EQ(Program::Show(o), "{0:\"a\",1:\"b\",length:2}");
  // A store method on it raises a TypeError instead of reading a store that
  // is not there.
  RValue r = call("sort", {});
  EXPECT_TRUE(g_JSExceptionPending);
  EXPECT_EQ(Program::ErrorName(), "TypeError");
  RValue_Free(&r);
}

TEST_F(JsArrayTest, ErrorsRaisedWithTheirMessages) {
  const struct {
    const char* o;
    const char* program;
    const char* message;
  } cases[] = {
      {"[1]", "o.sort(undefined)", "Could not call comparison function from Array.prototype.sort"},
      {"[1]", "o.sort(5)", "Could not call comparison function from Array.prototype.sort"},
      {"[1]", "o.every()", "Could not call comparison function from Array.prototype.every"},
      {"[1]", "o.some(1)", "Could not call comparison function from Array.prototype.some"},
      {"[1]", "o.forEach(undefined)", "Could not call comparison function from Array.prototype.forEach"},
      {"[1]", "o.map('f')", "Could not call comparison function from Array.prototype.map"},
      {"[1]", "o.filter()", "Could not call comparison function from Array.prototype.filter"},
      {"[1]", "o.reduce()", "Could not call comparison function from Array.prototype.reduce"},
      {"[1]", "o.reduceRight()", "Could not call comparison function from Array.prototype.reduceRight"},
      // Mended: an empty array without an initial value has nothing to
      // start from.
      {"[]", "o.reduce(@add)", "Reduce of empty array with no initial value"},
      {"[]", "o.reduceRight(@add)", "Reduce of empty array with no initial value"},
  };
  for (const auto& c : cases) EXPECT_EQ(ThrownMessage(c.o, c.program), c.message) << c.program;
}

// Freezing and sealing an Array hold for every write path: a "length"
// write, a definition and every method that adds, removes or moves
// elements. A sealed array's elements still take new values (and stay
// sealed); deleting one raises the strict delete's TypeError, which ends the
// method. The outcome is "<result or error> <the array> <its concat>":
// concat shows every cell of the store, so a store grown behind "length"
// shows too.
TEST_F(JsArrayTest, FrozenAndSealedArraysKeepTheirElements) {
  KvObjectBase* object = JS_OwnNamed(g_GlobalObject, "Object")->obj;
  KvObjectBase* arrayProto = JS_OwnNamed(g_GlobalObject, "Array")->obj->GetSlotRef(0)->obj;
  struct Step {
    const char* what;  // a method of Array.prototype, "=name" for a put, "define name" for a definition
    std::vector<double> args;
  };
  auto run = [&](const char* restriction, const std::vector<Step>& steps) {
    RValue a = Program().ParseAll("[3, 1, 2]");
    RValue r = RValue_MakeUndefined();
    JS_Call(object, &r, Get(object, restriction).obj, 1, &a);
    std::string outcome;
    for (const Step& step : steps) {
      std::vector<RValue> args;
      for (double d : step.args) args.push_back(RValue_MakeReal(d));
      RValue_Free(&r);
      r = RValue_MakeUndefined();
      if (step.what[0] == '=') {
        JS_Put(a.obj, &args[0], step.what + 1, false);
      } else if (std::strncmp(step.what, "define ", 7) == 0) {
        args[0].flags = FLAGS_NEW_VARIABLE;
        r = RValue_MakeReal(JS_DefineOwnProperty(a.obj, step.what + 7, &args[0], false));
      } else {
        JS_Call(a.obj, &r, Get(arrayProto, step.what).obj, (int32_t)args.size(), args.data());
      }
      if (g_JSExceptionPending) {
        outcome = Program::ErrorName();
        jslib::ClearException();
        break;
      }
      outcome = Program::Show(r);
    }
    RValue joined = RValue_MakeUndefined();
    JS_Call(a.obj, &joined, Get(arrayProto, "concat").obj, 0, nullptr);
    return outcome + " " + Program::Show(a) + " " + Program::Show(joined);
  };
  const struct {
    const char* restriction;
    std::vector<Step> steps;
    const char* outcome;
  } cases[] = {
      {"freeze", {{"=length", {1}}}, "undefined [3,1,2] [3,1,2]"},
      {"freeze", {{"=length", {6}}}, "undefined [3,1,2] [3,1,2]"},
      {"freeze", {{"=0", {9}}}, "undefined [3,1,2] [3,1,2]"},
      {"freeze", {{"define 0", {9}}}, "0 [3,1,2] [3,1,2]"},
      {"freeze", {{"define 3", {9}}}, "0 [3,1,2] [3,1,2]"},
      {"freeze", {{"pop", {}}}, "TypeError [3,1,2] [3,1,2]"},
      {"freeze", {{"push", {4, 5}}}, "5 [3,1,2] [3,1,2]"},
      {"freeze", {{"shift", {}}}, "TypeError [3,1,2] [3,1,2]"},
      {"freeze", {{"unshift", {0}}}, "3 [3,1,2] [3,1,2]"},
      {"freeze", {{"splice", {0, 1}}}, "TypeError [3,1,2] [3,1,2]"},
      {"freeze", {{"splice", {1, 0, 9}}}, "[] [3,1,2] [3,1,2]"},
      {"freeze", {{"reverse", {}}}, "[3,1,2] [3,1,2] [3,1,2]"},
      {"freeze", {{"sort", {}}}, "[3,1,2] [3,1,2] [3,1,2]"},
      {"seal", {{"=length", {1}}}, "undefined [3,1,2] [3,1,2]"},
      {"seal", {{"=length", {6}}}, "undefined [3,1,2] [3,1,2]"},
      {"seal", {{"define 3", {9}}}, "0 [3,1,2] [3,1,2]"},
      {"seal", {{"pop", {}}}, "TypeError [3,1,2] [3,1,2]"},
      {"seal", {{"push", {4}}}, "4 [3,1,2] [3,1,2]"},
      {"seal", {{"unshift", {0}}}, "3 [3,1,2] [3,1,2]"},
      // The values move up before the last element's delete is refused.
      {"seal", {{"shift", {}}}, "TypeError [1,2,2] [1,2,2]"},
      {"seal", {{"splice", {0, 1}}}, "TypeError [1,2,2] [1,2,2]"},
      // New values, same elements.
      {"seal", {{"reverse", {}}}, "[2,1,3] [2,1,3] [2,1,3]"},
      {"seal", {{"sort", {}}}, "[1,2,3] [1,2,3] [1,2,3]"},
      {"seal", {{"=0", {9}}, {"define 1", {8}}, {"pop", {}}}, "TypeError [9,8,2] [9,8,2]"},
      {"preventExtensions", {{"push", {4}}, {"pop", {}}}, "2 [3,1] [3,1]"},
  };
  for (const auto& c : cases) {
    std::string steps;
    for (const Step& step : c.steps) steps += std::string(step.what) + ";";
    EXPECT_EQ(run(c.restriction, c.steps), c.outcome) << c.restriction << ": " << steps;
  }
  // The TypeErrors, raised outside any script, end in the report of no
  // handler; nothing else is reported.
  for (const std::string& e : errors_)
    EXPECT_EQ(e.rfind("Unable to find a handler for exception TypeError", 0), 0u) << e;
}

// A comparison that empties the array while sort runs: the sort finishes
// on its own copy of the cells and nothing is read after it was freed.
KvObjectBase* s_victim = nullptr;
void ShrinkingCompare(RValue& r, CInstance*, CInstance*, int, RValue* a) {
  RValue zero = RValue_MakeReal(0);
  JS_Put(s_victim, &zero, "length", false);
  RValue many = RValue_MakeReal(100);
  JS_Put(s_victim, &many, "length", false);
  JS_SetResultNumber(r, jslib::Num(&a[0]) - jslib::Num(&a[1]));
}

TEST_F(JsArrayTest, SortSurvivesAComparisonThatResizesTheArray) {
  RValue a = Program().ParseAll("['x', 'y', 3, 1, 2]");
  s_victim = a.obj;
  RValue fn = RValue_MakeObject(JS_NewNativeFunction(ShrinkingCompare, 2, false));
  RValue r = RValue_MakeUndefined();
  JS_Call(a.obj, &r, Get(a.obj, "sort").obj, 1, &fn);
  KvObjectBase* store = Array_ElementStore(a.obj);
  EXPECT_EQ(store->slotCount, 5);
  EXPECT_FALSE(g_JSExceptionPending);
  s_victim = nullptr;
}

}  // namespace
