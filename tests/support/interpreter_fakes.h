// Interpreter and game state a unit test fakes instead of loading a package:
// the current room, the running code's execution and arguments, the event
// context, the package's string and code tables and variable counts, the
// global object. Each helper sets what its name says when made and puts the
// previous values back when it goes, like harness::RunSettings.
//
//   harness::CurrentRoom inRoom(&room);
//   harness::Arguments args(values, 2);
//   harness::EventContext event(EV_STEP, 0, 3);
#pragma once
#include <cstdint>

#include "core/file_system.h"
#include "core/package_image.h"
#include "core/threads.h"
#include "data/external_builtins.h"
#include "game/event.h"
#include "graphics/shader_error.h"
#include "io/json_values.h"
#include "game/instance.h"
#include "runner/debugger/debug_control.h"
#include "runner/debugger/debug_link.h"
#include "runner/entry.h"
#include "script/code.h"
#include "script/function_registry.h"
#include "runner/frame_tick.h"
#include "script/error_report.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"
#include "script/variables.h"
#include "script/kv_object.h"
#include "script/object_model/js_object_model.h"
#include "run_settings_builder.h"
#include "world/room_services.h"

namespace harness {

namespace detail {
// Holds a value changed for a while and puts the old one back.
template <typename T>
class Kept {
 public:
  Kept(T& slot, T value) : slot_(slot), old_(slot) { slot_ = value; }
  ~Kept() { slot_ = old_; }
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  void Set(T value) { slot_ = value; }

 private:
  T& slot_;
  T old_;
};
}  // namespace detail

// The room the game is in (null: between games).
class CurrentRoom {
 public:
  explicit CurrentRoom(CRoom* room) : room_(g_CurrentRoom, room) {}
  void Set(CRoom* room) { room_.Set(room); }

 private:
  detail::Kept<CRoom*> room_;
};

// The instances the game keeps outside any room: the dummy instance and the
// camera manager's script instance (null: none).
class OutsideInstances {
 public:
  OutsideInstances(CInstance* dummy, CInstance* cameraSelf)
      : dummy_(g_DummyInstance, dummy), cameraSelf_(g_CameraManager.scriptInstance, cameraSelf) {}
  void Set(CInstance* dummy, CInstance* cameraSelf) {
    dummy_.Set(dummy);
    cameraSelf_.Set(cameraSelf);
  }

 private:
  detail::Kept<CInstance*> dummy_;
  detail::Kept<CInstance*> cameraSelf_;
};

// The innermost running execution.
class RunningExec {
 public:
  explicit RunningExec(CVMExec* exec) : exec_(g_CurrentVMExec, exec) {}
  void Set(CVMExec* exec) { exec_.Set(exec); }

 private:
  detail::Kept<CVMExec*> exec_;
};

// The built-in being called.
class RunningBuiltin {
 public:
  explicit RunningBuiltin(BuiltinFunction* builtin) : builtin_(g_CurrentBuiltin, builtin) {}

 private:
  detail::Kept<BuiltinFunction*> builtin_;
};

// Gives built-in id a lean entry again, as its table would have, after a
// test's Function_Replace took the entry away with the routine.
inline void GiveLean(int32_t id, BuiltinLean lean) { Function_GiveLean(id, lean); }

// The argument values of the running code.
class Arguments {
 public:
  Arguments(RValue* values, int32_t count) : values_(g_Arguments, values), count_(g_ArgumentCount, count) {}
  void Set(RValue* values, int32_t count) {
    values_.Set(values);
    count_.Set(count);
  }

 private:
  detail::Kept<RValue*> values_;
  detail::Kept<int32_t> count_;
};

// The event being run: its type, number and object (and action).
class EventContext {
 public:
  EventContext(int32_t type, int32_t number, int32_t object, int32_t action = 0)
      : type_(g_EventType, type), number_(g_EventNumber, number), object_(g_EventObject, object),
        action_(g_EventAction, action) {}
  void Set(int32_t type, int32_t number, int32_t object, int32_t action = 0) {
    type_.Set(type);
    number_.Set(number);
    object_.Set(object);
    action_.Set(action);
  }

