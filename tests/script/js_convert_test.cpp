// Conversions of the object model, checked against Node.js (numbers from
// text, text of numbers, integers, truth values) and Python's repr (the
// shortest digits), with the stated departures pinned on their own.
#include <cmath>
#include <cstring>
#include <random>

#include "js_fixture.h"
#include "js_library_helpers.h"
#include "python_oracle.h"

namespace {

using jstest::Json;
using jstest::ObjectModelTest;

// How both sides write a number: NaN, Infinity, -Infinity, -0, else %.17g.
std::string Show(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // The equality test holds for both zeros, so the sign bit is what tells them apart. NaN and the
  // infinities are already gone here, which leaves only finite values for the printf form.
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[40];
  // Seventeen significant digits separate any two different doubles, so comparing two of these
  // texts compares the values exactly; 0.1 becomes 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// Node's text of a number (String(x), with -0 kept) read back.
const char kNodeShow[] = R"(
const show = x => Object.is(x, -0) ? '-0' : String(x);
)";
// strtod also reads the words NaN, Infinity and -Infinity and keeps the sign of -0, so whatever
// the script's show prints comes back as the same double. Text it cannot read gives 0, not an
// error.
double ReadBack(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

class JsConvertTest : public ObjectModelTest {};

// Goes through a runtime string, so a text ends at its first NUL. The check is an EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
double ToNumber(const std::string& text) {
  RValue s;
  RValue_InitString(&s, text.c_str());
  RValue n;
  EXPECT_EQ(JS_ToNumber(&n, &s), 0);
  RValue_Free(&s);
  return n.val;
}

TEST_F(JsConvertTest, TextToNumberAgreesWithNode) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  // The split literals keep a hex escape from swallowing the digits after it: "\xA012" would be
  // read as one escape. 9007199254740993 is 2^53 + 1, a tie that rounds to the even
  // 9007199254740992, and the last entry lies just above half the smallest subnormal, so it must
  // round up rather than to 0.
  const std::vector<std::string> texts = {
      "", " ", "12", " 12 ", "\t\n12\r\n", "12px", "1.5", ".5", "5.", ".", "-.5", "+3", "-0", "1e3", "1E-3",
      "1e", "1e+", "1e400", "-1e400", "1e-400", "0x1A", "0X1a", "0x", "0xg", "5X1", "Infinity", "-Infinity",
      "+Infinity", "Infinityx", "infinity", "- 1", "1 2", "00012", "0.0000001", "123456789012345678901234567890",
      "\xC2\xA0" "12", "12\xE2\x80\xA8", "\xE3\x80\x80" "7", "NaN", "abc", "1.2.3", "--1", "+-1",
      "9007199254740993", "4.9e-324", "2.4703282292062328e-324"};
  std::vector<std::string> inputs;
  // JSON quoting keeps each text on one line that is not empty. Unquoted, "" would be dropped by
  // the script's filter and a text with a newline would split in two, shifting the answers after
  // it.
  for (const std::string& t : texts) inputs.push_back(Json(t));
  std::string script = std::string(kNodeShow) + R"(
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) console.log(show(Number(JSON.parse(l))));
)";
  std::vector<std::string> expected = oracle::Run("node", script, inputs);
  // Must stop the test here, since the loop indexes expected by the position in texts.
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // Both sides are compared as Show text because on doubles NaN would not equal itself and -0
    // would equal 0.
    EXPECT_EQ(Show(ToNumber(texts[i])), Show(ReadBack(expected[i]))) << "text '" << texts[i] << "'";
  }
}

