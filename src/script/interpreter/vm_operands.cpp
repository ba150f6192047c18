/*
 * Carries operands from the script stack to the operator handlers and results back. Typed
 * operators call VM_ReadBinary, which decodes both items without changing them, compute from the
 * decoded fields, and end with VM_FinishBinary, which releases the items and writes the result
 * over their room. Object-model forms use VM_ReadObjectBinary or VM_ReadObjectUnary instead, which
 * move the items out as script values that the caller then owns. The stack grows downward, so the
 * right operand lies at sp and the left one above it. The raise helpers at the end go through
 * g_VMObjectModel, the one state shared here.
 */
#include "script/interpreter/vm_operands.h"

#include "script/interpreter/vm_error.h"

VMObjectModelOps g_VMObjectModel;

namespace {

// Works in two stages: kinds that mean the same to every operator family are settled first, and
// only the remaining ones depend on the rule.
void LookInsideVariable(VMOperand* op, VMOperandRule rule) {
  const RValue& v = op->var;
  // The kind word is compared whole: a word with ownership marks is no kind.
  switch (v.kind) {
    // A bool keeps its payload as a real, as VM_WriteResult stores it, so true reads here as 1.0.
    case KIND_NUMBER:
    case KIND_BOOL:
      op->norm = VM_TYPE_DOUBLE;
      op->d = v.val;
      return;
    case KIND_INT32:
      op->norm = VM_TYPE_INT;
      op->i = v.v32;
      return;
    case KIND_INT64:
      op->norm = VM_TYPE_LONG;
      op->l = v.v64;
      return;
    case KIND_STRING:
      op->norm = VM_TYPE_STRING;
      op->s = v.str;
      return;
    default:
      break;
  }
  switch (rule) {
    case VMOperandRule::Arithmetic:
      // Kinds without a class of their own, such as null, count as malformed for arithmetic.
      op->norm = v.kind == KIND_ARRAY       ? VMO_FAIL_ARRAY
                 : v.kind == KIND_PTR       ? VMO_FAIL_POINTER
                 : v.kind == KIND_UNDEFINED ? VMO_FAIL_UNDEFINED
                                            : VMO_FAIL_MALFORMED;
      return;
    case VMOperandRule::Conversion:
      if (v.kind == KIND_UNDEFINED || v.kind == KIND_NULL) {
        // The value comes from the record's own 32-bit payload, not from a constant.
        op->norm = VM_TYPE_BOOL;
        op->i = v.v32;
      } else {
        op->norm = v.kind == KIND_ARRAY   ? VMO_FAIL_ARRAY
                   : v.kind == KIND_PTR   ? VMO_FAIL_POINTER
                   : v.kind == KIND_UNSET ? VMO_FAIL_UNSET
                                          : VMO_FAIL_MALFORMED;
      }
      return;
    case VMOperandRule::Comparison:
      if (v.kind == KIND_ARRAY || v.kind == KIND_PTR || v.kind == KIND_OBJECT) {
        // Identity: the whole 64-bit address, so that two different records
        // never meet on their low halves.
        op->norm = VM_TYPE_LONG;
        op->l = v.v64;
      } else if (v.kind == KIND_UNDEFINED) {
        op->norm = VM_TYPE_UNDEFINED;
        op->i = v.v32;
      } else {
        op->norm = VMO_FAIL_MALFORMED;
      }
      return;
  }
}

}  // namespace

void VM_ReadOperand(VMOperand* op, uint8_t* at, int32_t type, VMOperandRule rule) {
  *op = VMOperand();
  op->at = at;
  op->type = type;
  op->room = VM_OperandRoom(type);
  // Raw items compute as their named type; only a variable or a type without a rule changes this
  // below.
  op->norm = type;
  switch (type) {
    case VM_TYPE_DOUBLE: op->d = VM_PeekF64(at); break;
    case VM_TYPE_FLOAT: op->f = VM_PeekF32(at); break;
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
    case VM_TYPE_IMMEDIATE: op->i = VM_PeekI32(at); break;
    case VM_TYPE_LONG: op->l = VM_PeekI64(at); break;
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUGSTRING: op->s = VM_PeekString(at); break;
    case VM_TYPE_VAR:
      op->var = VM_PeekValue(at);
      LookInsideVariable(op, rule);
      break;
    // VMO_NONE lies below the failure classes, so Failed() is false and VM_OperandErrorText gives
    // null; a caller can tell it only by norm.
    default: op->norm = VMO_NONE; break;
  }
}

