// Branch, with-block and break handlers, the with-list and the breakpoint
// table.
#include "script/interpreter/vm_branch_with.h"

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "core/clock.h"
#include "core/memory_manager.h"
#include "script/kv_object.h"
#include "script/script_instance.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_handlers.h"

namespace {

const char kStackFile[] = "Files/Code/VM_Exec";

// Wired by the process, so they outlive a run.
VMPumpFn s_pump = nullptr;
VMBreakpointHooks s_breakHooks;

// The with-list and the breakpoint table of the run in play. The list's head
// is linked to itself while the list is empty.
struct BranchWithState {
  CScriptInstance::WithNode withHead{&withHead, &withHead, nullptr};
  int32_t withCount = 0;
  VMBreakpoint breakpoints[VM_BREAKPOINT_SLOTS] = {};
};
// Ready before any start-up code runs.
constinit BranchWithState s_branchWith;

CScriptInstance::WithNode& s_withHead = s_branchWith.withHead;
int32_t& s_withCount = s_branchWith.withCount;
VMBreakpoint (&s_breakpoints)[VM_BREAKPOINT_SLOTS] = s_branchWith.breakpoints;

// ---- jumps ----

// Moves execution to target; false (after the report) when the target is no
// instruction of the running code.
bool JumpTo(CVMExec* exec, int32_t target) {
  if (!VM_IsInstructionStart(exec->buffer, target)) {
    VM_Error(exec, "Damaged bytecode in %s: branch at %d leaves the code", exec->name ? exec->name : "<unknown>",
             exec->current);
    return false;
  }
  exec->pc = target;
  exec->next = exec->pcToIndex[target / 4];
  return true;
}

bool Jump(CVMExec* exec, uint32_t word) { return JumpTo(exec, VM_BranchTarget(word, exec->current)); }

// Counts a branch and pumps on every 4096th; false (the error reported and
// the execution ended) where that one is past the bound on branches.
inline bool CountBranch(CVMExec* exec) {
  if ((++g_BranchCount & 0xFFFu) != 0) return true;
  if (s_pump) s_pump();
  if (!g_VMRunState.branchBounded) return true;
  const char* name = exec->name ? exec->name : "<unknown>";
  if ((int32_t)(g_BranchCount - g_VMRunState.branchBound) >= 0) {
    VM_Error(exec, "%s took too many branches: the code was ended", name);
    return false;
  }
  if (Timing_Time() >= g_VMRunState.branchDeadline) {
    VM_Error(exec, "%s ran too long: the code was ended", name);
    return false;
  }
  return true;
}

// ---- with-frames ----
//
// A with-frame on the value stack, lowest address first. first is 0 when no
// instance follows the current one, the next instance when exactly one
// follows, and the array form's mark with the array's length n when the rest
// lie in the array [base, end) (visited from end downwards; base[0] is null
// and ends the iteration; end lies within base .. base + n). The seal ties
// the frame to its position and contents, so that damaged bytecode (a popenv
// without its pushenv) is reported instead of being read as instances. It
// leaves out end, which moves at every instance: end is checked against the
// sealed n instead, so the frame needs no new seal as the iteration goes on.
struct WithFrame {
  uint64_t seal;
  uint64_t first;
  KvObjectBase** end;
  KvObjectBase** base;
  KvObjectBase* savedOther;
  KvObjectBase* savedSelf;
};
constexpr int32_t kWithFrameSize = (int32_t)sizeof(WithFrame);
static_assert(kWithFrameSize == VM_WITH_FRAME_SIZE, "the stack check counts with-frames at this size");
static_assert(kWithFrameSize % 8 == 0, "with-frames keep 8-byte items aligned as they were");
// The array form's mark in first (an instance's address never has the top
// bit), below it the array's length.
constexpr uint64_t kArrayForm = 1ull << 63;
bool IsArrayForm(uint64_t first) { return (first & kArrayForm) != 0; }
size_t ArrayLength(uint64_t first) { return (size_t)(first & ~kArrayForm); }

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}

