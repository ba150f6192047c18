// Argument getters, engine conversions, the text of values and their print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/console.h"
#include "script/function_registry.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "string_console.h"

namespace {

// Checks how script values become numbers, pointers and text, and which messages refused kinds
// raise. The argument getters name the running builtin in their messages, so the fixture installs
// a made-up one before each test and collects fatal errors in a list. The engine conversions have
// their own wording and their own rules for strings and arrays. The text tests append to a growing
// buffer through the Text helper, while the print tests write to a console that keeps its output.
// Memory in use must be the same at the end of a test as at its start.
class ConvertTest : public ::testing::Test {
 protected:
  // The builtin is filled in before it is made the running one, because the getters' messages read
  // its name, as in "my_builtin argument 2".
  void SetUp() override {
    bytesAtStart_ = MemoryManager_BytesInUse();
    std::memset(&builtin_, 0, sizeof(builtin_));
    builtin_.name = "my_builtin";
    running_.emplace(&builtin_);
  }
  // running_ is dropped first, while builtin_ still exists: members are destroyed in reverse
  // order, so builtin_ would otherwise go before it. Swapping the list away frees its storage
  // before the bytes are compared.
  void TearDown() override {
    running_.reset();
    std::vector<std::string>().swap(errors_);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytesAtStart_);
  }

  // Runs the append protocol from null pointers and zero capacity and takes a copy, so the buffer
  // can be freed here.
  std::string Text(RValue* v) {
    char* buffer = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    // Appending nothing still makes a terminated buffer. Without it, a value that writes no text
    // would leave buffer null and the std::string below could not be built.
    TextBuffer_Append(&cursor, &buffer, &capacity, "");
    RValue_AppendText(&cursor, &buffer, &capacity, v);
    std::string text(buffer);
    MM_Free(buffer);
    return text;
  }

  // errors_ refers to a list inside this object, so it has to be declared first.
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors_ = capture_.Fatal();
  std::optional<harness::RunningBuiltin> running_;
  BuiltinFunction builtin_;

 private:
  int64_t bytesAtStart_ = 0;
};

// Sets only the kind and leaves the payload as an undefined value has it. A test that needs a
// payload fills it in afterwards.
RValue OfKind(uint32_t kind) {
  RValue v = RValue_MakeUndefined();
  v.kind = kind;
  return v;
}

// The returned value holds a reference to the string, which the caller has to release.
RValue Str(const char* text) {
  RValue v = RValue_MakeUndefined();
  RValue_SetString(&v, text);
  return v;
}

// Every kind that a getter may meet, with a payload where the kind has one.
std::vector<RValue> OneOfEveryKind() {
  std::vector<RValue> values;
  // Walks the kinds by number, so one without a Make function is covered too. The unset value is
  // added separately.
  for (uint32_t kind = 0; kind <= KIND_ITERATOR; ++kind) values.push_back(OfKind(kind));
  values.push_back(RValue_MakeUnset());
  return values;
}

// Arrays that reach themselves are never freed by counting alone (the
// interpreter's collector takes them): empty every array reachable from the
// value so that its release frees them all.
void BreakCycles(RValue* root) {
  std::vector<RefArray*> arrays;
  std::vector<RefArray*> pending;
  if (root->Kind() == KIND_ARRAY && root->arr) pending.push_back(root->arr);
  while (!pending.empty()) {
    RefArray* a = pending.back();
    pending.pop_back();
    // Skipping an array already seen is what ends the walk when arrays reach each other in a
    // circle.
    if (std::find(arrays.begin(), arrays.end(), a) != arrays.end()) continue;
    arrays.push_back(a);
    for (int32_t r = 0; r < a->rowCount; ++r) {
      for (int32_t c = 0; c < a->rows[r].length; ++c) {
        const RValue& e = a->rows[r].elements[c];
        if (e.Kind() == KIND_ARRAY && e.arr) pending.push_back(e.arr);
      }
    }
  }
  // Holds each array with an extra reference, so that releasing elements cannot free a record
  // still to be visited. For an array whose element 1 is itself, the count goes 2, 3, then 2 after
  // the element and 1 after the last loop. That last one is the root's, which the caller still
  // releases.
  for (RefArray* a : arrays) ++a->count;
  for (RefArray* a : arrays) {
    for (int32_t r = 0; r < a->rowCount; ++r) {
      for (int32_t c = 0; c < a->rows[r].length; ++c) RValue_Release(&a->rows[r].elements[c]);
    }
  }
  for (RefArray* a : arrays) RefArray_Release(a, nullptr);
}

