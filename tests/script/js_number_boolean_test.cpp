// Boolean and Number: the formatting methods against Python's C-style
// formatting with three-digit exponents, toString with a radix against
// Node.js, the bound on never-ending fractions, the departures kept on
// purpose (toPrecision drops trailing zeros), the constructors, constants
// and the errors with their messages.
#include <cstdio>

#include "js_library_harness.h"

namespace {

using jslib::Program;

class JsNumberBooleanTest : public jstest::ObjectModelTest {
 protected:
  std::string Run(const std::string& program) {
    std::string out = jslib::RunProgram("undefined", "undefined", program);
    // The outcome is "<result> undefined": keep the result.
    return out.substr(0, out.rfind(' '));
  }
  static std::string Literal(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "(%.17g)", x);
    return buf;
  }
};

struct FormatCase {
  const char* method;  // toFixed, toExponential or toPrecision
  double x;
  int digits;
};

TEST_F(JsNumberBooleanTest, FormattingAgreesWithCStyleFormatting) {
  if (!oracle::Installed("python3")) GTEST_SKIP() << "python3 is not installed";
  const FormatCase cases[] = {
      {"toFixed", 1.005, 2},      {"toFixed", 3.14159, 0},    {"toFixed", -2.5, 0},     {"toFixed", 0.000001, 5},
      {"toFixed", 123.456, 20},   {"toFixed", -1e21, 0},      {"toFixed", 1e20, 2},     {"toFixed", -0.5, 1},
      {"toFixed", 2.675, 2},      {"toFixed", 1e-10, 3},      {"toFixed", -1e300, 20},  {"toFixed", -1.5e-300, 20},      {"toExponential", 123.456, 5},
      {"toExponential", 1234.5, 2}, {"toExponential", 0, 3},   {"toExponential", -1e-7, 1},
      {"toExponential", 1e300, 0}, {"toExponential", 5e-324, 4}, {"toExponential", 1.5, 20},
      {"toPrecision", 5, 3},      {"toPrecision", 100, 5},    {"toPrecision", 1.5, 4},  {"toPrecision", 123456, 3},
      {"toPrecision", 0.000123, 2}, {"toPrecision", 1e21, 20},  {"toPrecision", -42, 6},  {"toPrecision", 9.99, 1},
      {"toPrecision", 0, 4},      {"toPrecision", 1234.5678, 20},
  };
  std::vector<std::string> inputs;
  for (const FormatCase& c : cases) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %.17g", c.method, c.digits, c.x);
    inputs.push_back(line);
  }
  // C-style formatting with the exponent widened to three digits; toPrecision
  // pads a short whole number with fraction digits.
  const std::string script = R"(
import re, sys
def wide(t):
    return re.sub(r'e([+-])(\d+)$', lambda m: 'e' + m.group(1) + m.group(2).rjust(3, '0'), t)
