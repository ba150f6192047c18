// Placeholder: the writers are being written.
#include "runner/debugger/debug_vm_state.h"

uint64_t Debug_CodeHandle(int32_t) { return 0; }
uint8_t* Debug_CodeWordFromHandle(uint64_t) { return nullptr; }
void Debug_SendGameStructure(DebugConnection*) {}
