#include "script/interpreter/vm_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/memory_manager.h"
#include "core/package_image.h"
#include "script/function_registry.h"
#include "script/variables.h"
#include "script/interpreter/vm_builtin_call.h"
#include "script/interpreter/vm_format.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_operands.h"

namespace {

const char kDecodeFile[] = "Files/Code/VMDecode";

// The decoded blocks holding argument records (VM_ForgetArgumentRecords).
std::mutex s_ArgumentBlocksLock;
std::vector<VMDecodedOp*> s_ArgumentBlocks;

// The operand-stack bytes the inline form of a record takes (its depth
// check); 0 for forms that check none.
int32_t CheckedDepth(const VMDecodedOp& op) {
  switch (op.kind) {
    case VMF_POP_LOCAL:
    case VMF_POP_GLOBAL:
    case VMF_POP_SELF:
    case VMF_POP_SELF_BUILTIN:
    case VMF_POPZ_VAR:
    case VMF_CONV_VI:
    case VMF_RET_VAR:
      return 16;
    case VMF_ADD:
    case VMF_SUB:
    case VMF_MUL:
    case VMF_SET:
    case VMF_SET_BRANCH:
    case VMF_SET_JUMP:
    case VMF_DIV:
    case VMF_MOD:
    case VMF_WHOLE:
      return op.b + op.c;
    case VMF_BT:
    case VMF_BF:
    case VMF_CONV_IV:
    case VMF_INDEX_CHECK:
      return 4;
    case VMF_CONV_DV:
      return 8;
    case VMF_ARITH_VV:
    case VMF_ARITH_TO_LOCAL:
      return 32;
    case VMF_POP_ELEMENT:
    case VMF_POP_HELD_ELEMENT:
      return 20;
    case VMF_PUSH_HELD_ELEMENT:
      return 4;
    default:
      return 0;
  }
}

bool ReadsArgument(uint8_t kind) {
  return kind == VMF_PUSH_ARG || kind == VMF_ARG_CONST_ARITH || kind == VMF_ARGS_ARITH ||
         kind == VMF_ARG_COMPARE_BRANCH || kind == VMF_ARG_CONST_TO_LOCAL || kind == VMF_ARGS_TO_LOCAL ||
         kind == VMF_PUSH_ARG_LOCAL || kind == VMF_ARGS_COMPARE_BRANCH || kind == VMF_RETURN_ARG ||
         kind == VMF_PUSH_ARGS;
}

// Types whose items the inline operators read: a double, an int, a value.
bool InlineOperandType(int32_t type) {
  return type == VM_TYPE_DOUBLE || type == VM_TYPE_INT || type == VM_TYPE_VAR;
}

// The operators the fused forms take: add, sub and mul.
bool IsArith(uint8_t kind) { return kind == VMF_ADD || kind == VMF_SUB || kind == VMF_MUL; }

// The slot a reference word names (negative for ids below the slots).
int32_t LocalSlot(uint32_t ref) { return (int32_t)(ref & VM_REF_ID_MASK) - VM_VARIABLE_ID_BASE; }

// The global slot (*slot) a variable reference names where it is global.name
// itself: the instance in the word, no index or instance on the stack.
bool PlainGlobalReference(uint32_t word, const uint8_t* operand, int32_t* slot) {
  if (VM_WordImmediate(word) != VM_INST_GLOBAL) return false;
  uint32_t ref = VM_ReadWord(operand);
  if ((ref & (VM_REF_PLAIN | VM_REF_IMMEDIATE | VM_REF_PLUS100000)) != (VM_REF_PLAIN | VM_REF_IMMEDIATE)) return false;
  *slot = LocalSlot(ref);
  return true;
}

// The variable slot (*slot) of self that a reference names where it is
// self.name or self.name[] (*element): the instance in the word, no instance
// on the stack, a variable of the package (not a built-in one).
bool SelfReference(uint32_t word, const uint8_t* operand, int32_t* slot, bool* element) {
  if (VM_WordImmediate(word) != VM_INST_SELF) return false;
  uint32_t ref = VM_ReadWord(operand);
  if ((ref & (VM_REF_IMMEDIATE | VM_REF_PLUS100000)) != VM_REF_IMMEDIATE) return false;
  if (LocalSlot(ref) < 0) return false;
  *slot = LocalSlot(ref);
  *element = (ref & VM_REF_PLAIN) == 0;
  return true;
}

// The built-in variable (*id) a reference names where it is self.name of a
// built-in: the instance in the word, no index or instance on the stack. Which
// built-in the id is, and whether the loop may call its getter and setter,
// is read from the table when the record runs (the table can be refilled).
bool SelfBuiltinReference(uint32_t word, const uint8_t* operand, int32_t* id) {
  if (VM_WordImmediate(word) != VM_INST_SELF) return false;
  uint32_t ref = VM_ReadWord(operand);
  if ((ref & (VM_REF_PLAIN | VM_REF_IMMEDIATE | VM_REF_PLUS100000)) != (VM_REF_PLAIN | VM_REF_IMMEDIATE)) return false;
  if (LocalSlot(ref) >= 0) return false;
  *id = (int32_t)(ref & VM_REF_ID_MASK);
  // The loop reads the table's entry before it knows the variable is in use.
  return *id < MAX_BUILTIN_VARIABLES;
}

// The variable slot (*slot) and holder of a reference to an element of an
// array held by a local (reads only: a local's store has its own routine),
// a variable of self or a global: the instance in the word, no instance on
// the stack, a variable of the package, an index on the stack.
bool HeldElementReference(uint32_t word, const uint8_t* operand, bool write, int32_t* slot, uint8_t* holder) {
  int32_t instance = VM_WordImmediate(word);
  if (instance == VM_INST_SELF) {
    *holder = VME_SELF;
  } else if (instance == VM_INST_GLOBAL) {
    *holder = VME_GLOBAL;
  } else if (instance == VM_INST_LOCAL && !write) {
    *holder = VME_LOCAL;
  } else {
    return false;
  }
  uint32_t ref = VM_ReadWord(operand);
  if ((ref & (VM_REF_PLAIN | VM_REF_IMMEDIATE | VM_REF_PLUS100000)) != VM_REF_IMMEDIATE) return false;
  *slot = LocalSlot(ref);
  return *slot >= 0;
}

// The inline form of one instruction, or VMF_SLOW. Only instructions whose
// prepared routine is the interpreter's own get one: the inline form does
// what that routine does for plain operands and leaves the rest to it.
void DecodeOne(VMDecodedOp* op, VMHandler h, const uint8_t* code, int32_t size, int32_t count,
               const int32_t* pcToIndex) {
  uint32_t word = op->word;
  bool hasOperand = VM_WordHasOperand(word);
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  const uint8_t* operand = code + op->pos + 4;
  bool element = false;
  if (h == DoPush) {
    if (t1 == VM_TYPE_IMMEDIATE) {
      op->kind = VMF_PUSH4;
      op->a = VM_WordImmediate(word);
    } else if (hasOperand && (t1 == VM_TYPE_INT || t1 == VM_TYPE_FLOAT || t1 == VM_TYPE_BOOL)) {
      op->kind = VMF_PUSH4;
      op->a = (int32_t)VM_ReadWord(operand);
    } else if (hasOperand && (t1 == VM_TYPE_DOUBLE || t1 == VM_TYPE_LONG)) {
      op->kind = VMF_PUSH8;
      std::memcpy(&op->k.l, operand, 8);
    } else if (hasOperand && t1 == VM_TYPE_STRING) {
      // The routine makes a record of the text at every push; the record is
      // made once here instead (an index outside the table stays with the
      // routine, which reports it).
      uint32_t index = VM_ReadWord(operand);
      const char* text = index <= 0x7FFFFFFFu ? Package_GetString((int32_t)index) : nullptr;
      if (text != nullptr) {
        op->kind = VMF_PUSH_STRING;
        op->k.l = (int64_t)(intptr_t)RefString_Create(text);
      }
    } else if (hasOperand && t1 == VM_TYPE_VAR && PlainGlobalReference(word, operand, &op->a)) {
      op->kind = VMF_PUSH_GLOBAL;
      op->t1 = 1;
    } else if (hasOperand && t1 == VM_TYPE_VAR && HeldElementReference(word, operand, false, &op->a, &op->mode)) {
      op->kind = VMF_PUSH_HELD_ELEMENT;
    } else if (hasOperand && t1 == VM_TYPE_VAR && SelfReference(word, operand, &op->a, &element) && !element) {
      op->kind = VMF_PUSH_SELF;
    } else if (hasOperand && t1 == VM_TYPE_VAR && SelfBuiltinReference(word, operand, &op->a)) {
      op->kind = VMF_PUSH_SELF_BUILTIN;
    }
  } else if (h == DoPushGlobal) {
    if (hasOperand) {
      op->kind = VMF_PUSH_GLOBAL;
      op->a = LocalSlot(VM_ReadWord(operand));
      op->t1 = 0;
    }
  } else if (h == DoPushI) {
    op->kind = VMF_PUSH4;
    op->a = VM_WordImmediate(word);
  } else if (h == DoPushLocal) {
    if (hasOperand) {
      op->kind = VMF_PUSH_LOCAL;
      op->a = LocalSlot(VM_ReadWord(operand));
    }
  } else if (h == DoPopVV) {
    if (hasOperand) {
      uint32_t ref = VM_ReadWord(operand);
      if (ref & VM_REF_IMMEDIATE) {
        op->kind = (ref & VM_REF_PLAIN) ? VMF_POP_LOCAL : VMF_POP_ELEMENT;
        op->a = LocalSlot(ref);
      }
    }
  } else if (h == DoPop) {
    if (hasOperand && t1 == VM_TYPE_VAR && t2 == VM_TYPE_VAR && PlainGlobalReference(word, operand, &op->a)) {
      op->kind = VMF_POP_GLOBAL;
    } else if (hasOperand && t1 == VM_TYPE_VAR && t2 == VM_TYPE_VAR &&
               HeldElementReference(word, operand, true, &op->a, &op->mode)) {
      op->kind = VMF_POP_HELD_ELEMENT;
    } else if (hasOperand && t1 == VM_TYPE_VAR && t2 == VM_TYPE_VAR && SelfReference(word, operand, &op->a, &element) &&
               !element) {
      op->kind = VMF_POP_SELF;
    } else if (hasOperand && t1 == VM_TYPE_VAR && t2 == VM_TYPE_VAR && SelfBuiltinReference(word, operand, &op->a)) {
      op->kind = VMF_POP_SELF_BUILTIN;
    }
  } else if (h == DoPopNull) {
    if (VM_WordOpcode(word) == OP_POPZ && t1 == VM_TYPE_VAR) op->kind = VMF_POPZ_VAR;
    if (VM_WordOpcode(word) == OP_BREAK && VM_WordImmediate(word) == -1) op->kind = VMF_INDEX_CHECK;
  } else if (h == DoAdd || h == DoSub || h == DoMul || h == DoSet || h == DoDiv || h == DoMod) {
    int32_t mode = VM_WordMode(word);
    bool typed = h == DoSet ? mode < 7 : mode == 0;
    if (typed && InlineOperandType(t1) && InlineOperandType(t2)) {
      op->kind = h == DoAdd   ? VMF_ADD
                 : h == DoSub ? VMF_SUB
                 : h == DoMul ? VMF_MUL
                 : h == DoDiv ? VMF_DIV
                 : h == DoMod ? VMF_MOD
                              : VMF_SET;
      op->mode = (uint8_t)mode;
      if (IsArith(op->kind) && t1 == VM_TYPE_VAR && t2 == VM_TYPE_VAR) {
        // Two values: the operator is all that is left to choose.
        op->mode = op->kind;
        op->kind = VMF_ARITH_VV;
      }
      op->t1 = (uint8_t)t1;
      op->t2 = (uint8_t)t2;
      op->b = VM_StackItemSize(t1);
      op->c = VM_StackItemSize(t2);
    }
  } else if (h == DoRem || h == DoAnd || h == DoOr || h == DoShl || h == DoShr) {
    // (rem has no form of the object model; the others' mode 0 is the typed one.)
    if ((h == DoRem || VM_WordMode(word) == 0) && InlineOperandType(t1) && InlineOperandType(t2)) {
      op->kind = VMF_WHOLE;
      op->mode = (uint8_t)(h == DoRem  ? VMWholeOp::Quotient
                           : h == DoAnd ? VMWholeOp::And
                           : h == DoOr  ? VMWholeOp::Or
                           : h == DoShl ? VMWholeOp::Shl
                           : (word & 0x8000u) != 0 ? VMWholeOp::ShrClearTop
                                                   : VMWholeOp::Shr);
      op->t1 = (uint8_t)t1;
      op->t2 = (uint8_t)t2;
      op->b = VM_StackItemSize(t1);
      op->c = VM_StackItemSize(t2);
    }
  } else if (h == DoPopEnv) {
    // Preparation checked that the target is an instruction start or the end.
    if (VM_WordTypeByte(word) != 0xF0) {
      int32_t target = VM_BranchTarget(word, op->pos);
      op->kind = VMF_POPENV;
      op->a = target >= size ? count : pcToIndex[target / 4];
    }
  } else if (h == DoB || h == DoBT || h == DoBF) {
    // Preparation checked that the target is an instruction start or the end.
    int32_t target = VM_BranchTarget(word, op->pos);
    op->kind = h == DoB ? VMF_B : h == DoBT ? VMF_BT : VMF_BF;
    op->a = target >= size ? count : pcToIndex[target / 4];
  } else if (h == DoPushBuiltin) {
    // Only argumentN as the table names it now (see vm_decode.h).
    int32_t index = hasOperand ? (int32_t)(VM_ReadWord(operand) & VM_REF_ID_MASK) : -1;
    if (index >= 0 && index < MAX_BUILTIN_VARIABLES && g_BuiltinVars[index].argument != 0) {
      op->kind = VMF_PUSH_ARG;
      op->t1 = g_BuiltinVars[index].argument;
      op->a = 16 * (op->t1 - 1);
    }
  } else if (h == DoCallScript) {
    op->kind = VMF_CALL_SCRIPT;
    op->a = (int32_t)VM_ReadWord(operand) - VM_FUNC_SCRIPT_BASE;
    op->b = (int32_t)VM_WordImmediateU(word);
  } else if (h == DoCallBuiltin) {
    op->kind = VMF_CALL_BUILTIN;
    op->a = (int32_t)VM_ReadWord(operand);
    op->b = (int32_t)VM_WordImmediateU(word);
  } else if (h == DoRet) {
    if (VM_WordTypeByte(word) == VM_TYPE_VAR) op->kind = VMF_RET_VAR;
  } else if (h == DoExit) {
    op->kind = VMF_EXIT;
  } else if (h == DoConvIV) {
    op->kind = VMF_CONV_IV;
  } else if (h == DoConv) {
    if (VM_WordMode(word) == 0 && t1 == VM_TYPE_VAR && t2 == VM_TYPE_INT) op->kind = VMF_CONV_VI;
    if (VM_WordMode(word) == 0 && t1 == VM_TYPE_DOUBLE && t2 == VM_TYPE_VAR) op->kind = VMF_CONV_DV;
  }
}


// A call record whose callee takes its count (a registered built-in whose
// routine is set): c is the registry's change count it was found at, else
// BUILTIN_RECORD_CHANGES_NONE. Where the callee offers a lean entry too, the
// entry is in k.l (else 0); calls without arguments have none: their result
// needs a push.
void ResolveBuiltinCall(VMDecodedOp* op) {
  op->k.l = 0;
  op->c = (int32_t)BUILTIN_RECORD_CHANGES_NONE;
  const BuiltinFunction* f = VM_BuiltinForCall(op->a, op->b);
  if (f == nullptr) return;
  op->c = (int32_t)Function_RecordChangesSeen();
  BuiltinLean lean = Function_Lean(f);
  if (lean != nullptr && op->b >= 1) op->k.l = (int64_t)reinterpret_cast<intptr_t>(lean);
}

// The operator of an add, sub or mul of two values (VMF_ADD ..), or 0.
uint8_t ValuesArith(const VMDecodedOp& op) { return op.kind == VMF_ARITH_VV ? op.mode : 0; }

// The constant a push record holds, read as an item of the type (an int
// item, or a double item) is read; false for other pushes.
bool PushedConstant(const VMDecodedOp& push, int32_t type, double* out) {
  if (push.kind == VMF_PUSH4 && type == VM_TYPE_INT) {
    *out = (double)push.a;
    return true;
  }
  if (push.kind == VMF_PUSH8 && type == VM_TYPE_DOUBLE) {
    std::memcpy(out, &push.k.l, 8);
    return true;
  }
  return false;
}

// The right-hand constant of a fused form: the pushed item read as the
// operator's right type reads it (an int item, or a double item).
bool ConstantOperand(const VMDecodedOp& push, const VMDecodedOp& user, double* out) {
  return user.t2 == VM_TYPE_VAR && PushedConstant(push, user.t1, out);
}

// A constant made a number value at once (push, then conv): an int item
// made a value (conv.i.v reads the item as an int whatever the push named),
// or a double item (conv.d.v reads its 8 bytes as a double). *out the
// number the value holds.
bool ConvertedConstant(const VMDecodedOp& push, const VMDecodedOp& conv, double* out) {
  return (conv.kind == VMF_CONV_IV && PushedConstant(push, VM_TYPE_INT, out)) ||
         (conv.kind == VMF_CONV_DV && PushedConstant(push, VM_TYPE_DOUBLE, out));
}

// Sets the operator and constant of a fused form. A subtraction of a
// constant runs as the addition of its negation (the same result to the
// bit, the sign of zeros included), which the forms take first; a NaN
// constant stays as it is, since its negation would flip the sign the
// result carries.
void SetConstantOperation(VMDecodedOp* op, uint8_t kind, double constant) {
  if (kind == VMF_SUB && !std::isnan(constant)) {
    kind = VMF_ADD;
    constant = -constant;
  }
  op->mode = kind;
  op->k.d = constant;
}

// The same for a form that also computes on an int32 local (t1 and b as
// VMF_LOCAL_CONST_ARITH): an int constant's subtraction is the wrapped
// addition of its wrapped negation.
void SetLocalConstantOperation(VMDecodedOp* op, const VMDecodedOp& push, const VMDecodedOp& user,
                               double constant) {
  SetConstantOperation(op, user.kind, constant);
  op->t1 = user.t1;
  if (user.t1 == VM_TYPE_INT) op->b = op->mode == user.kind ? push.a : VM_WrapNeg32(push.a);
}

// The highest of the slots a, b and c of a fused record, compared with the
// locals' count at once (slots below the ids, negative, count as unsigned:
// outside any locals).
int64_t HighestSlot(const VMDecodedOp& op) { return std::max({(uint32_t)op.a, (uint32_t)op.b, (uint32_t)op.c}); }

// Marks the sequence starting at ops[0] (a push of a local, then a constant
// made a number value by ops[1] and ops[2]) as fused where an operator of
// two values takes them at once: an operation stored into a local, or a
// compare and its branch. A number value operand is read as a double item
// is, so the forms take the constant as a double (t1), with the
// conversion's record counted in t2. ops[3] is a record (ops[2] is an
// instruction); ops[4] is read only where ops[3] is no end.
void FuseConverted(VMDecodedOp* ops, double constant) {
  const VMDecodedOp& user = ops[3];
  if (user.kind == VMF_ARITH_VV && ops[4].kind == VMF_POP_LOCAL) {
    ops[0].kind = VMF_LOCAL_CONST_ARITH;
    ops[0].c = ops[4].a;
    SetConstantOperation(&ops[0], user.mode, constant);
    ops[0].t1 = VM_TYPE_DOUBLE;
    ops[0].t2 = 1;
  } else if (user.kind == VMF_SET && user.t1 == VM_TYPE_VAR && user.t2 == VM_TYPE_VAR &&
             (ops[4].kind == VMF_BT || ops[4].kind == VMF_BF)) {
    ops[0].kind = VMF_COMPARE_BRANCH;
    ops[0].mode = user.mode;
    ops[0].b = ops[4].a;
    ops[0].c = ops[4].kind == VMF_BT ? 1 : 0;
    ops[0].k.d = constant;
    ops[0].t2 = 1;
  } else if (user.kind == VMF_ARITH_VV) {
    // The operation left on the stack (an index, k - 1, say).
    ops[0].kind = VMF_LOCAL_CONST_VALUE;
    SetConstantOperation(&ops[0], user.mode, constant);
    ops[0].t1 = VM_TYPE_DOUBLE;
    ops[0].t2 = 1;
  }
}

bool IsConditionalBranch(const VMDecodedOp& op) { return op.kind == VMF_BT || op.kind == VMF_BF; }

// Where a conditional branch record at ops[at] leads from an answer.
int32_t BranchDestination(const VMDecodedOp* ops, int32_t at, bool answer) {
  return answer == (ops[at].kind == VMF_BT) ? ops[at].a : at + 1;
}

// The branches that && and || compile to, each taken at once by the record
// before it (the others stay, for the jumps that land on them): a compare
// and the bt or bf after it, or the b after it that lands on one; a
// constant pushed before a bt or bf (the answer of a side that was decided)
// together with those that follow from where it leads, a few at most (a
// loop of them goes on through the routine's pump).
void FuseBranches(VMDecodedOp* ops, int32_t count) {
  constexpr int32_t kMostChained = 8;
  for (int32_t i = 0; i + 1 < count; ++i) {
    VMDecodedOp& op = ops[i];
    const VMDecodedOp& next = ops[i + 1];
    if (op.kind == VMF_SET) {
      int32_t branch = IsConditionalBranch(next)                                            ? i + 1
                       : next.kind == VMF_B && next.a < count && IsConditionalBranch(ops[next.a]) ? next.a
                                                                                            : -1;
      if (branch < 0) continue;
      op.kind = branch == i + 1 ? VMF_SET_BRANCH : VMF_SET_JUMP;
      op.a = branch;
      op.k.l = (int64_t)(intptr_t)(ops + BranchDestination(ops, branch, true));
      op.compare = ops + BranchDestination(ops, branch, false);
    } else if (op.kind == VMF_PUSH4 && IsConditionalBranch(next)) {
      int32_t at = i;
      int32_t branches = 0;
      // (The records before i that were pushes of this kind are fused
      // already; their constant stays in a.)
      while (branches < kMostChained && at + 1 < count &&
             (ops[at].kind == VMF_PUSH4 || ops[at].kind == VMF_CONST_BRANCH) && IsConditionalBranch(ops[at + 1])) {
        op.c = at + 1;
        at = BranchDestination(ops, at + 1, ops[at].a != 0);
        ++branches;
      }
      op.kind = VMF_CONST_BRANCH;
      op.b = at;
      op.t2 = (uint8_t)branches;
    }
  }
}

// Marks the sequence starting at ops[0] (a push of a local, two records
// following, then the one after them or the end) as fused when it is one of
// the common ones.
void Fuse(VMDecodedOp* ops) {
  const VMDecodedOp& second = ops[1];
  const VMDecodedOp& third = ops[2];
  const VMDecodedOp& fourth = ops[3];
  double constant = 0.0;
  if (ConvertedConstant(second, third, &constant)) {
    FuseConverted(ops, constant);
  } else if (second.kind == VMF_CALL_BUILTIN) {
    // The last argument pushed, the built-in's first (the map, the text).
    ops[0].kind = VMF_LOCAL_CALL_BUILTIN;
  } else if (second.kind == VMF_SET && second.t1 == VM_TYPE_VAR && second.t2 == VM_TYPE_VAR &&
             (third.kind == VMF_BT || third.kind == VMF_BF)) {
    // The value below compared with the local (a[j - gap] > tmp).
    ops[0].kind = VMF_BELOW_COMPARE_BRANCH;
    ops[0].mode = second.mode;
    ops[0].b = third.a;
    ops[0].c = third.kind == VMF_BT ? 1 : 0;
  } else if (ValuesArith(second) != 0) {
    ops[0].kind = VMF_OPERATE_LOCAL;
    ops[0].mode = ValuesArith(second);
  } else if (second.kind == VMF_PUSH_LOCAL && ValuesArith(third) != 0 && fourth.kind == VMF_POP_LOCAL) {
    ops[0].kind = VMF_LOCALS_ARITH;
    ops[0].mode = ValuesArith(third);
    ops[0].b = second.a;
    ops[0].c = fourth.a;
    ops[0].k.l = HighestSlot(ops[0]);
  } else if (second.kind == VMF_PUSH_LOCAL && ValuesArith(third) != 0) {
    // The same operation left on the stack.
    ops[0].kind = VMF_LOCALS_VALUE;
    ops[0].mode = ValuesArith(third);
    ops[0].b = second.a;
  } else if (IsArith(third.kind) && ConstantOperand(second, third, &constant) && fourth.kind == VMF_POP_LOCAL) {
    ops[0].kind = VMF_LOCAL_CONST_ARITH;
    ops[0].c = fourth.a;
    SetLocalConstantOperation(&ops[0], second, third, constant);
  } else if (IsArith(third.kind) && ConstantOperand(second, third, &constant) && fourth.kind == VMF_PUSH_LOCAL &&
             ValuesArith(ops[4]) != 0) {
    // That operated with another local, left on the stack: a row times its
    // width plus a column, say (ops[4] is a record: the fourth is no end).
    ops[0].kind = VMF_SCALED_VALUE;
    SetConstantOperation(&ops[0], third.kind, constant);
    ops[0].t2 = ValuesArith(ops[4]);
    ops[0].b = fourth.a;
    ops[0].c = (int32_t)std::max((uint32_t)ops[0].a, (uint32_t)fourth.a);
  } else if (IsArith(third.kind) && ConstantOperand(second, third, &constant)) {
    // The same operation left on the stack (an argument of a call, say).
    ops[0].kind = VMF_LOCAL_CONST_VALUE;
    SetLocalConstantOperation(&ops[0], second, third, constant);
  } else if (third.kind == VMF_MOD && ConstantOperand(second, third, &constant) &&
             (third.t1 == VM_TYPE_INT ? constant != 0.0 : std::fabs(constant) >= 1e-10)) {
    // A remainder by a constant the operator takes as a divisor (j mod 4).
    ops[0].kind = VMF_LOCAL_CONST_REMAINDER;
    ops[0].k.d = constant;
    ops[0].b = VM_WholeDivisor(constant);
  } else if (third.kind == VMF_SET && (fourth.kind == VMF_BT || fourth.kind == VMF_BF)) {
    bool locals = second.kind == VMF_PUSH_LOCAL && third.t1 == VM_TYPE_VAR && third.t2 == VM_TYPE_VAR;
    if (!locals && !ConstantOperand(second, third, &constant)) return;
    ops[0].kind = locals ? VMF_COMPARE_LOCALS_BRANCH : VMF_COMPARE_BRANCH;
    ops[0].mode = third.mode;
    ops[0].b = fourth.a;
    ops[0].c = fourth.kind == VMF_BT ? 1 : 0;
    if (locals) {
      ops[0].k.l = second.a;
    } else {
      ops[0].k.d = constant;
    }
  } else if (second.kind == VMF_PUSH_LOCAL && third.kind == VMF_CONV_VI && fourth.kind == VMF_POP_ELEMENT) {
    ops[0].kind = VMF_LOCAL_TO_ELEMENT;
    ops[0].b = second.a;
    ops[0].c = fourth.a;
    ops[0].k.l = HighestSlot(ops[0]);
  }
}

// One index of an element form at ops[*at]: a push of a local made an int
// (conv.v.i) or an int item pushed, then the index check (break -1) or not.
// Sets *source (the slot, or the int), the constant and checked bits (given
// for a row; shifted for a column) and moves *at past it.
bool ElementIndex(const VMDecodedOp* ops, int32_t end, int32_t* at, int32_t* source,
                  uint8_t* bits, uint8_t constantBit, uint8_t checkedBit) {
  int32_t i = *at;
  if (i < end && ops[i].kind == VMF_PUSH_LOCAL && i + 1 < end && ops[i + 1].kind == VMF_CONV_VI) {
    *source = ops[i].a;
    i += 2;
  } else if (i < end && ops[i].kind == VMF_PUSH4) {
    *source = ops[i].a;
    *bits |= constantBit;
    i += 1;
  } else {
    return false;
  }
  if (i < end && ops[i].kind == VMF_INDEX_CHECK) {
    *bits |= checkedBit;
    ++i;
  }
  *at = i;
  return true;
}

// The variable slot (*slot) and holder of the element read (write: the
// element store) of a record.
bool ElementAccess(const VMDecodedOp& op, bool write, int32_t* slot, uint8_t* holder) {
  if (op.kind == (write ? VMF_POP_HELD_ELEMENT : VMF_PUSH_HELD_ELEMENT)) {
    *holder = op.mode;
  } else if (write && op.kind == VMF_POP_ELEMENT) {
    *holder = VME_LOCAL;
  } else {
    return false;
  }
  *slot = op.a;
  return true;
}

// Marks ops[i] (a push of a local or an int item, end the count of
// instructions) as an element form where it starts an element's index (one,
// or a row times 32000 plus a column) that a read or store of an element
// takes at once.
void FuseElement(VMDecodedOp* ops, int32_t i, int32_t end) {
  VMDecodedOp& op = ops[i];
  int32_t at = i, row = 0, column = 0;
  uint8_t bits = 0;
  if (!ElementIndex(ops, end, &at, &row, &bits, VME_ROW_CONSTANT, VME_ROW_CHECKED)) return;
  if (at + 1 < end && ops[at].kind == VMF_PUSH4 && ops[at].a == ARRAY_ROW_STRIDE && ops[at + 1].kind == VMF_MUL &&
      ops[at + 1].t1 == VM_TYPE_INT && ops[at + 1].t2 == VM_TYPE_INT) {
    int32_t second = at + 2;
    if (!ElementIndex(ops, end, &second, &column, &bits, VME_COLUMN_CONSTANT, VME_COLUMN_CHECKED) ||
        second >= end || ops[second].kind != VMF_ADD || ops[second].t1 != VM_TYPE_INT ||
        ops[second].t2 != VM_TYPE_INT) {
      return;
    }
    bits |= VME_TWO_INDICES;
    at = second + 1;
  }
  if (at >= end) return;
  int32_t slot;
  uint8_t holder;
  bool write;
  if (ElementAccess(ops[at], false, &slot, &holder)) {
    write = false;
  } else if (ElementAccess(ops[at], true, &slot, &holder)) {
    write = true;
  } else {
    return;
  }
  // The locals read: the index's, and the holder's where it is a local.
  uint32_t needed = 0;
  if (!(bits & VME_ROW_CONSTANT)) needed = std::max(needed, (uint32_t)row + 1);
  if ((bits & VME_TWO_INDICES) && !(bits & VME_COLUMN_CONSTANT)) needed = std::max(needed, (uint32_t)column + 1);
  if (holder == VME_LOCAL) needed = std::max(needed, (uint32_t)slot + 1);
  op.kind = write ? VMF_ELEMENT_WRITE : VMF_ELEMENT_READ;
  op.mode = holder;
  op.t1 = (uint8_t)(at - i);
  op.t2 = bits;
  op.a = row;
  op.b = column;
  op.c = slot;
  op.k.l = (int64_t)needed;
}

// Whether an element write record stores into the element an element read
// record reads: the same holder, variable and index sources.
bool SameElement(const VMDecodedOp& read, const VMDecodedOp& write) {
  return write.kind == VMF_ELEMENT_WRITE && write.mode == read.mode && write.c == read.c && write.t2 == read.t2 &&
         write.a == read.a && (!(read.t2 & VME_TWO_INDICES) || write.b == read.b);
}

// Marks ops[i] (an element read form, count the instructions) as one of the
// forms that use the element at once with a constant made a value after it:
// an operation (a[i] + 1), stored back where the same element's write
// follows (a[i] = a[i] + 1), or a compare and its branch (a[i] > 480).
// After the constants are paired with their conversions.
void FuseElementUse(VMDecodedOp* ops, int32_t i, int32_t count) {
  VMDecodedOp& op = ops[i];
  int32_t at = i + op.t1 + 1;  // the constant's push, then its conversion
  if (op.kind != VMF_ELEMENT_READ || at + 2 >= count || ops[at].kind != VMF_PUSH_NUMBER) return;
  const VMDecodedOp& user = ops[at + 2];
  const VMDecodedOp& next = ops[at + 3];  // a record: the user is an instruction
  if (user.kind == VMF_ARITH_VV) {
    op.kind = SameElement(op, next) ? VMF_ELEMENT_CONST_UPDATE : VMF_ELEMENT_CONST_VALUE;
  } else if (user.kind == VMF_SET && user.t1 == VM_TYPE_VAR && user.t2 == VM_TYPE_VAR &&
             (next.kind == VMF_BT || next.kind == VMF_BF)) {
    op.kind = VMF_ELEMENT_COMPARE_BRANCH;
  }
}

// Whether ops[i] computes a value from locals (VM_IndexRecords) that is made an
// int at once and used as an element's index by the record after that, a
// read or a local's array's write of the value below (count the
// instructions).
bool ComputesElementIndex(const VMDecodedOp* ops, int32_t i, int32_t count) {
  const int32_t records = VM_IndexRecords(ops[i]);
  const int32_t conv = i + records;
  return records != 0 && conv + 1 < count && ops[conv].kind == VMF_CONV_VI &&
         (ops[conv + 1].kind == VMF_PUSH_HELD_ELEMENT || ops[conv + 1].kind == VMF_POP_ELEMENT);
}

// What the element at the index ops[i] computes (ComputesElementIndex) is
// used for: written (the record after the conversion a local's array's
// write), or read and, where a local holds its array, by the record right
// after the read (a record: the read is an instruction) stored into the
// same array at a local made an int (unchecked), compared with a local and
// branched on, or stored into a local.
VMElementIndexUse ComputedIndexUse(const VMDecodedOp* ops, int32_t i) {
  const int32_t at = i + VM_IndexRecords(ops[i]) + 1;
  const VMDecodedOp& read = ops[at];
  const VMDecodedOp& after = ops[at + 1];
  if (read.kind == VMF_POP_ELEMENT) return VMI_WRITE;
  if (read.mode != VME_LOCAL) return VMI_PUSH;
  if (after.kind == VMF_ELEMENT_WRITE && after.mode == VME_LOCAL && after.c == read.a && after.t2 == 0) {
    return VMI_MOVE;
  }
  if (after.kind == VMF_BELOW_COMPARE_BRANCH) return VMI_COMPARE;
  if (after.kind == VMF_POP_LOCAL) return VMI_STORE;
  return VMI_PUSH;
}

// Whether ops[i] pushes a local's value, or an element's (its form covering
// the index's records), that the pop of a value into a local right after it
// stores at once (count the instructions).
bool StoredAtOnce(const VMDecodedOp* ops, int32_t i, int32_t count) {
  const VMDecodedOp& op = ops[i];
  int32_t pop;
  if (op.kind == VMF_PUSH_LOCAL) {
    pop = i + 1;
  } else if (op.kind == VMF_ELEMENT_READ) {
    pop = i + op.t1 + 1;
  } else {
    return false;
  }
  return pop < count && ops[pop].kind == VMF_POP_LOCAL;
}

// Whether ops[i] is a step of a local (by a local, or by a constant) into
// itself followed by a jump to a compare of that local with another and its
// branch: the end of a loop whose bound is a local (count the instructions).
bool StepsToLocalsCompare(const VMDecodedOp* ops, int32_t i, int32_t count) {
  const VMDecodedOp& op = ops[i];
  int32_t jump = i + 4;
  if (op.kind == VMF_LOCAL_CONST_ARITH) {
    jump += op.t2;
  } else if (op.kind != VMF_LOCALS_ARITH) {
    return false;
  }
  if (op.a != op.c || jump >= count || ops[jump].kind != VMF_B) return false;
  const VMDecodedOp& to = ops[ops[jump].a];
  return to.kind == VMF_COMPARE_LOCALS_BRANCH && (to.a == op.c || to.k.l == op.c);
}

// A push of a local that starts no fused form followed by another such push:
// the two pushes in one record (after Fuse has run over every push, so that
// a second push starting a form of its own keeps it).
void FusePushPair(VMDecodedOp* ops) {
  if (ops[0].kind != VMF_PUSH_LOCAL || ops[1].kind != VMF_PUSH_LOCAL) return;
  ops[0].kind = VMF_PUSH_LOCALS;
  ops[0].b = ops[1].a;
}

// The highest (as unsigned) of slot and a scaled record's slots (its c).
int32_t HighestWithScaled(uint32_t slot, const VMDecodedOp& scaled) {
  return (int32_t)std::max(slot, (uint32_t)scaled.c);
}

// A value pushed right before a scaled one (the arguments of a call, pushed
// last to first): a local's push, or an operation of two locals left on the
// stack, in one record with it; count records follow ops[0], the end record
// among them.
void FuseBeforeScaled(VMDecodedOp* ops, int32_t count) {
  // (A scaled value used as an element's index at once keeps its record,
  // which reads or writes the element without pushing the index.)
  if (ops[0].kind == VMF_PUSH_LOCAL && count >= 1 && ops[1].kind == VMF_SCALED_VALUE &&
      !ComputesElementIndex(ops, 1, count)) {
    ops[0].kind = VMF_LOCAL_BEFORE_SCALED;
    ops[0].c = HighestWithScaled((uint32_t)ops[0].a, ops[1]);
  } else if (ops[0].kind == VMF_LOCALS_VALUE && count >= 3 && ops[3].kind == VMF_SCALED_VALUE &&
             !ComputesElementIndex(ops, 3, count)) {
    ops[0].kind = VMF_LOCALS_BEFORE_SCALED;
    ops[0].c = HighestWithScaled(std::max((uint32_t)ops[0].a, (uint32_t)ops[0].b), ops[3]);
  }
}

// Marks the sequence starting at ops[0] (a push of an argument, two records
// following, then the one after them or the end) as fused when it is one of
// the common ones.
void FuseArgument(VMDecodedOp* ops) {
  const VMDecodedOp& second = ops[1];
  const VMDecodedOp& third = ops[2];
  const VMDecodedOp& fourth = ops[3];
  double constant = 0.0;
  // An operation whose value is stored in a local at once stores it there.
  bool stored = fourth.kind == VMF_POP_LOCAL;
  if (second.kind == VMF_PUSH_ARG && ValuesArith(third) != 0) {
    ops[0].kind = stored ? VMF_ARGS_TO_LOCAL : VMF_ARGS_ARITH;
    ops[0].mode = ValuesArith(third);
    ops[0].b = second.a;
    ops[0].t2 = std::max(ops[0].t1, second.t1);
    ops[0].c = fourth.a;
  } else if (IsArith(third.kind) && ConstantOperand(second, third, &constant)) {
    ops[0].kind = stored ? VMF_ARG_CONST_TO_LOCAL : VMF_ARG_CONST_ARITH;
    ops[0].c = fourth.a;
    SetConstantOperation(&ops[0], third.kind, constant);
  } else if (second.kind == VMF_PUSH_ARG && third.kind == VMF_SET && third.t1 == VM_TYPE_VAR &&
             third.t2 == VM_TYPE_VAR && (fourth.kind == VMF_BT || fourth.kind == VMF_BF)) {
    ops[0].kind = VMF_ARGS_COMPARE_BRANCH;
    ops[0].mode = third.mode;
    ops[0].b = fourth.a;
    ops[0].c = fourth.kind == VMF_BT ? 1 : 0;
    ops[0].t2 = std::max(ops[0].t1, second.t1);
    ops[0].k.l = second.a;
  } else if (third.kind == VMF_SET && (fourth.kind == VMF_BT || fourth.kind == VMF_BF) &&
             ConstantOperand(second, third, &constant)) {
    ops[0].kind = VMF_ARG_COMPARE_BRANCH;
    ops[0].mode = third.mode;
    ops[0].b = fourth.a;
    ops[0].t2 = fourth.kind == VMF_BT ? 1 : 0;
    ops[0].k.d = constant;
  }
}

// Marks a loop's step (ops[0], a fused operation with a constant storing
// into its own local; the records after it up to the end record) as fused
// with the compare of that local with a constant and its branch that it
// reaches, directly or through a jump.
void FuseLoopStep(VMDecodedOp* ops, const VMDecodedOp* all) {
  // (The step covers its conversion's record too where t2 says so.)
  const VMDecodedOp& next = ops[4 + ops[0].t2];
  if (ops[0].a != ops[0].c) return;
  int32_t after = (int32_t)(&next - all);
  int32_t to = next.kind == VMF_B ? next.a : after;
  if (all[to].kind != VMF_COMPARE_BRANCH || all[to].a != ops[0].a) return;
  ops[0].kind = VMF_LOOP_STEP;
  ops[0].t2 = next.kind == VMF_B ? 2 : 1;
  ops[0].c = after;
  ops[0].compare = all + to;
}

// The VMF_SCALED_VALUE record a record of the three scaled kinds runs, or
// null for other kinds.
const VMDecodedOp* ScaledRecord(const VMDecodedOp* op) {
  switch (op->kind) {
    case VMF_SCALED_VALUE: return op;
    case VMF_LOCAL_BEFORE_SCALED: return op + 1;
    case VMF_LOCALS_BEFORE_SCALED: return op + 3;
    default: return nullptr;
  }
}

}  // namespace

