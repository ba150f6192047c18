// The decoded form of a prepared code block: one record per instruction,
// indexed by instruction number (the numbering of pcToIndex), that the plain
// run loop reads in place of the code words. Preparation decodes every
// instruction once: which inline form runs it (or its routine), its operand
// resolved (constants converted, local slots, branch targets as instruction
// numbers), and the original word and position, which the slow path hands to
// the routine. The code words stay as they are for the debugger loop,
// listings and breakpoints.
//
// A fused record stands for the compiler's common sequence that starts at
// its instruction; the records of the instructions after it are unchanged,
// so a jump into the middle runs them one by one. A constant that a
// sequence takes may be a number value made at once (an int or a double
// item pushed, then conv.i.v or conv.d.v, then an operator of two values):
// the forms so marked cover that conversion's record too. A fused form either runs
// the whole sequence on plain numbers or runs nothing and takes the plain
// form of its first instruction (a push of a local or of an argument).
//
// A push of argumentN names a built-in variable: the record keeps the
// argument byte the table gave it when decoded (t1 = N + 1) and the
// argument's byte offset among the arguments (a = 16 N). The table can be
// emptied and filled again after preparation: emptying it turns every such
// record of every decoded block back to its routine
// (VM_ForgetArgumentRecords), which reads the table as it then stands.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "script/interpreter/vm_exec.h"

