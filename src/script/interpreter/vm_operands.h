// Operand handling shared by the operator handlers (arithmetic, bitwise,
// division, conversion, comparison): reading typed stack items, looking
// inside variable operands, releasing what the operands held, writing the
// result slot, and the calls into the script-object model that the
// object-model forms of the operators make.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/crt_compat.h"
#include "core/rvalue.h"
#include "script/value_compare.h"
#include "script/interpreter/vm_exec.h"

// ---- operand classes ----

// What an operand computes as: a data type code (VM_TYPE_DOUBLE ..
// VM_TYPE_STRING, VM_TYPE_UNDEFINED for the comparison's undefined, 7 and 15
// for the item types no operator has a rule for), or one of the failure
// classes below (a variable whose kind the operator cannot use).
enum : int32_t {
  VMO_NONE = 14,           // a type without a stack item (8-14): no rule, no room
  VMO_FAIL_ARRAY = 16,
  VMO_FAIL_POINTER = 17,
  VMO_FAIL_UNDEFINED = 18,
  VMO_FAIL_MALFORMED = 19,
  VMO_FAIL_UNSET = 20,     // conversion only: a variable that was never set
};

// How a variable operand is looked at (the three families differ).
enum class VMOperandRule {
  Arithmetic,  // number/bool as d, int32 as i, int64 as l, string as s
  Conversion,  // also undefined/null as b, unset reported apart
  Comparison,  // arrays, pointers and objects by identity, undefined kept
};

struct VMOperand {
  uint8_t* at = nullptr;  // the item on the stack
  int32_t type = 0;       // the type the instruction names
  int32_t room = 0;       // bytes the item takes on the stack
  int32_t norm = 0;       // what it computes as (see above)
  double d = 0.0;
  float f = 0.0f;
  int32_t i = 0;
  int64_t l = 0;
  RefString* s = nullptr;  // d/f/i/l/b/s payloads by norm (b in i)
  RValue var{};            // a variable operand: its whole record
  bool IsVar() const { return type == VM_TYPE_VAR; }
  bool Failed() const { return norm >= VMO_FAIL_ARRAY; }
};

// Stack room of an item of the given type as the operators count it: d, l 8;
// f, i, b, s, ds 4; v 16; e 4 (as pushed); the types without items 0.
inline int32_t VM_OperandRoom(int32_t type) { return VM_StackItemSize(type); }

// A plain number operand, read for the operators' fast paths: a d item, an i
// item, or a variable whose kind word is exactly a number or an int32.
// Anything else takes the general path.
struct VMPlainNumber {
  double d;
  int32_t i;
  bool isInt;
};

inline bool VM_ReadPlainNumber(const uint8_t* at, int32_t type, VMPlainNumber* out) {
  switch (type) {
    case VM_TYPE_DOUBLE:
      out->d = VM_PeekF64(at);
      out->isInt = false;
      return true;
    case VM_TYPE_INT:
      out->i = VM_PeekI32(at);
      out->isInt = true;
      return true;
    case VM_TYPE_VAR: {
      uint32_t kind;
      std::memcpy(&kind, at + 12, 4);
      if (kind == KIND_INT32) {
        out->i = VM_PeekI32(at);
        out->isInt = true;
        return true;
      }
      if (kind != KIND_NUMBER) return false;
      out->d = VM_PeekF64(at);
      out->isInt = false;
      return true;
    }
    default:
      return false;
  }
}

// Reads the item of `type` at `at` and looks inside a variable by the rule.
// Nothing is released or changed on the stack.
void VM_ReadOperand(VMOperand* op, uint8_t* at, int32_t type, VMOperandRule rule);

// Releases what the item held (the string handle and its reference, or the
// variable's string/array reference) and leaves the item inert.
void VM_ReleaseOperand(VMOperand* op);

// Takes the string reference a string operand holds (raw item or variable)
// out of its item, for a result that keeps the record; the item is left
// inert. Null when the operand holds no record.
RefString* VM_TakeOperandString(VMOperand* op);

