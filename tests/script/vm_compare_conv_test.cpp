// The conversion operator over every pair of source and destination types,
// its texts and ownership; the comparison operator over every pair of
// operand kinds, the epsilon, true integer ordering, strings, identities and
// the object-model comparisons through stand-in routines.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/crt_compat.h"
#include "data/ds_services.h"
#include "script/interpreter/vm_operands.h"
#include "vm_operator_harness.h"

namespace {

using vmtest::Item;
using vmtest::OperatorStack;
using vmtest::Text;
using vmtest::Word;

// The index must be 0 to 6, one for each letter. Debug-string and immediate operands have no
// letter here, so the tests that need them write the instruction text out by hand.
char Suffix(int32_t type) { return "dfilbvs"[type]; }

// ---- conv ----

class ConvTest : public OperatorStack {
 protected:
  // Converts item to dest; the result rendered, or "error: ..." (first error).
  std::string Conv(const Item& item, int32_t dest, const char* mode = "") {
    // The first recorded error decides the returned text, so each conversion has to start with an
    // empty stack and no errors left from the one before.
    Clear();
    Push(item);
    std::string text = std::string("conv.") + Suffix(item.type) + "." + Suffix(dest) + mode;
    // The stack grows downwards, so adding the item's size back gives the position before the
    // push. The result is measured from there: a bool destination must leave exactly 4 bytes,
    // whatever the source took.
    uint8_t* top = sp_ + VM_StackItemSize(item.type);
    sp_ = DoConv(Word(text), sp_, nullptr, &exec_);
    // The handler is called directly and knows nothing of types_, so the list is rewritten by hand
    // to name the one item now on the stack. The size check comes before the error return, so a
    // failed conversion must also leave an item of the destination's size.
    types_.clear();
    EXPECT_EQ(top - sp_, VM_StackItemSize(dest)) << text;
    types_.push_back(dest);
    if (!errors_.empty()) return "error: " + errors_.front();
    return Render(dest);
  }
};

// Rows: the source; columns: the destination d, f, i, l, b, v, s.
TEST_F(ConvTest, EveryPairOfTypes) {
  // An int64 keeps its low 32 bits as an int: 5000000000 - 4294967296 = 705032704. Text is read up
  // to the first character that does not fit, so "1e3" gives 1000 as a double but 1 as an integer,
  // where reading stops at the e. A variant is not simply passed through to a variant: VInt(5) and
  // VBool(true) come out as numbers, undefined and null as bool 0. A null string stays null as a
  // string or variant and counts as 0 elsewhere.
  struct Row {
    Item source;
    std::string to[7];
  } rows[] = {
      {Item::Double(2.75), {"d:2.75", "f:2.75", "i:2", "l:2", "b:1", "v.number:2.75", "s:2.75"}},
      {Item::Double(-2.9), {"d:-2.8999999999999999", "f:-2.9000001", "i:-2", "l:-2", "b:0", "v.number:-2.8999999999999999", "s:-2.9"}},
      {Item::Float(0.5f), {"d:0.5", "f:0.5", "i:0", "l:0", "b:0", "v.number:0.5", "s:0.5"}},
      {Item::Int(-3), {"d:-3", "f:-3", "i:-3", "l:-3", "b:0", "v.number:-3", "s:-3"}},
      {Item::Long(5000000000LL), {"d:5000000000", "f:5e+09", "i:705032704", "l:5000000000", "b:1", "v.int64:5000000000", "s:5000000000"}},
      {Item::Bool(1), {"d:1", "f:1", "i:1", "l:1", "b:1", "v.bool:1", "s:true"}},
      {Item::Bool(0), {"d:0", "f:0", "i:0", "l:0", "b:0", "v.bool:0", "s:false"}},
      {Item::Str("12abc"), {"d:12", "f:12", "i:12", "l:12", "b:0", "v.string:12abc", "s:12abc"}},
      {Item::Str("true"), {"d:0", "f:0", "i:0", "l:0", "b:1", "v.string:true", "s:true"}},
      {Item::NullStr(), {"d:0", "f:0", "i:0", "l:0", "b:0", "v.string:<null>", "s:<null>"}},
      {Item::VNum(3), {"d:3", "f:3", "i:3", "l:3", "b:1", "v.number:3", "s:3"}},
      {Item::VStr("1e3"), {"d:1000", "f:1000", "i:1", "l:1", "b:0", "v.string:1e3", "s:1e3"}},
      {Item::VInt(5), {"d:5", "f:5", "i:5", "l:5", "b:1", "v.number:5", "s:5"}},
      {Item::VLong(-7), {"d:-7", "f:-7", "i:-7", "l:-7", "b:0", "v.int64:-7", "s:-7"}},
      {Item::VBool(true), {"d:1", "f:1", "i:1", "l:1", "b:1", "v.number:1", "s:1"}},
      {Item::VUndef(), {"d:0", "f:0", "i:0", "l:0", "b:0", "v.bool:0", "s:false"}},
      {Item::VNull(), {"d:0", "f:0", "i:0", "l:0", "b:0", "v.bool:0", "s:false"}},
  };
  // The order must match the columns of Row::to, because the same k indexes both.
  const int32_t dests[7] = {VM_TYPE_DOUBLE, VM_TYPE_FLOAT, VM_TYPE_INT, VM_TYPE_LONG,
                            VM_TYPE_BOOL, VM_TYPE_VAR, VM_TYPE_STRING};
  for (const Row& row : rows) {
    for (int k = 0; k < 7; ++k) {
      SCOPED_TRACE(row.source.name + " -> " + Suffix(dests[k]));
      EXPECT_EQ(Conv(row.source, dests[k]), row.to[k]);
    }
  }
}

TEST_F(ConvTest, NumberTextsAndTruncations) {
  // A double becomes text with six significant digits and a three-digit exponent, so 1234567 gives
  // 1.23457e+006. NaN and doubles outside the integer range give the lowest value of the
  // destination type. A number is true only above 0.5, so 0.5 itself is false, and text is true
  // only when it is exactly "true" in lower case. Integer text saturates at 32 bits even for an
  // int64 destination. A raw bool is normalised on its way into a variant, so 5 is stored as 1.
  struct Case {
    Item source;
    int32_t dest;
    std::string want;
  } cases[] = {
      {Item::Double(3.0), VM_TYPE_STRING, "s:3"},
      {Item::Double(0.1), VM_TYPE_STRING, "s:0.1"},
      {Item::Double(1234567.0), VM_TYPE_STRING, "s:1.23457e+006"},
      {Item::Double(1e-5), VM_TYPE_STRING, "s:1e-005"},
      {Item::Double(0.0001), VM_TYPE_STRING, "s:0.0001"},
      {Item::Long(-9223372036854775807LL - 1), VM_TYPE_STRING, "s:-9223372036854775808"},
      {Item::Double(2.9), VM_TYPE_INT, "i:2"},
      {Item::Double(-2.9), VM_TYPE_INT, "i:-2"},
      {Item::Double(3e9), VM_TYPE_INT, "i:-2147483648"},
      {Item::Double(std::nan("")), VM_TYPE_INT, "i:-2147483648"},
      {Item::Double(1e19), VM_TYPE_LONG, "l:-9223372036854775808"},
      {Item::Double(0.5), VM_TYPE_BOOL, "b:0"},
      {Item::Double(0.51), VM_TYPE_BOOL, "b:1"},
      {Item::Double(-1), VM_TYPE_BOOL, "b:0"},
      {Item::Double(std::nan("")), VM_TYPE_BOOL, "b:0"},
      {Item::Int(-1), VM_TYPE_BOOL, "b:0"},
      {Item::Str("True"), VM_TYPE_BOOL, "b:0"},
      {Item::Str("TRUE"), VM_TYPE_BOOL, "b:0"},
      {Item::Str("1"), VM_TYPE_BOOL, "b:0"},
      {Item::Str("abc"), VM_TYPE_INT, "i:0"},
      {Item::Str("  -42x"), VM_TYPE_INT, "i:-42"},
      {Item::Str("9999999999"), VM_TYPE_LONG, "l:2147483647"},  // the 32-bit atol
      {Item::Str("-9999999999"), VM_TYPE_INT, "i:-2147483648"},
      {Item::Str("1e3"), VM_TYPE_DOUBLE, "d:1000"},
      {Item::Bool(5), VM_TYPE_VAR, "v.bool:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.name + " -> " + c.want);
    EXPECT_EQ(Conv(c.source, c.dest), c.want);
  }
}

TEST_F(ConvTest, UnusableSourcesAndTypesWithoutRules) {
  // Errors are fatal; where control comes back the getters convert the value.
  EXPECT_EQ(Conv(Item::VArr(), VM_TYPE_DOUBLE), "error: DoConv :1: illegal array use");
  EXPECT_EQ(Conv(Item::VPtr(), VM_TYPE_INT), "error: DoConv :1: illegal pointer use");
  // The address is made up and points to no object, so the kind alone has to lead to the error,
  // before anything reads through the pointer.
  EXPECT_EQ(Conv(Item::VObj(0x80), VM_TYPE_BOOL), "error: DoConv :1: Malformed variable");
  EXPECT_EQ(Conv(Item::VMarked(), VM_TYPE_STRING), "error: DoConv :1: Malformed variable");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // message may go on after these words.
  EXPECT_EQ(Conv(Item::VArr(), VM_TYPE_STRING).rfind("error: DoConv :1: illegal array use", 0), 0u);
  // The error is more than a message: it also marks the execution as aborted.
  EXPECT_TRUE(exec_.aborted);
  // A destination or source without a rule.
  Clear();
  Push(Item::Double(1));
  // Conv() cannot build this text because Suffix() has no letter for the type, so the handler is
  // called directly and types_ is set afterwards to match.
  sp_ = DoConv(Word("conv.d.ds"), sp_, nullptr, &exec_);
  types_ = {VM_TYPE_DEBUGSTRING};
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "DoConv :: Execution Error");
  // The double is gone although no rule applied: the four bytes left are the room of one item of
  // the destination type.
  EXPECT_EQ(Depth(), 4);
  Clear();
  // Here the source type is the one without a rule. The message is the same as for an unknown
  // destination and, unlike the errors above, names no operand number between its colons.
  Push(Item::Raw(VM_TYPE_IMMEDIATE, 3));
  sp_ = DoConv(Word("conv.e.d"), sp_, nullptr, &exec_);
  types_ = {VM_TYPE_DOUBLE};
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "DoConv :: Execution Error");
}

