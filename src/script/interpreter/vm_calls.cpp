// Call and return handlers: calls of built-ins, extension functions, scripts
// and function values; ret and exit; leaving a call frame.
#include "script/interpreter/vm_calls.h"

#include "script/builtin_table.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "script/function_registry.h"
#include "script/variable_list.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_builtin_call.h"
#include "script/script_instance.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"

namespace {

constexpr int32_t kCallMargin = VM_CALL_MARGIN;

bool Profiling() { return g_ProfilerEnabled && g_ProfilerPushHook && g_ProfilerPopHook; }

// The natives of the object model take self and other as the object records
// they are (a method's self is usually a plain object); they look at them
// only through the object record. Built-ins of the game get them through the
// checked AsInstance: null unless the object is an instance.
CInstance* AsObjectRecord(KvObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

// The arguments of a native call as an RValue array. Stack items are only
// 4-byte aligned: when the arguments are not aligned for RValue they are
// copied out for the call (into room of its own for the usual few, so that a
// call allocates nothing) and copied back afterwards.
class NativeArgs {
 public:
  NativeArgs(uint8_t* at, int32_t n) : at_(at), n_(n) {
    if (n <= 0) {
      args_ = nullptr;
    } else if (((uintptr_t)at % alignof(RValue)) == 0) {
      args_ = reinterpret_cast<RValue*>(at);
    } else {
      if (n > kInline) {
        copy_.resize((size_t)n);
        args_ = copy_.data();
      } else {
        args_ = inline_;
      }
      std::memcpy(static_cast<void*>(args_), at, 16 * (size_t)n);
      copied_ = true;
    }
  }
  ~NativeArgs() {
    if (copied_) std::memcpy(at_, static_cast<const void*>(args_), 16 * (size_t)n_);
  }
  RValue* get() const { return args_; }

 private:
  static constexpr int32_t kInline = 8;
  uint8_t* at_;
  int32_t n_;
  RValue* args_;
  bool copied_ = false;
  RValue inline_[kInline];
  std::vector<RValue> copy_;
};

RValue ClearedValue() {
  RValue v;
  std::memset(&v, 0, sizeof v);
  return v;
}

// The arguments are released and the number 0 takes their place.
uint8_t* ReplaceWithZero(uint8_t* args, int32_t n) { return VM_StoreNativeResult(args, n, RValue_MakeReal(0.0)); }

// The built-in path of call: id below 100000, n arguments at sp.
uint8_t* CallBuiltin(int32_t id, int32_t n, uint8_t* sp, CVMExec* exec) {
  if (id < 0 || id >= g_BuiltinFunctionCount) {
    VM_Error(exec, "call of an unknown function (%d)", id);
    return sp;
  }
  if (!VM_StackHas(sp, exec, 16 * n)) return VM_StackUnderflow(sp, exec);
  bool profile = Profiling();
  if (!profile && VM_ArgumentsInPlace(sp)) {
    if (BuiltinFunction* f = VM_BuiltinForCall(id, n)) return VM_RunBuiltinInPlace(f, n, sp, exec);
  }
  BuiltinFunction* f = &g_BuiltinFunctions[id];
  if (profile) g_ProfilerPushHook(0, id);
  RValue result = ClearedValue();
  {
    NativeArgs args(sp, n);
    Builtin_Invoke(f, result, AsInstance(exec->self), AsInstance(exec->other), n, args.get());
  }
  g_CurrentVMExec = exec;
  if (profile) g_ProfilerPopHook();
  if (g_JSUnwinding) {
    RValue_Free(&result);
    return sp;
  }
  return VM_StoreNativeResult(sp, n, result);
}

// The extension path of call: id from 500000 on.
uint8_t* CallExtension(int32_t id, int32_t n, uint8_t* sp, CVMExec* exec) {
  if (!VM_StackHas(sp, exec, 16 * n)) return VM_StackUnderflow(sp, exec);
  RValue result = ClearedValue();
  {
    NativeArgs args(sp, n);
    Function_CallExtension(id - FUNCTION_ID_EXTENSION_BASE, n, args.get(), &result);
  }
  g_CurrentVMExec = exec;
  return VM_StoreNativeResult(sp, n, result);
}

// script_execute called from bytecode: argument 0 names the script, the rest
// become its arguments.
uint8_t* CallScriptExecute(int32_t n, uint8_t* sp, CVMExec* exec) {
  if (n < 1) {
    VM_Error(exec, "script_execute() - wrong number of arguments");
    return sp;
  }
  if (!VM_StackHas(sp, exec, 16 * n)) return VM_StackUnderflow(sp, exec);
  RValue first = VM_PeekValue(sp);
  // Type errors of the index name script_execute.
  static BuiltinFunction scriptExecute = {"script_execute", nullptr, -1, 0, 0, 0, 0, 0};
  BuiltinFunction* previous = g_CurrentBuiltin;
  g_CurrentBuiltin = &scriptExecute;
  int32_t index = KvGI32(&first, 0);
  g_CurrentBuiltin = previous;
  if (exec->aborted) return sp;
  // Argument 0 is dropped: the frame goes where it was.
  VM_ReleaseValueAt(sp);
  return VM_CallScript(Script_Get(index), n - 1, sp + 16, exec, nullptr, nullptr);
}

// The own property of that name of an object, or null.
RValue* OwnProperty(KvObjectBase* o, const HashedName& name) {
  if (o == nullptr || o->Properties() == nullptr) return nullptr;
  VariableNode* node = o->Properties()->FindByName(name);
  return node ? &node->value : nullptr;
}

// call.v: the function value F on top, the this value T below it, then the
// n arguments.
uint8_t* CallValue(int32_t n, uint8_t* sp, CVMExec* exec) {
  if (!VM_StackHas(sp, exec, 32 + 16 * n)) return VM_StackUnderflow(sp, exec);
  RValue f = VM_PeekValue(sp);
  if (f.Kind() != KIND_OBJECT || f.obj == nullptr) {
    bool unset = f.Kind() == KIND_UNSET;
    VM_ReleaseValueAt(sp);
    if (unset) {
      VM_ThrowReferenceError(exec, "Invalid callv target");
    } else {
      VM_ThrowTypeError(exec, "Invalid callv target #2");
    }
    return sp + 16;
  }
  KvObjectBase* fn = f.obj;
  // A script function whose internal properties wait for a read of its
  // list is called from what it keeps for them.
  const bool waiting = fn->lazyProperties == LazyFill_ScriptFunction;
  RValue* callScript = waiting ? nullptr : OwnProperty(fn, Hashed("[[Call_Script]]"));
  RValue* callCpp = waiting ? nullptr : OwnProperty(fn, Hashed("[[Call_Cpp]]"));
  bool isScript = waiting || (callScript && callScript->Kind() == KIND_PTR);
  bool isCpp = !isScript && callCpp && callCpp->Kind() == KIND_PTR;
  if (!isScript && !isCpp) {
    VM_ThrowTypeError(exec, "Invalid callv target #1");
    return sp + 16;
  }

  // The self of the call: a value that is no object is converted to one
  // (the new object is left to the collector).
  RValue t = VM_PeekValue(sp + 16);
  KvObjectBase* self = nullptr;
  if (t.Kind() == KIND_OBJECT || t.Kind() == KIND_PTR) {
    self = t.Kind() == KIND_OBJECT ? t.obj : reinterpret_cast<KvObjectBase*>(t.ptr);
  } else {
    RValue converted = RValue_MakeUndefined();
    int32_t rc = g_VMPropertyAccess.toObject ? g_VMPropertyAccess.toObject(&converted, &t) : 1;
    if (rc != 0 || converted.Kind() != KIND_OBJECT) {
      VM_Error(exec, "could not convert rvalue of kind=%d to object", (int)t.Kind());
      return sp + 16;
    }
    self = converted.obj;
  }
  uint8_t* args = sp + 32;

  if (isScript) {
    CScript* script = waiting ? static_cast<CScript*>(fn->lazyCode) : reinterpret_cast<CScript*>(callScript->ptr);
    KvObjectBase* locals = VM_NewLocals(g_LocalVarCount);
    if (waiting) {
      if (locals) locals->outerScope = fn->lazyScope;
    } else {
      RValue* scope = OwnProperty(fn, Hashed("[[Scope]]"));
      if (locals && scope && scope->Kind() == KIND_OBJECT) locals->outerScope = scope->obj;
    }
    KvObjectBase* argumentsObject = nullptr;
    CCode* entry = script != nullptr ? script->code : nullptr;
    if (entry != nullptr && entry->code != nullptr && !VM_CodeNamesArguments(entry)) {
      // A callee that never sees its Arguments object reads its arguments
      // from its frame: the call makes no object for them.
      argumentsObject = VM_FrameArgumentsMarker();
    } else if (g_VMPropertyAccess.createArguments) {
      RValue made = RValue_MakeUndefined();
      NativeArgs native(args, n);
      g_VMPropertyAccess.createArguments(&made, fn, n, native.get(), false);
      if (made.Kind() == KIND_OBJECT) argumentsObject = made.obj;
    }
    int32_t depth = exec->depth;
    uint8_t* at = VM_CallScript(script, n, args, exec, locals, argumentsObject);
    if (exec->depth > depth) {
      exec->self = self;
      // The locals object is the call's own: freed when it returns, unless
      // a function made meanwhile captured it.
      if (locals) exec->captureCount = 0;
    } else if (locals) {
      // The call did not happen: nobody else holds the new locals object.
      KvObjectBase_Free(locals);
    }
    return at;
  }

  BuiltinRoutine routine = reinterpret_cast<BuiltinRoutine>(callCpp->ptr);
  RValue result = ClearedValue();
  {
    NativeArgs native(args, n);
    if (routine) routine(result, AsObjectRecord(self), AsObjectRecord(exec->other), n, native.get());
  }
  g_CurrentVMExec = exec;
  if (g_JSUnwinding) {
    RValue_Free(&result);
    return args;
  }
  VM_ReleaseValueAt(sp + 16);
  return VM_StoreNativeResult(args, n, result);
}

// Turns the item of `type` on top into a 16-byte value in its place: d, f,
// i, l numbers, b a bool, s a string (the item's reference moves into the
// value); any other type (no item) an undefined value.
uint8_t* WidenTop(uint8_t* sp, int32_t type) {
  RValue v = RValue_MakeUndefined();
  switch (type) {
    case VM_TYPE_VAR:
      return sp;
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUGSTRING: {
      RefString* s = nullptr;
      sp = VM_PopString(sp, &s);
      if (s) {
        v.str = s;
        v.kind = KIND_STRING;
      }
      return VM_PushValue(sp, v);
    }
    case VM_TYPE_DOUBLE:
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_LONG:
    case VM_TYPE_BOOL:
      sp = VM_OperandToValue(&v, type, sp);
      v.flags = 0;
      return VM_PushValue(sp, v);
    default:
      return VM_PushValue(sp, v);
  }
}

// Leaves the current frame: the common part of VM_PopFrame and ret. Returns
// the position just above the callee's arguments.
__attribute__((always_inline)) inline uint8_t* LeaveFrame(CVMExec* exec) {
  if (Profiling()) g_ProfilerPopHook();
  uint8_t* frame = exec->frame;
  exec->depth -= 1;
  if (frame == nullptr) return nullptr;
  uint8_t* above = frame + VM_CALL_FRAME_SIZE;
  VMBuffer* buffer = VM_FRAME_GET(frame, buffer);
  if (buffer == nullptr) return above;

  uint8_t* top = VM_StackTop(exec);
  // The callee's arguments lie just above its frame; the frame keeps their
  // count (what is running now may be another execution's code, when an
  // exception thrown there unwinds this frame).
  int32_t calleeCount = VM_FRAME_GET(frame, argCount);
  int64_t room = (top - above) / 16;
  if (calleeCount < 0) calleeCount = 0;
  if (calleeCount > room) calleeCount = (int32_t)room;

  bool aborted = exec->aborted != 0;
  VM_RestoreCaller(exec, frame);
  int32_t callerOffset = VM_FRAME_GET(frame, callerFrame);
  uint8_t* callerFrame = callerOffset < 0 ? nullptr : top - callerOffset;
  if (callerFrame == nullptr || callerFrame < above + 16 * calleeCount || callerFrame > top) {
    // The caller's frame always lies above the callee's arguments.
    VM_Error(exec, "Damaged call frame in %s", exec->name ? exec->name : "<unknown>");
    aborted = true;
    callerFrame = nullptr;
  }
  if (callerFrame) exec->frame = callerFrame;

  // The caller's buffer was running, so it is prepared, and the return
  // position follows its call instruction: no check beyond the bounds.
  int32_t returnPc = VM_FRAME_GET(frame, returnPc);
  if (buffer->handlers != nullptr && returnPc >= 0 && returnPc <= buffer->size) {
    VM_SwitchToPrepared(exec, buffer, returnPc);
  } else if (!VM_EnterBuffer(exec, buffer, returnPc, false)) {
    aborted = true;
  }
  if (aborted) {
    exec->pc = exec->size;
    exec->next = 0;
  }

  VM_ReleaseArguments(above, calleeCount);
  // The caller's arguments lie just above the caller's frame.
  VM_UseFrameArguments(callerFrame);
  return above + 16 * calleeCount;
}

inline uint8_t* EnterFrame(CCode* entry, int32_t argCount, uint8_t* args, CVMExec* exec, KvObjectBase* locals,
                           KvObjectBase* argumentsObject);

// Returns the value item at sp from the current frame (depth above 0):
// leaves the frame and puts the value in place of the callee's arguments.
__attribute__((always_inline)) inline uint8_t* ReturnValue(uint8_t* sp, CVMExec* exec) {
  RValue value = VM_PeekValue(sp);
  // The value leaves this slot: the slot stops owning its array.
  if (value.Kind() == KIND_ARRAY && value.arr && value.arr->owner == reinterpret_cast<RValue*>(sp)) {
    value.arr->owner = nullptr;
  }
  VM_PokeValue(sp, RValue_MakeUndefined());
  uint8_t* above = LeaveFrame(exec);
  if (above == nullptr) {
    VM_PokeValue(sp, value);
    return sp;
  }
  uint8_t* at = above - 16;
  VM_PokeValue(at, value);
  return at;
}

// The body of VM_CallScript, also inlined into the call handler.
__attribute__((always_inline)) inline uint8_t* CallScript(CScript* script, int32_t argCount, uint8_t* args,
                                                          CVMExec* exec, KvObjectBase* locals,
                                                          KvObjectBase* argumentsObject) {
  if (argCount < 0 || !VM_StackHas(args, exec, 16 * argCount)) return VM_StackUnderflow(args, exec);
  if (script == nullptr) {
    VM_Error(exec, "call to non-existent script\n");
    return ReplaceWithZero(args, argCount);
  }
  CCode* entry = script->code;
  if (entry == nullptr || entry->code == nullptr) return ReplaceWithZero(args, argCount);
  if (exec->depth >= VM_MAX_CALL_DEPTH) {
    VM_StackOverflow(exec);
    return args;
  }
  if (g_TraceScriptCalls) g_DebugConsole->Output("script call = %s\n", script->name ? script->name : "<unknown>");

  if (args - exec->stackBase < VM_CALL_FRAME_SIZE + kCallMargin) {
    args = VM_GrowStack(args, exec, VM_CALL_FRAME_SIZE + kCallMargin);
    if (exec->aborted) return args;
  }

  // The first call of an entry checks its block and start (a refusal is
  // reported under the callee's name); later calls switch to it at once.
  VMBuffer* buffer = entry->code;
  int32_t start = entry->startOffset;
  if (!VM_EntryAccepted(entry)) {
    const char* callerName = exec->name;
    exec->name = entry->name;
    bool accepted = VM_CheckBuffer(exec, buffer, start, true);
    exec->name = callerName;
    if (!accepted) return args;
    VM_RecordAcceptedEntry(entry);
  }

  return EnterFrame(entry, argCount, args, exec, locals, argumentsObject);
}

// Enters the callee of an accepted entry (room for its frame made sure of),
// returning to exec->pc, with the locals object it needs. Returns the frame.
__attribute__((always_inline)) inline uint8_t* EnterFrame(CCode* entry, int32_t argCount, uint8_t* args,
                                                          CVMExec* exec, KvObjectBase* locals,
                                                          KvObjectBase* argumentsObject) {
  uint8_t* frame = VM_PushCallFrame(exec, entry, argCount, args, exec->pc);
  // A callee that names no local, or leaves its locals to their first touch
  // (VM_RecordAcceptedEntry), and is given no Arguments object gets its
  // locals object on first use (VM_Locals); one given an Arguments object
  // gets it now, with the Arguments object in it when the collector is on.
  if (locals || argumentsObject || entry->acceptedLocals > 0) VM_InitLocals(exec, locals, argumentsObject);
  if (Profiling()) g_ProfilerPushHook(1, entry->index);
  return frame;
}

}  // namespace

void VM_PutLeanResult(uint8_t* at, const RValue& result) { VM_PutResult(at, result); }

BuiltinLean VM_LeanEntryForCall(int32_t id, int32_t n) {
  const BuiltinFunction* f = VM_BuiltinForCall(id, n);
  return f != nullptr ? Function_Lean(f) : nullptr;
}

uint8_t* VM_CallScript(CScript* script, int32_t argCount, uint8_t* args, CVMExec* exec, KvObjectBase* locals,
                       KvObjectBase* argumentsObject) {
  return CallScript(script, argCount, args, exec, locals, argumentsObject);
}

void VM_GiveBackOwnLocals(CVMExec* exec) {
  KvObjectBase* object = exec->locals;
  exec->locals = nullptr;
  if (!g_GcEnabled && g_LocalsPooled != LOCALS_POOL_SIZE && object->tableIndex < 0 &&
      (reinterpret_cast<uintptr_t>(object->slotMap) | reinterpret_cast<uintptr_t>(object->Properties())) == 0) {
    KvObjectBase_FileInPool(object);
  } else {
    KvObjectBase_FreeLocals(object);
  }
}

void VM_ReleaseHeldArguments(uint8_t* args, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* at = args + 16 * i;
    RValue v = VM_PeekValue(at);
    if (RValue_NothingToRelease(v.Kind())) continue;
    if (v.Kind() == KIND_STRING && v.str != nullptr && v.str->count > 1) {
      // A string someone else holds too (a map's key kept in a local, say)
      // gives back one reference, nothing more to free.
      --v.str->count;
      VM_PokeValue(at, RValue_MakeUndefined());
      continue;
    }
    VM_ReleaseValueAt(at);
  }
}