TEST_F(ConvertTest, GettersReportEveryKindTheyRefuseWithTheExactMessage) {
  // Each call uses argument index 1, which the messages number from one as "argument 2". The
  // lambdas also check the value that a refused argument gives: false, 0, null or -1.
  struct Case {
    const char* name;
    void (*call)(RValue*);
    std::vector<uint32_t> accepted;
    const char* format;
  } cases[] = {
      {"KvGB", [](RValue* a) { EXPECT_FALSE(KvGB(a, 1)); },
       {KIND_NUMBER, KIND_BOOL, KIND_INT32, KIND_INT64},
       "my_builtin argument 2 incorrect type (%s) expecting a Number (KvGB)"},
      {"KvGI32", [](RValue* a) { EXPECT_EQ(KvGI32(a, 1), 0); },
       {KIND_NUMBER, KIND_BOOL, KIND_STRING, KIND_OBJECT, KIND_INT32, KIND_INT64},
       "my_builtin argument 2 incorrect type (%s) expecting a Number (KvGI32)"},
      {"KvGU32", [](RValue* a) { EXPECT_EQ(KvGU32(a, 1), 0u); },
       {KIND_NUMBER, KIND_BOOL, KIND_STRING, KIND_OBJECT, KIND_INT32, KIND_INT64},
       "my_builtin argument 2 incorrect type (%s) expecting a Number (KvGU32)"},
      {"KvGI64", [](RValue* a) { EXPECT_EQ(KvGI64(a, 1), 0); },
       {KIND_NUMBER, KIND_BOOL, KIND_STRING, KIND_OBJECT, KIND_INT32, KIND_INT64},
       "my_builtin argument 2 incorrect type (%s) expecting a Number"},
      {"KvGR", [](RValue* a) { EXPECT_EQ(KvGR(a, 1), 0.0); },
       {KIND_NUMBER, KIND_BOOL, KIND_STRING, KIND_OBJECT, KIND_INT32, KIND_INT64},
       "my_builtin argument 2 incorrect type (%s) expecting a Number (KvGR)"},
      {"KvGF", [](RValue* a) { EXPECT_EQ(KvGF(a, 1), 0.0f); },
       {KIND_NUMBER, KIND_BOOL, KIND_INT32, KIND_INT64},
       "my_builtin argument 2 incorrect type (%s) expecting a Number (KvGF)"},
      {"KvGS", [](RValue* a) { EXPECT_EQ(KvGS(a, 1), nullptr); },
       {KIND_STRING, KIND_OBJECT},
       "my_builtin argument 2 incorrect type (%s) expecting a String (KvGS)"},
      {"KvGIntOrPointer", [](RValue* a) { EXPECT_EQ(KvGIntOrPointer(a, 1), -1); },
       {KIND_NUMBER, KIND_INT32, KIND_INT64, KIND_PTR},
       "my_builtin argument 2 incorrect type (%s) expecting a Number or Pointer"},
  };
  for (const Case& c : cases) {
    for (RValue value : OneOfEveryKind()) {
      bool accepted = false;
      for (uint32_t k : c.accepted) accepted |= value.Kind() == k;
      // Accepted kinds are skipped because they raise no message here; their values are checked in
      // the tests below.
      if (accepted) continue;
      errors_.clear();
      // The value goes second, after a valid number, so a getter that looked at the wrong argument
      // would raise no error.
      RValue args[2] = {RValue_MakeReal(0), value};
      c.call(args);
      char expected[200];
      std::snprintf(expected, sizeof(expected), c.format, RValue_KindName(&value));
      // Exactly one message per refusal. This is an assertion because the next line reads the
      // first entry.
      ASSERT_EQ(errors_.size(), 1u) << c.name << " " << RValue_KindName(&value);
      EXPECT_EQ(errors_[0], expected);
    }
  }
}

