// The table of script names by script index: what the name look-ups of the
// function registry and the script built-ins search. The script loader fills it.
#pragma once
#include <cstdint>

// Managed copies of the names, null for an index that holds no script.
extern char** g_ScriptNames;
extern int32_t g_ScriptCount;

// Makes the table n entries long; new entries are empty, entries past n are freed.
void ScriptNames_Resize(int32_t count);
// Stores a managed copy of the name at the index (null empties it). Ignored
// outside the table.
void ScriptNames_Set(int32_t index, const char* name);
// Frees every name and the table.
void ScriptNames_FreeAll();

// Index of the script with exactly that name, searching from the last index
// down (so the highest index wins); -1 when none.
int32_t Script_Find(const char* name);
// Lets constant look-ups find scripts by name.
void ScriptNames_RegisterNameFinder();
// The stored name, or "<undefined>" for an index without a script.
const char* Script_GetName(int32_t index);
