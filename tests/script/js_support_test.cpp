// The support built-ins that compiled code calls: their registration order,
// literals, typeof, new, instanceof, delete and the for-in steps.
#include "script/function_registry.h"
#include "js_fixture.h"

namespace {

using jstest::ObjectModelTest;

// Matched position by position with the registry entries from first_ on, and its length, 24, is
// the expected number of entries. Adding, dropping or moving a support built-in needs the same
// change here.
const char* const kOrder[] = {
    "$ERROR",         "ERROR",           "testFailed",          "@@typeof@@",        "@@new@@",
    "@@delete@@",     "@@try_hook@@",    "@@try_unhook@@",      "@@throw@@",         "@@finish_catch@@",
    "@@finish_finally@@", "@@script_ref@@", "@@instanceof@@",   "@@This@@",          "@@Null@@",
    "@@Other@@",      "@@GlobalScope@@", "@@NewTSLArray@@",     "@@NewArray@@",      "@@NewObject@@",
    "@@NewProperty@@", "@@ForInIterator@@", "@@ForInIteratorGetNext@@", "@@ForInIteratorDelete@@"};

// Registers the support built-ins on top of the base fixture's set-up and reaches them as compiled
// code would, by looking up a registry entry and running its routine. Raised messages are then
// read from errors_, so a test that provokes several clears that list in between.
class JsSupportTest : public ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    // Must be read before the registration: kOrder[k] is compared with entry first_ + k, and Call
    // searches from here.
    first_ = g_BuiltinFunctionCount;
    JS_RegisterSupportBuiltins();
  }
  void TearDown() override {
    Function_FreeAll();
    ObjectModelTest::TearDown();
  }
  // Calls a support built-in by name with the given arguments.
  RValue Call(const char* name, std::vector<RValue> args) {
    // Starts as a real, so a test that expects undefined, a bool or an object sees a kind the
    // routine itself wrote.
    RValue result = RValue_MakeReal(0);
    for (int32_t i = first_; i < g_BuiltinFunctionCount; ++i) {
      if (std::strcmp(g_BuiltinFunctions[i].name, name) == 0) {
        // The routine works on this call's own vector, so a change it makes to an argument does
        // not reach the caller's RValue.
        g_BuiltinFunctions[i].routine(result, nullptr, nullptr, (int)args.size(), args.data());
        return result;
      }
    }
    // Records the failure without ending the test, which goes on with the real 0.
    ADD_FAILURE() << "no built-in " << name;
    return result;
  }
  std::string TypeOf(RValue v) {
    RValue r = Call("@@typeof@@", {v});
    // The text is copied out before the result is released.
    std::string t = Text(r);
    RValue_Free(&r);
    return t;
  }
  int32_t first_ = 0;
};

TEST_F(JsSupportTest, RegisteredInTheirFixedOrderWithFlagOne) {
  // An assertion rather than an expectation, because the loop below indexes the registry by the
  // length of kOrder.
  ASSERT_EQ(g_BuiltinFunctionCount - first_, (int32_t)std::size(kOrder));
  for (size_t k = 0; k < std::size(kOrder); ++k) {
    EXPECT_STREQ(g_BuiltinFunctions[first_ + k].name, kOrder[k]);
    EXPECT_EQ(g_BuiltinFunctions[first_ + k].flag, 1);
  }
}

TEST_F(JsSupportTest, TypeOfEveryKind) {
  RValue null = RValue_MakeUndefined();
  null.kind = KIND_NULL;
  RValue array = RValue_MakeUndefined();
  // Only the kind is set and no array record is made, so this value suits a check that goes by the
  // kind alone.
  array.kind = KIND_ARRAY;
  KvObjectBase* callable = NewObject();
  // The pointer stored is null: the expected "function" rests on the property being present, not
  // on a routine to call.
  callable->AddPointer("[[Call_Cpp]]", nullptr, 0);
  KvObjectBase* accessor = KvObjectBase_Alloc(2, KIND_UNSET, false);
  accessor->objectKind = ObjKind_Accessor;
  RValue s = Str("x");
  EXPECT_EQ(TypeOf(RValue_MakeReal(1)), "number");
  EXPECT_EQ(TypeOf(RValue_MakeInt32(1)), "number");
  EXPECT_EQ(TypeOf(RValue_MakeInt64(1)), "number");
  EXPECT_EQ(TypeOf(s), "string");
  EXPECT_EQ(TypeOf(RValue_MakeUndefined()), "undefined");
  EXPECT_EQ(TypeOf(RValue_MakeUnset()), "undefined");
  EXPECT_EQ(TypeOf(null), "object");
  EXPECT_EQ(TypeOf(RValue_MakeBool(true)), "boolean");
  EXPECT_EQ(TypeOf(RValue_MakeObject(callable)), "function");
  EXPECT_EQ(TypeOf(RValue_MakeObject(accessor)), "object");
  EXPECT_EQ(TypeOf(array), "[[unknown]]");
  RValue_Free(&s);
}