TEST_F(ConvertTest, GetterValues) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  // One input with the answer of each getter, so rounding and overflow rules can be compared side
  // by side.
  struct NumberCase {
    RValue value;
    bool b;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    double r;
    float f;
  } cases[] = {
      {RValue_MakeReal(0.5), false, 0, 0, 0, 0.5, 0.5f},
      {RValue_MakeReal(0.51), true, 0, 0, 0, 0.51, 0.51f},
      {RValue_MakeReal(2.9), true, 2, 2, 2, 2.9, 2.9f},
      {RValue_MakeReal(-2.9), false, -2, 0xFFFFFFFEu, -2, -2.9, -2.9f},
      {RValue_MakeReal(nan), false, 0, 0, 0, 0.0, 0.0f},
      {RValue_MakeReal(inf), true, 0, 0, 0, 0.0, 0.0f},
      // A truncation outside the int32 range gives KvGI32 the most negative
      // int32, which indices and sizes refuse, never the low bits (2^32 + 5
      // is not 5); KvGU32 keeps the low 32 bits of the 64-bit truncation, the
      // bit pattern of a colour with its alpha byte.
      {RValue_MakeReal(3e9), true, INT32_MIN, 3000000000u, 3000000000LL, 3e9, 3e9f},
      {RValue_MakeReal(8589934593.0), true, INT32_MIN, 1u, 8589934593LL, 8589934593.0, 8589934593.0f},
      {RValue_MakeReal(2147483648.0), true, INT32_MIN, 0x80000000u, 2147483648LL, 2147483648.0, 2147483648.0f},
      {RValue_MakeReal(2147483647.9), true, INT32_MAX, 0x7FFFFFFFu, 2147483647LL, 2147483647.9, 2147483647.9f},
      {RValue_MakeReal(-2147483648.9), false, INT32_MIN, 0x80000000u, -2147483648LL, -2147483648.9, -2147483648.9f},
      {RValue_MakeReal(4294967301.0), true, INT32_MIN, 5u, 4294967301LL, 4294967301.0, 4294967301.0f},
      {RValue_MakeReal(-2147483649.0), false, INT32_MIN, 0x7FFFFFFFu, -2147483649LL, -2147483649.0, -2147483649.0f},
      {RValue_MakeReal(4279383126.0), true, INT32_MIN, 0xFF123456u, 4279383126LL, 4279383126.0, 4279383126.0f},
      {RValue_MakeReal(4294967296.5), true, INT32_MIN, 0u, 4294967296LL, 4294967296.5, 4294967296.5f},
      {RValue_MakeReal(-4294967296.0), false, INT32_MIN, 0u, -4294967296LL, -4294967296.0, -4294967296.0f},
      {RValue_MakeReal(-4294967297.9), false, INT32_MIN, 0xFFFFFFFFu, -4294967297LL, -4294967297.9, -4294967297.9f},
      {RValue_MakeReal(1e13), true, INT32_MIN, 1316134912u, 10000000000000LL, 1e13, 1e13f},
      {RValue_MakeBool(false), false, 0, 0, 0, 0.0, 0.0f},
      {RValue_MakeBool(true), true, 1, 1, 1, 1.0, 1.0f},
      {RValue_MakeInt32(-5), false, -5, 0xFFFFFFFBu, -5, -5.0, -5.0f},
      {RValue_MakeInt64(0x100000002LL), true, 2, 2, 0x100000002LL, 4294967298.0, 4294967298.0f},
  };
  for (NumberCase& c : cases) {
    // True means above one half, not nonzero: 0.5 and -2.9 are false, 0.51 and infinity are true,
    // and NaN is false.
    EXPECT_EQ(KvGB(&c.value, 0), c.b) << c.value.val;
    // Reals are truncated before the range is checked, so 2147483647.9 still gives INT32_MAX. A
    // 64-bit integer is treated differently from a real: 0x100000002 keeps its low 32 bits and
    // gives 2.
    EXPECT_EQ(KvGI32(&c.value, 0), c.i32) << c.value.val;
    // Negative reals wrap through their 64-bit form: -2147483649 is 0xFFFFFFFF7FFFFFFF, whose low
    // half is 0x7FFFFFFF.
    EXPECT_EQ(KvGU32(&c.value, 0), c.u32) << c.value.val;
    EXPECT_EQ(KvGI64(&c.value, 0), c.i64) << c.value.val;
    // NaN and infinity come back as 0 here and from KvGF, so a builtin does not receive them from
    // these getters.
    EXPECT_EQ(KvGR(&c.value, 0), c.r) << c.value.val;
    EXPECT_EQ(KvGF(&c.value, 0), c.f) << c.value.val;
  }
  RValue p = OfKind(KIND_PTR);
  p.v64 = 0x1234567890LL;
  // Only the low 32 bits of the pointer are returned: 0x1234567890 becomes 0x34567890.
  EXPECT_EQ(KvGIntOrPointer(&p, 0), 0x34567890);
  RValue n = RValue_MakeReal(-7.8);
  EXPECT_EQ(KvGIntOrPointer(&n, 0), -7);
  EXPECT_TRUE(errors_.empty());

  // A bool is refused here although the number getters take it. The -1 is also a possible valid
  // result, so only the message tells the two apart.
  RValue b = RValue_MakeBool(true);
  EXPECT_EQ(KvGIntOrPointer(&b, 0), -1);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "my_builtin argument 1 incorrect type (bool) expecting a Number or Pointer");
}