uint8_t* VM_PopFrame(uint8_t* sp, CVMExec* exec) {
  uint8_t* above = LeaveFrame(exec);
  return above ? above : sp;
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t n = (int32_t)VM_WordImmediateU(word);
  switch (VM_WordT1(word)) {
    case VM_TYPE_INT: {
      if (!VM_WordHasOperand(word)) {
        VM_Error(exec, "DoCall :: Execution Engine type error");
        return sp;
      }
      int32_t id = (int32_t)VM_ReadWord(operand);
      if (id == FUNCTION_ID_SCRIPT_EXECUTE) return CallScriptExecute(n, sp, exec);
      if (id >= FUNCTION_ID_EXTENSION_BASE) return CallExtension(id, n, sp, exec);
      if (id >= FUNCTION_ID_SCRIPT_BASE) {
        return VM_CallScript(Script_Get(id - FUNCTION_ID_SCRIPT_BASE), n, sp, exec, nullptr, nullptr);
      }
      return CallBuiltin(id, n, sp, exec);
    }
    case VM_TYPE_VAR:
      return CallValue(n, sp, exec);
    default:
      VM_Error(exec, "DoCall :: Execution Engine type error");
      return sp;
  }
}

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return CallBuiltin((int32_t)VM_ReadWord(operand), (int32_t)VM_WordImmediateU(word), sp, exec);
}

