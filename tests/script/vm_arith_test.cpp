// Arithmetic, division and bitwise operators on every pair of operand kinds,
// their exact error texts, string concatenation and repetition, integer
// wrapping and the smallest-integer divisions, shifts, and the object-model
// forms through stand-in conversions.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "script/interpreter/vm_operands.h"
#include "vm_operator_harness.h"

namespace {

using vmtest::Item;
using vmtest::OperatorStack;
using vmtest::Text;
using vmtest::Word;

// Both limits are named because the wrap and division cases need them as operands: negating either
// one, or dividing it by -1, gives a value that its type cannot hold.
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// ---- the operators and their texts ----

struct OpTexts {
  // In each two-entry array, index 0 belongs to the right operand, which lies on top of the stack,
  // and index 1 to the left. Expected and UnusableVariablesReportTheirSide index these arrays with
  // their loop variable side, so swapping the entries would swap the expected texts.
  const char* array[2];     // right (:1:), left (:2:)
  const char* pointer[2];
  const char* undefinedValue[2];
  const char* malformed[2];
  const char* rawString[2];  // null: the operator takes strings
  const char* varString[2];
  // Expected for a pair that passes the per-side checks but has no entry in OpSpec::pairs, such as
  // a raw float with a double.
  const char* noRule;
};

// One row of the operator table. EveryPairOfOperandKinds runs the handler, while Expected works
// out from pairs, texts and value what it should have produced, so a changed rule or message is
// edited in this row alone.
struct OpSpec {
  const char* mnemonic;
  VMHandler handler;
  // Result type by the pair of computed types (left, right), "dd" -> 'd'.
  std::map<std::string, char> pairs;
  OpTexts texts;
  // The value of a number result for left a and right b (7 and 2; bools 1).
  double (*value)(double a, double b, char resultType);
  // Null for operators that give no string. Where pairs contains an 's' result this must be
  // non-null, because Expected builds a std::string from it first. For mul the text is empty,
  // since Expected then replaces it with the repeated right operand.
  const char* stringResult;  // the text of a string result ("ab" left, "cd" right)
};

const char* const kStr = " Execution Engine - Cannot operate on string type";
// Joins the operator's own prefix to the shared wording: S("DoSub ::") gives "DoSub :: Execution
// Engine - Cannot operate on string type".
std::string S(const char* prefix) { return std::string(prefix) + kStr; }

// Keys are left type then right type. A double on either side gives a double, otherwise an int64
// on either side gives an int64, and two int32 stay int32. Raw float, raw bool and string are
// absent on purpose, so those pairs end in the noRule text unless an operator adds them.
const std::map<std::string, char> kNumberPairs = {{"dd", 'd'}, {"di", 'd'}, {"id", 'd'}, {"dl", 'd'}, {"ld", 'd'},
                                                  {"ii", 'i'}, {"il", 'l'}, {"li", 'l'}, {"ll", 'l'}};
// Takes base by value, so the shared constant table stays unchanged. An entry of extra replaces an
// entry of base with the same key.
std::map<std::string, char> With(std::map<std::string, char> base, std::map<std::string, char> extra) {
  for (auto& [k, v] : extra) base[k] = v;
  return base;
}
// Holds the same nine results as kNumberPairs, kept apart so that a change to the shift rules does
// not touch the arithmetic operators.
const std::map<std::string, char> kShiftPairs = {{"dd", 'd'}, {"di", 'd'}, {"dl", 'd'}, {"id", 'd'}, {"ii", 'i'},
                                                 {"il", 'l'}, {"ld", 'd'}, {"li", 'l'}, {"ll", 'l'}};

// Drops the fraction toward zero, 12.9 to 12 and -2.9 to -2, before the integer formulas of the
// table. The value must fit int64, because the cast is undefined outside that range.
int64_t Int(double v) { return (int64_t)v; }

std::vector<OpSpec> Operators() {
  // OpTexts keeps bare character pointers, so the strings they point into must outlive the
  // returned vector. Being static, they are built on the first call and stay valid; as plain
  // locals they would leave every c_str() below dangling.
  static const std::string subS = S("DoSub ::"), divS = S("DoDiv ::"), divS1 = S("DoDiv :1:"), remS = S("DoRem ::"),
                           remS1 = S("DoRem :1:"), modS = S("DoMod ::"), modS1 = S("DoMod :1:"), andS = S("DoAnd ::"),
                           andS1 = S("DoAnd :1:"), andS2 = S("DoAnd :2:"), orS = S("DoOr ::"), orS1 = S("DoOr :1:"),
                           orS2 = S("DoOr :2:"), xorS1 = S("DoXor :1:"), xorS2 = S("DoXor :2:"), shlS = S("DoShl ::"),
                           shlS2 = S("DoShl :2:"), shrS1 = S("DoShr :1:"), shrS2 = S("DoShr :2:");
  // Message numbering is not uniform, so the texts are written out in full for each operator. For
  // example, mul reports a left array as "Variable is malformed", shl uses "::" for its right
  // operand, and div, rem and mod name the side of a string only when a variable on the right
  // holds it.
  return {
      {"add", DoAdd, With(kNumberPairs, {{"ss", 's'}}),
       {{"DoAdd :1: illegal array use", "DoAdd :2: illegal array use"},
        {"DoAdd :1: illegal pointer use", "DoAdd :2: illegal pointer use"},
        {"DoAdd :1: undefined value", "DoAdd :2: undefined value"},
        {"DoAdd :1: Malformed variable", "DoAdd :2: Malformed variable"},
        {nullptr, nullptr}, {nullptr, nullptr}, "DoAdd :: Execution Error"},
       [](double a, double b, char) { return a + b; }, "abcd"},
      {"sub", DoSub, kNumberPairs,
       {{"DoSub :1: illegal array use", "DoSub :2: illegal array use"},
        {"DoSub :1: illegal pointer use", "DoSub :2: illegal pointer use"},
        {"DoSub :1: undefined value", "DoSub :2: undefined value"},
        {"DoSub :1: Malformed variable", "DoSub :2: Malformed variable"},
        {subS.c_str(), subS.c_str()}, {subS.c_str(), subS.c_str()}, "DoSub:: Execution Error"},
       [](double a, double b, char) { return a - b; }, nullptr},
      {"mul", DoMul, With(kNumberPairs, {{"ds", 's'}, {"is", 's'}}),
       {{"illegal array use", "Variable is malformed"},
        {"illegal pointer use", "illegal pointer use"},
        {"undefined value", "undefined value"},
        {"Variable is malformed", "Variable is malformed"},
        {nullptr, nullptr}, {nullptr, nullptr}, "DoMul :: Execution Error"},
       [](double a, double b, char) { return a * b; }, ""},
      {"div", DoDiv, kNumberPairs,
       {{"DoDiv :1: illegal array use", "DoDiv :2: illegal array use"},
        {"DoDiv :1: illegal pointer use", "DoDiv :2: illegal pointer use"},
        {"DoDiv :1: undefined value", "DoDiv :2: undefined value"},
        {"DoDiv :1: Malformed variable", "DoDiv :2: Malformed variable"},
        {divS.c_str(), divS.c_str()}, {divS1.c_str(), divS.c_str()}, "DoDiv :: Execution Error"},
       [](double a, double b, char t) { return t == 'd' ? a / b : (double)(Int(a) / Int(b)); }, nullptr},
      {"rem", DoRem, {{"dd", 'd'}, {"di", 'd'}, {"dl", 'l'}, {"id", 'd'}, {"ii", 'i'}, {"il", 'l'}, {"ld", 'd'}, {"li", 'l'}, {"ll", 'l'}},
       {{"DoRem :1: illegal array use", "DoRem :2: illegal array use"},
        {"DoRem :1: illegal pointer use", "DoRem :2: illegal pointer use"},
        {"DoRem :1: undefined value", "DoRem :2: undefined value"},
        {"DoRem :1: Malformed variable", "DoRem :2: Malformed variable"},
        {remS.c_str(), remS.c_str()}, {remS1.c_str(), remS.c_str()}, "DoRem :: Execution Error"},
       [](double a, double b, char) { return (double)(Int(a) / Int(b)); }, nullptr},
      {"mod", DoMod, kNumberPairs,
       {{"DoMod :1: illegal array use", "DoMod :2: illegal array use"},
        {"DoMod :1: illegal pointer use", "DoMod :2: illegal pointer use"},
        {"DoMod :1: undefined value", "DoMod :2: undefined value"},
        {"DoMod :1: Malformed variable", "DoMod :2: Malformed variable"},
        {modS.c_str(), modS.c_str()}, {modS1.c_str(), modS.c_str()}, "DoMod :: Execution Error"},
       [](double a, double b, char) { return std::fmod(a, b); }, nullptr},
      {"and", DoAnd, With(kNumberPairs, {{"db", 'd'}, {"bd", 'd'}, {"bb", 'b'}}),
       {{"DoAnd :1: illegal array use", "DoAnd :2: illegal array use"},
        {"DoAnd :1: illegal pointer use", "DoAnd :2: illegal pointer use"},
        {"DoAnd :1: undefined value", "DoAnd :2: undefined value"},
        {"DoAnd :1: Malformed variable", "DoAnd :2: Malformed variable"},
        {andS.c_str(), andS.c_str()}, {andS1.c_str(), andS2.c_str()}, "DoAnd :: Execution Error"},
       [](double a, double b, char) { return (double)(Int(a) & Int(b)); }, nullptr},
      {"or", DoOr, With(kNumberPairs, {{"db", 'd'}, {"bd", 'd'}, {"bb", 'b'}}),
       {{"DoOr :1: illegal array use", "DoOr :2: illegal array use"},
        {"DoOr :1: illegal pointer use", "DoOr :2: illegal pointer use"},
        {"DoOr :1: undefined value", "DoOr :2: undefined value"},
        {"DoOr :1: Malformed variable", "DoOr :2: Malformed variable"},
        {orS.c_str(), orS2.c_str()}, {orS1.c_str(), orS2.c_str()}, "DoOr :: Execution Error"},
       [](double a, double b, char) { return (double)(Int(a) | Int(b)); }, nullptr},
      {"xor", DoXor, With(kNumberPairs, {{"bb", 'b'}}),
       {{"DoXor :1: illegal array use", "DoXor :2: illegal array use"},
        {"DoXor :1: illegal pointer use", "DoXor :2: illegal pointer use"},
        {"DoXor :1: undefined value", "DoXor :2: undefined value"},
        {"DoXor :1: Malformed variable", "DoXor :2: Malformed variable"},
        {xorS1.c_str(), xorS2.c_str()}, {xorS1.c_str(), xorS2.c_str()}, "DoXor :: Execution Error"},
       [](double a, double b, char) { return (double)(Int(a) ^ Int(b)); }, nullptr},
      {"shl", DoShl, kShiftPairs,
       {{"DoShl :: illegal array use", "DoShl :2: illegal array use"},
        {"DoShl :: illegal pointer use", "DoShl :2: illegal pointer use"},
        {"DoShl :: undefined value", "DoShl :2: undefined value"},
        {"DoShl :: Malformed variable", "DoShl :2: Malformed variable"},
        {shlS.c_str(), shlS2.c_str()}, {shlS.c_str(), shlS2.c_str()}, "DoShl :: Execution Error"},
       [](double a, double b, char) { return (double)(Int(a) << Int(b)); }, nullptr},
      {"shr", DoShr, kShiftPairs,
       {{"DoShr :1: illegal array use", "DoShr :2: illegal array use"},
        {"DoShr :1: illegal pointer use", "DoShr :2: illegal pointer use"},
        {"DoShr :1: undefined value", "DoShr :2: undefined value"},
        {"DoShr :1: Malformed variable", "DoShr :2: Malformed variable"},
        {shrS1.c_str(), shrS2.c_str()}, {shrS1.c_str(), shrS2.c_str()}, "DoShr :: Execution Error"},
       [](double a, double b, char) { return (double)(Int(a) >> Int(b)); }, nullptr},
  };
}

// ---- the operand kinds of the pair table ----

struct Kind {
  // Shown in the trace, and also compared by NumberOf to recognise vBool, so renaming that row
  // changes the expected values.
  const char* name;
  // The letter used to look up OpSpec::pairs. A bool in a variable computes as a double, while a
  // raw bool keeps its own letter 'b', so the two follow different rules in and, or and xor.
  char computed;  // what it computes as: d f i l b s, 'u' undefined
  // One variable operand is enough to make the result a variable in a 16-byte slot. The flag also
  // chooses between the varString and rawString texts.
  bool isVar;
  Item left;      // holding 7 ("ab", true)
  Item right;     // holding 2 ("cd", true)
};

// Twelve kinds on each side give 144 pairs per operator. The numbers 7 and 2 keep results apart: 7
// / 2 is 3.5 as a double but 3 as an integer, and the bitwise operators give 2 for and, 7 for or,
// 5 for xor.
std::vector<Kind> Kinds() {
  return {
      {"d", 'd', false, Item::Double(7), Item::Double(2)},
      {"f", 'f', false, Item::Float(7), Item::Float(2)},
      {"i", 'i', false, Item::Int(7), Item::Int(2)},
      {"l", 'l', false, Item::Long(7), Item::Long(2)},
      {"b", 'b', false, Item::Bool(1), Item::Bool(1)},
      {"s", 's', false, Item::Str("ab"), Item::Str("cd")},
      {"vNumber", 'd', true, Item::VNum(7), Item::VNum(2)},
      {"vString", 's', true, Item::VStr("ab"), Item::VStr("cd")},
      {"vInt32", 'i', true, Item::VInt(7), Item::VInt(2)},
      {"vInt64", 'l', true, Item::VLong(7), Item::VLong(2)},
      {"vBool", 'd', true, Item::VBool(true), Item::VBool(true)},
      {"vUndefined", 'u', true, Item::VUndef(), Item::VUndef()},
  };
}

// Uses the type number as an index, so the letters must stay in the numeric order of the VM_TYPE
// constants. Only 0 to 6 have a letter. The debug string type is outside this scheme, which is why
// its test writes the instruction word by hand.
char Suffix(int32_t type) { return "dfilbvs"[type]; }

// Bools hold 1 on both sides, so the side matters only for the other kinds. The values must agree
// with the items built in Kinds.
double NumberOf(const Kind& k, bool left) {
  if (k.computed == 'b' || std::string(k.name) == "vBool") return 1.0;
  return left ? 7.0 : 2.0;
}

// Works out the outcome from the table alone, without running a handler. On an error it fills
// *error and returns an empty text; otherwise *error stays empty and the result is written in the
// form Render gives, such as "d:3.5" or "v.int32:3".
std::string Expected(const OpSpec& op, const Kind& l, const Kind& r, std::string* error) {
  error->clear();
  // The right-hand (top) operand is looked at first.
  const Kind* sides[2] = {&r, &l};
  // The first side that fails decides the text, and a later side is not looked at. With sub, an
  // undefined variable on the left and a raw "cd" on the right report the string error of the
  // right side, not the undefined value.
  for (int side = 0; side < 2; ++side) {
    const Kind& k = *sides[side];
    if (k.computed == 'u') {
      *error = op.texts.undefinedValue[side];
      return "";
    }
    if (k.computed == 's') {
      // A null text means that the operator accepts a string here, not that the pair is valid. For
      // add, a string with a number passes this check on both sides and then fails the lookup
      // below with the noRule text.
      const char* text = k.isVar ? op.texts.varString[side] : op.texts.rawString[side];
      if (text) {
        *error = text;
        return "";
      }
    }
  }
  // The key is left then right, although the checks above went right then left. The empty
  // std::string in front makes the two letters concatenate; without it the chars would be added as
  // integers.
  auto it = op.pairs.find(std::string() + l.computed + r.computed);
  if (it == op.pairs.end()) {
    *error = op.texts.noRule;
    return "";
  }
  bool var = l.isVar || r.isVar;
  char t = it->second;
  char buf[96];
  if (t == 's') {
    std::string text = op.stringResult;
    // NumberOf gives 7 for the left operand, so the expected text is "cd" seven times, 14
    // characters. The pairs of mul allow a string only on the right.
    if (std::string(op.mnemonic) == "mul") {  // the right text, left-operand times
      text.clear();
      for (int k = 0; k < (int)NumberOf(l, true); ++k) text += "cd";
    }
    return std::string(var ? "v.string:" : "s:") + text;
  }
  double v = op.value(NumberOf(l, true), NumberOf(r, false), t);
  // Both bool operands hold 1, so and and or must give 1 and xor must give 0. Comparing against a
  // std::string compares the characters rather than two pointers.
  if (t == 'b') v = (op.mnemonic == std::string("xor")) ? 0 : 1;
  switch (t) {
    // Seventeen significant digits are enough to tell any two doubles apart, so a result off by
    // the last bit changes the text, while 3.5 still prints as "3.5".
    case 'd': std::snprintf(buf, sizeof buf, "%s%.17g", var ? "v.number:" : "d:", v); break;
    case 'i': std::snprintf(buf, sizeof buf, "%s%lld", var ? "v.int32:" : "i:", (long long)v); break;
    case 'l': std::snprintf(buf, sizeof buf, "%s%lld", var ? "v.int64:" : "l:", (long long)v); break;
    case 'b': std::snprintf(buf, sizeof buf, "%s%lld", var ? "v.bool:" : "b:", (long long)v); break;
  }
  return buf;
}

// Turns the result letter of a table row, or the first letter of a wanted text, into a stack type.
// Callers use it for raw results only: a text that starts with "v." would fall into the default
// and be taken for an int32.
int32_t ResultType(char letter) {
  switch (letter) {
    case 'd': return VM_TYPE_DOUBLE;
    case 'i': return VM_TYPE_INT;
    case 'l': return VM_TYPE_LONG;
    case 'b': return VM_TYPE_BOOL;
    case 's': return VM_TYPE_STRING;
    default: return VM_TYPE_INT;
  }
}

// Adds the binary call used by most tests here. The inherited types_ list describes the items on
// the stack and must be kept in step with sp_ whenever a handler is called directly, because
// rendering and clean-up rely on it.
class ArithTest : public OperatorStack {
 protected:
  // Runs "op.T1.T2" on left and right; returns the rendered result or the
  // error text (prefixed "error: ").
  std::string Binary(const char* mnemonic, VMHandler handler, const Item& left, const Item& right,
                     const char* extra = "") {
    // Starts from an empty stack each time, so a case cannot see operands or errors left by the
    // one before it.
    Clear();
    Push(left);
    Push(right);
    // The type on top of the stack is named first, so the right operand comes before the left: a
    // double on the left and an int32 on the right give "add.i.d". Swapping the suffixes would
    // make the handler read both items at wrong sizes.
    std::string text = std::string(mnemonic) + "." + Suffix(right.type) + "." + Suffix(left.type) + extra;
    uint8_t* before = sp_;
    sp_ = handler(Word(text), sp_, nullptr, &exec_);
    // The handler has taken both operands, so their types go before the type of the result is
    // added.
    types_.pop_back();
    types_.pop_back();
    bool var = left.type == VM_TYPE_VAR || right.type == VM_TYPE_VAR;
    int32_t consumed = VM_StackItemSize(left.type) + VM_StackItemSize(right.type);
    // The stack grows downward, so before plus consumed is where sp_ stood before the two pushes,
    // and the distance from there down to sp_ is the room of the result. For a double and an
    // int32, 12 bytes are consumed and sp_ ends 4 above before, which gives 8.
    int32_t produced = (int32_t)((before + consumed) - sp_);
    std::string out;
    if (!errors_.empty()) {
      out = "error: " + errors_.front();
      EXPECT_TRUE(exec_.aborted);
      // A failed operator still leaves one slot in place of its operands: 16 bytes if either was a
      // variable, otherwise 4. The matching type is recorded so that the stack can still be
      // cleared.
      EXPECT_EQ(produced, var ? 16 : 4) << text;
      types_.push_back(var ? VM_TYPE_VAR : VM_TYPE_INT);
      return out;
    }
    int32_t type = VM_TYPE_VAR;
    if (!var) {
      // A raw result's room tells its type apart only with the test's help.
      type = produced == 8 ? VM_TYPE_DOUBLE : VM_TYPE_INT;
    }
    types_.push_back(type);
    return out;
  }
};

// Every operator over every pair of operand kinds: the result's type, slot
// and value, or the error the pair reports.
TEST_F(ArithTest, EveryPairOfOperandKinds) {
  for (const OpSpec& op : Operators()) {
    for (const Kind& l : Kinds()) {
      for (const Kind& r : Kinds()) {
        SCOPED_TRACE(std::string(op.mnemonic) + " " + l.name + "/" + r.name);
        std::string error;
        std::string want = Expected(op, l, r, &error);
        // Takes the left item of one kind and the right item of the other, so the operands are 7
        // and 2 in that order even when both kinds are the same.
        std::string got = Binary(op.mnemonic, op.handler, l.left, r.right);
        if (!error.empty()) {
          EXPECT_EQ(got, "error: " + error);
          // Binary has already checked the slot that an error leaves, and it holds no value to
          // render.
          continue;
        }
        // Has to stop the test on a surprise error, since the slot would then not hold the type
        // that is assigned below.
        ASSERT_EQ(got, "");
        bool var = l.isVar || r.isVar;
        char t = op.pairs.at(std::string() + l.computed + r.computed);
        if (!var) {
          // Name the raw result's type for rendering and release.
          types_.back() = ResultType(t);
          EXPECT_EQ(Depth(), VM_StackItemSize(ResultType(t)));
        } else {
          // A variable slot is 16 bytes whatever kind it holds, and Binary has already recorded it
          // as a variable, so no type needs to be named.
          EXPECT_EQ(Depth(), 16);
        }
        EXPECT_EQ(Render(types_.back()), want);
      }
    }
  }
}

// Arrays, pointers, undefined values and unknown kind words on either side
// report the operator's own texts; the stack keeps a result slot and no
// reference is lost.
TEST_F(ArithTest, UnusableVariablesReportTheirSide) {
  // "marked" has no text of its own. It falls through to the malformed text, because a kind word
  // with an extra mark matches no usable kind.
  const char* kinds[] = {"array", "pointer", "undefined", "malformed", "marked"};
  for (const OpSpec& op : Operators()) {
    for (const char* kind : kinds) {
      // Side 0 is the right operand and side 1 the left, matching the order of the text arrays;
      // the trace prints them as 1 and 2, like the numbers in most messages.
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(std::string(op.mnemonic) + " " + kind + " side " + std::to_string(side + 1));
        Item bad = std::string(kind) == "array"       ? Item::VArr()
                   : std::string(kind) == "pointer"   ? Item::VPtr()
                   : std::string(kind) == "undefined" ? Item::VUndef()
                   : std::string(kind) == "malformed" ? Item::VObj(0x1000)
                                                      : Item::VMarked();
        const char* const* texts = std::string(kind) == "array"       ? op.texts.array
                                   : std::string(kind) == "pointer"   ? op.texts.pointer
                                   : std::string(kind) == "undefined" ? op.texts.undefinedValue
                                                                      : op.texts.malformed;
        // The other operand is a plain number in a variable, so the bad one is the only possible
        // cause of the error.
        Item good = Item::VNum(3);
        std::string got = side == 0 ? Binary(op.mnemonic, op.handler, good, bad)
                                    : Binary(op.mnemonic, op.handler, bad, good);
        EXPECT_EQ(got, std::string("error: ") + texts[side]);
        // Exactly one report: the operator must stop at the bad operand and not add its noRule
        // text on top.
        EXPECT_EQ(errors_.size(), 1u);
      }
    }
  }
}