TEST_F(ConvertTest, StringsConvertThroughTheNumberConversion) {
  // The getters that accept strings convert the whole text or give 0. They do not stop at the
  // first bad character as atof does.
  RValue twelve = Str("12");
  EXPECT_EQ(KvGI32(&twelve, 0), 12);
  EXPECT_EQ(KvGU32(&twelve, 0), 12u);
  EXPECT_EQ(KvGI64(&twelve, 0), 12);
  EXPECT_EQ(KvGR(&twelve, 0), 12.0);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(KvGF(&twelve, 0), 0.0f);  // no conversion for floats
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "my_builtin argument 1 incorrect type (string) expecting a Number (KvGF)");
  EXPECT_EQ(KvGB(&twelve, 0), false);
  EXPECT_EQ(errors_.back(), "my_builtin argument 1 incorrect type (string) expecting a Number (KvGB)");
  EXPECT_STREQ(KvGS(&twelve, 0), "12");
  RValue_Release(&twelve);

  RValue junk = Str("12abc");
  // The trailing letters make the whole text not a number, so the leading 12 is not used.
  EXPECT_EQ(KvGI32(&junk, 0), 0);
  EXPECT_EQ(KvGR(&junk, 0), 0.0);  // NaN gives 0
  RValue_Release(&junk);

  // Objects give no number until the object model converts them; KvGS
  // answers null without a message.
  errors_.clear();
  RValue object = RValue_MakeObject(nullptr);
  EXPECT_EQ(KvGI32(&object, 0), 0);
  EXPECT_EQ(KvGS(&object, 0), nullptr);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ConvertTest, TextToNumber) {
  // Blank text counts as 0, and white space around a number is ignored, including the UTF-8 forms
  // of the no-break space, the ideographic space and the byte order mark. The literals are split
  // because a hex escape takes in all hex digits after it, and would swallow the 7 or the 8.
  struct Case {
    const char* text;
    double number;
  } cases[] = {
      {"", 0},          {"   ", 0},        {"12", 12},         {" \t12\n ", 12},
      {"-1.5", -1.5},   {"+.5", 0.5},      {"5.", 5},          {"1e3", 1000},
      {"1E-2", 0.01},   {"0x1F", 31},      {"0XfF", 255},      {"Infinity", INFINITY},
      {"-Infinity", -INFINITY},            {"\xC2\xA0" "7" "\xE3\x80\x80", 7},
      {"\xEF\xBB\xBF" "8", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_ToNumber(c.text), c.number) << c.text;
  // Texts that are nearly numbers: an exponent or prefix without digits, a sign before a hex
  // number, or the wrong case of "Infinity". None gives a partial result.
  for (const char* bad : {"abc", "1e", ".", "0x", "-0x10", "1 2", "infinity", "12abc", "0x1G", "+-1", "nan"}) {
    EXPECT_TRUE(std::isnan(Text_ToNumber(bad))) << bad;
  }
  // Null text counts as empty text, not as a bad number.
  EXPECT_EQ(Text_ToNumber(nullptr), 0.0);
}

TEST_F(ConvertTest, EngineConversions) {
  // Decimal reading stops at the x, so hex text gives 0 here, whereas Text_ToNumber reads the same
  // text as 31.
  RValue hex = Str("0x1F");
  EXPECT_EQ(RValue_ToInt32(&hex), 0);
  RValue_Release(&hex);
  RValue ptrText = Str("1F");
  // Pointer text is read as hexadecimal without a prefix, so "1F" gives 31.
  EXPECT_EQ(RValue_ToPointer(&ptrText), 31u);
  EXPECT_EQ(RValue_ToReal(&ptrText), 1.0);  // atof stops at the letter
  RValue_Release(&ptrText);
  // Text too large for 32 bits is held at the maximum, not wrapped; the 64-bit conversion keeps
  // the full number.
  RValue big = Str("99999999999");
  EXPECT_EQ(RValue_ToInt32(&big), INT32_MAX);
  EXPECT_EQ(RValue_ToInt64(&big), 99999999999LL);
  RValue_Release(&big);

  RValue r = RValue_MakeReal(-3.7);
  EXPECT_EQ(RValue_ToInt32(&r), -3);
  EXPECT_EQ(RValue_ToInt64(&r), -3);
  // A negative real is false: it is truncated to -3, and only a result above zero counts as true.
  EXPECT_FALSE(RValue_ToBool(&r));
  RValue half = RValue_MakeReal(0.5);
  EXPECT_FALSE(RValue_ToBool(&half));  // truncates to 0 first
  RValue two = RValue_MakeReal(2);
  EXPECT_TRUE(RValue_ToBool(&two));
  RValue undef = RValue_MakeUndefined();
  EXPECT_EQ(RValue_ToReal(&undef), 0.0);
  // The same -1 is widened in two ways: with its sign for int64, and with zeros for a pointer,
  // which gives 0xFFFFFFFF.
  RValue i32 = RValue_MakeInt32(-1);
  EXPECT_EQ(RValue_ToInt64(&i32), -1);
  EXPECT_EQ(RValue_ToPointer(&i32), 0xFFFFFFFFu);
  // Integers and pointers are cut to their low 32 bits, so 0x1FFFFFFFF becomes 0xFFFFFFFF, which
  // is -1.
  RValue i64 = RValue_MakeInt64(0x1FFFFFFFFLL);
  EXPECT_EQ(RValue_ToInt32(&i64), -1);
  RValue p = OfKind(KIND_PTR);
  p.v64 = 0x123456789LL;
  EXPECT_EQ(RValue_ToInt32(&p), 0x23456789);
  EXPECT_EQ(RValue_ToPointer(&p), 0x123456789u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ConvertTest, EngineConversionErrors) {
  // Each message starts with the target of the conversion and ends with the kind as a number.
  // Unset has a wording of its own without the number.
  struct Case {
    RValue value;
    const char* real;
    const char* i32;
    const char* i64;
    const char* ptr;
  } cases[] = {
      {RValue_MakeUnset(), "REAL argument is unset", "I32 argument is unset", "I64 argument is unset",
       "PTR argument is unset"},
      {RValue_MakeObject(nullptr), "REAL argument incorrect type 6", "I32 argument incorrect type 6",
       "I64 argument incorrect type 6", "PTR argument incorrect type 6"},
      {OfKind(KIND_NULL), "REAL argument incorrect type 12", "I32 argument incorrect type 12",
       "I64 argument incorrect type 12", "PTR argument incorrect type 12"},
      {OfKind(KIND_VEC3), "REAL argument incorrect type 4", "I32 argument incorrect type 4",
       "I64 argument incorrect type 4", "PTR argument incorrect type 4"},
      {OfKind(KIND_ITERATOR), "REAL argument incorrect type 14", "I32 argument incorrect type 14",
       "I64 argument incorrect type 14", "PTR argument incorrect type 14"},
  };
  for (Case& c : cases) {
    errors_.clear();
    // The four calls must run in the order of the fields above, because the messages are matched
    // by their position in the list.
    EXPECT_EQ(RValue_ToReal(&c.value), 0.0);
    EXPECT_EQ(RValue_ToInt32(&c.value), 0);
    EXPECT_EQ(RValue_ToInt64(&c.value), 0);
    EXPECT_EQ(RValue_ToPointer(&c.value), 0u);
    ASSERT_EQ(errors_.size(), 4u);
    EXPECT_EQ(errors_[0], c.real);
    EXPECT_EQ(errors_[1], c.i32);
    EXPECT_EQ(errors_[2], c.i64);
    EXPECT_EQ(errors_[3], c.ptr);
  }
  errors_.clear();
  // A pointer value converts to the integer and pointer forms but is refused as a real.
  RValue p = OfKind(KIND_PTR);
  EXPECT_EQ(RValue_ToReal(&p), 0.0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "REAL argument incorrect type 3");
}

TEST_F(ConvertTest, ArraysConvertThroughElementZero) {
  RValue empty = OfKind(KIND_ARRAY);
  empty.arr = RefArray_Create(&empty);
  // The conversion writes to the array it reads: element 0 did not exist, so it is made as the
  // number 0, leaving one row of length 1.
  EXPECT_EQ(RValue_ToReal(&empty), 0.0);
  ASSERT_EQ(empty.arr->rowCount, 1);
  ASSERT_EQ(empty.arr->rows[0].length, 1);
  EXPECT_EQ(empty.arr->rows[0].elements[0].Kind(), KIND_NUMBER);

  // A nested array: [[ "42" ]].
  RValue inner = RValue_MakeUndefined(), text = Str("42");
  RValue_SetIndexed(&inner, &text, 0);
  RValue outer = RValue_MakeUndefined();
  RValue_SetIndexed(&outer, &inner, 0);
  // Follows element 0 at each level, from outer to inner to the string "42", and then converts the
  // string.
  EXPECT_EQ(RValue_ToInt32(&outer), 42);
  EXPECT_EQ(RValue_ToReal(&outer), 42.0);

  // A holder that does not own the array copies it before making element 0.
  RValue sharer = RValue_MakeUndefined();
  RValue_Copy(&sharer, &empty);
  // Making element 0 counts as a write, so even a plain conversion can separate two holders of one
  // array.
  EXPECT_EQ(RValue_ToInt32(&sharer), 0);
  EXPECT_NE(sharer.arr, empty.arr);

  // An array that holds itself at element 0 ends, with 0.
  RValue self = RValue_MakeUndefined();
  RValue_SetIndexed(&self, &self, 1);  // self[1] = self (shares the record)
  // Element 1 already holds the array's own record, so storing it at 0 closes the circle that the
  // conversion follows.
  RValue_SetIndexed(&self, RefArray_ElementAt(&self, 1), 0);
  EXPECT_EQ(RValue_ToReal(&self), 0.0);
  // Has to come before the releases below, since an array that holds itself would keep its count
  // above zero.
  BreakCycles(&self);

  for (RValue* v : {&empty, &inner, &text, &outer, &sharer, &self}) RValue_Release(v);
  EXPECT_TRUE(errors_.empty());
}

// The text of a real is what the C library writes for it ("%lld" of an
// integral value within 64 bits, else "%.2f"), over reals of every size, the
// halves and the neighbours of round numbers included.
TEST_F(ConvertTest, TextOfRealsMatchesTheCLibrarysFormat) {
  std::vector<double> reals;
  // A fixed seed makes the sequence the same on every run, so a failing value can be found again.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    double d;
    std::memcpy(&d, &x, sizeof d);  // any bit pattern: every exponent
    reals.push_back(d);
    // Thousandths from -1000 to 1000, most of which have no exact binary form.
    reals.push_back((double)(int64_t)(x % 2000001) / 1000.0 - 1000.0);  // a few decimals
    // Eighths are exact in binary, so values ending in .125 or .375 lie precisely halfway between
    // two hundredths and test the rounding of ties.
    reals.push_back((double)(int64_t)(x % 4000001) / 8.0 - 250000.0);  // exact eighths: halves of hundredths
  }
  for (double d : {0.005, 0.015, 0.025, 0.995, 1.005, 2.675, 1e15 + 0.5, 1e16, 4503599627370496.0 - 0.5,
                   9007199254740993.0, 0.1, 0.7, std::nextafter(0.125, 1.0), std::nextafter(0.125, 0.0)}) {
    reals.push_back(d);
    reals.push_back(-d);
  }
  char ours[kNumberTextBytes];
  char theirs[kNumberTextBytes];
  for (double d : reals) {
    // NaN is left out because its text is "NaN" by this code's own rule, not what the C library
    // writes.
    if (std::isnan(d)) continue;
    size_t n = RValue_RealText(d, ours);
    // The range is tested before the cast, since casting a double that does not fit into int64_t
    // is undefined. The upper bound is exclusive because 2^63 itself does not fit.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && (double)(int64_t)d == d) {
      std::snprintf(theirs, sizeof theirs, "%lld", (long long)(int64_t)d);
    } else {
      std::snprintf(theirs, sizeof theirs, "%.2f", d);
    }
    ASSERT_STREQ(ours, theirs) << d;
    // The returned length does not count the terminator.
    ASSERT_EQ(n, std::strlen(theirs)) << d;
  }
}

