// The entry points through which other subsystems, worker threads and
// extension libraries build event maps and reach maps, lists and queues by
// index.
#include "data/ds_services.h"

#include <cmath>
#include <cstdarg>

#include "core/console.h"
#include "data/ds_builtin_support.h"

namespace {

RValue Text(const char* text) {
  RValue v = RValue_MakeUndefined();
  RValue_InitString(&v, text);
  return v;
}

// Calls a built-in routine with no instances; releases the arguments.
void Call(BuiltinRoutine routine, RValue& result, int argc, RValue* args) {
  routine(result, nullptr, nullptr, argc, args);
  for (int i = 0; i < argc; ++i) RValue_Release(&args[i]);
}

void CallNoResult(BuiltinRoutine routine, int argc, RValue* args) {
  RValue result = RValue_MakeReal(0);
  Call(routine, result, argc, args);
  RValue_Release(&result);
}

int32_t NearestInt(const RValue& v) {
  double d = v.Kind() == KIND_NUMBER ? v.val : 0.0;
  return (int32_t)std::lround(d);
}

// The direct adds: under the lock, the map of the index (checked: a stale
// index from another thread must not reach freed memory) gets key -> value
// when the key is absent.
bool AddDirect(int32_t index, const char* key, const RValue* value) {
  if (key == nullptr) return DsMap_AddKeyed(index, nullptr, value);
  RValue k = Text(key);
  bool added = DsMap_AddKeyed(index, &k, value);
  RValue_Release(&k);
  return added;
}

}  // namespace

bool DsMap_AddKeyed(int32_t index, const RValue* key, const RValue* value) {
  CDsLock lock;
  CDS_Map* map = g_DsMaps.Get(index);
  if (map == nullptr || key == nullptr) {
    g_DebugConsole->Output("ds map direct add: no map of index %d\n", index);
    return false;
  }
  return map->Add(key, value);
}

// ---- Event maps ----

int32_t DsMap_CreateFromPairs(int32_t n, ...) {
  // Not reachable by anyone else until it is in the table: filled unlocked.
  CDS_Map* map = new CDS_Map(DS_MAP_DEFAULT_BUCKETS);
  va_list ap;
  va_start(ap, n);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = va_arg(ap, const char*);
    double real = va_arg(ap, double);
    const char* text = va_arg(ap, const char*);
    map->AddPair(key, real, text);
  }
  va_end(ap);
  CDsLock lock;
  return g_DsMaps.Store(map);
}

CDS_Map* DsMap_Get(int32_t index) {
  CDsLock lock;
  if (index < 0 || index >= g_DsMaps.capacity) return nullptr;
  return g_DsMaps.slots[index];
}

void DsMap_Destroy(int32_t index) {
  RValue args[1] = {RValue_MakeReal(index)};
  CallNoResult(ds_map_destroy, 1, args);
}

bool DsMap_AddRealByIndex(int32_t index, const char* key, double value) {
  if (key == nullptr) return false;
  CDsLock lock;  // held for the add too: the map could be destroyed meanwhile
  CDS_Map* map = DsMap_Get(index);
  if (map == nullptr) return false;
  RValue k = Text(key);
  RValue v = RValue_MakeReal(value);
  map->Add(&k, &v);
  RValue_Release(&k);
  return true;
}

// ---- Queues by index ----

int32_t DsQueue_Create() {
  RValue result = RValue_MakeReal(0);
  ds_queue_create(result, nullptr, nullptr, 0, nullptr);
  return NearestInt(result);
}

namespace {

// Enqueues n (double, pointer) pairs; makeValue turns a non-null pointer
// into the value.
template <typename MakeValue>
void EnqueuePairs(int32_t queue, int32_t n, va_list ap, MakeValue makeValue) {
  for (int32_t i = 0; i < n; ++i) {
    double real = va_arg(ap, double);
    void* pointer = va_arg(ap, void*);
    RValue args[2] = {RValue_MakeReal(queue), RValue_MakeReal(real)};
    if (pointer != nullptr) args[1] = makeValue(pointer);
    CallNoResult(ds_queue_enqueue, 2, args);
  }
}

}  // namespace

void DsQueue_Enqueue(int32_t queue, int32_t n, ...) {
  if (queue < 0 || n < 1) return;
  va_list ap;
  va_start(ap, n);
  EnqueuePairs(queue, n, ap, [](void* p) { return Text((const char*)p); });
  va_end(ap);
}

