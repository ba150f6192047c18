// The global object: parseInt, parseFloat, isNaN and isFinite against
// Node.js, the kept departures (32-bit wrap of parseInt, NaN for overflow
// and Infinity in parseFloat, the vertical tab not skipped), the value
// properties, the URI stubs and the built-in namespace object.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "js_library_helpers.h"
#include "python_oracle.h"
#include "script/constants.h"
#include "script/function_registry.h"

namespace {

using jstest::Json;
using jstest::ShowNumber;

// Reads its two arguments without looking at the count, as registered
// built-ins may.
void Seven(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(7 + 0 * (args[0].val + args[1].val));
}

class JsGlobalObjectTest : public jstest::LibraryTest {
 protected:
  static void SetUpTestSuite() {
    Function_Add("test_seven", Seven, 2, 0);
    Constant_AddReal("test_constant", 12.5);
    Constant_AddReal("global", 1);
  }
  RValue CallGlobal(const char* name, std::vector<RValue> args) { return CallOn(g_GlobalObject, name, args); }
  std::string Number(const char* name, std::vector<RValue> args) {
    RValue r = CallGlobal(name, args);
    if (r.Kind() == KIND_BOOL) return r.val != 0 ? "true" : "false";
    return r.Kind() == KIND_NUMBER ? ShowNumber(r.val) : "?";
  }
};

TEST_F(JsGlobalObjectTest, ParseFunctionsAgreeWithNode) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  struct Case {
    const char* function;
    std::string text;
    double radix;  // NaN: no radix argument
  };
  const double none = NAN;
  const std::vector<Case> cases = {
      {"parseInt", "  -0x1F", none}, {"parseInt", "12abc", none}, {"parseInt", "abc", none},
      {"parseInt", "ff", 16}, {"parseInt", "0xff", 16}, {"parseInt", "z", 36}, {"parseInt", "z", 37},
      {"parseInt", "101", 2}, {"parseInt", "2", 2}, {"parseInt", "+42", none}, {"parseInt", "\n\t 8", none},
      {"parseInt", "0x", none}, {"parseInt", "-", none}, {"parseInt", "", none}, {"parseInt", "12", 1},
      {"parseInt", "077", none}, {"parseInt", "2147483647", none}, {"parseInt", "-2147483647", none},
      {"parseInt", "Zz", 36}, {"parseInt", "0X10", 0}, {"parseInt", "1e3", none}, {"parseInt", "9", 8},
      {"parseFloat", "3.5e2x", none}, {"parseFloat", ".5", none}, {"parseFloat", "-.5e-3", none},
      {"parseFloat", "  12", none}, {"parseFloat", "1e", none}, {"parseFloat", "1e+", none},
      {"parseFloat", "+1.", none}, {"parseFloat", ".", none}, {"parseFloat", "abc", none},
      {"parseFloat", "0.1", none}, {"parseFloat", "1e-400", none}, {"parseFloat", "-0", none},
      {"parseFloat", "123456789012345678901234567890", none}, {"parseFloat", "5e-324", none},
      {"isNaN", "abc", none}, {"isNaN", "12", none}, {"isNaN", "", none},
      {"isFinite", "12", none}, {"isFinite", "Infinity", none}, {"isFinite", "x", none},
  };
  std::vector<std::string> inputs;
  for (const Case& c : cases) {
    std::string line = std::string("[\"") + c.function + "\"," + Json(c.text);
    if (!std::isnan(c.radix)) line += "," + ShowNumber(c.radix);
    inputs.push_back(line + "]");
  }
  const std::string script = R"(
const show = x => Object.is(x, -0) ? '-0' : String(x);
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const [f, ...args] = JSON.parse(l);
  console.log(show(globalThis[f](...args)));
}
)";
  std::vector<std::string> expected = oracle::Run("node", script, inputs);
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<RValue> args = {Str(cases[i].text.c_str())};
    if (!std::isnan(cases[i].radix)) args.push_back(RValue_MakeReal(cases[i].radix));
    std::string ours = Number(cases[i].function, args);
    RValue_Free(&args[0]);
    std::string theirs = expected[i];
    if (theirs != "true" && theirs != "false") theirs = ShowNumber(std::strtod(theirs.c_str(), nullptr));
    if (expected[i] == "NaN") theirs = "NaN";
    EXPECT_EQ(ours, theirs) << inputs[i];
  }
  EXPECT_EQ(TakeException(), "");
}