TEST_F(ConvTest, UnsetSourceLeavesTheStack) {
  Push(Item::VUnset());
  uint8_t* before = sp_;
  sp_ = DoConv(Word("conv.v.d"), sp_, nullptr, &exec_);
  // The operand is neither popped nor replaced, so types_ still describes the stack and needs no
  // change here.
  EXPECT_EQ(sp_, before);
  ASSERT_EQ(errors_.size(), 1u);  // no object model: reported with the same text
  EXPECT_EQ(errors_[0], "DoConv :1: Could not find variable");
}

// A string's reference moves into a string destination and is dropped by
// every other one.
TEST_F(ConvTest, StringOwnership) {
  RefString* s = RefString_Create("true");
  // One reference goes to the stack and one stays with the test. Without the second, the
  // conversion to bool would drop the last reference and the count could not be read afterwards.
  s->count = 2;
  // Taken before the push, so the later comparisons show that the stack's handle for the string
  // has been given back.
  int32_t handles = VM_StringHandleLiveCount();
  sp_ = VM_PushString(sp_, s);
  types_ = {VM_TYPE_STRING};
  Run(DoConv, Word("conv.s.v"), 1, VM_TYPE_VAR);
  EXPECT_EQ(VM_StringHandleLiveCount(), handles);
  // The variant holds the same record and not a copy, and the count stays at 2: the stack's
  // reference was moved, neither added to nor released.
  EXPECT_EQ(TopValue().str, s);
  EXPECT_EQ(s->count, 2);
  Run(DoConv, Word("conv.v.s"), 1, VM_TYPE_STRING);
  EXPECT_EQ(VM_PeekString(sp_), s);
  EXPECT_EQ(s->count, 2);
  // A bool cannot carry the reference, so the handler has to release it: the count falls from 2 to
  // 1, which is the test's own.
  Run(DoConv, Word("conv.s.b"), 1, VM_TYPE_BOOL);
  EXPECT_EQ(TopI32(), 1);
  EXPECT_EQ(s->count, 1);
  EXPECT_EQ(VM_StringHandleLiveCount(), handles);
  s->Release();
}

