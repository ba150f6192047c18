// The plain run loop. It runs the decoded records of the running block
// (vm_decode.h) with the instruction pointer, the stack pointer and its
// limits in locals; every handler fetches and dispatches the next record
// itself (computed goto where the compiler has labels as values, a switch
// elsewhere). The inline forms do what the instruction's routine does for
// plain operands; anything else calls the routine (the slow path) with
// exec->current, pc and next stored and takes over what it changed: another
// buffer, a moved pc, an ended execution, a thrown exception, the stack.
// The inline stores cannot fail, and leave the array access error flag
// (g_ArrayIndexError) as it is: whoever reports a failed access clears it
// before the access it checks.
#include "script/interpreter/vm_run_loop.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/containers.h"
#include "core/crt_compat.h"
#include "core/rvalue.h"
#include "script/code.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/variables.h"
#include "core/run_settings.h"
#include "script/interpreter/vm_builtin_call.h"
#include "script/interpreter/vm_calls.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_decode.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_operands.h"

#if defined(__GNUC__)
#define VM_LABELS_AS_VALUES 1
#else
#define VM_LABELS_AS_VALUES 0
#endif

namespace {

// The whole kind word of a value (marks included): the operators take a
// value as a plain number only when it is exactly KIND_NUMBER.
inline uint32_t KindWord(const void* value) {
  uint32_t k;
  std::memcpy(&k, (const uint8_t*)value + 12, 4);
  return k;
}

// Whether the discard's inline form drops the value item at sp: one that
// holds nothing to release; anything else (an unset value too) is left to
// the discard's routine.
inline bool DiscardDropsInline(const uint8_t* sp) {
  uint32_t kind = KindWord(sp) & KIND_MASK;
  return RValue_NothingToRelease(kind) && kind != KIND_UNSET;
}

// RValue_PlainCopyKind of a value's kind word, numbers tested first; an
// int32 copies as its 16 bytes too (the upper half of its payload is never
// read).
inline bool PlainCopy(const void* value) {
  uint32_t kind = KindWord(value) & KIND_MASK;
  return __builtin_expect(kind == KIND_NUMBER, 1) || kind == KIND_INT32 || RValue_PlainCopyKind(kind);
}

// Whether the cell's 16 bytes may be pushed as an argument lent to a lean
// entry without a reference of their own: a text (its holder keeps it
// alive through the entry, which only reads it) or a copy that holds
// nothing. Texts are tested right after numbers, before the other kinds that
// copy plainly, which are rarer.
inline bool LendableCopy(const RValue* cell) {
  const uint32_t word = KindWord(cell);
  if (__builtin_expect((word & KIND_MASK) == KIND_NUMBER, 1)) return true;
  if (word == KIND_STRING) return cell->str != nullptr;
  return PlainCopy(cell);
}

// Readies the cell's 16 bytes to be pushed as its copy: a string's copy holds
// one more reference of its record. False for the kinds only the routines copy.
inline bool CountCopy(const RValue* cell) {
  if (!LendableCopy(cell)) return false;
  if (KindWord(cell) == KIND_STRING) ++cell->str->count;
  return true;
}

// The locals object of a called script whose call left it to the first
// touch of a local (VM_LateLocalsCount), taken from the pool as a call takes
// it: the object VM_Locals would make for the call (its size, its cells
// unset), owned by the call. False where the running code is no such call
// or the pool has none to give (the routine then makes it on first use,
// VM_Locals).
inline bool TakeLateLocals(CVMExec* exec) {
  const CCode* entry = exec->entry;
  if (exec->locals != nullptr || exec->depth <= 0 || entry == nullptr) return false;
  KvObjectBase* pooled = KvObjectBase_TakePooledLocals(VM_LateLocalsCount(entry));
  if (pooled == nullptr) return false;
  exec->locals = pooled;
  exec->captureCount = 0;
  return true;
}

inline double Arith(uint8_t kind, double a, double b) {
  return __builtin_expect(kind == VMF_ADD, 1) ? a + b : kind == VMF_SUB ? a - b : a * b;
}
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
// The operation with its right real read by the operation's own instruction
// (from the intrinsics the compiler makes a separate load of it: one more
// instruction in every fused operation).
template <uint8_t kKind>
inline __m128d ArithWithMemory(__m128d a, const void* right) {
  const double& r = *static_cast<const double*>(right);
  if constexpr (kKind == VMF_ADD) {
    asm("addsd %1, %0" : "+x"(a) : "m"(r));
  } else if constexpr (kKind == VMF_SUB) {
    asm("subsd %1, %0" : "+x"(a) : "m"(r));
  } else {
    asm("mulsd %1, %0" : "+x"(a) : "m"(r));
  }
  return a;
}
#elif defined(__SSE2__)
template <uint8_t kKind>
inline __m128d ArithWithMemory(__m128d a, const void* right) {
  __m128d b = _mm_load_sd(static_cast<const double*>(right));
  return kKind == VMF_ADD ? _mm_add_sd(a, b) : kKind == VMF_SUB ? _mm_sub_sd(a, b) : _mm_mul_sd(a, b);
}
#endif
#if defined(__SSE2__)
// The operator kind (addition expected) of a and the real at right.
inline __m128d OperateWithMemory(uint8_t kind, __m128d a, const void* right) {
  return __builtin_expect(kind == VMF_ADD, 1) ? ArithWithMemory<VMF_ADD>(a, right)
         : kind == VMF_SUB                    ? ArithWithMemory<VMF_SUB>(a, right)
                                              : ArithWithMemory<VMF_MUL>(a, right);
}
#endif
// Arith of the reals at left and right stored as a number at target (the
// cells need not be aligned), giving the stored real. A loop waits on each
// pass for its counter's (and its sums') trip through memory: the store of
// one pass, then the load of the next. On x86-64 the left real and the
// result cross through a general register, whose store a later load of the
// same cell takes over sooner than a vector register's (at once where the
// processor renames memory operands); the number's other eight bytes (flags
// and kind) are stored as zeros, as a 16-byte store of the result would.
inline double ArithInto(uint8_t kind, const void* left, const void* right, void* target) {
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
  uint64_t bits;
  asm("movq %1, %0" : "=r"(bits) : "m"(*static_cast<const uint64_t*>(left)));
  __m128d a;
  asm("movq %1, %0" : "=x"(a) : "r"(bits));
  __m128d x = OperateWithMemory(kind, a, right);
  asm("movq %1, %0" : "=r"(bits) : "x"(x));
  const uint64_t words[2] = {bits, 0};
  std::memcpy(target, words, 16);
  return _mm_cvtsd_f64(x);
#elif defined(__SSE2__)
  // The upper lane stays zero from the load through the 16-byte store.
  __m128d a = _mm_load_sd(static_cast<const double*>(left));
  __m128d x = OperateWithMemory(kind, a, right);
  _mm_storeu_pd(static_cast<double*>(target), x);
  return _mm_cvtsd_f64(x);
#else
  double x = Arith(kind, VM_PeekF64(static_cast<const uint8_t*>(left)), VM_PeekF64(static_cast<const uint8_t*>(right)));
  VM_PokeNumber(static_cast<uint8_t*>(target), x);
  return x;
#endif
}
inline int32_t ArithInt(uint8_t kind, int32_t a, int32_t b) {
  return kind == VMF_ADD ? VM_WrapAdd32(a, b) : kind == VMF_SUB ? VM_WrapSub32(a, b) : VM_WrapMul32(a, b);
}

// The cell of global slot a as a global's push (both forms) and pop find it
// when it exists: in the slot array within the slot count, or in the slot map. Null
// where the routine decides: no global object, a cell not made yet, or the
// variables kept in the named list.
inline RValue* GlobalCell(int32_t slot) {
  KvObjectBase* global = g_GlobalObject;
  if (global == nullptr || slot < 0) return nullptr;
  if (global->slots != nullptr) {
    if (slot >= global->slotCount || (uint32_t)slot >= global->slotCapacity) return nullptr;
    return &global->slots[slot];
  }
  if (global->slotMap == nullptr || (global->slotCount <= 0 && global->Properties() != nullptr)) return nullptr;
  RValue* const* found = global->slotMap->Find(slot);
  return found != nullptr ? *found : nullptr;
}

// The cell of variable slot `slot` of self as the push and pop of
// self.name find it when it exists: in the slot array within its capacity,
// or in the slot map as the object's cell index holds it. Null where the
// routine decides: no self, variables kept in the named list, a cell not
// made or not indexed yet (the routine's lookup files it in the index). No
// call here: one would cost the loop's other forms their registers.
inline RValue* SelfCell(KvObjectBase* self, int32_t slot) {
  if (self == nullptr || self->slotCount <= 0) return nullptr;
  if (self->slots != nullptr) return (uint32_t)slot < self->slotCapacity ? &self->slots[slot] : nullptr;
  return self->IndexedMapSlot(slot);
}

// The element helpers are always inlined: the loop is past the compiler's
// inlining limits, and a call would cost its forms their registers.
#if defined(__GNUC__)
#define VM_ELEMENT_INLINE __attribute__((always_inline)) inline
#else
#define VM_ELEMENT_INLINE inline
#endif

// The element at a row and a column known to lie within 0..31999 of the
// array a variable's cell holds, where a read runs in place: inside the
// bounds of an array someone owns (a read of an array nobody owns makes the
// variable its owner: the routine's). Null otherwise, the cell too.
VM_ELEMENT_INLINE const RValue* OwnedElementAt(const RValue* cell, int32_t row, int32_t column) {
  if (cell == nullptr || KindWord(cell) != KIND_ARRAY) return nullptr;
  const RefArray* array = cell->arr;
  if (array == nullptr || array->owner == nullptr) return nullptr;
  if (row >= array->rowCount || column >= array->rows[row].length) return nullptr;
  return &array->rows[row].elements[column];
}

// The same in row 0, through the record's own copy of the row.
VM_ELEMENT_INLINE const RValue* OwnedFirstRowElement(const RValue* cell, int32_t column) {
  if (cell == nullptr || KindWord(cell) != KIND_ARRAY) return nullptr;
  const RefArray* array = cell->arr;
  if (array == nullptr || array->owner == nullptr || column >= array->firstLength) return nullptr;
  return &array->firstElements[column];
}

// The same at an index (a row times 32000 plus a column); null for a
// negative one.
VM_ELEMENT_INLINE const RValue* OwnedElement(const RValue* cell, int32_t index) {
  // (Row 0, the one row of a one-dimensional array, without the division.)
  if ((uint32_t)index < (uint32_t)ARRAY_ROW_STRIDE) return OwnedFirstRowElement(cell, index);
  if (index < 0) return nullptr;
  return OwnedElementAt(cell, index / ARRAY_ROW_STRIDE, index % ARRAY_ROW_STRIDE);
}

// RefArray_TryStorePlain with its common case first: a real stored over an
// element of row 0 that holds nothing to release, in an array the cell owns.
VM_ELEMENT_INLINE bool StoreElementInPlace(RValue* cell, const RValue* value, int32_t index) {
  if (KindWord(value) == KIND_NUMBER && KindWord(cell) == KIND_ARRAY) {
    // (Row 0 is never longer than the indices it takes.)
    RefArray* array = cell->arr;
    if (array != nullptr && array->owner == cell && (uint32_t)index < (uint32_t)array->firstLength) {
      RValue* element = &array->firstElements[index];
      if (RValue_NothingToRelease(element->Kind())) {
        *element = *value;
        return true;
      }
    }
  }
  return RefArray_TryStorePlain(cell, value, index);
}

// The element at an index holding a real, where a store of a real runs in
// place: inside the bounds of an array the variable's cell may write (its
// owner's, or owned and held once) and that someone owns (so that the read
// before the store changes no owner either). Null otherwise.
VM_ELEMENT_INLINE RValue* WritableRealElement(RValue* cell, int32_t index) {
  if (cell == nullptr || index < 0 || KindWord(cell) != KIND_ARRAY) return nullptr;
  RefArray* array = cell->arr;
  if (array == nullptr || array->owner == nullptr || (array->owner != cell && array->count != 1)) return nullptr;
  RValue* element;
  if (index < ARRAY_ROW_STRIDE) {
    if (index >= array->firstLength) return nullptr;
    element = &array->firstElements[index];
  } else {
    int32_t row = index / ARRAY_ROW_STRIDE;
    int32_t column = index % ARRAY_ROW_STRIDE;
    if (row >= array->rowCount || column >= array->rows[row].length) return nullptr;
    element = &array->rows[row].elements[column];
  }
  return KindWord(element) == KIND_NUMBER ? element : nullptr;
}

// A real made an int as conv.v.i makes it.
VM_ELEMENT_INLINE int32_t RealAsIndex(double x) {
#if defined(__SSE2__)
  // The processor's truncation gives the smallest int for NaN and every
  // real outside the int range, as Crt_DoubleToInt32 does.
  return _mm_cvttsd_si32(_mm_set_sd(x));
#else
  return Crt_DoubleToInt32(x);
#endif
}

// A local holding a real or an int32 made an int as conv.v.i makes it.
VM_ELEMENT_INLINE bool LocalAsInt(const RValue* cell, int32_t* out) {
  uint32_t kind = KindWord(cell);
  if (__builtin_expect(kind == KIND_NUMBER, 1)) {
#if defined(__SSE2__)
    // The processor's truncation gives the smallest int for NaN and every
    // real outside the int range, as Crt_DoubleToInt32 does.
    *out = _mm_cvttsd_si32(_mm_load_sd(&cell->val));
#else
    *out = Crt_DoubleToInt32(cell->val);
#endif
  } else if (kind == KIND_INT32) {
    *out = cell->v32;
  } else {
    return false;
  }
  return true;
}

// One index of an element form (vm_decode.h): an int, or a local holding a
// real or an int32 made an int as conv.v.i makes it; where the index check
// follows, within 0..31999 (outside it the check's routine reports).
VM_ELEMENT_INLINE bool ElementIndexPart(int32_t source, bool constant, bool checked, const RValue* slots, int32_t* out) {
  int32_t v;
  if (constant) {
    v = source;
  } else if (!LocalAsInt(slots + source, &v)) {
    return false;
  }
  if (checked && (uint32_t)v >= (uint32_t)ARRAY_ROW_STRIDE) return false;
  *out = v;
  return true;
}

// The index of an element form's records (its locals within the slots),
// computed as they compute it: a row times 32000 plus a column wraps as the
// int operators wrap. False where the records must run one by one.
VM_ELEMENT_INLINE bool ElementIndexOf(const VMDecodedOp* op, const RValue* slots, int32_t* index) {
  uint8_t bits = op->t2;
  int32_t row, column;
  if (!ElementIndexPart(op->a, bits & VME_ROW_CONSTANT, bits & VME_ROW_CHECKED, slots, &row)) return false;
  if (!(bits & VME_TWO_INDICES)) {
    *index = row;
    return true;
  }
  if (!ElementIndexPart(op->b, bits & VME_COLUMN_CONSTANT, bits & VME_COLUMN_CHECKED, slots, &column)) return false;
  *index = VM_WrapAdd32(VM_WrapMul32(row, ARRAY_ROW_STRIDE), column);
  return true;
}

// The operator (kind) of two plain numbers, a real among them, as the
// operators compute it: a real quotient (a zero divisor gives an infinity or
// NaN), fmod's remainder (VM_RealRemainder). False, with x untouched, for a remainder by a
// zero divisor (a real one by less than 1e-10), which the routine reports.
inline bool RealResult(uint8_t kind, const VMPlainNumber& left, const VMPlainNumber& right, double* x) {
  double a = left.isInt ? (double)left.i : left.d;
  double b = right.isInt ? (double)right.i : right.d;
  if (kind == VMF_DIV) {
    *x = a / b;
  } else if (kind == VMF_MOD) {
    if (right.isInt ? right.i == 0 : std::fabs(b) < 1e-10) return false;
    *x = VM_RealRemainder(a, b);
  } else {
    *x = Arith(kind, a, b);
  }
  return true;
}

// The checks after an instruction, taking sp by value so that the loop's
// sp never has its address taken (it stays in a register).
uint8_t* AfterChecks(CVMExec* exec, uint8_t* sp, bool* go) {
  *go = VM_AfterInstruction(exec, sp);
  return sp;
}

// The passed argument a push.b.v record (vm_decode.h) names, by its byte
// offset among the arguments of the running frame (they lie just above it,
// their count in it; the running arguments g_Arguments and g_ArgumentCount
// name the same, once caught up after an inline call or return): null when
// the frame has fewer than need arguments (t1, the argument's number + 1,
// for the record's own).
inline const uint8_t* PassedArgument(const uint8_t* frame, const VMDecodedOp* op, int32_t need) {
  int32_t count;
  std::memcpy(&count, frame + offsetof(CVMCallFrame, argCount), sizeof count);
  if (__builtin_expect(count < need, 0)) return nullptr;
  return frame + VM_CALL_FRAME_SIZE + op->a;
}
inline const uint8_t* PassedArgument(const uint8_t* frame, const VMDecodedOp* op) {
  return PassedArgument(frame, op, op->t1);
}

// A value item read as a real where it holds a plain number (a real or an
// int32).
inline bool ItemReal(const uint8_t* item, double* out) {
  uint32_t kind = KindWord(item);
  if (__builtin_expect(kind == KIND_NUMBER, 1)) {
    *out = VM_PeekF64(item);
  } else if (kind == KIND_INT32) {
    *out = (double)VM_PeekI32(item);
  } else {
    return false;
  }
  return true;
}

// The operation of a VMF_ARG_CONST_ARITH or VMF_ARG_CONST_TO_LOCAL record
// where its argument holds a plain number.
inline bool ArgConstArith(const uint8_t* frame, const VMDecodedOp* op, double* x) {
  const uint8_t* cell = PassedArgument(frame, op);
  if (cell == nullptr || KindWord(cell) != KIND_NUMBER) return false;
  *x = Arith(op->mode, VM_PeekF64(cell), op->k.d);
  return true;
}
// The same of a VMF_ARGS_ARITH or VMF_ARGS_TO_LOCAL record and its two
// arguments.
inline bool ArgsArith(const uint8_t* frame, const VMDecodedOp* op, double* x) {
  // t2: the arguments both reads need.
  const uint8_t* left = PassedArgument(frame, op, op->t2);
  if (left == nullptr) return false;
  const uint8_t* right = frame + VM_CALL_FRAME_SIZE + op->b;
  if ((KindWord(left) | KindWord(right)) != KIND_NUMBER) return false;
  *x = Arith(op->mode, VM_PeekF64(left), VM_PeekF64(right));
  return true;
}
// Whether a plain number stored into local slot c runs inline: the slot is
// one of the locals' and holds nothing to release.
inline bool StoresInline(const RValue* slots, uint32_t slotCount, int32_t c) {
  return (uint32_t)c < slotCount && RValue_NothingToRelease(slots[c].Kind());
}

// A decoded comparison (kind 0, none, or 1..6 as VM_CompareDifference; the
// decoder takes no other): the kind fits in three bits, which spares the
// range check of the jump.
// "<", the loops' comparison, is tested first, sparing the jump table.
inline bool DecodedCompare(double x, uint8_t kind) {
  if (__builtin_expect(kind == 1, 1)) return x < -g_MathEpsilon;
  return VM_CompareDifference(x, kind & 7);
}
// The same of left - right; "<" as right - left above the epsilon (the
// same answer: the two differences are each other's negation, to the bit).
inline bool DecodedCompare(double left, double right, uint8_t kind) {
  if (__builtin_expect(kind == 1, 1)) return right - left > g_MathEpsilon;
  if (kind == 5) return left - right >= -g_MathEpsilon;  // ">=", the other common one
  return VM_CompareDifference(left - right, kind & 7);
}

// The same, ">" (the compare of an element with the value it is placed
// by, a[j - gap] > tmp) tested on its own first too.
inline bool BelowCompare(double left, double right, uint8_t kind) {
  if (kind == 6) return left - right > g_MathEpsilon;
  return DecodedCompare(left, right, kind);
}

// The answer of a compare record's typed operands (right on top, left
// below it) where both are plain numbers; false for anything else.
inline bool PlainCompare(const uint8_t* sp, const VMDecodedOp* op, bool* answer) {
  // Two reals, the common operands, at once.
  if (op->t1 == VM_TYPE_VAR && op->t2 == VM_TYPE_VAR && (KindWord(sp) | KindWord(sp + 16)) == KIND_NUMBER) {
    *answer = DecodedCompare(VM_PeekF64(sp + 16) - VM_PeekF64(sp), op->mode);
    return true;
  }
  VMPlainNumber left{}, right{};
  if (!VM_ReadPlainNumber(sp, op->t1, &right) || !VM_ReadPlainNumber(sp + op->b, op->t2, &left)) return false;
  double x;
  if (left.isInt && right.isInt) {
    x = (double)((int64_t)left.i - (int64_t)right.i);
  } else {
    x = (left.isInt ? (double)left.i : left.d) - (right.isInt ? (double)right.i : right.d);
  }
  *answer = DecodedCompare(x, op->mode);
  return true;
}

// The rest of a VMF_LOOP_STEP record whose step ran to stepped, the pump
// not due and its branches counted: the record its compare's branch runs next
// (last the branch's). kLess: the compare is known to be "<"; kOnFalse: the
// branch is known to jump where the answer is false (the loop's exit).
template <bool kLess, bool kOnFalse = false>
inline const VMDecodedOp* LoopStepBranch(const VMDecodedOp* ops, const VMDecodedOp* op, double stepped,
                                         const VMDecodedOp** last) {
  const VMDecodedOp* to = op->compare;
  bool answer = kLess ? to->k.d - stepped > g_MathEpsilon : DecodedCompare(stepped, to->k.d, to->mode);
  // (A compare with a constant made a value covers that conversion too.)
  const VMDecodedOp* past = to + 4 + to->t2;
  *last = past - 1;
  if constexpr (kOnFalse) return __builtin_expect(answer, 1) ? past : ops + to->b;
  return (uint32_t)answer == (uint32_t)to->c ? ops + to->b : past;
}

// The branches from a count to the next multiple of 4096 (1 to 4096): the
// branch that reaches that multiple pumps the window messages.
inline uint32_t BranchesToPump(uint32_t count) { return 4096u - (count & 0xFFFu); }

// A counting loop whose body is one operation of locals (the loop step's
// record chosen by VM_CountedLoopTarget), its passes run at once: the
// counter and the body's target in registers, the locals written back as
// the records leave them when it stops. Each pass does what the records do
// on reals: the step (the counter <op> its constant), the compare and its
// branch, counting the step's branches, then the body. The counter's trip
// through memory from one pass to the next, a chain of about ten cycles
// where a real is stored and loaded again, is what this spares.
// (Two words: returned in registers.)
struct CountedLoopEnd {
  const VMDecodedOp* next;  // the record to run next (the step's again where
                            // the pump's branch comes); null where nothing ran
  uint64_t pumpIn;          // the branches still to count before the pump, or
                            // COUNTED_NEVER (below) where nothing ran
};
// RunCountedLoop's pumpIn where nothing ran because a local the loop reads
// holds what no pass turns into a real (a text, an array, undefined): the
// step's record then takes its one-by-one entry for good, so that such a
// loop (a text built by s = s + t) does not pay for the check at every pass.
constexpr uint64_t COUNTED_NEVER = ~0ull;

// Whether a local of this kind may hold a real after some passes, or
// already takes part in arithmetic as a number.
inline bool CountedMayTurnReal(uint32_t kindWord) {
  const uint32_t kind = kindWord & KIND_MASK;
  return kind == KIND_NUMBER || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// Where the body's operands come from: the counter, the body's own target
// (an accumulation), or a local the loop does not write (or the body's
// constant), read once.
enum : uint8_t { CL_COUNTER = 0, CL_TARGET = 1, CL_FIXED = 2 };

// The operator of two reals in registers, the left one the instruction's
// destination as in ArithInto (where both are NaNs the answer is the
// left's), which the compiler would be free to swap.
template <uint8_t kOp>
inline double OperateReals(double left, double right) {
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
  if constexpr (kOp == VMF_ADD) {
    asm("addsd %1, %0" : "+x"(left) : "x"(right));
  } else if constexpr (kOp == VMF_SUB) {
    asm("subsd %1, %0" : "+x"(left) : "x"(right));
  } else {
    asm("mulsd %1, %0" : "+x"(left) : "x"(right));
  }
  return left;
#else
  return Arith(kOp, left, right);
#endif
}

template <uint8_t kOp, uint8_t kLeft, uint8_t kRight>
CountedLoopEnd CountedPasses(const VMDecodedOp* ops, const VMDecodedOp* step, bool onward, RValue* counterCell, RValue* targetCell, double fixedLeft,
                             double fixedRight, uint32_t pumpIn) {
  const VMDecodedOp* compare = step->compare;
  const double by = step->k.d, bound = compare->k.d;
  const uint8_t stepMode = step->mode, compareMode = compare->mode;
  const uint32_t branches = step->t2;
  const VMDecodedOp* exitTo = onward == (compare->c != 0) ? compare + 4 + compare->t2 : ops + compare->b;
  double counter = counterCell->val, target = targetCell->val;
  bool bodyRan = false;
  CountedLoopEnd end;
  for (;;) {
    counter = __builtin_expect(stepMode == VMF_ADD, 1) ? OperateReals<VMF_ADD>(counter, by)
              : stepMode == VMF_SUB                     ? OperateReals<VMF_SUB>(counter, by)
                                                        : OperateReals<VMF_MUL>(counter, by);
    pumpIn -= branches;
    if (DecodedCompare(counter, bound, compareMode) != onward) {
      end.next = exitTo;
      break;
    }
    const double left = kLeft == CL_COUNTER ? counter : kLeft == CL_TARGET ? target : fixedLeft;
    const double right = kRight == CL_COUNTER ? counter : kRight == CL_TARGET ? target : fixedRight;
    target = OperateReals<kOp>(left, right);
    bodyRan = true;
    if (branches >= pumpIn) {  // the step's own records count the branch that pumps
      end.next = step;
      break;
    }
  }
  // As the fused forms store a number: the real, then zero flags and kind.
  uint64_t words[2] = {0, 0};
  std::memcpy(&words[0], &counter, 8);
  std::memcpy(counterCell, words, 16);
  if (bodyRan) {
    std::memcpy(&words[0], &target, 8);
    std::memcpy(targetCell, words, 16);
  }
  end.pumpIn = pumpIn;
  return end;
}

using CountedPassesFn = CountedLoopEnd (*)(const VMDecodedOp*, const VMDecodedOp*, bool, RValue*, RValue*, double,
                                           double, uint32_t);
#define VM_COUNTED_SOURCES(op)                                                                       \
  CountedPasses<op, 0, 0>, CountedPasses<op, 0, 1>, CountedPasses<op, 0, 2>, CountedPasses<op, 1, 0>, \
      CountedPasses<op, 1, 1>, CountedPasses<op, 1, 2>, CountedPasses<op, 2, 0>, CountedPasses<op, 2, 1>, \
      CountedPasses<op, 2, 2>
// By the body's operator (VMF_ADD, VMF_SUB, VMF_MUL), then its left and its
// right operand's source.
const CountedPassesFn kCountedPasses[] = {VM_COUNTED_SOURCES(VMF_ADD), VM_COUNTED_SOURCES(VMF_SUB),
                                          VM_COUNTED_SOURCES(VMF_MUL)};
#undef VM_COUNTED_SOURCES

// The source of the body's operand held in local slot `slot`.
inline uint8_t CountedSource(int32_t slot, int32_t counter, int32_t target) {
  return slot == counter ? CL_COUNTER : slot == target ? CL_TARGET : CL_FIXED;
}

// Runs the passes of the counting loop whose step record is `step` (its
// body one operation of locals, VM_CountedLoopBody), from the step on, where
// the counter and every local the body touches hold reals within the slots
// and the step's branches do not reach the pump; else runs nothing (next
// null).
[[gnu::noinline]] CountedLoopEnd RunCountedLoop(const VMDecodedOp* ops, const VMDecodedOp* step, RValue* slots,
                                                uint32_t slotCount, uint32_t pumpIn) {
  CountedLoopEnd none{nullptr, pumpIn};
  const VMDecodedOp* body = VM_CountedLoopBody(ops, step);
  if (body == nullptr) return none;
  // The answer on which the compare's branch leads into the body.
  const VMDecodedOp* compare = step->compare;
  const bool onward = body == ops + compare->b ? compare->c != 0 : compare->c == 0;
  const bool constant = body->kind == VMF_LOCAL_CONST_ARITH;
  const uint32_t counter = (uint32_t)step->a, target = (uint32_t)body->c, left = (uint32_t)body->a;
  const uint32_t right = constant ? left : (uint32_t)body->b;
  if (step->t2 >= pumpIn || counter >= slotCount || target >= slotCount || left >= slotCount ||
      right >= slotCount) {
    return none;
  }
  const uint32_t kindLeft = KindWord(slots + left), kindRight = KindWord(slots + right);
  const uint32_t kindCounter = KindWord(slots + counter);
  const uint8_t fromLeft = CountedSource(body->a, step->a, body->c);
  const uint8_t fromRight = constant ? (uint8_t)CL_FIXED : CountedSource(body->b, step->a, body->c);
  // The counter and the target are kept as reals; a local the loop does not
  // write is read once: a real, or an int32 beside an operand the loop
  // writes (a real then, so the answer is a real as the operators give it).
  double fixedLeft = slots[left].val;
  double fixedRight = constant ? body->k.d : slots[right].val;
  uint32_t others = kindCounter | KindWord(slots + target);
  if (fromLeft == CL_FIXED) {
    if (kindLeft == KIND_INT32 && fromRight != CL_FIXED) {
      fixedLeft = (double)slots[left].v32;
    } else {
      others |= kindLeft;
    }
  }
  if (fromRight == CL_FIXED && !constant) {
    if (kindRight == KIND_INT32 && fromLeft != CL_FIXED) {
      fixedRight = (double)slots[right].v32;
    } else {
      others |= kindRight;
    }
  }
  if (others != KIND_NUMBER) {
    if (!CountedMayTurnReal(kindCounter) || !CountedMayTurnReal(kindLeft) ||
        (!constant && !CountedMayTurnReal(kindRight))) {
      none.pumpIn = COUNTED_NEVER;
    }
    return none;
  }
  const uint32_t at = 9u * (uint32_t)(body->mode - VMF_ADD) + 3u * fromLeft + fromRight;
  return kCountedPasses[at](ops, step, onward, slots + counter, slots + target, fixedLeft, fixedRight, pumpIn);
}

// An indexed loop (VM_IndexedLoopBody; the step's record chosen by
// VM_IndexedLoopTarget), its passes run at once: the stepped local in a
// register, the other locals and each array's row 0 read once, the stepped
// local written back as the records leave it when it stops. Each pass does
// what the records do on reals: the step, the loop's compare and its branch,
// then each element form (its index made an int, then the element compared
// and branched on, or moved), counting the branches. The stepped local's
// trip through memory from one record to the next, and each record's
// checks of what no pass changes, are what this spares. It stops before an
// element form it cannot run so (an index outside row 0, an element that is
// no real, a store over one that holds something to release), which then
// runs as it would have; before the step where the pump's branch is near;
// and where a branch leaves the loop. The element forms only move reals
// within row 0, so no array, length or local they read changes meanwhile.
//
// It takes the common shapes, in which the stepped local j meets a value v
// that no pass changes: the step j = j + v or j - v; the loop's compare of j
// with v (either side; any kind but "!="); an index j + v, v + j or j - v;
// an element compared with v (any kind but "!="); a move to the element at j.
// A subtraction is the addition of v's negation, to the bit; and a compare
// is a test of the difference j - v (or the element's - v) against an
// interval, the same answers as the epsilon's compares (CompareInterval).
struct IndexedLoopEnd {
  const VMDecodedOp* next;  // the record to run next; null where nothing ran
  const VMDecodedOp* last;  // the last record run
  uint32_t pumpIn;          // the branches still to count before the pump
  bool never;               // nothing ran, and no pass can: a local the loop
                            // reads as a number holds what none makes a real
};

// A compare's answers as the differences on which it is true: [lo, hi].
struct CompareRange {
  double lo, hi;
  bool Holds(double difference) const { return difference >= lo && difference <= hi; }
};

// The real next to a finite x towards +infinity (up) or -infinity, as
// nextafter gives it.
inline double NextReal(double x, bool up) {
  if (x == 0) return up ? std::numeric_limits<double>::denorm_min() : -std::numeric_limits<double>::denorm_min();
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  bits += (x > 0) == up ? 1 : -1;  // away from zero, or towards it
  std::memcpy(&x, &bits, 8);
  return x;
}

// The differences (left - right) on which a compare of a kind answers true
// (as DecodedCompare and VM_CompareDifference with the epsilon as it is), or
// of the kind mirrored (right - left: "<" for ">", "<=" for ">="); false for
// "!=" (true on two ranges) and where the epsilon is no finite real. A NaN
// lies in no range, as it makes every compare false; a strict bound is the
// real next to the epsilon, the same answer for every real.
inline bool CompareInterval(uint8_t kind, bool mirrored, CompareRange* range) {
  const double e = g_MathEpsilon, inf = HUGE_VAL;
  if (!std::isfinite(e)) return false;
  if (mirrored) kind = kind == 1 ? 6 : kind == 2 ? 5 : kind == 5 ? 2 : kind == 6 ? 1 : kind;
  switch (kind) {
    case 1: *range = {-inf, NextReal(-e, false)}; return true;
    case 2: *range = {-inf, e}; return true;
    case 3: *range = {-e, e}; return true;
    case 5: *range = {-e, inf}; return true;
    case 6: *range = {NextReal(e, true), inf}; return true;
    default: return false;
  }
}

// A local read as a real where it holds a plain number (its cell read as a
// value item is: the same bytes).
inline bool LocalReal(const RValue* cell, double* out) { return ItemReal(reinterpret_cast<const uint8_t*>(cell), out); }

// What an indexed loop reads of a local other than j: a real as it is; an
// int32 as the real it equals where the records take it as one too (int
// allowed: the step's operand, the compare's); anything else keeps the loop
// from running (and for good, *never, where no pass can make it a real).
[[gnu::always_inline]] inline bool IndexedValue(const RValue* slots, uint32_t slotCount, uint32_t slot, bool allowInt,
                                                double* value, bool* never) {
  if (slot >= slotCount) return false;
  const RValue* cell = slots + slot;
  if ((allowInt || KindWord(cell) == KIND_NUMBER) && LocalReal(cell, value)) return true;
  if (!CountedMayTurnReal(KindWord(cell))) *never = true;
  return false;
}

// An element form of the body, what it reads besides j read once.
struct IndexedForm {
  const VMDecodedOp* start;  // its first record (where the loop stops)
  RValue* row;               // the array's row 0 and its length
  uint32_t length;
  double offset;             // the index is j + offset
  // A compare: of the element's difference with a value, the range on
  // which it leaves the body (or, leaveInside false, outside it), where to
  // and the branch that does.
  double with;
  CompareRange range;
  bool leaveInside;
  const VMDecodedOp* exit;
  const VMDecodedOp* branch;
};

// An element form's part of the loop read (false where the loop cannot run
// so): its index j + offset (VMF_LOCALS_VALUE of j and a local, or
// VMF_LOCAL_CONST_VALUE of j; an addition either way round, or a subtraction
// from j), its array's row 0 (in a local that owns it for a move, else owned
// by someone), and for a compare the value and its range.
[[gnu::always_inline]] inline bool ReadIndexedForm(const VMDecodedOp* ops, const VMIndexedPart& part, bool move,
                                                   uint32_t j, const RValue* slots, uint32_t slotCount,
                                                   IndexedForm* form, bool* never) {
  const VMDecodedOp* index = part.index;
  double offset = index->k.d;
  if (index->kind == VMF_LOCALS_VALUE) {
    const uint32_t a = (uint32_t)index->a;
    if (!IndexedValue(slots, slotCount, a == j ? (uint32_t)index->b : a, false, &offset, never)) return false;
  }
  form->start = index;
  form->offset = index->mode == VMF_SUB ? -offset : offset;
  const uint32_t held = (uint32_t)part.read->a;
  if (held >= slotCount || KindWord(slots + held) != KIND_ARRAY) return false;
  const RefArray* array = slots[held].arr;
  if (array == nullptr || (move ? array->owner != slots + held : array->owner == nullptr)) return false;
  form->row = array->firstElements;
  form->length = (uint32_t)array->firstLength;
  const VMDecodedOp* use = part.use;
  if (move) return true;  // stored at j made an int
  if (!IndexedValue(slots, slotCount, (uint32_t)use->a, false, &form->with, never) ||
      !CompareInterval(use->mode, false, &form->range)) {
    return false;
  }
  form->leaveInside = use->c != 0;
  form->exit = ops + use->b;
  form->branch = use + 2;
  return true;
}

// One element form of a pass; false where the loop stops (end set). *ran
// set where its element was read.
template <bool kMove>
[[gnu::always_inline]] inline bool IndexedFormRuns(const IndexedForm& form, double j, uint32_t* pumpIn,
                                                    IndexedLoopEnd* end, bool* ran) {
  const int32_t index = RealAsIndex(j + form.offset);
  // (Row 0 is never longer than 32000, the indices it takes.)
  if ((uint32_t)index >= form.length || KindWord(form.row + index) != KIND_NUMBER) {
    end->next = form.start;
    end->last = form.start - 1;
    return false;
  }
  if constexpr (kMove) {
    const int32_t to = RealAsIndex(j);
    if ((uint32_t)to >= form.length || !RValue_NothingToRelease(form.row[to].Kind())) {
      end->next = form.start;
      end->last = form.start - 1;
      return false;
    }
    std::memcpy(form.row + to, form.row + index, 16);
    *ran = true;
    return true;
  } else {
    *ran = true;
    --*pumpIn;
    if (form.range.Holds(form.row[index].val - form.with) == form.leaveInside) {
      end->next = form.exit;
      end->last = form.branch;
      return false;
    }
    return true;
  }
}

// The loop of a body of kForms element forms (the first a move where
// kMove0, the second where kMove1), from reading what it needs to writing j
// back. Everything it reads is kept in locals, which the elements' stores
// cannot reach: they stay in registers from pass to pass.
template <int kForms, bool kMove0, bool kMove1>
IndexedLoopEnd IndexedPasses(const VMDecodedOp* ops, const VMDecodedOp* step, const VMIndexedPart* parts,
                             RValue* slots, uint32_t slotCount, uint32_t pumpIn) {
  IndexedLoopEnd end{nullptr, nullptr, pumpIn, false};
  const uint32_t j = (uint32_t)step->a;
  bool never = false;
  // The step: j = j + by.
  double by = step->k.d;
  if (step->kind == VMF_LOCALS_ARITH && !IndexedValue(slots, slotCount, (uint32_t)step->b, true, &by, &never)) {
    end.never = never;
    return end;
  }
  // (A NaN's negation would change the sign of the NaN the step stores.)
  if (std::isnan(by)) return end;
  by = step->mode == VMF_SUB ? -by : by;
  // The loop's compare: of j - bound.
  const VMDecodedOp* compare = parts[0].index - 4;
  const uint32_t left = (uint32_t)compare->a, right = (uint32_t)compare->k.l;
  double bound;
  CompareRange range;
  if (!IndexedValue(slots, slotCount, left == j ? right : left, true, &bound, &never) ||
      !CompareInterval(compare->mode, right == j, &range)) {
    end.never = never;
    return end;
  }
  const bool leaveInside = compare->c != 0;
  IndexedForm forms[2];
  if (!ReadIndexedForm(ops, parts[0], kMove0, j, slots, slotCount, &forms[0], &never) ||
      (kForms == 2 && !ReadIndexedForm(ops, parts[1], kMove1, j, slots, slotCount, &forms[1], &never))) {
    end.never = never;
    return end;
  }
  // The branches a pass counts: the jump and the compare's, then each
  // element compare's.
  const uint32_t need = 2 + (kMove0 ? 0 : 1) + (kForms == 2 && !kMove1 ? 1 : 0);
  if (pumpIn <= need) return end;
  RValue* cell = slots + j;
  double value = cell->val;
  bool elementRan = false;
  for (;;) {
    value = OperateReals<VMF_ADD>(value, by);
    pumpIn -= 2;
    if (range.Holds(value - bound) == leaveInside) {
      end.next = ops + compare->b;
      end.last = compare + 3;
      break;
    }
    if (!IndexedFormRuns<kMove0>(forms[0], value, &pumpIn, &end, &elementRan)) break;
    if constexpr (kForms == 2) {
      if (!IndexedFormRuns<kMove1>(forms[1], value, &pumpIn, &end, &elementRan)) break;
    }
    if (pumpIn <= need) {
      end.next = step;
      end.last = step - 1;
      break;
    }
  }
  // As the step stores a number: the real, then zero flags and kind.
  uint64_t words[2] = {0, 0};
  std::memcpy(&words[0], &value, 8);
  std::memcpy(cell, words, 16);
  if (elementRan) {
    g_NoInstanceFound = 0;
    g_ArrayIndexError = 0;
  }
  end.pumpIn = pumpIn;
  return end;
}

using IndexedPassesFn = IndexedLoopEnd (*)(const VMDecodedOp*, const VMDecodedOp*, const VMIndexedPart*, RValue*,
                                           uint32_t, uint32_t);
// By the body: one move, one compare; then two forms, the first a move
// (bit 0) and the second a move (bit 1).
const IndexedPassesFn kIndexedPasses[] = {IndexedPasses<1, true, false>,  IndexedPasses<1, false, false>,
                                          IndexedPasses<2, false, false>, IndexedPasses<2, true, false>,
                                          IndexedPasses<2, false, true>,  IndexedPasses<2, true, true>};

// Runs the passes of the indexed loop whose step record is `step` (from the
// step on) where its shape is one of the common ones, the locals it reads as
// numbers hold reals (an int32 where the records take one as a real too),
// each array is in a local that owns it (a move's) or is owned, and the pump
// is not near; else runs nothing (next null).
[[gnu::noinline]] IndexedLoopEnd RunIndexedLoop(const VMDecodedOp* ops, const VMDecodedOp* step, RValue* slots,
                                                uint32_t slotCount, uint32_t pumpIn) {
  const uint32_t j = (uint32_t)step->a;
  if (j >= slotCount || KindWord(slots + j) != KIND_NUMBER) {
    return {nullptr, nullptr, pumpIn, j < slotCount && !CountedMayTurnReal(KindWord(slots + j))};
  }
  VMIndexedPart parts[VM_INDEXED_PARTS] = {};
  const int count = VM_IndexedLoopBody<false>(ops, step, parts);
  const uint32_t moves =
      (parts[0].use->kind == VMF_ELEMENT_WRITE ? 1u : 0u) | (count == 2 && parts[1].use->kind == VMF_ELEMENT_WRITE ? 2u : 0u);
  const uint32_t at = count == 1 ? (moves & 1u ? 0u : 1u) : 2u + moves;
  return kIndexedPasses[at](ops, step, parts, slots, slotCount, pumpIn);
}

// The fused local forms compute as the operators do on plain numbers: two
// int32 operands give a wrapped int32, a real with either gives a real; the
// comparisons take the difference (exact for two int32s, as a real holds
// it). Each is false, with nothing changed, where the plain forms must run.
// Reals are tested first: a kind word of 0 is exactly a number, and a
// target holding one has nothing to release.

// The operator (mode, the record's or VMF_ADD where the record's is known to
// be that) of slot a and the constant of a VMF_LOCAL_CONST_ARITH or
// VMF_LOOP_STEP record (t1, b and k.d) into the cell; *result the stored
// value as a real.
inline bool LocalConstArith(const VMDecodedOp* op, uint8_t mode, const RValue* source, RValue* target,
                            double* result) {
  uint32_t ka = KindWord(source);
  uint32_t kc = KindWord(target);
  if (__builtin_expect((ka | kc) == KIND_NUMBER, 1) ||
      (ka == KIND_NUMBER && RValue_NothingToRelease(kc & KIND_MASK))) {
    *result = ArithInto(mode, source, &op->k.d, target);
    return true;
  }
  if (ka != KIND_INT32 || !RValue_NothingToRelease(kc & KIND_MASK)) return false;
  if (op->t1 == VM_TYPE_INT) {
    int32_t i = ArithInt(mode, source->v32, op->b);
    *target = RValue_MakeInt32(i);
    *result = (double)i;
    return true;
  }
  double x = Arith(mode, (double)source->v32, op->k.d);
  VM_PokeNumber(reinterpret_cast<uint8_t*>(target), x);
  *result = x;
  return true;
}

// A string item's reference given back (the record freed with its last).
inline void GiveBackText(RefString* text) {
  if (text == nullptr) return;
  if (text->count > 1) {
    --text->count;
  } else {
    text->Release();
  }
}

// The operator (mode as LocalConstArith) of the slots a and b of a
// VMF_LOCALS_ARITH record into slot c, all three within the locals.
inline bool LocalsArith(const VMDecodedOp* op, uint8_t mode, RValue* slots) {
  const RValue* left = slots + op->a;
  const RValue* right = slots + op->b;
  RValue* target = slots + op->c;
  uint32_t ka = KindWord(left), kb = KindWord(right), kc = KindWord(target);
  if (__builtin_expect((ka | kb | kc) == KIND_NUMBER, 1)) {
    ArithInto(mode, left, right, target);
    return true;
  }
  if (!RValue_NothingToRelease(kc & KIND_MASK)) return false;
  if (ka == KIND_INT32 && kb == KIND_INT32) {
    *target = RValue_MakeInt32(ArithInt(mode, left->v32, right->v32));
    return true;
  }
  double x, y;
  if (!LocalReal(left, &x) || !LocalReal(right, &y)) return false;
  VM_PokeNumber(reinterpret_cast<uint8_t*>(target), Arith(mode, x, y));
  return true;
}

// The operator (mode as LocalConstArith) of the values at left and right,
// both reals, stored as a number at target (which may be left), as the
// operator of two values computes it. False, with nothing stored, for any
// other kind (int32s and marks included: the plain forms take them).
inline bool RealValuesArith(uint8_t mode, const void* left, const void* right, void* target) {
  if (__builtin_expect((KindWord(left) | KindWord(right)) != KIND_NUMBER, 0)) return false;
  ArithInto(mode, left, right, target);
  return true;
}

// The value of a VMF_SCALED_VALUE record (a <op> its constant, then that
// <op> b, a and b its slots holding reals; kMulAdd: the operators are known
// to be a multiplication, then an addition), computed as its records compute
// it (two roundings: no contraction is made) and stored as a number at
// target. With SSE2 the upper lane stays zero from the load through the
// store, as in ArithInto.
template <bool kMulAdd>
inline void ScaledInto(const VMDecodedOp* op, const RValue* a, const RValue* b, void* target) {
#if defined(__SSE2__)
  if constexpr (kMulAdd) {
    __m128d x = ArithWithMemory<VMF_MUL>(_mm_load_sd(&a->val), &op->k.d);
    _mm_storeu_pd(static_cast<double*>(target), ArithWithMemory<VMF_ADD>(x, &b->val));
    return;
  }
#endif
  double x = kMulAdd ? a->val * op->k.d : Arith(op->mode, a->val, op->k.d);
  VM_PokeNumber(static_cast<uint8_t*>(target), kMulAdd ? x + b->val : Arith(op->t2, x, b->val));
}

// The built-in a call record names when the call may run it in place
// (VM_BuiltinForCall): the one found when the block was prepared while no
// record has changed since, else looked up again.
inline BuiltinFunction* BuiltinForRecord(const VMDecodedOp* call) {
  if (__builtin_expect((uint32_t)call->c == g_BuiltinRecordChanges, 1)) return g_BuiltinFunctions + call->a;
  return VM_BuiltinForCall(call->a, call->b);
}

// The loop's code per record kind, and past the depth check where a kind has
// one, published by a call without an exec.
const void* const* s_Targets = nullptr;
const void* const* s_ProvenTargets = nullptr;
const void* const* s_AddingTargets = nullptr;
const void* const* s_AddingLessStep = nullptr;
const void* const* s_Accumulating = nullptr;
const void* const* s_LeanCalls = nullptr;
const void* const* s_ScaledMulAdd = nullptr;
const void* const* s_ProvenAdding = nullptr;
const void* const* s_ElementForms = nullptr;
const void* const* s_ComputedIndex = nullptr;
const void* const* s_LocalsStep = nullptr;
const void* const* s_Stored = nullptr;
const void* const* s_CountedLoop = nullptr;
const void* const* s_IndexedLoop = nullptr;

// Entry kind of one of the tables (the first of a table with one entry),
// null where the compiler has no labels as values.
const void* LoopTarget(const void* const* const* table, VMFastKind kind) {
#if VM_LABELS_AS_VALUES
  static const bool published = (VM_PlainInstructions(nullptr, nullptr), true);
  (void)published;
  return (*table)[kind];
#else
  (void)table;
  (void)kind;
  return nullptr;
#endif
}

}  // namespace

// Each handler ends in a jump of its own to the next record's code: merging
// equal handler tails (GCC's cross-jumping) would add a jump to the shared
// tail and make the handlers share one indirect jump, which predicts worse.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_OWN_TAILS __attribute__((optimize("no-crossjumping")))
#else
#define VM_OWN_TAILS
#endif

// The loop's helpers are lambdas over its state: inlined at the start, so
// that the state they capture stays in registers however large the loop grows.
#if defined(__GNUC__)
#define VM_LAMBDA_INLINE __attribute__((always_inline))
#else
#define VM_LAMBDA_INLINE
#endif

const void* VM_DispatchTarget(VMFastKind kind) { return LoopTarget(&s_Targets, kind); }
const void* VM_ProvenTarget(VMFastKind kind) { return LoopTarget(&s_ProvenTargets, kind); }
const void* VM_AddingTarget(VMFastKind kind) { return LoopTarget(&s_AddingTargets, kind); }
const void* VM_AddingLessStepTarget(bool onFalse) {
  return LoopTarget(&s_AddingLessStep, onFalse ? (VMFastKind)1 : (VMFastKind)0);
}
const void* VM_AccumulatingTarget() { return LoopTarget(&s_Accumulating, VMF_SLOW); }
const void* VM_CountedLoopTarget() { return LoopTarget(&s_CountedLoop, VMF_SLOW); }
const void* VM_LoopStepTarget(const VMDecodedOp& op) {
  const void* adding = op.mode == VMF_ADD ? VM_AddingTarget(VMF_LOOP_STEP) : nullptr;
  if (adding != nullptr && op.compare->mode == 1) adding = VM_AddingLessStepTarget(op.compare->c == 0);
  return adding != nullptr ? adding : VM_DispatchTarget(VMF_LOOP_STEP);
}
const void* VM_ProvenAddingTarget(VMFastKind kind) {
  if (kind != VMF_ARITH_VV) return nullptr;
  return LoopTarget(&s_ProvenAdding, VMF_SLOW);  // its one entry
}
const void* VM_ScaledMulAddTarget(VMFastKind kind) {
  if (kind < VMF_SCALED_VALUE || kind > VMF_LOCALS_BEFORE_SCALED) return nullptr;
  return LoopTarget(&s_ScaledMulAdd, (VMFastKind)(kind - VMF_SCALED_VALUE));
}
const void* VM_ElementTarget(const VMDecodedOp& op) {
  uint8_t bits = op.t2;
  if (op.kind != VMF_ELEMENT_READ && op.kind != VMF_ELEMENT_WRITE) return nullptr;
  if (bits & (VME_ROW_CONSTANT | VME_COLUMN_CONSTANT)) return nullptr;
  bool checked = (bits & VME_ROW_CHECKED) != 0;
  bool twoD = (bits & VME_TWO_INDICES) != 0;
  if (twoD && checked != ((bits & VME_COLUMN_CHECKED) != 0)) return nullptr;
  int32_t at = (op.kind == VMF_ELEMENT_WRITE ? 12 : 0) + 4 * op.mode + (twoD ? 2 : 0) + (checked ? 1 : 0);
  return LoopTarget(&s_ElementForms, (VMFastKind)at);
}
const void* VM_ElementOperateTarget(const VMDecodedOp& op) {
  if (op.kind != VMF_ELEMENT_READ || op.mode != VME_LOCAL || VM_ElementTarget(op) == nullptr) return nullptr;
  int32_t at = 24 + 4 * op.mode + ((op.t2 & VME_TWO_INDICES) ? 2 : 0) + ((op.t2 & VME_ROW_CHECKED) ? 1 : 0);
  return LoopTarget(&s_ElementForms, (VMFastKind)at);
}
const void* VM_ComputedIndexTarget(VMFastKind kind, VMElementIndexUse use) {
  int32_t at = kind == VMF_LOCALS_VALUE          ? 0
               : kind == VMF_LOCAL_CONST_VALUE     ? 1
               : kind == VMF_LOCAL_CONST_REMAINDER ? 2
               : kind == VMF_SCALED_VALUE          ? 3
                                                   : -1;
  return at < 0 ? nullptr : LoopTarget(&s_ComputedIndex, (VMFastKind)(4 * use + at));
}
const void* VM_StoredTarget(VMFastKind kind) {
  if (kind != VMF_PUSH_LOCAL && kind != VMF_ELEMENT_READ) return nullptr;
  return LoopTarget(&s_Stored, kind == VMF_PUSH_LOCAL ? (VMFastKind)0 : (VMFastKind)1);
}
const void* VM_LocalsStepTarget(VMFastKind kind) {
  if (kind != VMF_LOCALS_ARITH && kind != VMF_LOCAL_CONST_ARITH) return nullptr;
  return LoopTarget(&s_LocalsStep, kind == VMF_LOCALS_ARITH ? (VMFastKind)0 : (VMFastKind)1);
}
const void* VM_IndexedLoopTarget(VMFastKind kind) {
  if (kind != VMF_LOCALS_ARITH && kind != VMF_LOCAL_CONST_ARITH) return nullptr;
  return LoopTarget(&s_IndexedLoop, VMF_SLOW);  // its one entry
}
const void* VM_LeanCallTarget(VMFastKind kind, int32_t n, bool argumentsProven) {
  if (kind == VMF_LOCAL_CALL_BUILTIN) return LoopTarget(&s_LeanCalls, (VMFastKind)0);
  if (kind != VMF_CALL_BUILTIN) return nullptr;
  if (argumentsProven && (n == 2 || n == 3)) return LoopTarget(&s_LeanCalls, (VMFastKind)(3 + n));
  return LoopTarget(&s_LeanCalls, (VMFastKind)(n >= 1 && n <= 3 ? 1 + n : 1));
}
// The direct forms of the two-locals entries, tried by those entries
// themselves (an entry of their own changed how the loop's other forms use
// the registers): the record at op is the push of the second local, then
// the first local's call record, then the call, whose callee's direct read
// or store is in the push's k.l. Each runs where the locals lie within the
// slots, the call's records are as prepared and the profiler is off.
[[gnu::always_inline]] inline static bool DirectFormAllowed(const VMDecodedOp* op, uint32_t slotCount) {
  return (uint32_t)op[1].a < slotCount && (uint32_t)op->a < slotCount &&
         (uint32_t)op[2].c == g_BuiltinRecordChanges && !g_ProfilerEnabled;
}
// The direct read, where the stack has room for the result (room): its
// result put in the 16 bytes below sp; false with nothing changed.
[[gnu::always_inline]] inline static bool DirectReadAt(const VMDecodedOp* op, RValue* slots, uint32_t slotCount,
                                                      uint8_t* sp, bool room) {
  if (!room || !DirectFormAllowed(op, slotCount)) return false;
  const BuiltinDirectRead read = reinterpret_cast<BuiltinDirectRead>((intptr_t)op->k.l);
  RValue result;
  if (!read(slots + op[1].a, slots + op->a, &result)) return false;
  VM_CopyByHalves(sp - 16, &result);
  return true;
}
// The direct store of the value on top (present: above the frame), in
// place; false with nothing changed.
[[gnu::always_inline]] inline static bool DirectStoreAt(const VMDecodedOp* op, RValue* slots, uint32_t slotCount,
                                                       const uint8_t* sp, bool present) {
  if (!present || !VM_ArgumentsInPlace(sp) || !DirectFormAllowed(op, slotCount)) return false;
  const BuiltinDirectStore store = reinterpret_cast<BuiltinDirectStore>((intptr_t)op->k.l);
  return store(slots + op[1].a, slots + op->a, reinterpret_cast<const RValue*>(sp));
}

const void* VM_LeanTwoLocalsTarget(int32_t n) {
  if (n < 2) return nullptr;
  return LoopTarget(&s_LeanCalls, (VMFastKind)(n <= 3 ? 6 + n : 7));
}

// After a routine ran for a record: the checks a routine may have made
// necessary (stack room, a frame left, an unwinding script error), a jump or
// a handler change it made, then on to the next record.
#define VM_AFTER_ROUTINE()                                                                     \
  do {                                                                                         \
    if (__builtin_expect(sp - exec->stackBase < VM_STACK_RESERVE || sp > exec->frame || g_JSUnwinding, 0)) { \
      bool go;                                                                                 \
      sp = AfterChecks(exec, sp, &go);                                                         \
      if (!go) goto leave;                                                                     \
      goto resync;                                                                             \
    }                                                                                          \
    if (__builtin_expect(exec->pc != after || exec->handlers != handlers, 0)) goto resync;     \
    ++op;                                                                                      \
    loadState();                                                                               \
  } while (0)

VM_OWN_TAILS uint8_t* VM_PlainInstructions(CVMExec* exec, uint8_t* sp) {
#if VM_LABELS_AS_VALUES
  // In the order of VMFastKind.
  static const void* const kTargets[] = {
      &&L_VMF_SLOW, &&L_VMF_END, &&L_VMF_PUSH4, &&L_VMF_PUSH8, &&L_VMF_PUSH_LOCAL, &&L_VMF_POP_LOCAL,
      &&L_VMF_POPZ_VAR, &&L_VMF_ADD, &&L_VMF_SUB, &&L_VMF_MUL, &&L_VMF_SET, &&L_VMF_B, &&L_VMF_BT, &&L_VMF_BF,
      &&L_VMF_CONV_IV, &&L_VMF_CONV_VI, &&L_VMF_PUSH_ARG, &&L_VMF_CALL_SCRIPT, &&L_VMF_RET_VAR, &&L_VMF_EXIT,
      &&L_VMF_LOCALS_ARITH, &&L_VMF_LOCAL_CONST_ARITH,
      &&L_VMF_COMPARE_BRANCH, &&L_VMF_COMPARE_LOCALS_BRANCH, &&L_VMF_ARITH_VV,
      &&L_VMF_ARG_CONST_ARITH, &&L_VMF_ARGS_ARITH, &&L_VMF_ARG_COMPARE_BRANCH, &&L_VMF_PUSH_LOCALS,
      &&L_VMF_POP_ELEMENT, &&L_VMF_PUSH_STRING, &&L_VMF_TEXT_COMPARE, &&L_VMF_LOCAL_TO_ELEMENT,
      &&L_VMF_LOOP_STEP, &&L_VMF_CALL_BUILTIN, &&L_VMF_TEXT_APPEND, &&L_VMF_PUSH_NUMBER, &&L_VMF_LOCAL_CONST_VALUE,
      &&L_VMF_ARG_CONST_TO_LOCAL, &&L_VMF_ARGS_TO_LOCAL, &&L_VMF_PUSH_ARG_LOCAL, &&L_VMF_RETURN_LOCAL,
      &&L_VMF_DIV, &&L_VMF_MOD, &&L_VMF_PUSH_GLOBAL, &&L_VMF_POP_GLOBAL, &&L_VMF_PUSH_TEXT_VALUE,
      &&L_VMF_ARGS_COMPARE_BRANCH, &&L_VMF_RETURN_ARG,
      &&L_VMF_PUSH_SELF, &&L_VMF_POP_SELF, &&L_VMF_PUSH_HELD_ELEMENT, &&L_VMF_POP_HELD_ELEMENT,
      &&L_VMF_LOCALS_VALUE, &&L_VMF_OPERATE_LOCAL, &&L_VMF_LOCAL_CALL_BUILTIN, &&L_VMF_ARITH_TO_LOCAL, &&L_VMF_PUSH_ARGS,
      &&L_VMF_SCALED_VALUE, &&L_VMF_LOCAL_BEFORE_SCALED, &&L_VMF_LOCALS_BEFORE_SCALED,
      &&L_VMF_WHOLE, &&L_VMF_ELEMENT_READ, &&L_VMF_ELEMENT_WRITE, &&L_VMF_INDEX_CHECK,
      &&L_VMF_LOCAL_CONST_REMAINDER, &&L_VMF_CONV_DV,
      &&L_VMF_ELEMENT_CONST_VALUE, &&L_VMF_ELEMENT_CONST_UPDATE, &&L_VMF_ELEMENT_COMPARE_BRANCH,
      &&L_VMF_BELOW_COMPARE_BRANCH,
      &&L_VMF_PUSH_SELF_BUILTIN, &&L_VMF_POP_SELF_BUILTIN, &&L_VMF_POPENV,
      &&L_VMF_SET_BRANCH, &&L_VMF_SET_JUMP, &&L_VMF_CONST_BRANCH,
  };
  static_assert(sizeof kTargets / sizeof kTargets[0] == VMF_KIND_COUNT, "one target per record kind");
  // Past the depth check, for records whose depth preparation proved.
  static const void* const kProvenTargets[] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, &&P_VMF_POP_LOCAL,
      &&P_VMF_POPZ_VAR, &&P_VMF_ARITH, &&P_VMF_ARITH, &&P_VMF_ARITH, &&P_VMF_SET, nullptr, &&P_VMF_BRANCH,
      &&P_VMF_BRANCH, &&P_VMF_CONV_IV, &&P_VMF_CONV_VI, nullptr, nullptr, &&P_VMF_RET_VAR, nullptr,
      nullptr, nullptr,
      nullptr, nullptr, &&P_VMF_ARITH_VV,
      nullptr, nullptr, nullptr, nullptr,
      &&P_VMF_POP_ELEMENT, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr,
      &&P_VMF_ARITH, &&P_VMF_ARITH, nullptr, &&P_VMF_POP_GLOBAL, nullptr,
      nullptr, nullptr,
      nullptr, &&P_VMF_POP_SELF, &&P_VMF_PUSH_HELD_ELEMENT, &&P_VMF_POP_HELD_ELEMENT,
      nullptr, nullptr, nullptr, &&P_VMF_ARITH_TO_LOCAL, nullptr,
      nullptr, nullptr, nullptr,
      &&P_VMF_WHOLE, nullptr, nullptr, &&P_VMF_INDEX_CHECK, nullptr, &&P_VMF_CONV_DV,
      nullptr, nullptr, nullptr, nullptr,
      nullptr, &&P_VMF_POP_SELF_BUILTIN, nullptr,
      &&P_VMF_SET_BRANCH, &&P_VMF_SET_JUMP, nullptr,
  };
  static_assert(sizeof kProvenTargets / sizeof kProvenTargets[0] == VMF_KIND_COUNT, "one entry per record kind");
  // For fused operations whose operator is an addition.
  static const void* const kAddingTargets[] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      &&A_VMF_LOCALS_ARITH, &&A_VMF_LOCAL_CONST_ARITH,
      nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr,
      &&A_VMF_LOOP_STEP, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr,
  };
  static_assert(sizeof kAddingTargets / sizeof kAddingTargets[0] == VMF_KIND_COUNT, "one entry per record kind");
  // For a loop step among them whose compare is "<" (VM_AddingLessStepTarget),
  // then one whose branch also jumps on false.
  static const void* const kAddingLessStep[] = {&&AL_VMF_LOOP_STEP, &&ALF_VMF_LOOP_STEP};
  // For an addition of two locals into the first (VM_AccumulatingTarget).
  static const void* const kAccumulating[] = {&&AC_VMF_LOCALS_ARITH};
  // For built-in calls whose callee offers a lean entry (VM_LeanCallTarget):
  // the local pushed before one, then the call record by its count (any,
  // one, two, three; two and three with the arguments proven present).
  // Then a local pushed before that local, the call's count any, two,
  // three (VM_LeanTwoLocalsTarget).
  static const void* const kLeanCalls[] = {&&LC_VMF_LOCAL_CALL_BUILTIN, &&LC_VMF_CALL_BUILTIN,
                                           &&LC_VMF_CALL_BUILTIN_1,     &&LC_VMF_CALL_BUILTIN_2,
                                           &&LC_VMF_CALL_BUILTIN_3,     &&LCP_VMF_CALL_BUILTIN_2,
                                           &&LCP_VMF_CALL_BUILTIN_3,    &&LC_TWO_LOCALS,
                                           &&LC_TWO_LOCALS_2,           &&LC_TWO_LOCALS_3};
  // For the scaled kinds whose operators are a multiplication, then an
  // addition (VM_ScaledMulAddTarget), in the order of their kinds.
  static const void* const kScaledMulAdd[] = {&&MA_VMF_SCALED_VALUE, &&MA_VMF_LOCAL_BEFORE_SCALED,
                                              &&MA_VMF_LOCALS_BEFORE_SCALED};
  // For an addition of two values whose depth is proven (VM_ProvenAddingTarget).
  static const void* const kProvenAdding[] = {&&PA_VMF_ARITH_VV};
  // For element forms whose indices are locals, checked alike
  // (VM_ElementTarget): read, then write; by holder; one index unchecked and
  // checked, then two. Then the reads of a local's array operated with the
  // value below (VM_ElementOperateTarget), in the same order.