TEST_F(JsConvertTest, TextToNumberDepartures) {
  // Hexadecimal wraps to a signed 32-bit pattern; 'd' is an exponent letter;
  // every Cf code point above Latin-1 is white space.
  EXPECT_EQ(ToNumber("0xFFFFFFFF"), -1);
  // This is 2^32 + 1: only the low 32 bits survive, giving 1 and not 4294967297.
  EXPECT_EQ(ToNumber("0x100000001"), 1);
  EXPECT_EQ(ToNumber("1d3"), 1000);
  // There is no binary prefix: the 0 is read and the b is then a stray character. Node would give
  // 5.
  EXPECT_TRUE(std::isnan(ToNumber("0b101")));
  // The exponent letter works in upper case and with a sign: 2 times 10^-1.
  EXPECT_EQ(ToNumber("2D-1"), 0.2);
  EXPECT_EQ(ToNumber("\xE2\x80\x8B" "5"), 5);  // U+200B
  EXPECT_EQ(ToNumber("5\xE2\x80\xA9"), 5);     // U+2029 through its category
  EXPECT_TRUE(std::isnan(ToNumber("\xCC\x80" "5")));  // U+0300 (Mn) is not
  EXPECT_TRUE(std::isnan(ToNumber("\xC2\x85" "5")));  // U+0085 (Cc, not above 0xA0) is not
}

TEST_F(JsConvertTest, NumberTextAgreesWithNodeOutsideTheExponentDeparture) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  std::vector<double> values = {1, 0.1, 1e-6, 1e-7, 1e21, 1e20, 1.5e300, 5e-324, 1.7976931348623157e308,
                                0.00000123, 123.456, -42.5, 1.0 / 3, 2.0 / 3, 100, 1e-5, 123456789.125};
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<uint64_t> bits;
  // Random bit patterns spread the values over the whole exponent range, where a uniform range of
  // doubles would give almost only huge ones. The 17 chosen values count towards the 400.
  while (values.size() < 400) {
    uint64_t b = bits(rng);
    double d;
    std::memcpy(&d, &b, 8);
    if (std::isfinite(d) && d != 0) values.push_back(d);
  }
  std::vector<std::string> inputs;
  for (double d : values) {
    char buf[40];
    // Enough digits for Node to read back exactly the same double, so a difference can only come
    // from writing the number.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    inputs.push_back(buf);
  }
  std::string script = R"(
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) console.log(String(Number(l)));
)";
  std::vector<std::string> expected = oracle::Run("node", script, inputs);
  ASSERT_EQ(expected.size(), values.size());
  int compared = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    RValue n = RValue_MakeReal(values[i]), text;
    ASSERT_EQ(JS_ToString(&text, &n), 0);
    std::string ours = Text(text);
    RValue_Free(&text);
    const std::string& node = expected[i];
    // Node writes the exponent form from a decimal exponent of 21 on; this
    // runtime only when the exponent passes the digit count + 20.
    size_t e = node.find("e+");
    // Only positive exponents are looked for; a text such as 1e-7 has no "e+" and is compared like
    // the plain ones.
    if (e != std::string::npos) {
      std::string mantissa = node.substr(0, e);
      // Counts significant digits by taking the sign and the point off the mantissa's length, so
      // "-1.5" counts as 2.
      size_t digits = mantissa.size() - (mantissa[0] == '-') - (mantissa.find('.') != std::string::npos);
      int decpt = std::atoi(node.c_str() + e + 2) + 1;
      // For 1.5e+21 there are 2 digits and decpt is 22, which is not above 22, so this runtime
      // writes it plainly and the value is skipped. For 1e+21 the limit is 21, so 22 passes it and
      // both sides must agree.
      if (decpt <= (int)digits + 20) continue;
    }
    ++compared;
    EXPECT_EQ(ours, node) << "value " << inputs[i];
  }
  // Keeps the skip above from quietly emptying the test.
  EXPECT_GT(compared, 300);
}