uint8_t* DoCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t id = (int32_t)VM_ReadWord(operand);
  return CallScript(Script_Get(id - FUNCTION_ID_SCRIPT_BASE), (int32_t)VM_WordImmediateU(word), sp, exec, nullptr,
                    nullptr);
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t type = VM_WordTypeByte(word);
  int32_t size;
  switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
      size = 8;
      break;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
    case VM_TYPE_STRING:
      size = 4;
      break;
    case VM_TYPE_VAR:
      size = 16;
      break;
    case VM_TYPE_IMMEDIATE:
      sp = VM_PushValue(sp, RValue_MakeUndefined());
      type = VM_TYPE_VAR;
      size = 16;
      break;
    default:
      size = 0;
      break;
  }
  if (!VM_StackHas(sp, exec, size)) return VM_StackUnderflow(sp, exec);
  // The caller always receives a whole value: raw items are widened.
  sp = WidenTop(sp, size == 0 ? VM_TYPE_UNDEFINED : type);

  if (exec->depth > 0) return ReturnValue(sp, exec);
  exec->pc = exec->size;
  exec->next = exec->pcToIndex ? exec->pcToIndex[exec->size / 4] : 0;
  return sp;
}

uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (exec->depth > 0) {
    sp = VM_PopFrame(sp, exec);
    return VM_PushValue(sp, RValue_MakeReal(0.0));
  }
  exec->pc = exec->size;
  exec->next = exec->pcToIndex ? exec->pcToIndex[exec->size / 4] : 0;
  return sp;
}
