// JSON conversion of maps and lists: json_encode, json_decode and the text
// forms the secure map files use.
#pragma once
#include <cstdint>

struct json_object;

// A JSON object for the map of an index (null when there is none): one
// member per entry, in the map's order; text keys as they are, number keys
// truncated to an integer; nested owned maps and lists as objects and arrays.
json_object* Json_FromMap(int32_t map);
// A JSON array of the elements of a list, or null.
json_object* Json_FromList(int32_t list);
// A new map filled from a JSON object (nested objects and arrays become owned
// maps and lists); its index.
int32_t Json_ToMap(json_object* object);

// Replaces *text (a managed block or null) with the JSON text of the map;
// nothing when the index names no map.
void Json_EncodeMapText(int32_t map, char** text);
// Parses a JSON object text: with a negative map index into a new map (its
// index), else into the map of that index (-1). -1 when the text is not a
// JSON object.
int32_t Json_DecodeIntoMap(const char* text, int32_t map);

// Lets JSON writing turn numbers marked as lists and maps into arrays and
// objects (g_JsonDsListHook, g_JsonDsMapHook).
void Json_InstallDataStructureHooks();
// Registers json_encode and json_decode.
void Json_RegisterFunctions();