for line in open(sys.argv[1]):
    method, digits, x = line.split()
    d, x = int(digits), float(x)
    if method == 'toFixed':
        print(repr(x) if x >= 1e21 else '%.*f' % (d, x))
    elif method == 'toExponential':
        print(wide('%.*e' % (d, x)))
    else:
        t = wide('%.*g' % (d, x))
        if d > len(t) and '.' not in t:
            t = '%.*f' % (d - len(t), x)
        print(t)
)";
  std::vector<std::string> expected = oracle::Run("python3", script, inputs);
  ASSERT_EQ(expected.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const FormatCase& c = cases[i];
    std::string program = Literal(c.x) + "." + c.method + "(" + std::to_string(c.digits) + ")";
    std::string want = expected[i];
    // Python writes 1e21 as "1e+21"; our text of a number is "1e+21" too.
    EXPECT_EQ(Run(program), "\"" + want + "\"") << program;
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(JsNumberBooleanTest, RadixTextAgreesWithNode) {
  jslib::CompareWithNode(
      {
          {"undefined", "undefined", "(255).toString(16)"},
          {"undefined", "undefined", "(-255).toString(2)"},
          {"undefined", "undefined", "(0.5).toString(2)"},
          {"undefined", "undefined", "(-0.5).toString(2)"},
          {"undefined", "undefined", "(0.75).toString(4)"},
          {"undefined", "undefined", "(35).toString(36)"},
          {"undefined", "undefined", "(123456789).toString(36)"},
          {"undefined", "undefined", "(4294967296).toString(32)"},
          {"undefined", "undefined", "(10.0625).toString(16)"},
          {"undefined", "undefined", "(0).toString(7)"},
          {"undefined", "undefined", "(10).toString(10)"},
          {"undefined", "undefined", "(10).toString(undefined)"},
          {"undefined", "undefined", "(NaN).toString(2)"},
          {"undefined", "undefined", "(-Infinity).toString(16)"},
          {"undefined", "undefined", "(10).toString(1)"},
          {"undefined", "undefined", "(10).toString(37)"},
          {"undefined", "undefined", "(5).toFixed(-1)"},
          {"undefined", "undefined", "(5).toPrecision(0)"},
          {"undefined", "undefined", "(5).toPrecision()"},
          {"undefined", "undefined", "(1e21).toFixed(2)"},
          {"undefined", "undefined", "(7).valueOf()"},
          {"undefined", "undefined", "(7).toLocaleString()"},
      },
      &errors_);
}

// A fraction with no end in its radix stops at a bound instead of running
// on; the digits it gives are right as far as they go.
TEST_F(JsNumberBooleanTest, NeverEndingFractionIsBounded) {
  for (const char* program : {"(0.1).toString(3)", "(-0.3).toString(7)", "(0.2).toString(2)"}) {
    std::string text = Run(program);
    ASSERT_GT(text.size(), 4u) << program;
    size_t point = text.find('.');
    ASSERT_NE(point, std::string::npos) << program;
    EXPECT_LE(text.size() - point - 2, (size_t)JS_FRACTION_DIGITS_MAX) << program;  // less the closing quote
  }
  EXPECT_EQ(Run("(0.1).toString(3)").substr(0, 13), "\"0.0022002200");
}

TEST_F(JsNumberBooleanTest, StatedDeparturesAndMessages) {
  const struct {
    const char* program;
    const char* outcome;
  } cases[] = {
      // toPrecision drops trailing zeros where the whole number has a point.
      {"(1.5).toPrecision(4)", "\"1.5\""},
      {"(-5).toPrecision(3)", "\"-5.0\""},
      // Exponents have three digits.
      {"(123456).toPrecision(3)", "\"1.23e+005\""},
      {"(123.456).toExponential()", "\"1.23456e+002\""},
      // Negative numbers of any size take the fixed form.
      {"(-1e21).toFixed(0)", "\"-1000000000000000000000\""},
      {"(1).toString(16, 1)", "\"1\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.program), c.outcome) << c.program;

  const struct {
    const char* program;
    const char* message;
  } errors[] = {
      {"(10).toString(1)", "Number.prototype.toString radix must be between 2 and 36 inclusive."},
      {"(5).toFixed(21)", "Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
      {"(5).toExponential(-1)", "Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
      {"(5).toPrecision(0)", "Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
      // Up to 20 digits, as the C runtime's formatting gives them.
      {"(5).toPrecision(21)", "Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
      {"(5).toExponential(21)", "Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
  };
  for (const auto& e : errors) EXPECT_EQ(jslib::ThrownMessage("undefined", e.program), e.message) << e.program;
}

TEST_F(JsNumberBooleanTest, BooleanAgreesWithNode) {
  jslib::CompareWithNode(
      {
          {"undefined", "undefined", "Boolean.valueOf()"},
          {"undefined", "undefined", "(true).toString()"},
          {"undefined", "undefined", "(false).valueOf()"},
      },
      &errors_);
}

TEST_F(JsNumberBooleanTest, ConstructorsAndWrappers) {
  KvObjectBase* boolean = JS_OwnNamed(g_GlobalObject, "Boolean")->obj;
  KvObjectBase* number = JS_OwnNamed(g_GlobalObject, "Number")->obj;
  auto call = [&](KvObjectBase* f, std::vector<RValue> args) {
    RValue r = RValue_MakeUndefined();
    JS_Call(nullptr, &r, f, (int32_t)args.size(), args.data());
    return Program::Show(r);
  };
  auto construct = [&](KvObjectBase* ctor, std::vector<RValue> args) {
    RValue out = RValue_MakeUndefined();
    auto routine = reinterpret_cast<JS_ConstructFn>(JS_OwnNamed(ctor, "[[Construct]]")->ptr);
    routine(out, reinterpret_cast<CInstance*>(ctor), nullptr, (int)args.size(), args.data());
    return out;
  };
  auto method = [&](RValue self, const char* name) {
    RValue r = RValue_MakeUndefined();
    JS_Call(self.obj, &r, Get(self.obj, name).obj, 0, nullptr);
    return Program::Show(r);
  };
  // Boolean called: the truth of its argument; objects are true.
  EXPECT_EQ(call(boolean, {}), "false");
  EXPECT_EQ(call(boolean, {Str("")}), "false");
  EXPECT_EQ(call(boolean, {Str("0")}), "true");
  RValue falseObject = construct(boolean, {RValue_MakeBool(false)});
  EXPECT_EQ(call(boolean, {falseObject}), "true");
  EXPECT_EQ(method(falseObject, "valueOf"), "false");
  EXPECT_EQ(method(falseObject, "toString"), "\"false\"");
  // A Boolean object's own prototype slot names it as its constructor.
  RValue trueObject = construct(boolean, {RValue_MakeBool(true)});
  KvObjectBase* slot = trueObject.obj->GetSlotRef(0)->obj;
  EXPECT_EQ(JS_OwnNamed(slot, "constructor")->obj, trueObject.obj);
  // Boolean.prototype is itself false.
  RValue proto = RValue_MakeObject(boolean->GetSlotRef(0)->obj);
  EXPECT_EQ(method(proto, "toString"), "\"false\"");
  // Boolean's toString on a Number object is refused.
  RValue three = construct(number, {RValue_MakeReal(3)});
  RValue r = RValue_MakeUndefined();
  JS_Call(three.obj, &r, Get(proto.obj, "toString").obj, 0, nullptr);
  RValue message;
  JS_GetValue(g_JSException.obj, &message, "message");
  EXPECT_EQ(Text(message), "Boolean.toString : object is not a Boolean");
  jslib::ClearException();
  errors_.clear();  // the report of an exception thrown outside any script

  EXPECT_EQ(call(number, {}), "0");
  EXPECT_EQ(call(number, {Str("0x10")}), "16");
  EXPECT_EQ(call(number, {RValue_MakeUndefined()}), "NaN");
  EXPECT_EQ(method(three, "valueOf"), "3");
  // ToObject makes the same objects the constructors make.
  RValue wrapped = RValue_MakeUndefined();
  RValue seven = RValue_MakeReal(7);
  ASSERT_EQ(F_JS_ToObject(&wrapped, &seven), 0);
  EXPECT_EQ(JS_OwnNamed(wrapped.obj, "[[Prototype]]")->obj, number->GetSlotRef(0)->obj);
  RValue flag = RValue_MakeBool(true);
  ASSERT_EQ(F_JS_ToObject(&wrapped, &flag), 0);
  EXPECT_EQ(JS_OwnNamed(wrapped.obj, "[[Prototype]]")->obj, proto.obj);
  // The constants; Number's own prototype is Object.prototype.
  EXPECT_EQ(Get(number, "MIN_VALUE").val, 4.9406564584124654e-324);
  EXPECT_EQ(Get(number, "MAX_VALUE").val, 1.7976931348623157e308);
  double nan = Get(number, "NaN").val;
  EXPECT_NE(nan, nan);
  EXPECT_EQ(Get(number, "NEGATIVE_INFINITY").val, -INFINITY);
  EXPECT_EQ(Get(number, "POSITIVE_INFINITY").val, INFINITY);
  EXPECT_EQ(JS_OwnNamed(number, "[[Prototype]]")->obj, g_JSObjectPrototype);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
