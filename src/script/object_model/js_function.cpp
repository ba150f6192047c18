// Function objects: calls of script and native functions, the Arguments
// object of a call, instanceof's default test, the makers of plain,
// function and accessor objects, and the accessor properties through which
// built-in variables appear on instances.
#include <algorithm>
#include <cstring>

#include "script/variables.h"
#include "script/variable_list.h"
#include "core/package_image.h"
#include "script/builtin_table.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_calls.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_exec.h"

KvObjectBase* g_JSObjectPrototype = nullptr;
KvObjectBase* g_JSFunctionPrototype = nullptr;
RValue g_NaNValue = {};

namespace {

bool Profiling() { return g_ProfilerEnabled && g_ProfilerPushHook && g_ProfilerPopHook; }

KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

// A function made inside a call that reads its arguments from its frame may
// read them later through its scope, after the frame is gone: they move into
// an Arguments object of their own now (one the code never sees by name, so
// it needs no callee).
void KeepFrameArguments(KvObjectBase* locals) {
  if (locals->slotCount < 1) return;
  RValue* slot0 = locals->GetSlotRef(0);
  if (slot0->Kind() != KIND_OBJECT || slot0->obj != VM_FrameArgumentsMarker()) return;
  RValue arguments = RValue_MakeUndefined();
  JS_CreateArgumentsObject(&arguments, nullptr, g_ArgumentCount, g_Arguments, true);
  slot0->obj = arguments.obj;
}

}  // namespace

// ---- calls ----

bool JS_HasCallProperty(KvObjectBase* object) {
  if (object == nullptr || object->Properties() == nullptr) return false;
  return object->Properties()->FindByName(Hashed("[[Call_Script]]")) != nullptr ||
         object->Properties()->FindByName(Hashed("[[Call_Cpp]]")) != nullptr;
}

JS_Callee::JS_Callee(KvObjectBase* f) : function(f) {
  if (f == nullptr) return;
  RValue* callScript = JS_OwnNamed(f, Hashed("[[Call_Script]]"));
  if (callScript != nullptr && callScript->Kind() == KIND_PTR) {
    kind = kScript;
    CScript* script = reinterpret_cast<CScript*>(callScript->ptr);
    // The locals object is large enough for every local the script's code names.
    localSlots = g_LocalVarCount;
    if (script != nullptr && script->code != nullptr) {
      entry = script->code;
      localSlots = std::max(localSlots, VM_CallLocalsCount(entry));
    }
    RValue* s = JS_OwnNamed(f, Hashed("[[Scope]]"));
    if (s != nullptr && s->Kind() == KIND_OBJECT) scope = s->obj;
    // A callee that never sees its Arguments object reads its arguments from
    // its frame: the call makes no object for them.
    namesArguments = entry == nullptr || VM_CodeNamesArguments(entry);
  } else if (RValue* callCpp = JS_OwnNamed(f, Hashed("[[Call_Cpp]]"));
             callCpp != nullptr && callCpp->Kind() == KIND_PTR) {
    kind = kNative;
    routine = reinterpret_cast<BuiltinRoutine>(callCpp->ptr);
    RValue* index = JS_OwnNamed(f, Hashed("[[BuiltinIndex]]"));
    // Checked against the table at each call: the table may grow meanwhile.
    if (index != nullptr && index->Kind() == KIND_NUMBER && index->val >= 0 && index->val < 2147483647.0)
      builtinIndex = (int32_t)index->val;
  }
}