// ---- set ----

class SetTest : public OperatorStack {
 protected:
  void SetUp() override {
    OperatorStack::SetUp();
    // Fixes the tolerance for all tests of this fixture, so the expected results do not depend on
    // a default.
    settings_.MathEpsilon(1e-05);
  }
  // The six typed kinds as a string of results: lt le eq ne ge gt, e.g.
  // "001011"; or "error: ...".
  std::string Compare(const Item& left, const Item& right) {
    // The order fixes what each position of the result means. The constants below rely on it, and
    // so do the tests that look at position 2 for eq and position 3 for ne.
    static const char* kinds[6] = {"lt", "le", "eq", "ne", "ge", "gt"};
    std::string out;
    for (const char* kind : kinds) {
      // Each comparison consumes its operands, so both are pushed again for all six kinds. An
      // operand that owns a reference therefore needs six of them per side.
      Clear();
      Push(left);
      Push(right);
      uint8_t* top = sp_ + VM_StackItemSize(left.type) + VM_StackItemSize(right.type);
      // The right operand is pushed last and lies on top, so its type comes first in the
      // instruction text: an int on the left and a double on the right give set.d.i.
      std::string text = std::string("set.") + Suffix(right.type) + "." + Suffix(left.type) + " " + kind;
      sp_ = DoSet(Word(text), sp_, nullptr, &exec_);
      types_.clear();
      // Checked before the error return, so a comparison that reports an error must still replace
      // both operands by one 4-byte bool.
      EXPECT_EQ(top - sp_, 4) << text;
      types_.push_back(VM_TYPE_BOOL);
      if (!errors_.empty()) return "error: " + errors_.front();
      int32_t r = TopI32();
      // A bool result has to be exactly 0 or 1; other values would also spoil the digit appended
      // below.
      EXPECT_TRUE(r == 0 || r == 1);
      out += (char)('0' + r);
    }
    return out;
  }
};