#define VM_ELEMENT_LABELS(k, h) &&EF_##k##_##h##_1_0, &&EF_##k##_##h##_1_1, &&EF_##k##_##h##_2_0, &&EF_##k##_##h##_2_1
  static const void* const kElementForms[] = {
      VM_ELEMENT_LABELS(R, 0), VM_ELEMENT_LABELS(R, 1), VM_ELEMENT_LABELS(R, 2),
      VM_ELEMENT_LABELS(W, 0), VM_ELEMENT_LABELS(W, 1), VM_ELEMENT_LABELS(W, 2),
      VM_ELEMENT_LABELS(A, 0),
  };
#undef VM_ELEMENT_LABELS
  // For an index computed and read at once (VM_ComputedIndexTarget), by the
  // kind that computes it.
  // By the index's use (VMElementIndexUse), then the kind that computes it.
#define VM_INDEX_LABELS(prefix)                                                        \
  &&prefix##_VMF_LOCALS_VALUE, &&prefix##_VMF_LOCAL_CONST_VALUE, &&prefix##_VMF_LOCAL_CONST_REMAINDER, \
      &&prefix##_VMF_SCALED_VALUE
  static const void* const kComputedIndex[] = {VM_INDEX_LABELS(IX), VM_INDEX_LABELS(IXM), VM_INDEX_LABELS(IXC),
                                               VM_INDEX_LABELS(IXS), VM_INDEX_LABELS(IXW)};
