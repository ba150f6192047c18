// The interpreter's state of the run in play and its reset.
#include "script/interpreter/vm_run_state.h"

#include "script/interpreter/vm_branch_with.h"

VMRunState g_VMRunState;

void VM_ResetRunState() {
  RValue_Release(&g_VMRunState.jsException);
  g_VMRunState = VMRunState{};
  VM_ResetBranchState();
}
