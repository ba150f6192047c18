// The set-up of the standard library: the members bound on the global
// object, the prototype links the fixed order leaves, a second set-up (a
// restart) replacing the first, and the library's prototypes surviving a
// collection after a script replaced the global bindings.
#include "js_library_harness.h"
#include "script/gc.h"

namespace {

using jslib::Program;

class JsStandardLibraryTest : public jstest::ObjectModelTest {
 protected:
  KvObjectBase* Global(const char* name) {
    RValue* v = JS_OwnNamed(g_GlobalObject, name);
    return v != nullptr && v->Kind() == KIND_OBJECT ? v->obj : nullptr;
  }
  static KvObjectBase* PrototypeOf(KvObjectBase* o) {
    RValue* p = JS_OwnNamed(o, "[[Prototype]]");
    return p != nullptr && p->Kind() == KIND_OBJECT ? p->obj : nullptr;
  }
};

TEST_F(JsStandardLibraryTest, MembersBoundWithTheirPrototypeLinks) {
  const char* members[] = {"Function", "Object", "Array", "Math", "Boolean", "Error", "EvalError", "RangeError",
                           "ReferenceError", "SyntaxError", "TypeError", "URIError", "Number"};
  for (const char* name : members) {
    KvObjectBase* m = Global(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(JS_OwnNamed(g_GlobalObject, name)->flags, 0u) << name;
  }
  // Every prototype made after Object_Init leads to Object.prototype; the
  // Function prototype was linked to it afterwards.
  for (const char* name : {"Array", "Boolean", "Number", "Error"}) {
    KvObjectBase* proto = Global(name)->GetSlotRef(0)->obj;
    EXPECT_EQ(PrototypeOf(proto), g_JSObjectPrototype) << name;
  }
  EXPECT_EQ(PrototypeOf(g_JSFunctionPrototype), g_JSObjectPrototype);
  // Native functions made at any step take the Function prototype.
  KvObjectBase* push = Get(Global("Array")->GetSlotRef(0)->obj, "push").obj;
  KvObjectBase* keys = Get(Global("Object"), "keys").obj;
  KvObjectBase* floor = Get(Global("Math"), "floor").obj;
  for (KvObjectBase* f : {push, keys, floor}) EXPECT_EQ(PrototypeOf(f), g_JSFunctionPrototype);
  EXPECT_EQ(Get(push, "length").val, 1);
  EXPECT_EQ(Get(keys, "length").val, 1);
  // The Array prototype is no Array.
  RValue proto = RValue_MakeObject(Global("Array")->GetSlotRef(0)->obj);
  RValue r = RValue_MakeUndefined();
  JS_Call(nullptr, &r, Get(Global("Array"), "isArray").obj, 1, &proto);
  EXPECT_EQ(Program::Show(r), "false");
}

TEST_F(JsStandardLibraryTest, ASecondSetUpReplacesTheFirst) {
  KvObjectBase* firstArray = Global("Array");
  KvObjectBase* firstObjectPrototype = g_JSObjectPrototype;
  JS_InitStandardLibrary();
  EXPECT_NE(Global("Array"), firstArray);
  EXPECT_NE(g_JSObjectPrototype, firstObjectPrototype);
  RValue a = Program().ParseAll("[1, 2]");
  EXPECT_EQ(PrototypeOf(a.obj), Global("Array")->GetSlotRef(0)->obj);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(JsStandardLibraryTest, PrototypesOutliveReplacedGlobals) {
  // A script rebinds the globals; arrays and wrappers made afterwards still
  // get the library's prototypes, which a collection must not free.
  for (const char* name : {"Array", "Number", "Boolean", "Object", "Function"}) g_GlobalObject->AddReal(name, 1, 0);
  VM_CollectGarbage(nullptr);
  RValue a = Program().ParseAll("[3, 1, 2]");
  RValue r = RValue_MakeUndefined();
  JS_Call(a.obj, &r, Get(a.obj, "sort").obj, 0, nullptr);
  EXPECT_EQ(Program::Show(a), "[1,2,3]");
  RValue n = RValue_MakeUndefined(), five = RValue_MakeReal(5), digits = RValue_MakeReal(1);
  ASSERT_EQ(F_JS_ToObject(&n, &five), 0);
  JS_Call(n.obj, &r, Get(n.obj, "toFixed").obj, 1, &digits);
  EXPECT_EQ(Text(r), "5.0");
  RValue_Free(&r);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