// A key drawn once per process: code cannot forge a frame from numbers it
// pushed, since it never sees a seal.
uint64_t SealKey() {
  static const uint64_t key = [] {
    std::random_device device;
    return ((uint64_t)device() << 32) ^ (uint64_t)device() ^ 0x57A7E0F1C0DEull;
  }();
  return key;
}

uint64_t Seal(const WithFrame& f, uint64_t position) {
  uint64_t h = SealKey();
  h = Mix(h, position);
  h = Mix(h, f.first);
  h = Mix(h, (uint64_t)(uintptr_t)f.base);
  h = Mix(h, (uint64_t)(uintptr_t)f.savedOther);
  h = Mix(h, (uint64_t)(uintptr_t)f.savedSelf);
  return h | 1;  // never 0: a finished frame has its seal cleared
}

// The last frame whose seal was found right, with its position (its end
// left out, as the seal leaves it out). The seal is a function of the sealed
// words and the position alone, so a frame that matches them is right too:
// the check of a with-block's frame at each instance is the comparison.
struct SealedFrame {
  uint64_t position = 0;
  WithFrame frame = {};
};
SealedFrame s_lastSealed;

bool SameSealedWords(const WithFrame& a, const WithFrame& b) {
  return a.seal == b.seal && a.first == b.first && a.base == b.base && a.savedOther == b.savedOther &&
         a.savedSelf == b.savedSelf;
}

// Whether the frame is one that pushenv made at that position: its seal, and
// for the array form an end within the array.
bool SealHolds(const WithFrame& f, uint64_t position) {
  if (f.seal == 0) return false;
  if (!(position == s_lastSealed.position && SameSealedWords(f, s_lastSealed.frame))) {
    if (f.seal != Seal(f, position)) return false;
    s_lastSealed.position = position;
    s_lastSealed.frame = f;
  }
  if (!IsArrayForm(f.first)) return true;
  uintptr_t offset = (uintptr_t)f.end - (uintptr_t)f.base;
  return offset % sizeof(KvObjectBase*) == 0 && offset / sizeof(KvObjectBase*) <= ArrayLength(f.first);
}

// Position of a stack place as an offset from the top (survives a move of
// the stack block).
uint64_t PositionOf(const uint8_t* at, CVMExec* exec) { return (uint64_t)(VM_StackTop(exec) - at); }

void StoreFrame(uint8_t* at, CVMExec* exec, WithFrame f) {
  f.seal = Seal(f, PositionOf(at, exec));
  std::memcpy(at, &f, sizeof f);
}

uint8_t* PushFrame(uint8_t* sp, CVMExec* exec, uint64_t first, KvObjectBase** end, KvObjectBase** base,
                   KvObjectBase* savedOther, KvObjectBase* savedSelf) {
  sp -= kWithFrameSize;
  StoreFrame(sp, exec, WithFrame{0, first, end, base, savedOther, savedSelf});
  return sp;
}

// Stores the frame's end alone (the seal leaves it out).
void StoreEnd(uint8_t* at, KvObjectBase** end) { std::memcpy(at + offsetof(WithFrame, end), &end, sizeof end); }

bool ReadFrame(uint8_t* sp, CVMExec* exec, WithFrame* out) {
  if (VM_StackHas(sp, exec, kWithFrameSize)) {
    std::memcpy(out, sp, sizeof *out);
    if (SealHolds(*out, PositionOf(sp, exec))) return true;
  }
  VM_Error(exec, "Damaged bytecode in %s: popenv at %d without its with-block", exec->name ? exec->name : "<unknown>",
           exec->current);
  return false;
}

// Ends a with-block: self and other come back, the frame goes.
uint8_t* FinishFrame(uint8_t* sp, CVMExec* exec, const WithFrame& f) {
  if (IsArrayForm(f.first)) MemoryManager_Free(f.base);
  exec->other = f.savedOther;
  exec->self = f.savedSelf;
  std::memset(sp, 0, sizeof(WithFrame));
  return sp + kWithFrameSize;
}