TEST_F(ConvertTest, TextOfScalars) {
  // Integral reals take the integer form, which drops the sign of -0.0, while -0.001 takes the
  // two-decimal form and keeps it as "-0.00". 2^63 is integral but too large for int64, so it gets
  // decimals. A null object writes "null", but the null kind writes nothing.
  struct Case {
    RValue value;
    const char* text;
  } cases[] = {
      {RValue_MakeReal(3.0), "3"},
      {RValue_MakeReal(3.25), "3.25"},
      {RValue_MakeReal(1.0 / 3.0), "0.33"},
      {RValue_MakeReal(-2.0), "-2"},
      {RValue_MakeReal(1e15), "1000000000000000"},
      {RValue_MakeReal(-0.0), "0"},
      {RValue_MakeReal(-0.001), "-0.00"},
      {RValue_MakeReal(-2.5), "-2.50"},
      {RValue_MakeReal(0.125), "0.12"},  // an exact half goes to even
      {RValue_MakeReal(0.375), "0.38"},
      {RValue_MakeReal(0.005), "0.01"},  // just above the half in binary
      {RValue_MakeReal(1e-300), "0.00"},
      {RValue_MakeReal(4503599627370495.5), "4503599627370495.50"},
      {RValue_MakeReal(-9223372036854775808.0), "-9223372036854775808"},
      {RValue_MakeReal(9223372036854775808.0), "9223372036854775808.00"},
      {RValue_MakeReal(1e20), "100000000000000000000.00"},
      {RValue_MakeReal(INFINITY), "inf"},
      {RValue_MakeReal(-INFINITY), "-inf"},
      {RValue_MakeReal(std::nan("")), "NaN"},
      {RValue_MakeBool(true), "1"},
      {RValue_MakeBool(false), "0"},
      {RValue_MakeInt32(-12), "-12"},
      {RValue_MakeInt64(1LL << 40), "1099511627776"},
      {RValue_MakeInt64(INT64_MIN), "-9223372036854775808"},
      {RValue_MakeInt64(INT64_MAX), "9223372036854775807"},
      {RValue_MakeInt32(INT32_MIN), "-2147483648"},
      {RValue_MakeInt32(0), "0"},
      {RValue_MakeUndefined(), "undefined"},
      {RValue_MakeObject(nullptr), "null"},
      {OfKind(KIND_NULL), ""},
      {OfKind(KIND_VEC3), ""},
      {OfKind(KIND_ITERATOR), ""},
  };
  for (Case& c : cases) EXPECT_EQ(Text(&c.value), c.text) << RValue_KindName(&c.value);

  RValue p = OfKind(KIND_PTR);
  // Pointers are written as 16 upper-case hex digits with leading zeros.
  p.v64 = 0xBEEF;
  EXPECT_EQ(Text(&p), "000000000000BEEF");
  RValue s = Str("text");
  EXPECT_EQ(Text(&s), "text");
  RValue_Release(&s);
  EXPECT_TRUE(errors_.empty());

  // An unset value writes no text and raises a message, unlike the kinds above that write nothing
  // silently.
  RValue unset = RValue_MakeUnset();
  EXPECT_EQ(Text(&unset), "");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "STRING argument is unset");
}