// Both operands of a binary operator: T1 (right, on top) and T2 (left).
struct VMBinary {
  VMOperand right;
  VMOperand left;
  uint8_t* top = nullptr;  // the position above both items
  bool asVar = false;      // either named type is v: the result is a variable
  int32_t Pair() const { return (left.norm << 4) | right.norm; }
};

// Reads both operands of word. False (after the "Stack underflow" report)
// when they do not lie above the running frame.
bool VM_ReadBinary(uint32_t word, uint8_t* sp, CVMExec* exec, VMOperandRule rule, VMBinary* out);

// A computed value and its type (VM_TYPE_DOUBLE, _INT, _LONG, _BOOL,
// _STRING; VM_TYPE_UNDEFINED when an error left no value).
struct VMResult {
  int32_t type = VM_TYPE_UNDEFINED;
  double d = 0.0;
  int32_t i = 0;
  int64_t l = 0;
  RefString* s = nullptr;  // owns one reference
};
inline VMResult VM_ResultD(double v) { VMResult r; r.type = VM_TYPE_DOUBLE; r.d = v; return r; }
inline VMResult VM_ResultI(int32_t v) { VMResult r; r.type = VM_TYPE_INT; r.i = v; return r; }
inline VMResult VM_ResultL(int64_t v) { VMResult r; r.type = VM_TYPE_LONG; r.l = v; return r; }
inline VMResult VM_ResultB(int32_t v) { VMResult r; r.type = VM_TYPE_BOOL; r.i = v; return r; }
inline VMResult VM_ResultS(RefString* s) { VMResult r; r.type = VM_TYPE_STRING; r.s = s; return r; }

// Writes the result ending at top: a 16-byte variable (payload and kind)
// when asVar, else a raw item of the result's type (an undefined result as
// a raw 4-byte zero). Returns the new stack pointer.
uint8_t* VM_WriteResult(uint8_t* top, bool asVar, const VMResult& result);

// Releases both operands and writes the result in their place.
uint8_t* VM_FinishBinary(VMBinary* b, const VMResult& result);

// ---- error texts ----

// The texts an operator reports for operands it cannot use; index 0 is the
// right-hand (top) operand, 1 the left-hand one. A null entry means the
// operator takes that operand.
struct VMOperatorTexts {
  const char* rawString[2];
  const char* varString[2];
  const char* array[2];
  const char* pointer[2];
  const char* undefinedValue[2];
  const char* malformed[2];
  const char* noRule;
  const char* divideByZero;
};

// The text for an operand that failed (or a raw string the operator does not
// take), or null when the operand can be used.
const char* VM_OperandErrorText(const VMOperand& op, int side, const VMOperatorTexts& texts);

// Reports the first unusable operand of b (the right-hand one first). True
// when one was reported.
bool VM_ReportOperandErrors(const VMBinary& b, const VMOperatorTexts& texts, CVMExec* exec);

// The typed comparison of a number difference x = left - right with the
// epsilon, by comparison kind (1 <, 2 <=, 3 ==, 4 !=, 5 >=, 6 >; others false).
inline bool VM_CompareDifference(double x, int32_t kind) {
  double e = g_MathEpsilon;
  switch (kind) {
    case 1: return x < -e;
    case 2: return x <= e;
    case 3: return -e <= x && x <= e;
    case 4: return x < -e || x > e;
    case 5: return x >= -e;
    case 6: return x > e;
    default: return false;
  }
}