// An instance that a with-block visits: not marked for destruction, not
// deactivated.
bool Eligible(const CScriptInstance* inst) { return inst != nullptr && !inst->i_marked && !inst->i_deactivated; }

// ---- the with-list ----

// The offset of withNode inside CScriptInstance: the record's layout, the
// same for every run.
ptrdiff_t s_nodeOffset = -1;

void* ListMarker() { return &s_withHead; }

CScriptInstance* NodeInstance(CScriptInstance::WithNode* node) {
  return reinterpret_cast<CScriptInstance*>(reinterpret_cast<uint8_t*>(node) - s_nodeOffset);
}

void ResetNode(CScriptInstance::WithNode* node) {
  node->next = node;
  node->prev = node;
  node->owner = nullptr;
}

// Moves the node to the tail; answers whether it was in the list.
bool MoveToTail(CScriptInstance* instance) {
  if (s_nodeOffset < 0) {
    s_nodeOffset = reinterpret_cast<uint8_t*>(&instance->withNode) - reinterpret_cast<uint8_t*>(instance);
  }
  CScriptInstance::WithNode* node = &instance->withNode;
  bool was = node->owner == ListMarker();
  if (was) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
  } else {
    ++s_withCount;
  }
  node->prev = s_withHead.prev;
  node->next = &s_withHead;
  s_withHead.prev->next = node;
  s_withHead.prev = node;
  node->owner = ListMarker();
  return was;
}

// Empties the list, resetting every node.
void ClearWithList() {
  CScriptInstance::WithNode* node = s_withHead.next;
  while (node != &s_withHead) {
    CScriptInstance::WithNode* next = node->next;
    ResetNode(node);
    node = next;
  }
  ResetNode(&s_withHead);
  s_withCount = 0;
}

// ---- pushenv helpers ----

// Starts the iteration over the collected instances (in visiting order of
// the array form). n = 0 skips the body.
uint8_t* StartIteration(uint8_t* sp, CVMExec* exec, KvObjectBase* const* list, size_t n, KvObjectBase* savedOther,
                        KvObjectBase* savedSelf, uint32_t word) {
  if (n == 0) {
    sp = PushFrame(sp, exec, 0, nullptr, nullptr, savedOther, savedSelf);
    Jump(exec, word);
    return sp;
  }
  if (n == 1) {
    exec->self = list[0];
    return PushFrame(sp, exec, 0, nullptr, nullptr, savedOther, savedSelf);
  }
  if (n == 2) {
    exec->self = list[0];
    return PushFrame(sp, exec, (uint64_t)(uintptr_t)list[1], nullptr, nullptr, savedOther, savedSelf);
  }
  auto* base = (KvObjectBase**)MemoryManager_Alloc(MemoryManager_Size32(sizeof(KvObjectBase*) * n), kStackFile,
                                                   __LINE__, true);
  base[0] = nullptr;
  for (size_t k = 1; k < n; ++k) base[k] = list[k - 1];
  exec->self = list[n - 1];
  return PushFrame(sp, exec, kArrayForm | n, base + n, base, savedOther, savedSelf);
}

uint8_t* WithAll(uint8_t* sp, CVMExec* exec, KvObjectBase* savedOther, KvObjectBase* savedSelf, uint32_t word) {
  // The room's active instances that are not marked, in list order.
  std::vector<KvObjectBase*> list;
  Instance_ForEachTarget(
      VM_INST_ALL,
      [](CScriptInstance* inst, void* context) {
        static_cast<std::vector<KvObjectBase*>*>(context)->push_back(inst);
        return true;
      },
      &list);
  return StartIteration(sp, exec, list.data(), list.size(), savedOther, savedSelf, word);
}

// The number of the with-block gathering in play: never 0, which a new
// instance bears.
uint32_t s_gatherStamp = 0;