TEST_F(ConvertTest, TextOfArrays) {
  RValue a = RValue_MakeUndefined();
  for (int i = 0; i < 3; ++i) {
    RValue n = RValue_MakeReal(i + 1);
    RValue_SetIndexed(&a, &n, i);
  }
  // Each row is followed by a comma and a space, the last one too, and the array then closes with
  // a space and a brace. That gives the two spaces before the end.
  EXPECT_EQ(Text(&a), "{ { 1,2,3 },  }");

  RValue empty = OfKind(KIND_ARRAY);
  empty.arr = RefArray_Create(&empty);
  // A new array has no rows, so only the opening and closing parts are left.
  EXPECT_EQ(Text(&empty), "{  }");

  // Two rows, the second with a nested array and a string.
  RValue text = Str("x");
  // An index of one stride is row 1, column 0, so this starts a second row after the three
  // numbers.
  RValue_SetIndexed(&a, &empty, ARRAY_ROW_STRIDE);
  RValue_SetIndexed(&a, &text, ARRAY_ROW_STRIDE + 1);
  EXPECT_EQ(Text(&a), "{ { 1,2,3 }, { {  },x },  }");

  // One array shared by two rows: it opens again only after a ",".
  RValue shared = RValue_MakeUndefined(), two = RValue_MakeUndefined();
  RValue one = RValue_MakeReal(1);
  RValue_SetIndexed(&shared, &one, 0);
  RValue_SetIndexed(&two, &shared, 0);
  RValue_SetIndexed(&two, &shared, ARRAY_ROW_STRIDE);
  EXPECT_EQ(Text(&two), "{ { { { 1 },  } }, { {  } },  }");
  // Puts the shared array in column 1 of row 0 as well. It follows a comma there and is written in
  // full again, while the one in row 1 stays empty.
  RValue_SetIndexed(&two, &shared, 1);
  EXPECT_EQ(Text(&two), "{ { { { 1 },  },{ { 1 },  } }, { {  } },  }");

  for (RValue* v : {&a, &empty, &text, &shared, &two}) RValue_Release(v);
}