void DsQueue_EnqueuePointer(int32_t queue, int32_t n, ...) {
  if (queue < 0 || n < 1) return;
  va_list ap;
  va_start(ap, n);
  EnqueuePairs(queue, n, ap, [](void* p) {
    RValue v = RValue_MakeUndefined();
    v.ptr = p;  // not owned
    v.kind = KIND_PTR;
    return v;
  });
  va_end(ap);
}

void DsQueue_Dequeue(int32_t queue, RValue* out) {
  if (queue < 0) return;
  RValue args[1] = {RValue_MakeReal(queue)};
  Call(ds_queue_dequeue, *out, 1, args);
}

int32_t DsQueue_Size(int32_t queue) {
  if (queue < 0) return 0;
  RValue result = RValue_MakeReal(0);
  RValue args[1] = {RValue_MakeReal(queue)};
  Call(ds_queue_size, result, 1, args);
  return NearestInt(result);
}

void DsQueue_Clear(int32_t queue) {
  if (queue < 0) return;
  RValue args[1] = {RValue_MakeReal(queue)};
  CallNoResult(ds_queue_clear, 1, args);
}

// ---- Map and list service ----

int32_t DsMap_Create() {
  RValue result = RValue_MakeReal(0);
  ds_map_create(result, nullptr, nullptr, 0, nullptr);
  return NearestInt(result);
}

void DsMap_Clear(int32_t map) {
  RValue args[1] = {RValue_MakeReal(map)};
  CallNoResult(ds_map_clear, 1, args);
}

namespace {

void AddValue(int32_t map, const char* key, RValue value) {
  RValue args[3] = {RValue_MakeReal(map), Text(key), value};
  CallNoResult(ds_map_add, 3, args);
}

}  // namespace

void DsMap_AddInt(int32_t map, const char* key, int32_t value) { AddValue(map, key, RValue_MakeReal(value)); }

void DsMap_AddReal(int32_t map, const char* key, double value) { AddValue(map, key, RValue_MakeReal(value)); }

void DsMap_AddInt64(int32_t map, const char* key, uint32_t low, uint32_t high) {
  AddValue(map, key, RValue_MakeInt64((int64_t)(((uint64_t)high << 32) | low)));
}

void DsMap_AddString(int32_t map, const char* key, const char* text) { AddValue(map, key, Text(text)); }

void DsMap_AddList(int32_t map, const char* key, int32_t list) {
  RValue args[3] = {RValue_MakeReal(map), Text(key), RValue_MakeReal(list)};
  CallNoResult(ds_map_add_list, 3, args);
}

int32_t DsList_Create() {
  RValue result = RValue_MakeReal(0);
  ds_list_create(result, nullptr, nullptr, 0, nullptr);
  return NearestInt(result);
}

namespace {

// The list of an index, or null after the common error.
CDS_List* ListOrReport(int32_t list) {
  CDS_List* l = g_DsLists.Get(list);
  if (l == nullptr) DS_ReportBadIndex();
  return l;
}

}  // namespace

void DsList_Clear(int32_t list) {
  if (CDS_List* l = ListOrReport(list)) l->Clear();
}

void DsList_AddInt64(int32_t list, uint32_t low, uint32_t high) {
  CDS_List* l = ListOrReport(list);
  if (l == nullptr) return;
  RValue v = RValue_MakeInt64((int64_t)(((uint64_t)high << 32) | low));
  l->Add(&v);
}

void DsList_AddMap(int32_t list, int32_t map) {
  CDS_List* l = ListOrReport(list);
  if (l == nullptr) return;
  RValue v = RValue_MakeReal(map);
  l->Add(&v);
  RValue args[2] = {RValue_MakeReal(list), RValue_MakeReal(l->Size() - 1)};
  CallNoResult(ds_list_mark_as_map, 2, args);
}

bool DsMap_AddRealDirect(int32_t map, const char* key, double value) {
  RValue v = RValue_MakeReal(value);
  return AddDirect(map, key, &v);
}

bool DsMap_AddStringDirect(int32_t map, const char* key, const char* text) {
  RValue v = Text(text);
  bool added = AddDirect(map, key, &v);
  RValue_Release(&v);
  return added;
}