// Read by position as lt, le, eq, ne, ge, gt: a smaller left side makes lt, le and ne true.
constexpr const char* kLess = "110100";
constexpr const char* kEqual = "011010";
constexpr const char* kGreater = "000111";
constexpr const char* kUnordered = "000100";  // only not-equal holds
constexpr const char* kNone = "000000";       // NaN: nothing holds

// Every pair of operand kinds, each holding a value equal to the other side
// where the pair is comparable (so "equal" shows the pair is compared).
TEST_F(SetTest, EveryPairOfOperandKinds) {
  struct Kind {
    const char* name;
    // The class says which comparison rule an operand falls under, not how it is stored. A bool
    // inside a variant is therefore 'n' and behaves as the number 1; only the raw bool type has
    // rules of its own.
    char cls;  // n number, l int64, b bool, s string, u undefined, f float
    Item one;  // holds 1 ("a" for strings, undefined)
  };
  std::vector<Kind> kinds = {
      {"d", 'n', Item::Double(1)},   {"f", 'f', Item::Float(1)},    {"i", 'n', Item::Int(1)},
      {"l", 'l', Item::Long(1)},     {"b", 'b', Item::Bool(1)},     {"s", 's', Item::Str("a")},
      {"vN", 'n', Item::VNum(1)},    {"vS", 's', Item::VStr("a")},  {"vI", 'n', Item::VInt(1)},
      {"vL", 'l', Item::VLong(1)},   {"vB", 'n', Item::VBool(true)}, {"vU", 'u', Item::VUndef()},
  };
  for (const Kind& l : kinds) {
    for (const Kind& r : kinds) {
      SCOPED_TRACE(std::string(l.name) + "/" + r.name);
      std::string want;
      // Worked out ahead of the chain because two of its branches need it: a string against a raw
      // bool and an int64 against a raw bool.
      bool rawBool = l.cls == 'b' || r.cls == 'b';
      // This test has to come first, since a raw float is comparable with nothing, not even
      // another float. Later in the chain, the pair f/f would fall through to the last branch and
      // be expected equal.
      if (l.cls == 'f' || r.cls == 'f') {
        want = kUnordered;
      } else if (l.cls == 'u' || r.cls == 'u') {
        // Undefined equals undefined alone; against anything else only not-equal holds.
        want = (l.cls == 'u' && r.cls == 'u') ? kEqual : kUnordered;
      } else if (l.cls == 's' || r.cls == 's') {
        // Strings compare with strings; a raw bool against a string counts
        // the record's presence as 1.
        if (l.cls == 's' && r.cls == 's') want = kEqual;
        else if (rawBool) want = kEqual;
        else want = kUnordered;
      } else if (rawBool && (l.cls == 'l' || r.cls == 'l')) {
        want = kUnordered;  // no rule pairs an int64 with a raw bool
      } else {
        // What remains is number or int64 against number or int64, and raw bool against number or
        // raw bool. Both sides hold 1, so these pairs are equal.
        want = kEqual;
      }
      EXPECT_EQ(Compare(l.one, r.one), want);
    }
  }
}

TEST_F(SetTest, NumbersWithinTheEpsilon) {
  // 0.1 + 0.2 misses 0.3 by about 5.6e-17, far inside the tolerance of 1e-05.
  EXPECT_EQ(Compare(Item::Double(0.1 + 0.2), Item::Double(0.3)), kEqual);
  EXPECT_EQ(Compare(Item::Double(1.000001), Item::Double(1)), kEqual);
  EXPECT_EQ(Compare(Item::Int(2), Item::Double(2.000001)), kEqual);
  // The difference of 2e-05 is above the tolerance, while the 1e-06 of the lines before is below
  // it.
  EXPECT_EQ(Compare(Item::Double(1.00002), Item::Double(1)), kGreater);
  EXPECT_EQ(Compare(Item::Double(1), Item::Double(1.00002)), kLess);
  // The epsilon is read at every comparison (math_set_epsilon(0) stores 1e-11).
  settings_.MathEpsilon(1e-11);
  // The pair that was equal above now differs: 1e-06 is more than 1e-11.
  EXPECT_EQ(Compare(Item::Double(1.000001), Item::Double(1)), kGreater);
  EXPECT_EQ(Compare(Item::VNum(1), Item::VNum(1.000001)), kLess);
  // NaN makes every kind false, not equal included.
  EXPECT_EQ(Compare(Item::Double(std::nan("")), Item::Double(std::nan(""))), kNone);
  EXPECT_EQ(Compare(Item::VNum(std::nan("")), Item::Int(0)), kNone);
}

