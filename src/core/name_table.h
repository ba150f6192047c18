// A growable table of named slots, as the resource tables keep them until
// their subsystems load real records; a null name is an empty slot.
#pragma once
#include <cstdint>

struct NameTable {
  char** names = nullptr;
  int32_t count = 0;

  bool Exists(int32_t index) const { return index >= 0 && index < count && names[index] != nullptr; }
  // The slot's name, or "<undefined>" for an empty or missing slot.
  const char* GetName(int32_t index) const { return Exists(index) ? names[index] : "<undefined>"; }
  // Index of the first (or last) slot with exactly that name, -1 when none.
  int32_t FindFirst(const char* name) const;
  int32_t FindLast(const char* name) const;
  // Appends a managed copy of the name; returns its index.
  int32_t Add(const char* name);
  void Clear();
};
