// The translation of the cached render and sampler states (their values in
// the engine's own numbering) into GL calls, or into inputs of the
// fixed-function shader for the states GL has no switch for (alpha test,
// fog, shade mode, lighting). The GPU state cache sends through it once the
// back end is started (Graphics_StartBackEnd).
#pragma once

#include <cstdint>

#include "graphics/gpu_state.h"

// One render state; indices outside 1 to 32, and 14, 19 and 22, send
// nothing, nor do 33 to 35 (separate alpha blending is kept by the cache
// only).
void Graphics_ApplyRenderState(int index, uint32_t value);
// Stages 0 to 7: filters (states 0 and 1) linear for 1, else point; address
// u and v (2 and 3) clamp for non-zero, else wrap. The other sampler states
// send nothing.
void Graphics_ApplySamplerState(int stage, int state, uint32_t value);

// The device the state cache sends to.
IGpuStateDevice* Graphics_StateDevice();

// Makes and forgets the sampler objects of the eight stages.
void StateTranslation_Create();
void StateTranslation_Release();
// Lets a clear write every colour channel, depth and stencil whatever the
// render states say, and puts the states' masks back afterwards.
void StateTranslation_OpenMasksForClear();
void StateTranslation_RestoreMasks();
