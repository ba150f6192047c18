// The Math object: its functions against Node.js (within one unit in the last
// place), the stated departures (NaN and infinities read as 0, round to a
// 32-bit integer with ties to even, the int32 integer test of pow), the order
// and failure of argument conversion, the object's shape and the C runtime
// generator behind random.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "core/crt_compat.h"
#include "js_fixture.h"
#include "python_oracle.h"

namespace {

using jstest::ObjectModelTest;

// Drives the script engine's Math object from C++ and compares what comes back with Node, with
// fixed texts or with the C runtime. Plain doubles go through Call, which wraps them as script
// numbers and hands them to CallValues; tests that need strings, null or objects as arguments use
// CallValues directly. Show turns a double into text both for the lines sent to Node and for exact
// comparisons, while Agrees allows the small rounding differences between math libraries. Script
// errors gather in the fixture's errors_, so a test that expects none checks it is empty before
// provoking one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Seventeen significant digits are enough for a double to survive the trip to text and back, so
// Node computes on exactly the same input. NaN and the infinities are spelled as JavaScript spells
// them, because its Number() must read them and printf would write them differently.
std::string Show(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// Distance in units in the last place between two finite doubles of one sign.
uint64_t UlpDistance(double a, double b) {
  int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  // Negative doubles have the sign bit set, so their bit patterns grow as the value falls.
  // Subtracting from INT64_MIN turns them into a descending count from zero: -0.0 becomes 0 and
  // the smallest negative denormal becomes -1. Neighbouring doubles then differ by exactly 1. Two
  // values of one sign keep the later subtraction within int64_t.
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? (uint64_t)(ia - ib) : (uint64_t)(ib - ia);
}

// Same NaN-ness, same infinities and zero signs, else within one ulp.
bool Agrees(double ours, double theirs) {
  if (std::isnan(ours) || std::isnan(theirs)) return std::isnan(ours) && std::isnan(theirs);
  // A zero must match in text, so 0 against -0 fails, and so does 0 against the smallest denormal,
  // although those are only one step apart.
  if (std::isinf(ours) || std::isinf(theirs) || ours == 0 || theirs == 0) return Show(ours) == Show(theirs);
  return UlpDistance(ours, theirs) <= 1;
}

class JsMathTest : public ObjectModelTest {
 protected:
  KvObjectBase* Math() {
    RValue* m = JS_OwnNamed(g_GlobalObject, "Math");
    EXPECT_TRUE(m != nullptr && m->Kind() == KIND_OBJECT);
    return m != nullptr && m->Kind() == KIND_OBJECT ? m->obj : nullptr;
  }
  // Looks the function up by name on Math and calls it with Math as receiver. The arguments are
  // taken by value, so the call works on this method's own array. An empty list is passed as a
  // null pointer with count 0, and the result starts as undefined so it is defined even if the
  // call writes nothing.
  RValue CallValues(const char* name, std::vector<RValue> args) {
    KvObjectBase* math = Math();
    RValue f = Get(math, name);
    EXPECT_EQ(f.Kind(), KIND_OBJECT) << name;
    RValue result = RValue_MakeUndefined();
    JS_Call(math, &result, f.obj, (int32_t)args.size(), args.empty() ? nullptr : args.data());
    return result;
  }
  double Call(const char* name, std::vector<double> args) {
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    RValue r = CallValues(name, values);
    // Without the kind check, a call that returned undefined or an object would have its val read
    // as if it were a number.
    EXPECT_EQ(r.Kind(), KIND_NUMBER) << name;
    return r.val;
  }
};

struct MathCase {
  const char* name;
  std::vector<double> args;
};

TEST_F(JsMathTest, FunctionsAgreeWithNode) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  const double third = 1.0 / 3.0;
  // Only inputs where both sides should agree belong here; ties, values beyond 32 bits for round,
  // and NaN passed to one-argument functions go in the departures test. The pow rows reach both
  // ends of int32, 2147483647 and -2147483648, the last exponents still treated as integers.
  const std::vector<MathCase> cases = {
      {"abs", {-3.5}}, {"abs", {-0.0}}, {"abs", {1e308}},
      {"acos", {0.5}}, {"acos", {-1}}, {"acos", {1}}, {"acos", {2}},
      {"asin", {0.3}}, {"asin", {-0.7}}, {"asin", {-0.0}},
      {"atan", {1}}, {"atan", {-1e10}}, {"atan", {0.5}},
      {"atan2", {1, 0}}, {"atan2", {-0.0, -1}}, {"atan2", {1, 1}}, {"atan2", {-1, -1}}, {"atan2", {0, -0.0}},
      {"ceil", {-0.5}}, {"ceil", {1.2}}, {"ceil", {-1.2}},
      {"cos", {0}}, {"cos", {1}}, {"cos", {1e6}}, {"cos", {3.14}},
      {"exp", {1}}, {"exp", {-1}}, {"exp", {709}}, {"exp", {710}}, {"exp", {-745}}, {"exp", {0.1}},
      {"floor", {-0.5}}, {"floor", {2.7}}, {"floor", {-2.7}}, {"floor", {-0.0}},
      {"log", {10}}, {"log", {0}}, {"log", {-1}}, {"log", {1e-300}}, {"log", {1}},
      {"max", {}}, {"max", {1, 2, 3}}, {"max", {1, kNaN, 3}}, {"max", {-kInf}}, {"max", {0, -0.0}}, {"max", {kInf, 7}},
      {"min", {}}, {"min", {3, 1, 2}}, {"min", {kInf, 5}}, {"min", {2, kNaN}}, {"min", {-kInf, 0}},
      {"pow", {2, 10}}, {"pow", {2, 0.5}}, {"pow", {-8, third}}, {"pow", {kNaN, 0}}, {"pow", {1, kInf}},
      {"pow", {-1, -kInf}}, {"pow", {0.5, kInf}}, {"pow", {0.5, -kInf}}, {"pow", {3, -kInf}},
      {"pow", {-0.0, -3}}, {"pow", {-0.0, -2}}, {"pow", {-0.0, 3}}, {"pow", {-0.0, 2}}, {"pow", {0, -1}}, {"pow", {0, 2}},
      {"pow", {-kInf, 3}}, {"pow", {-kInf, 2}}, {"pow", {-kInf, -3}}, {"pow", {-kInf, -2}}, {"pow", {kInf, -1}},
      {"pow", {kInf, 0.5}}, {"pow", {-2, 3}}, {"pow", {10, -2}}, {"pow", {1.0000001, 1e7}}, {"pow", {kNaN, 1}},
      {"pow", {2, kNaN}}, {"pow", {-2, 2147483647}}, {"pow", {-2, -2147483648.0}}, {"pow", {-3, 0.5}},
      {"round", {2.4}}, {"round", {-2.6}}, {"round", {1e9 + 0.3}}, {"round", {7}},
      {"sin", {0.5}}, {"sin", {-3}}, {"sin", {1e10}}, {"sin", {-0.0}},
      {"sqrt", {2}}, {"sqrt", {0}}, {"sqrt", {-1}}, {"sqrt", {1e-310}},
      {"tan", {1}}, {"tan", {-0.5}}, {"tan", {1.5707963267948966}},
  };
  std::vector<std::string> inputs;
  for (const MathCase& c : cases) {
    // One input line is the name and its arguments separated by spaces, such as "pow 2 10". A case
    // without arguments is the bare name, which makes the script call Math.max() with nothing.
    std::string line = c.name;
    for (double a : c.args) line += " " + Show(a);
    inputs.push_back(line);
  }
  const std::string script = R"(
const show = x => Object.is(x, -0) ? '-0' : String(x);
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const [name, ...args] = l.split(' ');
  console.log(show(Math[name](...args.map(Number))));
}
)";
  std::vector<std::string> expected = oracle::Run("node", script, inputs);
  // Results are matched to cases by position, so a missing or extra output line has to stop the
  // test before the loop indexes expected.
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    double ours = Call(cases[i].name, cases[i].args);
    // strtod also accepts the words NaN and Infinity and keeps the sign of "-0", so Node's output
    // needs no special parsing.
    double theirs = std::strtod(expected[i].c_str(), nullptr);
    EXPECT_TRUE(Agrees(ours, theirs)) << inputs[i] << ": ours " << Show(ours) << ", node " << expected[i];
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(JsMathTest, StatedDeparturesFromTheStandard) {
  // The first whole number above the int32 range. As an exponent it is no longer taken for an
  // integer, so -2 raised to it gives NaN where the standard gives Infinity. Odd exponents past
  // the limit lose their oddness, so -Infinity to the power 2147483649 comes out positive.
  const double two31 = 2147483648.0;
  const std::vector<std::pair<MathCase, std::string>> cases = {
      // NaN and the infinities are read as 0 by the one-argument functions,
      // atan2 and round.
      {{"floor", {kNaN}}, "0"}, {{"sqrt", {kInf}}, "0"}, {{"abs", {-kInf}}, "0"}, {{"exp", {kNaN}}, "1"},
      {{"atan2", {kInf, 1}}, "0"}, {{"round", {kNaN}}, "0"}, {{"round", {-kInf}}, "0"},
      // round: 32-bit integer, ties to even, -2147483648 out of range.
      {{"round", {2.5}}, "2"}, {{"round", {3.5}}, "4"}, {{"round", {-2.5}}, "-2"}, {{"round", {0.5}}, "0"},
      {{"round", {-0.4}}, "0"}, {{"round", {3000000000.0}}, "-2147483648"},
      {{"round", {2147483647.4}}, "2147483647"}, {{"round", {2147483647.5}}, "-2147483648"},
      {{"round", {-2147483648.4}}, "-2147483648"},
      // pow counts only int32 values as integers.
      {{"pow", {-2, two31}}, "NaN"}, {{"pow", {-kInf, two31 + 1}}, "Infinity"},
      {{"pow", {-0.0, -(two31 * 2 + 1)}}, "Infinity"},
      // max and min do not tell the zeros apart: the first stays.
      {{"max", {-0.0, 0}}, "-0"}, {{"min", {0, -0.0}}, "0"},
      // too few arguments.
      {{"sin", {}}, "NaN"}, {{"round", {}}, "NaN"}, {{"atan2", {1}}, "NaN"}, {{"pow", {2}}, "NaN"},
      {{"pow", {}}, "NaN"},
      {{"max", {}}, "-Infinity"}, {{"min", {}}, "Infinity"},
  };
  for (const auto& [c, want] : cases) {
    std::string label = c.name;
    for (double a : c.args) label += " " + Show(a);
    // Compared as text rather than through Agrees, so there is no rounding allowance and the sign
    // of a zero counts.
    EXPECT_EQ(Show(Call(c.name, c.args)), want) << label;
  }
  EXPECT_TRUE(errors_.empty());
}