namespace {

// A call of the resolved callee. A script function's locals object comes
// from takeLocals() (unset slots, no outer scope), and enter(call) runs its
// code.
template <typename TakeLocals, typename Enter>
[[gnu::always_inline]] inline int32_t CallCallee(const JS_Callee& c, KvObjectBase* self, RValue* result, int32_t argc,
                                                 RValue* args, TakeLocals takeLocals, Enter enter) {
  if (c.kind == JS_Callee::kScript) {
    KvObjectBase* locals = takeLocals();
    if (c.scope != nullptr) locals->outerScope = c.scope;
    KvObjectBase* argumentsObject = VM_FrameArgumentsMarker();
    if (c.namesArguments) {
      RValue arguments = RValue_MakeUndefined();
      JS_CreateArgumentsObject(&arguments, c.function, argc, args, false);
      argumentsObject = arguments.obj;
    }
    CCode* entry = c.entry;
    bool profile = Profiling() && entry != nullptr;
    if (profile) g_ProfilerPushHook(1, entry->index);
    if (entry != nullptr) {
      // The locals are the call's own: freed at its end unless captured.
      enter(VMCall{.self = self, .other = self, .code = entry, .result = result, .locals = locals, .argCount = argc,
                   .args = args, .argumentsObject = argumentsObject, .ownLocals = true});
    } else {
      KvObjectBase_Free(locals);
    }
    if (profile) g_ProfilerPopHook();
  } else if (c.kind == JS_Callee::kNative) {
    CInstance* s = reinterpret_cast<CInstance*>(self);
    // A registered built-in goes through the registry's call, which checks
    // the argument count before the routine reads its arguments.
    if (c.builtinIndex >= 0 && c.builtinIndex < g_BuiltinFunctionCount &&
        g_BuiltinFunctions[c.builtinIndex].routine == c.routine) {
      Builtin_Invoke(&g_BuiltinFunctions[c.builtinIndex], *result, s, s, argc, args);
    } else if (c.routine != nullptr) {
      c.routine(*result, s, s, argc, args);
    }
  }
  return g_JSUnwinding ? 2 : 0;
}

}  // namespace

int32_t JS_Call(KvObjectBase* self, RValue* result, KvObjectBase* function, int32_t argc, RValue* args) {
  if (function == nullptr) return g_JSUnwinding ? 2 : 0;
  JS_Callee callee(function);
  return CallCallee(
      callee, self, result, argc, args, [&callee] { return VM_NewLocals(callee.localSlots); },
      [](const VMCall& call) { VM_Enter(call); });
}

JS_RepeatedCall::JS_RepeatedCall(KvObjectBase* function) : callee_(function), run_(callee_.entry) {}

JS_RepeatedCall::~JS_RepeatedCall() {
  if (kept_.Kind() == KIND_OBJECT) KvObjectBase_FreeLocals(kept_.obj);
}

void JS_RepeatedCall::HoldIn(GcCallbackRoots& roots) { roots.HoldValue(&kept_); }

int32_t JS_RepeatedCall::Call(KvObjectBase* self, RValue* result, int32_t argc, RValue* args) {
  if (callee_.function == nullptr) return g_JSUnwinding ? 2 : 0;
  auto takeLocals = [this] {
    if (kept_.Kind() != KIND_OBJECT) return VM_NewLocals(callee_.localSlots);
    // While the call runs its execution holds the object.
    KvObjectBase* locals = kept_.obj;
    kept_ = RValue_MakeUndefined();
    return locals;
  };
  auto enter = [this](const VMCall& call) {
    if (!run_.Call(call.self, call.result, call.locals, call.argCount, call.args, call.argumentsObject)) return;
    // Nothing captured the locals object: emptied as freeing it and making
    // it again would leave it (the same record, index and count), it serves
    // the next call. One that code gave named properties or a slot map is
    // freed as the end of a call frees it.
    KvObjectBase* locals = call.locals;
    if (locals->slots == nullptr || locals->slotMap != nullptr ||
        (locals->Properties() != nullptr && locals->Properties()->count > 0) || locals->tableIndex < 0 ||
        locals->objectKind != ObjKind_Plain || locals->newSlotKind != KIND_UNSET ||
        locals->slotCount != callee_.localSlots) {
      KvObjectBase_FreeLocals(locals);
      return;
    }
    KvObjectBase_ReleaseSlots(locals->slots, locals->slotCount);
    locals->outerScope = nullptr;
    kept_ = RValue_MakeObject(locals);
  };
  return CallCallee(callee_, self, result, argc, args, takeLocals, enter);
}

