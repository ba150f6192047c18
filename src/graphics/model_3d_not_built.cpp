// The 3-D primitive, shape and model built-ins, not built yet: every one of
// these names is registered and answers 0, draws nothing and keeps no state.
#include "graphics/graphics_builtin_args.h"
#include "graphics/mode_3d_builtins.h"

namespace {

// Makes one table row at compile time from a name and its argument count. The flag is fixed here,
// so the rows of both tables cannot differ in it.
constexpr BuiltinDef Entry(const char* name, int16_t count) {
  return graphics_args::NotBuilt(name, count, BUILTIN_FLAG_1);
}

// The color and colour spellings are separate rows and must keep equal counts. A count covers all
// the arguments: 10 for the normal, texture and colour vertex is 3 position, 3 normal, 2 texture
// and 2 colour values.
const BuiltinDef k3DPrimitiveFunctions[] = {
    Entry("d3d_primitive_begin", 1),
    Entry("d3d_primitive_begin_texture", 2),
    Entry("d3d_primitive_end", 0),
    Entry("d3d_vertex", 3),
    Entry("d3d_vertex_color", 5),
    Entry("d3d_vertex_colour", 5),
    Entry("d3d_vertex_texture", 5),
    Entry("d3d_vertex_texture_color", 7),
    Entry("d3d_vertex_texture_colour", 7),
    Entry("d3d_vertex_normal", 6),
    Entry("d3d_vertex_normal_color", 8),
    Entry("d3d_vertex_normal_colour", 8),
    Entry("d3d_vertex_normal_texture", 8),
    Entry("d3d_vertex_normal_texture_color", 10),
    Entry("d3d_vertex_normal_texture_colour", 10),
    Entry("d3d_draw_block", 9),
    Entry("d3d_draw_cylinder", 11),
    Entry("d3d_draw_cone", 11),
    Entry("d3d_draw_ellipsoid", 10),
    Entry("d3d_draw_wall", 9),
    Entry("d3d_draw_floor", 9),
};

// A vertex row counts one more than its d3d_vertex twin, for the model index. The shapes count the
// same as theirs, because the index takes the place of the texture, which is given to
// d3d_model_draw instead.
const BuiltinDef k3DModelFunctions[] = {
    Entry("d3d_model_create", 0),
    Entry("d3d_model_destroy", 1),
    Entry("d3d_model_clear", 1),
    Entry("d3d_model_load", 2),
    Entry("d3d_model_save", 2),
    Entry("d3d_model_load_buffer", 2),
    Entry("d3d_model_save_buffer", 2),
    Entry("d3d_model_draw", 5),
    Entry("d3d_model_primitive_begin", 2),
    Entry("d3d_model_primitive_end", 1),
    Entry("d3d_model_vertex", 4),
    Entry("d3d_model_vertex_color", 6),
    Entry("d3d_model_vertex_colour", 6),
    Entry("d3d_model_vertex_texture", 6),
    Entry("d3d_model_vertex_texture_color", 8),
    Entry("d3d_model_vertex_texture_colour", 8),
    Entry("d3d_model_vertex_normal", 7),
    Entry("d3d_model_vertex_normal_color", 9),
    Entry("d3d_model_vertex_normal_colour", 9),
    Entry("d3d_model_vertex_normal_texture", 9),
    Entry("d3d_model_vertex_normal_texture_color", 11),
    Entry("d3d_model_vertex_normal_texture_colour", 11),
    Entry("d3d_model_block", 9),
    Entry("d3d_model_cylinder", 11),
    Entry("d3d_model_cone", 11),
    Entry("d3d_model_ellipsoid", 10),
    Entry("d3d_model_wall", 9),
    Entry("d3d_model_floor", 9),
};

}  // namespace

// The array is passed with no separate count, so a row added to the table needs no change here.
void GR_Register3DPrimitiveFunctions() { Builtins_Register(k3DPrimitiveFunctions); }
void GR_Register3DModelFunctions() { Builtins_Register(k3DModelFunctions); }
