// Function and Object: the Object statics and Object.prototype's methods
// against Node.js, call and apply, and the answers this runtime gives on
// purpose where the standard differs (numbers for some tests, TypeErrors
// for primitive arguments, the prototype and function texts).
#include "js_library_harness.h"

namespace {

using jslib::Program;

// Checks Object and Function behaviour in two ways. Short programs go through Run or
// CompareWithNode, which yield the last step's result followed by o, or only an error's name; the
// expected text is either Node's output or a fixed string. Where the receiver, a raw argument or
// an internal slot matters, the tests call the object model directly with JS_Call, and Recorder
// leaves what it saw in two statics. Those statics hold one call at a time, so they are checked
// before the next call.
class JsFunctionObjectTest : public jstest::ObjectModelTest {
 protected:
  std::string Run(const char* o, const char* program) { return jslib::RunProgram(o, "{}", program); }
  // Dereferences the lookup without a check, so the name must be an own property of the global
  // object that holds an object.
  KvObjectBase* Global(const char* name) { return JS_OwnNamed(g_GlobalObject, name)->obj; }
};

// Each row gives o, p and a program. The outcome ends with o as the steps left it, so a put that
// should have been refused shows up even when the last step only returns a bool.
TEST_F(JsFunctionObjectTest, ObjectStaticsAgreeWithNode) {
  // Non-enumerable properties are missing from the printed form on both sides, which is why some
  // rows go on to ask for a descriptor or for the own names. Lists of names are sorted with
  // r.sort(), so the order of enumeration does not decide a row.
  jslib::CompareWithNode(
      {
          {"{a: 1, b: 'x'}", "{}", "Object.keys(o); r.sort()"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'hidden', {value: 2}); Object.keys(o)"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'hidden', {value: 2}); Object.getOwnPropertyNames(o); r.sort()"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', {value: 2, enumerable: true})"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', {value: 2}); Object.getOwnPropertyDescriptor(o, 'x')"},
          {"{a: 1}", "{}", "Object.getOwnPropertyDescriptor(o, 'a')"},
          {"{a: 1}", "{}", "Object.getOwnPropertyDescriptor(o, 'missing')"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', {value: 1}); Object.defineProperty(o, 'x', {value: 2})"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', {value: 1, writable: true}); set(o, 'x', 3); Object.getOwnPropertyDescriptor(o, 'x')"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', {value: 1}); set(o, 'x', 3); Object.getOwnPropertyDescriptor(o, 'x')"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', {get: 5})"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', {value: 1, get: @double})"},
          {"{a: 1}", "{}", "Object.defineProperty(o, 'x', 7)"},
          {"{a: 1}", "{}", "Object.defineProperties(o, {x: {value: 2, enumerable: true}, y: {value: 3}})"},
          {"{a: 1}", "{}",
           "Object.defineProperties(o, {x: {value: 2, enumerable: true}, y: {value: 3}}); Object.getOwnPropertyNames(o); r.sort()"},
          {"{a: 1}", "{}", "Object.defineProperties(o, {x: {value: 2, enumerable: true}, y: 4})"},
          {"{a: 1}", "{q: 9}", "Object.create(p, {x: {value: 1, enumerable: true}})"},
          {"{a: 1}", "{q: 9}", "Object.create(p, {x: {value: 1}}); p.isPrototypeOf(r)"},
          {"{a: 1}", "{q: 9}", "Object.create(p); r.hasOwnProperty('q')"},
          {"{a: 1}", "{q: 9}", "Object.create(p, {x: {value: 1}}); Object.keys(p)"},
          {"{a: 1}", "{}", "Object.create(5)"},
          {"{a: 1}", "{}", "Object.freeze(o); set(o, 'a', 5); set(o, 'b', 6); Object.isFrozen(o)"},
          {"{a: 1}", "{}", "Object.freeze(o); Object.getOwnPropertyDescriptor(o, 'a')"},
          {"{a: 1}", "{}", "Object.freeze(o); Object.isSealed(o)"},
          {"{a: 1}", "{}", "Object.seal(o); set(o, 'a', 5); set(o, 'b', 6); Object.isSealed(o)"},
          {"{a: 1}", "{}", "Object.seal(o); Object.isFrozen(o)"},
          {"{a: 1}", "{}", "Object.seal(o); Object.getOwnPropertyDescriptor(o, 'a')"},
          {"{a: 1}", "{}", "Object.isSealed(o)"},
          {"{a: 1}", "{}", "Object.isFrozen(o)"},
          {"{}", "{}", "Object.preventExtensions(o); Object.isFrozen(o)"},
          {"{a: 1}", "{}", "Object.preventExtensions(o); set(o, 'z', 1); set(o, 'a', 2); Object.isExtensible(o)"},
          {"{a: 1}", "{}", "Object.isExtensible(o)"},
          {"[1, 2]", "{}", "Object.getOwnPropertyNames(o); r.sort()"},
          {"[1, 2]", "{}", "Object.keys(o); r.sort()"},
          {"[1, 2]", "{}", "Object.freeze(o); set(o, '0', 9); Object.isFrozen(o)"},
          {"{a: 1}", "{}", "o.hasOwnProperty('a')"},
          {"{a: 1}", "{}", "o.hasOwnProperty('toString')"},
          {"{a: 1}", "{q: 1}", "p.isPrototypeOf(o)"},
          {"{a: 1}", "{}", "o.toString()"},
          {"{a: 1}", "{}", "o.toLocaleString()"},
          {"[1, 2]", "{}", "o.toLocaleString()"},
          {"{a: 1}", "{}", "o.valueOf()"},
          {"{a: 1}", "{}", "Object.create(o); Object.getPrototypeOf(r)"},
      },
      &errors_);
}

