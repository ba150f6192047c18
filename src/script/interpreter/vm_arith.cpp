// Arithmetic, division and bitwise operator handlers: the typed forms on raw
// stack items and variables, and the object-model forms on script values.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_operands.h"

namespace {

constexpr int32_t D = VM_TYPE_DOUBLE;
constexpr int32_t I = VM_TYPE_INT;
constexpr int32_t L = VM_TYPE_LONG;
constexpr int32_t B = VM_TYPE_BOOL;
constexpr int32_t S = VM_TYPE_STRING;
// Packs two item types into one switch key, left in the upper bits and right in the low four, so
// P(2, 5) is (2 << 4) | 5 = 37. Right must stay below 16 or it would spill into the left part, and
// the layout has to match what VMBinary::Pair() returns, because every compute function switches
// on it.
constexpr int32_t P(int32_t left, int32_t right) { return (left << 4) | right; }

// The largest text a string result may have (its length is a 32-bit count).
constexpr uint64_t kMaxTextLength = 0x7FFFFFFEu;

// ---- error texts ----

#define VM_SIDES(op, what) {op " :1: " what, op " :2: " what}
// The same text for both operands, for messages that do not say which side was wrong.
#define VM_BOTH(text) {text, text}
// Two different texts as one macro argument. Braces do not protect a comma inside a macro call, so
// a bare {a, b} handed to VM_BIT_TEXTS would be split in two; the parentheses of this call keep it
// whole. The right operand's text comes first.
#define VM_PAIR(right, left) {right, left}
// Starts with a space because it is glued to a prefix by literal concatenation: "DoSub ::"
// followed by it reads "DoSub :: Execution Engine - ...".
#define VM_STRING_TEXT " Execution Engine - Cannot operate on string type"

// The string entries are null because strings are legal here: ComputeAdd joins two of them. A
// string paired with a number has no case there and ends in the "Execution Error" text. The last
// entry, the zero divisor text, is null because add never calls DivideByZero.
const VMOperatorTexts kAddTexts = {
    {nullptr, nullptr}, {nullptr, nullptr},
    VM_SIDES("DoAdd", "illegal array use"), VM_SIDES("DoAdd", "illegal pointer use"),
    VM_SIDES("DoAdd", "undefined value"), VM_SIDES("DoAdd", "Malformed variable"),
    "DoAdd :: Execution Error", nullptr};
// Unlike add and mul, sub has no string form, so both string entries carry a text.
const VMOperatorTexts kSubTexts = {
    VM_BOTH("DoSub ::" VM_STRING_TEXT), VM_BOTH("DoSub ::" VM_STRING_TEXT),
    VM_SIDES("DoSub", "illegal array use"), VM_SIDES("DoSub", "illegal pointer use"),
    VM_SIDES("DoSub", "undefined value"), VM_SIDES("DoSub", "Malformed variable"),
    "DoSub:: Execution Error", nullptr};
// No string texts, as in add: a number times a string repeats the string in ComputeMul.
const VMOperatorTexts kMulTexts = {
    {nullptr, nullptr}, {nullptr, nullptr},
    {"illegal array use", "Variable is malformed"}, VM_BOTH("illegal pointer use"),
    VM_BOTH("undefined value"), VM_BOTH("Variable is malformed"),
    "DoMul :: Execution Error", nullptr};

// Shared by div, rem and mod, the only operators whose compute functions call DivideByZero and so
// need the last text filled in.
#define VM_DIVISION_TEXTS(op)                                                            \
  {VM_BOTH(op " ::" VM_STRING_TEXT), {op " :1:" VM_STRING_TEXT, op " ::" VM_STRING_TEXT}, \
   VM_SIDES(op, "illegal array use"), VM_SIDES(op, "illegal pointer use"),                \
   VM_SIDES(op, "undefined value"), VM_SIDES(op, "Malformed variable"),                   \
   op " :: Execution Error", op " :: Divide by zero"}
const VMOperatorTexts kDivTexts = VM_DIVISION_TEXTS("DoDiv");
const VMOperatorTexts kRemTexts = VM_DIVISION_TEXTS("DoRem");
const VMOperatorTexts kModTexts = VM_DIVISION_TEXTS("DoMod");

// raw is the first string entry, which is worded differently from one operator to the next; the
// remaining texts follow one pattern built from op. It must arrive as a single argument, hence
// VM_BOTH, VM_SIDES or VM_PAIR around it.
#define VM_BIT_TEXTS(op, raw)                                                             \
  {raw, VM_SIDES(op, "Execution Engine - Cannot operate on string type"),                 \
   VM_SIDES(op, "illegal array use"), VM_SIDES(op, "illegal pointer use"),                \
   VM_SIDES(op, "undefined value"), VM_SIDES(op, "Malformed variable"),                   \
   op " :: Execution Error", nullptr}
const VMOperatorTexts kAndTexts = VM_BIT_TEXTS("DoAnd", VM_BOTH("DoAnd ::" VM_STRING_TEXT));
const VMOperatorTexts kOrTexts = VM_BIT_TEXTS("DoOr", VM_PAIR("DoOr ::" VM_STRING_TEXT, "DoOr :2:" VM_STRING_TEXT));
const VMOperatorTexts kXorTexts = VM_BIT_TEXTS("DoXor", VM_SIDES("DoXor", "Execution Engine - Cannot operate on string type"));
const VMOperatorTexts kShrTexts = VM_BIT_TEXTS("DoShr", VM_SIDES("DoShr", "Execution Engine - Cannot operate on string type"));
// Shift left names only the left-hand operand in its texts.
const VMOperatorTexts kShlTexts = {
    {"DoShl ::" VM_STRING_TEXT, "DoShl :2:" VM_STRING_TEXT},
    {"DoShl ::" VM_STRING_TEXT, "DoShl :2:" VM_STRING_TEXT},
    {"DoShl :: illegal array use", "DoShl :2: illegal array use"},
    {"DoShl :: illegal pointer use", "DoShl :2: illegal pointer use"},
    {"DoShl :: undefined value", "DoShl :2: undefined value"},
    {"DoShl :: Malformed variable", "DoShl :2: Malformed variable"},
    "DoShl :: Execution Error", nullptr};

// ---- operand values ----

double AsDouble(const VMOperand& op) {
  // Chooses the member by the normalised type, since only that one is meaningful. The default
  // reads d, so callers may pass only double, int or long operands. A long beyond 2^53 is rounded:
  // 9007199254740993 becomes 9007199254740992.
  switch (op.norm) {
    case I: return (double)op.i;
    case L: return (double)op.l;
    default: return op.d;
  }
}
// For int and long operands only: everything that is not an int is read as l, so a double has to
// go through T instead.
int64_t AsLong(const VMOperand& op) { return op.norm == I ? (int64_t)op.i : op.l; }
// Truncation of a double toward zero to 64 bits.
int64_t T(double d) { return Crt_DoubleToInt64(d); }

// Used when the operand types are valid one by one but the operator has no case for the pair. The
// default VMResult goes back through RunTyped to VM_FinishBinary, so the operands are still
// finished. The text is passed as data to "%s", never as a format.
VMResult NoRule(CVMExec* exec, const VMOperatorTexts& texts) {
  VM_Error(exec, "%s", texts.noRule);
  return VMResult();
}
// Call it only with a table whose divideByZero is set (div, rem, mod); the other tables hold null
// there, which "%s" must not receive.
VMResult DivideByZero(CVMExec* exec, const VMOperatorTexts& texts) {
  VM_Error(exec, "%s", texts.divideByZero);
  return VMResult();
}

// ---- strings ----

[[noreturn]] void TooLong(uint64_t length) { MemoryManager_OutOfMemory((size_t)length + 1); }

// Makes a new record even when both texts are empty, and leaves the references of a and b with the
// caller. A null record, a null text or a length of zero or less counts as the empty text, so la
// and lb are nonzero only where there are bytes to copy.
RefString* Concatenate(const RefString* a, const RefString* b) {
  uint64_t la = (a && a->text && a->length > 0) ? (uint64_t)a->length : 0;
  uint64_t lb = (b && b->text && b->length > 0) ? (uint64_t)b->length : 0;
  uint64_t total = la + lb;
  // The sum is kept in 64 bits so that it cannot wrap before this test: two texts of 0x40000000
  // bytes give 0x80000000, above the limit, where a signed 32-bit sum would have turned negative.
  if (total > kMaxTextLength) TooLong(total);
  RefString* result = RefString_CreateUninitialised(total);
  if (la) std::memcpy(result->text, a->text, la);
  if (lb) std::memcpy(result->text + la, b->text, lb);
  return result;
}

// The local cell that the instruction after the running one overwrites, when
// that instruction stores the value on top of the stack into a local slot
// (a plain pop.v.v of a local); null otherwise.
RValue* NextStoreCell(const CVMExec* exec) {
  // Two words are needed, the instruction at pc and the variable reference behind it, so fewer
  // than 8 bytes left means there is no such store. This relies on pc already standing past the
  // running instruction.
  if (exec->code == nullptr || exec->pc < 0 || exec->pc + 8 > exec->size) return nullptr;
  uint32_t word = VM_ReadWord(exec->code + exec->pc);
  // Everything in the word has to match: the opcode, a value on both sides and the local instance
  // as target. A store that converts or goes elsewhere would not simply replace the cell.
  if (VM_WordOpcode(word) != OP_POP || VM_WordT1(word) != VM_TYPE_VAR || VM_WordT2(word) != VM_TYPE_VAR ||
      VM_WordImmediate(word) != VM_INST_LOCAL) {
    return nullptr;
  }
  uint32_t ref = VM_ReadWord(exec->code + exec->pc + 4);
  // Both flags must be set together; with either one missing the reference is not treated as a
  // direct slot number.
  if ((ref & (VM_REF_PLAIN | VM_REF_IMMEDIATE)) != (VM_REF_PLAIN | VM_REF_IMMEDIATE)) return nullptr;
  KvObjectBase* locals = exec->locals;
  // Ids start at VM_VARIABLE_ID_BASE, so the id base + 3 is slot 3. An id below the base gives a
  // negative slot, which the next test rejects.
  int32_t slot = (int32_t)(ref & VM_REF_ID_MASK) - VM_VARIABLE_ID_BASE;
  // The slot must be in use (slotCount) and also have a cell in the array (slotCapacity). Locals
  // without a slot array are refused, as there is no cell to point at. The unsigned cast is
  // reached only after negative slots are ruled out.
  if (locals == nullptr || locals->slots == nullptr || slot < 0 || slot >= locals->slotCount ||
      (uint32_t)slot >= locals->slotCapacity) {
    return nullptr;
  }
  // Points into the slot array, whose cells may move when it grows, so use the pointer at once and
  // do not keep it.
  return &locals->slots[slot];
}

// Whether left + right may append the right text to the left record itself
// instead of building a new text: nobody but the left item holds the record,
// or the only other holder is the local that the next instruction overwrites
// with the result (`s = s + t`), which no code can read in between (a left
// item that is a value, leftIsVar). Under the debugger, which may stop between
// the two, the local keeps its old text.
bool MayAppendInPlace(const RefString* left, const RefString* right, bool leftIsVar, const CVMExec* exec) {
  // With s + s the source would be the very buffer being extended, so that case always builds a
  // new text.
  if (left == nullptr || left == right) return false;
  // The single reference is the left item's own, and that item is consumed by the add, so no one
  // can see the record change.
  if (left->count == 1) return true;
  // With two holders, the item and one other, the append is still possible, but only if that other
  // holder can be shown to be the overwritten local. Three or more holders always mean a copy.
  // Because leftIsVar is tested before NextStoreCell is called, a null exec is fine when it is
  // false.
  if (left->count != 2 || !leftIsVar || g_DebugServer != nullptr) return false;
  const RValue* cell = NextStoreCell(exec);
  // Proves who the second holder is. In `s = s + t` the record is held by the local s and by the
  // copy on the stack, count 2, and the next pop overwrites s. If the cell held another record,
  // someone else would own the second reference and would see its text change.
  return cell != nullptr && cell->kind == KIND_STRING && cell->str == left;
}

// Appends the right text to the left record (MayAppendInPlace said yes).
void AppendInPlace(RefString* left, const RefString* right) {
  // Lengths are read by the same rules as in Concatenate, so both ways give the same text and stop
  // at the same limit.
  uint64_t la = (left->text && left->length > 0) ? (uint64_t)left->length : 0;
  uint64_t lb = (right && right->text && right->length > 0) ? (uint64_t)right->length : 0;
  // Tested before the record is touched; an append past the limit would leave a length that its
  // 32-bit count cannot hold.
  if (la + lb > kMaxTextLength) TooLong(la + lb);
  // With an empty right text the left record stays as it is and serves as the result unchanged.
  if (lb) RefString_Append(left, right->text, lb);
}

// The text of s + t: the left record appended to where it may be, else a new
// record. *appended tells which: an appended record takes over the left
// item's reference.
RefString* AddTexts(RefString* left, const RefString* right, bool leftIsVar, const CVMExec* exec, bool* appended) {
  *appended = MayAppendInPlace(left, right, leftIsVar, exec);
  if (!*appended) return Concatenate(left, right);
  AppendInPlace(left, right);
  return left;
}

}  // namespace

