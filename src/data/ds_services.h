// The data structures as the rest of the runtime sees them: the tables and
// records (ds_tables.h), the event-map builder and the small C entry points
// through which other subsystems and extension libraries reach maps, lists
// and queues by index, and the comparison epsilon of scripts.
#pragma once
#include <cstdint>

#include "core/rvalue.h"
#include "data/ds_tables.h"
#include "script/value_compare.h"  // the comparison epsilon of scripts

// ---- Event maps ----

// A new map (256 buckets) from n triples (key text, double, value text or
// null): the value is a string of the text when it is not null, else the
// number; a repeated key keeps its first value. Returns its index in the map
// table. Callable from any thread; the slot is taken and filled under the lock.
int32_t DsMap_CreateFromPairs(int32_t n, ...);

// The map of an index (null outside the table or for a free slot), read under
// the lock; the caller that may race with the main thread locks around its use.
CDS_Map* DsMap_Get(int32_t index);
// ds_map_destroy of the index, with its checks and messages.
void DsMap_Destroy(int32_t index);
// Adds key -> number to the map of the index; false for a null key or an
// index that names no map.
bool DsMap_AddRealByIndex(int32_t index, const char* key, double value);

// ---- Queues by index (main thread) ----

int32_t DsQueue_Create();
// n pairs (double, text or null): a string of the text, else the number.
void DsQueue_Enqueue(int32_t queue, int32_t n, ...);
// n pairs (double, pointer or null): a pointer value (not owned), else the number.
void DsQueue_EnqueuePointer(int32_t queue, int32_t n, ...);
void DsQueue_Dequeue(int32_t queue, RValue* out);
int32_t DsQueue_Size(int32_t queue);
void DsQueue_Clear(int32_t queue);

// ---- Map and list service ----
// Each goes through the built-in of the same work, so checks, locking, marks
// and messages are the built-ins'.

int32_t DsMap_Create();
void DsMap_Clear(int32_t map);
void DsMap_AddInt(int32_t map, const char* key, int32_t value);
void DsMap_AddReal(int32_t map, const char* key, double value);
void DsMap_AddInt64(int32_t map, const char* key, uint32_t low, uint32_t high);
void DsMap_AddString(int32_t map, const char* key, const char* text);
void DsMap_AddList(int32_t map, const char* key, int32_t list);
int32_t DsList_Create();
void DsList_Clear(int32_t list);
void DsList_AddInt64(int32_t list, uint32_t low, uint32_t high);
void DsList_AddMap(int32_t list, int32_t map);

// Direct adds for extension libraries on any thread: under the lock, adds
// key -> value when the key is absent; true when added. A null key or an
// index that names no map gives false (and a line on the debug console).
bool DsMap_AddRealDirect(int32_t map, const char* key, double value);
bool DsMap_AddStringDirect(int32_t map, const char* key, const char* text);
// The same with a key made by the caller: a text made once and added to many
// maps is one record, which lookups with it find at once.
bool DsMap_AddKeyed(int32_t map, const RValue* key, const RValue* value);
