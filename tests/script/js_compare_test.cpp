// Equality and ordering of the object model against Node.js over every pair
// of a table of values, and the stated departures (int32 and int64 values
// never equal anything).
#include <cmath>
#include <functional>

#include "js_fixture.h"
#include "python_oracle.h"

namespace {

using jstest::ObjectModelTest;

void ReturnsThree(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(3); }
// In the script the inherited valueOf of an object returns the object itself, so conversion falls
// through to toString; the result is a text, so it orders against '1' and '3' as text but against
// 1 and 3 as a number.
void ReturnsTextTwo(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_InitString(&result, "2"); }

class JsCompareTest : public ObjectModelTest {
 protected:
  // Each pair builds fresh values through make and frees them again, so an entry holds a factory
  // and not a finished value. The js text goes through eval, so strings carry their own quotes.
  struct Entry {
    const char* js;  // the same value in script text for the oracle
    std::function<RValue()> make;
  };

  KvObjectBase* WithMethod(const char* name, BuiltinRoutine routine) {
    KvObjectBase* o = NewObject();
    o->AddObject(name, JS_NewNativeFunction(routine, 0, false), FLAGS_NEW_VARIABLE);
    return o;
  }

  // The three objects are created once per table and their factories hand out the same pointer
  // each time. So "three" against "three" compares one object with itself, as the script does with
  // its single const of that name.
  std::vector<Entry> Table() {
    KvObjectBase* three = WithMethod("valueOf", ReturnsThree);
    KvObjectBase* two = WithMethod("toString", ReturnsTextTwo);
    KvObjectBase* plain = NewObject();
    auto num = [](double d) { return [d] { return RValue_MakeReal(d); }; };
    auto str = [](const char* s) {
      return [s] {
        RValue v;
        RValue_InitString(&v, s);
        v.flags = 0;
        return v;
      };
    };
    auto obj = [](KvObjectBase* o) { return [o] { return RValue_MakeObject(o); }; };
    return {
        {"undefined", [] { return RValue_MakeUndefined(); }},
        {"null", [] { RValue v = RValue_MakeUndefined(); v.kind = KIND_NULL; return v; }},
        {"true", [] { return RValue_MakeBool(true); }},
        {"false", [] { return RValue_MakeBool(false); }},
        {"0", num(0)},
        {"-0", num(-0.0)},
        {"1", num(1)},
        {"3", num(3)},
        {"NaN", num(NAN)},
        {"Infinity", num(INFINITY)},
        {"-Infinity", num(-INFINITY)},
        {"-1e308", num(-1e308)},
        {"''", str("")},
        {"'0'", str("0")},
        {"'1'", str("1")},
        {"'3'", str("3")},
        {"' 1 '", str(" 1 ")},
        {"'a'", str("a")},
        {"'ab'", str("ab")},
        {"'abc'", str("abc")},
        {"'b'", str("b")},
        {"'\\u00e9'", str("\xC3\xA9")},
        {"'\\u20ac'", str("\xE2\x82\xAC")},
        {"three", obj(three)},
        {"two", obj(two)},
        {"plain", obj(plain)},
    };
  }
};

TEST_F(JsCompareTest, EqualityAndOrderAgreeWithNode) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  std::vector<Entry> table = Table();
  std::vector<std::string> inputs;
  // The rows are ordered pairs, 26 x 26 = 676, so each comparison is also tried with its sides
  // swapped. The loops below must walk the table in this same order, because k alone ties a result
  // to its pair.
  for (const Entry& x : table)
    for (const Entry& y : table) inputs.push_back(std::string(x.js) + "\t" + y.js);
  // The consts must keep the names used in the table, since eval looks them up. When both a < b
  // and a >= b are false the pair is unordered and prints "undefined": NaN against 1 does, while 1
  // against 3 prints "true".
  std::string script = R"(
const three = { valueOf() { return 3; } };
const two = { toString() { return '2'; } };
const plain = {};
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const [a, b] = l.split('\t').map(s => eval(s));
  const lt = a < b, ge = a >= b;
  console.log(`${a == b} ${a === b} ${(!lt && !ge) ? 'undefined' : lt}`);
}
)";
  std::vector<std::string> expected = oracle::Run("node", script, inputs);
  // A missing or extra output line would shift the later pairs or run past the end of expected, so
  // the test stops here.
  ASSERT_EQ(expected.size(), inputs.size());
  size_t k = 0;
  for (const Entry& x : table) {
    for (const Entry& y : table) {
      RValue a = x.make(), b = y.make();
      double eq = -1;
      // The return value only tells whether the conversions succeeded (0); the answer itself comes
      // back through eq.
      ASSERT_EQ(JS_AbstractEquals(&eq, &a, &b), 0);
      bool strict = JS_StrictEquals(&a, &b);
      RValue lt = RValue_MakeUndefined();
      ASSERT_EQ(JS_RelationalCompare(&lt, &a, &b, true), 0);
      // An undefined lt is the unordered answer and must be told apart from false before val is
      // read.
      std::string order = lt.Kind() == KIND_UNDEFINED ? "undefined" : lt.val != 0 ? "true" : "false";
      std::string ours = std::string(eq != 0 ? "true" : "false") + " " + (strict ? "true" : "false") + " " + order;
      EXPECT_EQ(ours, expected[k]) << x.js << " vs " << y.js;
      RValue_Free(&a);
      RValue_Free(&b);
      ++k;
    }
  }
  // No value in the table may fail to convert, not even the plain object.
  EXPECT_TRUE(errors_.empty());
}

