// The map and list entry points that files, buffers and asynchronous events
// use of the data-structure layer: create, fill, find and destroy maps and
// lists by index, under "DsMutex".
//
// Minimal versions over the shared tables of data/ds_services.h; the
// data-structure layer's own versions replace this file.
#pragma once
#include <cstdint>

class CDS_Map;
class CDS_List;
struct RValue;

// A new empty map / list in the lowest free slot; its index.
int32_t DsMap_Create();
int32_t DsList_Create();
// The map / list of an index, or null.
CDS_Map* DsMap_Get(int32_t index);
CDS_List* DsList_Get(int32_t index);
// Destroys the map / list of an index (nothing for a free or bad index),
// together with the maps and lists its values own (DS_MARK_MAP, DS_MARK_LIST).
void DsMap_Destroy(int32_t index);
void DsList_Destroy(int32_t index);

// A new map holding n keys: after n come n triples (const char* key, double
// real, const char* text); each key holds the text when it is not null, else
// the real. Its index. Callable from any thread.
int32_t DsMap_CreateFromPairs(int32_t n, ...);

// Add a key unless it is present (false then, or for a bad index).
bool DsMap_AddReal(int32_t index, const char* key, double value);
bool DsMap_AddString(int32_t index, const char* key, const char* value);
bool DsMap_AddInt64(int32_t index, const char* key, int64_t value);
// Adds a copy of an arbitrary value under a key.
bool DsMap_AddValue(int32_t index, const char* key, const RValue* value);
// Appends a copy of a value to a list (false for a bad index).
bool DsList_AddValue(int32_t index, const RValue* value);