// The typed comparison of two texts by comparison kind (as
// VM_CompareDifference): bytewise up to the first zero byte; a missing
// record or text equals the empty text and lies above any other.
inline bool VM_CompareTexts(const RefString* left, const RefString* right, int32_t kind) {
  const char* a = (left && left->text) ? left->text : nullptr;
  const char* b = (right && right->text) ? right->text : nullptr;
  int k;
  if (a && b) {
    // Texts that differ in their first byte (most compares of one character
    // with another) are decided there, as strcmp decides them: by that
    // byte's unsigned value; the rest go on past it.
    const unsigned char first = (unsigned char)a[0], other = (unsigned char)b[0];
    if (first != other) {
      k = first < other ? -1 : 1;
    } else {
      k = first == 0 ? 0 : std::strcmp(a + 1, b + 1);
    }
  } else if (!a && !b) {
    k = 0;
  } else {
    const char* present = a ? a : b;
    k = present[0] == '\0' ? 0 : 1;
  }
  switch (kind) {
    case 1: return k < 0;
    case 2: return k <= 0;
    case 3: return k == 0;
    case 4: return k != 0;
    case 5: return k >= 0;
    case 6: return k > 0;
    default: return false;
  }
}

// left + right of two string items or values (either record may be null,
// the empty text) where the code around has no say: the left record grown
// in place when nobody else holds it, else a new record; the left item's
// reference goes to the result or is given back (the right item's stays
// with it). False with nothing done for a left record held twice, which the
// add routine decides on (the other holder may be the local the next
// instruction overwrites).
bool VM_AddTextsAlone(RefString* left, const RefString* right, RefString** out);

// ---- integer helpers (two's complement wrapping, never undefined) ----

inline int32_t VM_WrapAdd32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t VM_WrapSub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t VM_WrapMul32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t VM_WrapNeg32(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
inline int64_t VM_WrapAdd64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
inline int64_t VM_WrapSub64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
inline int64_t VM_WrapMul64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }
inline int64_t VM_WrapNeg64(int64_t a) { return (int64_t)(0ull - (uint64_t)a); }
// Quotients truncated toward zero; the divisor is not 0. The smallest value
// divided by -1 wraps to itself; its remainder is 0.
inline int32_t VM_Quot32(int32_t a, int32_t b) { return b == -1 ? VM_WrapNeg32(a) : a / b; }
inline int64_t VM_Quot64(int64_t a, int64_t b) { return b == -1 ? VM_WrapNeg64(a) : a / b; }
inline int32_t VM_Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t VM_Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Shifts as the operators take them. 64-bit shifts take the low byte of the
// count: 64 and above shift everything out (left) or fill with the sign
// (right); 32-bit shifts take the count's low five bits.
inline int64_t VM_ShiftLeft64(int64_t x, uint32_t count) {
  count &= 0xFF;
  return count >= 64 ? 0 : (int64_t)((uint64_t)x << count);
}
inline int64_t VM_ShiftRight64(int64_t x, uint32_t count) {
  count &= 0xFF;
  if (count >= 64) return x < 0 ? -1 : 0;
  return x >> count;
}
inline int32_t VM_ShiftLeft32(int32_t x, uint32_t count) { return (int32_t)((uint32_t)x << (count & 31)); }
inline int32_t VM_ShiftRight32(int32_t x, uint32_t count) { return x >> (count & 31); }
inline uint32_t VM_Low32(int64_t v) { return (uint32_t)(uint64_t)v; }

// ---- whole numbers held by reals ----

// A real within 53 bits of magnitude (NaN and the infinities are not)
// truncated toward zero to 64 bits, as the operators truncate a real
// (Crt_DoubleToInt64) but without a call.
inline bool VM_RealWithin53(double x, int64_t* out) {
  if (!(std::fabs(x) <= 9007199254740992.0)) return false;
  *out = (int64_t)x;
  return true;
}

// The remainder of mod for reals (fmod: exact, with the sign of a, a zero
// among it). Two whole numbers within 53 bits, the divisor not 0, take the
// integer remainder; every other pair takes fmod itself.
inline double VM_RealRemainder(double a, double b) {
  int64_t x, y;
  if (VM_RealWithin53(a, &x) && VM_RealWithin53(b, &y) && (double)x == a && (double)y == b && y != 0) {
    return std::copysign((double)VM_Rem64(x, y), a);
  }
  return std::fmod(a, b);
}