// The string add for a caller without an execution at hand. On true the reference to left is used
// up, either moved into *out or released, while the one to right stays with the caller. On false
// nothing was touched, *out included, and the caller has to add by another way.
bool VM_AddTextsAlone(RefString* left, const RefString* right, RefString** out) {
  // Two holders is the one case where the following instruction decides between appending and
  // copying, and that cannot be looked up here.
  if (left != nullptr && left->count == 2) return false;
  // Not a value item: the code around has no say, so no execution is read.
  bool appended;
  *out = AddTexts(left, right, false, nullptr, &appended);
  // An appended record is already *out and carries left's reference with it; releasing it here
  // would take the reference away from the result.
  if (!appended && left != nullptr) left->Release();
  return true;
}

namespace {

// Measures the text with strlen rather than the record's length, so the copy stops at the first
// zero byte. "ab" with count 3 has length 2 and total 6, with copies written at offsets 0, 2 and
// 4. The record t is only read, never released.
RefString* Repeat(const RefString* t, int32_t count) {
  const char* text = (t && t->text) ? t->text : "";
  uint64_t length = std::strlen(text);
  // A count of zero or less gives the empty text. The test also keeps a negative count from
  // becoming a huge unsigned factor.
  uint64_t total = (count > 0) ? length * (uint64_t)count : 0;
  if (total > kMaxTextLength) TooLong(total);
  RefString* result = RefString_CreateUninitialised(total);
  // An empty text has total 0 and so passes the limit whatever the count; without this test the
  // loop could run up to two billion times copying nothing.
  if (length) {
    for (int32_t k = 0; k < count; ++k) std::memcpy(result->text + (uint64_t)k * length, text, length);
  }
  return result;
}

// ---- typed binary operators ----

using Compute = VMResult (*)(VMBinary& b, uint32_t word, CVMExec* exec, const VMOperatorTexts& texts);

// Runs one typed operator: read both operands, report bad ones, compute, finish. Each operator
// supplies only its texts and its Compute function.
uint8_t* RunTyped(uint32_t word, uint8_t* sp, CVMExec* exec, const VMOperatorTexts& texts, Compute compute) {
  VMBinary b;
  // When the operands cannot be read there is nothing to finish, and the stack pointer goes back
  // as it came.
  if (!VM_ReadBinary(word, sp, exec, VMOperandRule::Arithmetic, &b)) return sp;
  VMResult r;
  // Compute sees only operands that raised no error, so it needs no checks for arrays, pointers or
  // undefined values. Otherwise r stays the default VMResult and VM_FinishBinary still runs, so
  // that the operands are dealt with on the error path too.
  if (!VM_ReportOperandErrors(b, texts, exec)) r = compute(b, word, exec, texts);
  return VM_FinishBinary(&b, r);
}

// The number pairs of add, sub and mul: d with d, i or l gives d; i with i
// gives i; i or l with l gives l.
template <typename Op>
bool NumberPair(const VMBinary& b, VMResult* out) {
  // Returns false without writing *out for any pair that is not two numbers, so the caller can go
  // on to its own cases, such as strings. The types compared are the normalised ones, which makes
  // raw items and values share the cases.
  const VMOperand& l = b.left;
  const VMOperand& r = b.right;
  switch (b.Pair()) {
    case P(D, D):
    case P(D, I):
    case P(I, D):
    case P(D, L):
    case P(L, D): *out = VM_ResultD(Op::Real(AsDouble(l), AsDouble(r))); return true;
    // Two ints stay 32 bits wide and wrap: 2147483647 + 1 gives -2147483648. Nothing is promoted
    // to long on overflow.
    case P(I, I): *out = VM_ResultI(Op::Int(l.i, r.i)); return true;
    case P(I, L):
    case P(L, I):
    // One long is enough to widen the other side first, so int 2147483647 + long 1 gives
    // 2147483648.
    case P(L, L): *out = VM_ResultL(Op::Long(AsLong(l), AsLong(r))); return true;
    default: return false;
  }
}

// The operator as a type with one function per result width, passed as a template argument.
// NumberPair and PlainNumbers use the same functions, which is what keeps the fast path equal to
// the general one; change the arithmetic here and not in either of them.
struct AddOp {
  static double Real(double a, double b) { return a + b; }
  // Goes through the wrapping helper because overflow of a signed + is undefined in C++.
  static int32_t Int(int32_t a, int32_t b) { return VM_WrapAdd32(a, b); }
  static int64_t Long(int64_t a, int64_t b) { return VM_WrapAdd64(a, b); }
};
struct SubOp {
  static double Real(double a, double b) { return a - b; }
  static int32_t Int(int32_t a, int32_t b) { return VM_WrapSub32(a, b); }
  static int64_t Long(int64_t a, int64_t b) { return VM_WrapSub64(a, b); }
};
// The width matters most here: int 65536 * 65536 wraps to 0, while with a long on either side it
// gives 4294967296.
struct MulOp {
  static double Real(double a, double b) { return a * b; }
  static int32_t Int(int32_t a, int32_t b) { return VM_WrapMul32(a, b); }
  static int64_t Long(int64_t a, int64_t b) { return VM_WrapMul64(a, b); }
};

// ---- fast path: both operands plain numbers ----

// Computes add, sub or mul in place when both operands are plain numbers,
// with the result the general path gives (d with i gives d, i with i gives a
// wrapped i; a variable operand makes the result a variable). False when the
// general path must run (it also reports a short stack).
template <typename Op>
inline bool PlainNumbers(uint32_t word, uint8_t** sp, CVMExec* exec) {
  // The first type in the word belongs to the item on top, which is the right operand; the left
  // one lies r1 bytes further on.
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  int32_t r1 = VM_OperandRoom(t1);
  int32_t r2 = VM_OperandRoom(t2);
  // Returns without reporting: the general path makes the same check and raises the error.
  if (!VM_StackHas(*sp, exec, r1 + r2)) return false;
  VMPlainNumber left, right;
  // Both operands are only peeked at, and *sp is written on success alone, so after a false the
  // next path finds the stack untouched.
  if (!VM_ReadPlainNumber(*sp, t1, &right) || !VM_ReadPlainNumber(*sp + r1, t2, &left)) return false;
  // The position with both items popped. Plain numbers hold no references, so they can be dropped
  // by moving the pointer, and the result is pushed below this point.
  uint8_t* top = *sp + r1 + r2;
  bool asVar = t1 == VM_TYPE_VAR || t2 == VM_TYPE_VAR;
  // Only int with int stays an integer. As soon as one side is real both are computed as doubles,
  // so 1 + 0.5 gives 1.5.
  if (left.isInt && right.isInt) {
    int32_t x = Op::Int(left.i, right.i);
    *sp = asVar ? VM_PushValue(top, RValue_MakeInt32(x)) : VM_PushI32(top, x);
  } else {
    double x = Op::Real(left.isInt ? (double)left.i : left.d, right.isInt ? (double)right.i : right.d);
    *sp = asVar ? VM_PushValue(top, RValue_MakeReal(x)) : VM_PushF64(top, x);
  }
  return true;
}

// ---- fast path: both operands strings ----

// The record of a string operand for AddStrings: a string item's (null for
// an unknown handle, which the general path reads as the empty text too), or
// a value's whose kind word is exactly a string. False for anything else.
inline bool StringOperand(const uint8_t* at, int32_t type, RefString** out) {
  // Hands out a borrowed pointer: no reference is taken, so the record lives only as long as the
  // stack item does. *out may be null even on true.
  if (type == VM_TYPE_STRING) {
    *out = VM_PeekString(at);
    return true;
  }
  if (type != VM_TYPE_VAR) return false;
  uint32_t kind;
  // The kind word sits 12 bytes into a value and the string pointer at its start. Both are copied
  // with memcpy, which makes no demand on the alignment of the stack address.
  std::memcpy(&kind, at + 12, 4);
  // An exact comparison with no masking; a kind word with anything else in it is left to the
  // general path.
  if (kind != KIND_STRING) return false;
  std::memcpy(out, at, sizeof *out);
  return true;
}

// Gives back the reference a string operand's item holds (its handle too,
// for a string item) and leaves the item inert, as VM_ReleaseOperand does.
inline void DropString(uint8_t* at, int32_t type, RefString* record) {
  // For a string item the handle is popped and then set to 0; for a value the reference is
  // released and the cell becomes undefined. Either way the stale bytes no longer name the record,
  // which may be gone by now.
  if (type == VM_TYPE_STRING) {
    VM_PopString(at, nullptr);
    VM_PokeI32(at, 0);
  } else {
    if (record != nullptr) record->Release();
    VM_PokeValue(at, RValue_MakeUndefined());
  }
}

// add of two strings (string items or string values) without the general
// path's operand records, with its result, its references and its order: the
// text made (or appended to the left record), then the right item released,
// then the left one, then the result written. False when the general path
// must run (it also reports a short stack).
inline bool AddStrings(uint32_t word, uint8_t** sp, CVMExec* exec) {
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  int32_t r1 = VM_OperandRoom(t1);
  if (!VM_StackHas(*sp, exec, r1 + VM_OperandRoom(t2))) return false;
  uint8_t* rightAt = *sp;
  uint8_t* leftAt = *sp + r1;
  RefString* right;
  RefString* left;
  // Both operands are checked before anything changes, so a mismatch on the left, as in 1 + "a",
  // still leaves the stack whole for RunTyped.
  if (!StringOperand(rightAt, t1, &right) || !StringOperand(leftAt, t2, &left)) return false;
  bool appended;
  // The flag tells whether the left item is a value, the only form for which the store that
  // follows may be considered.
  RefString* text = AddTexts(left, right, t2 == VM_TYPE_VAR, exec, &appended);
  // Only a string item needs this step, because its handle would otherwise still refer to a record
  // that now belongs to the result. A value item simply passes its reference on, so it is neither
  // released nor cleared.
  if (appended && t2 == VM_TYPE_STRING) {
    // The record's reference moves to the result; the item's handle goes.
    VM_StringHandleTake((uint32_t)VM_PeekI32(leftAt));
    VM_PokeI32(leftAt, 0);
  }
  // Must come after AddTexts, which reads the right text; releasing first could free the bytes
  // being copied.
  DropString(rightAt, t1, right);
  // After an append the left reference is the result's own. Dropping it as well would leave the
  // result pointing at a record it does not hold.
  if (!appended) DropString(leftAt, t2, left);
  uint8_t* top = leftAt + VM_OperandRoom(t2);
  // As with numbers, one value operand makes the result a value; only two string items give a
  // string item back.
  if (t1 == VM_TYPE_VAR || t2 == VM_TYPE_VAR) {
    *sp = VM_PushValue(top, RValue_MakeString(text));
  } else {
    *sp = VM_PushString(top, text);
  }
  return true;
}

// Numbers are tried first, then two strings. A mixed pair of string and number is not converted
// and reports the missing rule.
VMResult ComputeAdd(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  VMResult r;
  if (NumberPair<AddOp>(b, &r)) return r;
  if (b.Pair() == P(S, S)) {
    bool appended;
    RefString* text = AddTexts(b.left.s, b.right.s, b.left.IsVar(), exec, &appended);
    // The left operand gives up its reference because the result has taken it; without this the
    // same reference would be counted for both.
    if (appended) VM_TakeOperandString(&b.left);
    return VM_ResultS(text);
  }
  return NoRule(exec, texts);
}

VMResult ComputeSub(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  VMResult r;
  if (NumberPair<SubOp>(b, &r)) return r;
  return NoRule(exec, texts);
}

// A string can be repeated only with the number on the left, as a double or an int. With the
// string on the left, or a long as count, the pair falls through to NoRule.
VMResult ComputeMul(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  VMResult r;
  if (NumberPair<MulOp>(b, &r)) return r;
  switch (b.Pair()) {
    case P(D, S): return VM_ResultS(Repeat(b.right.s, Crt_DoubleToInt32(b.left.d)));
    // 3 with "ab" gives "ababab"; 0 or a negative count gives the empty text.
    case P(I, S): return VM_ResultS(Repeat(b.right.s, b.left.i));
    default: return NoRule(exec, texts);
  }
}

VMResult ComputeDiv(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  const VMOperand& l = b.left;
  const VMOperand& r = b.right;
  switch (b.Pair()) {
    case P(D, D):
    case P(D, I):
    case P(I, D):
    case P(D, L):
    // Real division has no zero check: by IEEE rules 1.0 / 0 gives infinity and 0.0 / 0 gives NaN.
    // This holds as soon as one side is a double, even if the divisor is an int.
    case P(L, D): return VM_ResultD(AsDouble(l) / AsDouble(r));
    case P(I, I):
      // An integer division by zero is undefined in C++, so it is caught before the quotient. For
      // valid divisors the result stays an int: 7 / 2 gives 3.
      if (r.i == 0) return DivideByZero(exec, texts);
      return VM_ResultI(VM_Quot32(l.i, r.i));
    case P(I, L):
    case P(L, I):
    case P(L, L):
      // AsLong widens the divisor whichever type it has, so one test covers all three pairs.
      if (AsLong(r) == 0) return DivideByZero(exec, texts);
      return VM_ResultL(VM_Quot64(AsLong(l), AsLong(r)));
    default: return NoRule(exec, texts);
  }
}

// The rem instruction: the integer quotient of the operands truncated first.
VMResult ComputeRem(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  // The result type follows the operands even though the work is done on integers: 7.9 with 2.5 is
  // truncated to 7 and 2, and the quotient 3 comes back as the double 3.0.
  const VMOperand& l = b.left;
  const VMOperand& r = b.right;
  switch (b.Pair()) {
    case P(D, D): {
      int64_t divisor = T(r.d);
      // The divisor must be nonzero both as a 32-bit and as a 64-bit integer. A fraction such as
      // 0.5 truncates to 0 and therefore reports a division by zero, although the double itself is
      // not zero.
      if (Crt_DoubleToInt32(r.d) == 0 || divisor == 0) return DivideByZero(exec, texts);
      return VM_ResultD((double)VM_Quot64(T(l.d), divisor));
    }
    case P(D, I):
      if (r.i == 0) return DivideByZero(exec, texts);
      return VM_ResultD((double)VM_Quot64(T(l.d), r.i));
    case P(D, L):
      if (r.l == 0) return DivideByZero(exec, texts);
      // A double with a long gives a long here, whereas a double with an int or another double
      // gives a double.
      return VM_ResultL(VM_Quot64(T(l.d), r.l));
    case P(I, D): {
      // With an int on the left the divisor is narrowed to 32 bits and the quotient taken in 32
      // bits; a long on the left uses 64.
      int32_t divisor = Crt_DoubleToInt32(r.d);
      if (divisor == 0) return DivideByZero(exec, texts);
      return VM_ResultD((double)VM_Quot32(l.i, divisor));
    }
    case P(I, I):
      if (r.i == 0) return DivideByZero(exec, texts);
      return VM_ResultI(VM_Quot32(l.i, r.i));
    case P(L, D): {
      int64_t divisor = T(r.d);
      if (Crt_DoubleToInt32(r.d) == 0 || divisor == 0) return DivideByZero(exec, texts);
      return VM_ResultD((double)VM_Quot64(l.l, divisor));
    }
    case P(I, L):
    case P(L, I):
    case P(L, L):
      if (AsLong(r) == 0) return DivideByZero(exec, texts);
      return VM_ResultL(VM_Quot64(AsLong(l), AsLong(r)));
    default: return NoRule(exec, texts);
  }
}

// The mod instruction: the remainder with the sign of the left operand.
VMResult ComputeMod(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  // Unlike rem, doubles are not truncated, so fractions count: 7 mod 2.5 is 2.0.
  const VMOperand& l = b.left;
  const VMOperand& r = b.right;
  switch (b.Pair()) {
    case P(D, D):
    case P(I, D):
    case P(L, D):
      // The limit is absolute: a divisor closer to zero than 1e-10, on either side, is treated as
      // zero. A NaN divisor fails the comparison and goes on to the remainder.
      if (std::fabs(r.d) < 1e-10) return DivideByZero(exec, texts);
      return VM_ResultD(VM_RealRemainder(AsDouble(l), r.d));
    case P(D, I):
    case P(D, L):
      // An int or long divisor cannot be a tiny fraction, so an exact test for zero is enough.
      if (AsLong(r) == 0) return DivideByZero(exec, texts);
      return VM_ResultD(VM_RealRemainder(l.d, AsDouble(r)));
    case P(I, I):
      if (r.i == 0) return DivideByZero(exec, texts);
      // The sign follows the left operand: -7 mod 3 is -1, and 7 mod -3 is 1.
      return VM_ResultI(VM_Rem32(l.i, r.i));
    case P(I, L):
    case P(L, I):
    case P(L, L):
      if (AsLong(r) == 0) return DivideByZero(exec, texts);
      return VM_ResultL(VM_Rem64(AsLong(l), AsLong(r)));
    default: return NoRule(exec, texts);
  }
}

enum class BitOp { And, Or, Xor };

// The operator is a template argument, so each instance of ComputeBits is compiled for one
// operator. Xor has no test of its own and is what remains after And and Or.
template <BitOp kOp>
int64_t Bits(int64_t a, int64_t b) {
  if constexpr (kOp == BitOp::And) return a & b;
  if constexpr (kOp == BitOp::Or) return a | b;
  return a ^ b;
}

template <BitOp kOp>
VMResult ComputeBits(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  const VMOperand& l = b.left;
  const VMOperand& r = b.right;
  switch (b.Pair()) {
    // Doubles are truncated to 64-bit integers, combined and turned back: 6.7 & 3.2 becomes 6 & 3
    // = 2, returned as 2.0.
    case P(D, D): return VM_ResultD((double)Bits<kOp>(T(l.d), T(r.d)));
    case P(D, I):
    case P(D, L): return VM_ResultD((double)Bits<kOp>(T(l.d), AsLong(r)));
    case P(I, D):
    case P(L, D): return VM_ResultD((double)Bits<kOp>(AsLong(l), T(r.d)));
    // The ints are sign-extended to 64 bits for Bits and cut back to 32. The low half is the same
    // as a direct 32-bit operation, so -1 & 5 is 5.
    case P(I, I): return VM_ResultI((int32_t)Bits<kOp>(l.i, r.i));
    case P(I, L):
    case P(L, I):
    case P(L, L): return VM_ResultL(Bits<kOp>(AsLong(l), AsLong(r)));
    case P(D, B):
    case P(B, D): {
      // Bool pairs are accepted only with a double or another bool, and for xor only with another
      // bool. An int or a long with a bool reaches the default case.
      if constexpr (kOp == BitOp::Xor) return NoRule(exec, texts);
      // Either side may be the double, so the operands are sorted by type first; and and or give
      // the same result in both orders.
      double d = l.norm == D ? l.d : r.d;
      int32_t flag = l.norm == B ? l.i : r.i;
      // The flag serves as an integer mask, so true keeps only the lowest bit: 7.0 & true is 1.0
      // and 6.0 & true is 0.0. For or, true sets that bit: 6.0 | true is 7.0.
      if constexpr (kOp == BitOp::And) return VM_ResultD((double)(T(d) & (int64_t)flag));
      return VM_ResultD((double)(T(d) | (flag == 1 ? 1 : 0)));
    }
    case P(B, B): {
      // Any nonzero item counts as true, so the operands are reduced to bools first; comparing the
      // raw integers would make 1 and 2 differ.
      bool x = l.i != 0, y = r.i != 0;
      if constexpr (kOp == BitOp::And) return VM_ResultB(x && y);
      if constexpr (kOp == BitOp::Or) return VM_ResultB(x || y);
      return VM_ResultB(x != y);
    }
    default: return NoRule(exec, texts);
  }
}

// The shifts of vm_operands.h by their short names.
int64_t ShiftLeft64(int64_t x, uint32_t count) { return VM_ShiftLeft64(x, count); }
int64_t ShiftRight64(int64_t x, uint32_t count) { return VM_ShiftRight64(x, count); }
int32_t ShiftLeft32(int32_t x, uint32_t count) { return VM_ShiftLeft32(x, count); }
int32_t ShiftRight32(int32_t x, uint32_t count) { return VM_ShiftRight32(x, count); }
uint32_t Low32(int64_t v) { return VM_Low32(v); }

VMResult ComputeShl(VMBinary& b, uint32_t, CVMExec* exec, const VMOperatorTexts& texts) {
  // The width of the shift is set by the left operand: an int with a double or an int count is
  // shifted in 32 bits, a double or a long in 64. A long count widens an int to 64 bits as well.
  // The count itself is always cut to its low 32 bits.
  const VMOperand& l = b.left;
  const VMOperand& r = b.right;
  switch (b.Pair()) {
    case P(D, D): return VM_ResultD((double)ShiftLeft64(T(l.d), Low32(T(r.d))));
    case P(D, I):
    case P(D, L): return VM_ResultD((double)ShiftLeft64(T(l.d), Low32(AsLong(r))));
    case P(I, D): return VM_ResultD((double)ShiftLeft32(l.i, Low32(T(r.d))));
    case P(I, I): return VM_ResultI(ShiftLeft32(l.i, (uint32_t)r.i));
    case P(L, D): return VM_ResultD((double)ShiftLeft64(l.l, Low32(T(r.d))));
    case P(I, L):
    case P(L, I):
    case P(L, L): return VM_ResultL(ShiftLeft64(AsLong(l), Low32(AsLong(r))));
    default: return NoRule(exec, texts);
  }
}

// Bit 15 of the instruction: clear the top bit of the shifted result.
VMResult ComputeShr(VMBinary& b, uint32_t word, CVMExec* exec, const VMOperatorTexts& texts) {
  const VMOperand& l = b.left;
  const VMOperand& r = b.right;
  // This is why Compute functions receive the instruction word; the other ones ignore it.
  bool clearTop = (word & 0x8000u) != 0;
  // The mask is applied after the shift and clears a single bit whatever the count: a 32-bit
  // result 0xFFFFFFFC becomes 0x7FFFFFFC. Without the flag the mask is all ones and changes
  // nothing.
  uint64_t mask64 = clearTop ? 0x7FFFFFFFFFFFFFFFull : ~0ull;
  uint32_t mask32 = clearTop ? 0x7FFFFFFFu : ~0u;
  switch (b.Pair()) {
    case P(D, D): return VM_ResultD((double)((uint64_t)ShiftRight64(T(l.d), Low32(T(r.d))) & mask64));
    case P(D, I):
    case P(D, L): return VM_ResultD((double)((uint64_t)ShiftRight64(T(l.d), Low32(AsLong(r))) & mask64));
    case P(I, D): return VM_ResultD((double)((uint32_t)ShiftRight32(l.i, Low32(T(r.d))) & mask32));
    case P(I, I): return VM_ResultI((int32_t)((uint32_t)ShiftRight32(l.i, (uint32_t)r.i) & mask32));
    case P(I, L): return VM_ResultL((int64_t)((uint64_t)ShiftRight64(l.i, Low32(r.l)) & mask64));
    case P(L, D): return VM_ResultD((double)((uint64_t)ShiftRight64(l.l, Low32(T(r.d))) & mask64));
    case P(L, I): return VM_ResultL((int64_t)(Low32(ShiftRight64(l.l, (uint32_t)r.i)) & mask32));
    case P(L, L): return VM_ResultL((int64_t)((uint64_t)ShiftRight64(l.l, Low32(r.l)) & mask64));
    default: return NoRule(exec, texts);
  }
}

// ---- object-model forms ----

// The NaN that the object model writes for a NaN result.
double ObjectNaN() {
  // Every bit but the sign is set: an all-ones exponent with a nonzero fraction is a NaN. The bits
  // are copied with memcpy because reading an integer through a double pointer is undefined.
  uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

using Conversion = int32_t (*)(RValue* out, RValue* value);

// The messages of one object-model operator: an unset operand raises a ReferenceError, one that
// cannot be converted a TypeError.
struct ObjectTexts {
  const char* unsetLeft;
  const char* unsetRight;
  const char* typeLeft;
  const char* typeRight;
};

// Converts one value to a number: 0 done (*out set), else stopped (a
// TypeError was raised for 1, or an exception is under way for 2).
int32_t ToNumberOrThrow(CVMExec* exec, Conversion convert, RValue* value, const char* typeText, double* out) {
  // Starts as undefined so that it can be freed at the end even if the conversion wrote nothing.
  RValue n = RValue_MakeUndefined();
  int32_t code = convert(&n, value);
  if (code == 0) {
    *out = n.val;
  } else if (code == 1) {
    // Raised for code 1 only. With code 2 an exception is already on its way, and a second one
    // must not take its place.
    VM_ThrowTypeError(exec, typeText);
  }
  RValue_Free(&n);
  return code;
}

// Reads both operands, checks for unset ones (left first), converts the left
// then the right one. True with both numbers; false when the handler stops.
bool ObjectNumbers(VMObjectBinary& ob, CVMExec* exec, const ObjectTexts& texts, Conversion convertLeft,
                   Conversion convertRight, double* a, double* b) {
  // Both operands are checked before either is converted, so a missing right one stops the
  // operator with the left one still unconverted.
  if (ob.left.Kind() == KIND_UNSET) {
    VM_ThrowReferenceError(exec, texts.unsetLeft);
    return false;
  }
  if (ob.right.Kind() == KIND_UNSET) {
    VM_ThrowReferenceError(exec, texts.unsetRight);
    return false;
  }
  // A failure on the left returns at once, so the right operand is not converted and a single
  // error is raised.
  if (ToNumberOrThrow(exec, convertLeft, &ob.left, texts.typeLeft, a) != 0) return false;
  return ToNumberOrThrow(exec, convertRight, &ob.right, texts.typeRight, b) == 0;
}

using NumberOp = double (*)(double a, double b, uint32_t word);

// The common object-model binary form: numbers in, a number value out.
uint8_t* RunObjectNumbers(uint32_t word, uint8_t* sp, CVMExec* exec, const char* handler,
                          const ObjectTexts& texts, Conversion convertLeft, Conversion convertRight,
                          NumberOp op) {
  // Every conversion the handler will call has to be present; the list says which ones are. If the
  // object model is not ready the stack is returned unchanged.
  if (!VM_ObjectModelReady(exec, handler, {convertLeft != nullptr, convertRight != nullptr})) return sp;
  VMObjectBinary ob;
  if (!VM_ReadObjectBinary(word, sp, exec, &ob)) return sp;
  double a = 0.0, b = 0.0;
  // Starts as the stack with both operands popped. If a check or a conversion fails, this is what
  // is returned: the operands are gone and no result is pushed.
  uint8_t* result = ob.top;
  if (ObjectNumbers(ob, exec, texts, convertLeft, convertRight, &a, &b)) {
    result = VM_PushValue(ob.top, RValue_MakeReal(op(a, b, word)));
  }
  // Reached on success and failure alike, after the last use of the operands.
  ob.Release();
  return result;
}

// The ECMAScript remainder.
double ObjectRemainder(double a, double b) {
  // The zero divisor is tested before the zero dividend, so 0 % 0 is NaN and not 0. Past the next
  // line, 5 % infinity returns 5, and a zero dividend comes back with its sign.
  if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0.0) return ObjectNaN();
  if (std::isinf(b) || a == 0.0) return a;
  return VM_RealRemainder(a, b);
}

// Adds as script `+` does: both sides become primitives, then either one being a string makes the
// result a text, otherwise both become numbers. So "1" + 2 gives "12" while 1 + 2 gives 3. Each
// step stops the chain when it fails, and all paths meet at the releases at the end.
uint8_t* ObjectAdd(uint32_t word, uint8_t* sp, CVMExec* exec) {
  const VMObjectModelOps& om = g_VMObjectModel;
  if (!VM_ObjectModelReady(exec, "DoAdd", {om.toPrimitive != nullptr, om.toString != nullptr, om.toNumber != nullptr})) {
    return sp;
  }
  VMObjectBinary ob;
  if (!VM_ReadObjectBinary(word, sp, exec, &ob)) return sp;
  uint8_t* result = ob.top;
  // Undefined from the start, because they are freed at the end whichever branch was taken,
  // including those that never convert.
  RValue pl = RValue_MakeUndefined(), pr = RValue_MakeUndefined();
  int32_t code;
  if (ob.left.Kind() == KIND_UNSET) {
    VM_ThrowReferenceError(exec, "could not find variable before '+' operator");
  } else if (ob.right.Kind() == KIND_UNSET) {
    VM_ThrowReferenceError(exec, "could not find variable after '+' operator");
  } else if ((code = om.toPrimitive(&pl, &ob.left, KIND_UNSET)) != 0) {
    if (code == 1) VM_ThrowTypeError(exec, "Could not convert left-hand-side of add operator to a primitive");
  } else if ((code = om.toPrimitive(&pr, &ob.right, KIND_UNSET)) != 0) {
    if (code == 1) VM_ThrowTypeError(exec, "Could not convert right-hand-side of add operator to a primitive");
  } else if (pl.Kind() == KIND_STRING || pr.Kind() == KIND_STRING) {
    // A primitive always converts to text.
    RValue sl, sr;
    // Both are declared without a value, so they are put into a defined released state before
    // toString writes to them.
    RValue_SetReleased(&sl);
    RValue_SetReleased(&sr);
    om.toString(&sl, &pl);
    om.toString(&sr, &pr);
    RValue v = RValue_MakeUndefined();
    // Always builds a new record and never appends, so freeing sl and sr below cannot touch the
    // result. A conversion that did not yield a string counts as the empty text.
    v.str = Concatenate(sl.Kind() == KIND_STRING ? sl.str : nullptr, sr.Kind() == KIND_STRING ? sr.str : nullptr);
    v.kind = KIND_STRING;
    result = VM_PushValue(ob.top, v);
    RValue_Free(&sl);
    RValue_Free(&sr);
  } else {
    double a = 0.0, b = 0.0;
    // The && keeps the order: the right side is converted only after the left one succeeded.
    if (ToNumberOrThrow(exec, om.toNumber, &pl, "Could not convert left-hand-side of add operator to a number", &a) == 0 &&
        ToNumberOrThrow(exec, om.toNumber, &pr, "Could not convert right-hand-side of add operator to a number", &b) == 0) {
      result = VM_PushValue(ob.top, RValue_MakeReal(a + b));
    }
  }
  RValue_Free(&pl);
  RValue_Free(&pr);
  ob.Release();
  return result;
}

// A unary object-model form: the operand converted to a number.
uint8_t* ObjectUnaryNumber(uint32_t word, uint8_t* sp, CVMExec* exec, const char* handler, const char* unsetText,
                           const char* typeText, Conversion convert, double (*op)(double)) {
  // The unary counterpart of RunObjectNumbers: the same order of readiness, read, unset check,
  // conversion and release, and on failure the operand is popped with nothing in its place.
  if (!VM_ObjectModelReady(exec, handler, {convert != nullptr})) return sp;
  RValue v;
  uint8_t* top;
  if (!VM_ReadObjectUnary(word, sp, exec, &v, &top)) return sp;
  uint8_t* result = top;
  double x = 0.0;
  if (v.Kind() == KIND_UNSET) {
    VM_ThrowReferenceError(exec, unsetText);
  } else if (ToNumberOrThrow(exec, convert, &v, typeText, &x) == 0) {
    result = VM_PushValue(top, RValue_MakeReal(op(x)));
  }
  RValue_Free(&v);
  return result;
}

// Goes through 64 bits and keeps the low 32, so an unsigned result survives: 4294967295.0 becomes
// the bit pattern 0xFFFFFFFF, which is -1. Casting such a double straight to int32_t would be
// undefined.
int32_t ToInt32Bits(double x) { return (int32_t)(uint32_t)(uint64_t)T(x); }

// Used by mode 2 of DoAdd; the "# 2" tells its messages from those of ObjectAdd.
const ObjectTexts kObjAdd2 = {"could not find variable before '+'", "could not find variable after '+'",
                              "Could not convert left-hand-side of add operator to a number # 2",
                              "Could not convert right-hand-side of add operator to a number # 2"};
const ObjectTexts kObjSub = {"could not find variable before '-'", "could not find variable after '-'",
                             "Could not convert left-hand-side of subtraction operator to a number",
                             "Could not convert right-hand-side of subtraction operator to a number"};
const ObjectTexts kObjMul = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                             "Could not convert left-hand-side of '*' operator to a number",
                             "Could not convert right-hand-side of '*' operator to a number"};
