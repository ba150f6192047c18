// The built-ins over stacks, queues and priority queues. The eight they share
// (create, destroy, clear, copy, size, empty, write, read) are one template
// over the kind.
#include "data/ds_builtin_support.h"

namespace {

// The primary template is declared but has no body, so each kind needs its own specialisation
// below. A further kind used with the shared routines without one would fail to build rather than
// reach a wrong table.
template <typename T>
DsTable<T>& TableOf();
template <>
DsTable<CDS_Stack>& TableOf<CDS_Stack>() { return g_DsStacks; }
template <>
DsTable<CDS_Queue>& TableOf<CDS_Queue>() { return g_DsQueues; }
template <>
DsTable<CDS_Priority>& TableOf<CDS_Priority>() { return g_DsPriorities; }

// The arguments are ignored. The table takes over the new structure, and the script gets only the
// index it was stored under, as a number.
template <typename T>
void Create(RValue& result, CInstance*, CInstance*, int, RValue*) {
  DS_ReturnReal(result, TableOf<T>().Store(new T()));
}

template <typename T>
void Destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t index = Arg_Int32(args, 0);
  // The table itself says whether the index named a live structure, so no separate lookup comes
  // first; false leads to the common error.
  if (!TableOf<T>().Destroy(index)) DS_ReportBadIndex();
}

template <typename T>
void Clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (T* s = DS_ArgStructure(TableOf<T>(), args, 0)) s->Clear();
}

template <typename T>
void Copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // Argument 0 is the destination and argument 1 the source. The destination is looked up first,
  // and when either index gives null the destination keeps its contents.
  T* destination = DS_ArgStructure(TableOf<T>(), args, 0);
  if (destination == nullptr) return;
  if (T* source = DS_ArgStructure(TableOf<T>(), args, 1)) destination->Copy(source);
}

template <typename T>
void Size(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // With an index that gives null, result keeps what the caller put there. DsQueue_Size relies on
  // this: it starts result at 0, so such a queue counts as size 0.
  if (T* s = DS_ArgStructure(TableOf<T>(), args, 0)) DS_ReturnReal(result, s->Size());
}

template <typename T>
void Empty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (T* s = DS_ArgStructure(TableOf<T>(), args, 0)) DS_ReturnReal(result, s->Empty() ? 1 : 0);
}

template <typename T>
void Write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (T* s = DS_ArgStructure(TableOf<T>(), args, 0)) DS_ReturnText(result, s->Write());
}

// The legacy flag of the stack and queue readers is an integer above 0; the
// priority queue's is a boolean (above 0.5).
template <typename T>
bool LegacyFlag(RValue* args) {
  return Arg_Int32(args, 2) > 0;
}
template <>
bool LegacyFlag<CDS_Priority>(RValue* args) {
  return Arg_Bool(args, 2);
}

template <typename T>
void Read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  T* s = DS_ArgStructure(TableOf<T>(), args, 0);
  if (s == nullptr) return;
  const char* text = Arg_Text(args, 1);
  // The count is tested before the flag is read, because the reader is registered with 2 to 3
  // arguments and args[2] exists only with 3. Without the flag the text is read as not legacy.
  bool legacy = argc == 3 && LegacyFlag<T>(args);
  // A null text leaves the structure untouched and reports nothing. Otherwise the outcome of Read
  // goes straight to the reporter; WrongId and Damaged both mean that nothing changed.
  if (text != nullptr) DS_ReportDamagedText(s->Read(text, legacy));
}

// ---- Stack ----

void ds_stack_push(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  // The routine is registered with a minimum of 0 arguments, so the count is checked here before
  // args[0] is touched. An index without any value is reported as a bad index, whereas
  // ds_queue_enqueue accepts that and adds nothing.
  CDS_Stack* stack = argc >= 2 ? g_DsStacks.Get(Arg_Int32(args, 0)) : nullptr;
  if (stack == nullptr) {
    DS_ReportBadIndex();
    return;
  }
  // Values go on in argument order, so the last one ends on top: pushing 1, 2, 3 makes the next
  // pop give 3.
  for (int i = 1; i < argc; ++i) stack->Push(&args[i]);
}

