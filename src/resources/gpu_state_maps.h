// gpu_get_state and gpu_set_state: the whole GPU state moved through a
// ds_map, key by key. They live here, where both the state cache and the data
// structures are reachable.
#pragma once

// Registers gpu_get_state and gpu_set_state, after gpu_pop_state in the 3-D
// group.
void GpuStateMap_RegisterFunctions();