#undef VM_INDEX_LABELS
  // For a step before the jump to a compare of two locals
  // (VM_LocalsStepTarget): of two locals, of a local and a constant.
  static const void* const kLocalsStep[] = {&&LS_VMF_LOCALS_ARITH, &&LS_VMF_LOCAL_CONST_ARITH};
  // For a value a pop stores into a local at once (VM_StoredTarget): a
  // local's, an element's.
  static const void* const kStored[] = {&&LL_VMF_PUSH_LOCAL, &&ER_VMF_ELEMENT_READ};
  // For a loop step whose body is one operation of locals (VM_CountedLoopTarget).
  static const void* const kCountedLoop[] = {&&CL_VMF_LOOP_STEP};
  // For the step of a loop over elements (VM_IndexedLoopTarget).
  static const void* const kIndexedLoop[] = {&&IL_STEP};
  if (__builtin_expect(exec == nullptr, 0)) {
    s_Targets = kTargets;
    s_ProvenTargets = kProvenTargets;
    s_AddingTargets = kAddingTargets;
    s_AddingLessStep = kAddingLessStep;
    s_Accumulating = kAccumulating;
    s_LeanCalls = kLeanCalls;
    s_ScaledMulAdd = kScaledMulAdd;
    s_ProvenAdding = kProvenAdding;
    s_ElementForms = kElementForms;
    s_ComputedIndex = kComputedIndex;
    s_LocalsStep = kLocalsStep;
    s_Stored = kStored;
    s_CountedLoop = kCountedLoop;
    s_IndexedLoop = kIndexedLoop;
    return sp;
  }
