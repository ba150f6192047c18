/*
 * Turns a raw bytecode block into something the interpreter can run: it measures the instructions,
 * builds the per-instruction tables, checks operands, branches and stack use, and decodes the
 * result into records. Prepare does this once per buffer and remembers a refusal as well. Later
 * starts at other positions go through AcceptEntry, which repeats the stack check with the new
 * entry added to the earlier ones. Both read the code with the debugger's break words swapped for
 * the instructions they replaced. Tables and stack facts live in the buffer, so Prepare has to
 * succeed before a further entry can be accepted.
 */
#include "script/interpreter/vm_buffer.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "script/code.h"
#include "script/function_registry.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_decode.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_verify.h"

// Indexed by the handler number of an instruction word, so the order here has to follow the VMH_
// numbering. VMBuffer_ChooseHandler falls back to this table when no specialised routine fits.
VMHandler g_VMDispatch[VMH_COUNT] = {
    DoPush,   DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushI,   DoPop,     DoDup, DoConv,
    DoMul,    DoDiv,       DoRem,        DoMod,         DoAdd,     DoSub,     DoAnd, DoOr,
    DoXor,    DoNeg,       DoNot,        DoShl,         DoShr,     DoSet,     DoB,   DoBT,
    DoBF,     DoCall,      DoPushEnv,    DoPopEnv,      DoRet,     DoExit,    DoPopNull, DoPopNull,
};

namespace {

// The debugger's break words stand in the code for instructions of other
// lengths; the checks and the decoding see the instructions themselves, so
// a block first prepared while a breakpoint is set in it is read as it is.
class BreakWordsLifted {
 public:
  BreakWordsLifted(uint8_t* code, int32_t size) {
    // Prepare creates this object before its own test for a missing block, so a null or empty
    // block has to be harmless here.
    if (code == nullptr || size <= 0) return;
    for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS; ++i) {
      const VMBreakpoint& b = VM_GetBreakpoint(i);
      if (b.address == nullptr || b.address < code || b.address + 4 > code + size) continue;
      // Only a slot whose break word really stands in the code is lifted; otherwise the destructor
      // would write a break word where none was.
      if (VM_ReadWord(b.address) != VM_BREAKPOINT_WORD || b.savedWord == VM_BREAKPOINT_WORD) continue;
      VM_WriteWord(b.address, b.savedWord);
      lifted_.push_back(b.address);
    }
  }
  ~BreakWordsLifted() {
    // Runs on every way out of the owning function, refusals included, so the breakpoints are
    // armed again before any code can run.
    for (uint8_t* address : lifted_) VM_WriteWord(address, VM_BREAKPOINT_WORD);
  }
  BreakWordsLifted(const BreakWordsLifted&) = delete;
  BreakWordsLifted& operator=(const BreakWordsLifted&) = delete;

 private:
  std::vector<uint8_t*> lifted_;
};

const char kTableFile[] = "Files/Code/VMBuffer";

// Local slots a block may name directly; a locals object is made at least
// this large, so a larger id can only come from a damaged package.
constexpr int32_t kMaxLocalSlots = 65536;

// Gathers localSlots and namesArguments as a side effect of checking; Prepare copies them to the
// buffer only once the whole block has passed.
struct Checker {
  VMBuffer* buffer;
  int32_t localSlots = 0;
  bool namesArguments = false;  // VMBuffer::namesArguments

  bool Fail(int32_t pos, const char* what) {
    std::snprintf(buffer->checkError, sizeof buffer->checkError, "%s at position %d", what, pos);
    return false;
  }

  bool LocalId(int32_t pos, uint32_t id) {
    // The lower bound is tested first because the subtraction is unsigned and would wrap for a
    // smaller id.
    if (id < (uint32_t)VM_VARIABLE_ID_BASE || id - VM_VARIABLE_ID_BASE >= (uint32_t)kMaxLocalSlots) {
      return Fail(pos, "local variable id out of range");
    }
    int32_t slot = (int32_t)(id - VM_VARIABLE_ID_BASE);
    // Keeps the highest slot seen plus one: an id of base + 3 names slot 3 and raises localSlots
    // to at least 4.
    if (slot + 1 > localSlots) localSlots = slot + 1;
    // Slot 0 of a call's locals holds its Arguments object.
    if (slot == 0) namesArguments = true;
    return true;
  }