void ds_stack_pop(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDS_Stack* stack = DS_ArgStructure(g_DsStacks, args, 0);
  if (stack == nullptr) return;
  // Pop returns a pointer into the stack's own array, not a copy. The value must therefore reach
  // result before the slot is released below; the other order would read a released value.
  RValue* top = stack->Pop();
  DS_ReturnValue(result, top);
  if (top == nullptr) return;
  // The vacated slot lets go of its value at once rather than at a later push.
  RValue_Release(top);
}

void ds_stack_top(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Stack* stack = DS_ArgStructure(g_DsStacks, args, 0)) DS_ReturnValue(result, stack->Top());
}

// ---- Queue ----

}  // namespace

void ds_queue_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  Create<CDS_Queue>(result, self, other, argc, args);
}

void ds_queue_size(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  Size<CDS_Queue>(result, self, other, argc, args);
}

void ds_queue_clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  Clear<CDS_Queue>(result, self, other, argc, args);
}

void ds_queue_enqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) {
    DS_ReportBadIndex();
    return;
  }
  CDS_Queue* queue = DS_ArgStructure(g_DsQueues, args, 0);
  if (queue == nullptr) return;
  // Values join in argument order, so the first one given is the first to leave. DsQueue_Enqueue
  // calls this once per pair, with one value each time.
  for (int i = 1; i < argc; ++i) queue->Enqueue(&args[i]);
}

void ds_queue_dequeue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The pointer is to the old head's slot, which still holds the value while it is copied to
  // result; for an empty queue it is null.
  if (CDS_Queue* queue = DS_ArgStructure(g_DsQueues, args, 0)) DS_ReturnValue(result, queue->Dequeue());
}

namespace {

void ds_queue_head(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Queue* queue = DS_ArgStructure(g_DsQueues, args, 0)) DS_ReturnValue(result, queue->Head());
}

// The queue's tail field is one past the last value, so with head 2 and tail 5 this reads slot 4
// and ds_queue_head reads slot 2. Neither removes anything.
void ds_queue_tail(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Queue* queue = DS_ArgStructure(g_DsQueues, args, 0)) DS_ReturnValue(result, queue->Tail());
}

// ---- Priority queue ----

void ds_priority_add(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The value comes before its priority in the script's arguments, and ds_priority_change_priority
  // keeps the same order.
  if (CDS_Priority* p = DS_ArgStructure(g_DsPriorities, args, 0)) p->Add(&args[1], &args[2]);
}

void ds_priority_change_priority(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Priority* p = DS_ArgStructure(g_DsPriorities, args, 0)) p->ChangePriority(&args[1], &args[2]);
}

void ds_priority_find_priority(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Priority* p = DS_ArgStructure(g_DsPriorities, args, 0)) DS_ReturnValue(result, p->FindPriority(&args[1]));
}

void ds_priority_delete_value(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Priority* p = DS_ArgStructure(g_DsPriorities, args, 0)) p->DeleteValue(&args[1]);
}

// Unlike the delete forms further down, the two find routines leave the entry in the queue.
void ds_priority_find_min(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Priority* p = DS_ArgStructure(g_DsPriorities, args, 0)) DS_ReturnValue(result, p->FindMin());
}

void ds_priority_find_max(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Priority* p = DS_ArgStructure(g_DsPriorities, args, 0)) DS_ReturnValue(result, p->FindMax());
}

// The delete forms hand back the removed value without its marks, or the
// number 0 when the queue is empty.
template <void (CDS_Priority::*Delete)(RValue*)>
void DeleteExtreme(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The member function is a template argument, so each use becomes a separate plain function with
  // the signature the table needs. When the lookup gives null, result is left as it was.
  if (CDS_Priority* p = DS_ArgStructure(g_DsPriorities, args, 0)) {
    (p->*Delete)(&result);
    // Only the two ownership bits are cleared; the rest of the kind word stays, so the value keeps
    // its type.
    result.kind &= ~(DS_MARK_LIST | DS_MARK_MAP);
  }
}