int32_t JS_CallValue(KvObjectBase* self, RValue* result, RValue* value, int32_t argc, RValue* args) {
  if (value->Kind() != KIND_OBJECT || value->obj == nullptr) return 1;
  return JS_Call(self, result, value->obj, argc, args);
}

void JS_CreateArgumentsObject(RValue* result, KvObjectBase* function, int32_t argc, RValue* args, bool strict) {
  if (argc < 0) argc = 0;
  KvObjectBase* o = JS_NewObjectOfClass(*result, "Arguments", g_JSObjectPrototype);
  o->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_ArgumentsGetOwnProperty), 0);
  o->AddInt("length", argc, FLAG_CONFIGURABLE | FLAG_WRITABLE);

  RValue length = RValue_MakeUndefined();
  if (function != nullptr) JS_GetProperty(function, &length, "length");
  double l = length.Kind() == KIND_NUMBER ? length.val : 0.0;
  int32_t count = argc;
  // Declared counts beyond what a code entry can have are not believed.
  if (l > argc && l < 65536.0) count = (int32_t)l;
  KvObjectBase* store = KvObjectBase_Alloc(count, KIND_UNDEFINED, false);
  if (o->slotCount >= 2) {
    RValue* cell = o->GetSlotRef(1);
    RValue_Free(cell);
    *cell = RValue_MakeObject(store);
  }
  for (int32_t i = argc - 1; i >= 0; --i) {
    RValue* cell = store->GetSlotRef(i);
    RValue copy;
    RValue_Copy(&copy, &args[i]);
    RValue_Free(cell);
    *cell = copy;
    cell->flags = FLAGS_NEW_VARIABLE;
  }
  if (!strict && function != nullptr) {
    RValue callee = RValue_MakeObject(function);
    callee.flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
    JS_DefineOwnProperty(o, "callee", &callee, false);
  }
}

int32_t JS_DefaultHasInstance(KvObjectBase* function, RValue* value) {
  if (value->Kind() != KIND_OBJECT || value->obj == nullptr) return 0;
  if (function->slotCount < 1) return 2;
  RValue* proto = function->GetSlotRef(0);
  if (proto->Kind() != KIND_OBJECT) return 2;
  KvObjectBase* target = proto->obj;
  RValue* link = JS_OwnNamed(value->obj, Hashed("[[Prototype]]"));
  // Bounded: a prototype chain that loops ends the search.
  for (int32_t n = 0; n < 100000; ++n) {
    if (link == nullptr || link->Kind() != KIND_OBJECT || link->obj == nullptr) return 0;
    if (link->obj == target) return 1;
    link = JS_OwnNamed(link->obj, Hashed("[[Prototype]]"));
  }
  return 0;
}

void JS_AddBuiltinAccessors(KvObjectBase* instance) {
  if (!g_GcEnabled || instance == nullptr) return;
  for (int32_t i = 0; i < g_BuiltinVarCount; ++i) {
    const BuiltinVariable& v = g_BuiltinVars[i];
    if (v.name == nullptr || Variable_IsBuiltinGlobalName(v.name)) continue;
    instance->AddObject(v.name, JS_NewAccessorPair(v.getter, v.setter), FLAG_ENUMERABLE);
  }
}

// ---- makers ----

namespace {

// A text the makers write on every object they make (a property name or a
// class name): one string record, made on first use and kept for the
// process, that every node keyed by the name (every value of the class)
// shares, with its hash worked out when the program is compiled. A property
// name also keeps the instance-variable slot of the name, looked up again
// only when the slot-name tables changed.
struct MadeText {
  HashedName name;
  RefString* record = nullptr;
  int32_t slot = -1;
  uint32_t stamp = 0;
  char** table = nullptr;
  int32_t count = -1;