// A raw float, a debug string and an immediate have no rule in any operator.
TEST_F(ArithTest, TypesWithoutRulesAreExecutionErrors) {
  for (const OpSpec& op : Operators()) {
    SCOPED_TRACE(op.mnemonic);
    EXPECT_EQ(Binary(op.mnemonic, op.handler, Item::Float(1), Item::Double(1)), std::string("error: ") + op.texts.noRule);
    Clear();
    Push(Item::Int(1));
    Item ds = Item::Str("x");
    // Only the type is changed, so the item is still pushed as a string record while the
    // instruction word calls it "ds".
    ds.type = VM_TYPE_DEBUGSTRING;
    Push(ds);
    sp_ = op.handler(Word(std::string(op.mnemonic) + ".ds.i"), sp_, nullptr, &exec_);
    // Binary is not used here, so nothing has removed the two operand types. Left in the list,
    // they would make the next Clear release items that the handler has already taken.
    types_.clear();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], op.texts.noRule);
    EXPECT_EQ(Depth(), 4);  // both 4-byte items replaced by one
    Clear();
  }
}

// Results keep the low bits of the exact value. 65536 * 65536 is 2^32, whose low 32 bits are 0,
// and the largest int64 times 2 is 2^64 - 2, which reads as -2. In the mixed case, zero-extending
// -5 would give 4294967294 instead of -2.
TEST_F(ArithTest, IntegerArithmeticWraps) {
  struct Case {
    const char* mnemonic;
    VMHandler handler;
    Item left, right;
    std::string want;
  } cases[] = {
      {"add", DoAdd, Item::VInt(2147483647), Item::VInt(1), "v.int32:-2147483648"},
      {"add", DoAdd, Item::Long(INT64_MAX), Item::Int(1), "l:-9223372036854775808"},
      {"sub", DoSub, Item::Int(kI32Min), Item::Int(1), "i:2147483647"},
      {"sub", DoSub, Item::Long(kI64Min), Item::Long(1), "l:9223372036854775807"},
      {"mul", DoMul, Item::Int(65536), Item::Int(65536), "i:0"},
      {"mul", DoMul, Item::Long(INT64_MAX), Item::Long(2), "l:-2"},
      {"add", DoAdd, Item::Int(-5), Item::Long(3), "l:-2"},  // the int32 sign-extended
      {"add", DoAdd, Item::Double(1.5), Item::Int(2), "d:3.5"},
      {"sub", DoSub, Item::VNum(1), Item::VBool(true), "v.number:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " " + c.want);
    ASSERT_EQ(Binary(c.mnemonic, c.handler, c.left, c.right), "");
    std::string want = c.want;
    // Corrects the size-based guess of Binary from the first letter of the wanted text. Without
    // this an int64 would be rendered as a double.
    if (types_.back() != VM_TYPE_VAR) types_.back() = want[0] == 'd' ? VM_TYPE_DOUBLE : want[0] == 'l' ? VM_TYPE_LONG : VM_TYPE_INT;
    EXPECT_EQ(Render(types_.back()), want);
  }
}

// An 8-byte double replaces the 12 bytes of a double and an int32.
TEST_F(ArithTest, ResultSlotTakesTheRoomOfBothOperands) {
  Push(Item::Double(1.5));
  Push(Item::Int(2));
  uint8_t* before = sp_;
  Run(DoAdd, Word("add.i.d"), 2, VM_TYPE_DOUBLE);
  // The two operands fill 12 bytes from before upward. The 8-byte result takes the upper part of
  // that room, so sp_ moves up by 4.
  EXPECT_EQ(sp_, before + 12 - 8);
  EXPECT_EQ(TopF64(), 3.5);
}

TEST_F(ArithTest, ConcatenationReleasesBothOperands) {
  RefString* a = RefString_Create("ab");
  RefString* b = RefString_Create("cd");
  // One reference belongs to the stack item and one to the test. With a count of 1 the records
  // could be gone after the addition, and the count checks below would read freed memory.
  a->count = 2;  // the test keeps one reference of each
  b->count = 2;
  RValue va = RValue_MakeUndefined(), vb = RValue_MakeUndefined();
  va.kind = vb.kind = KIND_STRING;
  va.str = a;
  vb.str = b;
  sp_ = VM_PushValue(sp_, va);
  sp_ = VM_PushValue(sp_, vb);
  // VM_PushValue does not go through the fixture's Push, so the types are entered by hand before
  // Run takes two of them off.
  types_ = {VM_TYPE_VAR, VM_TYPE_VAR};
  Run(DoAdd, Word("add.v.v"), 2, VM_TYPE_VAR);
  ASSERT_TRUE(errors_.empty());
  RValue r = TopValue();
  EXPECT_EQ(r.kind, (uint32_t)KIND_STRING);
  EXPECT_EQ(Text(r.str), "abcd");
  EXPECT_EQ(r.str->length, 4);
  // Both operands are also held by the test, so neither can be reused. The sum is a new record
  // owned by the stack alone, and each operand drops from 2 to 1.
  EXPECT_EQ(r.str->count, 1);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 1);
  a->Release();
  b->Release();

  // Raw items give a raw string; a null record is the empty text.
  Clear();
  Push(Item::NullStr());
  Push(Item::Str("xy"));
  Run(DoAdd, Word("add.s.s"), 2, VM_TYPE_STRING);
  // Two 4-byte string items are replaced by one. A variable slot of 16 bytes here would mean that
  // raw strings were given the variable form of the result.
  EXPECT_EQ(Depth(), 4);
  EXPECT_EQ(TopString(), "xy");
  EXPECT_EQ(VM_PeekString(sp_)->length, 2);
}

