// Tables of the run that a test fills by hand, and empties again itself
// before it frees what they point at (so nothing is put back when a scope
// ends, unlike harness::RunSettings): the rooms the run keeps, the carried
// persistent instances, the kept strings of the string built-in variables and
// the built-in variables a test added.
//
//   harness::SetRunRooms({&current, &kept});
//   ...
//   harness::SetRunRooms({});
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/rvalue.h"
#include "core/memory_manager.h"
#include "runner/room_loader.h"
#include "script/variables.h"
#include "world/room_services.h"

namespace harness {

namespace detail {
template <typename T>
void FillPointers(cARRAY_CLASS_NO_DELETE<T>& table, std::initializer_list<T> items) {
  table.SetLength(0);
  if (items.size() == 0) return;
  table.SetLength((int32_t)items.size());
  int32_t i = 0;
  for (T item : items) table.items[i++] = item;
}
}  // namespace detail

// The rooms the run keeps, by room index (the caller keeps them); an empty
// list frees the table.
inline void SetRunRooms(std::initializer_list<CRoom*> rooms) { detail::FillPointers(g_RunRooms, rooms); }

// The persistent instances carried to the next room (the caller keeps them);
// an empty list frees the table.
inline void SetPersistentCarry(std::initializer_list<CInstance*> instances) {
  detail::FillPointers(g_PersistentCarry, instances);
}

// Drops the string a string built-in variable keeps (STRING_VAR_*), as a
// fresh run has none: it then reads as the empty text.
inline void ForgetStringVar(int32_t which) {
  g_StringBuiltinVars[which] = RefString_ReleaseRecord(g_StringBuiltinVars[which]);
}

// Removes the built-in variables added after the first count, with their
// names, so that the registry is as it was when it held count.
inline void DropBuiltinVariables(int32_t count) {
  while (g_BuiltinVarCount > count) {
    --g_BuiltinVarCount;
    if (g_BuiltinVars[g_BuiltinVarCount].nameCopied) MM_Free(const_cast<char*>(g_BuiltinVars[g_BuiltinVarCount].name));
    g_BuiltinVars[g_BuiltinVarCount] = BuiltinVariable{};
  }
}

}  // namespace harness