#endif
  if (exec->pc >= exec->size) return sp;
  // The running block's records; its other tables (code, handlers,
  // pcToIndex) are read from exec where a routine runs, after catchUp.
  const VMDecodedOp* ops = exec->buffer->decoded;
  const VMDecodedOp* op = ops + exec->next;
  const VMDecodedOp* last = nullptr;  // the last record run
  uint8_t* limit;                     // below it the stack needs to grow
  uint8_t* frame;                     // items lie below it
  RValue* slots;                      // the locals' slot array
  uint32_t slotCount;                 // slots the inline forms may use
  double stepped;                     // the value a fused step stored, as a real
  int32_t after;                      // a routine's: the position after its instruction
  BuiltinFunction* callee;            // a built-in run inline, with its argument count
  int32_t calleeCount;
  const VMHandler* handlers;          //   and the running tables when it started
  // The branches the inline forms count are kept here, not in
  // g_BranchCount: pumpIn is how many more they may count before the next
  // one is due to pump the window messages (the branch routine then runs
  // it), pumpInCounted its value when the count last took them in. Anything
  // outside the loop that may read the count (a routine, a built-in, the
  // loop's end) finds them added first (countBranches).
  uint32_t pumpIn = 0;
  uint32_t pumpInCounted = 0;
  auto countBranches = [&]() VM_LAMBDA_INLINE {
    g_BranchCount += pumpInCounted - pumpIn;
    pumpInCounted = pumpIn;
  };

  // What the routines may change: the stack block, the frame and the locals.
  auto loadLocals = [&]() VM_LAMBDA_INLINE {
    KvObjectBase* locals = exec->locals;
    if (locals != nullptr && locals->slots != nullptr && locals->slotCount > 0) {
      slots = locals->slots;
      slotCount = (uint32_t)locals->slotCount < locals->slotCapacity ? (uint32_t)locals->slotCount
                                                                      : locals->slotCapacity;
    } else {
      slots = nullptr;
      slotCount = 0;
    }
  };
  auto loadState = [&]() VM_LAMBDA_INLINE {
    countBranches();
    pumpIn = pumpInCounted = BranchesToPump(g_BranchCount);
    limit = exec->stackBase + VM_STACK_RESERVE;
    frame = exec->frame;
    loadLocals();
  };
  loadState();
  // The cell of variable slot `slot` of a local, self or a global (holder, a
  // VMElementHolder) where the inline forms use it, else null.
  auto HeldCell = [&](uint8_t holder, int32_t slot) VM_LAMBDA_INLINE -> RValue* {
    if (holder == VME_LOCAL) return (uint32_t)slot < slotCount ? slots + slot : nullptr;
    return holder == VME_SELF ? SelfCell(exec->self, slot) : GlobalCell(slot);
  };
  // Whatever ran the frame before (routines, the other loop) is unknown
  // here: its inline return checks all (VM_PlainReturn).
  VM_FRAME_PUT(frame, plainCall, 0);
  // Before anything outside the inline forms looks at the running code.
  // An inline call or return leaves exec->handlers null (the copied tables
  // and the running arguments then lag behind the buffer and the frame).
  auto catchUp = [&]() VM_LAMBDA_INLINE {
    if (exec->handlers == nullptr) {
      VM_UseBufferTables(exec);
      VM_UseFrameArguments(exec->frame);
    }
  };

  // What a routine finds set when it runs the instruction of op.
  auto beginRoutine = [&]() VM_LAMBDA_INLINE {
    countBranches();
    catchUp();
    // A routine or built-in may store anything into the locals, capture
    // them or change the frame.
    VM_FRAME_PUT(frame, plainCall, 0);
    after = op[1].pos;
    exec->current = op->pos;
    exec->pc = after;
    exec->next = (int32_t)(op - ops) + 1;  // routines that move pc without setting next run on from here
    handlers = exec->handlers;  // another table afterwards: the routine switched blocks
  };

#if VM_LABELS_AS_VALUES
#define VM_DISPATCH() goto* op->target
#define VM_HANDLER(k) L_##k:
#define VM_PROVEN(k) P_##k:
  VM_DISPATCH();