  explicit constexpr MadeText(HashedName n) : name(n) {}

  RefString* Record() {
    if (record == nullptr) {
      record = RefString_Create(name.text);
      record->hash = (uint32_t)name.hash;
    }
    return record;
  }
  RValue Value() {
    RefString* r = Record();
    r->count += 1;
    return RValue_MakeString(r);
  }
  // The instance-variable slot of the name (the variables of every object
  // but the global one), -1 when none.
  int32_t Slot() {
    uint32_t now = Variable_SlotNamesStamp();
    if (stamp != now || table != g_InstanceVarNames || count != g_InstanceVarNameCount) {
      slot = Variable_FindInstanceSlot(name.text);
      stamp = now;
      table = g_InstanceVarNames;
      count = g_InstanceVarNameCount;
    }
    return slot;
  }
};

MadeText s_Prototype{Hashed("[[Prototype]]")};
MadeText s_Class{Hashed("[[Class]]")};
MadeText s_Extensible{Hashed("[[Extensible]]")};
MadeText s_GetOwnProperty{Hashed("[[GetOwnProperty]]")};
MadeText s_Delete{Hashed("[[Delete]]")};
MadeText s_DefineOwnProperty{Hashed("[[DefineOwnProperty]]")};
MadeText s_CallCpp{Hashed("[[Call_Cpp]]")};
MadeText s_HasInstance{Hashed("[[HasInstance]]")};
MadeText s_Scope{Hashed("[[Scope]]")};
MadeText s_FormalParameters{Hashed("[[FormalParameters]]")};
MadeText s_Code{Hashed("[[Code]]")};
MadeText s_CallScript{Hashed("[[Call_Script]]")};
MadeText s_Length{Hashed("length")};
MadeText s_Construct{Hashed("[[Construct]]")};
MadeText s_Constructor{Hashed("constructor")};
MadeText s_ObjectClass{Hashed("Object")};
MadeText s_FunctionClass{Hashed("Function")};

MadeText s_CallCppBuiltin{Hashed("[[Call_Cpp_Builtin]]")};
MadeText s_BuiltinIndex{Hashed("[[BuiltinIndex]]")};

MadeText* const kMadeTexts[] = {&s_Prototype, &s_Class,           &s_Extensible, &s_GetOwnProperty,
                                &s_Delete,    &s_DefineOwnProperty, &s_CallCpp,    &s_HasInstance,
                                &s_Scope,     &s_FormalParameters, &s_Code,       &s_CallScript,
                                &s_Length,    &s_Construct,        &s_Constructor, &s_ObjectClass,
                                &s_FunctionClass, &s_CallCppBuiltin, &s_BuiltinIndex};

// Writes the properties of an object just made, in the order the typed
// setters would (so the list's order is theirs), straight into their cells:
// the object's list is empty, each name is written once, and every write
// is one the setters would make (Allowed says when they would).
class NewObjectWriter {
 public:
  // Which of the writes are made: all, only those that go to a slot (an
  // instance variable of the name), or only those that go to the list (and
  // those to a slot still unset, for a name that became a variable since).
  enum Part { AllNames, SlotNames, ListNames };

  // o: an object just made (KvObjectBase_Alloc), so no property of it has a node yet.
  explicit NewObjectWriter(KvObjectBase* o, Part part = AllNames) : o_(o), part_(part) {
    // The slot writes leave a list that waits as it is.
    if (part_ == SlotNames) return;
    if (o_->Properties() == nullptr) o_->Properties() = new CVariableList();
  }