// A with-block over an object whose instances the runner can write straight
// into the frame's array: entry 0 the null that ends the iteration, the
// instances from entry 1 on, in the with-list's order, the last of them
// visited first (the array form as VM_WithListDrain leaves it, one entry
// longer). Null when the with-list has to sort the set out (the array is
// then freed).
uint8_t* GatherObject(uint8_t* sp, CVMExec* exec, int32_t objectIndex, int32_t bound, KvObjectBase* savedOther,
                      KvObjectBase* savedSelf, uint32_t word) {
  const InstanceServices& services = Instance_Services();
  auto* base = (KvObjectBase**)MemoryManager_Alloc(
      MemoryManager_Size32(sizeof(KvObjectBase*) * ((size_t)bound + 1)), kStackFile, __LINE__, false);
  if (++s_gatherStamp == 0) s_gatherStamp = 1;
  int32_t n = services.gatherForWith(objectIndex, base + 1, bound, s_gatherStamp);
  if (n < 0) {
    MemoryManager_Free(base);
    return nullptr;
  }
  if (n >= 3) {
    base[0] = nullptr;
    exec->self = base[n];
    return PushFrame(sp, exec, kArrayForm | (uint64_t)n, base + n, base, savedOther, savedSelf);
  }
  sp = StartIteration(sp, exec, base + 1, (size_t)n, savedOther, savedSelf, word);
  MemoryManager_Free(base);
  return sp;
}

// A with-block over an object: the runner puts its instances on the
// with-list. Null when no object has the index (the list stays empty).
uint8_t* WithObject(uint8_t* sp, CVMExec* exec, int32_t objectIndex, KvObjectBase* savedOther,
                    KvObjectBase* savedSelf, uint32_t word) {
  const InstanceServices& services = Instance_Services();
  if (services.withBound != nullptr && services.gatherForWith != nullptr) {
    int32_t bound = services.withBound(objectIndex);
    if (bound == -1) return nullptr;
    if (bound >= 0) {
      if (uint8_t* after = GatherObject(sp, exec, objectIndex, bound, savedOther, savedSelf, word)) return after;
    }
  }
  ClearWithList();
  if (services.collectForWith == nullptr || !services.collectForWith(objectIndex)) {
    ClearWithList();
    return nullptr;
  }
  int32_t n = s_withCount;
  if (n >= 3) {
    auto* base = (KvObjectBase**)MemoryManager_Alloc(MemoryManager_Size32(sizeof(KvObjectBase*) * (size_t)n),
                                                     kStackFile, __LINE__, true);
    KvObjectBase** end = VM_WithListDrain(base, exec);
    ClearWithList();
    return PushFrame(sp, exec, kArrayForm | (uint64_t)n, end, base, savedOther, savedSelf);
  }
  std::vector<KvObjectBase*> list;
  for (CScriptInstance::WithNode* node = s_withHead.next; node != &s_withHead; node = node->next) {
    list.push_back(NodeInstance(node));
  }
  ClearWithList();
  return StartIteration(sp, exec, list.data(), list.size(), savedOther, savedSelf, word);
}

}  // namespace

// ---- hooks and tables ----

VMBranchBound VM_BoundBranches(uint32_t branches, int64_t microseconds) {
  VMBranchBound previous = {g_VMRunState.branchBounded, g_VMRunState.branchBound, g_VMRunState.branchDeadline};
  const uint32_t end = g_BranchCount + branches;
  const int64_t deadline = Timing_Time() + microseconds;
  g_VMRunState.branchBounded = true;
  // An enclosing bound that comes sooner stays.
  g_VMRunState.branchBound = previous.on && (int32_t)(previous.end - end) <= 0 ? previous.end : end;
  g_VMRunState.branchDeadline = previous.on && previous.deadline <= deadline ? previous.deadline : deadline;
  return previous;
}

void VM_RestoreBranchBound(VMBranchBound previous) {
  g_VMRunState.branchBounded = previous.on;
  g_VMRunState.branchBound = previous.end;
  g_VMRunState.branchDeadline = previous.deadline;
}