// Integers order truly at the ends of their ranges (no overflowing difference).
TEST_F(SetTest, IntegersCompareTruly) {
  const int32_t i32min = std::numeric_limits<int32_t>::min();
  const int32_t i32max = std::numeric_limits<int32_t>::max();
  const int64_t i64min = std::numeric_limits<int64_t>::min();
  const int64_t i64max = std::numeric_limits<int64_t>::max();
  // A 32-bit difference would wrap: -2147483648 - 1 becomes 2147483647, whose positive sign would
  // claim that the left side is greater.
  EXPECT_EQ(Compare(Item::Int(i32min), Item::Int(1)), kLess);
  EXPECT_EQ(Compare(Item::Int(i32max), Item::Int(-1)), kGreater);
  EXPECT_EQ(Compare(Item::Int(i32min), Item::Int(i32max)), kLess);
  EXPECT_EQ(Compare(Item::VInt(i32min), Item::VInt(1)), kLess);
  EXPECT_EQ(Compare(Item::Int(i32max), Item::Bool(0)), kGreater);
  EXPECT_EQ(Compare(Item::Long(i64min), Item::Long(1)), kLess);
  EXPECT_EQ(Compare(Item::Long(i64max), Item::Int(-1)), kGreater);
  // The int has to be widened to 64 bits first; cutting the int64 down to 32 bits would turn its
  // highest value into -1.
  EXPECT_EQ(Compare(Item::Int(i32min), Item::Long(i64max)), kLess);
  // Both values round to the same double, 2 to the power 63, so a comparison by way of doubles
  // would call them equal.
  EXPECT_EQ(Compare(Item::VLong(i64max), Item::VLong(i64max - 1)), kGreater);
  EXPECT_EQ(Compare(Item::Long(i64min), Item::Long(i64min)), kEqual);
}

TEST_F(SetTest, BoolsStringsAndIdentities) {
  // A bool against a double: the difference is truncated to an integer.
  EXPECT_EQ(Compare(Item::Bool(1), Item::Double(1.4)), kEqual);
  // 1 - 2.5 = -1.5 is cut to -1, hence less, whereas 1 - 1.4 = -0.4 above is cut to 0, hence
  // equal.
  EXPECT_EQ(Compare(Item::Bool(1), Item::Double(2.5)), kLess);
  EXPECT_EQ(Compare(Item::Double(1.9), Item::Bool(1)), kEqual);
  // Strings bytewise, no epsilon.
  EXPECT_EQ(Compare(Item::Str("abc"), Item::Str("abd")), kLess);
  EXPECT_EQ(Compare(Item::Str("abc"), Item::Str("abc")), kEqual);
  EXPECT_EQ(Compare(Item::VStr("b"), Item::Str("abc")), kGreater);
  // The first byte is 0xC3, 195 unsigned, above 'z' at 122. Read as a signed char it would be -61
  // and the order would turn round.
  EXPECT_EQ(Compare(Item::Str("\xC3\xA9"), Item::Str("z")), kGreater);  // unsigned bytes
  EXPECT_EQ(Compare(Item::Str("z"), Item::Str("\xC3\xA9")), kLess);
  EXPECT_EQ(Compare(Item::Str("\xC3\xA9"), Item::Str("\xC3\xA8")), kGreater);
  // A first byte alike decides nothing: the rest does, a prefix lying below.
  EXPECT_EQ(Compare(Item::Str("a"), Item::Str("ab")), kLess);
  EXPECT_EQ(Compare(Item::Str("ab"), Item::Str("a")), kGreater);
  EXPECT_EQ(Compare(Item::Str(""), Item::Str("a")), kLess);
  EXPECT_EQ(Compare(Item::Str("a"), Item::Str("")), kGreater);
  // A string without a record equals an empty one, although it does not sort below a non-empty one
  // as the empty string does.
  EXPECT_EQ(Compare(Item::Str(""), Item::NullStr()), kEqual);
  EXPECT_EQ(Compare(Item::NullStr(), Item::NullStr()), kEqual);
  // A missing text against a non-empty one counts as above it on either side.
  EXPECT_EQ(Compare(Item::NullStr(), Item::Str("a")), kGreater);
  EXPECT_EQ(Compare(Item::Str("a"), Item::NullStr()), kGreater);
  // A raw bool against a string: the string counts as 1 when its record exists.
  EXPECT_EQ(Compare(Item::Bool(0), Item::Str("x")), kLess);
  // No record counts as 0, which is why a null string equals false.
  EXPECT_EQ(Compare(Item::NullStr(), Item::Bool(0)), kEqual);
  // The number 1 and the string 1 are only unequal.
  EXPECT_EQ(Compare(Item::VNum(1), Item::VStr("1")), kUnordered);
  EXPECT_EQ(Compare(Item::VUndef(), Item::VNum(0)), kUnordered);
  // Arrays, pointers and objects compare by identity (each push below hands
  // one reference to the stack, which the comparison releases).
  RefArray* arr = RefArray_Create(nullptr);
  RefArray* other = RefArray_Create(nullptr);
  RValue va = RValue_MakeUndefined(), vo = RValue_MakeUndefined();
  // Both variants are filled in by hand and take no reference of their own; the counts are raised
  // separately before each use.
  va.kind = vo.kind = KIND_ARRAY;
  va.arr = arr;
  vo.arr = other;
  // Six kinds with the same array on both sides release 6 x 2 = 12 references.
  arr->count += 12;
  EXPECT_EQ(Compare(Item::Var(va, "vA"), Item::Var(va, "vA")), kEqual);
  // With a different array on each side, every array is pushed once per kind, so six references
  // each are enough.
  arr->count += 6;
  other->count += 6;
  std::string differ = Compare(Item::Var(va, "vA"), Item::Var(vo, "vA2"));
  // Only eq and ne are fixed. The other four depend on where the two arrays were allocated.
  EXPECT_EQ(differ.substr(2, 2), "01");  // not equal, ordered by address
  Clear();
  // Back to the creation reference: 1 + 12 + 6 - 18 = 1. A higher count would mean a leaked
  // operand, a lower one a double release.
  EXPECT_EQ(arr->count, 1);
  EXPECT_EQ(other->count, 1);
  RefArray_Release(arr, nullptr);
  RefArray_Release(other, nullptr);
  // Two objects whose addresses share their low halves are still different.
  EXPECT_EQ(Compare(Item::VObj(0x100000010ull), Item::VObj(0x200000010ull))[2], '0');
  EXPECT_EQ(Compare(Item::VObj(0x10), Item::VObj(0x10)), kEqual);
  EXPECT_EQ(Compare(Item::VObj(0x10), Item::VNum(0))[2], '0');
  // An object with a zero address equals the number 0, while the non-zero address in the line
  // before does not.
  EXPECT_EQ(Compare(Item::VObj(0), Item::VNum(0)), kEqual);
}