 private:
  detail::Kept<int32_t> type_, number_, object_, action_;
};

// How the events' code is run (null: by the interpreter).
class EventRunner {
 public:
  explicit EventRunner(EventCodeRunner runner) : runner_(g_EventCodeRunner, runner) {}

 private:
  detail::Kept<EventCodeRunner> runner_;
};

// The shader whose compilation failed, as an error report names it (null:
// none), and whether its fragment stage failed.
class ShaderError {
 public:
  ShaderError(const char* name, bool fragment)
      : name_(g_ShaderErrorName, name), fragment_(g_ShaderErrorFragment, (uint8_t)(fragment ? 1 : 0)) {}
  void Set(const char* name, bool fragment) {
    name_.Set(name);
    fragment_.Set(fragment ? 1 : 0);
  }

 private:
  detail::Kept<const char*> name_;
  detail::Kept<uint8_t> fragment_;
};

// The package's string table: per string, the offset of its record.
class PackageStrings {
 public:
  PackageStrings(const uint32_t* table, int32_t count) : table_(g_StringTable, table), count_(g_StringCount, count) {}

 private:
  detail::Kept<const uint32_t*> table_;
  detail::Kept<int32_t> count_;
};

// The package's code chunk: its entry offsets and their count (present
// says whether the package has the chunk at all).
class PackageCode {
 public:
  PackageCode(const uint32_t* entries, int32_t count, bool present = true)
      : present_(g_HasCodeChunk, present ? 1 : 0), entries_(g_CodeEntries, entries),
        count_(g_CodeEntryCount, count) {}

 private:
  detail::Kept<uint8_t> present_;
  detail::Kept<const uint32_t*> entries_;
  detail::Kept<int32_t> count_;
};

// The code entries of the package's global initialisers.
class PackageGlobalInits {
 public:
  PackageGlobalInits(const uint32_t* codes, int32_t count)
      : codes_(g_GlobalInitCodes, codes), count_(g_GlobalInitCodeCount, count) {}

 private:
  detail::Kept<const uint32_t*> codes_;
  detail::Kept<int32_t> count_;
};

// The package's constants, in package order.
class PackageConstants {
 public:
  PackageConstants(PackageConstant* names, int32_t count)
      : names_(g_PackageConstantNames, names), count_(g_PackageConstantCount, count) {}
  void Set(PackageConstant* names, int32_t count) {
    names_.Set(names);
    count_.Set(count);
  }

 private:
  detail::Kept<PackageConstant*> names_;
  detail::Kept<int32_t> count_;
};

// The debug-information file beside the package: its image, and the
// per-code tables of source text (SCPT) and line tables (DBGI) offsets.
class DebugInfo {
 public:
  DebugInfo(const uint8_t* image, size_t size, const uint32_t* scpt, int32_t scptCount, const uint32_t* dbgi,
            int32_t dbgiCount)
      : image_(g_DebugInfoImage, image), size_(g_DebugInfoSize, size), scpt_(g_DebugInfoSCPT, scpt),
        scptCount_(g_DebugInfoSCPTCount, scptCount), dbgi_(g_DebugInfoDBGI, dbgi), dbgiCount_(g_DebugInfoDBGICount, dbgiCount) {}
  // Other offset tables of the same lengths.
  void Tables(const uint32_t* scpt, const uint32_t* dbgi) {
    scpt_.Set(scpt);
    dbgi_.Set(dbgi);
  }