// The add callback reads two arguments, so applying it to ['x', 'y', 'z'] gives "xy" and the third
// is passed but not used. The array-like row must give "ab". A number or a string as the argument
// list is a TypeError in Node, and only that name is compared.
TEST_F(JsFunctionObjectTest, CallAndApplyAgreeWithNode) {
  jslib::CompareWithNode(
      {
          {"{}", "{}", "@add.call(null, 1, 2)"},
          {"{}", "{}", "@add.call(o, 'a', 'b')"},
          {"{}", "{}", "@add.apply(null, [1, 2])"},
          {"{}", "{}", "@add.apply(o, ['x', 'y', 'z'])"},
          {"{}", "{}", "@add.apply(null, {length: 2, '0': 'a', '1': 'b'})"},
          {"{}", "{}", "@add.apply(null, 5)"},
          {"{}", "{}", "@add.apply(null, 'ab')"},
          {"{}", "{}", "@double.apply(null)"},
          {"{}", "{}", "@double.apply(null, null)"},
      },
      &errors_);
}

// The receiver and arguments that call and apply hand on.
KvObjectBase* s_seenSelf = nullptr;
// Arguments are kept as Program::Show text, so a string appears with its quotes and an unset value
// as <unset>, distinct from undefined.
std::vector<std::string> s_seenArgs;
void Recorder(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) {
  // A native routine gets its receiver typed as CInstance*, though here it is a script object; the
  // cast back lets it be compared with object pointers.
  s_seenSelf = reinterpret_cast<KvObjectBase*>(self);
  // Without this, a call with no arguments would still show the previous call's list, and the
  // check for an empty list below would fail.
  s_seenArgs.clear();
  for (int i = 0; i < argc; ++i) s_seenArgs.push_back(Program::Show(args[i]));
  JS_SetResultNumber(r, argc);
}

// The method call or apply is itself run by JS_Call with the recording function as its receiver.
// The first entry of args is then the receiver that Recorder should see, and what follows is its
// arguments or the list holding them.
TEST_F(JsFunctionObjectTest, CallAndApplyReceiversAndArguments) {
  KvObjectBase* f = JS_NewNativeFunction(Recorder, 0, false);
  RValue fv = RValue_MakeObject(f);
  auto invoke = [&](const char* method, std::vector<RValue> args) {
    RValue r = RValue_MakeUndefined();
    JS_Call(f, &r, Get(f, method).obj, (int32_t)args.size(), args.data());
    return r;
  };
  RValue null = RValue_MakeUndefined();
  // The null value is made from an undefined one by changing its kind.
  null.kind = KIND_NULL;
  // The temporary Program ends with this statement. Its destructor frees only its last step
  // result, not the value returned here.
  RValue pair = Program().ParseAll("[1, 2]");
  invoke("apply", {null, pair});
  // A null receiver becomes g_GlobalScope, which the tests name separately from g_GlobalObject.
  EXPECT_EQ(s_seenSelf, g_GlobalScope);
  EXPECT_EQ(s_seenArgs, (std::vector<std::string>{"1", "2"}));
  // A missing index passes the unset value.
  RValue sparse = Program().ParseAll("{length: 2, '0': 'a'}");
  // The same object serves as receiver and as argument list. An object receiver must arrive as the
  // very same pointer, not a copy or a wrapper.
  invoke("apply", {sparse, sparse});
  EXPECT_EQ(s_seenSelf, sparse.obj);
  EXPECT_EQ(s_seenArgs, (std::vector<std::string>{"\"a\"", "<unset>"}));
  // A primitive receiver is wrapped; none means the global scope.
  invoke("call", {RValue_MakeReal(5)});
  ASSERT_NE(s_seenSelf, nullptr);
  EXPECT_TRUE(JS_HasClass(s_seenSelf, "Number"));
  EXPECT_TRUE(s_seenArgs.empty());
  invoke("call", {});
  EXPECT_EQ(s_seenSelf, g_GlobalScope);
  // A "length" no call can take is refused instead of allocated.
  RValue huge = Program().ParseAll("{length: 1e12}");
  // 1e12 is far above 2147483647, the largest count that JS_Call's int32_t parameter can hold.
  invoke("apply", {null, huge});
  EXPECT_EQ(Program::ErrorName(), "RangeError");
  jslib::ClearException();
  (void)fv;
}