// A native valueOf that records the order in which arguments are converted.
std::vector<double> g_converted;
// The number is read from the receiver's own "v" property, so one native function serves all the
// recording objects. The old result is released before it is overwritten.
void RecordingValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  RValue v;
  JS_GetValue(reinterpret_cast<KvObjectBase*>(self), &v, "v");
  g_converted.push_back(v.val);
  RValue_Free(&result);
  result = RValue_MakeReal(v.val);
}

TEST_F(JsMathTest, ArgumentConversionOrderAndFailure) {
  auto recording = [&](double v) {
    KvObjectBase* o = NewObject();
    o->AddReal("v", v, 0);
    o->AddObject("valueOf", JS_NewNativeFunction(RecordingValueOf, 0, false), 0);
    return RValue_MakeObject(o);
  };
  // order lists the values in the sequence valueOf should see them; it differs from args where a
  // function converts from the right or ignores extras.
  struct OrderCase {
    const char* name;
    std::vector<double> args;
    std::vector<double> order;
    std::string result;
  } cases[] = {
      {"pow", {2, 3}, {3, 2}, "8"},        // exponent first
      {"atan2", {1, 0}, {1, 0}, Show(std::atan2(1.0, 0.0))},
      {"max", {4, 9, 1}, {4, 9, 1}, "9"},
      {"floor", {2.5, 7}, {2.5}, "2"},     // extra arguments are not read
  };
  for (const OrderCase& c : cases) {
    // The log is global and outlives a call, so it is emptied before each case.
    g_converted.clear();
    std::vector<RValue> args;
    for (double a : c.args) args.push_back(recording(a));
    RValue r = CallValues(c.name, args);
    EXPECT_EQ(g_converted, c.order) << c.name;
    EXPECT_EQ(Show(r.val), c.result) << c.name;
  }

  // Strings and booleans convert as ToNumber gives them.
  RValue sixteen = Str(" 16 "), three = Str("3"), x = Str("x");
  EXPECT_EQ(Show(CallValues("sqrt", {sixteen}).val), "4");
  EXPECT_EQ(Show(CallValues("max", {three, RValue_MakeReal(2)}).val), "3");
  // "x" converts to NaN, and NaN to the power 0 is 1, so this also shows that a failed number
  // conversion is not an error.
  EXPECT_EQ(Show(CallValues("pow", {x, RValue_MakeReal(0)}).val), "1");
  EXPECT_EQ(Show(CallValues("max", {RValue_MakeReal(1), RValue_MakeUndefined()}).val), "NaN");
  // A null value built by hand: kind marks it as null, and the payload and flags are cleared so no
  // stale bits remain. It converts to 0.
  RValue null;
  null.v64 = 0;
  null.flags = 0;
  null.kind = KIND_NULL;
  EXPECT_EQ(Show(CallValues("ceil", {null}).val), "0");
  for (RValue* t : {&sixteen, &three, &x}) RValue_Free(t);
  // Has to come before the throwing call below, which adds an entry to errors_.
  EXPECT_TRUE(errors_.empty());

  // An object with no way to a primitive: TypeError, and max stops there.
  KvObjectBase* bare = NewObject();
  // With a null prototype the object inherits neither valueOf nor toString, so converting it to a
  // number must throw.
  bare->AddNull("[[Prototype]]", 0);
  g_converted.clear();
  CallValues("max", {RValue_MakeObject(bare), recording(5)});
  // The second argument would have logged 5 had max gone on after the failure.
  EXPECT_TRUE(g_converted.empty());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Unable to find a handler for exception TypeError: NoMessage");
}