  bool GlobalId(int32_t pos, uint32_t id) {
    if (id < (uint32_t)VM_VARIABLE_ID_BASE) return Fail(pos, "global variable id out of range");
    uint32_t slot = id - VM_VARIABLE_ID_BASE;
    KvObjectBase* global = g_GlobalObject;
    // The upper bound can be checked only while the global object has its slot array; without one,
    // any id from the base up passes.
    if (global && global->slots && slot >= (uint32_t)global->slotCount) {
      return Fail(pos, "global variable id out of range");
    }
    return true;
  }

  // A variable reference word whose instance is the immediate. Local
  // references (-7) name a slot of the locals object directly; the other
  // instance types that may reach a locals slot (-8, -12, a -7 taken from the
  // stack) are checked against the slot count when they run.
  bool Reference(int32_t pos, uint32_t word, uint32_t ref, bool write) {
    // Without the immediate flag the instance is not in the word, so nothing can be decided before
    // the code runs.
    if ((ref & VM_REF_IMMEDIATE) == 0) return true;
    int32_t instance = VM_WordImmediate(word);
    // The shift must come before the switch: an immediate of -7 with this flag means instance
    // 99993, not the locals.
    if (ref & VM_REF_PLUS100000) instance += 100000;
    uint32_t id = ref & VM_REF_ID_MASK;
    switch (instance) {
      case VM_INST_LOCAL:
        return LocalId(pos, id);
      case VM_INST_ARGUMENT:
        // Bits 15-8: the number of enclosing functions climbed.
        if (write || ((ref >> 8) & 0xFF) != 0) namesArguments = true;
        return true;
      case VM_INST_LOCAL_OR_SELF:
      case VM_INST_CLOSURE:
        if (id == (uint32_t)VM_VARIABLE_ID_BASE) namesArguments = true;
        return true;
      case VM_INST_SCOPECHAIN:
        // A lookup by name may end at any enclosing function's arguments, so the block is marked
        // without looking at the id.
        namesArguments = true;
        return true;
      case VM_INST_GLOBAL:
        // Ids below the base pass here, while a push.g with such an id is refused by GlobalId.
        return id < (uint32_t)VM_VARIABLE_ID_BASE ? true : GlobalId(pos, id);
      default:
        return true;
    }
  }

  bool Instruction(const uint8_t* code, int32_t pos) {
    uint32_t word = VM_ReadWord(code + pos);
    int32_t h = VM_WordHandler(word);
    bool op = VM_WordHasOperand(word);
    int32_t t1 = VM_WordT1(word);
    // The operand may be read because Prepare's first pass has already shown that the full
    // instruction length lies inside the block.
    uint32_t operand = op && Code_DataTypeSize(t1) >= 4 ? VM_ReadWord(code + pos + 4) : 0;
    switch (h) {
      case VMH_PUSH:
        if (!op) {
          if (t1 != VM_TYPE_VAR && t1 < 8) return Fail(pos, "push without its operand");
          return true;
        }
        // Compared in 64 bits so that a large operand cannot turn negative: 0xFFFFFFFF stays
        // 4294967295 and is refused.
        if (t1 == VM_TYPE_STRING && (int64_t)operand >= (int64_t)g_StringCount) {
          return Fail(pos, "string index outside the string table");
        }
        if (t1 == VM_TYPE_VAR) return Reference(pos, word, operand, false);
        return true;
      case VMH_PUSHLOC:
      case VMH_PUSHGLB:
      case VMH_PUSHBLTN:
        if (!op || Code_DataTypeSize(t1) != 4) return Fail(pos, "variable push without its reference");
        if (h == VMH_PUSHLOC) return LocalId(pos, operand & VM_REF_ID_MASK);
        if (h == VMH_PUSHGLB) return GlobalId(pos, operand & VM_REF_ID_MASK);
        return true;
      case VMH_POP:
        if (op && (t1 == VM_TYPE_VAR || t1 == VM_TYPE_INT)) return Reference(pos, word, operand, true);
        return true;
      case VMH_CALL:
        if (t1 == VM_TYPE_INT) {
          if (!op) return Fail(pos, "call without its function id");
          int32_t id = (int32_t)operand;
          if (id < 0) return Fail(pos, "call of an unknown function");
          // Only ids below the script base are held against the builtin count; script ids pass
          // without a lookup.
          if (id < VM_FUNC_SCRIPT_BASE && id >= g_BuiltinFunctionCount) {
            return Fail(pos, "call of an unknown function");
          }
        }
        return true;
      default:
        return true;
    }
  }

