// The conversion handler (conv) and the comparison handler (set).
#include <cstring>
#include <string>

#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "script/value_compare.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_operands.h"

namespace {

// Runs two stack instructions: one replaces the top item with the same value in another type, the
// other replaces two items with an int 0 or 1. The entry points DoConv and DoSet sit at the end;
// each looks at the word's mode and hands object-model forms to the helpers that call
// g_VMObjectModel. The typed forms read operands into a normalised type first, so the switches
// here choose by norm and not by the type in the word. The stack grows downward, so a result is
// written just below the address where the consumed operands ended. Operands that were read hold
// references, which are released or moved before a typed result is pushed.
constexpr int32_t D = VM_TYPE_DOUBLE;
constexpr int32_t F = VM_TYPE_FLOAT;
constexpr int32_t I = VM_TYPE_INT;
constexpr int32_t L = VM_TYPE_LONG;
constexpr int32_t B = VM_TYPE_BOOL;
constexpr int32_t V = VM_TYPE_VAR;
constexpr int32_t S = VM_TYPE_STRING;
constexpr int32_t U = VM_TYPE_UNDEFINED;
// Packs two types into one switch label, so P(1, 2) is 0x12. The right type has to fit in four
// bits, or different pairs would share a label.
constexpr int32_t P(int32_t left, int32_t right) { return (left << 4) | right; }

const char* TextOf(const RefString* s) { return (s && s->text) ? s->text : ""; }

// ---- conv ----

// The destination of a conversion: a value of one of the item types.
struct ConvValue {
  double d = 0.0;
  float f = 0.0f;
  // Also carries the B destination, as 0 or 1.
  int32_t i = 0;
  int64_t l = 0;
  RValue var = RValue_MakeUndefined();  // v destination
  RefString* s = nullptr;               // s destination (owns one reference)
};

RefString* NewText(const std::string& text) { return RefString_Create(text.c_str()); }

// Converts the normalised source to dest. False for a pair without a rule.
bool Convert(VMOperand* src, int32_t dest, ConvValue* out) {
  RValue& var = out->var;
  switch (src->norm) {
    case D: {
      double x = src->d;
      switch (dest) {
        case D: out->d = x; return true;
        case F: out->f = (float)x; return true;
        // Goes through the helper because a plain cast of a double outside the int range is
        // undefined in C++.
        case I: out->i = Crt_DoubleToInt32(x); return true;
        case L: out->l = Crt_DoubleToInt64(x); return true;
        // The threshold is one half, not zero: 0.5 and every negative number give 0, 0.6 gives 1.
        case B: out->i = x > 0.5 ? 1 : 0; return true;
        case V: var = RValue_MakeReal(x); return true;
        case S: out->s = NewText(Crt_Format("%g", x)); return true;
        default: return false;
      }
    }
    case F: {
      float x = src->f;
      switch (dest) {
        case D: out->d = (double)x; return true;
        case F: out->f = x; return true;
        case I: out->i = Crt_DoubleToInt32((double)x); return true;
        case L: out->l = Crt_DoubleToInt64((double)x); return true;
        case B: out->i = x > 0.5f ? 1 : 0; return true;
        case V: var = RValue_MakeReal((double)x); return true;
        case S: out->s = NewText(Crt_Format("%g", (double)x)); return true;
        default: return false;
      }
    }
    case I: {
      int32_t x = src->i;
      switch (dest) {
        case D: out->d = (double)x; return true;
        case F: out->f = (float)x; return true;
        case I: out->i = x; return true;
        case L: out->l = x; return true;
        // Only positive integers are true, so -1 gives 0, unlike a B source, where any nonzero
        // value counts as 1.
        case B: out->i = x > 0 ? 1 : 0; return true;
        case V: var = RValue_MakeReal((double)x); return true;
        case S: out->s = NewText(Crt_Format("%d", x)); return true;
        default: return false;
      }
    }
    case L: {
      int64_t x = src->l;
      switch (dest) {
        case D: out->d = (double)x; return true;
        case F: out->f = (float)x; return true;
        // Keeps the low 32 bits and drops the rest: 4294967301 (2^32 + 5) becomes 5.
        case I: out->i = (int32_t)(uint32_t)(uint64_t)x; return true;
        case L: out->l = x; return true;
        case B: out->i = x > 0 ? 1 : 0; return true;
        // Stays a 64-bit integer inside the value, since a double can't hold every integer above
        // 2^53.
        case V: var = RValue_MakeInt64(x); return true;
        case S: out->s = NewText(Crt_Format("%lld", (long long)x)); return true;
        default: return false;
      }
    }
    case B: {
      // Reduces any nonzero item to 1 first, so that the numeric destinations receive exactly 0 or
      // 1.
      int32_t x = src->i != 0 ? 1 : 0;
      switch (dest) {
        case D: out->d = (double)x; return true;
        case F: out->f = (float)x; return true;
        case I:
        case B: out->i = x; return true;
        case L: out->l = x; return true;
        case V: var = RValue_MakeBool(x != 0); return true;
        case S: out->s = RefString_Create(x ? "true" : "false"); return true;
        default: return false;
      }
    }
    case S: {
      const char* text = TextOf(src->s);
      switch (dest) {
        case D: out->d = Crt_Atof(text); break;
        case F: out->f = (float)Crt_Atof(text); break;
        case I: out->i = Crt_StrToLong(text, nullptr, 10); break;
        case L: out->l = Crt_StrToLong(text, nullptr, 10); break;
        // Only the exact text "true" gives 1; "True" and "1" give 0.
        case B: out->i = std::strcmp(text, "true") == 0 ? 1 : 0; break;
        case V:
          // The reference moves from the item to the value.
          var = RValue_MakeUndefined();
          var.str = VM_TakeOperandString(src);
          var.kind = KIND_STRING;
          return true;
        // The reference leaves the operand here and out->s owns it, so the later release of the
        // operand must not drop it again.
        case S: out->s = VM_TakeOperandString(src); return true;
        default: return false;
      }
      return true;
    }
    // out keeps its defaults when false is returned, and DoConv still pushes them if its error
    // report returns.
    default: return false;
  }
}

// A variable source that could not be normalised (reached only when the
// error report returns): the argument getters convert it.
void ConvertFailed(RValue* value, int32_t dest, ConvValue* out) {
  switch (dest) {
    case D: out->d = KvGR(value, 0); break;
    case F: out->f = KvGF(value, 0); break;
    case I: out->i = KvGI32(value, 0); break;
    case L: out->l = KvGI64(value, 0); break;
    case B: out->i = KvGB(value, 0) ? 1 : 0; break;
    case S: {
      // The text is appended to a buffer that starts as null and may still be null afterwards,
      // hence the fallback to an empty text. The buffer is freed here once the string record has
      // been made from it.
      char* buffer = nullptr;
      char* cursor = nullptr;
      int32_t capacity = 0;
      RValue_AppendText(&cursor, &buffer, &capacity, value);
      out->s = RefString_Create(buffer ? buffer : "");
      MM_Free(buffer);
      break;
    }
    // A V destination lands here and keeps the undefined value that ConvValue starts with.
    default: break;
  }
}

// Passes the references in v to the stack item: DoConv does not free var or s after this call.
uint8_t* WriteConverted(uint8_t* top, int32_t dest, const ConvValue& v) {
  switch (dest) {
    case D: return VM_PushF64(top, v.d);
    case F: return VM_PushF32(top, v.f);
    case I:
    case B: return VM_PushI32(top, v.i);
    case L: return VM_PushI64(top, v.l);
    case V: return VM_PushValue(top, v.var);
    case S:
    // Convert and ConvertFailed have no rule for a debug string, so v.s is still null when this
    // type is pushed.
    case VM_TYPE_DEBUGSTRING: return VM_PushString(top, v.s);
    default: {
      // Types without a rule: a zeroed item of their room.
      int32_t room = VM_OperandRoom(dest);
      uint8_t* p = top - room;
      if (room) std::memset(p, 0, (size_t)room);
      return p;
    }
  }
}

uint8_t* ConvObjectForm(uint32_t word, uint8_t* sp, CVMExec* exec, bool toBoolean) {
  const VMObjectModelOps& om = g_VMObjectModel;
  bool ready = toBoolean ? om.toBoolean != nullptr : om.toNumber != nullptr;
  if (!VM_ObjectModelReady(exec, "DoConv", {ready})) return sp;
  RValue v;
  uint8_t* top;
  if (!VM_ReadObjectUnary(word, sp, exec, &v, &top)) return sp;
  // The operand counts as consumed from here on. After a thrown error, or a code from toNumber
  // other than 0, top is returned and nothing has been pushed in the operand's place.
  uint8_t* result = top;
  if (v.Kind() == KIND_UNSET) {
    VM_ThrowReferenceError(exec, "could not find lhs variable on conv");
  } else if (toBoolean) {
    result = VM_PushI32(top, om.toBoolean(&v) ? 1 : 0);
  } else {
    RValue n = RValue_MakeUndefined();
    int32_t code = om.toNumber(&n, &v);
    if (code == 0) {
      result = VM_PushValue(top, RValue_MakeReal(n.val));
    } else if (code == 1) {
      VM_ThrowTypeError(exec, "DoConv - could not convert expr to a number");
    }
    // Freed whatever the code was, because toNumber was handed n to fill.
    RValue_Free(&n);
  }
  RValue_Free(&v);
  return result;
}

// ---- set ----

// The typed comparisons: numbers within the epsilon, strings bytewise.

bool TypedCompare(const VMOperand& l, const VMOperand& r, int32_t kind) {
  double x;
  // Pairs without a label go to the default, a long with a bool among them.
  switch (P(l.norm, r.norm)) {
    case P(D, D):
    case P(D, I):
    case P(I, D):
    case P(D, L):
    case P(L, D): {
      auto real = [](const VMOperand& o) {
        return o.norm == I ? (double)o.i : o.norm == L ? (double)o.l : o.d;
      };
      // Longs are compared as doubles here, so two that differ only beyond 53 bits of precision
      // can come out equal to the same double.
      x = real(l) - real(r);
      break;
    }
    // Integers: the exact difference (a wider type, so it never overflows).
    case P(I, I):
    case P(I, B):
    case P(B, I):
    case P(B, B):
    case P(U, U): x = (double)((int64_t)l.i - (int64_t)r.i); break;
    case P(I, L):
    case P(L, I):
    case P(L, L): {
      // The difference of two longs can need 65 bits, as with the largest minus the smallest, so
      // 64-bit arithmetic would overflow.
      __int128 a = l.norm == I ? l.i : l.l;
      __int128 b = r.norm == I ? r.i : r.l;
      x = (double)(a - b);
      break;
    }
    // The difference is made an int before it is compared, so a fraction is not kept: 1.5 against
    // true gives 0.5, which reaches VM_CompareDifference as a whole number.
    case P(D, B): x = (double)Crt_DoubleToInt32(l.d - (double)r.i); break;
    case P(B, D): x = (double)Crt_DoubleToInt32((double)l.i - r.d); break;
    // A string counts as 1 when its record exists, whatever its text says, so the text "false"
    // equals true.
    case P(B, S): x = (double)((int64_t)l.i - (r.s ? 1 : 0)); break;
    case P(S, B): x = (double)((int64_t)(l.s ? 1 : 0) - r.i); break;
    case P(S, S): return VM_CompareTexts(l.s, r.s, kind);
    default:
      // Values that cannot be compared are only unequal.
      return kind == 4;
  }
  return VM_CompareDifference(x, kind);
}

// The typed comparisons of two plain numbers, computed in place with the
// differences TypedCompare takes. False when the general path must run.
inline bool ComparePlainNumbers(uint32_t word, uint8_t** sp, CVMExec* exec, int32_t kind) {
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  // The right operand is on top of the stack and the left one lies r1 bytes above it in memory.
  // *sp is changed only on success, so after a false return DoSet can read the same operands
  // again.
  int32_t r1 = VM_OperandRoom(t1);
  int32_t r2 = VM_OperandRoom(t2);
  if (!VM_StackHas(*sp, exec, r1 + r2)) return false;
  VMPlainNumber left, right;
  if (!VM_ReadPlainNumber(*sp, t1, &right) || !VM_ReadPlainNumber(*sp + r1, t2, &left)) return false;
  double x;
  if (left.isInt && right.isInt) {
    x = (double)((int64_t)left.i - (int64_t)right.i);
  } else {
    x = (left.isInt ? (double)left.i : left.d) - (right.isInt ? (double)right.i : right.d);
  }
  // Kind 0 answers false without comparing, as it does on DoSet's general path.
  bool answer = kind != 0 && VM_CompareDifference(x, kind);
  *sp = VM_PushI32(*sp + r1 + r2, answer ? 1 : 0);
  return true;
}

bool IsTrue(const RValue& r) { return r.Kind() == KIND_NUMBER && r.val != 0.0; }
// Not the negation of IsTrue: a result that is no number, such as undefined, fails both tests.
// Kinds 9 and 10 rely on this to answer 0 when the values have no order.
bool IsFalse(const RValue& r) { return r.Kind() == KIND_NUMBER && r.val == 0.0; }

// The object-model comparisons (kinds 7-15). Returns the new stack pointer.
uint8_t* SetObjectForm(uint32_t word, uint8_t* sp, CVMExec* exec, int32_t kind) {
  const VMObjectModelOps& om = g_VMObjectModel;
  bool ready = kind <= 10   ? om.relationalCompare != nullptr
               : kind == 11 ? (om.toString != nullptr && om.getProperty != nullptr)
               : kind <= 13 ? om.abstractEquals != nullptr
                            : om.strictEquals != nullptr;
  if (!VM_ObjectModelReady(exec, "DoSet", {ready})) return sp;
  VMObjectBinary ob;
  if (!VM_ReadObjectBinary(word, sp, exec, &ob)) return sp;
  uint8_t* top = ob.top;
  uint8_t* result = top;
  bool unsetLeft = ob.left.Kind() == KIND_UNSET;
  bool unsetRight = ob.right.Kind() == KIND_UNSET;
  if (kind <= 10) {
    if (unsetLeft || unsetRight) {
      VM_ThrowReferenceError(exec, unsetLeft ? "could not find variable before comparison operator"
                                             : "could not find variable after comparison operator");
    } else {
      RValue r = RValue_MakeUndefined();
      // One less-than test serves four operators by swapping the operands and reading the answer
      // as true or false. Kind 7 is left < right, 8 is right < left, 9 is "right < left is false"
      // (<=) and 10 is "left < right is false" (>=). For 2 and 5, kind 9 tests 5 < 2, gets false
      // and pushes 1. The last argument tells the callee whether the left operand was passed
      // first.
      bool leftFirst = kind == 7 || kind == 10;
      int32_t code = leftFirst ? om.relationalCompare(&r, &ob.left, &ob.right, true)
                               : om.relationalCompare(&r, &ob.right, &ob.left, false);
      if (code == 0) {
        bool answer = (kind == 7 || kind == 8) ? IsTrue(r) : IsFalse(r);
        result = VM_PushI32(top, answer ? 1 : 0);
      }
      RValue_Free(&r);
    }
  } else if (kind == 11) {
    if (unsetLeft) {
      VM_ThrowReferenceError(exec, "could not find variable before 'in'");
    } else if (unsetRight) {
      VM_ThrowReferenceError(exec, "could not find variable after 'in'");
    } else if (ob.right.Kind() != KIND_OBJECT) {
      VM_ThrowTypeError(exec, "right-hand side of in operator must be an object");
    } else {
      RValue name;
      // Puts name in a state that can be freed even if toString fails without writing to it.
      RValue_SetReleased(&name);
      int32_t code = om.toString(&name, &ob.left);
      if (code == 1) {
        VM_ThrowTypeError(exec, "could not convert left-hand side of in operator to a string");
      } else if (code == 0) {
        // Starts as unset so that presence can be read from the kind afterwards: a property that
        // holds undefined still counts as found.
        RValue found = RValue_MakeUnset();
        const char* text = name.Kind() == KIND_STRING ? TextOf(name.str) : "";
        om.getProperty(ob.right.obj, &found, text);
        result = VM_PushI32(top, found.Kind() != KIND_UNSET ? 1 : 0);
        RValue_Free(&found);
      }
      RValue_Free(&name);
    }
  } else if (kind <= 13) {
    if (unsetLeft) {
      VM_ThrowReferenceError(exec, "could not find variable before comparison");
    } else if (unsetRight) {
      VM_ThrowReferenceError(exec, "could not find variable after comparison");
    } else {
      double a = 0.0;
      if (om.abstractEquals(&a, &ob.left, &ob.right) == 0) {
        bool equal = a != 0.0;
        // Kind 12 pushes the equality and kind 13 its opposite: with equal values, 13 compares
        // false with true and pushes 0.
        result = VM_PushI32(top, (kind == 12) == equal ? 1 : 0);
      }
    }
  } else {
    const char* op = kind == 14 ? "'==='" : "'!=='";
    if (unsetLeft || unsetRight) {
      std::string text = std::string("could not find variable ") + (unsetLeft ? "before " : "after ") + op;
      VM_ThrowReferenceError(exec, text.c_str());
    } else {
      // Unlike the other calls, this one returns the answer itself and has no failure code to
      // check.
      bool equal = om.strictEquals(&ob.left, &ob.right);
      result = VM_PushI32(top, (kind == 14) == equal ? 1 : 0);
    }
  }
  // Every branch above has to reach this line, since both operands were read and are held by ob.
  ob.Release();
  return result;
}

}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t mode = VM_WordMode(word);
  // Bit 1 is tested first, so a mode with both bits set converts to a boolean.
  if (mode & 1) return ConvObjectForm(word, sp, exec, true);
  if (mode & 2) return ConvObjectForm(word, sp, exec, false);
  int32_t from = VM_WordT1(word);
  int32_t dest = VM_WordT2(word);
  VMOperand src;
  if (!VM_StackHas(sp, exec, VM_OperandRoom(from))) return VM_StackUnderflow(sp, exec);
  VM_ReadOperand(&src, sp, from, VMOperandRule::Conversion);
  uint8_t* top = sp + src.room;
  ConvValue out;
  switch (src.norm) {
    case VMO_FAIL_UNSET:
      // A catchable script error: the stack stays as it was.
      VM_ThrowReferenceError(exec, "DoConv :1: Could not find variable");
      return sp;
    case VMO_FAIL_ARRAY:
    case VMO_FAIL_POINTER:
    case VMO_FAIL_MALFORMED:
      VM_Error(exec, "%s",
               src.norm == VMO_FAIL_ARRAY     ? "DoConv :1: illegal array use"
               : src.norm == VMO_FAIL_POINTER ? "DoConv :1: illegal pointer use"
                                              : "DoConv :1: Malformed variable");
      // If the error report returns, an item of the destination type is still pushed, so that the
      // instructions after this one find the stack layout they expect.
      ConvertFailed(&src.var, dest, &out);
      break;
    default:
      if (!Convert(&src, dest, &out)) VM_Error(exec, "DoConv :: Execution Error");
      break;
  }
  // Must come before the write, which reuses the source's stack bytes: an 8-byte double at sp made
  // an int is written at sp + 4.
  VM_ReleaseOperand(&src);
  return WriteConverted(top, dest, out);
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t kind = VM_WordMode(word);
  if (kind >= 7) return SetObjectForm(word, sp, exec, kind);
  // Tried first because it needs no operand release; anything but two plain numbers goes on to the
  // general path below.
  if (ComparePlainNumbers(word, &sp, exec, kind)) return sp;
  VMBinary b;
  if (!VM_ReadBinary(word, sp, exec, VMOperandRule::Comparison, &b)) return sp;
  bool answer = false;
  // The right operand is checked first, so when both are malformed only its message is reported.
  if (b.right.norm == VMO_FAIL_MALFORMED) {
    VM_Error(exec, "DoSet :1: Malformed variable");
  } else if (b.left.norm == VMO_FAIL_MALFORMED) {
    VM_Error(exec, "DoSet :2: Malformed variable");
  } else if (kind != 0) {
    answer = TypedCompare(b.left, b.right, kind);
  }
  VM_ReleaseOperand(&b.right);
  VM_ReleaseOperand(&b.left);
  // Pushed after a reported error too, with answer still false, so a conditional branch that
  // follows has its int to read.
  return VM_PushI32(b.top, answer ? 1 : 0);
}