  // Whether the typed setters would write every property of a new object
  // whose first property is "[[Prototype]]" = prototype: the object counts
  // as extensible through the prototype (its own "[[GetOwnProperty]]" the
  // default one, its own "[[Extensible]]" a number other than 0) until its
  // own "[[Extensible]]" is written. Otherwise the setters are asked.
  static bool Allowed(KvObjectBase* prototype) {
    if (s_Prototype.Slot() >= 0 || s_Extensible.Slot() >= 0 || s_GetOwnProperty.Slot() >= 0) return false;
    if (prototype == nullptr) return true;
    const CVariableList* list = prototype->Properties();
    if (list == nullptr) return false;
    // The two nodes of the prototypes last asked, while their lists keep
    // their shape (their values are read anew each time).
    struct Found {
      const CVariableList* list;
      uint64_t shape;
      VariableNode* routine;
      VariableNode* flag;
    };
    static Found s_found[2] = {};
    static int32_t s_older = 0;
    int32_t at = s_found[0].list == list ? 0 : s_found[1].list == list ? 1 : s_older;
    Found* found = &s_found[at];
    if (found->list != list || found->shape != list->shape) {
      *found = {list, list->shape, list->FindByName(s_GetOwnProperty.name), list->FindByName(s_Extensible.name)};
    }
    s_older = 1 - at;
    VariableNode* routine = found->routine;
    if (routine == nullptr || routine->value.Kind() != KIND_PTR ||
        routine->value.ptr != reinterpret_cast<void*>(&JS_DefaultGetOwnProperty)) {
      return false;
    }
    VariableNode* flag = found->flag;
    return flag != nullptr && flag->value.Kind() == KIND_NUMBER && !(flag->value.val == 0.0);
  }

  void Object(MadeText& name, KvObjectBase* value, uint32_t flags) {
    RValue v = RValue_MakeObject(value);
    Put(name, v, flags);
  }
  void Pointer(MadeText& name, const void* value, uint32_t flags) {
    RValue v;
    v.v64 = 0;
    v.ptr = const_cast<void*>(value);
    v.kind = KIND_PTR;
    Put(name, v, flags);
  }
  void Number(MadeText& name, double value, uint32_t flags) { Put(name, RValue_MakeReal(value), flags); }
  void Text(MadeText& name, MadeText& text, uint32_t flags) { Put(name, text.Value(), flags); }
  // "[[Prototype]]", "[[Class]]" and "[[Extensible]]" as JS_InitObjectBasics
  // writes them (className: a string value whose reference moves in).
  void Basics(RValue className, KvObjectBase* prototype) {
    Object(s_Prototype, prototype, 0);
    Put(s_Class, className, 0);
    Number(s_Extensible, 1.0, 0);
  }
  // The three default routines JS_NewObject gives every plain object.
  void DefaultRoutines() {
    Pointer(s_GetOwnProperty, reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
    Pointer(s_Delete, reinterpret_cast<void*>(&JS_DefaultDelete), 0);
    Pointer(s_DefineOwnProperty, reinterpret_cast<void*>(&JS_DefaultDefineOwnProperty), 0);
  }

 private:
  void Put(MadeText& name, RValue value, uint32_t flags) {
    RValue* cell;
    int32_t slot = name.Slot();
    const bool slotted = slot >= 0 && slot < o_->slotCount;
    // A name that became an instance variable after the slot writes were
    // made is still written once, into its slot.
    const bool missed = part_ == ListNames && slotted && IsUnsetCell(o_->slots != nullptr ? &o_->slots[slot] : o_->FindMapSlot(slot));
    if (part_ != AllNames && !missed && slotted != (part_ == SlotNames)) {
      value.flags = 0;  // the writers leave it unset; a pointer value is never owned here
      RValue_Free(&value);
      return;
    }
    if (slotted) {
      cell = o_->GetSlotRef(slot);
      RValue_Free(cell);
    } else {
      VariableNode* node = VariableNode_CreateWithKey(name.Record(), name.name.hash);
      o_->Properties()->Link(node);
      cell = &node->value;
    }
    *cell = value;
    cell->flags = flags;
  }

  static bool IsUnsetCell(const RValue* cell) { return cell == nullptr || cell->Kind() == KIND_UNSET; }

  KvObjectBase* o_;
  Part part_;
};

// The internal properties JS_NewObject gives a plain object.
void WritePlainObject(KvObjectBase* o) {
  NewObjectWriter w(o);
  w.Basics(s_ObjectClass.Value(), g_JSObjectPrototype);
  w.DefaultRoutines();
}

}  // namespace

void JS_PrepareMadeTexts() {
  for (MadeText* t : kMadeTexts) t->Record();
}

void JS_NewObject(RValue& result, CInstance*, CInstance*, int, RValue*) {
  if (NewObjectWriter::Allowed(g_JSObjectPrototype)) {
    // Most objects are only read and written through their variables: the
    // internal properties wait for the first touch of the list.
    KvObjectBase* o = VM_CreateObject(&result, false);
    result.flags = 0;
    o->lazyProperties = LazyFill_PlainObject;
    return;
  }
  KvObjectBase* o = VM_CreateObject(&result);
  result.flags = 0;
  JS_InitObjectBasics(o, "Object", g_JSObjectPrototype);
  o->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
  o->AddPointer("[[Delete]]", reinterpret_cast<void*>(&JS_DefaultDelete), 0);
  o->AddPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultDefineOwnProperty), 0);
}