// The divisor a record keeps for VM_RealRemainderBy: a whole number within
// 32 bits, not 0, as that int; 0 for any other.
inline int32_t VM_WholeDivisor(double b) {
  return b != 0.0 && std::fabs(b) < 2147483648.0 && (double)(int32_t)b == b ? (int32_t)b : 0;
}

// VM_RealRemainder kept out of line, for the uncommon pairs of the form below.
[[gnu::noinline]] inline double VM_RealRemainderOutOfLine(double a, double b) { return VM_RealRemainder(a, b); }

// VM_RealRemainder by the constant b, whole its VM_WholeDivisor: a whole
// divisor needs none of its own checks (the answer is the same).
inline double VM_RealRemainderBy(double a, double b, int32_t whole) {
  int64_t x;
  if (whole != 0 && VM_RealWithin53(a, &x) && (double)x == a) [[likely]] {
    return std::copysign((double)(x % whole), a);
  }
  return VM_RealRemainderOutOfLine(a, b);
}

// The operators that truncate their reals to whole numbers first: div (the
// rem instruction's integer quotient), and, or, shl and shr (the last with
// the top bit of its result cleared or not).
enum class VMWholeOp : uint8_t { Quotient, And, Or, Shl, Shr, ShrClearTop };

// One of them on two plain numbers (reals or int32s) as the operator's
// routine computes it, reals within 53 bits of magnitude only: two int32s
// give an int32 (out->isInt), a real among them a real. False, with out
// unset, where the routine must decide: a zero divisor (reported), a real
// beyond 53 bits, NaN or an infinity.
inline bool VM_WholeOperation(VMWholeOp op, const VMPlainNumber& l, const VMPlainNumber& r, VMPlainNumber* out) {
  if (l.isInt && r.isInt) {
    out->isInt = true;
    switch (op) {
      case VMWholeOp::Quotient:
        if (r.i == 0) return false;
        out->i = VM_Quot32(l.i, r.i);
        return true;
      case VMWholeOp::And: out->i = l.i & r.i; return true;
      case VMWholeOp::Or: out->i = l.i | r.i; return true;
      case VMWholeOp::Shl: out->i = VM_ShiftLeft32(l.i, (uint32_t)r.i); return true;
      case VMWholeOp::Shr: out->i = VM_ShiftRight32(l.i, (uint32_t)r.i); return true;
      case VMWholeOp::ShrClearTop: out->i = (int32_t)((uint32_t)VM_ShiftRight32(l.i, (uint32_t)r.i) & 0x7FFFFFFFu); return true;
    }
    return false;
  }
  out->isInt = false;
  int64_t a, b;
  if (l.isInt) {
    // An int32 with a real: the quotient takes the real as an int32, the
    // shifts shift 32 bits.
    if (op == VMWholeOp::Quotient) {
      int32_t divisor = Crt_DoubleToInt32(r.d);
      if (divisor == 0) return false;
      out->d = (double)VM_Quot32(l.i, divisor);
      return true;
    }
    if (!VM_RealWithin53(r.d, &b)) return false;
    switch (op) {
      case VMWholeOp::And: out->d = (double)((int64_t)l.i & b); return true;
      case VMWholeOp::Or: out->d = (double)((int64_t)l.i | b); return true;
      case VMWholeOp::Shl: out->d = (double)VM_ShiftLeft32(l.i, VM_Low32(b)); return true;
      case VMWholeOp::Shr: out->d = (double)(uint32_t)VM_ShiftRight32(l.i, VM_Low32(b)); return true;
      case VMWholeOp::ShrClearTop:
        out->d = (double)((uint32_t)VM_ShiftRight32(l.i, VM_Low32(b)) & 0x7FFFFFFFu);
        return true;
      default: return false;
    }
  }
  if (!VM_RealWithin53(l.d, &a)) return false;
  if (r.isInt) {
    b = r.i;
  } else if (!VM_RealWithin53(r.d, &b)) {
    return false;
  }
  switch (op) {
    case VMWholeOp::Quotient:
      // (A real divisor within 53 bits truncates to 0 as an int32 exactly
      // where it does to 64 bits: the routine's two tests are this one.)
      if (b == 0) return false;
      out->d = (double)VM_Quot64(a, b);
      return true;
    case VMWholeOp::And: out->d = (double)(a & b); return true;
    case VMWholeOp::Or: out->d = (double)(a | b); return true;
    case VMWholeOp::Shl: out->d = (double)VM_ShiftLeft64(a, VM_Low32(b)); return true;
    case VMWholeOp::Shr: out->d = (double)(uint64_t)VM_ShiftRight64(a, VM_Low32(b)); return true;
    case VMWholeOp::ShrClearTop:
      out->d = (double)((uint64_t)VM_ShiftRight64(a, VM_Low32(b)) & 0x7FFFFFFFFFFFFFFFull);
      return true;
  }
  return false;
}