#else
#define VM_DISPATCH() goto dispatch
#define VM_HANDLER(k) case k:
#define VM_PROVEN(k)
dispatch:
  switch (op->kind) {
    default:
#endif

  VM_HANDLER(VMF_SLOW) {
  slow:
    beginRoutine();
    sp = handlers[op - ops](op->word, sp, exec->code + op->pos + 4, exec);
  routine_done:
    last = op;
    VM_AFTER_ROUTINE();
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_END) {
    catchUp();
    exec->pc = exec->size;
    exec->next = (int32_t)(op - ops);
    goto leave;
  }

  VM_HANDLER(VMF_PUSH4) {
  push4:
    sp = VM_PushI32(sp, op->a);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH8) {
  push8:
    sp = VM_PushI64(sp, op->k.l);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_LOCAL) {
  push_local:
    if ((uint32_t)op->a >= slotCount) goto slow;
    const RValue* cell = slots + op->a;
    // A real, the usual local, is tested on its own first.
    if (__builtin_expect(KindWord(cell) != KIND_NUMBER, 0) && !CountCopy(cell)) goto slow;
    sp -= 16;
    std::memcpy(sp, cell, 16);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_GLOBAL) {
    const RValue* cell = GlobalCell(op->a);
    if (cell == nullptr || !CountCopy(cell)) goto slow;
    if (op->t1 != 0) {
      g_NoInstanceFound = 0;
      g_ArrayIndexError = 0;
    }
    sp -= 16;
    std::memcpy(sp, cell, 16);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_POP_LOCAL) {
    if (frame - sp < 16) goto slow;
  VM_PROVEN(VMF_POP_LOCAL)
  pop_local:
    if ((uint32_t)op->a >= slotCount) goto pop_local_late;
    RValue* cell = slots + op->a;
    if (!PlainCopy(sp) || !RValue_NothingToRelease(cell->Kind())) goto pop_local_text;
    std::memcpy(cell, sp, 16);
    sp += 16;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  pop_local_text: {
    // A string value over a local holding a string or nothing to release:
    // the item's reference goes to the local, the string it held gives its
    // own back (as the routine's copy and release leave them). The frame's
    // plain return no longer looks past the locals' cells.
    RValue* cell = slots + op->a;
    bool heldText = cell->Kind() == KIND_STRING;
    if (KindWord(sp) != KIND_STRING || (!heldText && !RValue_NothingToRelease(cell->Kind()))) goto slow;
    RefString* previous = heldText ? cell->str : nullptr;
    std::memcpy(cell, sp, 16);
    if (previous != nullptr) {
      if (previous->count > 1) {
        --previous->count;
      } else {
        previous->Release();
      }
    }
    VM_FRAME_PUT(frame, plainCall, 0);
    sp += 16;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  pop_local_late: {
    // A called script's first store into a local, where its call left the
    // locals object to now (TakeLateLocals): the store runs with it.
    if (!TakeLateLocals(exec)) goto slow;
    loadLocals();
    goto pop_local;
  }

  VM_HANDLER(VMF_POP_GLOBAL) {
    if (frame - sp < 16) goto slow;
  VM_PROVEN(VMF_POP_GLOBAL)
    RValue* cell = GlobalCell(op->a);
    if (cell == nullptr || !PlainCopy(sp)) goto slow;
    // A set variable holding nothing to release: the value and its kind
    // replace it, the variable keeps its property flags (an unset one gets
    // a new variable's: the routine's).
    uint32_t old = KindWord(cell) & KIND_MASK;
    if (old == KIND_UNSET || !RValue_NothingToRelease(old)) goto slow;
    uint32_t kind = KindWord(sp);
    uint64_t payload;
    std::memcpy(&payload, sp, 8);
    if ((kind & KIND_MASK) == KIND_INT32) payload &= 0xFFFFFFFFu;  // a copy keeps the int's own half
    std::memcpy(cell, &payload, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(cell) + 12, &kind, 4);
    g_ArrayIndexError = 0;
    sp += 16;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_SELF) {
    // A variable of self holding a plain value or a string: its copy, and
    // the instance and index errors cleared as the routine clears them.
    const RValue* cell = SelfCell(exec->self, op->a);
    if (cell == nullptr || !CountCopy(cell)) goto slow;
    g_NoInstanceFound = 0;
    g_ArrayIndexError = 0;
    sp -= 16;
    std::memcpy(sp, cell, 16);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_POP_SELF) {
    if (frame - sp < 16) goto slow;
  VM_PROVEN(VMF_POP_SELF)
    // A plain value over a variable of self holding nothing to release:
    // the value's 16 bytes, flags and kind word included, as the routine's
    // copy (an int keeps its own half of the payload).
    RValue* cell = SelfCell(exec->self, op->a);
    if (cell == nullptr || !PlainCopy(sp) || !RValue_NothingToRelease(KindWord(cell) & KIND_MASK)) goto slow;
    uint64_t payload;
    std::memcpy(&payload, sp, 8);
    if ((KindWord(sp) & KIND_MASK) == KIND_INT32) payload &= 0xFFFFFFFFu;
    std::memcpy(cell, &payload, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(cell) + 8, sp + 8, 8);
    g_ArrayIndexError = 0;
    sp += 16;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_SELF_BUILTIN) {
    // A built-in variable of an instance self where the table lets the loop
    // read it: a float field of the instance read in place as the number
    // its getter gives, or else through the getter a value that holds no
    // array; pushed with the instance and index errors cleared as the
    // routine clears them. A failed or unset read takes the routine, which
    // reads it again (a plain getter that fails changes nothing) and reports.
    // An entry with a field offset is one the loop found in use and marked
    // (the table clears the offset of every entry it empties or fills): its
    // index and mark need no second look. The decoder keeps the index inside
    // the table.
    CInstance* instance = AsInstance(exec->self);
    if (instance == nullptr) goto slow;
    BuiltinVariable& entry = g_BuiltinVars[op->a];
    sp -= 16;
    if (__builtin_expect(entry.fieldOffset != 0, 1)) {
      float field;
      std::memcpy(&field, reinterpret_cast<const uint8_t*>(instance) + entry.fieldOffset, sizeof field);
      VM_PokeNumber(sp, (double)field);
    } else {
      if ((uint32_t)op->a >= (uint32_t)g_BuiltinVarCount || !entry.inlineAccess || entry.getter == nullptr) {
        goto slow_pushed;
      }
      RValue value = RValue_MakeUnset();
      if (!entry.getter(instance, ARRAY_INDEX_NONE, &value)) goto slow_pushed;
      uint32_t kind = value.Kind();
      if (kind == KIND_UNSET || kind == KIND_ARRAY) {
        RValue_Free(&value);
        goto slow_pushed;
      }
      if (entry.field != nullptr) {
        entry.fieldOffset = (int32_t)(reinterpret_cast<const uint8_t*>(entry.field(instance)) -
                                      reinterpret_cast<const uint8_t*>(instance));
      }
      VM_CopyByHalves(sp, &value);
    }
    g_NoInstanceFound = 0;
    g_ArrayIndexError = 0;
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  slow_pushed:
    sp += 16;
    goto slow;

  VM_HANDLER(VMF_POP_SELF_BUILTIN) {
    if (frame - sp < 16) goto slow;
  VM_PROVEN(VMF_POP_SELF_BUILTIN)
    {
      // A number stored into a built-in variable of an instance self
      // through its setter where the table lets the loop call it (a number
      // holds nothing to release). A set that fails changed nothing: the
      // routine sets it again and reports.
      CInstance* instance = AsInstance(exec->self);
      if (instance == nullptr || KindWord(sp) != KIND_NUMBER) goto slow;
      BuiltinVariable& entry = g_BuiltinVars[op->a];  // the decoder keeps the index inside the table
      if (entry.changed != nullptr && entry.fieldOffset != 0) {
        // A field in use (as the read's offset shows) that a changed
        // number only moves (an instance's place): stored in place and
        // marked as its setter marks it; an equal number takes the setter.
        float* field = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(instance) + entry.fieldOffset);
        float number = (float)VM_PeekF64(sp);
        if (!(number == *field)) {
          g_ArrayIndexError = 0;
          *field = number;
          entry.changed(instance);
          goto popped_builtin;
        }
      }
      if ((uint32_t)op->a >= (uint32_t)g_BuiltinVarCount || !entry.inlineAccess || !entry.canSet ||
          entry.setter == nullptr) {
        goto slow;
      }
      g_ArrayIndexError = 0;
      if (entry.changed != nullptr && entry.fieldOffset == 0) {
        entry.fieldOffset = (int32_t)(reinterpret_cast<const uint8_t*>(entry.field(instance)) -
                                      reinterpret_cast<const uint8_t*>(instance));
      }
      RValue value;  // an aligned copy of the item
      VM_CopyByHalves(&value, sp);
      if (!entry.setter(instance, ARRAY_INDEX_NONE, &value)) goto slow;
    }
  popped_builtin:
    sp += 16;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_POPENV) {
    {
      // A with-block going on to its next instance through its array form:
      // that instance becomes self and the body runs again. Everything else
      // (the end of the block, the other forms, a damaged frame) takes the
      // routine.
      KvObjectBase* next = VM_WithFrameAdvance(sp, exec);
      if (next == nullptr) goto slow;
      exec->self = next;
    }
    last = op;
    op = ops + op->a;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_HELD_ELEMENT) {
    if (frame - sp < 4) goto slow;
  VM_PROVEN(VMF_PUSH_HELD_ELEMENT)
    {
      // An element inside the bounds of an owned array held by a variable
      // of self, a local or a global, read in place: the index item gives
      // way to the element's copy. Everything else (bounds errors, an array
      // nobody owns yet, elements only the routine copies) takes the routine.
      const RValue* element = OwnedElement(HeldCell(op->mode, op->a), VM_PeekI32(sp));
      if (element == nullptr || !CountCopy(element)) goto slow;
      g_NoInstanceFound = 0;
      g_ArrayIndexError = 0;
      sp -= 12;
      std::memcpy(sp, element, 16);
    }
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_POP_HELD_ELEMENT) {
    if (frame - sp < 20) goto slow;
  VM_PROVEN(VMF_POP_HELD_ELEMENT)
    {
      // As the local's element store: in place into an array the variable
      // of self or the global may write, over an element holding nothing to
      // release or as the row's next one.
      RValue* cell = HeldCell(op->mode, op->a);
      if (cell == nullptr) goto slow;
      RValue value;  // the item lies 4 bytes past the index: an aligned copy
      std::memcpy(&value, sp + 4, 16);
      if (!StoreElementInPlace(cell, &value, VM_PeekI32(sp))) goto slow;
    }
    g_ArrayIndexError = 0;
    sp += 20;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  // An element of an array held by a local, a variable of self or a global,
  // its index (one, or a row times 32000 plus a column) taken from locals
  // and ints with its checks inline: read where the element read of self
  // reads in place, stored where the element stores store in place. Anything
  // else runs the records one by one from the index's first push.
  // The element read pushed as a copy, or the item stored into the element
  // of the array the cell holds (its holder, a VMElementHolder), then on past
  // the records the form runs.
#define VM_ELEMENT_PUSH(element)                                       \
  do {                                                                 \
    if (element == nullptr || !CountCopy(element)) goto element_plain; \
    g_NoInstanceFound = 0;                                             \
    g_ArrayIndexError = 0;                                             \
    sp -= 16;                                                          \
    std::memcpy(sp, element, 16);                                      \
    last = op + op->t1;                                                \
    op += op->t1 + 1;                                                  \
    VM_DISPATCH();                                                     \
  } while (0)
  // (The stores into a variable of self or a global clear the access error
  // as their routines do; a local's leaves it, as its inline store.)
#define VM_ELEMENT_STORE(cell, holder, index)                                                \
  do {                                                                                      \
    RValue value; /* an aligned copy of the item */                                          \
    std::memcpy(&value, sp, 16);                                                            \
    if (cell == nullptr || !StoreElementInPlace(cell, &value, index)) goto element_plain;    \
    if (holder != VME_LOCAL) g_ArrayIndexError = 0;                                         \
    sp += 16;                                                                               \
    last = op + op->t1;                                                                     \
    op += op->t1 + 1;                                                                       \
    VM_DISPATCH();                                                                          \
  } while (0)

  VM_HANDLER(VMF_ELEMENT_READ) {
    int32_t index;
    if ((uint64_t)op->k.l > slotCount || sp - 16 < limit || !ElementIndexOf(op, slots, &index)) goto element_plain;
    const RValue* element = OwnedElement(HeldCell(op->mode, op->c), index);
    VM_ELEMENT_PUSH(element);
  }

  VM_HANDLER(VMF_ELEMENT_WRITE) {
    int32_t index;
    if ((uint64_t)op->k.l > slotCount || frame - sp < 16 || !ElementIndexOf(op, slots, &index)) goto element_plain;
    RValue* cell = HeldCell(op->mode, op->c);
    VM_ELEMENT_STORE(cell, op->mode, index);
  }

  // An element read whose value meets a constant at once: operated on and
  // pushed, stored back into the element, or compared and branched on; each
  // only where the element is a real read in place (and, stored back,
  // written in place), else the records run one by one. The read's flags
  // are cleared as the read clears them.
  VM_HANDLER(VMF_ELEMENT_CONST_VALUE) {
    int32_t index;
    if ((uint64_t)op->k.l > slotCount || sp - 16 < limit || !ElementIndexOf(op, slots, &index)) goto element_plain;
    const RValue* element = OwnedElement(HeldCell(op->mode, op->c), index);
    if (element == nullptr || KindWord(element) != KIND_NUMBER) goto element_plain;
    const VMDecodedOp* constant = op + op->t1 + 1;  // then its conversion, then the operator
    g_NoInstanceFound = 0;
    g_ArrayIndexError = 0;
    sp -= 16;
    VM_PokeNumber(sp, Arith(constant[2].mode, element->val, constant->k.d));
    last = constant + 2;
    op = constant + 3;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ELEMENT_CONST_UPDATE) {
    int32_t index;
    if ((uint64_t)op->k.l > slotCount || !ElementIndexOf(op, slots, &index)) goto element_plain;
    RValue* element = WritableRealElement(HeldCell(op->mode, op->c), index);
    if (element == nullptr) goto element_plain;
    const VMDecodedOp* constant = op + op->t1 + 1;
    const VMDecodedOp* write = constant + 3;
    g_NoInstanceFound = 0;
    g_ArrayIndexError = 0;
    VM_PokeNumber(reinterpret_cast<uint8_t*>(element), Arith(constant[2].mode, element->val, constant->k.d));
    last = write + write->t1;
    op = write + write->t1 + 1;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ELEMENT_COMPARE_BRANCH) {
    int32_t index;
    if ((uint64_t)op->k.l > slotCount || pumpIn <= 1 || !ElementIndexOf(op, slots, &index)) goto element_plain;
    const RValue* element = OwnedElement(HeldCell(op->mode, op->c), index);
    if (element == nullptr || KindWord(element) != KIND_NUMBER) goto element_plain;
    const VMDecodedOp* constant = op + op->t1 + 1;
    const VMDecodedOp* branch = constant + 3;
    g_NoInstanceFound = 0;
    g_ArrayIndexError = 0;
    bool answer = DecodedCompare(element->val, constant->k.d, constant[2].mode);
    --pumpIn;
    last = branch;
    op = answer == (branch->kind == VMF_BT) ? ops + branch->a : branch + 1;
    VM_DISPATCH();
  }

  element_plain:
    if (op->t2 & VME_ROW_CONSTANT) goto push4;
    goto push_local;

#if VM_LABELS_AS_VALUES
  // An index computed from locals holding reals (and a constant), made an
  // int at once and read as the index of the element read after it
  // (VM_ComputedIndexTarget): the element's copy pushed where that read
  // runs in place, the index never pushed. Anything else runs the records
  // one by one.
#define VM_COMPUTED_INDEX_READ(value, covered)                                                \
  do {                                                                                       \
    const VMDecodedOp* read = op + (covered) + 1;                                            \
    const RValue* element = OwnedElement(HeldCell(read->mode, read->a), RealAsIndex(value)); \
    if (element == nullptr || !CountCopy(element)) goto push_local;                          \
    g_NoInstanceFound = 0;                                                                   \
    g_ArrayIndexError = 0;                                                                   \
    sp -= 16;                                                                                \
    std::memcpy(sp, element, 16);                                                            \
    last = read;                                                                             \
    op = read + 1;                                                                           \
    VM_DISPATCH();                                                                           \
  } while (0)
  // (kPushes: the form pushes the element, which needs the stack's room.)
#define VM_COMPUTED_INDEX_FORMS(X, prefix, kPushes)                                          \
  prefix##_VMF_LOCALS_VALUE : {                                                              \
    uint32_t a = (uint32_t)op->a, b = (uint32_t)op->b;                                       \
    if (a >= slotCount || b >= slotCount || ((kPushes) && sp - 16 < limit) ||                \
        (KindWord(slots + a) | KindWord(slots + b)) != KIND_NUMBER) {                        \
      goto push_local;                                                                       \
    }                                                                                        \
    X(Arith(op->mode, slots[a].val, slots[b].val), 3);                                       \
  }                                                                                          \
  prefix##_VMF_LOCAL_CONST_VALUE : {                                                         \
    uint32_t a = (uint32_t)op->a;                                                            \
    if (a >= slotCount || ((kPushes) && sp - 16 < limit) || KindWord(slots + a) != KIND_NUMBER) { \
      goto push_local;                                                                       \
    }                                                                                        \
    X(Arith(op->mode, slots[a].val, op->k.d), 3 + op->t2);                                   \
  }                                                                                          \
  prefix##_VMF_LOCAL_CONST_REMAINDER : {                                                     \
    uint32_t a = (uint32_t)op->a;                                                            \
    if (a >= slotCount || ((kPushes) && sp - 16 < limit) || KindWord(slots + a) != KIND_NUMBER) { \
      goto push_local;                                                                       \
    }                                                                                        \
    X(VM_RealRemainderBy(slots[a].val, op->k.d, op->b), 3);                                  \
  }                                                                                          \
  prefix##_VMF_SCALED_VALUE : {                                                              \
    /* (c: the higher of a and b) */                                                         \
    if ((uint32_t)op->c >= slotCount || ((kPushes) && sp - 16 < limit) ||                    \
        (KindWord(slots + op->a) | KindWord(slots + op->b)) != KIND_NUMBER) {                \
      goto push_local;                                                                       \
    }                                                                                        \
    X(Arith(op->t2, Arith(op->mode, slots[op->a].val, op->k.d), slots[op->b].val), 5);       \
  }
  // The same index's element of an array a local holds, where a real:
  // stored at once by the element store after the read into the same array
  // at a local made an int (a[j] = a[j - gap]), where both lie in row 0 of
  // an array the local owns and the element stored over holds nothing to
  // release (VMElementIndexUse VMI_MOVE); or compared with a local holding a
  // real and branched on (a[j - gap] > tmp, VMI_COMPARE). Nothing is pushed.
#define VM_COMPUTED_INDEX_MOVE(value, covered)                                                 \
  do {                                                                                        \
    const VMDecodedOp* read = op + (covered) + 1;                                             \
    const VMDecodedOp* write = read + 1;                                                      \
    const uint32_t held = (uint32_t)read->a, at = (uint32_t)write->a;                         \
    int32_t from = RealAsIndex(value), to;                                                    \
    if (held >= slotCount || at >= slotCount || KindWord(slots + held) != KIND_ARRAY ||        \
        !LocalAsInt(slots + at, &to)) {                                                       \
      goto push_local;                                                                        \
    }                                                                                         \
    RefArray* array = slots[held].arr;                                                        \
    if (array == nullptr || array->owner != slots + held ||                                   \
        (uint32_t)(from | to) >= (uint32_t)ARRAY_ROW_STRIDE || from >= array->firstLength ||  \
        to >= array->firstLength) {                                                           \
      goto push_local;                                                                        \
    }                                                                                         \
    RValue* row = array->firstElements;                                                       \
    if (KindWord(row + from) != KIND_NUMBER || !RValue_NothingToRelease(row[to].Kind())) {    \
      goto push_local;                                                                        \
    }                                                                                         \
    std::memcpy(row + to, row + from, 16);                                                    \
    g_NoInstanceFound = 0;                                                                    \
    g_ArrayIndexError = 0;                                                                    \
    last = write + write->t1;                                                                 \
    op = write + write->t1 + 1;                                                               \
    VM_DISPATCH();                                                                            \
  } while (0)
#define VM_COMPUTED_INDEX_COMPARE(value, covered)                                              \
  do {                                                                                        \
    const VMDecodedOp* read = op + (covered) + 1;                                             \
    const VMDecodedOp* compare = read + 1;                                                    \
    const uint32_t held = (uint32_t)read->a, with = (uint32_t)compare->a;                     \
    if (held >= slotCount || with >= slotCount || pumpIn <= 1) goto push_local;               \
    const RValue* element = OwnedElement(slots + held, RealAsIndex(value));                   \
    if (element == nullptr || (KindWord(element) | KindWord(slots + with)) != KIND_NUMBER) {   \
      goto push_local;                                                                        \
    }                                                                                         \
    g_NoInstanceFound = 0;                                                                    \
    g_ArrayIndexError = 0;                                                                    \
    bool answer = BelowCompare(element->val, slots[with].val, compare->mode);                 \
    --pumpIn;                                                                                 \
    last = compare + 2;                                                                       \
    op = (uint32_t)answer == (uint32_t)compare->c ? ops + compare->b : compare + 3;           \
    VM_DISPATCH();                                                                            \
  } while (0)
  // Or stored into a local at once by the pop after the read (key =
  // names[j mod 4], VMI_STORE): a real over a local holding nothing to
  // release, or a text over such a local or a text held elsewhere too
  // (whose reference is given back, as the pop's; a text freed takes the
  // records).
#define VM_COMPUTED_INDEX_STORE(value, covered)                                                \
  do {                                                                                        \
    const VMDecodedOp* read = op + (covered) + 1;                                             \
    const VMDecodedOp* pop = read + 1;                                                        \
    const uint32_t held = (uint32_t)read->a, to = (uint32_t)pop->a;                           \
    if (held >= slotCount || to >= slotCount) goto push_local;                                \
    const RValue* element = OwnedElement(slots + held, RealAsIndex(value));                   \
    if (element == nullptr) goto push_local;                                                  \
    RValue* cell = slots + to;                                                                \
    const uint32_t kind = KindWord(element);                                                  \
    if (kind == KIND_NUMBER && RValue_NothingToRelease(cell->Kind())) {                       \
      std::memcpy(cell, element, 16);                                                         \
    } else if (kind == KIND_STRING && element->str != nullptr &&                              \
               (cell->Kind() == KIND_STRING ? cell->str == nullptr || cell->str->count > 1        \
                                            : RValue_NothingToRelease(cell->Kind()))) {       \
      RefString* previous = cell->Kind() == KIND_STRING ? cell->str : nullptr;                \
      ++element->str->count;                                                                  \
      std::memcpy(cell, element, 16);                                                         \
      if (previous != nullptr) --previous->count;                                             \
      VM_FRAME_PUT(frame, plainCall, 0);                                                      \
    } else {                                                                                  \
      goto push_local;                                                                        \
    }                                                                                         \
    g_NoInstanceFound = 0;                                                                    \
    g_ArrayIndexError = 0;                                                                    \
    last = pop;                                                                               \
    op = pop + 1;                                                                             \
    VM_DISPATCH();                                                                            \
  } while (0)
  // Or the element of a local's array written with the value below at once
  // (grid[i, j] = v, VMI_WRITE), where the store runs in place.
#define VM_COMPUTED_INDEX_WRITE(value, covered)                                                \
  do {                                                                                        \
    const VMDecodedOp* write = op + (covered) + 1;                                            \
    if ((uint32_t)write->a >= slotCount || frame - sp < 16) goto push_local;                  \
    RValue stored;                                                                            \
    std::memcpy(&stored, sp, 16);                                                             \
    if (!StoreElementInPlace(slots + write->a, &stored, RealAsIndex(value))) goto push_local;  \
    sp += 16;                                                                                 \
    last = write;                                                                             \
    op = write + 1;                                                                           \
    VM_DISPATCH();                                                                            \
  } while (0)
  VM_COMPUTED_INDEX_FORMS(VM_COMPUTED_INDEX_READ, IX, true)
  VM_COMPUTED_INDEX_FORMS(VM_COMPUTED_INDEX_MOVE, IXM, false)
  VM_COMPUTED_INDEX_FORMS(VM_COMPUTED_INDEX_COMPARE, IXC, false)
  VM_COMPUTED_INDEX_FORMS(VM_COMPUTED_INDEX_STORE, IXS, false)
  VM_COMPUTED_INDEX_FORMS(VM_COMPUTED_INDEX_WRITE, IXW, false)