  bool Branch(int32_t pos, uint32_t word) {
    int32_t h = VM_WordHandler(word);
    if (h != VMH_B && h != VMH_BT && h != VMH_BF && h != VMH_PUSHENV && h != VMH_POPENV) return true;
    // This form of popenv carries no branch target, so its remaining bits must not be taken for
    // one.
    if (h == VMH_POPENV && VM_WordTypeByte(word) == 0xF0) return true;
    int32_t target = VM_BranchTarget(word, pos);
    if (!VM_IsInstructionStart(buffer, target)) return Fail(pos, "branch target is not an instruction");
    return true;
  }
};

// Nulling the pointers matters as much as freeing: null handlers mean "not prepared" to Prepare
// and AcceptEntry, and the destructor calls this again after a failed Prepare.
void FreeTables(VMBuffer* b) {
  if (b->handlers) MemoryManager_Free(b->handlers);
  if (b->pcToIndex) MemoryManager_Free(b->pcToIndex);
  VM_FreeDecodedBlock(b->decoded);
  b->handlers = nullptr;
  b->pcToIndex = nullptr;
  b->decoded = nullptr;
}

}  // namespace

VMBuffer::~VMBuffer() {
  FreeTables(this);
  if (ownsCode) delete[] code;
  code = nullptr;
}

// Looks only at the instruction word and, for calls, its operand. Prepare calls it before the
// operands are checked, so a builtin id past the table still gets a routine here and the block is
// refused afterwards.
VMHandler VMBuffer_ChooseHandler(const uint8_t* code, int32_t pos) {
  uint32_t word = VM_ReadWord(code + pos);
  int32_t h = VM_WordHandler(word);
  bool op = VM_WordHasOperand(word);
  switch (h) {
    case VMH_POP:
      if (op && VM_WordT1(word) == VM_TYPE_VAR && VM_WordT2(word) == VM_TYPE_VAR &&
          VM_WordImmediate(word) == VM_INST_LOCAL) {
        return DoPopVV;
      }
      break;
    case VMH_CONV:
      if (VM_WordMode(word) == 0 && VM_WordTypeByte(word) == 0x52) return DoConvIV;
      break;
    case VMH_CALL:
      if (op && VM_WordT1(word) == VM_TYPE_INT) {
        int32_t id = (int32_t)VM_ReadWord(code + pos + 4);
        if (id >= 0 && id < VM_FUNC_SCRIPT_BASE) return DoCallBuiltin;
        // Ids from VM_FUNC_SCRIPT_EXECUTE up, like negative ones, keep the general call routine.
        if (id >= VM_FUNC_SCRIPT_BASE && id < VM_FUNC_SCRIPT_EXECUTE) return DoCallScript;
      }
      break;
    default:
      break;
  }
  return g_VMDispatch[h];
}

// Works in passes that depend on each other: lengths first, then the tables, then operands and
// branches, then stack kinds, and decoding last. Non-null handlers mark success and a negative
// checked marks failure, so neither outcome is worked out twice.
bool VMBuffer::Prepare() {
  if (handlers) return true;
  if (checked < 0) return false;
  // Has to precede the first length computation, since a break word of another length would shift
  // every later position, and has to last until decoding is done.
  BreakWordsLifted lifted(code, size);
  checkError[0] = 0;
  Checker checker{this};
  if (size < 0 || (size > 0 && code == nullptr)) {
    checked = -1;
    checker.Fail(0, "code block missing");
    return false;
  }
  // Count the instructions; every word and operand must lie inside the block.
  int32_t count = 0;
  for (int32_t pos = 0; pos < size;) {
    // A block of 10 bytes holding two 4-byte instructions fails here at position 8, where 2 bytes
    // are left.
    if (size - pos < 4) {
      checked = -1;
      return checker.Fail(pos, "instruction runs past the end of the code");
    }
    int32_t len = VM_InstructionLength(VM_ReadWord(code + pos));
    if (size - pos < len) {
      checked = -1;
      return checker.Fail(pos, "operand runs past the end of the code");
    }
    pos += len;
    ++count;
  }
  handlers = (VMHandler*)MemoryManager_Alloc(MemoryManager_Size32(sizeof(VMHandler) * ((size_t)count + 1)),
                                             kTableFile, __LINE__, true);
  // Positions inside operands are not written below and must read as 0, because AcceptEntry takes
  // 0 anywhere but at the start for the inside of an operand.
  pcToIndex = (int32_t*)MemoryManager_Alloc(MemoryManager_Size32(sizeof(int32_t) * ((size_t)size / 4 + 1)),
                                            kTableFile, __LINE__, true);
  int32_t k = 0;
  for (int32_t pos = 0; pos < size; ++k) {
    // With instructions of 4, 8 and 4 bytes, positions 0, 4 and 12 get numbers 0, 1 and 2, and
    // position 8, an operand, keeps 0.
    pcToIndex[pos / 4] = k;
    handlers[k] = VMBuffer_ChooseHandler(code, pos);
    pos += VM_InstructionLength(VM_ReadWord(code + pos));
  }
  // Check the instructions now that the instruction starts are known.
  bool ok = true;
  for (int32_t pos = 0; ok && pos < size;) {
    uint32_t word = VM_ReadWord(code + pos);
    // Stops at the first failure, so checkError names the lowest offending position.
    ok = checker.Instruction(code, pos) && checker.Branch(pos, word);
    pos += VM_InstructionLength(word);
  }
  if (ok) {
    // The kinds of the stack items at every instruction the start reaches.
    starts_.resize((size_t)count);
    for (int32_t pos = 0, i = 0; pos < size; ++i) {
      starts_[(size_t)i] = pos;
      pos += VM_InstructionLength(VM_ReadWord(code + pos));
    }
    entryBits_.assign((size_t)count + 1, 0);
    entries.clear();
    if (count > 0) entries.push_back({0, false});
    ok = CheckEntries(checkError, sizeof checkError);
    // Records the start with an empty stack as checked, so AcceptEntry answers for it without
    // another pass.
    if (ok && count > 0) entryBits_[0] = 1;
  }
  if (!ok) {
    FreeTables(this);
    checked = -1;
    return false;
  }
  // A block declaring 2 locals but naming slot 4 needs 5 slots.
  localSlots = checker.localSlots > localCount ? checker.localSlots : localCount;
  namesArguments = checker.namesArguments;
  // Needs the depths CheckEntries has just stored, so it cannot move ahead of the stack check.
  decoded = VM_DecodeBlock(code, size, count, handlers, pcToIndex, stackDepths.data());
  checked = 1;
  return true;
}