TEST_F(JsGlobalObjectTest, KeptDepartures) {
  const std::vector<std::pair<std::pair<const char*, const char*>, std::string>> cases = {
      {{"parseInt", "4294967297"}, "1"},       // the value wraps at 2^32
      {{"parseInt", "2147483648"}, "-2147483648"},
      {{"parseInt", "\x0b" "5"}, "NaN"},       // a vertical tab is not skipped
      {{"parseFloat", "1e999"}, "NaN"},        // overflow
      {{"parseFloat", "Infinity"}, "NaN"},
      {{"parseFloat", "2d3"}, "2000"},         // 'd' marks an exponent
  };
  for (const auto& [call, want] : cases) {
    RValue text = Str(call.second);
    EXPECT_EQ(Number(call.first, {text}), want) << call.first << " " << call.second;
    RValue_Free(&text);
  }
  // Without an argument.
  EXPECT_EQ(Number("parseInt", {}), "NaN");
  EXPECT_EQ(Number("parseFloat", {}), "NaN");
  EXPECT_EQ(Number("isNaN", {}), "true");
  EXPECT_EQ(Number("isFinite", {RValue_MakeReal(INFINITY)}), "false");
}

TEST_F(JsGlobalObjectTest, ValuePropertiesAndStubs) {
  RValue* nan = JS_OwnNamed(g_GlobalObject, "NaN");
  ASSERT_NE(nan, nullptr);
  EXPECT_TRUE(std::isnan(nan->val));
  EXPECT_EQ(JS_OwnNamed(g_GlobalObject, "Infinity")->val, INFINITY);
  EXPECT_EQ(JS_OwnNamed(g_GlobalObject, "undefined")->Kind(), KIND_UNDEFINED);
  RValue* self = JS_OwnNamed(g_GlobalObject, "global");
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->obj, g_GlobalObject);
  for (const char* name : {"encodeURI", "encodeURIComponent", "decodeURI", "decodeURIComponent"}) {
    RValue a = Str("a");
    CallGlobal(name, {a});
    RValue_Free(&a);
    EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function") << name;
  }
}

TEST_F(JsGlobalObjectTest, NamespaceObjectReachesBuiltins) {
  RValue* ns = JS_OwnNamed(g_GlobalObject, "ts");
  ASSERT_TRUE(ns != nullptr && ns->Kind() == KIND_OBJECT);
  // A name not found in the global scope is looked up in the namespace.
  EXPECT_EQ(g_GlobalScope->outerScope, ns->obj);
  RValue seven = Get(ns->obj, "test_seven");
  ASSERT_EQ(seven.Kind(), KIND_OBJECT);
  EXPECT_EQ(RValue_ToReal(&JS_OwnNamed(seven.obj, "length")[0]), 2);
  RValue two[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
  RValue r = RValue_MakeUndefined();
  JS_Call(g_GlobalObject, &r, seven.obj, 2, two);
  EXPECT_EQ(r.val, 7);
  // Too few arguments never reach the routine, which reads two.
  r = RValue_MakeUndefined();
  JS_Call(g_GlobalObject, &r, seven.obj, 0, nullptr);
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  EXPECT_EQ(Get(ns->obj, "test_constant").val, 12.5);
  // The constant named "global" is left out: "global" is the global object.
  EXPECT_EQ(Get(ns->obj, "global").Kind(), KIND_UNSET);
}

// The namespace object's thousands of entries are made the first time its
// property list is touched, ahead of whatever touches it: a property written
// before any read joins the built-ins instead of standing alone.
TEST_F(JsGlobalObjectTest, NamespaceIsFilledAheadOfItsFirstTouch) {
  RValue* ns = JS_OwnNamed(g_GlobalObject, "ts");
  ASSERT_TRUE(ns != nullptr && ns->Kind() == KIND_OBJECT);
  KvObjectBase* o = ns->obj;
  EXPECT_NE(o->lazyProperties, 0);
  RValue three = RValue_MakeReal(3);
  JS_Put(o, &three, "test_added", false);
  EXPECT_EQ(o->lazyProperties, 0);
  EXPECT_EQ(Get(o, "test_added").val, 3);
  EXPECT_EQ(Get(o, "test_constant").val, 12.5);
  EXPECT_EQ(Get(o, "test_seven").Kind(), KIND_OBJECT);
}

}  // namespace