// The direct store (Function_DirectStore) of the call that the records at
// i - 1 and i begin (two locals pushed, then the call of three arguments
// whose answer is dropped), where a call of its reader with the same two
// locals comes a few records before it (ds_map_replace(m, k,
// ds_map_find_value(m, k) + v)); else null.
static BuiltinDirectStore DirectStoreAfterReader(const VMDecodedOp* ops, int32_t i) {
  const VMDecodedOp& call = ops[i + 1];
  if (call.kind != VMF_CALL_BUILTIN || call.b != 3 || call.t2 == 0 || call.k.l == 0) return nullptr;
  BuiltinLean reader;
  BuiltinDirectStore store = Function_DirectStore(reinterpret_cast<BuiltinLean>((intptr_t)call.k.l), &reader);
  if (store == nullptr || reader == nullptr) return nullptr;
  constexpr int32_t kReach = 32;  // records looked back over
  for (int32_t r = i - 2; r >= 2 && r >= i - kReach; --r) {
    const VMDecodedOp& before = ops[r];
    if (before.kind == VMF_CALL_BUILTIN && before.b == 2 && before.k.l == (int64_t)(intptr_t)reader &&
        ops[r - 1].kind == VMF_LOCAL_CALL_BUILTIN && ops[r - 1].a == ops[i].a && ops[r - 2].kind == VMF_PUSH_LOCAL &&
        ops[r - 2].a == ops[i - 1].a) {
      return store;
    }
  }
  return nullptr;
}