const ObjectTexts kObjDiv = {"could not find lhs variable on div", "could not find lhs variable on div",
                             "Could not convert left-hand-side of '/' operator to a number",
                             "Could not convert right-hand-side of '/' operator to a number"};
const ObjectTexts kObjMod = {"could not find lhs variable on mod", "could not find lhs variable on mod",
                             "Could not convert left-hand-side of '%' operator to a number",
                             "Could not convert right-hand-side of '%' operator to a number"};
const ObjectTexts kObjAnd = {"could not find variable before '&'", "could not find variable after '&'",
                             "DoAnd - could not convert lhs expr to a number",
                             "DoAnd - could not convert rhs expr to a number"};
const ObjectTexts kObjOr = {"could not find variable before '|'", "could not find variable after '|'",
                            "DoOr - could not convert lhs expr to a number",
                            "DoOr - could not convert rhs expr to a number"};
const ObjectTexts kObjXor = {"could not find variable before '^'", "could not find variable after '^'",
                             "DoXor - could not convert lhs expr to a number",
                             "DoXor - could not convert rhs expr to a number"};
const ObjectTexts kObjShl = {"could not find variable before '<<'", "could not find variable after '<<'",
                             "DoShl - could not convert lhs expr to a number",
                             "DoShl - could not convert rhs expr to a number"};