enum VMFastKind : uint8_t {
  VMF_SLOW = 0,        // the routine runs it
  VMF_END,             // the record after the last instruction: the block ends
  VMF_PUSH4,           // push of a 4-byte item (raw bits in a)
  VMF_PUSH8,           // push of an 8-byte item (raw bits in k.l)
  VMF_PUSH_LOCAL,      // push of local slot a
  VMF_POP_LOCAL,       // pop of a value into local slot a (no index)
  VMF_POPZ_VAR,        // discard of a value item
  VMF_ADD,             // add, sub, mul of the typed operands: right type
  VMF_SUB,             //   (top) in t1, left type in t2, their rooms in b, c
  VMF_MUL,
  VMF_SET,             // comparison kind in mode; types as the operators
  VMF_B,               // branches to instruction a
  VMF_BT,
  VMF_BF,
  VMF_CONV_IV,         // an int item made a number value
  VMF_CONV_VI,         // a number value made an int item
  VMF_PUSH_ARG,        // push of argument t1 - 1, at offset a (a passed plain value)
  VMF_CALL_SCRIPT,     // call of script a with b arguments (an accepted entry)
  VMF_RET_VAR,         // return of the value on top from a called script
  VMF_EXIT,            // exit: at the base level the run ends here
  // Fused sequences (first instruction: push of local slot a; VMF_PUSH_LOCALS
  // below too).
  VMF_LOCALS_ARITH,    // slot a <op> slot b into slot c; op (VMF_ADD..) in mode;
                       // k.l the highest of the three (as unsigned)
  VMF_LOCAL_CONST_ARITH,  // slot a <op> k.d into slot c; op in mode; t1 the
                          // constant's type: an int's (as op takes it) in b too;
                          // t2 1 where the constant is a value made at once
                          // (t1 then a double's), else 0
  VMF_COMPARE_BRANCH,  // slot a compared (kind in mode) with k.d; on true (c = 1)
                       // or false (c = 0) to instruction b; t2 as
                       // VMF_LOCAL_CONST_ARITH
  VMF_COMPARE_LOCALS_BRANCH,  // slot a compared (kind in mode) with slot k.l; on
                              // true (c = 1) or false (c = 0) to instruction b
  VMF_ARITH_VV,        // add, sub, mul (in mode) of two number values
  // Fused sequences (first instruction: push of an argument, t1, a and c as
  // VMF_PUSH_ARG).
  VMF_ARG_CONST_ARITH,   // the argument <op> k.d pushed as a value; op in mode
  VMF_ARGS_ARITH,        // the argument <op> the argument at offset b pushed; t2
                         // the higher of their t1s
  VMF_ARG_COMPARE_BRANCH,  // the argument compared (kind in mode) with k.d; on
                           // true (t2 = 1) or false (t2 = 0) to instruction b
  VMF_PUSH_LOCALS,     // pushes of local slot a, then slot b
  VMF_POP_ELEMENT,     // pop of a value into element (int item on top) of the
                       // array in local slot a
  VMF_PUSH_STRING,     // push of a constant text: the record in k.l, made when
                       // decoded and freed with the records (VM_FreeDecodedBlock),
                       // is shared by every push
  VMF_TEXT_COMPARE,    // (fused, first instruction the push of a constant text, k.l
                       // as VMF_PUSH_STRING) set.s.v: the string value below
                       // compared (kind in mode) with the text; t2 1 where the
                       // text is made a value first (conv.s.v, then set.v.v)
  VMF_LOCAL_TO_ELEMENT,  // (fused, first instruction a push of local slot a) slot
                         // a stored at element (slot b made an int) of the array
                         // in slot c; k.l as VMF_LOCALS_ARITH
  VMF_LOOP_STEP,       // (fused) VMF_LOCAL_CONST_ARITH storing into slot a itself,
                       // then (t2 = 2 branches) the jump right after it, then
                       // the VMF_COMPARE_BRANCH of slot a (compare) at the
                       // jump's target (t2 = 1: right after the step); c the
                       // instruction right after the step
  VMF_CALL_BUILTIN,    // call of built-in a with b arguments; t2 = 1 when a
                       // discard of a value (popz.v) follows it; c the
                       // registry's change count (Function_RecordChangesSeen)
                       // at which the callee's routine was set and its range
                       // took b, else BUILTIN_RECORD_CHANGES_NONE; k.l its
                       // lean entry then, if it had one and b >= 1 (else 0)
  VMF_TEXT_APPEND,     // (fused, first instruction the push of a constant text, k.l
                       // as VMF_PUSH_STRING) add.s.v: the string value below
                       // plus the text
  VMF_PUSH_NUMBER,     // (fused, first instruction a push of an int item, a) conv.i.v:
                       // the int pushed as a number value, k.d; or (t1 = 1) a
                       // push of a double item, then conv.d.v
  VMF_LOCAL_CONST_VALUE,  // (fused, first instruction a push of local slot a) slot
                          // a <op> k.d pushed as a value; op in mode; t1, b and
                          // t2 as VMF_LOCAL_CONST_ARITH
  VMF_ARG_CONST_TO_LOCAL,  // VMF_ARG_CONST_ARITH, then its value popped into local slot c
  VMF_ARGS_TO_LOCAL,       // VMF_ARGS_ARITH, then its value popped into local slot c
  VMF_PUSH_ARG_LOCAL,   // (fused) VMF_PUSH_ARG, then a push of local slot b
  VMF_RETURN_LOCAL,     // (fused) VMF_PUSH_LOCAL, then ret.v of it
  VMF_DIV,             // div and mod of the typed operands, types and rooms as
  VMF_MOD,             //   VMF_ADD (not fused; two ints take the routine)
  VMF_PUSH_GLOBAL,     // push of global slot a: pushglb (t1 = 0) or push.v of a
                       // plain global reference (t1 = 1, which clears the
                       // instance and index errors as its routine does)
  VMF_POP_GLOBAL,      // pop.v.v of a value into global slot a (a plain reference)
  VMF_PUSH_TEXT_VALUE,  // (fused, first instruction the push of a constant text, k.l
                        // as VMF_PUSH_STRING) conv.s.v: the text pushed as a string value
  VMF_ARGS_COMPARE_BRANCH,  // (fused, first instruction a push of an argument as
                            // VMF_PUSH_ARG) the argument compared (kind in mode) with the
                            // argument at offset k.l; t2 the higher of their t1s; on true
                            // (c = 1) or false (c = 0) to instruction b
  VMF_RETURN_ARG,      // (fused) VMF_PUSH_ARG, then ret.v of it
  VMF_PUSH_SELF,       // push.v of variable slot a of self (self.name: no index
                       // or instance on the stack)
  VMF_POP_SELF,        // pop.v.v of a value into variable slot a of self
  VMF_PUSH_HELD_ELEMENT,  // push.v of an element (int item on top) of the array
                          // in variable slot a of self, a local or a global
                          // (mode: a VMElementHolder, below)
  VMF_POP_HELD_ELEMENT,   // pop.v.v of a value into an element (int item on top)
                          // of the array in variable slot a of self or a global
                          // (mode); a local's is VMF_POP_ELEMENT
  VMF_LOCALS_VALUE,    // (fused, first instruction a push of local slot a) slot a
                       // <op> slot b pushed as a value; op (VMF_ADD..) in mode
  VMF_OPERATE_LOCAL,   // (fused, first instruction a push of local slot a) the
                       // value below <op> slot a, in its place; op in mode
  VMF_LOCAL_CALL_BUILTIN,  // (fused, first instruction a push of local slot a) the
                           // call record after it, the local its first argument
  VMF_ARITH_TO_LOCAL,  // VMF_ARITH_VV (op in mode), then its value popped into
                       // local slot c
  VMF_PUSH_ARGS,       // (fused) VMF_PUSH_ARG, then a push of the argument at
                       // offset b; t2 the higher of their t1s
  VMF_SCALED_VALUE,    // (fused, first instruction a push of local slot a) slot a
                       // <op> k.d (op in mode, as VMF_LOCAL_CONST_VALUE), then
                       // that <op> slot b (op in t2, as VMF_OPERATE_LOCAL) pushed
                       // as a value: a row times its width plus a column; c the
                       // higher of a and b (as unsigned)
  VMF_LOCAL_BEFORE_SCALED,   // (fused) VMF_PUSH_LOCAL of slot a, then the
                             // VMF_SCALED_VALUE record after it; c the highest
                             // of the three slots
  VMF_LOCALS_BEFORE_SCALED,  // (fused) VMF_LOCALS_VALUE (a, b, mode), then the
                             // VMF_SCALED_VALUE record that follows its three;
                             // c the highest of the four slots
  VMF_WHOLE,           // div (the integer quotient), and, or, shl, shr of the typed
                       // operands: the operator (VMWholeOp) in mode, types and
                       // rooms as VMF_ADD
  // Element forms (fused, first instruction the index's first push: a local
  // made an int, or an int item; see VM_ElementRecords below). a the first
  // push's operand (a local slot, or the int), b the column's (t2 bit 0: a
  // row times 32000 plus a column), c the holder's variable slot (mode a
  // VMElementHolder), t1 the records after the first that the form covers,
  // k.l one more than the highest local slot it reads (0 for none).
  VMF_ELEMENT_READ,    // the element pushed as a value (push.v holder.name[])
  VMF_ELEMENT_WRITE,   // the value on top stored there (pop.v.v holder.name[])
  VMF_INDEX_CHECK,     // break -1: the int item on top checked to lie in 0..31999
  VMF_LOCAL_CONST_REMAINDER,  // (fused, first instruction a push of local slot a)
                              // slot a mod k.d (not a zero divisor) pushed as a value;
                              // b: the divisor as a whole int (VM_WholeDivisor) or 0
  VMF_CONV_DV,         // a double item made a number value
  // Element forms (their fields as above) whose element a constant made a
  // value at once (the push t1 + 1 records on: k.d) meets in the record two
  // past it: an add, sub or mul (its mode), the value pushed; the same
  // stored back into the element by the element write that follows it (the
  // same holder, variable and index); or a compare of two values (its mode)
  // and the bt or bf after it.
  VMF_ELEMENT_CONST_VALUE,
  VMF_ELEMENT_CONST_UPDATE,
  VMF_ELEMENT_COMPARE_BRANCH,
  VMF_BELOW_COMPARE_BRANCH,  // (fused, first instruction a push of local slot a) the
                             // value below compared (kind in mode) with slot a (set.v.v);
                             // on true (c = 1) or false (c = 0) to instruction b
  VMF_PUSH_SELF_BUILTIN,  // push.v of built-in variable a of self (self.x: no index
                          // or instance on the stack), through its getter where the
                          // table lets the loop call it (BuiltinVariable::inlineAccess)
  VMF_POP_SELF_BUILTIN,   // pop.v.v of a value into built-in variable a of self, the
                          // same way through its setter
  VMF_POPENV,          // popenv (not the early exit) branching back to instruction
                       // a with the next instance of a with-block's array form
  // Branches taken at once (fused; see VM_DecodeBlock): a compare of two
  // typed operands (the set record's fields) and the bt or bf right after
  // it, or the b after it landing on a bt or bf (two branches counted),
  // instruction a: on to the record k.l points at where the answer is true,
  // else to the record in compare.
  VMF_SET_BRANCH,
  VMF_SET_JUMP,
  VMF_CONST_BRANCH,    // push of a 4-byte item (a) that a bt or bf takes at once, and
                       // the same from where it leads (t2 branches in all): on to
                       // instruction b, c the last branch record
  VMF_KIND_COUNT
};

