// Placeholder: the writers are being written.
#include "runner/debugger/debug_vm_state.h"

uint64_t Debug_ObjectHandle(KvObjectBase*) { return 0; }
KvObjectBase* Debug_ObjectFromHandle(uint64_t) { return nullptr; }
uint64_t Debug_ArrayHandle(RefArray*) { return 0; }
RefArray* Debug_ArrayFromHandle(uint64_t) { return nullptr; }
void Debug_ReleaseHandles() {}
void Debug_WriteValue(DebugWriter&, const RValue&) {}
void Debug_WriteInstance(DebugWriter&, CInstance*) {}
void Debug_WriteVMState(DebugWriter&, int32_t) {}
void Debug_WriteRunState(DebugWriter&, int32_t) {}
uint32_t Debug_MemoryInUse(const DebugConnection*) { return 0; }
bool DebugSub_Instances(DebugReader&, DebugWriter&) { return false; }
bool DebugSub_Objects(DebugReader&, DebugWriter&) { return false; }
bool DebugSub_VMState(DebugReader&, DebugWriter&, const DebugConnection*) { return false; }
bool DebugSub_Arrays(DebugReader&, DebugWriter&) { return false; }
bool DebugSub_DataStructures(DebugReader&, DebugWriter&) { return false; }
bool DebugSub_Buffers(DebugReader&, DebugWriter&, int32_t) { return false; }
bool DebugSub_SetDSValue(DebugReader&, DebugWriter&) { return false; }
bool DebugSub_Images(DebugReader&, DebugWriter&) { return false; }