const ObjectTexts kObjShr = {"could not find variable before '>>'", "could not find variable after '>>'",
                             "DoShr - could not convert lhs expr to a number",
                             "DoShr - could not convert rhs expr to a number"};

// ---- typed unary operators (in place) ----

void PokeF32(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

}  // namespace

// Mode 1 is the object-model form. Otherwise the fast path is tried and, if it declines, the
// general one runs on the same untouched stack.
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) == 1) {
    return RunObjectNumbers(word, sp, exec, "DoMul", kObjMul, g_VMObjectModel.toNumber, g_VMObjectModel.toNumber,
                            [](double a, double b, uint32_t) { return a * b; });
  }
  if (PlainNumbers<MulOp>(word, &sp, exec)) return sp;
  return RunTyped(word, sp, exec, kMulTexts, ComputeMul);
}

// Mode 1 may join texts, mode 2 converts both sides to numbers whatever they are, and the rest are
// the typed forms.
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t mode = VM_WordMode(word);
  if (mode == 1) return ObjectAdd(word, sp, exec);
  if (mode == 2) {
    return RunObjectNumbers(word, sp, exec, "DoAdd", kObjAdd2, g_VMObjectModel.toNumber, g_VMObjectModel.toNumber,
                            [](double a, double b, uint32_t) { return a + b; });
  }
  // Either fast path moves sp only when it succeeds, so each attempt and finally RunTyped start
  // from the same stack.
  if (PlainNumbers<AddOp>(word, &sp, exec) || AddStrings(word, &sp, exec)) return sp;
  return RunTyped(word, sp, exec, kAddTexts, ComputeAdd);
}

uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) == 1) {
    return RunObjectNumbers(word, sp, exec, "DoSub", kObjSub, g_VMObjectModel.toNumber, g_VMObjectModel.toNumber,
                            [](double a, double b, uint32_t) { return a - b; });
  }
  if (PlainNumbers<SubOp>(word, &sp, exec)) return sp;
  return RunTyped(word, sp, exec, kSubTexts, ComputeSub);
}

uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t mode = VM_WordMode(word);
  if (mode == 1) {
    // Subtracting from -0.0 rather than 0.0 gives zero the right sign: -0.0 - 0.0 is -0.0, where
    // 0.0 - 0.0 would be +0.0. A NaN is replaced by the object model's own pattern.
    return ObjectUnaryNumber(word, sp, exec, "DoNeg", "could not find lhs variable in unary-",
                             "Unary - could not convert expr to a number", g_VMObjectModel.toNumber,
                             [](double x) { return std::isnan(x) ? ObjectNaN() : -0.0 - x; });
  }
  if (mode == 2) {
    // Mode 2 negates nothing: it returns the converted number as it is, which is unary plus.
    return ObjectUnaryNumber(word, sp, exec, "DoNeg", "could not find lhs variable in unary - #2",
                             "Unary - could not convert expr to a number", g_VMObjectModel.toNumber,
                             [](double x) { return x; });
  }
  int32_t type = VM_WordT1(word);
  // The typed forms rewrite the item where it lies, so sp does not move and nothing is pushed;
  // only the room for one operand has to be there.
  if (!VM_StackHas(sp, exec, VM_OperandRoom(type))) return VM_StackUnderflow(sp, exec);
  switch (type) {
    case VM_TYPE_DOUBLE: VM_PokeF64(sp, -0.0 - VM_PeekF64(sp)); break;
    case VM_TYPE_FLOAT: PokeF32(sp, -0.0f - VM_PeekF32(sp)); break;
    case VM_TYPE_INT:
    // A bool item is negated as an int, so true (1) becomes -1. The smallest int has no positive
    // counterpart and wraps.
    case VM_TYPE_BOOL: VM_PokeI32(sp, VM_WrapNeg32(VM_PeekI32(sp))); break;
    case VM_TYPE_LONG: VM_PokeI64(sp, VM_WrapNeg64(VM_PeekI64(sp))); break;
    case VM_TYPE_STRING: VM_Error(exec, "DoNeg ::" VM_STRING_TEXT); break;
    case VM_TYPE_VAR: {
      // Only the payload of the value is overwritten below; the kind word stays, so an int value
      // remains an int value.
      RValue v = VM_PeekValue(sp);
      switch (v.kind) {
        case KIND_NUMBER:
        case KIND_BOOL: VM_PokeF64(sp, -0.0 - v.val); break;
        case KIND_INT32: VM_PokeI32(sp, VM_WrapNeg32(v.v32)); break;
        case KIND_INT64: VM_PokeI64(sp, VM_WrapNeg64(v.v64)); break;
        case KIND_STRING: VM_Error(exec, "DoNeg :1:" VM_STRING_TEXT); break;
        case KIND_ARRAY: VM_Error(exec, "DoNeg :1: illegal array use"); break;
        case KIND_PTR: VM_Error(exec, "DoNeg :1: illegal pointer use"); break;
        case KIND_UNDEFINED: VM_Error(exec, "DoNeg :1: undefined value"); break;
        default: VM_Error(exec, "DoNeg :1: Malformed variable"); break;
      }
      break;
    }
    default: break;  // no item type: nothing to negate
  }
  return sp;
}