TEST_F(SetTest, MalformedOperandsAndKindZero) {
  EXPECT_EQ(Compare(Item::VNum(1), Item::VMarked()), "error: DoSet :1: Malformed variable");
  // The number in the message counts operands from the top of the stack: 1 is the right operand, 2
  // the left. When both are malformed, as in the next line, the right one is reported.
  EXPECT_EQ(Compare(Item::VNull(), Item::VNum(1)), "error: DoSet :2: Malformed variable");
  EXPECT_EQ(Compare(Item::VUnset(), Item::VUnset()), "error: DoSet :1: Malformed variable");
  // Kind 0 names no comparison: false.
  Clear();
  Push(Item::Int(1));
  Push(Item::Int(1));
  // The operands are equal on purpose, so a 0 shows that no comparison was made and not that one
  // failed.
  Run(DoSet, Word("set.i.i none"), 2, VM_TYPE_BOOL);
  EXPECT_EQ(Depth(), 4);
  EXPECT_EQ(TopI32(), 0);
  EXPECT_TRUE(errors_.empty());
}

// ---- object-model forms through stand-ins ----

std::vector<std::string> s_thrown;
void FakeThrowType(const char* m) { s_thrown.push_back(std::string("TypeError: ") + m); }
void FakeThrowReference(const char* m) { s_thrown.push_back(std::string("ReferenceError: ") + m); }
// Undefined becomes NaN and a missing text is read as empty. Kinds other than string and undefined
// are read straight from val, so objects have to be turned away before this call where they can
// occur.
double Num(const RValue* v) {
  if (v->Kind() == KIND_STRING) return Text_ToNumber(v->str ? v->str->text : "");
  if (v->Kind() == KIND_UNDEFINED) return std::nan("");
  return v->val;
}
// Answers only x < y; the other orderings have to be derived from it. For obj_le with 1 and 1,
// asking whether right < left gives 0, and its negation is true. NaN yields undefined instead of
// 0, because negating a 0 would make obj_le and obj_ge true. A non-zero return means that an
// exception was recorded.
int32_t FakeRelational(RValue* out, RValue* x, RValue* y, bool) {
  if (x->Kind() == KIND_OBJECT || y->Kind() == KIND_OBJECT) {
    FakeThrowType("Comparison failed to convert left argument to primitive value.");
    return 1;
  }
  double a = Num(x), b = Num(y);
  if (std::isnan(a) || std::isnan(b)) {
    *out = RValue_MakeUndefined();
  } else {
    *out = RValue_MakeReal(a < b ? 1.0 : 0.0);
  }
  return 0;
}
int32_t FakeAbstractEquals(double* out, RValue* x, RValue* y) {
  *out = Num(x) == Num(y) ? 1.0 : 0.0;
  return 0;
}
// The kinds must match before the values count, so the number 1 and the text "1" differ here
// although FakeAbstractEquals accepts them.
bool FakeStrictEquals(RValue* x, RValue* y) { return x->Kind() == y->Kind() && Num(x) == Num(y); }
// Fails on an object without recording anything, so the TypeError text expected by the tests must
// come from the handler.
int32_t FakeToNumber(RValue* out, RValue* v) {
  if (v->Kind() == KIND_OBJECT) return 1;
  *out = RValue_MakeReal(Num(v));
  return 0;
}
// Text is true unless it is missing or empty, so even "0" is true.
bool FakeToBoolean(RValue* v) {
  if (v->Kind() == KIND_STRING) return v->str && v->str->text && v->str->text[0];
  if (v->Kind() == KIND_OBJECT) return true;
  return v->Kind() != KIND_UNDEFINED && v->val != 0;
}
int32_t FakeToString(RValue* out, RValue* v) {
  if (v->Kind() == KIND_OBJECT) return 1;
  if (v->Kind() == KIND_STRING) {
    RValue_InitString(out, v->str && v->str->text ? v->str->text : "");
  } else {
    RValue_InitString(out, Crt_Format("%g", v->val).c_str());
  }
  return 0;
}
// The stand-in object has the properties x and y.
void FakeGetProperty(KvObjectBase*, RValue* result, const char* name) {
  // An unknown name leaves the result untouched. The handler can therefore tell a missing property
  // only by the value it put there before the call. The object itself is never read, so a made-up
  // address will do.
  if (std::string(name) == "x" || std::string(name) == "y") *result = RValue_MakeReal(1);
}