// The outcome strings have the form Program::Run returns: result, space, then o. For example "1
// {a:1}" is the number 1 and an unchanged o, where a bool would have printed true. A bare
// "TypeError" has no second part because Run stops at the exception.
TEST_F(JsFunctionObjectTest, StatedAnswers) {
  const struct {
    const char* o;
    const char* program;
    const char* outcome;
  } cases[] = {
      {"{}", "@add.toString()", "\"function () {}\" {}"},
      // Numbers, not bools, from these two.
      {"{a: 1}", "o.propertyIsEnumerable('a')", "1 {a:1}"},
      {"{}", "o.propertyIsEnumerable('x')", "0 {}"},
      {"{}", "o.isPrototypeOf(5)", "0 {}"},
      // Primitives are not objects to the statics.
      {"{}", "Object.keys(5)", "TypeError"},
      {"{}", "Object.getPrototypeOf('s')", "TypeError"},
      {"{}", "Object.create(null); Object.getPrototypeOf(r)", "null {}"},
      {"{}", "Object.getOwnPropertyNames(o)", "[] {}"},
      {"[1]", "o.toString()", "\"1\" [1]"},
      // The non-enumerable own properties do not stop isSealed.
      {"{}",
       "Object.defineProperty(o, 'x', {value: 1, configurable: true}); Object.preventExtensions(o); "
       "Object.isSealed(o)",
       "true {}"},
  };
  // Run drops the exception after each program, so a row that ends in a TypeError does not disturb
  // the next one.
  for (const auto& c : cases) EXPECT_EQ(Run(c.o, c.program), c.outcome) << c.program;
}

TEST_F(JsFunctionObjectTest, ConstructorsAndPrototypes) {
  KvObjectBase* function = Global("Function");
  KvObjectBase* object = Global("Object");
  // Function.prototype is no "Function" object to its own toString.
  RValue r = RValue_MakeUndefined();
  // The method is fetched first and then called with Function.prototype itself as the receiver.
  KvObjectBase* toString = Get(g_JSFunctionPrototype, "toString").obj;
  JS_Call(g_JSFunctionPrototype, &r, toString, 0, nullptr);
  // ErrorName reads the stored exception, so it has to come before ClearException.
  EXPECT_EQ(Program::ErrorName(), "TypeError");
  jslib::ClearException();
  errors_.clear();  // the report of an exception thrown outside any script
  // The prototype chain: Function.prototype -> Object.prototype -> null.
  EXPECT_EQ(JS_OwnNamed(g_JSFunctionPrototype, "[[Prototype]]")->obj, g_JSObjectPrototype);
  EXPECT_EQ(JS_OwnNamed(g_JSObjectPrototype, "[[Prototype]]")->Kind(), KIND_NULL);
  // Slot 0 of a constructor holds its prototype object. This pins the position in the slot array,
  // not only the property.
  EXPECT_EQ(function->GetSlotRef(0)->obj, g_JSFunctionPrototype);
  EXPECT_EQ(object->GetSlotRef(0)->obj, g_JSObjectPrototype);
  EXPECT_EQ(Get(object, "length").val, 1);
  EXPECT_EQ(Get(g_JSObjectPrototype, "constructor").obj, object);
  // An Array object's class shows through Object.prototype.toString.
  RValue array = Program().ParseAll("[1]");
  RValue text = RValue_MakeUndefined();
  // Object.prototype's toString is passed explicitly. Looked up through the array, toString would
  // be the one that gives "1" for [1], as StatedAnswers shows.
  JS_Call(array.obj, &text, Get(g_JSObjectPrototype, "toString").obj, 0, nullptr);
  EXPECT_EQ(Text(text), "[object Array]");
  RValue_Free(&text);

  // Runs the constructor by the routine pointer stored under "[[Construct]]", with the constructor
  // as self, so the path for construction is tested apart from the plain call made with JS_Call
  // below.
  auto construct = [&](KvObjectBase* ctor, std::vector<RValue> args) {
    RValue out = RValue_MakeUndefined();
    auto routine = reinterpret_cast<JS_ConstructFn>(JS_OwnNamed(ctor, "[[Construct]]")->ptr);
    routine(out, reinterpret_cast<CInstance*>(ctor), nullptr, (int)args.size(), args.data());
    return out;
  };
  // A primitive argument comes back wrapped in an object of its class, here Number.
  RValue five = construct(object, {RValue_MakeReal(5)});
  EXPECT_TRUE(JS_HasClass(five.obj, "Number"));
  RValue plain = RValue_MakeObject(NewObject());
  // An object argument is returned as it is; comparing pointers proves that no new object was
  // made.
  EXPECT_EQ(construct(object, {plain}).obj, plain.obj);
  RValue made = RValue_MakeUndefined();
  // Object called as a function with undefined must make a new plain object. The temporary vector
  // lives until the end of the full statement, so its data stays valid during the call.
  JS_Call(nullptr, &made, object, 1, std::vector<RValue>{RValue_MakeUndefined()}.data());
  ASSERT_EQ(made.Kind(), KIND_OBJECT);
  EXPECT_EQ(JS_OwnNamed(made.obj, "[[Prototype]]")->obj, g_JSObjectPrototype);
  // The list was emptied after the expected TypeError, so an entry here comes from one of the
  // later steps.
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