// ---- the script-object model ----

// The conversions, comparisons and raise routines of the script-object model
// that the object-model forms of the operators call. The object model
// installs them; while an entry is missing, an operator form that needs it
// reports "<handler> :: object model not available". Conversions return 0
// (done), 1 (not possible: the operator raises its TypeError) or 2 (a script
// exception is under way: the operator stops at once).
struct VMObjectModelOps {
  int32_t (*toPrimitive)(RValue* out, RValue* value, uint32_t hintKind) = nullptr;
  int32_t (*toString)(RValue* out, RValue* value) = nullptr;
  int32_t (*toNumber)(RValue* out, RValue* value) = nullptr;
  int32_t (*toInt32)(RValue* out, RValue* value) = nullptr;
  int32_t (*toUint32)(RValue* out, RValue* value) = nullptr;
  bool (*toBoolean)(RValue* value) = nullptr;
  // out: number 1.0/0.0, or undefined when either side is NaN.
  int32_t (*relationalCompare)(RValue* out, RValue* x, RValue* y, bool leftFirst) = nullptr;
  int32_t (*abstractEquals)(double* out, RValue* x, RValue* y) = nullptr;
  bool (*strictEquals)(RValue* x, RValue* y) = nullptr;
  // Own properties and the prototype chain; result stays unset when absent.
  void (*getProperty)(KvObjectBase* object, RValue* result, const char* name) = nullptr;
  void (*throwTypeError)(const char* message) = nullptr;
  void (*throwReferenceError)(const char* message) = nullptr;
};
extern VMObjectModelOps g_VMObjectModel;

// Reads the item of `type` at `at` as a script value (VM_OperandToValue);
// the value takes over the item's reference (a string item's handle is
// freed). Returns the position after the item.
uint8_t* VM_TakeOperandValue(RValue* out, int32_t type, uint8_t* at);

// Raises a script exception through the object model. Without the object
// model the message is reported as a fatal run-time error instead.
void VM_ThrowReferenceError(CVMExec* exec, const char* message);
void VM_ThrowTypeError(CVMExec* exec, const char* message);
// True when every entry named is installed in g_VMObjectModel; else reports
// "<handler> :: object model not available" and returns false.
bool VM_ObjectModelReady(CVMExec* exec, const char* handler, std::initializer_list<bool> installed);

// Both operands of a binary operator read as script values (right first);
// the values own what the items held. False (after the "Stack underflow"
// report) when they do not lie above the running frame.
struct VMObjectBinary {
  RValue right;
  RValue left;
  uint8_t* top = nullptr;  // the position above both items
  void Release() {
    RValue_Free(&right);
    RValue_Free(&left);
  }
};
bool VM_ReadObjectBinary(uint32_t word, uint8_t* sp, CVMExec* exec, VMObjectBinary* out);
// The one operand (T1) of a unary operator as a script value; *top is the
// position above it.
bool VM_ReadObjectUnary(uint32_t word, uint8_t* sp, CVMExec* exec, RValue* out, uint8_t** top);