TEST_F(JsMathTest, ObjectShape) {
  KvObjectBase* math = Math();
  ASSERT_NE(math, nullptr);
  EXPECT_EQ(Text(Get(math, "[[Class]]")), "Math");
  RValue proto = Get(math, "[[Prototype]]");
  ASSERT_EQ(proto.Kind(), KIND_OBJECT);
  EXPECT_EQ(proto.obj, g_JSObjectPrototype);
  EXPECT_FALSE(JS_HasCallProperty(math));

  const std::pair<const char*, double> constants[] = {
      {"E", M_E}, {"LN10", M_LN10}, {"LN2", M_LN2}, {"LOG2E", M_LOG2E}, {"LOG10E", M_LOG10E},
      {"PI", M_PI}, {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2}};
  for (const auto& [name, value] : constants) {
    EXPECT_EQ(Get(math, name).val, value) << name;
    // Read-only: a put is refused.
    RValue w = RValue_MakeReal(1);
    // The value is read back afterwards, and the empty errors_ at the end of the test shows that
    // the refused write raises no script error.
    JS_Put(math, &w, name, false);
    EXPECT_EQ(Get(math, name).val, value) << name;
  }
  for (const char* name : {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "max",
                           "min", "pow", "random", "round", "sin", "sqrt", "tan"}) {
    RValue f = Get(math, name);
    ASSERT_EQ(f.Kind(), KIND_OBJECT) << name;
    RValue proto = Get(f.obj, "[[Prototype]]");
    EXPECT_EQ(proto.obj, g_JSFunctionPrototype) << name;
    RValue length = Get(f.obj, "length");
    EXPECT_EQ(length.Kind(), KIND_NUMBER) << name;
    // The length is 0 for all of them, even where the standard gives another number, such as 2 for
    // max.
    EXPECT_EQ(length.val, 0.0) << name;
  }
  // Nothing of it is enumerable.
  JS_PropertyIterator it(math, FLAG_ENUMERABLE);
  RValue name;
  // A false result from the very first Next means the iterator found no enumerable property at
  // all.
  EXPECT_FALSE(it.Next(&name));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(JsMathTest, RandomDrawsFromTheRuntimeGenerator) {
  Crt_Srand(2101988);
  std::vector<double> drawn;
  for (int i = 0; i < 200; ++i) drawn.push_back(Call("random", {}));
  Crt_Srand(2101988);
  // Reseeding replays the same sequence, so exact equality at every index shows that random takes
  // one draw per call and divides it by 32767. A second draw inside random would shift the two
  // sequences apart.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(drawn[i], Crt_Rand() / 32767.0) << i;

  // The range is 0 to 1 inclusive: 1 itself comes up.
  bool sawOne = false;
  // With draws spread evenly over 0 to 32767, a 1 turns up about once in 32768 calls, so 200000
  // calls leave ample room. The sequence continues from the fixed seed, so the outcome does not
  // vary between runs.
  for (int i = 0; i < 200000 && !sawOne; ++i) {
    double r = Call("random", {});
    ASSERT_TRUE(r >= 0.0 && r <= 1.0);
    sawOne = r == 1.0;
  }
  EXPECT_TRUE(sawOne);
}

}  // namespace
