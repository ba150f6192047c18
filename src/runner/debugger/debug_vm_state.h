// What the debugger reads of the game: values, instances, script objects,
// locals, globals, the call stack, the room's instances, data structures,
// buffers, images, the graphics state and surfaces; the edits of
// data-structure elements; the game-structure reply; and the handles under
// which code, script objects and arrays travel on the wire.
#pragma once
#include <cstdint>

#include "core/rvalue.h"

class CInstance;
class DebugReader;
class DebugWriter;
struct DebugConnection;
struct KvObjectBase;
struct RefArray;

// ---- Handles ----
// A code handle names a code entry's bytecode; the debugger adds a byte
// offset to it to name an instruction word (a breakpoint).
uint64_t Debug_CodeHandle(int32_t codeIndex);
// The instruction word that a code handle plus offset names, or null when it
// names no live code entry, lies outside its bytecode, is not 4-aligned or is
// not the start of an instruction.
uint8_t* Debug_CodeWordFromHandle(uint64_t handle);
// The live script object / array a handle names, or null.
uint64_t Debug_ObjectHandle(KvObjectBase* object);
KvObjectBase* Debug_ObjectFromHandle(uint64_t handle);
uint64_t Debug_ArrayHandle(RefArray* array);
RefArray* Debug_ArrayFromHandle(uint64_t handle);
// Forgets every handle issued (the debugger went away).
void Debug_ReleaseHandles();

// ---- Writers ----
void Debug_WriteValue(DebugWriter& reply, const RValue& value);
void Debug_WriteInstance(DebugWriter& reply, CInstance* instance);
// Sub-command 11's VM-state (paused and running layouts; flags as sent).
void Debug_WriteVMState(DebugWriter& reply, int32_t flags);
void Debug_WriteRunState(DebugWriter& reply, int32_t flags);
// Memory in use (the status and VM-state replies).
uint32_t Debug_MemoryInUse(const DebugConnection* connection);

// ---- Read sub-commands ----
// Each reads its request payload from `request` and appends its result to
// `reply`; false when the payload cannot be read whole (the caller answers
// with an error reply instead).
bool DebugSub_Instances(DebugReader& request, DebugWriter& reply);       // 7
bool DebugSub_Objects(DebugReader& request, DebugWriter& reply);         // 8
bool DebugSub_VMState(DebugReader& request, DebugWriter& reply,
                      const DebugConnection* connection);                // 11
bool DebugSub_Arrays(DebugReader& request, DebugWriter& reply);          // 12
bool DebugSub_DataStructures(DebugReader& request, DebugWriter& reply);  // 13
// `requestBuffer`: the buffer id holding the request itself, never shown.
bool DebugSub_Buffers(DebugReader& request, DebugWriter& reply, int32_t requestBuffer);  // 16
bool DebugSub_SetDSValue(DebugReader& request, DebugWriter& reply);      // 17
bool DebugSub_Images(DebugReader& request, DebugWriter& reply);          // 18

// ---- The game-structure reply (command 2) ----
void Debug_SendGameStructure(DebugConnection* connection);