// Goes by type, not norm: a variable holding a string has norm VM_TYPE_STRING but must be released
// as a whole variable, not as a string handle.
void VM_ReleaseOperand(VMOperand* op) {
  switch (op->type) {
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUGSTRING:
      VM_PopString(op->at, nullptr);
      VM_PokeI32(op->at, 0);
      break;
    case VM_TYPE_VAR:
      VM_ReleaseValueAt(op->at);
      break;
    default:
      break;
  }
  op->s = nullptr;
}

// Because the item is left inert, a later VM_FinishBinary can still release this operand without
// dropping the reference that now belongs to the caller.
RefString* VM_TakeOperandString(VMOperand* op) {
  RefString* s = nullptr;
  if (op->type == VM_TYPE_STRING || op->type == VM_TYPE_DEBUGSTRING) {
    VM_PopString(op->at, &s);
    VM_PokeI32(op->at, 0);
  } else if (op->type == VM_TYPE_VAR) {
    RValue v = VM_PeekValue(op->at);
    if (v.kind == KIND_STRING) {
      s = v.str;
      // Overwritten rather than released, since a release would give up the reference just moved
      // into s.
      VM_PokeValue(op->at, RValue_MakeUndefined());
    }
  }
  op->s = nullptr;
  return s;
}

bool VM_ReadBinary(uint32_t word, uint8_t* sp, CVMExec* exec, VMOperandRule rule, VMBinary* out) {
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  int32_t r1 = VM_OperandRoom(t1);
  int32_t r2 = VM_OperandRoom(t2);
  // Room for both items is checked before either is read. With a double on top of a variable, r1
  // is 8 and r2 is 16: the left item is at sp + 8 and top is sp + 24.
  if (!VM_StackHas(sp, exec, r1 + r2)) {
    VM_StackUnderflow(sp, exec);
    return false;
  }
  VM_ReadOperand(&out->right, sp, t1, rule);
  VM_ReadOperand(&out->left, sp + r1, t2, rule);
  out->top = sp + r1 + r2;
  out->asVar = t1 == VM_TYPE_VAR || t2 == VM_TYPE_VAR;
  return true;
}

uint8_t* VM_WriteResult(uint8_t* top, bool asVar, const VMResult& r) {
  if (asVar) {
    RValue v;
    // Clears all eight payload bytes, so an int32 result leaves no stray upper half.
    v.v64 = 0;
    v.flags = 0;
    switch (r.type) {
      case VM_TYPE_DOUBLE: v.val = r.d; v.kind = KIND_NUMBER; break;
      case VM_TYPE_INT: v.v32 = r.i; v.kind = KIND_INT32; break;
      case VM_TYPE_LONG: v.v64 = r.l; v.kind = KIND_INT64; break;
      case VM_TYPE_BOOL: v.val = (double)r.i; v.kind = KIND_BOOL; break;
      case VM_TYPE_STRING: v.str = r.s; v.kind = KIND_STRING; break;
      default: v.kind = KIND_UNDEFINED; break;
    }
    return VM_PushValue(top, v);
  }
  switch (r.type) {
    case VM_TYPE_DOUBLE: return VM_PushF64(top, r.d);
    case VM_TYPE_LONG: return VM_PushI64(top, r.l);
    case VM_TYPE_INT:
    case VM_TYPE_BOOL: return VM_PushI32(top, r.i);
    case VM_TYPE_STRING: return VM_PushString(top, r.s);
    // An undefined result still takes a slot, so the stack keeps one item per operation.
    default: return VM_PushI32(top, 0);
  }
}

// Both releases must come before the write, because the result overlaps the items. Two raw doubles
// take 16 bytes; a double result ends at top and so lands in the left item's slot.
uint8_t* VM_FinishBinary(VMBinary* b, const VMResult& result) {
  VM_ReleaseOperand(&b->right);
  VM_ReleaseOperand(&b->left);
  return VM_WriteResult(b->top, b->asVar, result);
}