TEST_F(JsCompareTest, IntegerKindsAreNeverEqual) {
  RValue i5 = RValue_MakeInt32(5), j5 = RValue_MakeInt32(5), l5 = RValue_MakeInt64(5), n5 = RValue_MakeReal(5);
  double eq = -1;
  // The int32 stays on the left and meets its own kind, an int64 and a real, all holding 5.
  for (RValue* other : {&j5, &l5, &n5}) {
    ASSERT_EQ(JS_AbstractEquals(&eq, &i5, other), 0);
    EXPECT_EQ(eq, 0.0);
    EXPECT_FALSE(JS_StrictEquals(&i5, other));
  }
  // Ordering still converts them to numbers.
  RValue six = RValue_MakeReal(6), lt;
  ASSERT_EQ(JS_RelationalCompare(&lt, &i5, &six, true), 0);
  EXPECT_EQ(lt.val, 1.0);
}

int s_calls = 0;
// Each call returns its own running number, so the value an operand converts to shows when it was
// converted.
void Counts(RValue& result, CInstance*, CInstance*, int, RValue*) {
  ++s_calls;
  result = RValue_MakeReal(s_calls);
}

TEST_F(JsCompareTest, ConversionFailuresAndTheOrderOfConversion) {
  // Both methods return objects: the conversion fails and a TypeError is
  // raised (no handler here: reported).
  KvObjectBase* o = NewObject();
  RValue v = RValue_MakeObject(o), one = RValue_MakeReal(1), lt;
  // Own null slots hide any inherited methods, which leaves the conversion nothing to call.
  o->AddNull("valueOf", FLAGS_NEW_VARIABLE);
  o->AddNull("toString", FLAGS_NEW_VARIABLE);
  EXPECT_EQ(JS_RelationalCompare(&lt, &v, &one, true), 1);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0],
            "Unable to find a handler for exception TypeError: Comparison failed to convert left argument to primitive value.");
  double eq;
  // With the object now on the right, 1 again signals the failure, and the message names the
  // right-hand side.
  EXPECT_EQ(JS_AbstractEquals(&eq, &one, &v), 1);
  EXPECT_NE(errors_.back().find("Failed to convert right-hand-side of == to a primitive."), std::string::npos);

  // leftFirst decides which side's valueOf runs first.
  KvObjectBase* a = WithMethod("valueOf", Counts);
  KvObjectBase* b = WithMethod("valueOf", Counts);
  RValue av = RValue_MakeObject(a), bv = RValue_MakeObject(b);
  s_calls = 0;
  JS_RelationalCompare(&lt, &av, &bv, true);  // a=1, b=2
  EXPECT_EQ(lt.val, 1.0);
  s_calls = 0;
  // The flag changes only the order of conversion, not the question: it is still a < b, now 2 < 1,
  // hence 0.
  JS_RelationalCompare(&lt, &av, &bv, false);  // b=1, a=2
  EXPECT_EQ(lt.val, 0.0);
}

}  // namespace