 private:
  detail::Kept<const uint8_t*> image_;
  detail::Kept<size_t> size_;
  detail::Kept<const uint32_t*> scpt_;
  detail::Kept<int32_t> scptCount_;
  detail::Kept<const uint32_t*> dbgi_;
  detail::Kept<int32_t> dbgiCount_;
};

// How many variable slots the package declares of each kind; the kinds not
// named keep their counts.
class VariableCounts : public detail::ChainedChanges<VariableCounts> {
 public:
  VariableCounts& Globals(int32_t n) { return Change(g_GlobalVarCount, n); }
  VariableCounts& Instances(int32_t n) { return Change(g_InstanceVarCount, n); }
  VariableCounts& Locals(int32_t n) { return Change(g_LocalVarCount, n); }
};

// The Object and Function prototypes the object model links the objects it
// makes to, put back when this goes.
class BasePrototypes {
 public:
  BasePrototypes(KvObjectBase* object, KvObjectBase* function)
      : object_(g_JSObjectPrototype, object), function_(g_JSFunctionPrototype, function) {}

 private:
  detail::Kept<KvObjectBase*> object_;
  detail::Kept<KvObjectBase*> function_;
};

// The package's global object, which heads the global scope too unless
// asScope is false. The object stays the caller's to free.
class GlobalObject {
 public:
  explicit GlobalObject(KvObjectBase* global, bool asScope = true)
      : object_(g_GlobalObject, global), scope_(g_GlobalScope, asScope ? global : g_GlobalScope) {}

 private:
  detail::Kept<KvObjectBase*> object_;
  detail::Kept<KvObjectBase*> scope_;
};

// The room's instance counters: the last instance id handed out (the next
// instance takes the one after) and how many instances are marked for
// destruction. Reset puts them back as a fresh room has them.
class RoomCounters {
 public:
  explicit RoomCounters(int32_t lastId = 100000, int32_t pendingDestroy = 0)
      : lastId_(g_LastInstanceId, lastId), pending_(g_InstancesPendingDestroy, pendingDestroy) {}
  void LastId(int32_t id) { lastId_.Set(id); }
  void PendingDestroy(int32_t n) { pending_.Set(n); }
  void Reset() {
    LastId(100000);
    PendingDestroy(0);
  }

 private:
  detail::Kept<int32_t> lastId_;
  detail::Kept<int32_t> pending_;
};

// What a throw caught by a handler of handlerExec leaves for the interpreter:
// the stack unwinding toward that execution's frame with the exception held.
// The interpreter takes it from there (nothing to put back).
inline void StartUnwinding(CVMExec* handlerExec, RValue exception) {
  g_JSUnwinding = true;
  g_JSHandlerExec = handlerExec;
  g_JSUnwindStack = handlerExec->frame;
  g_JSException = exception;
}

// The script-object model as the interpreter reaches it, faked operation by
// operation: the operations table and the property access are put back whole
// when this goes. The hooks of script variables for accessors and function
// objects go with it, and those of values read as numbers or text; all of
// them come back as they were, also when the model was installed whole
// (JS_InstallObjectModel) while this lived. It starts with no operation and
// no hook at all (the start-up wiring installs the whole model in every
// program): a test sees the interpreter without the model, plus what it
// fakes.
class FakeObjectModel {
 public:
  FakeObjectModel() : saved_(g_VMObjectModel), savedAccess_(g_VMPropertyAccess) {
    g_VMObjectModel = VMObjectModelOps();
    g_VMPropertyAccess = VMPropertyAccessOps();
    Hook(g_AccessorGetHook, AccessorGetHook());
    Hook(g_AccessorSetHook, AccessorSetHook());
    Hook(g_BuiltinFunctionObjectHook, BuiltinFunctionObjectHook());
    Hook(g_ValueToNumberHook, decltype(g_ValueToNumberHook)());
    Hook(g_ObjectToStringHook, ObjectToStringHook());
  }
  ~FakeObjectModel() {
    g_VMObjectModel = saved_;
    g_VMPropertyAccess = savedAccess_;
  }
  FakeObjectModel(const FakeObjectModel&) = delete;
  FakeObjectModel& operator=(const FakeObjectModel&) = delete;