#undef VM_COMPUTED_INDEX_WRITE
#undef VM_COMPUTED_INDEX_FORMS
#undef VM_COMPUTED_INDEX_COMPARE
#undef VM_COMPUTED_INDEX_MOVE
#undef VM_COMPUTED_INDEX_STORE
#undef VM_COMPUTED_INDEX_READ
#endif

#if VM_LABELS_AS_VALUES
  // The same for indices from locals (two: a row and a column), checked
  // alike or not at all, and a holder known (VM_ElementTarget): checked
  // two, the row and the column are the element's.
#define VM_ELEMENT_INDICES(kTwo, kChecked)                                                        \
  int32_t row, column = 0;                                                                       \
  if ((uint64_t)op->k.l > slotCount || !LocalAsInt(slots + op->a, &row)) goto element_plain;     \
  if (kTwo && !LocalAsInt(slots + op->b, &column)) goto element_plain;                           \
  if (kChecked && ((uint32_t)row >= (uint32_t)ARRAY_ROW_STRIDE ||                                \
                   (kTwo && (uint32_t)column >= (uint32_t)ARRAY_ROW_STRIDE))) {                   \
    goto element_plain;                                                                          \
  }                                                                                              \
  const int32_t index = kTwo ? VM_WrapAdd32(VM_WrapMul32(row, ARRAY_ROW_STRIDE), column) : row;  \
  (void)index
#define VM_ELEMENT_CELL(kHolder) \
  (kHolder == VME_LOCAL ? slots + op->c : kHolder == VME_SELF ? SelfCell(exec->self, op->c) : GlobalCell(op->c))
#define VM_ELEMENT_READ_FORM(kHolder, kTwo, kChecked)                                           \
  do {                                                                                         \
    if (sp - 16 < limit) goto element_plain;                                                   \
    VM_ELEMENT_INDICES(kTwo, kChecked);                                                        \
    const RValue* cell = VM_ELEMENT_CELL(kHolder);                                             \
    const RValue* element =                                                                    \
        kTwo && kChecked ? OwnedElementAt(cell, row, column) : OwnedElement(cell, index);      \
    VM_ELEMENT_PUSH(element);                                                                  \
  } while (0)
  // The read whose element the add, sub or mul of two values right after it
  // (VM_ElementOperateTarget) takes at once with the value below (s +
  // a[i, j]): both reals, the result in that value's place.
#define VM_ELEMENT_OPERATE_FORM(kHolder, kTwo, kChecked)                                        \
  do {                                                                                         \
    if (frame - sp < 16 || KindWord(sp) != KIND_NUMBER) goto element_plain;                    \
    VM_ELEMENT_INDICES(kTwo, kChecked);                                                        \
    const RValue* cell = VM_ELEMENT_CELL(kHolder);                                             \
    const RValue* element =                                                                    \
        kTwo && kChecked ? OwnedElementAt(cell, row, column) : OwnedElement(cell, index);      \
    if (element == nullptr || KindWord(element) != KIND_NUMBER) goto element_plain;            \
    const VMDecodedOp* arith = op + op->t1 + 1;                                                \
    g_NoInstanceFound = 0;                                                                     \
    g_ArrayIndexError = 0;                                                                     \
    VM_PokeNumber(sp, Arith(arith->mode, VM_PeekF64(sp), element->val));                       \
    last = arith;                                                                              \
    op = arith + 1;                                                                            \
    VM_DISPATCH();                                                                             \
  } while (0)
#define VM_ELEMENT_WRITE_FORM(kHolder, kTwo, kChecked)                                          \
  do {                                                                                         \
    if (frame - sp < 16) goto element_plain;                                                   \
    VM_ELEMENT_INDICES(kTwo, kChecked);                                                        \
    RValue* cell = VM_ELEMENT_CELL(kHolder);                                                   \
    VM_ELEMENT_STORE(cell, kHolder, index);                                                    \
  } while (0)
#define VM_ELEMENT_FORMS(h)                                                  \
  EF_R_##h##_1_0 : VM_ELEMENT_READ_FORM(h, false, false);                    \
  EF_R_##h##_1_1 : VM_ELEMENT_READ_FORM(h, false, true);                     \
  EF_R_##h##_2_0 : VM_ELEMENT_READ_FORM(h, true, false);                     \
  EF_R_##h##_2_1 : VM_ELEMENT_READ_FORM(h, true, true);                      \
  EF_W_##h##_1_0 : VM_ELEMENT_WRITE_FORM(h, false, false);                   \
  EF_W_##h##_1_1 : VM_ELEMENT_WRITE_FORM(h, false, true);                    \
  EF_W_##h##_2_0 : VM_ELEMENT_WRITE_FORM(h, true, false);                    \
  EF_W_##h##_2_1 : VM_ELEMENT_WRITE_FORM(h, true, true);
  // (Only a local's array is operated with at once: the forms of the other
  // holders would cost the loop's other forms their registers.)
  EF_A_0_1_0 : VM_ELEMENT_OPERATE_FORM(VME_LOCAL, false, false);
  EF_A_0_1_1 : VM_ELEMENT_OPERATE_FORM(VME_LOCAL, false, true);
  EF_A_0_2_0 : VM_ELEMENT_OPERATE_FORM(VME_LOCAL, true, false);
  EF_A_0_2_1 : VM_ELEMENT_OPERATE_FORM(VME_LOCAL, true, true);
  static_assert(VME_LOCAL == 0 && VME_SELF == 1 && VME_GLOBAL == 2, "the labels' holders");
  VM_ELEMENT_FORMS(0)
  VM_ELEMENT_FORMS(1)
  VM_ELEMENT_FORMS(2)
#undef VM_ELEMENT_FORMS
#undef VM_ELEMENT_WRITE_FORM
#undef VM_ELEMENT_READ_FORM
#undef VM_ELEMENT_OPERATE_FORM
#undef VM_ELEMENT_CELL
#undef VM_ELEMENT_INDICES
#endif
#undef VM_ELEMENT_STORE
#undef VM_ELEMENT_PUSH

  VM_HANDLER(VMF_INDEX_CHECK) {
    // An index within 0..31999 passes and stays; the routine reports the rest.
    if (frame - sp < 4) goto slow;
  VM_PROVEN(VMF_INDEX_CHECK)
    if ((uint32_t)VM_PeekI32(sp) >= (uint32_t)ARRAY_ROW_STRIDE) goto slow;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_POPZ_VAR) {
    if (frame - sp < 16) goto slow;
  VM_PROVEN(VMF_POPZ_VAR)
    if (!DiscardDropsInline(sp)) goto slow;
    sp += 16;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ADD)
  VM_HANDLER(VMF_SUB)
  VM_HANDLER(VMF_MUL)
  VM_HANDLER(VMF_DIV)
  VM_HANDLER(VMF_MOD) {
    if (frame - sp < op->b + op->c) goto slow;
  VM_PROVEN(VMF_ARITH)
    VMPlainNumber left{}, right{};
    if (!VM_ReadPlainNumber(sp, op->t1, &right) || !VM_ReadPlainNumber(sp + op->b, op->t2, &left)) goto slow;
    uint8_t* top = sp + op->b + op->c;
    bool asValue = op->t1 == VM_TYPE_VAR || op->t2 == VM_TYPE_VAR;
    if (left.isInt && right.isInt) {
      // Two ints divide as integers, a zero divisor reported: the routine's.
      if (op->kind == VMF_DIV || op->kind == VMF_MOD) goto slow;
      int32_t x = ArithInt(op->kind, left.i, right.i);
      sp = asValue ? VM_PushValue(top, RValue_MakeInt32(x)) : VM_PushI32(top, x);
    } else {
      double x;
      if (!RealResult(op->kind, left, right, &x)) goto slow;
      if (asValue) {
        sp = top - 16;
        VM_PokeNumber(sp, x);
      } else {
        sp = VM_PushF64(top, x);
      }
    }
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_WHOLE) {
    // div, and, or, shl and shr of plain numbers, reals within 53 bits (no
    // call); zero divisors and the rest take the routine.
    if (frame - sp < op->b + op->c) goto slow;
  VM_PROVEN(VMF_WHOLE)
    VMPlainNumber left{}, right{}, x{};
    if (!VM_ReadPlainNumber(sp, op->t1, &right) || !VM_ReadPlainNumber(sp + op->b, op->t2, &left) ||
        !VM_WholeOperation((VMWholeOp)op->mode, left, right, &x)) {
      goto slow;
    }
    uint8_t* top = sp + op->b + op->c;
    bool asValue = op->t1 == VM_TYPE_VAR || op->t2 == VM_TYPE_VAR;
    if (x.isInt) {
      sp = asValue ? VM_PushValue(top, RValue_MakeInt32(x.i)) : VM_PushI32(top, x.i);
    } else if (asValue) {
      sp = top - 16;
      VM_PokeNumber(sp, x.d);
    } else {
      sp = VM_PushF64(top, x.d);
    }
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_SET) {
    if (frame - sp < op->b + op->c) goto slow;
  VM_PROVEN(VMF_SET)
    bool answer;
    if (!PlainCompare(sp, op, &answer)) goto set_texts;
    sp = VM_PushI32(sp + op->b + op->c, answer ? 1 : 0);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }
  set_texts: {
    // Two string values (a text a built-in gave against another): compared
    // as texts, each item giving back its reference; anything else takes
    // the routine.
    if (op->t1 != VM_TYPE_VAR || op->t2 != VM_TYPE_VAR || op->mode == 0 || KindWord(sp) != KIND_STRING ||
        KindWord(sp + 16) != KIND_STRING) {
      goto slow;
    }
    RefString* right;
    RefString* left;
    std::memcpy(&right, sp, sizeof right);
    std::memcpy(&left, sp + 16, sizeof left);
    bool answer = VM_CompareTexts(left, right, op->mode);
    GiveBackText(right);
    GiveBackText(left);
    sp = VM_PushI32(sp + 32, answer ? 1 : 0);
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_B) {
    if (pumpIn <= 1) goto slow;
    --pumpIn;
    last = op;
    op = ops + op->a;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_BT)
  VM_HANDLER(VMF_BF) {
    if (frame - sp < 4) goto slow;
  VM_PROVEN(VMF_BRANCH)
    if (pumpIn <= 1) goto slow;
    --pumpIn;
    bool taken = (VM_PeekI32(sp) != 0) == (op->kind == VMF_BT);
    sp += 4;
    last = op;
    op = taken ? ops + op->a : op + 1;
    VM_DISPATCH();
  }

  // A compare of two plain numbers and the branch that takes its answer
  // (with the jump to it), counted as they count; the rest runs the compare
  // alone (two texts as the compare's own record does), the branch records
  // after it.
  VM_HANDLER(VMF_SET_BRANCH) {
    if (frame - sp < op->b + op->c) goto slow;
  VM_PROVEN(VMF_SET_BRANCH)
    bool answer;
    if (pumpIn <= 1) goto slow;
    if (!PlainCompare(sp, op, &answer)) goto set_texts;
    sp += op->b + op->c;
    --pumpIn;
    last = op + 1;
    op = answer ? reinterpret_cast<const VMDecodedOp*>((intptr_t)op->k.l) : op->compare;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_SET_JUMP) {
    if (frame - sp < op->b + op->c) goto slow;
  VM_PROVEN(VMF_SET_JUMP)
    bool answer;
    if (pumpIn <= 2) goto slow;
    if (!PlainCompare(sp, op, &answer)) goto set_texts;
    sp += op->b + op->c;
    pumpIn -= 2;
    last = ops + op->a;
    op = answer ? reinterpret_cast<const VMDecodedOp*>((intptr_t)op->k.l) : op->compare;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_CONST_BRANCH) {
    // A decided answer and the branches it takes, counted as they count;
    // where a pump falls among them, the push alone, the branches after it.
    if (pumpIn <= op->t2) goto push4;
    pumpIn -= op->t2;
    last = ops + op->c;
    op = ops + op->b;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_CONV_IV) {
    if (frame - sp < 4) goto slow;
  VM_PROVEN(VMF_CONV_IV)
    int32_t v = VM_PeekI32(sp);
    sp = sp + 4 - 16;
    VM_PokeNumber(sp, (double)v);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_CONV_DV) {
    if (frame - sp < 8) goto slow;
  VM_PROVEN(VMF_CONV_DV)
    double x = VM_PeekF64(sp);
    sp = sp + 8 - 16;
    VM_PokeNumber(sp, x);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_CONV_VI) {
    if (frame - sp < 16) goto slow;
  VM_PROVEN(VMF_CONV_VI)
    if (KindWord(sp) != KIND_NUMBER) goto slow;
    double x = VM_PeekF64(sp);
    sp = VM_PushI32(sp + 16, Crt_DoubleToInt32(x));
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_ARG) {
  push_arg:
    // argumentN of a passed argument holding a plain value; anything else
    // (past the count, strings, arrays, a changed table) takes the routine.
    const uint8_t* cell = PassedArgument(frame, op);
    if (cell == nullptr) goto slow;
    // A real, the usual argument, is tested on its own first.
    if (__builtin_expect(KindWord(cell) != KIND_NUMBER, 0) && !PlainCopy(cell)) goto slow;
    sp -= 16;
    std::memcpy(sp, cell, 16);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_CALL_SCRIPT) {
    // A script whose entry was accepted by an earlier call, with the stack
    // room, depth and argument items the routine checks for, tracing and
    // profiling off; the routine takes every other case (and reports what it
    // reports).
    CScript* script = VM_ScriptAt(op->a);
    if (script == nullptr) goto slow;
    CCode* entry = script->code;
    if (entry == nullptr) goto slow;
    const VMDecodedOp* start = VM_AcceptedStart(entry);
    if (start == nullptr) goto slow;
    int32_t n = op->b;
    // The callee starts at its frame: that keeps VM_STACK_RESERVE bytes free
    // below it (more than the call's own margin).
    static_assert(VM_STACK_RESERVE >= VM_CALL_MARGIN, "the reserve covers the margin of a call");
    if (frame - sp < 16 * (int64_t)n || exec->depth >= VM_MAX_CALL_DEPTH || sp - VM_CALL_FRAME_SIZE < limit ||
        (g_TraceScriptCalls | g_ProfilerEnabled) != 0) {
      goto slow;
    }
    last = op;  // the call, until the callee runs an instruction of its own
    frame = VM_EnterCallee(exec, entry, n, sp, frame, op[1].pos, op + 1);
    exec->handlers = nullptr;  // tables behind
    sp = frame;
    ops = entry->code->decoded;
    op = start;
    if (int32_t count = entry->acceptedLocals; count > 0) {
      // A pooled locals object serves at once (VM_InitLocals would take
      // the same); anything else takes the routine.
      if (KvObjectBase* pooled = KvObjectBase_TakePooledLocals(count)) {
        exec->locals = pooled;
        slots = pooled->slots;
        slotCount = (uint32_t)count;
      } else {
        VM_InitLocals(exec, nullptr, nullptr);  // an object from elsewhere: the frame's mark goes
        loadLocals();
      }
    } else {
      slots = nullptr;  // none, or taken at the first touch of a local (TakeLateLocals)
      slotCount = 0;
    }
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_RET_VAR) {
    // At the base level the frame is the base frame, which the inline
    // return leaves to the routine (it ends the run).
    if (frame - sp < 16) goto slow;
  VM_PROVEN(VMF_RET_VAR)
    // An array (whose owner a general return clears) takes the routine.
    if ((KindWord(sp) & KIND_MASK) == KIND_ARRAY) goto slow;
  ret_plain:  // the value known to be a plain one
    if (g_ProfilerEnabled) goto slow;
    VMReturnPoint to;
    if (VM_FRAME_GET(frame, plainCall) == 0 || !VM_PlainReturn(exec, frame, sp, &to)) {
      if (!VM_InlineReturn(exec, frame, sp, &to)) goto slow;
    }
    last = op;  // the return, until the caller runs an instruction again
    exec->handlers = nullptr;  // tables behind
    sp = to.sp;
    frame = to.frame;
    ops = to.buffer->decoded;
    op = to.op;
    loadLocals();
    VM_DISPATCH();
  }

  // Every event ends with exit: at the base level it only ends the run (as
  // its routine does); leaving a called script goes through the routine.
  VM_HANDLER(VMF_EXIT) {
    if (exec->depth > 0) goto slow;
    catchUp();
    last = op;
    exec->pc = exec->size;
    exec->next = exec->pcToIndex[exec->size / 4];
    goto leave;
  }

  // The fused operations whose operator is an addition run from their
  // adding entries (VM_AddingTarget), which spare the choice of operator.
#if VM_LABELS_AS_VALUES
  // x = x + y: the target is the left local, whose kind is read once.
AC_VMF_LOCALS_ARITH: {
  RValue* target = slots + op->a;
  if ((uint64_t)op->k.l >= slotCount) goto push_local;
  if (__builtin_expect((KindWord(target) | KindWord(slots + op->b)) == KIND_NUMBER, 1)) {
    ArithInto(VMF_ADD, target, slots + op->b, target);
  } else if (!LocalsArith(op, VMF_ADD, slots)) {
    goto push_local;
  }
  last = op + 3;
  op += 4;
  VM_DISPATCH();
}
A_VMF_LOCALS_ARITH:
  if ((uint64_t)op->k.l >= slotCount || !LocalsArith(op, VMF_ADD, slots)) goto push_local;
  last = op + 3;
  op += 4;
  VM_DISPATCH();
#endif
  VM_HANDLER(VMF_LOCALS_ARITH) {
    // k.l is the highest of the three slots.
    if ((uint64_t)op->k.l >= slotCount || !LocalsArith(op, op->mode, slots)) goto push_local;
    last = op + 3;
    op += 4;
    VM_DISPATCH();
  }

#if VM_LABELS_AS_VALUES
A_VMF_LOCAL_CONST_ARITH:
  if ((uint32_t)op->a >= slotCount || (uint32_t)op->c >= slotCount ||
      !LocalConstArith(op, VMF_ADD, slots + op->a, slots + op->c, &stepped)) {
    goto push_local;
  }
  op += 4 + op->t2;
  last = op - 1;
  VM_DISPATCH();
