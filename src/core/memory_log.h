// The memory log: an optional binary record of every allocation and free of
// the memory manager, with what the program was doing at the time (the
// built-in being called or the innermost allocation tag, and the chain of
// script positions), and free-text events. Opened by "-memlog FILE" on the
// command line; closed otherwise, when each entry point costs one byte test.
//
// The file is a sequence of records {4 ASCII letters, u32 payload length,
// payload}, all numbers little-endian:
//   NAME  the text of the next name index (numbered from 0 in file order;
//         written before the first record that uses it)
//   ALLC  u32 address-high, u32 address-low, u32 size, u32 0, i32 tag index
//         (-1: none), u32 depth, then depth pairs {i32 name index of a code
//         entry, i32 line (-1: unknown)}, innermost first
//   FREE  u32 address-high, u32 address-low
//   EVNT  the event text, at most 511 bytes
// Records are collected in a 1 MB buffer that is appended to the file each
// time it fills, and at process exit.
#pragma once
#include <cstddef>
#include <cstdint>

// Record kinds of MemoryManager_LogBlock.
enum MemoryLogKind : int32_t { MEMLOG_ALLC = 0, MEMLOG_REAL = 1, MEMLOG_FREE = 2 };

// Non-zero while the log is open; the manager builds no record otherwise.
extern uint8_t g_MemLogOpen;

// Opens the log when the process's command line holds "-memlog " (called by
// MemoryManager_Init, before main; the words are read from the system).
void MemoryManager_OpenLog();

// Pushes an allocation tag on the tag-keeping thread and returns the new
// depth; 0 elsewhere and while the log is closed. The text is copied when a
// record first names it, so it need only live until the matching pop.
int32_t MemoryLog_PushTagOpen(const char* tag);
void MemoryLog_PopTagOpen();
inline int32_t MemoryManager_PushTag(const char* tag) { return g_MemLogOpen ? MemoryLog_PushTagOpen(tag) : 0; }
inline void MemoryManager_PopTag() {
  if (g_MemLogOpen) MemoryLog_PopTagOpen();
}
// A free-text event record (printf-style, cut to 511 bytes).
void MemoryManager_LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One block record: kind MEMLOG_ALLC (new address and size), MEMLOG_REAL
// (new and old address, size) or MEMLOG_FREE (old address). Called under the
// memory manager's lock.
void MemoryManager_LogBlock(int32_t kind, const void* oldAddress, const void* newAddress, uint32_t size);
// Appends the buffered records to the file now (under the manager's lock).
void MemoryManager_FlushLog();

// Opens the log from a command-line text: "-memlog " followed by the file
// name, which ends at the next blank (no quoting). Creates the file empty.
// False (and nothing opened) without the option or when a log is open.
bool MemoryLog_OpenFromCommandLine(const char* commandLine);
// Flushes, closes and forgets everything: names, tags, the file name.
void MemoryLog_Close();

// What the log learns from the script layer, which lies above it. Either
// routine may be missing (no built-in name, no positions).
struct MemoryLogPosition {
  const char* codeName;  // code entry name (never null)
  int32_t line;          // source line, -1 when the entry has no line table
};
struct MemoryLogScriptHooks {
  // Name of the built-in function being called, or null outside one.
  const char* (*currentBuiltin)();
  // The script positions: the running code entry at its current position,
  // then each enclosing script call frame from the innermost outward. Fills
  // at most `capacity` entries and returns how many there are (0 when no
  // script code runs).
  uint32_t (*positions)(MemoryLogPosition* out, uint32_t capacity);
};
void MemoryLog_SetScriptHooks(const MemoryLogScriptHooks& hooks);
const MemoryLogScriptHooks& MemoryLog_ScriptHooks();

// The hash names are filed under (MurmurHash3 of the text by default); the
// top bit of its result is ignored. Null restores the default.
using MemoryLogNameHash = uint32_t (*)(const char* text);
void MemoryLog_SetNameHash(MemoryLogNameHash hash);