TEST_F(ConvertTest, ArrayHoldingItselfHasFiniteText) {
  RValue a = RValue_MakeUndefined();
  RValue one = RValue_MakeReal(1);
  RValue_SetIndexed(&a, &one, 0);
  RValue_SetIndexed(&a, &a, 1);  // a[1] holds a's own record
  ASSERT_EQ(a.arr->rows[0].elements[1].arr, a.arr);
  // The array inside itself is written as an empty pair of braces, which is what ends the
  // recursion.
  EXPECT_EQ(Text(&a), "{ { 1,{  } },  }");
  // The inner occurrence is written the same way on every later call.
  EXPECT_EQ(Text(&a), "{ { 1,{  } },  }");
  BreakCycles(&a);
  RValue_Release(&a);
}

KvObjectBase* s_Described = nullptr;

// Stands in for a script's toString: it notes which object it was asked about and returns a fixed
// string through result.
void DescribeObject(KvObjectBase* object, RValue* result) {
  s_Described = object;
  RValue_SetString(result, "<object>");
}

TEST_F(ConvertTest, ObjectsTextComesFromTheToStringHook) {
  KvObjectBase object(0, KIND_UNSET);
  RValue v = RValue_MakeObject(&object);
  EXPECT_EQ(Text(&v), "");  // no toString: nothing
  // Installs the hook for the rest of the test, so the check above had to come first.
  harness::ObjectToString toString(DescribeObject);
  EXPECT_EQ(Text(&v), "<object>");
  EXPECT_EQ(s_Described, &object);

  RValue a = RValue_MakeUndefined();
  RValue_SetIndexed(&a, &v, 0);
  // Elements go through the same hook as a value on its own.
  EXPECT_EQ(Text(&a), "{ { <object> },  }");
  RValue_Release(&a);
}