// s + s over every form of the two operands (string items and string
// values), empty and long texts, and texts held elsewhere too: the text, its
// length, the result's form and every record's count. A left text that
// nobody else holds grows in place into the result; one held elsewhere keeps
// its text.
TEST_F(ArithTest, StringPairsGiveTheirTextAndKeepEveryCount) {
  const std::string longText(100000, 'x');
  const std::pair<std::string, std::string> texts[] = {
      {"ab", "cd"}, {"", "cd"}, {"ab", ""}, {"", ""}, {longText, "tail"}, {"head", longText}};
  // Pushes a record the test already points to, instead of building an Item, so that its address
  // and its count can be checked afterwards.
  auto push = [this](RefString* record, bool asValue) {
    if (asValue) {
      sp_ = VM_PushValue(sp_, RValue_MakeString(record));
    } else {
      sp_ = VM_PushString(sp_, record);
    }
    types_.push_back(asValue ? VM_TYPE_VAR : VM_TYPE_STRING);
  };
  for (const auto& [leftText, rightText] : texts) {
    // Each bit of form is one choice: 1 puts the left text in a variable, 2 the right one, 4 adds
    // an outside holder to both. Form 5 is thus a held variable on the left with a raw string on
    // the right, written "add.s.v" since the right type comes first.
    for (int form = 0; form < 8; ++form) {
      const bool leftValue = form & 1, rightValue = form & 2, held = form & 4;
      const std::string word = std::string("add.") + (rightValue ? "v" : "s") + "." + (leftValue ? "v" : "s");
      SCOPED_TRACE(word + (held ? " held " : " ") + std::to_string(leftText.size()) + "+" +
                   std::to_string(rightText.size()));
      Clear();
      RefString* left = RefString_Create(leftText.c_str());
      RefString* right = RefString_Create(rightText.c_str());
      // This second reference stands for a holder outside the stack. It is what forbids growing
      // the left record, and it keeps both records alive for the checks after the addition.
      if (held) {
        ++left->count;
        ++right->count;
      }
      push(left, leftValue);
      push(right, rightValue);
      const bool asValue = leftValue || rightValue;
      Run(DoAdd, Word(word), 2, asValue ? VM_TYPE_VAR : VM_TYPE_STRING);
      ASSERT_TRUE(errors_.empty()) << errors_[0];
      EXPECT_EQ(Depth(), asValue ? 16 : 4);
      RefString* result = asValue ? TopValue().str : VM_PeekString(sp_);
      ASSERT_NE(result, nullptr);
      if (asValue) {
        EXPECT_EQ(TopValue().kind, (uint32_t)KIND_STRING);
      }
      EXPECT_EQ(Text(result), leftText + rightText);
      EXPECT_EQ(result->length, (int32_t)(leftText.size() + rightText.size()));
      EXPECT_EQ(result->count, 1);
      // Compares addresses, not texts. Without another holder the result must be the left record
      // itself, even when that text is empty or the right one is; with another holder it must be a
      // different record.
      EXPECT_EQ(result == left, !held) << "only a text nobody else holds grows in place";
      if (held) {
        EXPECT_EQ(Text(left), leftText);
        // The reference of the stack item is gone and the one of the test remains. A count of 2
        // would be a leak, and 0 would take the text away from its other holder.
        EXPECT_EQ(left->count, 1);
        EXPECT_EQ(right->count, 1);
        // Clear releases the result, which is a separate record here, and the two calls after it
        // give back the references the test added for itself.
        Clear();
        left->Release();
        right->Release();
      }
    }
  }

  // One record on both sides: a new text, and the record keeps the count of
  // its other holder.
  Clear();
  RefString* both = RefString_Create("ab");
  // Three references: the two stack items and the test. The addition must drop two of them,
  // leaving 1, and must not grow the record, since the left text would then change while it is
  // being read as the right one.
  both->count = 3;
  push(both, true);
  push(both, false);
  Run(DoAdd, Word("add.s.v"), 2, VM_TYPE_VAR);
  ASSERT_TRUE(errors_.empty());
  EXPECT_EQ(Text(TopValue().str), "abab");
  EXPECT_NE(TopValue().str, both);
  EXPECT_EQ(both->count, 1);
  Clear();
  both->Release();

  // What the direct path leaves to the general one reports as before: a
  // string with a number, a string value whose kind word carries a mark.
  struct Refused {
    Item left, right;
    const char* error;
  };
  Item marked = Item::VStr("ab");
  // The kind word still contains the string kind, but with an extra bit. A check that ignored the
  // mark would join this text instead of reporting the variable as malformed.
  marked.var.kind |= DS_MARK_LIST;
  const Refused refused[] = {
      {Item::VStr("ab"), Item::VNum(2), "DoAdd :: Execution Error"},
      {Item::VNum(2), Item::Str("cd"), "DoAdd :: Execution Error"},
      {marked, Item::VStr("cd"), "DoAdd :2: Malformed variable"},
      {Item::Str("ab"), marked, "DoAdd :1: Malformed variable"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.left.name + " + " + r.right.name);
    EXPECT_EQ(Binary("add", DoAdd, r.left, r.right), std::string("error: ") + r.error);
  }
}

