// Value-level access to maps and lists by index that JSON, buffers and the
// asynchronous events need beyond the data-structure service itself: the list
// of an index, and adds of whole values (structures built from JSON keep their
// ownership marks).
#pragma once
#include <cstdint>

#include "data/ds_services.h"

// The list of an index, or null, read under the lock.
CDS_List* DsList_Get(int32_t index);
// Adds a copy of the value under a text key unless the key is present;
// false then, or for a null key or an index that names no map.
bool DsMap_AddValue(int32_t index, const char* key, const RValue* value);
// Appends a copy of the value to the list of the index (false for a bad index).
bool DsList_AddValue(int32_t index, const RValue* value);