// Where the array of an element form is held.
enum VMElementHolder : uint8_t { VME_LOCAL = 0, VME_SELF = 1, VME_GLOBAL = 2 };
// The bits of an element form's t2: a row and a column (else one index), the
// index check after the row (or the one index) and after the column, the
// row and the column pushed as ints (else locals made ints).
enum : uint8_t {
  VME_TWO_INDICES = 1,
  VME_ROW_CHECKED = 2,
  VME_COLUMN_CHECKED = 4,
  VME_ROW_CONSTANT = 8,
  VME_COLUMN_CONSTANT = 16,
};

struct VMDecodedOp {
  uint8_t kind;    // VMFastKind
  uint8_t mode;    // comparison kind or the operator of a fused form
  uint8_t t1;      // operand types of operators
  uint8_t t2;
  int32_t pos;     // position of the instruction word
  uint32_t word;   // the instruction word as prepared
  int32_t a;
  int32_t b;
  int32_t c;
  union {
    double d;
    int64_t l;
  } k;
  // Where the plain loop runs the record: its code for the kind (the loop
  // jumps straight to it), null where the compiler has no labels as values.
  // The slow path's routine is the buffer's handler of the instruction.
  const void* target;
  // A loop step's compare record (ops + c), so that the step reaches it
  // without the block's records at hand; for VMF_SET_BRANCH and
  // VMF_SET_JUMP the record a false answer leads to; null for other kinds.
  const VMDecodedOp* compare;
};