VMPumpFn VM_SetBranchPumpHook(VMPumpFn pump) {
  VMPumpFn old = s_pump;
  s_pump = pump;
  return old;
}

VMBreakpointHooks VM_SetBreakpointHooks(VMBreakpointHooks hooks) {
  VMBreakpointHooks old = s_breakHooks;
  s_breakHooks = hooks;
  return old;
}

const VMBreakpoint& VM_GetBreakpoint(int32_t n) {
  if (n < 0 || n >= VM_BREAKPOINT_SLOTS) n = VM_BREAKPOINT_SLOTS - 1;
  return s_breakpoints[n];
}

void VM_WithListAppend(CScriptInstance* instance) {
  if (instance) MoveToTail(instance);
}

bool VM_WithListAdd(CScriptInstance* instance) { return instance ? MoveToTail(instance) : false; }

int32_t VM_WithListCount() { return s_withCount; }

void VM_ResetBranchState() {
  ResetNode(&s_withHead);
  s_withCount = 0;
  VM_ClearBreakpoints();
}

KvObjectBase** VM_WithListDrain(KvObjectBase** array, CVMExec* exec) {
  KvObjectBase* previous = nullptr;
  CScriptInstance::WithNode* node = s_withHead.next;
  while (node != &s_withHead) {
    CScriptInstance::WithNode* next = node->next;
    CScriptInstance* inst = NodeInstance(node);
    *array++ = previous;
    exec->self = inst;
    ResetNode(node);
    previous = inst;
    node = next;
  }
  ResetNode(&s_withHead);
  s_withCount = 0;
  return array;
}

// ---- branches ----

uint8_t* DoB(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (CountBranch(exec)) Jump(exec, word);
  return sp;
}

uint8_t* DoBT(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (!CountBranch(exec)) return sp;
  if (!VM_StackHas(sp, exec, 4)) return VM_StackUnderflow(sp, exec);
  int32_t v = VM_PeekI32(sp);
  if (v != 0) Jump(exec, word);
  return sp + 4;
}

uint8_t* DoBF(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (!CountBranch(exec)) return sp;
  if (!VM_StackHas(sp, exec, 4)) return VM_StackUnderflow(sp, exec);
  int32_t v = VM_PeekI32(sp);
  if (v == 0) Jump(exec, word);
  return sp + 4;
}

// ---- with-blocks ----

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  KvObjectBase* self = exec->self;
  KvObjectBase* other = exec->other;
  if (word & 0x00800000u) {
    // with over an object value.
    if (!VM_StackHas(sp, exec, 16)) return VM_StackUnderflow(sp, exec);
    RValue v = VM_PeekValue(sp);
    if (v.Kind() != KIND_OBJECT || v.obj == nullptr) {
      VM_ReleaseValueAt(sp);
      VM_Error(exec, "FOo");
      return sp + 16;
    }
    sp = PushFrame(sp + 16, exec, 0, nullptr, nullptr, other, self);
    exec->other = self;
    exec->self = v.obj;
    return sp;
  }

  if (!VM_StackHas(sp, exec, 4)) return VM_StackUnderflow(sp, exec);
  int32_t target = VM_PeekI32(sp);
  sp += 4;
  switch (target) {
    case VM_INST_LOCAL:
      VM_Error(exec, "Cannot use local in with statement");
      return sp;
    case VM_INST_GLOBAL:
      VM_Error(exec, "Cannot use global in with statement");
      return sp;
    case VM_INST_SELF:
    case VM_INST_BUILTIN:
      sp = PushFrame(sp, exec, 0, nullptr, nullptr, other, self);
      exec->other = self;
      return sp;
    case VM_INST_OTHER:
      sp = PushFrame(sp, exec, 0, nullptr, nullptr, other, self);
      exec->self = other;
      exec->other = self;
      return sp;
    case VM_INST_ALL:
      exec->other = self;
      return WithAll(sp, exec, other, self, word);
    default:
      break;
  }
  if (target >= 100000) {
    CScriptInstance* inst = Instance_FindById(target);
    sp = PushFrame(sp, exec, 0, nullptr, nullptr, other, self);
    if (Eligible(inst)) {
      exec->self = inst;
      exec->other = self;
    } else {
      Jump(exec, word);
    }
    return sp;
  }
  if (target >= 0) {
    exec->other = self;
    uint8_t* after = WithObject(sp, exec, target, other, self, word);
    if (after != nullptr) return after;
  }
  // noone, an absent object, any other negative value: the body is skipped.
  sp = PushFrame(sp, exec, 0, nullptr, nullptr, other, self);
  Jump(exec, word);
  return sp;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  WithFrame f;
  if (!ReadFrame(sp, exec, &f)) return sp;
  if (VM_WordTypeByte(word) == 0xF0) return FinishFrame(sp, exec, f);  // leaving the body early
  if (IsArrayForm(f.first)) {
    if (f.end > f.base) {
      f.end -= 1;
      KvObjectBase* next = *f.end;
      if (next != nullptr) {
        exec->self = next;
        StoreEnd(sp, f.end);
        Jump(exec, word);
        return sp;
      }
    }
    return FinishFrame(sp, exec, f);
  }
  if (f.first != 0) {
    exec->self = reinterpret_cast<KvObjectBase*>((uintptr_t)f.first);
    f.first = 0;
    StoreFrame(sp, exec, f);
    Jump(exec, word);
    return sp;
  }
  return FinishFrame(sp, exec, f);
}

