/*
 * Finds maps and lists by index under CDsLock. DsList_Get's lock ends at its return, so callers
 * use the list without it.
 */
#include "io/ds_value_access.h"

#include "data/ds_map.h"

CDS_List* DsList_Get(int32_t index) {
  CDsLock lock;
  return g_DsLists.Get(index);
}

bool DsMap_AddValue(int32_t index, const char* key, const RValue* value) {
  CDsLock lock;
  CDS_Map* map = g_DsMaps.Get(index);
  if (!map || !key) return false;
  // Add takes keys as values, hence this temporary.
  RValue k = RValue_MakeUndefined();
  RValue_InitString(&k, key);
  bool added = map->Add(&k, value);
  RValue_Release(&k);
  return added;
}

bool DsList_AddValue(int32_t index, const RValue* value) {
  CDsLock lock;
  CDS_List* list = g_DsLists.Get(index);
  if (!list) return false;
  list->Add(value);
  return true;
}
