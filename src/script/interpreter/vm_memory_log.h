// What the memory log learns from the interpreter: the built-in being called
// and the chain of script positions at an allocation.
#pragma once
#include <cstdint>

struct CVMExec;
struct MemoryLogPosition;

// Fills the memory log's script hooks (a row of the start-up wiring).
void VM_InstallMemoryLogHooks();
bool VM_MemoryLogHooksInstalled();

// The positions of an execution: its code entry at the instruction being
// run, then each enclosing script call frame at its saved position, from the
// innermost outward. Fills at most `capacity` entries; returns the count.
uint32_t VM_MemoryLogPositions(const CVMExec* exec, MemoryLogPosition* out, uint32_t capacity);