// Checks all entries together and fills local vectors first, so a refusal leaves the facts and
// depths of the earlier entries as they were.
bool VMBuffer::CheckEntries(char* error, size_t errorSize) {
  int32_t count = (int32_t)starts_.size();
  std::vector<uint8_t> facts((size_t)count);
  std::vector<int32_t> depths((size_t)count);
  if (!VM_VerifyStackKinds(code, size, starts_.data(), count, entries.data(), (int32_t)entries.size(),
                           facts.data(), depths.data(), error, errorSize)) {
    return false;
  }
  stackFacts = std::move(facts);
  stackDepths = std::move(depths);
  // A new entry can only lower the depths: records proven against the old
  // ones are checked again.
  if (decoded != nullptr) VM_ReviewDepthProofs(decoded, count, stackDepths.data());
  return true;
}

bool VMBuffer::AcceptEntry(int32_t pos, bool valueOnTop) {
  if (handlers == nullptr || pcToIndex == nullptr || pos < 0 || pos > size || (pos & 3) != 0) return false;
  if (pos == size) return !valueOnTop;  // nothing runs
  int32_t index = pcToIndex[pos / 4];
  if (index == 0 && pos != 0) return false;  // inside an operand
  // The two stack states are tracked apart: a position accepted with an empty stack is checked
  // again when a value lies on top.
  uint8_t bit = valueOnTop ? 2 : 1;
  if (entryBits_[(size_t)index] & bit) return true;
  // CheckEntries reads the member list, so the candidate goes in first and is taken out again on
  // refusal; left in, it would make every later check fail too.
  entries.push_back({index, valueOnTop});
  BreakWordsLifted lifted(code, size);
  if (!CheckEntries(entryError, sizeof entryError)) {
    entries.pop_back();
    return false;
  }
  entryBits_[(size_t)index] |= bit;
  return true;
}

// Answers from the facts of the entries accepted so far; pos should be an instruction start, as a
// position inside an operand would read the facts of instruction 0.
bool VMBuffer::EndsWithRawItems(int32_t pos) const {
  if (pcToIndex == nullptr || pos < 0 || pos >= size || (pos & 3) != 0) return false;
  size_t index = (size_t)pcToIndex[pos / 4];
  return index < stackFacts.size() && (stackFacts[index] & VM_STACK_RAW_END) != 0;
}

// Answers true whenever the block cannot be judged, since a needless Arguments object does less
// harm than a missing one. May prepare the block as a side effect.
bool VM_CodeNamesArguments(const CCode* entry) {
  VMBuffer* buffer = entry != nullptr ? entry->code : nullptr;
  if (buffer == nullptr || !buffer->Prepare()) return true;
  return buffer->namesArguments;
}
