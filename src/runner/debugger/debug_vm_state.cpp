// Placeholder: the writers are being written.
#include "runner/debugger/debug_vm_state.h"