void JS_InitObjectBasics(KvObjectBase* object, const char* className, KvObjectBase* prototype) {
  object->AddObject("[[Prototype]]", prototype, 0);
  object->AddString("[[Class]]", className, 0);
  object->AddBool("[[Extensible]]", true, 0);
}

KvObjectBase* JS_NewObjectOfClass(RValue& result, const char* className, KvObjectBase* prototype) {
  if (NewObjectWriter::Allowed(g_JSObjectPrototype)) {
    KvObjectBase* o = VM_CreateObject(&result);
    result.flags = 0;
    NewObjectWriter w(o);
    RValue name = std::strcmp(className, "Function") == 0 ? s_FunctionClass.Value()
                  : std::strcmp(className, "Object") == 0 ? s_ObjectClass.Value()
                                                            : RValue_MakeString(RefString_Create(className));
    w.Basics(name, prototype);
    w.DefaultRoutines();
    return o;
  }
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
  JS_InitObjectBasics(result.obj, className, prototype);
  return result.obj;
}

void JS_AddInstancePrototype(KvObjectBase* owner, uint32_t constructorFlags, uint32_t slotFlags) {
  if (owner->slotCount < 1) return;
  KvObjectBase* proto = KvObjectBase_Alloc(g_InstanceVarCount, KIND_UNSET, false);
  // Neither write meets a prototype chain that could refuse it.
  if (NewObjectWriter::Allowed(nullptr)) {
    NewObjectWriter w(proto);
    w.Object(s_Constructor, owner, constructorFlags);
    w.Object(s_Prototype, g_JSObjectPrototype, 0);
  } else {
    proto->AddObject("constructor", owner, constructorFlags);
    proto->AddObject("[[Prototype]]", g_JSObjectPrototype, 0);
  }
  JS_SetSlotObject(owner, 0, proto, slotFlags);
}

namespace {

// The function object of a native routine or a built-in variable's routine,
// its "[[Construct]]" JS_NewObject when constructible.
KvObjectBase* NewNative(MadeText& callName, void* routine, int32_t length, bool constructible) {
  RValue v;
  KvObjectBase* f = VM_CreateObject(&v);
  if (NewObjectWriter::Allowed(g_JSFunctionPrototype)) {
    NewObjectWriter w(f);
    w.Basics(s_FunctionClass.Value(), g_JSFunctionPrototype);
    w.Pointer(callName, routine, 0);
    w.Pointer(s_HasInstance, reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
    if (constructible) w.Pointer(s_Construct, reinterpret_cast<void*>(&JS_NewObject), 0);
    w.Number(s_Length, length, 0);
    return f;
  }
  JS_InitObjectBasics(f, "Function", g_JSFunctionPrototype);
  f->AddPointer(callName.name.text, routine, 0);
  f->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  if (constructible) f->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_NewObject), 0);
  f->AddInt("length", length, 0);
  return f;
}

}  // namespace

