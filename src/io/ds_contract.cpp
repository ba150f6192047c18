// Minimal map and list entry points over the shared data-structure tables.
#include "io/ds_contract.h"

#include <cstdarg>

#include "core/crt_compat.h"
#include "core/rvalue.h"
#include "data/ds_services.h"

namespace {

// A mark bit in the value's kind makes the number the index of an owned structure. The destroy
// functions below call back into this one, so nested maps and lists go with their parent.
void DestroyOwned(const RValue* value) {
  if (value->Kind() != KIND_NUMBER) return;
  if (value->kind & DS_MARK_MAP) DsMap_Destroy(Crt_DoubleToInt32(value->val));
  else if (value->kind & DS_MARK_LIST) DsList_Destroy(Crt_DoubleToInt32(value->val));
}

// One lock spans lookup and insertion, so no other thread can destroy the map in between. The
// temporary key string is released whether or not Add took the key.
bool AddKey(int32_t index, const char* key, const RValue* value) {
  CDsLock lock;
  CDS_Map* map = DsMap_Get(index);
  if (!map || !key) return false;
  RValue k = RValue_MakeUndefined();
  RValue_InitString(&k, key);
  bool added = map->Add(&k, value);
  RValue_Release(&k);
  return added;
}

}  // namespace

int32_t DsMap_Create() {
  CDsLock lock;
  int32_t index = g_DsMaps.NewSlot();
  g_DsMaps.slots[index] = new CDS_Map();
  return index;
}

int32_t DsList_Create() {
  CDsLock lock;
  int32_t index = g_DsLists.NewSlot();
  g_DsLists.slots[index] = new CDS_List();
  return index;
}

// The lock ends with the lookup, so a caller that goes on to use the pointer must hold its own
// CDsLock around both, as DsList_AddValue does.
CDS_Map* DsMap_Get(int32_t index) {
  CDsLock lock;
  return g_DsMaps.Get(index);
}

CDS_List* DsList_Get(int32_t index) {
  CDsLock lock;
  return g_DsLists.Get(index);
}

void DsMap_Destroy(int32_t index) {
  CDsLock lock;
  CDS_Map* map = g_DsMaps.Get(index);
  if (!map) return;
  // The slot is emptied first, so a structure that (wrongly) owns itself is
  // not destroyed twice.
  g_DsMaps.slots[index] = nullptr;
  // Owned structures go before the map is deleted, because their marks and indexes are read from
  // its entries.
  for (CHashIterator<DsMapEntry> it(&map->hash); !it.Done(); it.Next()) DestroyOwned(&it.Value()->value);
  delete map;
}

void DsList_Destroy(int32_t index) {
  CDsLock lock;
  CDS_List* list = g_DsLists.Get(index);
  if (!list) return;
  g_DsLists.slots[index] = nullptr;
  for (int32_t i = 0; i < list->count; ++i) DestroyOwned(&list->values[i]);
  delete list;
}

int32_t DsMap_CreateFromPairs(int32_t n, ...) {
  // The nested create and add calls take this lock again, so it has to be re-entrant.
  CDsLock lock;
  int32_t index = DsMap_Create();
  va_list args;
  va_start(args, n);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = va_arg(args, const char*);
    // Variadic arguments are not converted to the type read here: a caller must pass 0.0, not 0,
    // for an unused real.
    double real = va_arg(args, double);
    const char* text = va_arg(args, const char*);
    if (text) DsMap_AddString(index, key, text);
    else DsMap_AddReal(index, key, real);
  }
  va_end(args);
  return index;
}

bool DsMap_AddReal(int32_t index, const char* key, double value) {
  RValue v = RValue_MakeReal(value);
  return AddKey(index, key, &v);
}

bool DsMap_AddString(int32_t index, const char* key, const char* value) {
  RValue v = RValue_MakeUndefined();
  RValue_InitString(&v, value);
  bool added = AddKey(index, key, &v);
  RValue_Release(&v);
  return added;
}

bool DsMap_AddInt64(int32_t index, const char* key, int64_t value) {
  RValue v = RValue_MakeInt64(value);
  return AddKey(index, key, &v);
}

bool DsMap_AddValue(int32_t index, const char* key, const RValue* value) { return AddKey(index, key, value); }

bool DsList_AddValue(int32_t index, const RValue* value) {
  CDsLock lock;
  CDS_List* list = DsList_Get(index);
  if (!list) return false;
  list->Add(value);
  return true;
}