namespace {

uint64_t FrameWord(const uint8_t* at, size_t offset) {
  uint64_t word;
  std::memcpy(&word, at + offset, sizeof word);
  return word;
}

// Whether the frame at sp is, word for word, the last one whose seal was
// found right, at the same position: its check without a copy of it.
bool IsLastSealed(const uint8_t* sp, uint64_t position) {
  const WithFrame& last = s_lastSealed.frame;
  return last.seal != 0 && position == s_lastSealed.position && FrameWord(sp, offsetof(WithFrame, seal)) == last.seal &&
         FrameWord(sp, offsetof(WithFrame, first)) == last.first &&
         FrameWord(sp, offsetof(WithFrame, base)) == (uint64_t)(uintptr_t)last.base &&
         FrameWord(sp, offsetof(WithFrame, savedOther)) == (uint64_t)(uintptr_t)last.savedOther &&
         FrameWord(sp, offsetof(WithFrame, savedSelf)) == (uint64_t)(uintptr_t)last.savedSelf;
}

}  // namespace

KvObjectBase* VM_WithFrameAdvance(uint8_t* sp, CVMExec* exec) {
  if (!VM_StackHas(sp, exec, kWithFrameSize)) return nullptr;
  // The frame the block's previous instance left is checked by comparison
  // alone; any other takes the whole check.
  if (!IsLastSealed(sp, PositionOf(sp, exec))) {
    WithFrame f;
    std::memcpy(&f, sp, sizeof f);
    if (!IsArrayForm(f.first) || !SealHolds(f, PositionOf(sp, exec))) return nullptr;
  }
  const WithFrame& last = s_lastSealed.frame;
  if (!IsArrayForm(last.first)) return nullptr;
  auto** end = reinterpret_cast<KvObjectBase**>((uintptr_t)FrameWord(sp, offsetof(WithFrame, end)));
  KvObjectBase** base = last.base;
  // The end lies within the array, on an entry.
  uintptr_t offset = (uintptr_t)end - (uintptr_t)base;
  if (offset % sizeof(KvObjectBase*) != 0 || offset / sizeof(KvObjectBase*) > ArrayLength(last.first) ||
      end <= base) {
    return nullptr;
  }
  KvObjectBase* next = end[-1];
  if (next == nullptr) return nullptr;
  StoreEnd(sp, end - 1);
  // The instance after it: the lines of its record that a body reads (its
  // variables' and flags' line after the table pointer's, and the two that
  // follow, where an instance keeps its place and motion) are on their way
  // while the body runs for this one. A loop over many instances finds each
  // of them in no near cache otherwise.
  if (end - 2 > base) {
    const char* after = reinterpret_cast<const char*>(end[-2]);
    __builtin_prefetch(after + 64);
    __builtin_prefetch(after + 128);
    __builtin_prefetch(after + 192);
  }
  return next;
}