class ObjectModelSetTest : public OperatorStack {
 protected:
  void SetUp() override {
    OperatorStack::SetUp();
    model_.RelationalCompare(FakeRelational).AbstractEquals(FakeAbstractEquals).StrictEquals(FakeStrictEquals);
    model_.ToNumber(FakeToNumber).ToBoolean(FakeToBoolean).ToString(FakeToString).GetProperty(FakeGetProperty);
    model_.ThrowTypeError(FakeThrowType).ThrowReferenceError(FakeThrowReference);
  }
  // "0"/"1", the exception raised, or "stopped".
  std::string Run2(const std::string& text, VMHandler handler, const Item& left, const Item* right, int32_t resultType) {
    Clear();
    s_thrown.clear();
    uint8_t* top = sp_;  // the operands are the only items
    Push(left);
    if (right) Push(*right);
    sp_ = handler(Word(text), sp_, nullptr, &exec_);
    types_.clear();
    // The streamed part is evaluated only when the check fails, so errors_[0] is not read from an
    // empty list.
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    if (!s_thrown.empty()) {
      // Empties the stack after an exception, in step with types_, which was cleared above.
      sp_ = exec_.frame;
      return s_thrown.front();
    }
    if (sp_ == top) return "stopped";
    EXPECT_EQ(top - sp_, VM_StackItemSize(resultType));
    types_.push_back(resultType);
    return Render(resultType);
  }
};