#endif
  VM_HANDLER(VMF_LOCAL_CONST_ARITH) {
    if ((uint32_t)op->a >= slotCount || (uint32_t)op->c >= slotCount ||
        !LocalConstArith(op, op->mode, slots + op->a, slots + op->c, &stepped)) {
      goto push_local;
    }
    op += 4 + op->t2;
    last = op - 1;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_COMPARE_BRANCH) {
    uint32_t a = (uint32_t)op->a;
    double x;
    if (a >= slotCount || pumpIn <= 1 || !LocalReal(slots + a, &x)) goto push_local;
    bool answer = DecodedCompare(x, op->k.d, op->mode);
    --pumpIn;
    const VMDecodedOp* past = op + 4 + op->t2;
    last = past - 1;
    op = (uint32_t)answer == (uint32_t)op->c ? ops + op->b : past;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_BELOW_COMPARE_BRANCH) {
    // A real below and a local holding a real: compared, the real dropped.
    uint32_t a = (uint32_t)op->a;
    if (a >= slotCount || frame - sp < 16 || pumpIn <= 1 || (KindWord(sp) | KindWord(slots + a)) != KIND_NUMBER) {
      goto push_local;
    }
    bool answer = DecodedCompare(VM_PeekF64(sp), slots[a].val, op->mode);
    sp += 16;
    --pumpIn;
    last = op + 2;
    op = (uint32_t)answer == (uint32_t)op->c ? ops + op->b : op + 3;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_COMPARE_LOCALS_BRANCH) {
    uint32_t a = (uint32_t)op->a;
    uint64_t b = (uint64_t)op->k.l;
    double left, right;
    if (a >= slotCount || b >= slotCount || pumpIn <= 1 || !LocalReal(slots + a, &left) ||
        !LocalReal(slots + b, &right)) {
      goto push_local;
    }
    bool answer = DecodedCompare(left, right, op->mode);
    --pumpIn;
    last = op + 3;
    op = (uint32_t)answer == (uint32_t)op->c ? ops + op->b : op + 4;
    VM_DISPATCH();
  }

#if VM_LABELS_AS_VALUES
  // An adding step whose loop runs while the counter is below a constant
  // (the common counting loop) spares the choice of comparison.
AL_VMF_LOOP_STEP:
  if ((uint32_t)op->a >= slotCount || !LocalConstArith(op, VMF_ADD, slots + op->a, slots + op->a, &stepped)) {
    goto push_local;
  }
  if (op->t2 >= pumpIn) goto loop_step_pump;
  pumpIn -= op->t2;
  op = LoopStepBranch<true>(ops, op, stepped, &last);
  VM_DISPATCH();
ALF_VMF_LOOP_STEP:
  if ((uint32_t)op->a >= slotCount || !LocalConstArith(op, VMF_ADD, slots + op->a, slots + op->a, &stepped)) {
    goto push_local;
  }
  if (op->t2 >= pumpIn) goto loop_step_pump;
  pumpIn -= op->t2;
  op = LoopStepBranch<true, true>(ops, op, stepped, &last);
  VM_DISPATCH();
A_VMF_LOOP_STEP:
  if ((uint32_t)op->a >= slotCount || !LocalConstArith(op, VMF_ADD, slots + op->a, slots + op->a, &stepped)) {
    goto push_local;
  }
  goto loop_step_done;
CL_VMF_LOOP_STEP: {
  // A loop whose body is one operation of locals: its passes at once while
  // they hold reals (RunCountedLoop), else the step as any other.
  const CountedLoopEnd end = RunCountedLoop(ops, op, slots, slotCount, pumpIn);
  if (end.next == nullptr) {
    if (end.pumpIn == COUNTED_NEVER) const_cast<VMDecodedOp*>(op)->target = VM_LoopStepTarget(*op);
    goto loop_step_any;
  }
  pumpIn = (uint32_t)end.pumpIn;
  // The last record run: the body's where the step runs next, else the
  // compare's branch.
  last = end.next == op ? op - 1 : op->compare + 3 + op->compare->t2;
  op = end.next;
  VM_DISPATCH();
}
#endif
  VM_HANDLER(VMF_LOOP_STEP) {
    // The counter's step, then the jump back where there is one, then the
    // loop's compare of the counter with a constant and its branch (t2
    // branches in all); where the step runs but the rest cannot (the pump
    // is due), the records after it run one by one.
  loop_step_any:
    if ((uint32_t)op->a >= slotCount || !LocalConstArith(op, op->mode, slots + op->a, slots + op->a, &stepped)) {
      goto push_local;
    }
  loop_step_done:
    if (op->t2 >= pumpIn) {
    loop_step_pump:
      op = ops + op->c;
      last = op - 1;
      VM_DISPATCH();
    }
    pumpIn -= op->t2;
    op = LoopStepBranch<false>(ops, op, stepped, &last);
    VM_DISPATCH();
  }

#if VM_LABELS_AS_VALUES
  // A value stored into a local at once by the pop after it
  // (VM_StoredTarget): a local holding a number copied (j = i), or an
  // element read (tmp = a[i]) where it is a real read in place; each over a
  // local holding nothing to release. Anything else runs the records one by
  // one.
LL_VMF_PUSH_LOCAL: {
  const uint32_t from = (uint32_t)op->a, to = (uint32_t)op[1].a;
  if (from >= slotCount || to >= slotCount) goto push_local;
  const uint32_t kind = KindWord(slots + from);
  if ((kind != KIND_NUMBER && kind != KIND_INT32) || !RValue_NothingToRelease(slots[to].Kind())) goto push_local;
  // By halves: the local copied is most often a counter its step just wrote
  // so (ArithInto).
  VM_CopyByHalves(slots + to, slots + from);
  last = op + 1;
  op += 2;
  VM_DISPATCH();
}
ER_VMF_ELEMENT_READ: {
  const VMDecodedOp* pop = op + op->t1 + 1;
  const uint32_t to = (uint32_t)pop->a;
  int32_t index;
  if ((uint64_t)op->k.l > slotCount || to >= slotCount || !ElementIndexOf(op, slots, &index)) goto element_plain;
  const RValue* element = OwnedElement(HeldCell(op->mode, op->c), index);
  if (element == nullptr || KindWord(element) != KIND_NUMBER || !RValue_NothingToRelease(slots[to].Kind())) {
    goto element_plain;
  }
  g_NoInstanceFound = 0;
  g_ArrayIndexError = 0;
  std::memcpy(slots + to, element, 16);
  last = pop;
  op = pop + 1;
  VM_DISPATCH();
}

  // The step of a loop over elements: its passes at once where they can
  // run so (RunIndexedLoop), else the step as below.
IL_STEP: {
  const IndexedLoopEnd end = RunIndexedLoop(ops, op, slots, slotCount, pumpIn);
  if (end.next == nullptr) {
    if (end.never) const_cast<VMDecodedOp*>(op)->target = VM_LocalsStepTarget((VMFastKind)op->kind);
    if (op->kind == VMF_LOCALS_ARITH) goto LS_VMF_LOCALS_ARITH;
    goto LS_VMF_LOCAL_CONST_ARITH;
  }
  pumpIn = end.pumpIn;
  last = end.last;
  op = end.next;
  VM_DISPATCH();
}
  // A step of a local by a local or a constant (j = j - gap), then the jump
  // back to the loop's compare of two locals (j >= gap) and its branch
  // (VM_LocalsStepTarget). Where the step runs but the compare cannot (the
  // pump is due, a local holds no number), the jump and the compare run on
  // their own.
LS_VMF_LOCALS_ARITH:
  if ((uint64_t)op->k.l >= slotCount || !LocalsArith(op, op->mode, slots)) goto push_local;
  op += 4;
  goto locals_step_compare;
LS_VMF_LOCAL_CONST_ARITH:
  if ((uint32_t)op->a >= slotCount || (uint32_t)op->c >= slotCount ||
      !LocalConstArith(op, op->mode, slots + op->a, slots + op->c, &stepped)) {
    goto push_local;
  }
  op += 4 + op->t2;
locals_step_compare: {
  // op: the jump.
  const VMDecodedOp* to = ops + op->a;
  const uint32_t a = (uint32_t)to->a;
  const uint64_t b = (uint64_t)to->k.l;
  double left, right;
  if (pumpIn <= 2 || a >= slotCount || b >= slotCount || !LocalReal(slots + a, &left) ||
      !LocalReal(slots + b, &right)) {
    last = op - 1;
    VM_DISPATCH();
  }
  bool answer = DecodedCompare(left, right, to->mode);
  pumpIn -= 2;
  last = to + 3;
  op = (uint32_t)answer == (uint32_t)to->c ? ops + to->b : to + 4;
  VM_DISPATCH();
}
#endif

  VM_HANDLER(VMF_LOCAL_TO_ELEMENT) {
    // Slot a stored at the element (slot b converted to an int) of the array
    // slot c holds, where the plain element store would run inline.
    if ((uint64_t)op->k.l >= slotCount) goto push_local;  // the highest of the three
    int32_t index;
    if (!LocalAsInt(slots + op->b, &index)) goto push_local;
    if (!StoreElementInPlace(slots + op->c, slots + op->a, index)) goto push_local;
    last = op + 3;
    op += 4;
    VM_DISPATCH();
  }

#if VM_LABELS_AS_VALUES
PA_VMF_ARITH_VV:
  // Past the depth check, an addition: two reals added in place of the
  // lower one.
  if ((KindWord(sp) | KindWord(sp + 16)) != KIND_NUMBER) goto values_not_numbers;
  ArithInto(VMF_ADD, sp + 16, sp, sp + 16);
  sp += 16;
  last = op;
  ++op;
  VM_DISPATCH();