VMDecodedOp* VM_DecodeBlock(const uint8_t* code, int32_t size, int32_t count, const VMHandler* handlers,
                            const int32_t* pcToIndex, const int32_t* depths) {
  auto* ops = (VMDecodedOp*)MemoryManager_Alloc(
      MemoryManager_Size32(sizeof(VMDecodedOp) * ((size_t)count + 1)), kDecodeFile, __LINE__, true);
  int32_t pos = 0;
  for (int32_t i = 0; i < count; ++i) {
    VMDecodedOp* op = &ops[i];
    op->kind = VMF_SLOW;
    op->pos = pos;
    op->word = VM_ReadWord(code + pos);
    DecodeOne(op, handlers[i], code, size, count, pcToIndex);
    pos += VM_InstructionLength(op->word);
  }
  ops[count].kind = VMF_END;
  ops[count].pos = size;
  // The records read past the last instruction are the end record's.
  for (int32_t i = 0; i + 2 < count; ++i) {
    if (ops[i].kind == VMF_PUSH_LOCAL) Fuse(&ops[i]);
    if (ops[i].kind == VMF_PUSH_ARG) FuseArgument(&ops[i]);
  }
  // (Before the push pairs: the index's push would otherwise pair with the
  // value's push before it.)
  for (int32_t i = 0; i + 1 < count; ++i) {
    if (ops[i].kind == VMF_PUSH_LOCAL || ops[i].kind == VMF_PUSH4) FuseElement(ops, i, count);
  }
  for (int32_t i = 0; i + 1 < count; ++i) FusePushPair(&ops[i]);
  for (int32_t i = 0; i + 1 < count; ++i) FuseBeforeScaled(&ops[i], count - i);
  // Pairs (a jump to the second runs it alone): an int constant made a
  // value at once; an argument pushed before an argument or a local that
  // starts no fused form; a local or an argument returned.
  for (int32_t i = 0; i + 1 < count; ++i) {
    uint8_t second = ops[i + 1].kind;
    if (ops[i].kind == VMF_PUSH4 && second == VMF_CONV_IV) {
      ops[i].kind = VMF_PUSH_NUMBER;
      ops[i].k.d = (double)ops[i].a;
    } else if (ops[i].kind == VMF_PUSH8 && second == VMF_CONV_DV) {
      ops[i].kind = VMF_PUSH_NUMBER;  // k.l holds the double's bits
      ops[i].t1 = 1;
    } else if (ops[i].kind == VMF_PUSH_ARG && second == VMF_PUSH_ARG) {
      ops[i].kind = VMF_PUSH_ARGS;
      ops[i].b = ops[i + 1].a;
      ops[i].t2 = std::max(ops[i].t1, ops[i + 1].t1);
    } else if (ops[i].kind == VMF_PUSH_ARG && second == VMF_PUSH_LOCAL) {
      ops[i].kind = VMF_PUSH_ARG_LOCAL;
      ops[i].b = ops[i + 1].a;
    } else if (ops[i].kind == VMF_PUSH_LOCAL && second == VMF_RET_VAR) {
      ops[i].kind = VMF_RETURN_LOCAL;
    } else if (ops[i].kind == VMF_PUSH_ARG && second == VMF_RET_VAR) {
      ops[i].kind = VMF_RETURN_ARG;
    } else if (ops[i].kind == VMF_ARITH_VV && second == VMF_POP_LOCAL) {
      ops[i].kind = VMF_ARITH_TO_LOCAL;
      ops[i].c = ops[i + 1].a;
    } else if (ops[i].kind == VMF_CALL_BUILTIN && second == VMF_POPZ_VAR) {
      ops[i].t2 = 1;
    }
  }
  for (int32_t i = 0; i < count; ++i) FuseElementUse(ops, i, count);
  // After the compares and branches are known.
  for (int32_t i = 0; i + 3 < count; ++i) {
    if (ops[i].kind == VMF_LOCAL_CONST_ARITH) FuseLoopStep(&ops[i], ops);
  }
  for (int32_t i = 0; i + 1 < count; ++i) {
    // A text constant compared with, or added to, the string value below it.
    // Or made a value (an argument of a call, mostly), which a compare of
    // two values may take at once.
    uint32_t set = ops[i + 1].word;
    int32_t mode = VM_WordMode(set);
    if (ops[i].kind != VMF_PUSH_STRING || VM_WordT1(set) != VM_TYPE_STRING || VM_WordT2(set) != VM_TYPE_VAR) {
      continue;
    }
    if (handlers[i + 1] == DoConv && mode == 0) {
      ops[i].kind = VMF_PUSH_TEXT_VALUE;
      uint32_t compare = i + 2 < count ? ops[i + 2].word : 0;
      int32_t kind = VM_WordMode(compare);
      if (i + 2 < count && handlers[i + 2] == DoSet && kind >= 1 && kind <= 6 &&
          VM_WordT1(compare) == VM_TYPE_VAR && VM_WordT2(compare) == VM_TYPE_VAR) {
        ops[i].kind = VMF_TEXT_COMPARE;
        ops[i].mode = (uint8_t)kind;
        ops[i].t2 = 1;
      }
    } else if (handlers[i + 1] == DoSet && mode >= 1 && mode <= 6) {
      ops[i].kind = VMF_TEXT_COMPARE;
      ops[i].mode = (uint8_t)mode;
      ops[i].t2 = 0;
    } else if (handlers[i + 1] == DoAdd && mode == 0) {
      ops[i].kind = VMF_TEXT_APPEND;
    }
  }
  FuseBranches(ops, count);
  for (int32_t i = 0; i < count; ++i) {
    if (ops[i].kind == VMF_CALL_BUILTIN) ResolveBuiltinCall(&ops[i]);
  }
  bool readsArgument = false;
  for (int32_t i = 0; i <= count; ++i) {
    const void* adding = ops[i].mode == VMF_ADD ? VM_AddingTarget((VMFastKind)ops[i].kind) : nullptr;
    if (adding != nullptr && ops[i].kind == VMF_LOCALS_ARITH && ops[i].c == ops[i].a) {
      adding = VM_AccumulatingTarget();
    }
    if (ops[i].kind == VMF_LOOP_STEP) {
      adding = VM_CountedLoopBody(ops, ops + i) != nullptr ? VM_CountedLoopTarget() : nullptr;
      if (adding == nullptr) adding = VM_LoopStepTarget(ops[i]);
    }
    ops[i].target = adding != nullptr ? adding : VM_DispatchTarget((VMFastKind)ops[i].kind);
    // (Two locals operated before a scaled value take that entry where they
    // are added.)
    if (const VMDecodedOp* scaled = ScaledRecord(ops + i);
        scaled != nullptr && scaled->mode == VMF_MUL && scaled->t2 == VMF_ADD &&
        (ops[i].kind != VMF_LOCALS_BEFORE_SCALED || ops[i].mode == VMF_ADD)) {
      ops[i].target = VM_ScaledMulAddTarget((VMFastKind)ops[i].kind);
    }
    if (const void* element = VM_ElementTarget(ops[i])) ops[i].target = element;
    if (ops[i].kind == VMF_ELEMENT_READ && ops[i + ops[i].t1 + 1].kind == VMF_ARITH_VV) {
      if (const void* operate = VM_ElementOperateTarget(ops[i])) ops[i].target = operate;
    }
    if (ComputesElementIndex(ops, i, count)) {
      ops[i].target = VM_ComputedIndexTarget((VMFastKind)ops[i].kind, ComputedIndexUse(ops, i));
    }
    if (StepsToLocalsCompare(ops, i, count)) {
      VMIndexedPart parts[VM_INDEXED_PARTS];
      ops[i].target = VM_IndexedLoopBody(ops, ops + i, parts) != 0 ? VM_IndexedLoopTarget((VMFastKind)ops[i].kind)
                                                                  : VM_LocalsStepTarget((VMFastKind)ops[i].kind);
    }
    if (StoredAtOnce(ops, i, count)) ops[i].target = VM_StoredTarget((VMFastKind)ops[i].kind);
    if (ops[i].kind == VMF_CALL_BUILTIN || ops[i].kind == VMF_LOCAL_CALL_BUILTIN) {
      const VMDecodedOp& call = ops[i].kind == VMF_CALL_BUILTIN ? ops[i] : ops[i + 1];
      const bool argumentsProven = ops[i].kind == VMF_CALL_BUILTIN && depths[i] >= 16 * call.b;
      const void* lean = VM_LeanCallTarget((VMFastKind)ops[i].kind, call.b, argumentsProven);
      if (lean != nullptr && call.k.l != 0) ops[i].target = lean;
      // A local pushed before the local pushed last: both pushed by one form
      // where the call takes them as arguments.
      const void* two = VM_LeanTwoLocalsTarget(call.b);
      if (ops[i].kind == VMF_LOCAL_CALL_BUILTIN && i > 0 && ops[i - 1].kind == VMF_PUSH_LOCAL && two != nullptr &&
          ops[i].target == lean && lean != nullptr) {
        ops[i - 1].target = two;
        // The entry tries first the callee's direct read or store, if any
        // (0 for none; VM_LeanTwoLocalsTarget).
        const BuiltinLean callee = reinterpret_cast<BuiltinLean>((intptr_t)call.k.l);
        ops[i - 1].k.l = call.b == 2   ? (int64_t)(intptr_t)Function_DirectRead(callee)
                         : call.b == 3 ? (int64_t)(intptr_t)DirectStoreAfterReader(ops, i)
                                       : 0;
      }
    }
    readsArgument |= ReadsArgument(ops[i].kind);
  }
  for (int32_t i = 0; i < count; ++i) {
    const void* proven = VM_ProvenTarget((VMFastKind)ops[i].kind);
    int32_t need = CheckedDepth(ops[i]);
    if (proven != nullptr && need > 0 && depths[i] >= need) {
      const void* adding = ops[i].mode == VMF_ADD ? VM_ProvenAddingTarget((VMFastKind)ops[i].kind) : nullptr;
      ops[i].target = adding != nullptr ? adding : proven;
    }
  }
  if (readsArgument) {
    std::lock_guard<std::mutex> lock(s_ArgumentBlocksLock);
    s_ArgumentBlocks.push_back(ops);
  }
  return ops;
}