// Goes straight to RunTyped without a fast path; the test for a zero divisor is made in
// ComputeDiv.
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) == 1) {
    return RunObjectNumbers(word, sp, exec, "DoDiv", kObjDiv, g_VMObjectModel.toNumber, g_VMObjectModel.toNumber,
                            [](double a, double b, uint32_t) { return a / b; });
  }
  return RunTyped(word, sp, exec, kDivTexts, ComputeDiv);
}

// Has no object-model form, so the mode bits are not looked at.
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return RunTyped(word, sp, exec, kRemTexts, ComputeRem);
}

uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) == 1) {
    return RunObjectNumbers(word, sp, exec, "DoMod", kObjMod, g_VMObjectModel.toNumber, g_VMObjectModel.toNumber,
                            [](double a, double b, uint32_t) { return ObjectRemainder(a, b); });
  }
  return RunTyped(word, sp, exec, kModTexts, ComputeMod);
}

uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) != 0) {
    // The operands are converted to 32-bit integers but arrive as doubles, so ToInt32Bits brings
    // back their bits before the operation: -1 & 255 is 255. DoOr and DoXor work the same way.
    return RunObjectNumbers(word, sp, exec, "DoAnd", kObjAnd, g_VMObjectModel.toInt32, g_VMObjectModel.toInt32,
                            [](double a, double b, uint32_t) { return (double)(ToInt32Bits(a) & ToInt32Bits(b)); });
  }
  return RunTyped(word, sp, exec, kAndTexts, ComputeBits<BitOp::And>);
}

uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) != 0) {
    return RunObjectNumbers(word, sp, exec, "DoOr", kObjOr, g_VMObjectModel.toInt32, g_VMObjectModel.toInt32,
                            [](double a, double b, uint32_t) { return (double)(ToInt32Bits(a) | ToInt32Bits(b)); });
  }
  return RunTyped(word, sp, exec, kOrTexts, ComputeBits<BitOp::Or>);
}

uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) != 0) {
    return RunObjectNumbers(word, sp, exec, "DoXor", kObjXor, g_VMObjectModel.toInt32, g_VMObjectModel.toInt32,
                            [](double a, double b, uint32_t) { return (double)(ToInt32Bits(a) ^ ToInt32Bits(b)); });
  }
  return RunTyped(word, sp, exec, kXorTexts, ComputeBits<BitOp::Xor>);
}

// Covers three operations: mode 1 is logical not, mode 2 the object-model `~`, and the rest invert
// typed items in place.
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t mode = VM_WordMode(word);
  if (mode == 1) {
    // Logical not: a raw bool item.
    if (!VM_ObjectModelReady(exec, "DoNot", {g_VMObjectModel.toBoolean != nullptr})) return sp;
    RValue v;
    uint8_t* top;
    if (!VM_ReadObjectUnary(word, sp, exec, &v, &top)) return sp;
    uint8_t* result = top;
    if (v.Kind() == KIND_UNSET) {
      VM_ThrowReferenceError(exec, "could not find lhs variable in logical not");
    } else {
      // The result is a raw 32-bit item and not a value, unlike the other object-model forms, so
      // the code after it must read a bool item.
      result = VM_PushI32(top, g_VMObjectModel.toBoolean(&v) ? 0 : 1);
    }
    RValue_Free(&v);
    return result;
  }
  if (mode == 2) {
    return ObjectUnaryNumber(word, sp, exec, "DoNot", "could not find lhs variable in binary not",
                             "Unary ~ could not convert expr to a number", g_VMObjectModel.toInt32,
                             [](double x) { return (double)~ToInt32Bits(x); });
  }
  int32_t type = VM_WordT1(word);
  if (!VM_StackHas(sp, exec, VM_OperandRoom(type))) return VM_StackUnderflow(sp, exec);
  switch (type) {
    // Truncated first, so 5.7 becomes 5 and then -6.0. The float case below does the same in 32
    // bits.
    case VM_TYPE_DOUBLE: VM_PokeF64(sp, (double)~T(VM_PeekF64(sp))); break;
    case VM_TYPE_FLOAT: PokeF32(sp, (float)~Crt_DoubleToInt32((double)VM_PeekF32(sp))); break;
    case VM_TYPE_INT: VM_PokeI32(sp, ~VM_PeekI32(sp)); break;
    case VM_TYPE_LONG: VM_PokeI64(sp, ~VM_PeekI64(sp)); break;
    // A bool is inverted logically: ~1 would be -2, which still counts as true.
    case VM_TYPE_BOOL: VM_PokeI32(sp, VM_PeekI32(sp) == 0 ? 1 : 0); break;
    case VM_TYPE_STRING: VM_Error(exec, "DoNot ::" VM_STRING_TEXT); break;
    case VM_TYPE_VAR: {
      RValue v = VM_PeekValue(sp);
      switch (v.kind) {
        case KIND_NUMBER:
        case KIND_BOOL: VM_PokeF64(sp, (double)~T(v.val)); break;
        case KIND_INT32: VM_PokeI32(sp, ~v.v32); break;
        case KIND_INT64: VM_PokeI64(sp, ~v.v64); break;
        case KIND_STRING: VM_Error(exec, "DoNot ::" VM_STRING_TEXT); break;
        case KIND_ARRAY: VM_Error(exec, "DoNot :: illegal array use"); break;
        default: VM_Error(exec, "DoNot :: Malformed variable"); break;
      }
      break;
    }
    default: break;  // no item type: nothing to invert
  }
  return sp;
}

uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) != 0) {
    return RunObjectNumbers(word, sp, exec, "DoShl", kObjShl, g_VMObjectModel.toInt32, g_VMObjectModel.toInt32,
                            [](double a, double b, uint32_t) {
                              // The count is passed as unsigned, so a negative one arrives as a
                              // large number and VM_ShiftLeft32 deals with it.
                              return (double)ShiftLeft32(ToInt32Bits(a), (uint32_t)ToInt32Bits(b));
                            });
  }
  return RunTyped(word, sp, exec, kShlTexts, ComputeShl);
}

uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (VM_WordMode(word) != 0) {
    // The same bit 15 that ComputeShr reads; here it selects `>>>`, a shift that fills with zeros,
    // instead of one that keeps the sign.
    bool logical = (word & 0x8000u) != 0;
    Conversion left = logical ? g_VMObjectModel.toUint32 : g_VMObjectModel.toInt32;
    if (logical) {
      return RunObjectNumbers(word, sp, exec, "DoShr", kObjShr, left, g_VMObjectModel.toUint32,
                              [](double a, double b, uint32_t) {
                                // The count is taken modulo 32, so 33 shifts by 1; in C++ a shift
                                // by 32 or more would be undefined. The left side is unsigned, so
                                // -1 >>> 0 gives 4294967295.
                                return (double)((uint32_t)ToInt32Bits(a) >> ((uint32_t)ToInt32Bits(b) & 31));
                              });
    }
    return RunObjectNumbers(word, sp, exec, "DoShr", kObjShr, left, g_VMObjectModel.toUint32,
                            [](double a, double b, uint32_t) {
                              // The left side is signed here, having come through toInt32, and
                              // only the count is unsigned.
                              return (double)ShiftRight32(ToInt32Bits(a), (uint32_t)ToInt32Bits(b));
                            });
  }
  return RunTyped(word, sp, exec, kShrTexts, ComputeShr);
}