  // No operation installed at all.
  FakeObjectModel& None() {
    g_VMObjectModel = VMObjectModelOps();
    return *this;
  }
  FakeObjectModel& ToPrimitive(decltype(VMObjectModelOps::toPrimitive) f) {
    g_VMObjectModel.toPrimitive = f;
    return *this;
  }
  FakeObjectModel& ToString(decltype(VMObjectModelOps::toString) f) {
    g_VMObjectModel.toString = f;
    return *this;
  }
  FakeObjectModel& ToNumber(decltype(VMObjectModelOps::toNumber) f) {
    g_VMObjectModel.toNumber = f;
    return *this;
  }
  FakeObjectModel& ToInt32(decltype(VMObjectModelOps::toInt32) f) {
    g_VMObjectModel.toInt32 = f;
    return *this;
  }
  FakeObjectModel& ToUint32(decltype(VMObjectModelOps::toUint32) f) {
    g_VMObjectModel.toUint32 = f;
    return *this;
  }
  FakeObjectModel& ToBoolean(decltype(VMObjectModelOps::toBoolean) f) {
    g_VMObjectModel.toBoolean = f;
    return *this;
  }
  FakeObjectModel& RelationalCompare(decltype(VMObjectModelOps::relationalCompare) f) {
    g_VMObjectModel.relationalCompare = f;
    return *this;
  }
  FakeObjectModel& AbstractEquals(decltype(VMObjectModelOps::abstractEquals) f) {
    g_VMObjectModel.abstractEquals = f;
    return *this;
  }
  FakeObjectModel& StrictEquals(decltype(VMObjectModelOps::strictEquals) f) {
    g_VMObjectModel.strictEquals = f;
    return *this;
  }
  FakeObjectModel& GetProperty(decltype(VMObjectModelOps::getProperty) f) {
    g_VMObjectModel.getProperty = f;
    return *this;
  }
  FakeObjectModel& ThrowTypeError(decltype(VMObjectModelOps::throwTypeError) f) {
    g_VMObjectModel.throwTypeError = f;
    return *this;
  }
  FakeObjectModel& ThrowReferenceError(decltype(VMObjectModelOps::throwReferenceError) f) {
    g_VMObjectModel.throwReferenceError = f;
    return *this;
  }
  // The calls of accessor properties' getters and setters.
  FakeObjectModel& AccessorGet(AccessorGetHook hook) { return Hook(g_AccessorGetHook, hook); }
  FakeObjectModel& AccessorSet(AccessorSetHook hook) { return Hook(g_AccessorSetHook, hook); }
  // The function object made for a built-in read as a value.
  FakeObjectModel& BuiltinFunctionObject(BuiltinFunctionObjectHook hook) {
    return Hook(g_BuiltinFunctionObjectHook, hook);
  }

 private:
  template <typename T>
  FakeObjectModel& Hook(T& slot, T hook) {
    hooks_.Change(slot, hook);
    return *this;
  }
  VMObjectModelOps saved_;
  VMPropertyAccessOps savedAccess_;
  detail::Changes hooks_;
};

// How a script object reads as text where a plain value's text is wanted.
class ObjectToString {
 public:
  explicit ObjectToString(ObjectToStringHook hook) : hook_(g_ObjectToStringHook, hook) {}

 private:
  detail::Kept<ObjectToStringHook> hook_;
};

// The loader of external libraries, faked entry by entry; the table is put
// back whole when this goes.
class ExternalLibraries {
 public:
  ExternalLibraries() : saved_(g_ExternalLibraries) {}
  ~ExternalLibraries() { g_ExternalLibraries = saved_; }
  ExternalLibraries(const ExternalLibraries&) = delete;
  ExternalLibraries& operator=(const ExternalLibraries&) = delete;
  ExternalLibraries& Define(decltype(ExternalLibraryTable::define) define) {
    g_ExternalLibraries.define = define;
    return *this;
  }

 private:
  ExternalLibraryTable saved_;
};

// How numbers marked as data structures are written as JSON (lists).
class JsonDataStructures {
 public:
  explicit JsonDataStructures(JsonDsHook lists) : lists_(g_JsonDsListHook, lists) {}