TEST_F(ObjectModelSetTest, Comparisons) {
  Item object = Item::VObj(0x40);
  struct Case {
    const char* kind;
    Item left, right;
    std::string want;
  } cases[] = {
      {"obj_lt", Item::Int(1), Item::Int(2), "b:1"},
      {"obj_lt", Item::Int(2), Item::Int(1), "b:0"},
      {"obj_gt", Item::Int(2), Item::Int(1), "b:1"},
      {"obj_le", Item::Int(1), Item::Int(1), "b:1"},
      {"obj_le", Item::Int(2), Item::Int(1), "b:0"},
      {"obj_ge", Item::Int(1), Item::Int(1), "b:1"},
      {"obj_ge", Item::Int(0), Item::Int(1), "b:0"},
      // NaN: the comparison is undefined, so every form is false.
      {"obj_lt", Item::Int(1), Item::Double(std::nan("")), "b:0"},
      {"obj_ge", Item::Int(1), Item::Double(std::nan("")), "b:0"},
      {"obj_le", Item::Int(1), Item::Double(std::nan("")), "b:0"},
      {"obj_lt", Item::VUnset(), Item::Int(1), "ReferenceError: could not find variable before comparison operator"},
      {"obj_lt", object, Item::Int(1), "TypeError: Comparison failed to convert left argument to primitive value."},
      {"obj_eq", Item::Int(1), Item::Str("1"), "b:1"},
      {"obj_ne", Item::Int(1), Item::Str("1"), "b:0"},
      {"obj_eq", Item::VUnset(), Item::Int(1), "ReferenceError: could not find variable before comparison"},
      {"obj_ne", Item::Int(1), Item::VUnset(), "ReferenceError: could not find variable after comparison"},
      {"obj_seq", Item::Int(1), Item::Str("1"), "b:0"},
      {"obj_sne", Item::Int(1), Item::Str("1"), "b:1"},
      {"obj_seq", Item::Int(1), Item::Double(1), "b:1"},
      {"obj_seq", Item::VUnset(), Item::Int(1), "ReferenceError: could not find variable before '==='"},
      {"obj_sne", Item::Int(1), Item::VUnset(), "ReferenceError: could not find variable after '!=='"},
      {"obj_in", Item::Str("x"), object, "b:1"},
      {"obj_in", Item::Str("z"), object, "b:0"},
      {"obj_in", Item::Str("x"), Item::Int(3), "TypeError: right-hand side of in operator must be an object"},
      {"obj_in", object, object, "TypeError: could not convert left-hand side of in operator to a string"},
      {"obj_in", Item::VUnset(), object, "ReferenceError: could not find variable before 'in'"},
      {"obj_in", Item::Str("x"), Item::VUnset(), "ReferenceError: could not find variable after 'in'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.left.name + "/" + c.right.name);
    std::string text = std::string("set.") + Suffix(c.right.type) + "." + Suffix(c.left.type) + " " + c.kind;
    EXPECT_EQ(Run2(text, DoSet, c.left, &c.right, VM_TYPE_BOOL), c.want);
  }
}

TEST_F(ObjectModelSetTest, ConversionForms) {
  // The number after the types selects the object-model rules: the text "0" becomes true because
  // it is not empty, while the plain conversion tested above makes even "1" false. Text with a
  // hexadecimal prefix is read as such, so 0x1A gives 1 x 16 + 10 = 26.
  struct Case {
    const char* text;
    Item item;
    std::string want;
    // Rows that end in an exception carry -1, which is not used because Run2 returns before it
    // looks at the type.
    int32_t resultType;
  } cases[] = {
      {"conv.s.b 1", Item::Str(""), "b:0", VM_TYPE_BOOL},
      {"conv.s.b 3", Item::Str("0"), "b:1", VM_TYPE_BOOL},
      {"conv.v.b 1", Item::VObj(0x40), "b:1", VM_TYPE_BOOL},
      {"conv.v.b 1", Item::VUnset(), "ReferenceError: could not find lhs variable on conv", -1},
      {"conv.s.v 2", Item::Str("0x1A"), "v.number:26", VM_TYPE_VAR},
      {"conv.v.v 6", Item::VBool(true), "v.number:1", VM_TYPE_VAR},
      {"conv.v.v 2", Item::VUnset(), "ReferenceError: could not find lhs variable on conv", -1},
      {"conv.v.v 2", Item::VObj(0x40), "TypeError: DoConv - could not convert expr to a number", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.item.name);
    EXPECT_EQ(Run2(c.text, DoConv, c.item, nullptr, c.resultType), c.want);
  }
}

}  // namespace

namespace {

// Assembled programs through the interpreter with every real handler.
TEST(CompareConvPrograms, ComparisonsAndConversionsRunInsideTheInterpreter) {
  // The position in this list is the operand of push.s, so push.s 2 loads "12abc".
  vmtest::ProgramRunner runner({"abc", "abd", "12abc"});
  // Each program ends by turning a string into a variant, the form in which the result is read. In
  // the first one -2147483648 < 1 holds, so bf does not jump and string 0 is returned; a wrapped
  // difference would return "abd". The last one reads 12 from "12abc" and adds 1.
  struct Case {
    const char* code;
    std::string want;
  } cases[] = {
      {"push.i -2147483648\npush.i 1\nset.i.i lt\nbf no\npush.s 0\nb end\nno: push.s 1\nend: conv.s.v", "abc"},
      {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d eq\nconv.b.s\nconv.s.v", "true"},
      {"push.s 0\npush.s 1\nset.s.s ge\nconv.b.s\nconv.s.v", "false"},
      {"push.d 1234567\nconv.d.s\nconv.s.v", "1.23457e+006"},
      {"push.s 2\nconv.s.i\npush.i 1\nadd.i.i\nconv.i.s\nconv.s.v", "13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // One runner serves all programs, so errors of an earlier one would otherwise be charged to
    // the next.
    runner.errors.clear();
    RValue r = runner.Run(c.code);
    EXPECT_TRUE(runner.errors.empty()) << runner.errors[0];
    // Stops the test on another kind, because r.str below is meaningful only for a string.
    ASSERT_EQ(r.Kind(), KIND_STRING);
    EXPECT_EQ(Text(r.str), c.want);
    // The test owns the returned value and has to free it once the text has been compared.
    RValue_Free(&r);
  }
}

}  // namespace
