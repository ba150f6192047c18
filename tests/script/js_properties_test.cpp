// Property access of script objects: lookup along the prototype chain, put,
// define with descriptors, delete, getters and setters, keyed reads, the
// Arguments object and instanceof's default test.
#include <cmath>

#include "core/memory_manager.h"
#include "script/variables.h"

#include "js_fixture.h"
#include "run_tables.h"

namespace {

using jstest::ObjectModelTest;

// These probes live at file level because a native routine is a plain function with no place for
// test data. They keep their values from one test to the next, so a test that relies on a count or
// a receiver resets it first.
int s_getterCalls = 0;
KvObjectBase* s_getterSelf = nullptr;
RValue s_setterSeen;

// The fixed 42 differs from every data value stored in these tests, so reading 42 proves that the
// getter ran. Tests that need just some native function also use this one.
void CountingGetter(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ++s_getterCalls;
  s_getterSelf = reinterpret_cast<KvObjectBase*>(self);
  result = RValue_MakeReal(42.0);
}

// A call without arguments records an unset value, which can be told apart from a setter called
// with undefined.
void RecordingSetter(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  s_setterSeen = argc > 0 ? args[0] : RValue_MakeUnset();
}

class JsPropertiesTest : public ObjectModelTest {
 protected:
  // An accessor property value: getter and/or setter native functions.
  static RValue Accessor(BuiltinRoutine getter, BuiltinRoutine setter, uint32_t flags) {
    // The pair has slot 0 for the getter and slot 1 for the setter. A null routine leaves its slot
    // as allocated, of kind KIND_UNSET, and that is how a missing getter or setter is represented
    // here.
    KvObjectBase* pair = KvObjectBase_Alloc(2, KIND_UNSET, false);
    pair->objectKind = ObjKind_Accessor;
    BuiltinRoutine routines[2] = {getter, setter};
    for (int i = 0; i < 2; ++i) {
      if (!routines[i]) continue;
      RValue* cell = pair->GetSlotRef(i);
      cell->v64 = 0;
      // The loop index doubles as the declared argument count: 0 for a getter, 1 for a setter.
      cell->obj = JS_NewNativeFunction(routines[i], i, false);
      cell->flags = 0;
      cell->kind = KIND_ACCESSOR;
    }
    // The attributes sit on the value that refers to the pair, not on the pair's own cells, whose
    // flags stay 0. The same object could therefore be defined with other attributes.
    RValue v = RValue_MakeObject(pair);
    v.flags = flags;
    return v;
  }
  // A data descriptor is simply a value whose flags carry the attributes, so the result can go
  // straight to JS_DefineOwnProperty.
  static RValue Number(double d, uint32_t flags) {
    RValue v = RValue_MakeReal(d);
    v.flags = flags;
    return v;
  }
};

TEST_F(JsPropertiesTest, LookupFollowsThePrototypeChainAndOwnPropertiesShadow) {
  KvObjectBase* proto = NewObject();
  proto->AddReal("a", 1, FLAGS_NEW_VARIABLE);
  proto->AddReal("b", 2, FLAGS_NEW_VARIABLE);
  KvObjectBase* o = NewObject();
  // The prototype link is stored as a named property with flags 0. From here "a" is found on the
  // object itself as 10, while "b" is found one step up as 2.
  o->AddObject("[[Prototype]]", proto, 0);
  o->AddReal("a", 10, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(Get(o, "a").val, 10);
  EXPECT_EQ(Get(o, "b").val, 2);
  // A name found nowhere reads as KIND_UNSET, not as undefined, so callers can tell absence from a
  // stored undefined.
  EXPECT_EQ(Get(o, "c").Kind(), KIND_UNSET);
  EXPECT_TRUE(JS_HasProperty(o, "b"));
  EXPECT_FALSE(JS_HasProperty(o, "c"));
  RValue own;
  // The own lookup stops at the object: "b" exists only on the prototype, so the result is unset
  // although Get returned 2.
  JS_GetOwnProperty(o, &own, "b");
  EXPECT_EQ(own.Kind(), KIND_UNSET);
  // Internal properties come from the nearest object that has them.
  EXPECT_TRUE(JS_HasClass(o, "Object"));
}

// The two objects are each other's prototype. A lookup without a bound on the walk would hang here
// instead of failing an expectation.
TEST_F(JsPropertiesTest, APrototypeChainThatLoopsEndsTheLookup) {
  KvObjectBase* a = NewObject();
  KvObjectBase* b = NewObject();
  a->AddObject("[[Prototype]]", b, 0);
  b->AddObject("[[Prototype]]", a, 0);
  EXPECT_EQ(Get(a, "missing").Kind(), KIND_UNSET);
}

TEST_F(JsPropertiesTest, PutMakesWritableEnumerableConfigurablePropertiesAndRespectsWritability) {
  KvObjectBase* o = NewObject();
  RValue v = RValue_MakeReal(5);
  JS_Put(o, &v, "x", false);
  RValue own;
  JS_GetOwnProperty(o, &own, "x");
  EXPECT_EQ(own.val, 5);
  EXPECT_EQ(own.flags, FLAGS_NEW_VARIABLE);

  // An inherited read-only property stops the put; with the throw flag a
  // TypeError is raised (here without a handler: a fatal error).
  KvObjectBase* proto = NewObject();
  // With FLAG_ENUMERABLE alone the property is neither writable nor configurable.
  proto->AddReal("fixed", 1, FLAG_ENUMERABLE);
  KvObjectBase* child = NewObject();
  child->AddObject("[[Prototype]]", proto, 0);
  RValue w = RValue_MakeReal(9);
  // The refused put must not create an own property either, since that would shadow the read-only
  // value 1 with 9. Without the throw flag the refusal leaves no error.
  JS_Put(child, &w, "fixed", false);
  EXPECT_EQ(JS_OwnNamed(child, "fixed"), nullptr);
  EXPECT_TRUE(errors_.empty());
  JS_Put(child, &w, "fixed", true);
  // This must stop the test on a mismatch, because the next line indexes the vector.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Unable to find a handler for exception TypeError: NoMessage");
}

TEST_F(JsPropertiesTest, DefinitionRules) {
  KvObjectBase* o = NewObject();
  // A non-configurable, non-writable data property.
  RValue fixed = Number(1, FLAG_ENUMERABLE);
  EXPECT_EQ(JS_DefineOwnProperty(o, "p", &fixed, false), 1);
  // The results are 1 for accepted, 0 for refused quietly and 2 for refused with the throw flag
  // set. Each row is tried both ways against the fixed property "p"; for example, value 2 with
  // unchanged flags gives 0 and then 2. Repeating the present value and flags is accepted even on
  // a fixed property, because nothing would change.
  struct Case {
    const char* what;
    double value;
    uint32_t flags;
    int32_t expectNoThrow;
    int32_t expectThrow;
  } cases[] = {
      {"same value, same flags", 1, FLAG_ENUMERABLE, 1, 1},
      {"same value, made configurable", 1, FLAG_ENUMERABLE | FLAG_CONFIGURABLE, 0, 2},
      {"other value", 2, FLAG_ENUMERABLE, 0, 2},
      {"made writable", 1, FLAG_ENUMERABLE | FLAG_WRITABLE, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RValue d = Number(c.value, c.flags);
    EXPECT_EQ(JS_DefineOwnProperty(o, "p", &d, false), c.expectNoThrow);
    EXPECT_EQ(JS_DefineOwnProperty(o, "p", &d, true), c.expectThrow);
    // Each attempt must leave the value at 1, which also keeps the rows independent of their
    // order.
    EXPECT_EQ(Get(o, "p").val, 1);
  }
  // A property holding undefined counts as absent: any flags go.
  RValue undef = RValue_MakeUndefined();
  EXPECT_EQ(JS_DefineOwnProperty(o, "u", &undef, false), 1);
  RValue again = Number(3, FLAG_CONFIGURABLE);
  EXPECT_EQ(JS_DefineOwnProperty(o, "u", &again, false), 1);
  EXPECT_EQ(Get(o, "u").val, 3);
  // A generic descriptor changes nothing.
  RValue generic = RValue_MakeUnset();
  // An unset value carries no data to store, so the definition succeeds and the 3 from the step
  // before stays.
  EXPECT_EQ(JS_DefineOwnProperty(o, "u", &generic, false), 1);
  EXPECT_EQ(Get(o, "u").val, 3);
}

TEST_F(JsPropertiesTest, ExtensibilityDecidesNewPropertiesAndTypedSetters) {
  // No "[[Extensible]]" anywhere on the chain: definitions fail.
  KvObjectBase* bare = KvObjectBase_Alloc(2, KIND_UNSET, false);
  RValue d = Number(1, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(JS_DefaultDefineOwnProperty(bare, "x", &d, false), 0);
  EXPECT_EQ(JS_DefaultDefineOwnProperty(bare, "x", &d, true), 2);
  // but the typed setters treat a missing flag as extensible.
  EXPECT_TRUE(bare->IsExtensible());

  KvObjectBase* o = NewObject();
  o->AddReal("kept", 1, FLAGS_NEW_VARIABLE);
  // Once the flag is false the typed setters drop everything: the update of the existing "kept"
  // (it stays 1, not 2), the new name "added", and even the attempt to set the flag back to true.
  // Making an object non-extensible with AddBool is therefore one-way.
  o->AddBool("[[Extensible]]", false, 0);
  EXPECT_FALSE(o->IsExtensible());
  o->AddReal("kept", 2, FLAGS_NEW_VARIABLE);
  o->AddReal("added", 2, FLAGS_NEW_VARIABLE);
  o->AddBool("[[Extensible]]", true, 0);
  EXPECT_FALSE(o->IsExtensible());
  EXPECT_EQ(Get(o, "kept").val, 1);
  EXPECT_EQ(Get(o, "added").Kind(), KIND_UNSET);
  // The answer is inherited.
  KvObjectBase* child = KvObjectBase_Alloc(2, KIND_UNSET, false);
  child->AddObject("[[Prototype]]", o, 0);
  EXPECT_FALSE(child->IsExtensible());
  // A bool written by AddBool reads back as a number.
  KvObjectBase* p = NewObject();
  p->AddBool("flag", true, 0);
  EXPECT_EQ(Get(p, "flag").Kind(), KIND_NUMBER);
}

TEST_F(JsPropertiesTest, GettersRunWithTheReceiverAndMissingOnesReadUndefined) {
  KvObjectBase* proto = NewObject();
  RValue acc = Accessor(CountingGetter, RecordingSetter, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(JS_DefineOwnProperty(proto, "v", &acc, false), 1);
  KvObjectBase* o = NewObject();
  o->AddObject("[[Prototype]]", proto, 0);
  s_getterCalls = 0;
  // The accessor sits on the prototype but is read through the object. The receiver passed to the
  // getter must be the object the read began at, and one read must run the getter exactly once.
  EXPECT_EQ(Get(o, "v").val, 42);
  EXPECT_EQ(s_getterCalls, 1);
  EXPECT_EQ(s_getterSelf, o);

  // A setter call through JS_CallSetter.
  RValue stored = *JS_OwnNamed(proto, "v");
  RValue seven = RValue_MakeReal(7);
  JS_CallSetter(o, &seven, &stored);
  EXPECT_EQ(s_setterSeen.val, 7);

  // With both slots unset the property still exists, so reading it gives undefined rather than the
  // unset value of an absent name.
  RValue noGetter = Accessor(nullptr, nullptr, FLAGS_NEW_VARIABLE);
  JS_DefineOwnProperty(o, "w", &noGetter, false);
  EXPECT_EQ(Get(o, "w").Kind(), KIND_UNDEFINED);
  RValue cell = noGetter;
  JS_CallSetter(o, &seven, &cell);
  EXPECT_EQ(cell.Kind(), KIND_UNDEFINED);
}

TEST_F(JsPropertiesTest, AConfigurablePropertyChangesBetweenDataAndAccessor) {
  KvObjectBase* o = NewObject();
  RValue data = Number(1, FLAGS_NEW_VARIABLE);
  JS_DefineOwnProperty(o, "p", &data, false);
  // An accessor has no use for the writable attribute, so only the other two flags are given. The
  // old property is configurable, which is what permits the change of form.
  RValue acc = Accessor(CountingGetter, nullptr, FLAG_CONFIGURABLE | FLAG_ENUMERABLE);
  EXPECT_EQ(JS_DefineOwnProperty(o, "p", &acc, false), 1);
  EXPECT_EQ(Get(o, "p").val, 42);
  EXPECT_TRUE(errors_.empty());
  // Back to data is possible while configurable, refused once not.
  KvObjectBase* q = NewObject();
  RValue fixed = Number(1, FLAG_ENUMERABLE);
  JS_DefineOwnProperty(q, "p", &fixed, false);
  RValue acc2 = Accessor(CountingGetter, nullptr, FLAG_ENUMERABLE);
  // The refusal is reported by the return code 2 alone; the error list stays empty, unlike a
  // refused JS_Put with the throw flag, which raises at once.
  EXPECT_EQ(JS_DefineOwnProperty(q, "p", &acc2, true), 2);
  EXPECT_EQ(Get(q, "p").val, 1);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(JsPropertiesTest, DescriptorObjects) {
  // Builds a script object with the given fields, the form in which a script would pass a
  // descriptor.
  auto descriptor = [&](std::initializer_list<std::pair<const char*, RValue>> fields) {
    KvObjectBase* d = NewObject();
    for (const auto& [name, value] : fields) d->AddValue(name, &value, FLAGS_NEW_VARIABLE);
    return RValue_MakeObject(d);
  };
  RValue getter = RValue_MakeObject(JS_NewNativeFunction(CountingGetter, 0, false));
  RValue out;
  // JS_ToPropertyDescriptor returns 0 for success and 1 for failure, the reverse of
  // JS_DefineOwnProperty, where 1 means accepted. The three failures are a value combined with a
  // getter, a getter that is not callable, and an argument that is not an object.
  RValue both = descriptor({{"value", RValue_MakeReal(1)}, {"get", getter}});
  EXPECT_EQ(JS_ToPropertyDescriptor(&out, &both), 1);
  RValue badGet = descriptor({{"get", RValue_MakeReal(3)}});
  EXPECT_EQ(JS_ToPropertyDescriptor(&out, &badGet), 1);
  RValue number = RValue_MakeReal(1);
  EXPECT_EQ(JS_ToPropertyDescriptor(&out, &number), 1);

  // The fields are converted to booleans, so the number 1 turns writable on. The absent
  // "configurable" leaves its flag off, and the flags come out as enumerable and writable only.
  RValue data = descriptor({{"value", RValue_MakeReal(4)}, {"enumerable", RValue_MakeBool(true)},
                            {"writable", RValue_MakeReal(1)}});
  ASSERT_EQ(JS_ToPropertyDescriptor(&out, &data), 0);
  EXPECT_EQ(out.val, 4);
  EXPECT_EQ(out.flags, FLAG_ENUMERABLE | FLAG_WRITABLE);

  // An undefined getter is allowed and still makes the descriptor an accessor, though one without
  // a routine. The property defined from it reads as undefined.
  RValue undefinedGet = descriptor({{"get", RValue_MakeUndefined()}});
  ASSERT_EQ(JS_ToPropertyDescriptor(&out, &undefinedGet), 0);
  ASSERT_TRUE(JS_IsAccessorDescriptor(&out));
  KvObjectBase* o = NewObject();
  JS_DefineOwnProperty(o, "g", &out, false);
  EXPECT_EQ(Get(o, "g").Kind(), KIND_UNDEFINED);
}

TEST_F(JsPropertiesTest, SameValue) {
  RValue nan = RValue_MakeReal(NAN), zero = RValue_MakeReal(0.0), negZero = RValue_MakeReal(-0.0);
  RValue t1 = RValue_MakeBool(true), t2 = RValue_MakeBool(true);
  RValue a = Str("a"), a2 = Str("a"), u = RValue_MakeUndefined(), n = RValue_MakeUndefined();
  // Only the kind is changed, so the comparison of undefined with null can differ by nothing but
  // the kind.
  n.kind = KIND_NULL;
  // Numbers compare as with the ordinary equality operator: NaN differs from itself and the two
  // zeros are the same. The standard's SameValue gives the opposite answer in both cases.
  EXPECT_FALSE(JS_SameValue(&nan, &nan));
  EXPECT_TRUE(JS_SameValue(&zero, &negZero));
  EXPECT_FALSE(JS_SameValue(&t1, &t2));  // bools are never the same, as stated
  EXPECT_TRUE(JS_SameValue(&a, &a2));
  EXPECT_TRUE(JS_SameValue(&u, &u));
  EXPECT_FALSE(JS_SameValue(&u, &n));
  // The strings are reference counted and must be released; the other values here hold no
  // reference.
  RValue_Free(&a);
  RValue_Free(&a2);
}

TEST_F(JsPropertiesTest, DeletingProperties) {
  KvObjectBase* o = NewObject();
  RValue r;
  // Deleting a name that does not exist counts as success. The answer is a value of kind bool
  // whose truth is kept in val as 1.0 or 0.0.
  JS_Delete(o, &r, "absent", false);
  EXPECT_EQ(r.Kind(), KIND_BOOL);
  EXPECT_EQ(r.val, 1.0);
  RValue c = Number(1, FLAGS_NEW_VARIABLE);
  JS_DefineOwnProperty(o, "c", &c, false);
  JS_Delete(o, &r, "c", false);
  EXPECT_EQ(r.val, 1.0);
  EXPECT_EQ(JS_OwnNamed(o, "c"), nullptr);
  RValue fixed = Number(1, FLAG_ENUMERABLE);
  JS_DefineOwnProperty(o, "f", &fixed, false);
  JS_Delete(o, &r, "f", false);
  EXPECT_EQ(r.val, 0.0);
  EXPECT_TRUE(errors_.empty());
  // The throw flag adds a raised error but does not change the answer, which is still written as
  // 0.
  JS_Delete(o, &r, "f", true);
  EXPECT_EQ(r.val, 0.0);
  ASSERT_EQ(errors_.size(), 1u);
  // Only a part of the text is compared, so whatever else the report contains does not matter.
  EXPECT_NE(errors_[0].find("Trying to delete a non-configurable variable in a strict mode script."),
            std::string::npos);
}

TEST_F(JsPropertiesTest, ArrayElementsAreDeletedAndIndexed) {
  RValue args[3] = {RValue_MakeReal(1), RValue_MakeReal(2), Str("held")};
  RefString* held = args[2].str;
  // An Array object as the support built-in makes it.
  int32_t id = -1;
  // The array is put together by hand: the class name marks it as an Array, and slot 1 refers to a
  // separate object whose slots are the elements.
  KvObjectBase* array = NewObject();
  array->AddString("[[Class]]", "Array", 0);
  KvObjectBase* store = KvObjectBase_Alloc(3, KIND_UNDEFINED, false);
  for (int i = 0; i < 3; ++i) {
    RValue* cell = store->GetSlotRef(i);
    // The copy takes its own reference, so the string is counted twice: once for args[2] and once
    // for the cell.
    RValue_Copy(cell, &args[i]);
    cell->flags = FLAGS_NEW_VARIABLE;
  }
  *array->GetSlotRef(1) = RValue_MakeObject(store);
  (void)id;
  EXPECT_EQ(held->count, 2);
  RValue r;
  // Index 3 lies just past the elements 0 to 2. Here the answer is 0, unlike the 1 for an absent
  // name on a plain object.
  JS_Delete(array, &r, "3", false);
  EXPECT_EQ(r.val, 0.0);
  JS_Delete(array, &r, "2", false);
  EXPECT_EQ(r.val, 1.0);
  EXPECT_EQ(store->GetSlotRef(2)->Kind(), KIND_UNDEFINED);
  // A delete leaves a hole: the cell becomes undefined, but the store keeps its three slots and
  // the later indexes do not move.
  EXPECT_EQ(store->slotCount, 3);
  // The deleted element's string was released.
  EXPECT_EQ(held->count, 1);
  // This gives up the last reference counted above, so held must not be read after it.
  RValue_Free(&args[2]);

  RValue object = RValue_MakeObject(array);
  RValue result = RValue_MakeUnset();
  RValue minusOne = RValue_MakeReal(-1), one = RValue_MakeReal(1);
  // The true result means that the indexed read was handled, not that an element exists: index -1
  // is handled and gives undefined.
  EXPECT_TRUE(JS_ObjectGetIndexed(&object, &minusOne, &result));
  EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
  EXPECT_TRUE(JS_ObjectGetIndexed(&object, &one, &result));
  EXPECT_EQ(result.val, 2);
}

TEST_F(JsPropertiesTest, TheArgumentsObjectOfACall) {
  // The function declares three parameters and the call passes one. The length property counts
  // what was passed, 1, while the element store has a cell for each declared parameter, with the
  // two not passed set to undefined.
  KvObjectBase* f = JS_NewNativeFunction(CountingGetter, 3, false);
  RValue args[1] = {RValue_MakeReal(8)};
  RValue a;
  JS_CreateArgumentsObject(&a, f, 1, args, false);
  KvObjectBase* o = a.obj;
  EXPECT_TRUE(JS_HasClass(o, "Arguments"));
  RValue length;
  JS_GetOwnProperty(o, &length, "length");
  EXPECT_EQ(length.val, 1);
  EXPECT_EQ(length.flags, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  KvObjectBase* store = o->GetSlotRef(1)->obj;
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->slotCount, 3);
  EXPECT_EQ(store->GetSlotRef(0)->val, 8);
  EXPECT_EQ(store->GetSlotRef(1)->Kind(), KIND_UNDEFINED);
  EXPECT_EQ(store->GetSlotRef(2)->Kind(), KIND_UNDEFINED);
  EXPECT_EQ(Get(o, "0").val, 8);
  EXPECT_EQ(Get(o, "callee").obj, f);
  // A put by index writes the element store.
  RValue nine = RValue_MakeReal(9);
  JS_Put(o, &nine, "0", false);
  EXPECT_EQ(store->GetSlotRef(0)->val, 9);
}

// The records of a dropped Array come back from the free list for an
// Arguments object (its element store, with a slot array, goes to the next
// object that asks for one). Every parameter the caller did not pass must be
// undefined, whatever the cells an earlier use left.
TEST_F(JsPropertiesTest, ParametersNotPassedAreUndefinedInReusedStorage) {
  // Six declared parameters against one argument leave cells 1 to 5 to be filled with undefined.
  KvObjectBase* f = JS_NewNativeFunction(CountingGetter, 6, false);
  RValue array;
  Array_Create(array, nullptr, nullptr, 0, nullptr);
  for (const char* index : {"0", "1", "2", "3", "4"}) {
    RValue v = RValue_MakeReal(1);
    JS_Put(array.obj, &v, index, false);  // the store grows by half: six cells for five elements
  }
  KvObjectBase* elements = array.obj->GetSlotRef(1)->obj;
  // The test needs at least one cell beyond those the puts wrote; without spare capacity it would
  // not cover what growth leaves behind.
  ASSERT_GT(elements->slotCapacity, (uint32_t)elements->slotCount);
  *array.obj->GetSlotRef(1) = RValue_MakeUndefined();
  // The link in slot 1 was cleared first, so the array no longer refers to the elements when it is
  // freed. The array goes last because the check below expects the Arguments object to get that
  // very record.
  KvObjectBase_Free(elements);
  KvObjectBase_Free(array.obj);  // taken by the Arguments object itself

  RValue args[1] = {RValue_MakeReal(8)};
  RValue a;
  JS_CreateArgumentsObject(&a, f, 1, args, false);
  EXPECT_EQ(a.obj, array.obj);
  KvObjectBase* store = a.obj->GetSlotRef(1)->obj;
  ASSERT_NE(store, elements);
  ASSERT_EQ(store->slotCount, 6);
  RValue undefined = RValue_MakeUndefined();
  for (const char* name : {"1", "2", "3", "4", "5"}) {
    RValue parameter = Get(a.obj, name);
    // A stale cell would show up as the number 1 from the earlier puts or as some other kind.
    // Strict equality accepts only a real undefined, and the kind is printed to tell which it was.
    EXPECT_TRUE(JS_StrictEquals(&parameter, &undefined)) << "parameter " << name << " is of kind "
                                                         << parameter.Kind();
  }
  EXPECT_EQ(Get(a.obj, "0").val, 8);
}

TEST_F(JsPropertiesTest, DefaultHasInstance) {
  RValue fv;
  JS_NewObject(fv, nullptr, nullptr, 0, nullptr);
  KvObjectBase* f = fv.obj;
  // Slot 0 of a function object holds its prototype, the object that the test searches for on the
  // value's chain. The leaf reaches it in two steps, through middle.
  KvObjectBase* proto = NewObject();
  *f->GetSlotRef(0) = RValue_MakeObject(proto);
  KvObjectBase* middle = NewObject();
  middle->AddObject("[[Prototype]]", proto, 0);
  KvObjectBase* leaf = NewObject();
  leaf->AddObject("[[Prototype]]", middle, 0);
  RValue v = RValue_MakeObject(leaf);
  EXPECT_EQ(JS_DefaultHasInstance(f, &v), 1);
  KvObjectBase* orphan = KvObjectBase_Alloc(2, KIND_UNSET, false);
  RValue w = RValue_MakeObject(orphan);
  EXPECT_EQ(JS_DefaultHasInstance(f, &w), 0);
  RValue number = RValue_MakeReal(3);
  // A primitive is never an instance, so the answer is 0 and not an error. The code 2 is kept for
  // a function whose prototype is not an object, and it is returned even for the leaf that matched
  // before.
  EXPECT_EQ(JS_DefaultHasInstance(f, &number), 0);
  *f->GetSlotRef(0) = RValue_MakeReal(1);
  EXPECT_EQ(JS_DefaultHasInstance(f, &v), 2);
}

TEST_F(JsPropertiesTest, CallablesAndNativeCalls) {
  KvObjectBase* f = JS_NewNativeFunction(CountingGetter, 0, false);
  RValue fv = RValue_MakeObject(f);
  EXPECT_TRUE(JS_IsCallable(&fv));
  // A null routine still makes the object callable.
  KvObjectBase* g = NewObject();
  // Being callable depends on the presence of the property, not on the pointer in it.
  g->AddPointer("[[Call_Cpp]]", nullptr, 0);
  EXPECT_TRUE(JS_HasCallProperty(g));
  EXPECT_FALSE(JS_HasCallProperty(NewObject()));
  KvObjectBase* self = NewObject();
  RValue result = RValue_MakeUndefined();
  // Cleared so that a receiver left by an earlier call cannot satisfy the check below.
  s_getterSelf = nullptr;
  // The return code is 0 when the call was made; JS_CallValue returns 1 for a value that cannot be
  // called.
  EXPECT_EQ(JS_Call(self, &result, f, 0, nullptr), 0);
  EXPECT_EQ(result.val, 42);
  EXPECT_EQ(s_getterSelf, self);
  RValue notObject = RValue_MakeReal(1);
  EXPECT_EQ(JS_CallValue(self, &result, &notObject, 0, nullptr), 1);
}

TEST_F(JsPropertiesTest, ErrorObjects) {
  RValue message = Str("bad");
  RValue e;
  Error_Construct(JS_TYPE_ERROR, &e, 1, &message);
  // The caller's reference is released before the error is read, so the error must hold the
  // message itself.
  RValue_Free(&message);
  KvObjectBase* o = e.obj;
  EXPECT_EQ(Text(*JS_OwnNamed(o, "name")), "TypeError");
  EXPECT_EQ(Text(*JS_OwnNamed(o, "message")), "bad");
  EXPECT_TRUE(JS_HasClass(o, "Error"));
  RValue text;
  ASSERT_EQ(JS_ToString(&text, &e), 0);
  EXPECT_EQ(Text(text), "TypeError: bad");
  RValue_Free(&text);
  // The kind's prototype chain reaches Error.prototype.
  RValue proto = *JS_OwnNamed(o, "[[Prototype]]");
  EXPECT_EQ(proto.obj, Error_Prototype(JS_TYPE_ERROR));
  EXPECT_EQ(JS_OwnNamed(proto.obj, "[[Prototype]]")->obj, Error_Prototype(JS_ERROR));

  RValue plain;
  Error_Construct(JS_ERROR, &plain, 0, nullptr);
  EXPECT_EQ(Text(*JS_OwnNamed(plain.obj, "message")), "");
  // Without a message the text is the name alone, with no colon after it.
  ASSERT_EQ(JS_ToString(&text, &plain), 0);
  EXPECT_EQ(Text(text), "Error");
  RValue_Free(&text);
  // The constructors are globals; calling one without new makes the same shape.
  ASSERT_NE(JS_OwnNamed(g_GlobalObject, "RangeError"), nullptr);
  RValue ctor = *JS_OwnNamed(g_GlobalObject, "RangeError");
  ASSERT_EQ(ctor.Kind(), KIND_OBJECT);
  RValue arg = Str("r");
  RValue made = RValue_MakeUndefined();
  // The constructor is called as a plain function with the global object as receiver, and it must
  // still return a new error object.
  JS_Call(g_GlobalObject, &made, ctor.obj, 1, &arg);
  RValue_Free(&arg);
  ASSERT_EQ(made.Kind(), KIND_OBJECT);
  EXPECT_EQ(Text(*JS_OwnNamed(made.obj, "name")), "RangeError");
}

TEST_F(JsPropertiesTest, AnUncaughtRaiseReportsTheErrorText) {
  JS_ThrowRangeError("NoMessage");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Unable to find a handler for exception RangeError: NoMessage");
  // An uncaught raise is reported and then over: the unwinding flag must be down again so that
  // later script calls run normally.
  EXPECT_FALSE(g_JSUnwinding);
}

// Starts at -1 because the accessors are expected to pass index 0, which could not be told from an
// untouched zero.
int32_t s_indexSeen = -1;
bool ProbeGet(CInstance*, int32_t index, RValue* result) {
  s_indexSeen = index;
  *result = RValue_MakeReal(17);
  return true;
}
bool ProbeSet(CInstance*, int32_t index, RValue* value) {
  s_indexSeen = index;
  s_setterSeen = *value;
  return true;
}

TEST_F(JsPropertiesTest, BuiltinVariablesBecomeAccessorPropertiesOfInstances) {
  // The table of built-in variables is global, so its size is remembered and the entries added
  // here are dropped at the end, before other tests see them.
  int32_t before = g_BuiltinVarCount;
  Variable_AddBuiltIn("om_probe_var", ProbeGet, ProbeSet);
  Variable_AddBuiltIn("view_camera", ProbeGet, ProbeSet);  // a built-in global name: no property
  KvObjectBase* instance = KvObjectBase_Alloc(2, KIND_UNSET, false);
  JS_AddBuiltinAccessors(instance);
  RValue* cell = JS_OwnNamed(instance, "om_probe_var");
  ASSERT_NE(cell, nullptr);
  // The property is not writable even though it has a setter; assignments go through the setter
  // and do not depend on that flag.
  EXPECT_EQ(cell->flags, FLAG_ENUMERABLE);
  ASSERT_TRUE(JS_IsAccessorObject(cell));
  EXPECT_EQ(JS_OwnNamed(instance, "view_camera"), nullptr);
  // The interpreter's accessor hooks reach the routines with index 0.
  RValue result = RValue_MakeUnset();
  s_indexSeen = -1;
  ASSERT_TRUE(g_AccessorGetHook(cell->obj, instance, &result));
  EXPECT_EQ(result.val, 17);
  EXPECT_EQ(s_indexSeen, 0);
  RValue value = RValue_MakeReal(3);
  ASSERT_TRUE(g_AccessorSetHook(cell->obj, instance, &value));
  EXPECT_EQ(s_setterSeen.val, 3);
  // The getter and setter functions declare 0 and 1 arguments.
  EXPECT_EQ(Get(cell->obj->GetSlotRef(0)->obj, "length").val, 0);
  EXPECT_EQ(Get(cell->obj->GetSlotRef(1)->obj, "length").val, 1);
  harness::DropBuiltinVariables(before);
}

}  // namespace