void VM_ReviewDepthProofs(VMDecodedOp* ops, int32_t count, const int32_t* depths) {
  for (int32_t i = 0; i < count; ++i) {
    VMDecodedOp& op = ops[i];
    const void* proven = VM_ProvenTarget((VMFastKind)op.kind);
    const void* adding = VM_ProvenAddingTarget((VMFastKind)op.kind);
    if (proven != nullptr && (op.target == proven || (adding != nullptr && op.target == adding)) &&
        depths[i] < CheckedDepth(op)) {
      op.target = VM_DispatchTarget((VMFastKind)op.kind);
    }
    if (op.kind == VMF_CALL_BUILTIN && op.k.l != 0 && depths[i] < 16 * op.b &&
        op.target == VM_LeanCallTarget(VMF_CALL_BUILTIN, op.b, true)) {
      op.target = VM_LeanCallTarget(VMF_CALL_BUILTIN, op.b, false);
    }
  }
}

void VM_FreeDecodedBlock(VMDecodedOp* ops) {
  if (ops == nullptr) return;
  for (VMDecodedOp* op = ops; op->kind != VMF_END; ++op) {
    if (op->kind == VMF_PUSH_STRING || op->kind == VMF_TEXT_COMPARE || op->kind == VMF_TEXT_APPEND ||
        op->kind == VMF_PUSH_TEXT_VALUE) {
      reinterpret_cast<RefString*>((intptr_t)op->k.l)->Release();
    }
  }
  {
    std::lock_guard<std::mutex> lock(s_ArgumentBlocksLock);
    for (size_t i = 0; i < s_ArgumentBlocks.size(); ++i) {
      if (s_ArgumentBlocks[i] != ops) continue;
      s_ArgumentBlocks[i] = s_ArgumentBlocks.back();
      s_ArgumentBlocks.pop_back();
      break;
    }
  }
  MemoryManager_Free(ops);
}

bool VM_StartsWithArgumentGuard(const VMDecodedOp* op) {
  return op->kind == VMF_ARG_COMPARE_BRANCH || op->kind == VMF_ARGS_COMPARE_BRANCH;
}

void VM_ForgetArgumentRecords() {
  std::lock_guard<std::mutex> lock(s_ArgumentBlocksLock);
  for (VMDecodedOp* ops : s_ArgumentBlocks) {
    for (VMDecodedOp* op = ops; op->kind != VMF_END; ++op) {
      if (!ReadsArgument(op->kind)) continue;
      op->kind = VMF_SLOW;
      op->target = VM_DispatchTarget(VMF_SLOW);
    }
  }
  s_ArgumentBlocks.clear();
}