// Null covers both a usable operand and a failure for which the operator supplied no text.
const char* VM_OperandErrorText(const VMOperand& op, int side, const VMOperatorTexts& t) {
  switch (op.norm) {
    case VM_TYPE_STRING: return op.IsVar() ? t.varString[side] : t.rawString[side];
    case VMO_FAIL_ARRAY: return t.array[side];
    case VMO_FAIL_POINTER: return t.pointer[side];
    case VMO_FAIL_UNDEFINED: return t.undefinedValue[side];
    case VMO_FAIL_MALFORMED:
    case VMO_FAIL_UNSET: return t.malformed[side];
    default: return nullptr;
  }
}

// Stops at the first text found, so one operation reports at most one operand error. The operands
// are not released here.
bool VM_ReportOperandErrors(const VMBinary& b, const VMOperatorTexts& texts, CVMExec* exec) {
  const char* text = VM_OperandErrorText(b.right, 0, texts);
  if (!text) text = VM_OperandErrorText(b.left, 1, texts);
  if (!text) return false;
  // The text is passed as an argument, so a percent sign in it is not read as a format.
  VM_Error(exec, "%s", text);
  return true;
}

uint8_t* VM_TakeOperandValue(RValue* out, int32_t type, uint8_t* at) {
  *out = RValue_MakeUndefined();
  switch (type) {
    case VM_TYPE_STRING: {
      uint8_t* next = VM_OperandToValue(out, type, at);
      // The value now holds the item's reference; the handle goes.
      VM_StringHandleTake((uint32_t)VM_PeekI32(at));
      VM_PokeI32(at, 0);
      return next;
    }
    case VM_TYPE_DEBUGSTRING:
      // No operator has a rule for it: an undefined value, the item dropped.
      VM_PopString(at, nullptr);
      VM_PokeI32(at, 0);
      return at + 4;
    case VM_TYPE_IMMEDIATE:
      // Steps over the item and leaves the value undefined.
      return at + 4;
    case VM_TYPE_VAR: {
      uint8_t* next = VM_OperandToValue(out, type, at);
      // The stack slot no longer holds the array: it stops being its owner.
      if (out->kind == KIND_ARRAY && out->arr && out->arr->owner == reinterpret_cast<RValue*>(at)) {
        // Cleared only when the owner is this very slot; an array owned by another variable keeps
        // its owner.
        out->arr->owner = nullptr;
      }
      VM_PokeValue(at, RValue_MakeUndefined());
      return next;
    }
    default:
      return VM_OperandToValue(out, type, at);
  }
}

void VM_ThrowReferenceError(CVMExec* exec, const char* message) {
  if (g_VMObjectModel.throwReferenceError) {
    g_VMObjectModel.throwReferenceError(message);
  } else {
    VM_Error(exec, "%s", message);
  }
}

void VM_ThrowTypeError(CVMExec* exec, const char* message) {
  if (g_VMObjectModel.throwTypeError) {
    g_VMObjectModel.throwTypeError(message);
  } else {
    VM_Error(exec, "%s", message);
  }
}

// Reports only the first missing entry; an empty list counts as ready.
bool VM_ObjectModelReady(CVMExec* exec, const char* handler, std::initializer_list<bool> installed) {
  for (bool present : installed) {
    if (!present) {
      VM_Error(exec, "%s :: object model not available", handler);
      return false;
    }
  }
  return true;
}

bool VM_ReadObjectBinary(uint32_t word, uint8_t* sp, CVMExec* exec, VMObjectBinary* out) {
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  if (!VM_StackHas(sp, exec, VM_OperandRoom(t1) + VM_OperandRoom(t2))) {
    VM_StackUnderflow(sp, exec);
    return false;
  }
  // The right item must be taken first, since its returned end is where the left one starts. On
  // underflow neither item has been touched.
  uint8_t* next = VM_TakeOperandValue(&out->right, t1, sp);
  out->top = VM_TakeOperandValue(&out->left, t2, next);
  return true;
}

bool VM_ReadObjectUnary(uint32_t word, uint8_t* sp, CVMExec* exec, RValue* out, uint8_t** top) {
  int32_t t1 = VM_WordT1(word);
  if (!VM_StackHas(sp, exec, VM_OperandRoom(t1))) {
    VM_StackUnderflow(sp, exec);
    return false;
  }
  *top = VM_TakeOperandValue(out, t1, sp);
  return true;
}