 private:
  detail::Kept<JsonDsHook> lists_;
};

// What a debugger or profiler attached to the interpreter asks of it: a step,
// a break, its tick, watch strings, profiler markers. Same rule as
// harness::RunSettings (which sets the debug server itself).
class FakeDebugger : public detail::ChainedChanges<FakeDebugger> {
 public:
  // A step request: mode (-1 none, 0 next line, 1 over / out, 2 into), and the
  // code, line and call depth it started at.
  FakeDebugger& Step(int32_t mode, const VMBuffer* code = nullptr, int32_t line = 0, int32_t depth = 0) {
    Change(g_StepMode, mode);
    Change(g_StepCode, code);
    Change(g_StepLine, line);
    return Change(g_StepDepth, depth);
  }
  FakeDebugger& BreakPending(bool on) { return Change(g_StepBreakPending, Flag(on)); }
  // The tick run every so many instructions, the count since the last poll
  // and the time of the last tick.
  FakeDebugger& TickHook(void (*hook)()) { return Change(g_DebugTickHook, hook); }
  FakeDebugger& InstructionCount(int32_t n) { return Change(g_DebugInstructionCount, n); }
  FakeDebugger& LastTick(int64_t micros) { return Change(g_DebugLastTick, micros); }
  // The strings a watch evaluation pushes.
  FakeDebugger& WatchStrings(const char** strings, int32_t count) {
    Change(g_WatchStrings, strings);
    return Change(g_WatchStringCount, count);
  }
  // The debugger control's own state: the picked instance, the button the
  // last picking saw and the frame-rate sums.
  FakeDebugger& Control(const DebugControlState& state) { return Change(g_DebugControl, state); }
  // The game waits at start for the debugger before its first room.
  FakeDebugger& HoldStart(bool on) { return Change(g_DebugLink.holdStart, Flag(on)); }
  // The profiler's markers around code entries and built-in calls.
  FakeDebugger& ProfilerHooks(void (*push)(int32_t, int32_t), void (*pop)()) {
    Change(g_ProfilerPushHook, push);
    return Change(g_ProfilerPopHook, pop);
  }
};

// Single flags and counters of the interpreter, the event machinery and the
// frame tick that a test puts in a given state, by name, with the rule of
// harness::RunSettings.
class FakeState : public detail::ChainedChanges<FakeState> {
 public:
  // argument_relative.
  FakeState& ArgumentRelative(bool on) { return Change(g_ArgumentRelative, Flag(on)); }
  // A code error is reported and not yet handled.
  FakeState& CodeErrorPending(bool on) { return Change(g_CodeErrorPending, Flag(on)); }
  // An error report was shown.
  FakeState& ErrorShown(bool on) { return Change(g_ErrorShown, Flag(on)); }
  // The last instance read found no instance.
  FakeState& NoInstanceFound(bool on) { return Change(g_NoInstanceFound, Flag(on)); }
  // The last array access was out of range.
  FakeState& ArrayIndexError(bool on) { return Change(g_ArrayIndexError, Flag(on)); }
  // The branch count at which the interpreter next pumps messages.
  FakeState& BranchCount(uint32_t n) { return Change(g_BranchCount, n); }
  // The thread-local slot that marks the thread keeping allocation tags.
  FakeState& MemoryTagSlot(uint32_t slot) { return Change(g_MemTlsIndex, slot); }
  // Run while the runner waits for a program it started.
  FakeState& ProgramWaitHook(void (*hook)()) { return Change(g_ExecuteWaitHook, hook); }
  // The stamp the next event pass hands out.
  FakeState& EventPassStamp(uint64_t stamp) { return Change(g_EventPassStamp, stamp); }
  // Frames left before the display is reset.
  FakeState& DisplayResetCountdown(int32_t frames) { return Change(g_DisplayResetCountdown, frames); }
};

}  // namespace harness