TEST_F(JsConvertTest, NumberTextDepartureAndLayout) {
  char buf[256];
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {123e20, "12300000000000000000000"},  // exponent form only past digits + 20
      {1.5e21, "1500000000000000000000"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {0.00000123, "0.00000123"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  // The first row has 3 digits and its point after place 23, exactly digits + 20, so it stays
  // plain; 1e21 has 1 digit and place 22, one past its limit. On the small side the change falls
  // between 1e-6 and 1e-7.
  for (const Case& c : cases) {
    ASSERT_NE(JS_NumberToText(buf, c.value, 0, sizeof buf), nullptr);
    EXPECT_STREQ(buf, c.text);
  }
  // The size check does not go by the finished text: "1.5" and its terminator need 4 bytes, yet 9
  // are refused. Callers must be ready for a null result.
  EXPECT_EQ(JS_NumberToText(buf, 1.5, 0, 9), nullptr);
  EXPECT_EQ(JS_NumberToText(buf, 1.5, 5, 14), nullptr);
  // With 0 as the third argument the shortest digits come out; 3 limits the result to three
  // digits.
  ASSERT_NE(JS_NumberToText(buf, 1.0 / 3, 3, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "0.333");
  // The sign of zero is kept here, whereas String(-0) in Node gives "0".
  ASSERT_NE(JS_NumberToText(buf, -0.0, 0, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "-0");
}

TEST_F(JsConvertTest, ShortestDigitsMatchPythonRepr) {
  if (!oracle::Installed("python3")) GTEST_SKIP() << "python3 is not installed";
  std::mt19937_64 rng(777);
  std::uniform_int_distribution<uint64_t> bits;
  std::vector<double> values;
  std::vector<std::string> inputs;
  while (values.size() < 500) {
    // Clears the sign bit, so no minus sign can reach either digit string.
    uint64_t b = bits(rng) & 0x7FFFFFFFFFFFFFFFull;
    // Clears the exponent bits as well. The count grows only when a value is accepted, so a
    // rejected pattern is drawn again for the same slot and the share of subnormals stays at one
    // in five.
    if (values.size() % 5 == 0) b &= 0x000FFFFFFFFFFFFFull;  // subnormals too
    double d;
    std::memcpy(&d, &b, 8);
    if (!std::isfinite(d) || d == 0) continue;
    values.push_back(d);
    // The bits travel as an integer and the script unpacks them into the double, so no decimal
    // parsing can alter the value on the way.
    inputs.push_back(std::to_string(b));
  }
  // The digits of repr without sign, point, exponent and leading zeros.
  std::string script = R"(
import struct, sys
for line in open(sys.argv[1]):
    d = struct.unpack('<d', struct.pack('<Q', int(line)))[0]
    r = repr(d).split('e')[0].replace('.', '').lstrip('0').rstrip('0')
    print(r)
)";
  std::vector<std::string> expected = oracle::Run("python3", script, inputs);
  ASSERT_EQ(expected.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    char buf[256];
    ASSERT_NE(JS_NumberToText(buf, values[i], 0, sizeof buf), nullptr);
    std::string digits;
    // Stops at the exponent letter so that the exponent's digits do not join the significant ones.
    for (const char* p = buf; *p && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits += *p;
    // Zeros at both ends only place the point: 0.00012 leaves 000012 and then 12, as the script's
    // strips do. The values are never 0, so a digit other than '0' is there to find.
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    EXPECT_EQ(digits, expected[i]) << buf;
  }
}

TEST_F(JsConvertTest, RadixDigits) {
  char out[JS_RADIX_BUFFER];
  JS_IntegerToRadix(255, 16, out);
  EXPECT_STREQ(out, "ff");
  JS_IntegerToRadix(0, 2, out);
  EXPECT_STREQ(out, "0");
  // Only the digits after the point are written, without "0." in front.
  JS_FractionToRadix(0.5, 2, out);
  EXPECT_STREQ(out, "1");
  // A fraction that never ends in the radix stops at the bound.
  JS_FractionToRadix(0.5, 3, out);
  // One half in base 3 is 0.111..., so the digit bound is what ends the loop.
  EXPECT_EQ(std::strlen(out), (size_t)JS_FRACTION_DIGITS_MAX);
  EXPECT_EQ(out[0], '1');
  JS_IntegerToRadix(1.7976931348623157e308, 2, out);
  // The largest double lies just below 2^1024 and so has 1024 binary digits; the buffer must hold
  // these and the terminator.
  EXPECT_EQ(std::strlen(out), 1024u);
  EXPECT_EQ(JS_DigitValue('Z', 36), 35);
  // The digit z is worth 35 in either case, and a digit must be less than its radix.
  EXPECT_EQ(JS_DigitValue('z', 35), -1);
  EXPECT_EQ(JS_DigitValue('7', 8), 7);
  EXPECT_FALSE(JS_IsRadixDigit('8', 8));
}

TEST_F(JsConvertTest, IntegersAndTruthValuesAgreeWithNode) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  // Magnitudes of 2^63 and above are a stated departure (below).
  const std::vector<double> values = {0,   -0.0,     1.5,       -1.5,        2147483648,        4294967296.5,
                                      -1,  NAN,      INFINITY,  -INFINITY,   -2147483649,       9007199254740993.0,
                                      0.4, -0.4,     4294967295, -4294967297, 9.2e18,            -9.2e18};
  std::vector<std::string> inputs;
  // Show writes NaN, the infinities and -0 in forms that Number() reads back unchanged.
  for (double d : values) inputs.push_back(Show(d));
  std::string script = R"(
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) { const x = Number(l); console.log(`${x|0} ${x>>>0} ${!!x} ${Math.trunc(x)||0}`); }
)";
  std::vector<std::string> expected = oracle::Run("node", script, inputs);
  ASSERT_EQ(expected.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    RValue v = RValue_MakeReal(values[i]), i32, u32;
    JS_ToInt32(&i32, &v);
    JS_ToUint32(&u32, &v);
    double integer = JS_ToInteger(&v);
    char line[128];
    // Since %.0f would print a negative zero as "-0", this also requires that -0 and -0.4 become a
    // plain 0, as x|0 does in Node.
    std::snprintf(line, sizeof line, "%.0f %.0f %s", i32.val, u32.val, JS_ToBoolean(&v) ? "true" : "false");
    // The last space parts the truncated value from the three results compared as text. For
    // 4294967296.5 Node's line is "0 0 true 4294967296".
    size_t last = expected[i].rfind(' ');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(std::string(line), expected[i].substr(0, last)) << "value " << inputs[i];
    // The script's ||0 turns NaN and -0 into 0, so our zero loses its sign too. Infinities stay
    // infinite on both sides.
    EXPECT_EQ(Show(integer == 0 ? 0.0 : integer), Show(ReadBack(expected[i].substr(last + 1)))) << inputs[i];
  }
}

TEST_F(JsConvertTest, IntegerDepartures) {
  // Magnitudes from 2^63 on give the 64-bit pattern 0x8000000000000000,
  // whose low word is 0.
  for (double d : {1e19, -1e19, 1e308}) {
    // Reduced modulo 2^32, as the language defines it, 1e19 would give 2313682944 instead of 0.
    RValue v = RValue_MakeReal(d), i32, u32;
    JS_ToInt32(&i32, &v);
    JS_ToUint32(&u32, &v);
    EXPECT_EQ(i32.val, 0) << d;
    EXPECT_EQ(u32.val, 0) << d;
  }
}

TEST_F(JsConvertTest, KindsOutsideTheObjectModel) {
  RValue text;
  RValue arr = RValue_MakeUndefined();
  // Only the kind is changed and no array stands behind it, so the conversion has to answer from
  // the kind alone.
  arr.kind = KIND_ARRAY;
  ASSERT_EQ(JS_ToString(&text, &arr), 0);
  EXPECT_EQ(Text(text), "[[unknown]]");
  RValue_Free(&text);
  RValue b = RValue_MakeBool(false);
  // A NaN payload in a Boolean still reads as true, unlike a real NaN, whose truth value is false.
  b.val = NAN;
  ASSERT_EQ(JS_ToString(&text, &b), 0);
  EXPECT_EQ(Text(text), "true");
  RValue_Free(&text);
  // Kinds that are none of the model's types still give a defined number.
  RValue ptr = RValue_MakeUndefined();
  ptr.kind = KIND_PTR;
  // Starts from 123 so that a conversion which left its result untouched would be noticed.
  RValue out = RValue_MakeReal(123);
  EXPECT_EQ(JS_ToNumber(&out, &ptr), 0);
  EXPECT_TRUE(std::isnan(out.val));
  // int32 and int64 values convert by their integer value.
  RValue i = RValue_MakeInt32(-7), l = RValue_MakeInt64(1ll << 40);
  JS_ToNumber(&out, &i);
  EXPECT_EQ(out.val, -7);
  JS_ToNumber(&out, &l);
  // This is 2^40, whose low 32 bits are 0, so a pass through int32 would show.
  EXPECT_EQ(out.val, 1099511627776.0);
  // ToObject of an int32 5 is a Boolean holding true.
  RValue five = RValue_MakeInt32(5), wrapped;
  ASSERT_EQ(F_JS_ToObject(&wrapped, &five), 0);
  EXPECT_TRUE(JS_HasClass(wrapped.obj, "Boolean"));
  EXPECT_EQ(JS_OwnNamed(wrapped.obj, "[[PrimitiveValue]]")->val, 1.0);
  RValue undef = RValue_MakeUndefined();
  // Undefined fails through the return value alone: the single entry expected in errors_ below
  // belongs to the int64 call.
  EXPECT_EQ(F_JS_ToObject(&wrapped, &undef), 1);
  RValue big = RValue_MakeInt64(5);
  EXPECT_EQ(Object_ToObject(&wrapped, &big, 1), 1);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Calling ToObject on an unhandled type 10");
}

// Objects whose valueOf and toString are native functions.
void ReturnsThree(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(3); }
void ReturnsSevenText(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_InitString(&result, "7"); }
// Hands back the receiver itself, a result that is not primitive, which forces the conversion on
// to its next method.
void ReturnsAnObject(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  result = RValue_MakeObject(reinterpret_cast<KvObjectBase*>(self));
}

TEST_F(JsConvertTest, ObjectsConvertThroughValueOfAndToString) {
  KvObjectBase* o = NewObject();
  o->AddObject("valueOf", JS_NewNativeFunction(ReturnsAnObject, 0, false), FLAGS_NEW_VARIABLE);
  o->AddObject("toString", JS_NewNativeFunction(ReturnsSevenText, 0, false), FLAGS_NEW_VARIABLE);
  RValue v = RValue_MakeObject(o), n;
  // valueOf is asked first and yields an object, so toString's "7" is taken and parsed to a
  // number.
  ASSERT_EQ(JS_ToNumber(&n, &v), 0);
  EXPECT_EQ(n.val, 7);
  KvObjectBase* both = NewObject();
  both->AddObject("valueOf", JS_NewNativeFunction(ReturnsAnObject, 0, false), FLAGS_NEW_VARIABLE);
  both->AddObject("toString", JS_NewNativeFunction(ReturnsAnObject, 0, false), FLAGS_NEW_VARIABLE);
  RValue w = RValue_MakeObject(both);
  // With no primitive from either method the conversion reports failure, and n must not be used.
  EXPECT_EQ(JS_ToNumber(&n, &w), 1);
  // Without a hint a Date object tries toString first.
  KvObjectBase* date = NewObject();
  date->AddString("[[Class]]", "Date", 0);
  date->AddObject("valueOf", JS_NewNativeFunction(ReturnsThree, 0, false), FLAGS_NEW_VARIABLE);
  date->AddObject("toString", JS_NewNativeFunction(ReturnsSevenText, 0, false), FLAGS_NEW_VARIABLE);
  RValue d = RValue_MakeObject(date), p = RValue_MakeUndefined();
  ASSERT_EQ(F_JS_ToPrimitive(&p, &d, KIND_UNDEFINED), 0);
  EXPECT_EQ(Text(p), "7");
  RValue_Free(&p);
  // Only the class text changes; the same two methods now run in the usual order, so valueOf's 3
  // wins.
  date->AddString("[[Class]]", "Object", 0);
  ASSERT_EQ(F_JS_ToPrimitive(&p, &d, KIND_UNDEFINED), 0);
  EXPECT_EQ(p.val, 3);
  // A plain object's text comes from Object.prototype.toString.
  RValue plain = RValue_MakeObject(NewObject()), text;
  ASSERT_EQ(JS_ToString(&text, &plain), 0);
  EXPECT_EQ(Text(text), "[object Object]");
  RValue_Free(&text);
}

}  // namespace