// The count is cut toward zero, so 2.9 repeats twice and -2.9 becomes -2. Zero and negative counts
// give an empty text without an error.
TEST_F(ArithTest, StringRepetition) {
  struct Case {
    Item count;
    std::string want;
  } cases[] = {
      {Item::Double(3), "ababab"}, {Item::Int(3), "ababab"}, {Item::Double(2.9), "abab"},
      {Item::Double(-2.9), ""},    {Item::Int(0), ""},       {Item::Int(-2), ""},
      {Item::Double(1e12), ""},  // out of the int32 range: the smallest int32, no text
  };
  for (const Case& c : cases) {
    Clear();
    Push(c.count);
    Push(Item::Str("ab"));
    Run(DoMul, Word(std::string("mul.s.") + Suffix(c.count.type)), 2, VM_TYPE_STRING);
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_EQ(TopString(), c.want);
    // Checks the stored length as well as the characters, because a record with the right text and
    // a stale length would only fail later, when something is appended to it.
    EXPECT_EQ(VM_PeekString(sp_)->length, (int32_t)c.want.size());
  }
  // The repeated string loses the reference the item held.
  Clear();
  RefString* t = RefString_Create("ab");
  // The test keeps one reference, so after the repetition the count must be exactly 1, showing
  // that the operand was released once.
  t->count = 2;
  RValue v = RValue_MakeUndefined();
  v.kind = KIND_STRING;
  v.str = t;
  Push(Item::VNum(2));
  sp_ = VM_PushValue(sp_, v);
  types_.push_back(VM_TYPE_VAR);
  Run(DoMul, Word("mul.v.v"), 2, VM_TYPE_VAR);
  EXPECT_EQ(Text(TopValue().str), "abab");
  EXPECT_EQ(t->count, 1);
  t->Release();
  // A null record repeats as the empty text; the string on the left is an error.
  EXPECT_EQ(Binary("mul", DoMul, Item::Int(4), Item::NullStr()), "");
  // Binary recorded the 4-byte result as an int32. Naming it a string lets it be read here and
  // released by the next Clear.
  types_.back() = VM_TYPE_STRING;
  EXPECT_EQ(TopString(), "");
  EXPECT_EQ(Binary("mul", DoMul, Item::Str("ab"), Item::Int(3)), "error: DoMul :: Execution Error");
  // An int64 count has no entry in the pairs of mul, so it is refused even though an int32 or
  // double count of the same value works.
  EXPECT_EQ(Binary("mul", DoMul, Item::Long(3), Item::Str("ab")), "error: DoMul :: Execution Error");
}

