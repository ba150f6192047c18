// The script built-ins of 3-D mode, the 2-D depth, the 3-D settings, the
// projections and the world transforms (names beginning d3d_), which only
// older-format packages have, and the two flushes every package has.
#pragma once

// Every d3d_ name in its order: mode and settings, primitives and shapes,
// projections and transforms, models, lights; then Kavo_EnableAlphaBlend and
// draw_enable_alphablend.
void GR_Register3DModeFunctions();
// draw_texture_flush and draw_flush.
void GR_RegisterFlushFunctions();

// The 3-D primitive and shape names (d3d_primitive_begin .. d3d_draw_floor)
// and the model names (d3d_model_create .. d3d_model_floor), in
// model_3d_builtins.cpp.
void GR_Register3DPrimitiveFunctions();
void GR_Register3DModelFunctions();