// Each row holds the script name, the routine, the least and the most arguments, and the flag.
// Push takes any number from 0 up, which is why it checks argc itself.
const BuiltinDef kStackFunctions[] = {
    {"ds_stack_create", Create<CDS_Stack>, 0, 0, BUILTIN_FLAG_1},
    {"ds_stack_destroy", Destroy<CDS_Stack>, 1, 1, BUILTIN_FLAG_1},
    {"ds_stack_clear", Clear<CDS_Stack>, 1, 1, BUILTIN_FLAG_1},
    {"ds_stack_copy", Copy<CDS_Stack>, 2, 2, BUILTIN_FLAG_1},
    {"ds_stack_size", Size<CDS_Stack>, 1, 1, BUILTIN_FLAG_1},
    {"ds_stack_empty", Empty<CDS_Stack>, 1, 1, BUILTIN_FLAG_1},
    {"ds_stack_push", ds_stack_push, 0, BUILTIN_ARGS_ANY, BUILTIN_FLAG_1},
    {"ds_stack_pop", ds_stack_pop, 1, 1, BUILTIN_FLAG_1},
    {"ds_stack_top", ds_stack_top, 1, 1, BUILTIN_FLAG_1},
    {"ds_stack_write", Write<CDS_Stack>, 1, 1, BUILTIN_FLAG_1},
    {"ds_stack_read", Read<CDS_Stack>, 2, 3, BUILTIN_FLAG_1},
};

const BuiltinDef kQueueFunctions[] = {
    {"ds_queue_create", ds_queue_create, 0, 0, BUILTIN_FLAG_1},
    {"ds_queue_destroy", Destroy<CDS_Queue>, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_clear", ds_queue_clear, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_copy", Copy<CDS_Queue>, 2, 2, BUILTIN_FLAG_1},
    {"ds_queue_size", ds_queue_size, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_empty", Empty<CDS_Queue>, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_enqueue", ds_queue_enqueue, 0, BUILTIN_ARGS_ANY, BUILTIN_FLAG_1},
    {"ds_queue_dequeue", ds_queue_dequeue, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_head", ds_queue_head, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_tail", ds_queue_tail, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_write", Write<CDS_Queue>, 1, 1, BUILTIN_FLAG_1},
    {"ds_queue_read", Read<CDS_Queue>, 2, 3, BUILTIN_FLAG_1},
};

// These routines do not look at argc, except for the optional flag of read, so the least count in
// a row must cover every argument its routine reads: 3 for add, which uses args[0] to args[2].
const BuiltinDef kPriorityFunctions[] = {
    {"ds_priority_create", Create<CDS_Priority>, 0, 0, BUILTIN_FLAG_1},
    {"ds_priority_destroy", Destroy<CDS_Priority>, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_clear", Clear<CDS_Priority>, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_copy", Copy<CDS_Priority>, 2, 2, BUILTIN_FLAG_1},
    {"ds_priority_size", Size<CDS_Priority>, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_empty", Empty<CDS_Priority>, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_add", ds_priority_add, 3, 3, BUILTIN_FLAG_1},
    {"ds_priority_change_priority", ds_priority_change_priority, 3, 3, BUILTIN_FLAG_1},
    {"ds_priority_find_priority", ds_priority_find_priority, 2, 2, BUILTIN_FLAG_1},
    {"ds_priority_delete_value", ds_priority_delete_value, 2, 2, BUILTIN_FLAG_1},
    {"ds_priority_find_min", ds_priority_find_min, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_find_max", ds_priority_find_max, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_delete_min", DeleteExtreme<&CDS_Priority::DeleteMin>, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_delete_max", DeleteExtreme<&CDS_Priority::DeleteMax>, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_write", Write<CDS_Priority>, 1, 1, BUILTIN_FLAG_1},
    {"ds_priority_read", Read<CDS_Priority>, 2, 3, BUILTIN_FLAG_1},
};

}  // namespace

// The tables are local to this file, so these three functions are what hands them to the registry.
void DsStack_RegisterFunctions() { Builtins_Register(kStackFunctions); }
void DsQueue_RegisterFunctions() { Builtins_Register(kQueueFunctions); }
void DsPriority_RegisterFunctions() { Builtins_Register(kPriorityFunctions); }