TEST_F(JsSupportTest, ObjectLiteralsKeepDuplicateNamesAsTheyAreStated) {
  // A name that is no variable gets a second node; a variable name one slot.
  Variable_FreeNames();
  Variable_DefineFromPackage("v", -1, 0);
  RValue a = Str("a"), v = Str("v");
  // Arguments are a flat run of name and value pairs: a=1, a=2, v=3, v=4. Both a pairs stay as
  // nodes, while the second v overwrites slot 0, leaving 4.
  RValue o = Call("@@NewObject@@", {a, RValue_MakeReal(1), a, RValue_MakeReal(2), v, RValue_MakeReal(3), v,
                                    RValue_MakeReal(4)});
  ASSERT_EQ(o.Kind(), KIND_OBJECT);
  int named = 0;
  // Walks the whole list, since a lookup by name would return one node and hide the duplicate.
  for (CVariableListIterator it(o.obj->Properties()); it.Current() != nullptr; it.Next())
    if (Text(it.Current()->key) == "a") ++named;
  EXPECT_EQ(named, 2);
  EXPECT_EQ(o.obj->GetSlotRef(0)->val, 4);
  EXPECT_EQ(o.obj->GetSlotRef(0)->flags, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(JS_OwnNamed(o.obj, "v"), nullptr);
  RValue_Free(&a);
  RValue_Free(&v);
  Variable_FreeNames();
}

TEST_F(JsSupportTest, ArraysAndAccessorLiterals) {
  RValue empty = Call("@@NewTSLArray@@", {});
  ASSERT_EQ(empty.Kind(), KIND_ARRAY);
  // No arguments give an array with no rows at all, not one row of length 0.
  EXPECT_EQ(empty.arr->rowCount, 0);
  RValue_Free(&empty);
  RValue two = Call("@@NewTSLArray@@", {RValue_MakeReal(5), RValue_MakeReal(6)});
  ASSERT_EQ(two.Kind(), KIND_ARRAY);
  EXPECT_EQ(two.arr->rows[0].length, 2);
  EXPECT_EQ(two.arr->rows[0].elements[1].val, 6);
  RValue_Free(&two);

  KvObjectBase* setter = NewObject();
  KvObjectBase* getter = NewObject();
  RValue pair = Call("@@NewProperty@@", {RValue_MakeObject(setter), RValue_MakeObject(getter)});
  ASSERT_TRUE(JS_IsAccessorObject(&pair));
  // The order turns round: the setter is passed first but lands in slot 1, and the getter passed
  // second lands in slot 0.
  EXPECT_EQ(pair.obj->GetSlotRef(0)->obj, getter);
  EXPECT_EQ(pair.obj->GetSlotRef(0)->Kind(), KIND_ACCESSOR);
  EXPECT_EQ(pair.obj->GetSlotRef(1)->obj, setter);

  RValue array = Call("@@NewArray@@", {RValue_MakeReal(7), RValue_MakeReal(8)});
  RValue key = RValue_MakeReal(1), element = RValue_MakeUnset();
  // Indexes count from 0, so key 1 finds the second argument, 8.
  ASSERT_TRUE(JS_ObjectGetIndexed(&array, &key, &element));
  EXPECT_EQ(element.val, 8);
}

void Plain(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST_F(JsSupportTest, NewAndInstanceOfRaiseTheirErrors) {
  struct Case {
    std::vector<RValue> args;
    const char* message;
  } cases[] = {
      {{RValue_MakeReal(5)}, "TypeError: Trying to construct something which isn't an object"},
      {{RValue_MakeUnset()}, "ReferenceError: Trying to find a constructor which does not exist"},
      {{RValue_MakeObject(JS_NewNativeFunction(Plain, 0, false))},
       "TypeError: Trying to construct something that isn't a function"},
  };
  for (Case& c : cases) {
    errors_.clear();
    Call("@@new@@", c.args);
    ASSERT_EQ(errors_.size(), 1u) << c.message;
    // No try hook is set in this test, so the thrown error ends as an unhandled exception and
    // carries this prefix.
    EXPECT_EQ(errors_[0], std::string("Unable to find a handler for exception ") + c.message);
  }
  // new of a constructible native function makes a plain object.
  RValue made = Call("@@new@@", {RValue_MakeObject(JS_NewNativeFunction(Plain, 0, true))});
  ASSERT_EQ(made.Kind(), KIND_OBJECT);
  EXPECT_TRUE(JS_HasClass(made.obj, "Object"));

  errors_.clear();
  KvObjectBase* f = JS_NewNativeFunction(Plain, 0, false);
  // The function comes first and the tested value second, the reverse of how the expression is
  // written. A number on the left is simply false and raises nothing.
  RValue r = Call("@@instanceof@@", {RValue_MakeObject(f), RValue_MakeReal(3)});
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(r.Kind(), KIND_BOOL);
  EXPECT_EQ(r.val, 0.0);
  // A native function has no prototype slot object: an object on the left
  // cannot be tested.
  Call("@@instanceof@@", {RValue_MakeObject(f), RValue_MakeObject(NewObject())});
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Unable to find a handler for exception TypeError: Left-hand side of instanceof is not an object");
  errors_.clear();
  // The same function without a prototype object, yet an unset left side is reported as missing.
  Call("@@instanceof@@", {RValue_MakeObject(f), RValue_MakeUnset()});
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Unable to find a handler for exception ReferenceError: lhs of instanceof does not exist");
}

TEST_F(JsSupportTest, ForInSteps) {
  RValue null = RValue_MakeUndefined();
  null.kind = KIND_NULL;
  EXPECT_EQ(Call("@@ForInIterator@@", {null}).Kind(), KIND_UNDEFINED);
  // Null yields undefined in place of an iterator, and the delete step accepts that undefined
  // without an error.
  Call("@@ForInIteratorDelete@@", {RValue_MakeUndefined()});
  EXPECT_TRUE(errors_.empty());
  // A value that is neither undefined nor an iterator is reported directly, without the
  // unhandled-exception prefix.
  Call("@@ForInIteratorGetNext@@", {RValue_MakeReal(1)});
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0],
            "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");

  KvObjectBase* o = NewObject();
  o->AddReal("only", 1, FLAGS_NEW_VARIABLE);
  RValue it = Call("@@ForInIterator@@", {RValue_MakeObject(o)});
  ASSERT_EQ(it.Kind(), KIND_ITERATOR);
  RValue name = Call("@@ForInIteratorGetNext@@", {it});
  EXPECT_EQ(Text(name), "only");
  RValue_Free(&name);
  // The same iterator value is passed again, so the position is kept behind it and not in the
  // RValue. Undefined marks the end of the names.
  EXPECT_EQ(Call("@@ForInIteratorGetNext@@", {it}).Kind(), KIND_UNDEFINED);
  Call("@@ForInIteratorDelete@@", {it});
}

TEST_F(JsSupportTest, DeleteReleasesItsArgument) {
  RValue s = Str("gone");
  RefString* record = s.str;
  // The count goes from 1 to 2, so the built-in's release leaves 1 and the record can still be
  // read afterwards.
  record->count += 1;  // kept alive to look at
  std::vector<RValue> args = {s};
  RValue result = RValue_MakeReal(0);
  // Runs the routine directly instead of through Call, whose by-value vector would hide the change
  // to args[0].
  for (int32_t i = first_; i < g_BuiltinFunctionCount; ++i)
    if (std::strcmp(g_BuiltinFunctions[i].name, "@@delete@@") == 0)
      g_BuiltinFunctions[i].routine(result, nullptr, nullptr, 1, args.data());
  EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
  EXPECT_EQ(args[0].Kind(), KIND_UNDEFINED);
  EXPECT_EQ(record->count, 1);
  // Gives back the extra reference; the one from Str was already released by the built-in, so s is
  // not freed here.
  record->Release();
}

}  // namespace
