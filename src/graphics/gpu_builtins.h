// The script built-ins of the GPU state cache: the gpu_set_ and gpu_get_
// pairs for single render and sampler states, gpu_push_state and
// gpu_pop_state, and the key form of the whole state that gpu_get_state and
// gpu_set_state move through a ds_map (those two live beside the data
// structures, in resources/gpu_state_maps.h).
#pragma once
#include <cstdint>

struct RValue;

// The gpu_set_ names, then the gpu_get_ names in the same order, then
// gpu_push_state and gpu_pop_state, at their places in the 3-D group.
void GR_RegisterGpuStateFunctions();

// The whole state as keys: the 18 render-state keys ("blendenable" ..
// "alphatestfunc"), then for each of the 10 sampler names ("magfilter" ..
// "mipenable") the keys of stages 0 to 7 ("magfilter0" .. "magfilter7"), each
// with its requested value as a number (integer states as their unsigned
// value, the fog distances and the mip levels and bias as their float).
void GR_GpuState_VisitKeys(void (*visit)(const char* key, double value, void* context), void* context);
// Sets the state a key names from the value (a float state through the
// float getter, the others as an unsigned 32-bit number, as the keys give
// them out). A sampler name
// followed by no digits names stage 0. False, with nothing changed, for a
// key that names no state or a stage outside 0 to 7.
bool GR_GpuState_SetFromKey(const char* key, RValue* value);