// The type of the operand is kept, including bool: true becomes -1 and is still a bool. The
// smallest int32 and int64 have no positive counterpart, so they wrap back to themselves.
TEST_F(ArithTest, Negate) {
  struct Case {
    Item item;
    std::string want;  // rendered result, or "error: ..."
  } cases[] = {
      {Item::Double(2.5), "d:-2.5"},
      {Item::Float(2.5f), "f:-2.5"},
      {Item::Int(5), "i:-5"},
      {Item::Int(kI32Min), "i:-2147483648"},
      {Item::Bool(1), "b:-1"},
      {Item::Long(kI64Min), "l:-9223372036854775808"},
      {Item::VNum(3), "v.number:-3"},
      {Item::VBool(true), "v.bool:-1"},
      {Item::VInt(7), "v.int32:-7"},
      {Item::VLong(-8), "v.int64:8"},
      {Item::Str("x"), "error: DoNeg :: Execution Engine - Cannot operate on string type"},
      {Item::VStr("x"), "error: DoNeg :1: Execution Engine - Cannot operate on string type"},
      {Item::VArr(), "error: DoNeg :1: illegal array use"},
      {Item::VPtr(), "error: DoNeg :1: illegal pointer use"},
      {Item::VUndef(), "error: DoNeg :1: undefined value"},
      {Item::VObj(0x10), "error: DoNeg :1: Malformed variable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.name + " -> " + c.want);
    Clear();
    Push(c.item);
    int32_t t = c.item.type;
    // One item is taken and one of the same type put back, which also holds for an error: the slot
    // keeps its size.
    Run(DoNeg, Word(std::string("neg.") + Suffix(t)), 1, t);
    EXPECT_EQ(Depth(), VM_StackItemSize(t));  // in place
    if (!errors_.empty()) {
      EXPECT_EQ("error: " + errors_[0], c.want);
    } else {
      EXPECT_EQ(Render(t), c.want);
    }
  }
  // Zero becomes negative zero.
  Clear();
  Push(Item::Double(0.0));
  Run(DoNeg, Word("neg.d"), 1, VM_TYPE_DOUBLE);
  // Tests the sign bit, because 0.0 and -0.0 compare equal and an ordinary comparison would pass
  // either way.
  EXPECT_TRUE(std::signbit(TopF64()));
  // A type without an item is left alone.
  Clear();
  Push(Item::Int(9));
  // Zero operands and -1 for the result tell Run that the stack does not change, so the int32 must
  // still be there afterwards.
  Run(DoNeg, Word("neg.e"), 0, -1);
  EXPECT_EQ(TopI32(), 9);
  EXPECT_TRUE(errors_.empty());
}

// Numbers are cut to integers and then have their bits inverted: 5.7 becomes 5, then -6. A raw
// bool is negated logically instead, so 7 gives 0, while a bool in a variable is inverted like a
// number and true gives -2. Pointers and undefined values both report as malformed here.
TEST_F(ArithTest, Not) {
  struct Case {
    Item item;
    std::string want;
  } cases[] = {
      {Item::Double(5.7), "d:-6"},
      {Item::Float(5.7f), "f:-6"},
      {Item::Int(0), "i:-1"},
      {Item::Long(0), "l:-1"},
      {Item::Bool(0), "b:1"},
      {Item::Bool(7), "b:0"},
      {Item::VNum(5.7), "v.number:-6"},
      {Item::VBool(true), "v.bool:-2"},
      {Item::VInt(5), "v.int32:-6"},
      {Item::VLong(5), "v.int64:-6"},
      {Item::Str("x"), "error: DoNot :: Execution Engine - Cannot operate on string type"},
      {Item::VStr("x"), "error: DoNot :: Execution Engine - Cannot operate on string type"},
      {Item::VArr(), "error: DoNot :: illegal array use"},
      {Item::VPtr(), "error: DoNot :: Malformed variable"},
      {Item::VUndef(), "error: DoNot :: Malformed variable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.name + " -> " + c.want);
    Clear();
    Push(c.item);
    int32_t t = c.item.type;
    Run(DoNot, Word(std::string("not.") + Suffix(t)), 1, t);
    if (!errors_.empty()) {
      EXPECT_EQ("error: " + errors_[0], c.want);
    } else {
      EXPECT_EQ(Render(t), c.want);
    }
  }
}

// Division by zero and the divisors that count as zero, the truncations of
// rem, and the smallest integers divided by -1, which wrap (quotient) or give
// 0 (remainder) instead of trapping.
TEST_F(ArithTest, Division) {
  struct Case {
    const char* mnemonic;
    VMHandler handler;
    Item left, right;
    std::string want;  // rendered (raw type named by its letter) or "error: ..."
  } cases[] = {
      {"div", DoDiv, Item::Int(7), Item::Int(2), "i:3"},
      {"div", DoDiv, Item::Int(-7), Item::Int(2), "i:-3"},
      {"div", DoDiv, Item::Int(7), Item::Int(0), "error: DoDiv :: Divide by zero"},
      {"div", DoDiv, Item::Long(7), Item::Int(0), "error: DoDiv :: Divide by zero"},
      {"div", DoDiv, Item::Double(1), Item::Double(0), "d:inf"},
      {"div", DoDiv, Item::Int(kI32Min), Item::Int(-1), "i:-2147483648"},
      {"div", DoDiv, Item::VInt(kI32Min), Item::VInt(-1), "v.int32:-2147483648"},
      {"div", DoDiv, Item::Long(kI64Min), Item::Long(-1), "l:-9223372036854775808"},
      {"div", DoDiv, Item::Long(kI64Min), Item::Int(-1), "l:-9223372036854775808"},
      {"rem", DoRem, Item::Double(7), Item::Double(0.5), "error: DoRem :: Divide by zero"},
      {"rem", DoRem, Item::Double(7), Item::Double(2.9), "d:3"},
      {"rem", DoRem, Item::Double(-7.9), Item::Double(2.5), "d:-3"},
      {"rem", DoRem, Item::Int(7), Item::Double(0.9), "error: DoRem :: Divide by zero"},
      {"rem", DoRem, Item::Long(7), Item::Double(-0.9), "error: DoRem :: Divide by zero"},
      {"rem", DoRem, Item::Double(7), Item::Int(0), "error: DoRem :: Divide by zero"},
      {"rem", DoRem, Item::Long(9), Item::Int(2), "l:4"},
      {"rem", DoRem, Item::Double(9), Item::Long(2), "l:4"},
      {"rem", DoRem, Item::Int(kI32Min), Item::Int(-1), "i:-2147483648"},
      {"rem", DoRem, Item::Int(kI32Min), Item::Double(-1), "d:-2147483648"},
      {"rem", DoRem, Item::Long(kI64Min), Item::Long(-1), "l:-9223372036854775808"},
      {"rem", DoRem, Item::Double(-9223372036854775808.0), Item::Double(-1), "d:-9.2233720368547758e+18"},
      {"mod", DoMod, Item::Double(5.5), Item::Double(2), "d:1.5"},
      {"mod", DoMod, Item::Double(-5.5), Item::Double(2), "d:-1.5"},
      {"mod", DoMod, Item::Double(1), Item::Double(1e-11), "error: DoMod :: Divide by zero"},
      {"mod", DoMod, Item::Int(7), Item::Double(1e-11), "error: DoMod :: Divide by zero"},
      {"mod", DoMod, Item::Double(7), Item::Int(0), "error: DoMod :: Divide by zero"},
      {"mod", DoMod, Item::Int(-7), Item::Int(2), "i:-1"},
      {"mod", DoMod, Item::Int(7), Item::Int(0), "error: DoMod :: Divide by zero"},
      {"mod", DoMod, Item::Long(-7), Item::Long(0), "error: DoMod :: Divide by zero"},
      {"mod", DoMod, Item::Int(kI32Min), Item::Int(-1), "i:0"},
      {"mod", DoMod, Item::Long(kI64Min), Item::Long(-1), "l:0"},
      {"mod", DoMod, Item::Long(kI64Min), Item::Int(-1), "l:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " " + c.left.name + "/" + c.right.name + " -> " + c.want);
    std::string got = Binary(c.mnemonic, c.handler, c.left, c.right);
    if (!got.empty()) {
      EXPECT_EQ(got, c.want);
      continue;
    }
    // The first letter of the wanted text names the raw type. It is used only for raw results; for
    // a variable the letter would be 'v', and Binary has set the type already.
    char t = c.want[0];
    if (types_.back() != VM_TYPE_VAR) types_.back() = ResultType(t);
    EXPECT_EQ(Render(types_.back()), c.want);
  }
}

// rem ignores the mode: it has only the typed form.
TEST_F(ArithTest, RemIgnoresTheMode) {
  // The extra " 1" is the mode that selects the object-model form in other operators. The result
  // must still be the integer quotient 3 in a raw slot.
  EXPECT_EQ(Binary("rem", DoRem, Item::Int(7), Item::Int(2), " 1"), "");
  types_.back() = VM_TYPE_INT;
  EXPECT_EQ(TopI32(), 3);
}

// Shift counts are reduced differently by width. An int32 uses the count modulo 32, so 1 << 33 is
// 2. An int64 looks at the low 8 bits of the count: 257 counts as 1 and gives 2, while 64 is past
// the width and gives 0, or -1 when shifting a negative value right.
TEST_F(ArithTest, BitwiseAndShifts) {
  struct Case {
    const char* mnemonic;
    VMHandler handler;
    Item left, right;
    // Several right shifts widen without the sign. -8 >> 1 is -4; an int64 by an int32 keeps its
    // low 32 bits as unsigned, 4294967292, and two doubles give the 64-bit pattern as unsigned,
    // about 1.8e19. With " unsigned" the shift itself fills with zeros, so the int32 case gives
    // 4294967288 / 2 = 2147483644.
    std::string want;
    // Appended to the instruction word after the type suffixes, so it needs its own leading space.
    const char* extra;
  } cases[] = {
      {"and", DoAnd, Item::Int(12), Item::Int(10), "i:8", ""},
      {"and", DoAnd, Item::Double(12.9), Item::Double(10.2), "d:8", ""},
      {"or", DoOr, Item::Bool(1), Item::Double(4), "d:5", ""},
      {"or", DoOr, Item::Double(4), Item::Bool(3), "d:4", ""},  // only a b item holding exactly 1 sets the bit
      {"and", DoAnd, Item::Double(-1), Item::Bool(3), "d:3", ""},
      {"xor", DoXor, Item::Bool(1), Item::Double(4), "error: DoXor :: Execution Error", ""},
      {"and", DoAnd, Item::Bool(1), Item::Bool(0), "b:0", ""},
      {"or", DoOr, Item::Bool(0), Item::Bool(2), "b:1", ""},
      {"xor", DoXor, Item::Bool(1), Item::Bool(1), "b:0", ""},
      {"and", DoAnd, Item::VBool(true), Item::VBool(true), "v.number:1", ""},
      {"and", DoAnd, Item::Int(-1), Item::Long(0x100000000LL), "l:4294967296", ""},
      {"shl", DoShl, Item::Int(1), Item::Int(33), "i:2", ""},
      {"shl", DoShl, Item::Long(1), Item::Int(33), "l:8589934592", ""},
      {"shl", DoShl, Item::Long(1), Item::Int(64), "l:0", ""},
      {"shl", DoShl, Item::Long(1), Item::Int(257), "l:2", ""},
      {"shl", DoShl, Item::Int(1), Item::Double(31), "d:-2147483648", ""},
      {"shl", DoShl, Item::Double(1), Item::Double(40), "d:1099511627776", ""},
      {"shr", DoShr, Item::Int(-8), Item::Int(1), "i:-4", ""},
      {"shr", DoShr, Item::Int(-8), Item::Int(1), "i:2147483644", " unsigned"},
      {"shr", DoShr, Item::Double(-8), Item::Double(1), "d:1.8446744073709552e+19", ""},
      {"shr", DoShr, Item::Long(-8), Item::Long(1), "l:-4", ""},
      {"shr", DoShr, Item::Long(-8), Item::Long(1), "l:9223372036854775804", " unsigned"},
      {"shr", DoShr, Item::Long(-8), Item::Int(1), "l:4294967292", ""},
      {"shr", DoShr, Item::Int(-8), Item::Double(1), "d:4294967292", ""},
      {"shr", DoShr, Item::Long(-1), Item::Long(70), "l:-1", ""},
      {"shr", DoShr, Item::Long(-1), Item::Long(256 + 63), "l:-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + c.extra + " " + c.left.name + "/" + c.right.name + " -> " + c.want);
    std::string got = Binary(c.mnemonic, c.handler, c.left, c.right, c.extra);
    if (!got.empty()) {
      EXPECT_EQ(got, c.want);
      continue;
    }
    if (types_.back() != VM_TYPE_VAR) types_.back() = ResultType(c.want[0]);
    EXPECT_EQ(Render(types_.back()), c.want);
  }
}

TEST(WholeRemainders, GiveFmodsResultToTheBit) {
  // The remainder of mod takes whole numbers within 53 bits without fmod:
  // over every pair of edge values its bits must be fmod's (the zero's sign
  // follows the dividend; NaN, infinities, non-whole and huge reals go to
  // fmod itself).
  const double inf = std::numeric_limits<double>::infinity();
  // The whole numbers lie around the limits where a shortcut could go wrong: the int32 range,
  // 2^32, and 2^53, past which a double can no longer hold every whole number.
  const double values[] = {0.0,  -0.0, 1.0,  -1.0, 2.0,  -2.0, 3.0,  -3.0, 7.0,  -7.0, 0.5,  -2.5, 1e-11,
                           4294967296.0,       -4294967297.0,      9007199254740991.0, -9007199254740992.0,
                           9007199254740994.0, -18014398509481984.0, 1e300, -1e300, inf,  -inf,
                           std::nan(""), -std::nan(""), 2147483648.0, -2147483648.0, 2147483647.0,
                           -2147483647.0, 4.5e15};
  for (double a : values) {
    for (double b : values) {
      double want = std::fmod(a, b);
      // The same by a constant divisor, as a fused record keeps it (a whole
      // one in 32 bits as that int, any other as 0).
      for (double got : {VM_RealRemainder(a, b), VM_RealRemainderBy(a, b, VM_WholeDivisor(b))}) {
        // Compares bit patterns, because == would accept 0.0 for -0.0 and would reject a NaN even
        // when it matches. The copy through memcpy reads the bits without breaking the aliasing
        // rules.
        uint64_t gotBits, wantBits;
        std::memcpy(&gotBits, &got, 8);
        std::memcpy(&wantBits, &want, 8);
        EXPECT_EQ(gotBits, wantBits) << a << " mod " << b;
      }
    }
  }
}

// One int32 gives 4 bytes where "add.i.d" needs 12. The handler must notice this before it reads
// anything and leave sp_ where it was.
TEST_F(ArithTest, StackUnderflowIsReported) {
  Push(Item::Int(1));
  uint8_t* before = sp_;
  sp_ = DoAdd(Word("add.i.d"), sp_, nullptr, &exec_);
  EXPECT_EQ(sp_, before);
  ASSERT_EQ(errors_.size(), 1u);
  // rfind with position 0 matches at the start only, so this checks the beginning of the message
  // and leaves the rest of its wording free.
  EXPECT_EQ(errors_[0].rfind("Stack underflow", 0), 0u);
}

// ---- object-model forms through stand-in conversions ----

std::vector<std::string> s_thrown;

// The return code steers the operators: 0 means *out holds the number, 1 means that no conversion
// exists and the operator raises its own TypeError, and 2 means that an exception is already under
// way, so the operator must stop without adding another.
int32_t FakeToNumber(RValue* out, RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: *out = RValue_MakeReal(v->val); return 0;
    case KIND_UNDEFINED: *out = RValue_MakeReal(std::nan("")); return 0;
    case KIND_STRING: *out = RValue_MakeReal(Text_ToNumber(v->str ? v->str->text : "")); return 0;
    case KIND_PTR: return 2;  // stands for a script exception raised inside
    default: return 1;        // objects: no conversion
  }
}
int32_t FakeToInt32(RValue* out, RValue* v) {
  int32_t code = FakeToNumber(out, v);
  // Going through int64 and uint32 keeps the low 32 bits, so 4294967295 becomes -1, where a direct
  // cast from double to int32 would be undefined. NaN and the infinities become 0, since they
  // cannot be cast at all.
  if (code == 0) out->val = std::isfinite(out->val) ? (double)(int32_t)(uint32_t)(int64_t)out->val : 0.0;
  return code;
}
int32_t FakeToUint32(RValue* out, RValue* v) {
  int32_t code = FakeToNumber(out, v);
  // The same reduction without the final signed step: -1 becomes 4294967295, which the unsigned
  // right shift relies on.
  if (code == 0) out->val = std::isfinite(out->val) ? (double)(uint32_t)(int64_t)out->val : 0.0;
  return code;
}
// Everything but an object is already primitive and is copied. The third argument is ignored, so
// these tests do not check what the operators pass there.
int32_t FakeToPrimitive(RValue* out, RValue* v, uint32_t) {
  if (v->Kind() == KIND_OBJECT) return 1;
  RValue_Copy(out, v);
  return 0;
}
// The text may point into the local buffer, so the result has to be set up before the function
// returns. Whole numbers print without a decimal point, which is why 1 + "2" gives "12".
int32_t FakeToString(RValue* out, RValue* v) {
  char buf[64];
  const char* text = buf;
  switch (v->Kind()) {
    case KIND_STRING: text = v->str && v->str->text ? v->str->text : ""; break;
    case KIND_BOOL: text = v->val != 0 ? "true" : "false"; break;
    default: std::snprintf(buf, sizeof buf, "%g", v->val); break;
  }
  RValue_InitString(out, text);
  return 0;
}
// A string is true when it is not empty, so "0" counts as true and its logical not gives 0. Zero
// and NaN are false.
bool FakeToBoolean(RValue* v) {
  if (v->Kind() == KIND_STRING) return v->str && v->str->text && v->str->text[0];
  if (v->Kind() == KIND_UNDEFINED) return false;
  return v->val != 0 && !std::isnan(v->val);
}
void FakeThrowType(const char* m) { s_thrown.push_back(std::string("TypeError: ") + m); }
void FakeThrowReference(const char* m) { s_thrown.push_back(std::string("ReferenceError: ") + m); }

class ObjectModelArithTest : public ArithTest {
 protected:
  // The base set-up runs first, then the conversions are installed in the model that the handlers
  // use during the test.
  void SetUp() override {
    ArithTest::SetUp();
    model_.ToNumber(FakeToNumber).ToInt32(FakeToInt32).ToUint32(FakeToUint32).ToPrimitive(FakeToPrimitive);
    model_.ToString(FakeToString).ToBoolean(FakeToBoolean).ThrowTypeError(FakeThrowType);
    model_.ThrowReferenceError(FakeThrowReference);
    s_thrown.clear();
  }
  // Runs a binary object-model form; the result (a variable) rendered, or
  // the exception raised.
  std::string Object(const char* mnemonic, VMHandler handler, const Item& left, const Item& right, const char* mode) {
    Clear();
    s_thrown.clear();
    Push(left);
    Push(right);
    std::string text = std::string(mnemonic) + "." + Suffix(right.type) + "." + Suffix(left.type) + " " + mode;
    // The position of sp_ before the two pushes. All later size checks measure down from here.
    uint8_t* top = sp_ + VM_StackItemSize(left.type) + VM_StackItemSize(right.type);
    sp_ = handler(Word(text), sp_, nullptr, &exec_);
    types_.clear();
    EXPECT_TRUE(errors_.empty());
    if (!s_thrown.empty()) {
      sp_ = exec_.frame;  // the handler search resets the stack
      // An exception comes before any look at the stack, because the handler may have left it in
      // any state once it has raised one.
      return s_thrown.front();
    }
    // Both operands are gone, nothing was pushed and nothing was recorded: the case where a
    // conversion returned 2.
    if (sp_ == top) return "stopped";
    EXPECT_EQ(top - sp_, 16);
    types_.push_back(VM_TYPE_VAR);
    return Render(VM_TYPE_VAR);
  }
};

TEST_F(ObjectModelArithTest, BinaryForms) {
  // The pointer is a bare number, so nothing may dereference it. The conversions look at the kind
  // alone and answer 1 for an object, which leads to the TypeError texts below.
  RValue object = RValue_MakeObject(reinterpret_cast<KvObjectBase*>(0x40));
  struct Case {
    const char* mnemonic;
    VMHandler handler;
    // For add, mode "1" joins texts when a side is a string, so 1 + "2" is "12", while mode "2"
    // turns both sides into numbers, so "3" + 4 is 7. Unlike the typed forms, div and mod by zero
    // give infinity and NaN here, not an error.
    const char* mode;
    Item left, right;
    std::string want;
  } cases[] = {
      {"add", DoAdd, "1", Item::VNum(1), Item::VStr("2"), "v.string:12"},
      {"add", DoAdd, "1", Item::Int(1), Item::Bool(1), "v.number:2"},
      {"add", DoAdd, "1", Item::VUnset(), Item::Int(1), "ReferenceError: could not find variable before '+' operator"},
      {"add", DoAdd, "1", Item::Int(1), Item::VUnset(), "ReferenceError: could not find variable after '+' operator"},
      {"add", DoAdd, "1", Item::Var(object, "vO"), Item::Int(1),
       "TypeError: Could not convert left-hand-side of add operator to a primitive"},
      {"add", DoAdd, "1", Item::Int(1), Item::Var(object, "vO"),
       "TypeError: Could not convert right-hand-side of add operator to a primitive"},
      {"add", DoAdd, "2", Item::Str("3"), Item::Int(4), "v.number:7"},
      {"add", DoAdd, "2", Item::VUnset(), Item::Int(4), "ReferenceError: could not find variable before '+'"},
      {"add", DoAdd, "2", Item::Var(object, "vO"), Item::Int(4),
       "TypeError: Could not convert left-hand-side of add operator to a number # 2"},
      {"add", DoAdd, "2", Item::Int(4), Item::VPtr(), "stopped"},
      {"sub", DoSub, "1", Item::Int(4), Item::Str("1.5"), "v.number:2.5"},
      {"sub", DoSub, "1", Item::Int(4), Item::VUnset(), "ReferenceError: could not find variable after '-'"},
      {"sub", DoSub, "1", Item::Int(4), Item::Var(object, "vO"),
       "TypeError: Could not convert right-hand-side of subtraction operator to a number"},
      {"mul", DoMul, "1", Item::Double(2.5), Item::Int(4), "v.number:10"},
      {"mul", DoMul, "1", Item::Int(4), Item::VUnset(), "ReferenceError: could not find lhs variable on multiply"},
      {"mul", DoMul, "1", Item::Var(object, "vO"), Item::Int(4),
       "TypeError: Could not convert left-hand-side of '*' operator to a number"},
      {"div", DoDiv, "1", Item::Int(1), Item::Int(0), "v.number:inf"},
      {"div", DoDiv, "1", Item::VUnset(), Item::Int(0), "ReferenceError: could not find lhs variable on div"},
      {"mod", DoMod, "1", Item::Int(5), Item::Int(0), "v.number:nan"},
      {"mod", DoMod, "1", Item::Int(5), Item::Double(INFINITY), "v.number:5"},
      {"mod", DoMod, "1", Item::Double(-0.0), Item::Int(3), "v.number:-0"},
      {"mod", DoMod, "1", Item::Double(7.5), Item::Int(2), "v.number:1.5"},
      {"mod", DoMod, "1", Item::Int(5), Item::Var(object, "vO"),
       "TypeError: Could not convert right-hand-side of '%' operator to a number"},
      {"and", DoAnd, "1", Item::Int(12), Item::Double(10.7), "v.number:8"},
      {"and", DoAnd, "1", Item::VUnset(), Item::Int(1), "ReferenceError: could not find variable before '&'"},
      {"or", DoOr, "1", Item::Int(12), Item::VUnset(), "ReferenceError: could not find variable after '|'"},
      {"or", DoOr, "1", Item::Var(object, "vO"), Item::Int(1), "TypeError: DoOr - could not convert lhs expr to a number"},
      {"xor", DoXor, "1", Item::Int(1), Item::Var(object, "vO"), "TypeError: DoXor - could not convert rhs expr to a number"},
      {"xor", DoXor, "1", Item::Int(12), Item::Int(10), "v.number:6"},
      {"shl", DoShl, "1", Item::Int(1), Item::Int(32), "v.number:1"},
      {"shl", DoShl, "1", Item::VUnset(), Item::Int(32), "ReferenceError: could not find variable before '<<'"},
      {"shr", DoShr, "1", Item::Int(-1), Item::Int(0), "v.number:-1"},
      {"shr", DoShr, "1 unsigned", Item::Int(-1), Item::Int(0), "v.number:4294967295"},
      {"shr", DoShr, "1 unsigned", Item::Int(-16), Item::Int(2), "v.number:1073741820"},
      {"shr", DoShr, "1", Item::Int(1), Item::VUnset(), "ReferenceError: could not find variable after '>>'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " " + c.mode + " " + c.left.name + "/" + c.right.name);
    EXPECT_EQ(Object(c.mnemonic, c.handler, c.left, c.right, c.mode), c.want);
  }
  // The NaN of the remainder is the object model's own pattern.
  Object("mod", DoMod, Item::Int(5), Item::Int(0), "1");
  // Compares the stored bits, since a NaN is unequal to itself and its rendered text would not
  // show which pattern was used.
  EXPECT_EQ((uint64_t)TopValue().v64, 0x7FFFFFFFFFFFFFFFull);
}

// The mode changes the operation, not just the checks. For neg, "1" negates and "2" only converts
// to a number, so "3" becomes 3. For not, "1" is the logical form with a raw bool as its result,
// and "2" inverts the bits and gives a variable.
TEST_F(ObjectModelArithTest, UnaryForms) {
  struct Case {
    const char* text;
    VMHandler handler;
    Item item;
    std::string want;
    // -1 marks a row that must raise an exception. Otherwise this is the type of the slot the
    // handler leaves, which may differ in size from the operand.
    int32_t resultType;
  } cases[] = {
      {"neg.v 1", DoNeg, Item::VNum(3), "v.number:-3", VM_TYPE_VAR},
      {"neg.v 1", DoNeg, Item::VNum(0), "v.number:-0", VM_TYPE_VAR},
      {"neg.v 1", DoNeg, Item::VUnset(), "ReferenceError: could not find lhs variable in unary-", -1},
      {"neg.v 2", DoNeg, Item::VStr("3"), "v.number:3", VM_TYPE_VAR},
      {"neg.v 2", DoNeg, Item::VUnset(), "ReferenceError: could not find lhs variable in unary - #2", -1},
      {"neg.v 2", DoNeg, Item::VObj(0x40), "TypeError: Unary - could not convert expr to a number", -1},
      {"not.s 1", DoNot, Item::Str("0"), "b:0", VM_TYPE_BOOL},
      {"not.d 1", DoNot, Item::Double(0), "b:1", VM_TYPE_BOOL},
      {"not.v 1", DoNot, Item::VUnset(), "ReferenceError: could not find lhs variable in logical not", -1},
      {"not.i 2", DoNot, Item::Int(5), "v.number:-6", VM_TYPE_VAR},
      {"not.v 2", DoNot, Item::VUnset(), "ReferenceError: could not find lhs variable in binary not", -1},
      {"not.v 2", DoNot, Item::VObj(0x40), "TypeError: Unary ~ could not convert expr to a number", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.item.name);
    Clear();
    s_thrown.clear();
    Push(c.item);
    uint8_t* top = sp_ + VM_StackItemSize(c.item.type);
    sp_ = c.handler(Word(c.text), sp_, nullptr, &exec_);
    types_.clear();
    EXPECT_TRUE(errors_.empty());
    if (c.resultType < 0) {
      ASSERT_EQ(s_thrown.size(), 1u);
      EXPECT_EQ(s_thrown[0], c.want);
      // After an exception the slot left on the stack has no defined meaning, so the stack is
      // reset before the next case.
      sp_ = exec_.frame;
      continue;
    }
    EXPECT_EQ(top - sp_, VM_StackItemSize(c.resultType));
    types_.push_back(c.resultType);
    EXPECT_EQ(Render(c.resultType), c.want);
  }
  // Negating NaN gives the object model's NaN pattern.
  Clear();
  Push(Item::VNum(std::nan("")));
  Run(DoNeg, Word("neg.v 1"), 1, VM_TYPE_VAR);
  EXPECT_EQ((uint64_t)TopValue().v64, 0x7FFFFFFFFFFFFFFFull);
}

// Assembled programs through the interpreter with every real handler.
TEST(ArithPrograms, OperatorsRunInsideTheInterpreter) {
  // The position in this list is the operand of push.s, so "push.s 0" pushes "ab" and "push.s 1"
  // pushes "cd".
  vmtest::ProgramRunner runner({"ab", "cd"});
  struct Case {
    // Each program ends with a conversion to a variable, because the runner hands back a variable.
    // In the shift program 1 << 33 gives 2, and 2 & 12 is 0; in the last one 5.7 is inverted to -6
    // and then negated to 6.
    const char* code;
    std::string want;  // "number:..." or "string:..."
  } cases[] = {
      {"push.d 1.5\npush.i 2\nadd.i.d\nconv.d.v", "number:3.5"},
      {"push.i -7\npush.i 2\ndiv.i.i\nconv.i.v", "number:-3"},
      {"push.i -2147483648\npush.i -1\ndiv.i.i\nconv.i.v", "number:-2147483648"},
      {"push.l -9223372036854775808\npush.i -1\nmod.i.l\nconv.l.v", "int64:0"},
      {"push.s 0\npush.s 1\nadd.s.s\nconv.s.v", "string:abcd"},
      {"push.i 3\npush.s 0\nmul.s.i\nconv.s.v", "string:ababab"},
      {"push.i 1\npush.i 33\nshl.i.i\npush.i 12\nand.i.i\nconv.i.v", "number:0"},
      {"push.d 5.7\nnot.d\nneg.d\nconv.d.v", "number:6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    runner.errors.clear();
    RValue r = runner.Run(c.code);
    EXPECT_TRUE(runner.errors.empty()) << runner.errors[0];
    std::string got = r.Kind() == KIND_NUMBER ? "number:" + std::to_string((long long)r.val)
                      : r.Kind() == KIND_INT64 ? "int64:" + std::to_string(r.v64)
                      : r.Kind() == KIND_STRING ? "string:" + Text(r.str)
                                                : "kind:" + std::to_string(r.kind);
    // Whole numbers were written above without a point. For a fraction std::to_string gives six
    // decimals, "3.500000", and three characters keep "3.5"; this works only for one digit on each
    // side of the point.
    if (r.Kind() == KIND_NUMBER && r.val != std::floor(r.val)) got = "number:" + std::to_string(r.val).substr(0, 3);
    EXPECT_EQ(got, c.want);
    // The returned variable belongs to the test, and a string in it would leak without this call.
    RValue_Free(&r);
  }
  runner.errors.clear();
  runner.Run("push.i 7\npush.i 0\nrem.i.i\nconv.i.v");
  // The failing division must report once, and the conversion after it must not add an error of
  // its own.
  ASSERT_EQ(runner.errors.size(), 1u);
  EXPECT_EQ(runner.errors[0], "DoRem :: Divide by zero");
}

// s = s + t appends to s's own text when nothing else holds it; every other
// holder of the text keeps what it had, and the results are the texts a new
// string would have.
TEST(ArithPrograms, AppendingToAStringKeepsOtherHoldersTexts) {
  vmtest::ProgramRunner runner({"ab", "cd", ""});
  // Locals: s #100000, t #100001, u #100002. Each program starts with s = "ab".
  const std::string start = "push.s 0\npop.v.s local.#100000\n";
  // Copies s into t, so both locals hold the same text record. From here on, appending to s must
  // not grow that record.
  const std::string sharedT = "push.l.v local.#100000\npop.v.v local.#100001\n";
  // Performs s = s + "cd". While the sum is computed, the text is held by the local s as well as
  // by the stack copy, so growing in place depends on the store that follows going back to that
  // same local.
  const std::string appendCd = "push.l.v local.#100000\npush.s 1\nadd.s.v\npop.v.v local.#100000\n";
  struct Case {
    const char* name;
    std::string code;
    std::string want;
  } cases[] = {
      {"append", start + appendCd + appendCd + "push.l.v local.#100000", "abcdcd"},
      {"shared text left alone", start + sharedT + appendCd + "push.l.v local.#100001", "ab"},
      {"sharer sees no growth later", start + sharedT + appendCd + appendCd + "push.l.v local.#100001", "ab"},
      {"appended after sharing", start + sharedT + appendCd + appendCd + "push.l.v local.#100000", "abcdcd"},
      {"self append", start + "push.l.v local.#100000\npush.l.v local.#100000\nadd.v.v\npop.v.v local.#100000\n"
                      "push.l.v local.#100000", "abab"},
      // The store goes to another local: s must not change.
      {"other target", start + "push.l.v local.#100000\npush.s 1\nadd.s.v\npop.v.v local.#100002\n"
                       "push.l.v local.#100000", "ab"},
      {"other target result", start + "push.l.v local.#100000\npush.s 1\nadd.s.v\npop.v.v local.#100002\n"
                              "push.l.v local.#100002", "abcd"},
      // s = t + "cd" where s holds another text: t keeps its own.
      {"left from another local", start + "push.s 1\npop.v.s local.#100001\npush.l.v local.#100001\n"
                                  "push.s 0\nadd.s.v\npop.v.v local.#100000\npush.l.v local.#100001", "cd"},
      // A chain: the first sum is new, the second grows it; the sharer keeps "ab".
      {"chain", start + sharedT + "push.l.v local.#100000\npush.s 1\nadd.s.v\npush.s 0\nadd.s.v\n"
                "pop.v.v local.#100000\npush.l.v local.#100000", "abcdab"},
      {"chain sharer", start + sharedT + "push.l.v local.#100000\npush.s 1\nadd.s.v\npush.s 0\nadd.s.v\n"
                       "pop.v.v local.#100000\npush.l.v local.#100001", "ab"},
      {"raw strings", "push.s 0\npush.s 1\nadd.s.s\npush.s 1\nadd.s.s\npush.s 2\nadd.s.s\nconv.s.v", "abcdcd"},
      {"empty start", "push.s 2\npop.v.s local.#100000\n" + appendCd + "push.l.v local.#100000", "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.errors.clear();
    RValue r = runner.Run(c.code);
    EXPECT_TRUE(runner.errors.empty()) << runner.errors[0];
    ASSERT_EQ(r.Kind(), KIND_STRING);
    EXPECT_EQ(Text(r.str), c.want);
    // Growing in place has to update the stored length too; comparing the characters alone could
    // miss a length left from the shorter text.
    EXPECT_EQ(r.str->length, (int32_t)c.want.size());
    RValue_Free(&r);
  }

  // Many appends in a loop give the text a new string each time would.
  runner.errors.clear();
  // The local t serves as the loop counter, running from 0 to 2999, and each pass inserts the
  // append code from above. Repeated growth has to move the text to larger storage several times,
  // which the short cases may never do.
  RValue r = runner.Run(start + R"(
    push.i.e 0
    pop.v.i local.#100001
  loop:
    push.l.v local.#100001
    push.i 3000
    set.i.v lt
    bf done
)" + appendCd + R"(
    push.l.v local.#100001
    push.i.e 1
    add.i.v
    pop.v.v local.#100001
    b loop
  done:
    push.l.v local.#100000
)");
  EXPECT_TRUE(runner.errors.empty()) << runner.errors[0];
  std::string want = "ab";
  for (int i = 0; i < 3000; ++i) want += "cd";
  ASSERT_EQ(r.Kind(), KIND_STRING);
  // Two characters from the start and two for each of the 3000 passes make 6002.
  EXPECT_EQ(r.str->length, (int32_t)want.size());
  EXPECT_EQ(Text(r.str), want);
  RValue_Free(&r);
  // Checked after the last result is freed, so it covers every program of this test: a string
  // handle leaked by any of them would keep the count above zero.
  EXPECT_EQ(VM_StringHandleLiveCount(), 0);
}

// Without the object model the object-model forms report, and a reference
// error becomes a fatal error with its text.
TEST_F(ArithTest, ObjectFormsNeedTheObjectModel) {
  // Removes the model before the call. The operands are ordinary int32 values that the typed form
  // could subtract, so the error comes from the mode alone and shows that the handler does not
  // fall back to the typed form.
  model_.None();
  Push(Item::Int(1));
  Push(Item::Int(2));
  sp_ = DoSub(Word("sub.i.i 1"), sp_, nullptr, &exec_);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "DoSub :: object model not available");
}

}  // namespace