TEST_F(ConvertTest, TextBufferGrowsAndStaysTerminated) {
  char* buffer = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  std::string expected;
  // Appends 1400 characters in small pieces, so the buffer has to grow several times with text
  // already in it.
  for (int i = 0; i < 200; ++i) {
    TextBuffer_Append(&cursor, &buffer, &capacity, "abcdefg");
    expected += "abcdefg";
    ASSERT_EQ(std::string(buffer), expected);
    // The cursor stays on the terminator, so the next append overwrites it. It must be moved along
    // whenever the buffer is reallocated.
    ASSERT_EQ(cursor, buffer + expected.size());
    ASSERT_GE(capacity, (int32_t)expected.size() + 1);
  }
  // Bounds the spare room: fewer than 5600 bytes for 1400 characters.
  EXPECT_LT(capacity, 4 * (int32_t)expected.size());
  MM_Free(buffer);
}

// A console that keeps what it is given.
using testsupport::StringConsole;

TEST_F(ConvertTest, Print) {
  // Print has its own format, apart from the text conversion: 3.5 gets six decimals and not two,
  // and bools are words. 1e10 is integral but beyond int32, and it is printed with decimals. A
  // number whose kind carries DS_MARK_LIST prints nothing.
  struct Case {
    RValue value;
    const char* text;
  } cases[] = {
      {RValue_MakeReal(3.0), "3"},
      {RValue_MakeReal(3.5), "3.500000"},
      {RValue_MakeReal(-4.0), "-4"},
      {RValue_MakeReal(1e10), "10000000000.000000"},
      {RValue_MakeInt32(7), "7"},
      {RValue_MakeInt64(-(1LL << 40)), "-1099511627776"},
      {RValue_MakeBool(true), "true"},
      {RValue_MakeBool(false), "false"},
      {RValue_MakeUndefined(), "undefined"},
      {RValue_MakeUnset(), "unset"},
      {OfKind(KIND_NULL), ""},
      {OfKind(KIND_NUMBER | DS_MARK_LIST), ""},
  };
  for (Case& c : cases) {
    // A new console for each case, because the text is compared as a whole.
    StringConsole console;
    RValue_Print(&console, &c.value);
    EXPECT_EQ(console.text, c.text);
  }
  StringConsole console;
  RValue s = Str("quoted");
  RValue_Print(&console, &s);
  // Strings are put in quotes, which the text conversion does not do.
  EXPECT_EQ(console.text, "\"quoted\"");
  RValue_Release(&s);
}

TEST_F(ConvertTest, PrintCutsArraysAtThirty) {
  RValue a = RValue_MakeUndefined();
  // Ten elements more than the limit: 0 to 29 are printed, followed by the dots.
  for (int i = 0; i < 40; ++i) {
    RValue n = RValue_MakeReal(i);
    RValue_SetIndexed(&a, &n, i);
  }
  StringConsole console;
  RValue_Print(&console, &a);
  std::string expected = "{ { ";
  for (int i = 0; i < 30; ++i) expected += (i ? " ," : "") + std::to_string(i);
  expected += " ... },   }";
  EXPECT_EQ(console.text, expected);

  RValue rows = RValue_MakeUndefined();
  RValue one = RValue_MakeReal(1);
  // One row more than the limit, each with a single cell in column 0, so the cut falls on the rows
  // and not on the elements.
  for (int r = 0; r < 31; ++r) RValue_SetIndexed(&rows, &one, r * ARRAY_ROW_STRIDE);
  StringConsole many;
  RValue_Print(&many, &rows);
  std::string rowsText = "{ ";
  for (int r = 0; r < 30; ++r) rowsText += "{ 1},  ";
  rowsText += " ...  }";
  EXPECT_EQ(many.text, rowsText);
  RValue_Release(&a);
  RValue_Release(&rows);
}

}  // namespace