// The plain loop's code for records of a kind (VM_PlainInstructions), null
// where the compiler has no labels as values.
const void* VM_DispatchTarget(VMFastKind kind);

// Decodes the count instructions of a checked block (handlers and
// pcToIndex built, branch targets known to be instruction starts or the
// end). depths (count entries) are the operand-stack bytes each instruction
// finds at least (VM_VerifyStackKinds): a record whose inline form takes no
// more than that runs without its depth check. Returns count + 1 records
// (the last VMF_END) made with MemoryManager_Alloc; VM_FreeDecodedBlock
// frees them.
VMDecodedOp* VM_DecodeBlock(const uint8_t* code, int32_t size, int32_t count, const VMHandler* handlers,
                            const int32_t* pcToIndex, const int32_t* depths);

// The records of count instructions checked against new depths (an entry
// was added): those whose inline form takes more than their instruction now
// finds at least get their depth check back.
void VM_ReviewDepthProofs(VMDecodedOp* ops, int32_t count, const int32_t* depths);

// The loop's code for a record of the kind whose depth is proven (its depth
// check skipped), null where the kind has none or the compiler has no
// labels as values.
const void* VM_ProvenTarget(VMFastKind kind);
// The same for a record of the kind whose operator is an addition (mode
// VMF_ADD), null where the kind has none or the compiler has no labels as
// values.
const void* VM_ProvenAddingTarget(VMFastKind kind);
// The loop's code for a fused operation record of the kind whose operator
// is an addition (mode VMF_ADD), null where the kind has none or the
// compiler has no labels as values.
const void* VM_AddingTarget(VMFastKind kind);
// The same for a VMF_LOOP_STEP record whose compare is "<" (kind 1), and
// whose branch jumps where the compare is false (onFalse: a bf) or true.
const void* VM_AddingLessStepTarget(bool onFalse);
// The loop's code for a VMF_LOCALS_ARITH record that adds a local to the
// local it stores into (x = x + y), null where the compiler has no labels as
// values.
const void* VM_AccumulatingTarget();
// The loop's code for a record of the three scaled kinds whose operators are
// a multiplication, then an addition (row * width + column; the operation of
// two locals before it an addition too), null where the kind has none or the
// compiler has no labels as values.
const void* VM_ScaledMulAddTarget(VMFastKind kind);
// The loop's code for a VMF_CALL_BUILTIN record of n arguments, or a
// VMF_LOCAL_CALL_BUILTIN record before one, whose callee offers a lean entry
// (tried before the routine); for the call record, the form that takes the
// arguments as present where argumentsProven (its instruction finds at least
// 16 n bytes); null for other kinds or where the compiler has no labels as
// values.
const void* VM_LeanCallTarget(VMFastKind kind, int32_t n, bool argumentsProven);
// The loop's code for a VMF_PUSH_LOCAL record before a VMF_LOCAL_CALL_BUILTIN
// record that took its lean target, the call's count n (the two locals its
// first two arguments): null for n below two or where the compiler has no
// labels as values. The push's k.l holds, else 0, a direct form of the
// callee's lean entry, which the entry tries first on the two locals where
// they lie: for n = 2 its direct read (the result pushed), for n = 3 its
// direct store of the value on top, where the call's answer is dropped and
// a call of its reader with the same two locals comes a few records before.
const void* VM_LeanTwoLocalsTarget(int32_t n);
// The loop's code for an element form (VMF_ELEMENT_READ or _WRITE) whose
// indices are locals checked alike (or not at all), by its holder; null for
// other records or where the compiler has no labels as values.
const void* VM_ElementTarget(const VMDecodedOp& op);
// The same for a VMF_ELEMENT_READ record of a local's array that has one,
// whose element the VMF_ARITH_VV record right after it operates with the
// value below at once (s + a[i, j]); null otherwise.
const void* VM_ElementOperateTarget(const VMDecodedOp& op);
// The records a record computing a value from locals (and a constant)
// covers before the next one: a local operated with a local or with a
// constant (and the constant's conversion), a real local's remainder by a
// constant, a local operated with a constant and then with a local (a row
// times its width plus a column); 0 for other kinds.
inline int32_t VM_IndexRecords(const VMDecodedOp& op) {
  switch (op.kind) {
    case VMF_LOCALS_VALUE:
    case VMF_LOCAL_CONST_REMAINDER: return 3;
    case VMF_LOCAL_CONST_VALUE: return 3 + op.t2;
    case VMF_SCALED_VALUE: return 5;
    default: return 0;
  }
}
// What the element at a computed index is used for: read and pushed; or,
// of an array a local holds, read and stored at once into the same array by
// a VMF_ELEMENT_WRITE record right after the read whose index is a local
// (a[j] = a[j - 1]), compared by a VMF_BELOW_COMPARE_BRANCH record right
// after it (a[j - gap] > tmp), or stored into a local by a VMF_POP_LOCAL
// record right after it (key = names[j mod 4]); or written with the value
// below by a VMF_POP_ELEMENT record (grid[i, j] = v: VMI_WRITE).
enum VMElementIndexUse : uint8_t { VMI_PUSH = 0, VMI_MOVE = 1, VMI_COMPARE = 2, VMI_STORE = 3, VMI_WRITE = 4 };
// The loop's code for a VMF_LOCALS_VALUE, VMF_LOCAL_CONST_VALUE,
// VMF_LOCAL_CONST_REMAINDER or VMF_SCALED_VALUE record whose value a
// conv.v.i makes an int at once for a VMF_PUSH_HELD_ELEMENT record after it
// (the element read at that index without the index pushed, then used as use
// says), or for a VMF_POP_ELEMENT record after it (VMI_WRITE); null for
// other kinds or where the compiler has no labels as values.
const void* VM_ComputedIndexTarget(VMFastKind kind, VMElementIndexUse use = VMI_PUSH);
// The loop's code for a VMF_LOCALS_ARITH or VMF_LOCAL_CONST_ARITH record
// followed by a jump (VMF_B) to a VMF_COMPARE_LOCALS_BRANCH record: the step,
// the jump and the compare with its branch in one; null for other kinds or
// where the compiler has no labels as values.
const void* VM_LocalsStepTarget(VMFastKind kind);
// The loop's code for a VMF_PUSH_LOCAL or VMF_ELEMENT_READ record whose value
// the VMF_POP_LOCAL record right after it stores (j = i, tmp = a[i]): the
// value stored without a push; null for other kinds or where the compiler
// has no labels as values.
const void* VM_StoredTarget(VMFastKind kind);
// The loop's code for a VMF_LOOP_STEP record whose loop body is one
// operation of locals (VM_CountedLoopBody): its passes run at once while
// the locals hold reals; null where the compiler has no labels as values.
const void* VM_CountedLoopTarget();
// The loop's code for a VMF_LOOP_STEP record that runs its passes one by
// one (the records of the step, its jump and its compare): where the step
// adds, the adding entry (the compare "<" its own); else the kind's. A
// counting loop's step takes it once its locals are found to hold what no
// pass makes a real.
const void* VM_LoopStepTarget(const VMDecodedOp& op);
// The body of the counting loop whose step is the VMF_LOOP_STEP record step
// (of the records ops): one VMF_LOCALS_ARITH or VMF_LOCAL_CONST_ARITH record
// (an add, sub or mul) into a local other than the counter, which the
// compare's branch leads to one way and which ends right at the step; null
// for any other loop. (Inline: the loop's entry asks it at every pass.)
inline const VMDecodedOp* VM_CountedLoopBody(const VMDecodedOp* ops, const VMDecodedOp* step) {
  if (step->kind != VMF_LOOP_STEP) return nullptr;
  const VMDecodedOp* compare = step->compare;
  const VMDecodedOp* past = compare + 4 + compare->t2;
  const VMDecodedOp* taken = ops + compare->b;
  if (taken == past) return nullptr;  // both ways lead on: the loop has no exit there
  for (const VMDecodedOp* body : {past, taken}) {
    int32_t length = body->kind == VMF_LOCALS_ARITH         ? 4
                     : body->kind == VMF_LOCAL_CONST_ARITH ? 4 + body->t2
                                                            : 0;
    if (length != 0 && body + length == step &&
        (body->mode == VMF_ADD || body->mode == VMF_SUB || body->mode == VMF_MUL) && body->c != step->a) {
      return body;
    }
  }
  return nullptr;
}
// An element form in the body of an indexed loop (VM_IndexedLoopBody): the
// record that computes the index (VMF_LOCALS_VALUE or VMF_LOCAL_CONST_VALUE,
// made an int at once), the element's read from a local's array, what uses
// the element (the VMF_ELEMENT_WRITE of a move into the same array at a local
// made an int, or a VMF_BELOW_COMPARE_BRANCH), and the record after them.
struct VMIndexedPart {
  const VMDecodedOp* index;
  const VMDecodedOp* read;
  const VMDecodedOp* use;
  const VMDecodedOp* next;
};
constexpr int VM_INDEXED_PARTS = 2;  // the most element forms such a body holds
// The body of a loop whose step is the record step (a local stepped by a
// local or a constant into itself, then the jump back to a compare of that
// local with another and its branch: VM_LocalsStepTarget's records): where
// the records from right after the compare's branch up to the step are one
// or two element forms of that kind (a[k] = a[k - 1]; a[j - gap] > tmp, then
// a[j] = a[j - gap]), their count, each in parts; else 0. Such a loop
// meets a value v that no pass changes in each: its step j = j + v or j - v,
// its compare of j with v (on either side; not "!="), each index j + v, v + j
// or j - v, an element compared with v (not "!="), or moved to the element
// at j. kChecked false: the positions alone, of a step found so when the
// block was decoded (the loop's entry asks it each time it is entered;
// decoded records never change).
template <bool kChecked = true>
inline int VM_IndexedLoopBody(const VMDecodedOp* ops, const VMDecodedOp* step, VMIndexedPart* parts) {
  const int32_t j = step->a;
  // A compare's kind other than "!=" (1 <, 2 <=, 3 ==, 5 >=, 6 >), and an
  // operator of j and v as above.
  auto ranged = [](uint8_t kind) { return kind >= 1 && kind <= 6 && kind != 4; };
  auto adds = [](uint8_t mode) { return mode == VMF_ADD || mode == VMF_SUB; };
  if (kChecked && ((step->kind != VMF_LOCALS_ARITH && step->kind != VMF_LOCAL_CONST_ARITH) || j != step->c ||
                   !adds(step->mode) || (step->kind == VMF_LOCALS_ARITH && step->b == j))) {
    return 0;
  }
  const VMDecodedOp* jump = step + 4 + (step->kind == VMF_LOCAL_CONST_ARITH ? step->t2 : 0);
  if (kChecked && jump->kind != VMF_B) return 0;
  const VMDecodedOp* compare = ops + jump->a;
  if (kChecked && (compare->kind != VMF_COMPARE_LOCALS_BRANCH || compare >= step ||
                   (compare->a == j) == (compare->k.l == j) || !ranged(compare->mode))) {
    return 0;
  }
  const VMDecodedOp* at = compare + 4;
  int count = 0;
  while (at != step) {
    if (kChecked && (count == VM_INDEXED_PARTS || at > step ||
                     (at->kind != VMF_LOCALS_VALUE && at->kind != VMF_LOCAL_CONST_VALUE))) {
      return 0;
    }
    const VMDecodedOp* conv = at + VM_IndexRecords(*at);
    const VMDecodedOp* read = conv + 1;
    const VMDecodedOp* use = read + 1;
    if (kChecked &&
        (use >= step || conv->kind != VMF_CONV_VI || read->kind != VMF_PUSH_HELD_ELEMENT || read->mode != VME_LOCAL ||
         !adds(at->mode) ||
         (at->kind == VMF_LOCAL_CONST_VALUE ? at->a != j
                                            : (at->a == j) == (at->b == j) || (at->b == j && at->mode == VMF_SUB)))) {
      return 0;
    }
    const VMDecodedOp* next;
    if (use->kind == VMF_ELEMENT_WRITE) {
      if (kChecked && (use->mode != VME_LOCAL || use->c != read->a || use->t2 != 0 || use->a != j)) return 0;
      next = use + use->t1 + 1;
    } else if (!kChecked || (use->kind == VMF_BELOW_COMPARE_BRANCH && use->a != j && ranged(use->mode))) {
      next = use + 3;
    } else {
      return 0;
    }
    parts[count++] = {at, read, use, next};
    at = next;
  }
  return count;
}
// The loop's code for a VMF_LOCALS_ARITH or VMF_LOCAL_CONST_ARITH record
// that steps an indexed loop (VM_IndexedLoopBody): its passes run at once
// while the locals hold reals and the elements can be read (and moved) in
// place, else the step as VM_LocalsStepTarget's; null for other kinds or
// where the compiler has no labels as values.
const void* VM_IndexedLoopTarget(VMFastKind kind);
void VM_FreeDecodedBlock(VMDecodedOp* ops);

// Whether a record (the start of an entry) compares arguments and branches
// on the answer: an argument guard, after which code may return before it
// touches a local.
bool VM_StartsWithArgumentGuard(const VMDecodedOp* op);

// Turns the records that read an argument through the built-in table (the
// push of argumentN and the forms fused on it) of every decoded block into
// their routine's: the table they were decoded against is being emptied.
void VM_ForgetArgumentRecords();