// ---- break ----

uint8_t* DoBreak(uint32_t word, uint8_t* sp, CVMExec* exec, bool rewind) {
  uint32_t code = VM_WordImmediateU(word);
  if (code == VM_BREAK_INDEX_CHECK) {
    if (!VM_StackHas(sp, exec, 4)) return VM_StackUnderflow(sp, exec);
    int32_t v = VM_PeekI32(sp);
    if (v < 0) {
      VM_Error(exec, "Array index must be positive");
    } else if (v > 31999) {
      VM_Error(exec, "Array index must be < %d", 32000);
    }
    return sp;
  }
  if (code != 0) return sp;

  // A debugger breakpoint: run the instruction it stands for.
  if (s_breakHooks.setProfilerSuspended) s_breakHooks.setProfilerSuspended(true);
  if (rewind) exec->pc -= 4;
  VM_RestoreBreakpoints();
  if (g_DebugServer && s_breakHooks.waitWhilePaused) s_breakHooks.waitWhilePaused();
  int32_t pos = exec->pc;
  if (pos < 0 || pos + 4 > exec->size || exec->code == nullptr) {
    VM_PatchBreakpoints();
    return sp;
  }
  uint32_t real = VM_ReadWord(exec->code + pos);
  int32_t length = VM_InstructionLength(real);
  exec->pc = pos + length;
  exec->current = pos;
  g_CurrentVMExec = exec;
  if (VM_WordHandler(real) == VMH_BREAK && VM_WordImmediateU(real) == 0) {
    // A breakpoint word that is part of the code itself (no table entry put it
    // there): nothing stands behind it.
    VM_PatchBreakpoints();
    return sp;
  }
  if (pos + length > exec->size) {
    VM_PatchBreakpoints();
    VM_Error(exec, "Damaged bytecode in %s: instruction at %d runs past the end", exec->name ? exec->name : "<unknown>",
             pos);
    return sp;
  }
  sp = g_VMDispatch[VM_WordHandler(real)](real, sp, exec->code + pos + 4, exec);
  g_CurrentVMExec = exec;
  VM_PatchBreakpoints();
  return sp;
}

void VM_AddBreakpoint(uint8_t* address) {
  if (address == nullptr) return;
  for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i) {
    if (s_breakpoints[i].address == address) return;
  }
  for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i) {
    if (s_breakpoints[i].address == nullptr) {
      s_breakpoints[i].address = address;
      s_breakpoints[i].savedWord = VM_ReadWord(address);
      return;
    }
  }
}

void VM_RemoveBreakpoint(uint8_t* address) {
  if (address == nullptr) return;
  for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i) {
    if (s_breakpoints[i].address == address) {
      // The saved word goes back before the slot is freed: a break word left
      // in the code with no slot would have nothing to restore.
      VM_WriteWord(address, s_breakpoints[i].savedWord);
      s_breakpoints[i].address = nullptr;
      s_breakpoints[i].savedWord = 0;
      return;
    }
  }
}

void VM_ClearBreakpoints() {
  for (auto& b : s_breakpoints) {
    b.address = nullptr;
    b.savedWord = 0;
  }
}

void VM_PatchBreakpoints() {
  for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS; ++i) {
    if (s_breakpoints[i].address) VM_WriteWord(s_breakpoints[i].address, VM_BREAKPOINT_WORD);
  }
}

void VM_RestoreBreakpoints() {
  for (int32_t i = VM_BREAKPOINT_SLOTS - 1; i >= 0; --i) {
    if (s_breakpoints[i].address) VM_WriteWord(s_breakpoints[i].address, s_breakpoints[i].savedWord);
  }
}