#endif
  VM_HANDLER(VMF_ARITH_VV) {
    if (frame - sp < 32) goto slow;
  VM_PROVEN(VMF_ARITH_VV)
  arith_vv_deep:
    if ((KindWord(sp) | KindWord(sp + 16)) != KIND_NUMBER) goto values_not_numbers;
    double right = VM_PeekF64(sp);
    sp += 16;
    VM_PokeNumber(sp, Arith(op->mode, VM_PeekF64(sp), right));
    last = op;
    ++op;
    VM_DISPATCH();
  }

  values_not_numbers: {
    // Two strings added where the code around has no say: the right item
    // gives back its reference. Apart from the numbers' form, whose test
    // stays one load and one or (the empty asm keeps the compiler from
    // carrying both kind words over from it).
    asm("" : "+r"(sp));
    RefString *left, *right, *sum;
    if (op->mode != VMF_ADD || KindWord(sp) != KIND_STRING || KindWord(sp + 16) != KIND_STRING) goto slow;
    std::memcpy(&right, sp, sizeof right);
    std::memcpy(&left, sp + 16, sizeof left);
    if (!VM_AddTextsAlone(left, right, &sum)) goto slow;
    if (right != nullptr) right->Release();
    sp += 16;
    VM_PokeValue(sp, RValue_MakeString(sum));
    last = op;
    ++op;
    VM_DISPATCH();
  }

  // The fused argument forms push at most 32 bytes on the way: with less
  // room than that they take the plain form, which grows the stack where
  // the routines do.
  VM_HANDLER(VMF_ARG_CONST_ARITH) {
    double x;
    if (!ArgConstArith(frame, op, &x) || sp - 32 < limit) goto push_arg;
    sp -= 16;
    VM_PokeNumber(sp, x);
    last = op + 2;
    op += 3;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ARGS_ARITH) {
    double x;
    if (!ArgsArith(frame, op, &x) || sp - 32 < limit) goto push_arg;
    sp -= 16;
    VM_PokeNumber(sp, x);
    last = op + 2;
    op += 3;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ARG_COMPARE_BRANCH) {
    const uint8_t* cell = PassedArgument(frame, op);
    if (cell == nullptr || KindWord(cell) != KIND_NUMBER || sp - 32 < limit || pumpIn <= 1) goto push_arg;
    bool answer = DecodedCompare(VM_PeekF64(cell) - op->k.d, op->mode);
    --pumpIn;
    last = op + 3;
    op = answer == (op->t2 != 0) ? ops + op->b : op + 4;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ARGS_COMPARE_BRANCH) {
    // Two arguments holding plain numbers (reals or int32s, whose difference
    // a real holds exactly, as the compare takes it).
    const uint8_t* left = PassedArgument(frame, op, op->t2);
    double x, y;
    if (left == nullptr || !ItemReal(left, &x) || !ItemReal(frame + VM_CALL_FRAME_SIZE + op->k.l, &y) ||
        sp - 32 < limit || pumpIn <= 1) {
      goto push_arg;
    }
    bool answer = DecodedCompare(x, y, op->mode);
    --pumpIn;
    last = op + 3;
    op = (uint32_t)answer == (uint32_t)op->c ? ops + op->b : op + 4;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_RETURN_ARG) {
    // A plain value returned at once (the return's depth is the push's).
    const uint8_t* cell = PassedArgument(frame, op);
    if (cell == nullptr || !PlainCopy(cell) || sp - 16 < limit) goto push_arg;
    sp -= 16;
    std::memcpy(sp, cell, 16);
    last = op;
    ++op;
    goto ret_plain;
  }

  // The same whose value the pop stores where its plain form would store
  // it inline (slot c holding nothing to release).
  VM_HANDLER(VMF_ARG_CONST_TO_LOCAL) {
    double x;
    if (!ArgConstArith(frame, op, &x) || sp - 32 < limit || !StoresInline(slots, slotCount, op->c)) goto push_arg;
    VM_PokeNumber(reinterpret_cast<uint8_t*>(slots + op->c), x);
    last = op + 3;
    op += 4;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ARGS_TO_LOCAL) {
    double x;
    if (!ArgsArith(frame, op, &x) || sp - 32 < limit || !StoresInline(slots, slotCount, op->c)) goto push_arg;
    VM_PokeNumber(reinterpret_cast<uint8_t*>(slots + op->c), x);
    last = op + 3;
    op += 4;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_ARG_LOCAL) {
    // Two plain values pushed with room for both; anything else runs the
    // pushes one by one.
    const uint8_t* cell = PassedArgument(frame, op);
    uint32_t b = (uint32_t)op->b;
    if (cell == nullptr || b >= slotCount || sp - 32 < limit || !PlainCopy(cell) || !PlainCopy(slots + b)) {
      goto push_arg;
    }
    std::memcpy(sp - 16, cell, 16);
    std::memcpy(sp - 32, slots + b, 16);
    sp -= 32;
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_ARGS) {
    // Two passed arguments holding plain values (reals tested first), with
    // room for both; anything else runs the pushes one by one.
    const uint8_t* first = PassedArgument(frame, op, op->t2);
    if (first == nullptr || sp - 32 < limit) goto push_arg;
    const uint8_t* second = frame + VM_CALL_FRAME_SIZE + op->b;
    if ((KindWord(first) | KindWord(second)) != KIND_NUMBER && (!PlainCopy(first) || !PlainCopy(second))) {
      goto push_arg;
    }
    std::memcpy(sp - 16, first, 16);
    std::memcpy(sp - 32, second, 16);
    sp -= 32;
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_RETURN_LOCAL) {
    // A plain value returned at once (the return's depth is the push's).
    if ((uint32_t)op->a >= slotCount || !PlainCopy(slots + op->a) || sp - 16 < limit) goto push_local;
    sp -= 16;
    std::memcpy(sp, slots + op->a, 16);
    last = op;
    ++op;
    goto ret_plain;
  }

  VM_HANDLER(VMF_PUSH_NUMBER) {
    // With too little room the push and its conversion run one by one (the
    // push grows the stack).
    if (__builtin_expect(sp - 16 < limit, 0)) {
      if (op->t1 != 0) goto push8;
      goto push4;
    }
    sp -= 16;
    VM_PokeNumber(sp, op->k.d);
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_LOCAL_CONST_VALUE) {
    // A plain number only: the operators' other rules (int32 locals among
    // them) are the plain forms'.
    uint32_t a = (uint32_t)op->a;
    if (a >= slotCount || KindWord(slots + a) != KIND_NUMBER || sp - 32 < limit) goto push_local;
    sp -= 16;
    VM_PokeNumber(sp, Arith(op->mode, slots[a].val, op->k.d));
    last = op + 2 + op->t2;
    op += 3 + op->t2;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_LOCAL_CONST_REMAINDER) {
    // A real local's remainder by the constant, as mod of a value and the
    // constant gives it (VM_RealRemainder); other kinds run the records.
    uint32_t a = (uint32_t)op->a;
    if (a >= slotCount || KindWord(slots + a) != KIND_NUMBER || sp - 32 < limit) goto push_local;
    sp -= 16;
    VM_PokeNumber(sp, VM_RealRemainder(slots[a].val, op->k.d));
    last = op + 2;
    op += 3;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_LOCALS) {
    uint32_t a = (uint32_t)op->a, b = (uint32_t)op->b;
    if (a >= slotCount || b >= slotCount || sp - 32 < limit) goto push_local;
    // Two reals, the usual pair, in one test.
    if ((KindWord(slots + a) | KindWord(slots + b)) != KIND_NUMBER && (!PlainCopy(slots + a) || !PlainCopy(slots + b))) {
      goto push_local;
    }
    std::memcpy(sp - 16, slots + a, 16);
    std::memcpy(sp - 32, slots + b, 16);
    sp -= 32;
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_POP_ELEMENT) {
    // A plain value stored in place into an array this local owns alone,
    // over an element holding nothing to release or as the row's next one;
    // the routine takes every other case (copies, growth, errors).
    if (frame - sp < 20) goto slow;
  VM_PROVEN(VMF_POP_ELEMENT)
    if ((uint32_t)op->a >= slotCount) goto slow;
    RValue value;  // the item lies 4 bytes past the index: an aligned copy
    std::memcpy(&value, sp + 4, 16);
    if (!StoreElementInPlace(slots + op->a, &value, VM_PeekI32(sp))) goto slow;
    sp += 20;
    last = op;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_STRING) {
  push_string:
    // The item holds a reference of the shared record, as the routine's own
    // record would be held.
    RefString* record = reinterpret_cast<RefString*>((intptr_t)op->k.l);
    ++record->count;
    sp = VM_PushString(sp, record);
    last = op;
    if (__builtin_expect(sp < limit, 0)) goto grow;
    ++op;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_PUSH_TEXT_VALUE) {
    // The value holds a reference of the shared record, as the conversion
    // hands the item's reference to its value. With too little room the
    // push and its conversion run one by one (the push grows the stack).
    if (__builtin_expect(sp - 16 < limit, 0)) goto push_string;
    RefString* record = reinterpret_cast<RefString*>((intptr_t)op->k.l);
    ++record->count;
    sp -= 16;
    VM_PokeValue(sp, RValue_MakeString(record));
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_TEXT_COMPARE) {
    // A string value compared with the text; anything else pushes the text
    // and leaves the comparison to its routine.
    if (frame - sp < 16 || KindWord(sp) != KIND_STRING) goto push_string;
    RefString* left;
    std::memcpy(&left, sp, sizeof left);
    bool answer = VM_CompareTexts(left, reinterpret_cast<const RefString*>((intptr_t)op->k.l), op->mode);
    // The value item gives back its reference.
    GiveBackText(left);
    sp = VM_PushI32(sp + 16, answer ? 1 : 0);
    op += 2 + op->t2;
    last = op - 1;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_TEXT_APPEND) {
    // A string value plus the text, as add.s.v gives it where the code
    // around has no say; anything else pushes the text and leaves the add to
    // its routine.
    if (frame - sp < 16 || KindWord(sp) != KIND_STRING) goto push_string;
    RefString* left;
    std::memcpy(&left, sp, sizeof left);
    RefString* sum;
    if (!VM_AddTextsAlone(left, reinterpret_cast<const RefString*>((intptr_t)op->k.l), &sum)) goto push_string;
    VM_PokeValue(sp, RValue_MakeString(sum));
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  // The callee of the call record at op and the conditions of the inline
  // call forms; any other call takes the routine.
#define VM_CALL_SETUP()                                                                     \
  do {                                                                                       \
    calleeCount = op->b;                                                                     \
    callee = BuiltinForRecord(op);                                                           \
    if (callee == nullptr || frame - sp < 16 * (int64_t)calleeCount || sp - 16 < limit ||    \
        !VM_ArgumentsInPlace(sp) || g_ProfilerEnabled) {                                     \
      goto slow;                                                                             \
    }                                                                                        \
  } while (0)

  VM_HANDLER(VMF_CALL_BUILTIN) {
    // A registered built-in whose range takes the count, its arguments above
    // the frame and aligned for values, room for a result pushed where it
    // takes none, the profiler off: it runs on the items in place, as the
    // routine runs it, with what the routine finds set alike (the instruction
    // running, the position after it, the tables caught up); the loop then
    // takes over what the built-in changed, as after any routine. A callee
    // with a lean entry has its records start at lean_call below instead.
#if !VM_LABELS_AS_VALUES
    if (op->k.l != 0) goto lean_call;
#endif
  call_record:
    VM_CALL_SETUP();
  run_builtin:
    beginRoutine();
    sp = VM_RunBuiltinInPlace(callee, calleeCount, sp, exec);
    if (op->t2 == 0) goto routine_done;
    // A discard follows (t2): where the loop goes on from the call as after
    // any routine, the result is discarded as the discard's inline form
    // discards it, else that record runs on its own.
    last = op;
    VM_AFTER_ROUTINE();
    if (frame - sp >= 16 && DiscardDropsInline(sp)) {
      sp += 16;
      last = op;
      ++op;
    }
    VM_DISPATCH();
  }

  // The local pushed as the last argument, then the call record after it
  // run inline as above; where the push or the call would take another
  // path, the push runs alone and the call record after it.
#define VM_LOCAL_CALL_SETUP()                                                                              \
  do {                                                                                                      \
    const VMDecodedOp* call = op + 1;                                                                       \
    uint32_t a = (uint32_t)op->a;                                                                           \
    uint8_t* args = sp - 16;                                                                                \
    calleeCount = call->b;                                                                                  \
    callee = BuiltinForRecord(call);                                                                        \
    if (callee == nullptr || a >= slotCount || frame - args < 16 * (int64_t)calleeCount || args - 16 < limit || \
        !VM_ArgumentsInPlace(args) || g_ProfilerEnabled || !CountCopy(slots + a)) {                         \
      goto push_local;                                                                                      \
    }                                                                                                       \
    std::memcpy(args, slots + a, 16);                                                                       \
    sp = args;                                                                                              \
    op = call;                                                                                              \
  } while (0)

  VM_HANDLER(VMF_LOCAL_CALL_BUILTIN) {
#if !VM_LABELS_AS_VALUES
    if (op[1].k.l != 0) goto lean_local;
#endif
    VM_LOCAL_CALL_SETUP();
    goto run_builtin;
  }
#undef VM_LOCAL_CALL_SETUP
#undef VM_CALL_SETUP

  // The same two forms for a callee that offered a lean entry when the block
  // was prepared (the call record's k.l; VM_LeanCallTarget): the local is
  // pushed as its own form pushes it, then the call record runs below, in
  // the form for its count.
#if VM_LABELS_AS_VALUES
  LC_VMF_LOCAL_CALL_BUILTIN: {
#else
  lean_local: {
#endif
    uint32_t a = (uint32_t)op->a;
    if (a >= slotCount || sp - 16 < limit) goto push_local;
    const RValue* cell = slots + a;
    if (KindWord(cell) == KIND_STRING && cell->str != nullptr) {
      // A text: lent to the entry without a reference of its own (the local
      // holds it, and an entry only reads its arguments), taken only where
      // the call goes to its record.
      sp -= 16;
      std::memcpy(sp, cell, 16);
      last = op;
      ++op;
      goto lean_lent_1;
    }
    if (!CountCopy(cell)) goto slow;
    sp -= 16;
    std::memcpy(sp, cell, 16);
    last = op;
    ++op;
#if VM_LABELS_AS_VALUES
    goto* op->target;
#else
    goto lean_call;
#endif
  }

#if VM_LABELS_AS_VALUES
  // Two locals pushed as the call's first two arguments (the push record of
  // the one before the local pushed last, whose target preparation set by
  // the call's count, two or more; VM_LeanTwoLocalsTarget): each text lent
  // as lean_local lends one, any other copy holding nothing. A local the
  // inline push cannot copy so, or no room for both, pushes the first alone;
  // the records after it then run as they stand.
#define VM_PUSH_TWO_LOCALS()                                                              \
  do {                                                                                    \
    const uint32_t a = (uint32_t)op->a, b = (uint32_t)op[1].a;                            \
    if (a >= slotCount || b >= slotCount || sp - 32 < limit) goto push_local;             \
    const RValue* first = slots + a;                                                      \
    const RValue* second = slots + b;                                                     \
    if (!LendableCopy(first) || !LendableCopy(second)) goto push_local;                   \
    sp -= 32;                                                                             \
    std::memcpy(sp + 16, first, 16);                                                      \
    std::memcpy(sp, second, 16);                                                          \
    last = op + 1;                                                                        \
    op += 2;                                                                              \
  } while (0)
  LC_TWO_LOCALS_2:
  // A callee's direct read (in the push's k.l) is tried first on the two
  // locals where they lie (DirectReadAt).
  if (op->k.l != 0 && DirectReadAt(op, slots, slotCount, sp, sp - 16 >= limit)) {
    sp -= 16;
    last = op + 2;
    op += 3;
    VM_DISPATCH();
  }
  VM_PUSH_TWO_LOCALS();
  goto lean_lent_2_2;
  LC_TWO_LOCALS_3:
  // A callee's direct store (in the push's k.l) is
  // tried first on the two locals where they lie and the value on top
  // (DirectStoreAt); its call's answer is dropped by the discard after it.
  if (op->k.l != 0 && DirectStoreAt(op, slots, slotCount, sp, frame - sp >= 16)) {
    sp += 16;
    last = op + 3;
    op += 4;
    VM_DISPATCH();
  }
  VM_PUSH_TWO_LOCALS();
  goto lean_lent_2_3;
  LC_TWO_LOCALS:
  VM_PUSH_TWO_LOCALS();
  goto lean_lent_2;
#undef VM_PUSH_TWO_LOCALS
#endif

  // The entry runs on the n arguments where they lie, with nothing of the
  // loop published: it changes nothing of the interpreter, so on success the
  // loop goes straight on, and a number result a discard follows is never
  // stored. The records changing since the block was prepared (the callee
  // given another routine, which takes its entry away) make the call take
  // the entry of the record as it stands, if any; the arguments outside the
  // frame or out of alignment, the profiler on or the entry declining send
  // it to the call record's plain form. n is a constant in the forms for one
  // to three arguments, whose release test (VM_ReleaseArguments) is unrolled;
  // the arguments' presence above the frame is tested unless preparation
  // proved it (VM_LeanCallTarget). The first lent arguments (the last
  // pushed) hold no reference of their own: lent texts, or copies that hold
  // nothing; the entry's success releases the others only, and a call going
  // to its record first gives each lent text a reference (the record
  // releases every argument).
#define VM_LEAN_TO_RECORD(lent)                                                  \
  do {                                                                           \
    for (int32_t i = 0; i < (lent); ++i) {                                       \
      if (KindWord(sp + 16 * i) != KIND_STRING) continue;                        \
      RefString* lentText; /* the stack may be out of alignment here */          \
      std::memcpy(&lentText, sp + 16 * i, sizeof lentText);                      \
      ++lentText->count;                                                         \
    }                                                                            \
    goto call_record;                                                            \
  } while (0)
#define VM_LEAN_CALL(count, argumentsProven, lent)                                                    \
  do {                                                                                                 \
    const int32_t n = (count);                                                                         \
    BuiltinLean lean = reinterpret_cast<BuiltinLean>((intptr_t)op->k.l);                                \
    if (__builtin_expect((uint32_t)op->c != g_BuiltinRecordChanges, 0)) {                             \
      lean = VM_LeanEntryForCall(op->a, n);                                                            \
      if (lean == nullptr) VM_LEAN_TO_RECORD(lent);                                                    \
    }                                                                                                  \
    if ((!(argumentsProven) && frame - sp < 16 * (int64_t)n) || !VM_ArgumentsInPlace(sp) ||          \
        g_ProfilerEnabled) {                                                                           \
      VM_LEAN_TO_RECORD(lent);                                                                         \
    }                                                                                                  \
    RValue result;                                                                                     \
    std::memset(&result, 0, sizeof result);                                                            \
    if (!lean(reinterpret_cast<RValue*>(sp), n, &result)) VM_LEAN_TO_RECORD(lent);                     \
    uint8_t* const at = sp + 16 * n - 16;                                                              \
    if (n > (lent)) VM_ReleaseArguments(sp + 16 * (lent), n - (lent));                                 \
    uint64_t kindWord;                                                                                 \
    std::memcpy(&kindWord, reinterpret_cast<const uint8_t*>(&result) + 8, 8);                          \
    if (__builtin_expect(kindWord == 0, 1)) {                                                          \
      /* A number with no flags: dropped at once by a discard after it. */                            \
      if (op->t2 != 0) {                                                                               \
        sp = at + 16;                                                                                  \
        last = op + 1;                                                                                 \
        op += 2;                                                                                       \
        VM_DISPATCH();                                                                                 \
      }                                                                                                \
      VM_PokeNumber(at, result.val);                                                                   \
      sp = at;                                                                                         \
      last = op;                                                                                       \
      ++op;                                                                                            \
      VM_DISPATCH();                                                                                   \
    }                                                                                                  \
    VM_PutLeanResult(at, result);                                                                      \
    sp = at;                                                                                           \
    last = op;                                                                                         \
    if (op->t2 != 0 && DiscardDropsInline(sp)) {                                                       \
      sp += 16;                                                                                        \
      last = op + 1;                                                                                   \
      op += 2;                                                                                         \
      VM_DISPATCH();                                                                                   \
    }                                                                                                  \
    ++op;                                                                                              \
    VM_DISPATCH();                                                                                     \
  } while (0)

#if VM_LABELS_AS_VALUES
  LC_VMF_CALL_BUILTIN_1:
  VM_LEAN_CALL(1, false, 0);
  LC_VMF_CALL_BUILTIN_2:
  VM_LEAN_CALL(2, false, 0);
  LC_VMF_CALL_BUILTIN_3:
  VM_LEAN_CALL(3, false, 0);
  LCP_VMF_CALL_BUILTIN_2:
  VM_LEAN_CALL(2, true, 0);
  LCP_VMF_CALL_BUILTIN_3:
  VM_LEAN_CALL(3, true, 0);
  LC_VMF_CALL_BUILTIN:
#else
  lean_call:
#endif
  VM_LEAN_CALL(op->b, false, 0);
  // The call after the local pushed last (lean_local), then after two
  // locals (LC_TWO_LOCALS, prepared only for calls of two arguments or more).
  lean_lent_1:
  VM_LEAN_CALL(op->b, false, 1);
#if VM_LABELS_AS_VALUES
  lean_lent_2_2:
  VM_LEAN_CALL(2, true, 2);
  lean_lent_2_3:
  VM_LEAN_CALL(3, false, 2);
  lean_lent_2:
  VM_LEAN_CALL(op->b, false, 2);
#endif
#undef VM_LEAN_CALL
#undef VM_LEAN_TO_RECORD

  VM_HANDLER(VMF_LOCALS_VALUE) {
    // Two locals holding reals: their operation pushed, as the pushes and
    // the operation of two values give it.
    uint32_t a = (uint32_t)op->a, b = (uint32_t)op->b;
    if (a >= slotCount || b >= slotCount || sp - 32 < limit || !RealValuesArith(op->mode, slots + a, slots + b, sp - 16)) {
      goto push_local;
    }
    sp -= 16;
    last = op + 2;
    op += 3;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_OPERATE_LOCAL) {
    // The real below and a local holding a real: their operation in place
    // of the value below.
    uint32_t a = (uint32_t)op->a;
    if (a >= slotCount || frame - sp < 16 || sp - 16 < limit || !RealValuesArith(op->mode, sp, slots + a, sp)) {
      goto push_local;
    }
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  VM_HANDLER(VMF_ARITH_TO_LOCAL) {
    // Two reals, the result stored where the pop's inline form would store
    // it; anything else runs the operation alone, then the pop.
    if (frame - sp < 32) goto slow;
  VM_PROVEN(VMF_ARITH_TO_LOCAL)
    uint32_t c = (uint32_t)op->c;
    if (c >= slotCount) goto arith_vv_deep;
    RValue* target = slots + c;
    // Two reals over a real (the common accumulation) in one test.
    uint32_t values = KindWord(sp) | KindWord(sp + 16);
    if (__builtin_expect((values | KindWord(target)) != KIND_NUMBER, 0) &&
        (values != KIND_NUMBER || !RValue_NothingToRelease(target->Kind()))) {
      goto arith_vv_deep;
    }
    ArithInto(op->mode, sp + 16, sp, target);
    sp += 32;
    last = op + 1;
    op += 2;
    VM_DISPATCH();
  }

  // A scaled value, and a value pushed before it, computed from locals
  // holding reals: the pushes on the way take at most 32 bytes beyond what
  // is pushed first, and with less room than that (or other kinds, or a slot
  // outside the locals) the records run one by one from the first push.
  // Their entries for a multiplication, then an addition (MA_) spare the
  // choice of operators.
#define VM_SCALED_FORM(kMulAdd)                                                      \
  do {                                                                               \
    if ((uint32_t)op->c >= slotCount || sp - 32 < limit) goto push_local;            \
    const RValue* a = slots + op->a;                                                 \
    const RValue* b = slots + op->b;                                                 \
    if (__builtin_expect((KindWord(a) | KindWord(b)) != KIND_NUMBER, 0)) goto push_local; \
    sp -= 16;                                                                        \
    ScaledInto<kMulAdd>(op, a, b, sp);                                               \
    last = op + 4;                                                                   \
    op += 5;                                                                         \
    VM_DISPATCH();                                                                   \
  } while (0)
  // Slot a pushed, then the scaled value of the record after it.
#define VM_LOCAL_BEFORE_SCALED_FORM(kMulAdd)                                         \
  do {                                                                               \
    if ((uint32_t)op->c >= slotCount || sp - 48 < limit) goto push_local;            \
    const VMDecodedOp* scaled = op + 1;                                              \
    const RValue* first = slots + op->a;                                             \
    const RValue* a = slots + scaled->a;                                             \
    const RValue* b = slots + scaled->b;                                             \
    if (__builtin_expect((KindWord(first) | KindWord(a) | KindWord(b)) != KIND_NUMBER, 0)) goto push_local; \
    std::memcpy(sp - 16, first, 16);                                                 \
    sp -= 32;                                                                        \
    ScaledInto<kMulAdd>(scaled, a, b, sp);                                           \
    last = op + 5;                                                                   \
    op += 6;                                                                         \
    VM_DISPATCH();                                                                   \
  } while (0)
  // Slots a and b operated (mode; an addition for the MA_ entry) and
  // pushed, then the scaled value of the record after their three.
#define VM_LOCALS_BEFORE_SCALED_FORM(kMulAdd)                                        \
  do {                                                                               \
    if ((uint32_t)op->c >= slotCount || sp - 48 < limit) goto push_local;            \
    const VMDecodedOp* scaled = op + 3;                                              \
    const RValue* left = slots + op->a;                                              \
    const RValue* right = slots + op->b;                                             \
    const RValue* a = slots + scaled->a;                                             \
    const RValue* b = slots + scaled->b;                                             \
    if (__builtin_expect((KindWord(left) | KindWord(right) | KindWord(a) | KindWord(b)) != KIND_NUMBER, 0)) { \
      goto push_local;                                                               \
    }                                                                                \
    ArithInto(kMulAdd ? (uint8_t)VMF_ADD : op->mode, left, right, sp - 16);          \
    sp -= 32;                                                                        \
    ScaledInto<kMulAdd>(scaled, a, b, sp);                                           \
    last = op + 7;                                                                   \
    op += 8;                                                                         \
    VM_DISPATCH();                                                                   \
  } while (0)

#if VM_LABELS_AS_VALUES
MA_VMF_SCALED_VALUE:
  VM_SCALED_FORM(true);
MA_VMF_LOCAL_BEFORE_SCALED:
  VM_LOCAL_BEFORE_SCALED_FORM(true);
MA_VMF_LOCALS_BEFORE_SCALED:
  VM_LOCALS_BEFORE_SCALED_FORM(true);
#endif
  VM_HANDLER(VMF_SCALED_VALUE) { VM_SCALED_FORM(false); }
  VM_HANDLER(VMF_LOCAL_BEFORE_SCALED) { VM_LOCAL_BEFORE_SCALED_FORM(false); }
  VM_HANDLER(VMF_LOCALS_BEFORE_SCALED) { VM_LOCALS_BEFORE_SCALED_FORM(false); }
#undef VM_SCALED_FORM
#undef VM_LOCAL_BEFORE_SCALED_FORM
#undef VM_LOCALS_BEFORE_SCALED_FORM

#if !VM_LABELS_AS_VALUES
  }
#endif

grow:
  // An inline form left fewer than VM_STACK_RESERVE bytes below sp: the
  // checks run as after a routine, with op the record just run.
  catchUp();
  VM_FRAME_PUT(frame, plainCall, 0);
  exec->current = op->pos;
  exec->pc = op[1].pos;
  exec->next = (int32_t)(op - ops) + 1;
  {
    bool go;
    sp = AfterChecks(exec, sp, &go);
    if (!go) goto leave;
  }
  goto resync;

resync:
  // A routine or the checks changed pc, the buffer or the stack.
  if (exec->buffer->decoded != ops) {
    ops = exec->buffer->decoded;
    last = nullptr;  // exec->current already names the routine's instruction
  }
  if (exec->pc >= exec->size) goto leave;
  op = ops + exec->next;
  loadState();
  VM_DISPATCH();

leave:
  countBranches();
  if (last != nullptr) exec->current = last->pos;
  return sp;
#undef VM_AFTER_ROUTINE
#undef VM_DISPATCH
#undef VM_HANDLER
#undef VM_PROVEN
}

bool VM_AfterInstruction(CVMExec* exec, uint8_t*& sp) {
  if (sp - exec->stackBase < VM_STACK_RESERVE && !exec->aborted) {
    sp = VM_GrowStack(sp, exec, VM_STACK_RESERVE);
  }
  if (sp > exec->frame && !exec->aborted) {
    sp = VM_StackUnderflow(exec->frame, exec);
  }
  if (g_JSUnwinding) {
    if (g_JSHandlerExec != exec) {
      exec->pc = exec->size;
      return false;
    }
    uint8_t* resume = g_JSUnwindStack - 16;
    g_JSUnwinding = false;
    // A handler resumes with the operand stack of its frame empty but for
    // the exception value: the stack check holds for nothing else there.
    if (resume + 16 != exec->frame ||
        !VM_IsInstructionStart(exec->buffer, exec->pc) || exec->pc >= exec->size) {
      RValue_Release(&g_JSException);
      VM_Error(exec, "Exception handler outside the running code");
      return false;
    }
    if (!exec->buffer->AcceptEntry(exec->pc, true)) {
      RValue_Release(&g_JSException);
      VM_Error(exec, "Damaged bytecode in %s: %s", exec->name ? exec->name : "<unknown>", exec->buffer->entryError);
      return false;
    }
    // The handler gets a copy: the thrown value stays in g_JSException until
    // the next throw, so that a finally block can pass it on.
    RValue thrown;
    RValue_Copy(&thrown, &g_JSException);
    sp = VM_PushValue(resume + 16, thrown);
    exec->next = exec->pcToIndex[exec->pc / 4];
    // The handler's frame is running again, with its own arguments (a
    // nested execution the exception came from restored the ones current
    // when it started, which may belong to a frame left since).
    VM_UseFrameArguments(exec->frame);
  }
  return true;
}