KvObjectBase* JS_NewNativeFunction(BuiltinRoutine routine, int32_t length, bool constructible) {
  return NewNative(s_CallCpp, reinterpret_cast<void*>(routine), length, constructible);
}

KvObjectBase* JS_NewBuiltinFunctionObject(void* routine, int32_t length) {
  return NewNative(s_CallCppBuiltin, routine, length, true);
}

KvObjectBase* JS_NewRegisteredFunction(int32_t index, BuiltinRoutine routine, int32_t length) {
  RValue v;
  if (NewObjectWriter::Allowed(g_JSObjectPrototype)) {
    NewObjectWriter w(VM_CreateObject(&v));
    w.Basics(s_FunctionClass.Value(), g_JSFunctionPrototype);
    w.DefaultRoutines();
    w.Pointer(s_CallCpp, reinterpret_cast<void*>(routine), 0);
    w.Pointer(s_HasInstance, reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
    w.Number(s_Length, length, 0);
    w.Number(s_BuiltinIndex, index, 0);
    return v.obj;
  }
  KvObjectBase* f = JS_NewObjectOfClass(v, "Function", g_JSFunctionPrototype);
  f->AddPointer("[[Call_Cpp]]", reinterpret_cast<void*>(routine), 0);
  f->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  f->AddInt("length", length, 0);
  f->AddReal("[[BuiltinIndex]]", index, 0);
  return f;
}

KvObjectBase* JS_NewAccessorPair(BuiltinVarGetter getter, BuiltinVarSetter setter) {
  KvObjectBase* pair = KvObjectBase_Alloc(2, KIND_UNSET, false);
  pair->objectKind = ObjKind_Accessor;
  void* routines[2] = {reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
  for (int32_t i = 0; i < 2; ++i) {
    if (routines[i] == nullptr) continue;
    RValue* cell = pair->GetSlotRef(i);
    cell->v64 = 0;
    cell->obj = JS_NewBuiltinFunctionObject(routines[i], i);
    cell->flags = 0;
    cell->kind = KIND_ACCESSOR;
  }
  return pair;
}

namespace {

// What JS_NewObjectOfClass and the setters of JS_NewScriptFunction's general
// path leave, written at once into the function's empty list: JS_NewObject's
// properties with the function's prototype and class put in place of the
// plain object's.
void WriteScriptFunction(KvObjectBase* f, CScript* script, KvObjectBase* scope,
                         NewObjectWriter::Part part = NewObjectWriter::AllNames) {
  NewObjectWriter w(f, part);
  w.Basics(s_FunctionClass.Value(), g_JSFunctionPrototype);
  w.DefaultRoutines();
  w.Pointer(s_CallCpp, nullptr, 0);
  w.Pointer(s_HasInstance, reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  w.Object(s_Scope, scope, 0);
  w.Pointer(s_FormalParameters, nullptr, 0);
  w.Pointer(s_Code, script->code, 0);
  w.Pointer(s_CallScript, script, 0);
  w.Number(s_Length, script->code ? script->code->argCount : 0, 0);
  w.Pointer(s_Construct, reinterpret_cast<void*>(&JS_ConstructScriptFunction), 0);
}

}  // namespace

void JS_FillLazyProperties(KvObjectBase* object, uint8_t kind) {
  if (kind == LazyFill_Namespace) {
    JS_FillNamespace(object);
  } else if (kind == LazyFill_PlainObject) {
    WritePlainObject(object);
  } else if (kind == LazyFill_ScriptFunction) {
    CScript* script = static_cast<CScript*>(object->lazyCode);
    KvObjectBase* scope = object->lazyScope;
    // The slot writes, when they still wait, need what the function keeps.
    if (object->lazySlots == 0) {
      object->lazyCode = nullptr;
      object->lazyScope = nullptr;
    }
    WriteScriptFunction(object, script, scope, NewObjectWriter::ListNames);
  }
}

void JS_FillLazySlots(KvObjectBase* f) {
  CScript* script = static_cast<CScript*>(f->lazyCode);
  KvObjectBase* scope = f->lazyScope;
  if (f->lazyProperties == LazyFill_None) {
    f->lazyCode = nullptr;
    f->lazyScope = nullptr;
  }
  if (script == nullptr) return;
  WriteScriptFunction(f, script, scope, NewObjectWriter::SlotNames);
  JS_AddInstancePrototype(f, FLAG_CONFIGURABLE | FLAG_WRITABLE, FLAG_CONFIGURABLE | FLAG_WRITABLE);
}

void JS_NewScriptFunction(RValue* result, int32_t scriptIndex) {
  CScript* script = Script_Get(scriptIndex);
  if (script == nullptr) return;
  if (NewObjectWriter::Allowed(g_JSObjectPrototype)) {
    KvObjectBase* f = VM_CreateObject(result, false);
    result->flags = 0;
    KvObjectBase* scope = nullptr;
    CVMExec* exec = g_CurrentVMExec;
    if (exec != nullptr && VM_Locals(exec) != nullptr) {
      KeepFrameArguments(exec->locals);
      scope = exec->locals;
      exec->captureCount += 1;
    }
    // Most method values are only called: the internal properties wait for
    // the first read of the list, and the slot writes (the prototype object,
    // and those names that are instance variables, such as "length" in many
    // packages) for the first look at the slot map. Slots take no part in
    // the list's order. A record reused with a slot array writes its slots now.
    f->lazyCode = script;
    f->lazyScope = scope;
    f->lazyProperties = LazyFill_ScriptFunction;
    if (f->slots == nullptr && f->slotMap == nullptr) {
      f->lazySlots = 1;
    } else {
      JS_FillLazySlots(f);
    }
    return;
  }
  KvObjectBase* f = JS_NewObjectOfClass(*result, "Function", g_JSFunctionPrototype);
  f->AddPointer("[[Call_Cpp]]", nullptr, 0);
  f->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  CVMExec* exec = g_CurrentVMExec;
  if (exec != nullptr && VM_Locals(exec) != nullptr) {
    KeepFrameArguments(exec->locals);
    f->AddObject("[[Scope]]", exec->locals, 0);
    // The creating call's locals now outlive it: the collector reclaims them.
    exec->captureCount += 1;
  } else {
    f->AddObject("[[Scope]]", nullptr, 0);
  }
  f->AddPointer("[[FormalParameters]]", nullptr, 0);
  f->AddPointer("[[Code]]", script->code, 0);
  f->AddPointer("[[Call_Script]]", script, 0);
  f->AddInt("length", script->code ? script->code->argCount : 0, 0);
  f->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_ConstructScriptFunction), 0);
  JS_AddInstancePrototype(f, FLAG_CONFIGURABLE | FLAG_WRITABLE, FLAG_CONFIGURABLE | FLAG_WRITABLE);
}

void JS_ConstructScriptFunction(RValue& result, CInstance* function, CInstance*, int argc, RValue* args) {
  KvObjectBase* f = AsObject(function);
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
  KvObjectBase* o = result.obj;
  RValue* proto = f->slotCount >= 1 ? f->GetSlotRef(0) : nullptr;
  if (proto != nullptr && proto->Kind() == KIND_OBJECT) {
    o->AddObject("[[Prototype]]", proto->obj, 0);
  } else {
    o->AddNull("[[Prototype]]", 0);
  }
  if (JS_OwnNamed(f, Hashed("[[Call_Script]]")) != nullptr) {
    RValue dropped = RValue_MakeUndefined();
    JS_Call(o, &dropped, f, argc, args);
    RValue_Free(&dropped);
  }
}
