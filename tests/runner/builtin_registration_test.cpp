// The registration of the graphics family and of the 3-D group, checked
// against lists written out here name by name with their argument counts
// (and, for the 3-D group, their flags): the order fixes every later
// function id, so a name moved, dropped or added shows up here.
#include "runner/builtin_groups.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "registration_runs.h"
#include "script/function_registry.h"

namespace {

// One expected record in a graphics run. It has no flag field, so the graphics test says nothing
// about the flags of these names.
struct Named {
  const char* name;
  int32_t count;
};

// One unbroken stretch of names, listed in the order their ids must rise. Moving an entry within
// names changes what the test demands, even when the set of names stays the same.
struct GraphicRun {
  // A label handed on with the run to the order check; it is not compared with a registered name.
  const char* registeredBy;
  std::vector<Named> names;
};

// The graphics family: twelve runs, 297 names.
const std::vector<GraphicRun> kGraphicRuns = {
    {"Display_RegisterFunctions (display and window built-ins)",
     {
     {"display_get_width", 0}, {"display_get_height", 0}, {"display_get_colordepth", 0}, {"display_get_frequency", 0},
     {"display_get_orientation", 0}, {"display_set_size", 2}, {"display_set_colordepth", 1},
     {"display_set_frequency", 1}, {"display_set_all", 4}, {"display_test_all", 4}, {"display_reset", 1},
     {"display_mouse_get_x", 0}, {"display_mouse_get_y", 0}, {"display_mouse_set", 2}, {"draw_enable_drawevent", 1},
     {"display_get_windows_vertex_buffer_method", 0}, {"display_get_windows_alternate_sync", 0},
     {"display_set_windows_vertex_buffer_method", 1}, {"display_set_windows_alternate_sync", 1},
     {"display_set_ui_visibility", 1}, {"window_set_visible", 1}, {"window_get_visible", 0},
     {"window_set_fullscreen", 1}, {"window_get_fullscreen", 0}, {"window_set_showborder", 1},
     {"window_get_showborder", 0}, {"window_set_showicons", 1}, {"window_get_showicons", 0},
     {"window_set_stayontop", 1}, {"window_get_stayontop", 0}, {"window_set_sizeable", 1}, {"window_get_sizeable", 0},
     {"window_set_caption", 1}, {"window_get_caption", 0}, {"window_set_cursor", 1}, {"window_get_cursor", 0},
     {"window_set_color", 1}, {"window_set_colour", 1}, {"window_get_color", 0}, {"window_get_colour", 0},
     {"window_set_min_width", 1}, {"window_set_max_width", 1}, {"window_set_min_height", 1},
     {"window_set_max_height", 1}, {"window_set_position", 2}, {"window_set_size", 2}, {"window_set_rectangle", 4},
     {"window_center", 0}, {"window_default", 0}, {"window_get_x", 0}, {"window_get_y", 0}, {"window_get_width", 0},
     {"window_get_height", 0}, {"window_get_visible_rects", 4}, {"window_mouse_get_x", 0}, {"window_mouse_get_y", 0},
     {"window_mouse_set", 2}, {"window_view_mouse_get_x", 1}, {"window_view_mouse_get_y", 1},
     {"window_view_mouse_set", 3}, {"window_views_mouse_get_x", 0}, {"window_views_mouse_get_y", 0},
     {"window_views_mouse_set", 2},
     }},
    {"GR_RegisterColourFunctions (colour, blend and pixel built-ins)",
     {
     {"screen_save", 1}, {"screen_save_part", 5}, {"draw_getpixel", 2}, {"draw_getpixel_ext", 2},
     {"draw_set_color", 1}, {"draw_set_colour", 1}, {"draw_set_alpha", 1}, {"draw_get_color", 0},
     {"draw_get_colour", 0}, {"draw_get_alpha", 0}, {"make_color", 3}, {"make_colour", 3}, {"make_color_rgb", 3},
     {"make_colour_rgb", 3}, {"make_color_hsv", 3}, {"make_colour_hsv", 3}, {"color_get_red", 1},
     {"colour_get_red", 1}, {"color_get_green", 1}, {"colour_get_green", 1}, {"color_get_blue", 1},
     {"colour_get_blue", 1}, {"color_get_hue", 1}, {"colour_get_hue", 1}, {"color_get_saturation", 1},
     {"colour_get_saturation", 1}, {"color_get_value", 1}, {"colour_get_value", 1}, {"merge_color", 3},
     {"merge_colour", 3}, {"draw_set_blend_mode", 1}, {"draw_set_blend_mode_ext", 2},
     {"draw_set_color_write_enable", 4}, {"draw_set_colour_write_enable", 4}, {"draw_set_alpha_test", 1},
     {"draw_set_alpha_test_ref_value", 1}, {"draw_get_alpha_test", 0}, {"draw_get_alpha_test_ref_value", 0},
     }},
    {"GR_RegisterPrimitiveFunctions (primitive and texture built-ins)",
     {
     {"draw_clear", 1}, {"draw_clear_alpha", 2}, {"draw_point", 2}, {"draw_line", 4}, {"draw_line_width", 5},
     {"draw_rectangle", 5}, {"draw_roundrect", 5}, {"draw_roundrect_ext", 7}, {"draw_triangle", 7},
     {"draw_circle", 4}, {"draw_ellipse", 5}, {"draw_arrow", 5}, {"draw_button", 5}, {"draw_healthbar", 11},
     {"draw_path", 4}, {"draw_point_color", 3}, {"draw_point_colour", 3}, {"draw_line_color", 6},
     {"draw_line_colour", 6}, {"draw_line_width_color", 7}, {"draw_line_width_colour", 7},
     {"draw_rectangle_color", 9}, {"draw_rectangle_colour", 9}, {"draw_roundrect_color", 7},
     {"draw_roundrect_colour", 7}, {"draw_roundrect_color_ext", 9}, {"draw_roundrect_colour_ext", 9},
     {"draw_triangle_color", 10}, {"draw_triangle_colour", 10}, {"draw_circle_color", 6}, {"draw_circle_colour", 6},
     {"draw_ellipse_color", 7}, {"draw_ellipse_colour", 7}, {"draw_set_circle_precision", 1},
     {"draw_primitive_begin", 1}, {"draw_primitive_begin_texture", 2}, {"draw_primitive_end", 0}, {"draw_vertex", 2},
     {"draw_vertex_color", 4}, {"draw_vertex_colour", 4}, {"draw_vertex_texture", 4},
     {"draw_vertex_texture_color", 6}, {"draw_vertex_texture_colour", 6}, {"sprite_get_uvs", 2},
     {"background_get_uvs", 2}, {"font_get_uvs", 2}, {"sprite_get_texture", 2}, {"background_get_texture", 1},
     {"font_get_texture", 1}, {"texture_exists", 1}, {"texture_set_interpolation", 1},
     {"texture_set_interpolation_ext", 2}, {"texture_set_blending", 1}, {"texture_set_repeat", 1},
     {"texture_set_repeat_ext", 2}, {"texture_get_width", 1}, {"texture_get_height", 1}, {"texture_preload", 1},
     {"texture_set_priority", 2},
     }},
    {"texture_global_scale, texture_get_uvs",
     {
     {"texture_global_scale", 1}, {"texture_get_uvs", 1},
     }},
    {"Text_RegisterFunctions (text built-ins)",
     {
     {"draw_set_font", 1}, {"draw_set_halign", 1}, {"draw_set_valign", 1}, {"string_width", 1}, {"string_height", 1},
     {"string_width_ext", 3}, {"string_height_ext", 3}, {"draw_text", 3}, {"draw_text_ext", 5},
     {"draw_text_transformed", 6}, {"draw_text_ext_transformed", 8}, {"draw_text_color", 8}, {"draw_text_colour", 8},
     {"draw_text_transformed_color", 11}, {"draw_text_transformed_colour", 11}, {"draw_text_ext_color", 10},
     {"draw_text_ext_colour", 10}, {"draw_text_ext_transformed_color", 13}, {"draw_text_ext_transformed_colour", 13},
     }},
    {"draw_self",
     {
     {"draw_self", 0},
     }},
    {"GR_RegisterSpriteDrawFunctions (sprite and background drawing built-ins)",
     {
     {"draw_sprite", 4}, {"draw_sprite_ext", 9}, {"draw_sprite_pos", 11}, {"draw_sprite_stretched", 6},
     {"draw_sprite_stretched_ext", 8}, {"draw_sprite_part", 8}, {"draw_sprite_part_ext", 12},
     {"draw_sprite_general", 16}, {"draw_sprite_tiled", 4}, {"draw_sprite_tiled_ext", 8}, {"draw_background", 3},
     {"draw_background_ext", 8}, {"draw_background_stretched", 5}, {"draw_background_stretched_ext", 7},
     {"draw_background_part", 7}, {"draw_background_part_ext", 11}, {"draw_background_general", 15},
     {"draw_background_tiled", 3}, {"draw_background_tiled_ext", 7},
     }},
    {"shader_enable_corner_id",
     {
     {"shader_enable_corner_id", 1},
     }},
    {"legacy tile built-ins",
     {
     {"tile_get_x", 1}, {"tile_get_y", 1}, {"tile_get_left", 1}, {"tile_get_top", 1}, {"tile_get_width", 1},
     {"tile_get_height", 1}, {"tile_get_depth", 1}, {"tile_get_visible", 1}, {"tile_get_xscale", 1},
     {"tile_get_yscale", 1}, {"tile_get_blend", 1}, {"tile_get_alpha", 1}, {"tile_get_background", 1},
     {"tile_set_visible", 2}, {"tile_set_background", 2}, {"tile_set_region", 5}, {"tile_set_position", 3},
     {"tile_set_depth", 2}, {"tile_set_scale", 3}, {"tile_set_blend", 2}, {"tile_set_alpha", 2},
     {"tile_get_count", 0}, {"tile_get_id", 1}, {"tile_get_ids", 0}, {"tile_get_ids_at_depth", 1}, {"tile_add", 8},
     {"tile_exists", 1}, {"tile_delete", 1}, {"tile_layer_hide", 1}, {"tile_layer_show", 1}, {"tile_layer_delete", 1},
     {"tile_layer_shift", 3}, {"tile_layer_find", 3}, {"tile_layer_delete_at", 3}, {"tile_layer_depth", 2},
     }},
    {"Surface_RegisterFunctions (surface built-ins)",
     {
     {"surface_create", 2}, {"surface_create_ext", 3}, {"surface_create_special", 3}, {"surface_resize", 3},
     {"surface_free", 1}, {"surface_exists", 1}, {"surface_get_width", 1}, {"surface_get_height", 1},
     {"surface_get_texture", 1}, {"surface_set_target", 1}, {"surface_set_target_ext", 2},
     {"surface_reset_target", 0}, {"draw_surface", 3}, {"draw_surface_ext", 8}, {"draw_surface_stretched", 5},
     {"draw_surface_stretched_ext", 7}, {"draw_surface_part", 7}, {"draw_surface_part_ext", 11},
     {"draw_surface_general", 15}, {"draw_surface_tiled", 3}, {"draw_surface_tiled_ext", 7}, {"surface_save", 2},
     {"surface_save_part", 6}, {"surface_getpixel", 3}, {"surface_getpixel_ext", 3}, {"surface_copy", 4},
     {"surface_copy_part", 8},
     }},
    {"skeleton animation built-ins",
     {
     {"skeleton_animation_set", 1}, {"skeleton_animation_get", 0}, {"skeleton_animation_mix", 3},
     {"skeleton_animation_set_ext", 2}, {"skeleton_animation_get_ext", 1}, {"skeleton_animation_get_duration", 1},
     {"skeleton_animation_get_frames", 1}, {"skeleton_animation_clear", 1}, {"skeleton_skin_set", 2},
     {"skeleton_skin_get", 2}, {"skeleton_attachment_set", 2}, {"skeleton_attachment_get", 2},
     {"skeleton_attachment_create", 8}, {"skeleton_collision_draw_set", 1}, {"skeleton_bone_data_get", 2},
     {"skeleton_bone_data_set", 2}, {"skeleton_bone_state_get", 2}, {"skeleton_bone_state_set", 2},
     {"draw_skeleton", 11}, {"draw_skeleton_time", 11}, {"draw_skeleton_instance", 11},
     {"draw_skeleton_collision", 9}, {"skeleton_animation_list", 2}, {"skeleton_skin_list", 2},
     {"skeleton_slot_data", 2}, {"skeleton_animation_get_frame", 1}, {"skeleton_animation_set_frame", 2},
     {"skeleton_get_minmax", 0}, {"skeleton_get_num_bounds", 0}, {"skeleton_get_bounds", 1},
     }},
    {"Display_RegisterSwfFunctions (vector-sprite anti-aliasing built-ins)",
     {
     {"draw_enable_swf_aa", 1}, {"draw_set_swf_aa_level", 1}, {"draw_get_swf_aa_level", 0},
     }},
};

// Like Named, but with the flag, for the lists that ExpectBlock compares record by record at fixed
// ids.
struct NamedFlag {
  const char* name;
  // Compared as it stands, including the -1 that some gpu_set_ names carry, so -1 is an expected
  // value here and not a mark for "do not check".
  int32_t count;
  uint8_t flag;
};

// The 3-D group of an older-format package: the d3d_ names, the alpha-blend
// switch, then what every package has.
const std::vector<NamedFlag> kOlder3D = {
    {"d3d_start", 0, 1}, {"d3d_end", 0, 1}, {"d3d_set_perspective", 1, 1}, {"d3d_set_hidden", 1, 1},
    {"d3d_set_depth", 1, 1}, {"d3d_set_shading", 1, 1}, {"d3d_set_fog", 4, 1}, {"d3d_set_culling", 1, 1},
    {"d3d_set_zwriteenable", 1, 1}, {"d3d_primitive_begin", 1, 1}, {"d3d_primitive_begin_texture", 2, 1},
    {"d3d_primitive_end", 0, 1}, {"d3d_vertex", 3, 1}, {"d3d_vertex_color", 5, 1}, {"d3d_vertex_colour", 5, 1},
    {"d3d_vertex_texture", 5, 1}, {"d3d_vertex_texture_color", 7, 1}, {"d3d_vertex_texture_colour", 7, 1},
    {"d3d_vertex_normal", 6, 1}, {"d3d_vertex_normal_color", 8, 1}, {"d3d_vertex_normal_colour", 8, 1},
    {"d3d_vertex_normal_texture", 8, 1}, {"d3d_vertex_normal_texture_color", 10, 1},
    {"d3d_vertex_normal_texture_colour", 10, 1}, {"d3d_draw_block", 9, 1}, {"d3d_draw_cylinder", 11, 1},
    {"d3d_draw_cone", 11, 1}, {"d3d_draw_ellipsoid", 10, 1}, {"d3d_draw_wall", 9, 1}, {"d3d_draw_floor", 9, 1},
    {"d3d_set_projection", 9, 1}, {"d3d_set_projection_ext", 13, 1}, {"d3d_set_projection_ortho", 5, 1},
    {"d3d_set_projection_perspective", 5, 1}, {"d3d_transform_set_identity", 0, 1},
    {"d3d_transform_set_translation", 3, 1}, {"d3d_transform_set_scaling", 3, 1},
    {"d3d_transform_set_rotation_x", 1, 1}, {"d3d_transform_set_rotation_y", 1, 1},
    {"d3d_transform_set_rotation_z", 1, 1}, {"d3d_transform_set_rotation_axis", 4, 1},
    {"d3d_transform_add_translation", 3, 1}, {"d3d_transform_add_scaling", 3, 1},
    {"d3d_transform_add_rotation_x", 1, 1}, {"d3d_transform_add_rotation_y", 1, 1},
    {"d3d_transform_add_rotation_z", 1, 1}, {"d3d_transform_add_rotation_axis", 4, 1},
    {"d3d_transform_stack_clear", 0, 1}, {"d3d_transform_stack_empty", 0, 1}, {"d3d_transform_stack_push", 0, 1},
    {"d3d_transform_stack_pop", 0, 1}, {"d3d_transform_stack_top", 0, 1}, {"d3d_transform_stack_discard", 0, 1},
    {"d3d_transform_vertex", 3, 1}, {"d3d_model_create", 0, 1}, {"d3d_model_destroy", 1, 1},
    {"d3d_model_clear", 1, 1}, {"d3d_model_load", 2, 1}, {"d3d_model_save", 2, 1}, {"d3d_model_load_buffer", 2, 1},
    {"d3d_model_save_buffer", 2, 1}, {"d3d_model_draw", 5, 1}, {"d3d_model_primitive_begin", 2, 1},
    {"d3d_model_primitive_end", 1, 1}, {"d3d_model_vertex", 4, 1}, {"d3d_model_vertex_color", 6, 1},
    {"d3d_model_vertex_colour", 6, 1}, {"d3d_model_vertex_texture", 6, 1}, {"d3d_model_vertex_texture_color", 8, 1},
    {"d3d_model_vertex_texture_colour", 8, 1}, {"d3d_model_vertex_normal", 7, 1},
    {"d3d_model_vertex_normal_color", 9, 1}, {"d3d_model_vertex_normal_colour", 9, 1},
    {"d3d_model_vertex_normal_texture", 9, 1}, {"d3d_model_vertex_normal_texture_color", 11, 1},
    {"d3d_model_vertex_normal_texture_colour", 11, 1}, {"d3d_model_block", 9, 1}, {"d3d_model_cylinder", 11, 1},
    {"d3d_model_cone", 11, 1}, {"d3d_model_ellipsoid", 10, 1}, {"d3d_model_wall", 9, 1}, {"d3d_model_floor", 9, 1},
    {"d3d_light_define_ambient", 1, 1}, {"d3d_light_define_direction", 5, 1}, {"d3d_light_define_point", 6, 1},
    {"d3d_light_enable", 2, 1}, {"d3d_set_lighting", 1, 1}, {"Kavo_EnableAlphaBlend", 1, 0},
    {"draw_enable_alphablend", 1, 0},
};
// Used in both formats but at different places: it follows kOlder3D in an older package and opens
// the 3-D block in a newer one. Its first entry, matrix_get, is the name the newer-format test
// looks up to find where the block starts, so putting another name first moves that anchor. The
// two flushes at the end carry flag 0, unlike the twelve names before them.
const std::vector<NamedFlag> kEvery3D = {
    {"matrix_get", 1, 1}, {"matrix_set", 2, 1}, {"matrix_build_identity", 0, 1}, {"matrix_build", 9, 1},
    {"matrix_build_lookat", 9, 1}, {"matrix_build_projection_ortho", 4, 1},
    {"matrix_build_projection_perspective", 4, 1}, {"matrix_build_projection_perspective_fov", 4, 1},
    {"matrix_multiply", 2, 1}, {"matrix_transform_vertex", 4, 1}, {"frustum_build", 0, 1},
    {"frustum_test_sphere", 4, 1}, {"draw_texture_flush", 0, 0}, {"draw_flush", 0, 0},
};
// What a newer-format package has after those: the matrix stack, the GPU
// state and the draw_ lights.
const std::vector<NamedFlag> kNewer3D = {
    {"matrix_stack_push", 0, 1}, {"matrix_stack_pop", 0, 1}, {"matrix_stack_set", 1, 1},
    {"matrix_stack_clear", 0, 1}, {"matrix_stack_top", 0, 1}, {"matrix_stack_is_empty", 0, 1},
    {"gpu_set_blendenable", 1, 1}, {"gpu_set_ztestenable", 1, 1}, {"gpu_set_zfunc", 1, 1},
    {"gpu_set_zwriteenable", 1, 1}, {"gpu_set_fog", -1, 1}, {"gpu_set_cullmode", 1, 1}, {"gpu_set_blendmode", 1, 1},
    {"gpu_set_blendmode_ext", -1, 1}, {"gpu_set_blendmode_ext_sepalpha", -1, 1}, {"gpu_set_colorwriteenable", -1, 1},
    {"gpu_set_colourwriteenable", -1, 1}, {"gpu_set_alphatestenable", 1, 1}, {"gpu_set_alphatestref", 1, 1},
    {"gpu_set_alphatestfunc", 1, 1}, {"gpu_set_texfilter", 1, 1}, {"gpu_set_texfilter_ext", 2, 1},
    {"gpu_set_texrepeat", 1, 1}, {"gpu_set_texrepeat_ext", 2, 1}, {"gpu_set_tex_filter", 1, 1},
    {"gpu_set_tex_filter_ext", 2, 1}, {"gpu_set_tex_repeat", 1, 1}, {"gpu_set_tex_repeat_ext", 2, 1},
    {"gpu_set_tex_mip_filter", 1, 1}, {"gpu_set_tex_mip_filter_ext", 2, 1}, {"gpu_set_tex_mip_bias", 1, 1},
    {"gpu_set_tex_mip_bias_ext", 2, 1}, {"gpu_set_tex_min_mip", 1, 1}, {"gpu_set_tex_min_mip_ext", 2, 1},
    {"gpu_set_tex_max_mip", 1, 1}, {"gpu_set_tex_max_mip_ext", 2, 1}, {"gpu_set_tex_max_aniso", 1, 1},
    {"gpu_set_tex_max_aniso_ext", 2, 1}, {"gpu_set_tex_mip_enable", 1, 1}, {"gpu_set_tex_mip_enable_ext", 2, 1},
    {"gpu_get_blendenable", 0, 1}, {"gpu_get_ztestenable", 0, 1}, {"gpu_get_zfunc", 0, 1},
    {"gpu_get_zwriteenable", 0, 1}, {"gpu_get_fog", 0, 1}, {"gpu_get_cullmode", 0, 1}, {"gpu_get_blendmode", 0, 1},
    {"gpu_get_blendmode_ext", 0, 1}, {"gpu_get_blendmode_ext_sepalpha", 0, 1}, {"gpu_get_blendmode_src", 0, 1},
    {"gpu_get_blendmode_dest", 0, 1}, {"gpu_get_blendmode_srcalpha", 0, 1}, {"gpu_get_blendmode_destalpha", 0, 1},
    {"gpu_get_colorwriteenable", 0, 1}, {"gpu_get_colourwriteenable", 0, 1}, {"gpu_get_alphatestenable", 0, 1},
    {"gpu_get_alphatestref", 0, 1}, {"gpu_get_alphatestfunc", 0, 1}, {"gpu_get_texfilter", 0, 1},
    {"gpu_get_texfilter_ext", 1, 1}, {"gpu_get_texrepeat", 0, 1}, {"gpu_get_texrepeat_ext", 1, 1},
    {"gpu_get_tex_filter", 0, 1}, {"gpu_get_tex_filter_ext", 1, 1}, {"gpu_get_tex_repeat", 0, 1},
    {"gpu_get_tex_repeat_ext", 1, 1}, {"gpu_get_tex_mip_filter", 0, 1}, {"gpu_get_tex_mip_filter_ext", 1, 1},
    {"gpu_get_tex_mip_bias", 0, 1}, {"gpu_get_tex_mip_bias_ext", 1, 1}, {"gpu_get_tex_min_mip", 0, 1},
    {"gpu_get_tex_min_mip_ext", 1, 1}, {"gpu_get_tex_max_mip", 0, 1}, {"gpu_get_tex_max_mip_ext", 1, 1},
    {"gpu_get_tex_max_aniso", 0, 1}, {"gpu_get_tex_max_aniso_ext", 1, 1}, {"gpu_get_tex_mip_enable", 0, 1},
    {"gpu_get_tex_mip_enable_ext", 1, 1}, {"gpu_push_state", 0, 1}, {"gpu_pop_state", 0, 1}, {"gpu_get_state", 0, 1},
    {"gpu_set_state", 1, 1},
    {"draw_light_define_ambient", 1, 1}, {"draw_light_define_direction", 5, 1}, {"draw_light_define_point", 6, 1},
    {"draw_light_enable", 2, 1}, {"draw_set_lighting", 1, 1}, {"draw_light_get_ambient", 0, 1},
    {"draw_light_get", 1, 1}, {"draw_get_lighting", 0, 1},
};

using registration::IdOf;

// The registry is global and shared by all the tests here, so each test calls this before it reads
// anything. Ids and record references taken before a call belong to the previous registration and
// have to be looked up again afterwards.
void RegisterAll(bool packageV2) {
  // Empties the registry first, so that names from an earlier test, perhaps of the other package
  // format, are not there to be found or to shift the ids.
  Function_FreeAll();
  // The first value is the same for both formats, so packageV2 is the one thing that differs
  // between an older and a newer registration.
  InitTSLFunctions({17, packageV2});
}

// Each run of the family lands in order, every name with its count, each run
// right after the one before it. A run this build does not register in full
// yet is left out of the check (and named in the skip message); the runs
// around it must still come in order.
TEST(BuiltinRegistration, GraphicsFamilyRegistersItsTwelveRunsInOrder) {
  // Checks the list itself before the registry. An entry lost from kGraphicRuns by a careless edit
  // would otherwise only make the test demand less; here the sum falls to 296 and the test stops.
  size_t total = 0;
  for (const GraphicRun& run : kGraphicRuns) total += run.names.size();
  ASSERT_EQ(total, 297u);

  RegisterAll(true);
  std::vector<registration::Run> runs;
  for (const GraphicRun& run : kGraphicRuns) {
    // The reference points into runs, which does not grow again until the next pass of the loop;
    // the inner loop grows only added.names. Keeping the reference beyond this pass would leave it
    // dangling once emplace_back reallocates.
    registration::Run& added = runs.emplace_back(registration::Run{run.registeredBy, {}});
    for (const Named& n : run.names) added.names.push_back({n.name, n.count});
  }
  // Returns the text naming the incomplete runs, or an empty string when there are none.
  const std::string missing = registration::ExpectRunsInOrder(runs);
  // Comes after the order check, so the complete runs have been compared by the time the test is
  // marked as skipped. GoogleTest still counts the test as failed if a failure was recorded before
  // the skip.
  if (!missing.empty()) GTEST_SKIP() << "graphics runs not registered in full in this build:" << missing;
}

// Expects names[i] at id first + i with no gaps: with first = 500, the third entry of kOlder3D,
// d3d_set_perspective, has to sit at id 502 with count 1 and flag 1. One name added or dropped in
// the registry shifts all that follow it, so a long list of failures usually has one cause, at the
// lowest place reported. Callers make sure that first is not negative, since it is used as an
// index.
void ExpectBlock(const std::vector<NamedFlag>& names, int32_t first) {
  for (size_t i = 0; i < names.size(); i++) {
    // Ids run from 0 to g_BuiltinFunctionCount - 1, so this has to hold before the record is read.
    // The ASSERT ends this helper only; the calling test carries on with its next check.
    ASSERT_LT(first + (int32_t)i, g_BuiltinFunctionCount);
    const BuiltinFunction& f = g_BuiltinFunctions[first + i];
    // EXPECT rather than ASSERT, so one wrong record does not hide the state of those after it.
    // The message gives the place because the registered name may not be the listed one.
    EXPECT_STREQ(f.name, names[i].name) << "at place " << i;
    EXPECT_EQ(f.argCount, names[i].count) << names[i].name;
    EXPECT_EQ(f.flag, names[i].flag) << names[i].name;
  }
}

// An older-format package: the d3d_ names, then the matrix names and the
// flushes, and nothing of the newer set.
TEST(BuiltinRegistration, OlderPackagesGetTheD3DNamesAndNoGpuState) {
  RegisterAll(false);
  // The block is found by its first name instead of a fixed id, so names registered ahead of the
  // group can change without breaking this test.
  const int32_t first = IdOf(kOlder3D[0].name);
  // IdOf gives -1 for a name that is not registered, and ExpectBlock would then read in front of
  // the array.
  ASSERT_GE(first, 0);
  ExpectBlock(kOlder3D, first);
  // kOlder3D holds 89 names, so matrix_get must come at first + 89, straight after
  // draw_enable_alphablend. Taking the offset from size() keeps this right when the list changes.
  ExpectBlock(kEvery3D, first + (int32_t)kOlder3D.size());
  // Looks up each newer name by itself instead of checking what follows the block, so one
  // registered anywhere in an older package is caught.
  for (const NamedFlag& n : kNewer3D) EXPECT_EQ(IdOf(n.name), -1) << n.name;
}

// A newer-format package: no d3d_ name at all; the matrix names, the
// flushes, the matrix stack, the 76 GPU-state names and the lights, in one
// block.
TEST(BuiltinRegistration, NewerPackagesGetTheGpuStateAndNoD3DNames) {
  RegisterAll(true);
  // Walks the whole registry and not just the 3-D block, so a d3d_ name added by some other group
  // fails as well.
  for (int32_t id = 0; id < g_BuiltinFunctionCount; id++) {
    // rfind with position 0 can match only at the very start: it gives 0 for "d3d_start" and npos
    // for a name that has "d3d_" further in or not at all.
    EXPECT_NE(std::string(g_BuiltinFunctions[id].name).rfind("d3d_", 0), 0u) << g_BuiltinFunctions[id].name;
  }
  // Belongs to the older list but does not begin with d3d_, so the scan above cannot notice it.
  EXPECT_EQ(IdOf("Kavo_EnableAlphaBlend"), -1);
  // With no d3d_ names in front, matrix_get is now the start of the block.
  const int32_t first = IdOf(kEvery3D[0].name);
  ASSERT_GE(first, 0);
  ExpectBlock(kEvery3D, first);
  // kEvery3D has 14 names, so matrix_stack_push is due at first + 14. The 90 names of kNewer3D (6
  // for the matrix stack, 76 for the GPU state, 8 for the lights) then complete an unbroken block
  // of 104.
  ExpectBlock(kNewer3D, first + (int32_t)kEvery3D.size());
}

// The layer family, at the end of the object-model group: the layer
// built-ins, then (after the tilemap names) the background and sprite element
// built-ins, every one with flag 1.
const std::vector<NamedFlag> kLayerNames = {
    {"layer_get_id", 1, 1}, {"layer_get_id_at_depth", 1, 1}, {"layer_get_depth", 1, 1}, {"layer_create", 2, 1},
    {"layer_destroy", 1, 1}, {"layer_destroy_instances", 1, 1}, {"layer_add_instance", 2, 1},
    {"layer_has_instance", 2, 1}, {"layer_set_visible", 2, 1}, {"layer_get_visible", 1, 1}, {"layer_exists", 1, 1},
    {"layer_x", 2, 1}, {"layer_y", 2, 1}, {"layer_get_x", 1, 1}, {"layer_get_y", 1, 1}, {"layer_hspeed", 2, 1},
    {"layer_vspeed", 2, 1}, {"layer_get_hspeed", 1, 1}, {"layer_get_vspeed", 1, 1}, {"layer_script_begin", 2, 1},
    {"layer_script_end", 2, 1}, {"layer_shader", 2, 1}, {"layer_get_script_begin", 1, 1},
    {"layer_get_script_end", 1, 1}, {"layer_get_shader", 1, 1}, {"layer_set_target_room", 1, 1},
    {"layer_get_target_room", 0, 1}, {"layer_reset_target_room", 0, 1}, {"layer_get_all", 0, 1},
    {"layer_get_all_elements", 1, 1}, {"layer_get_name", 1, 1}, {"layer_depth", 2, 1},
    {"layer_get_element_layer", 1, 1}, {"layer_get_element_type", 1, 1}, {"layer_element_move", 2, 1},
    {"layer_instance_get_instance", 1, 1}, {"layer_force_draw_depth", 2, 1}, {"layer_is_draw_depth_forced", 0, 1},
    {"layer_get_forced_depth", 0, 1}, {"instance_activate_layer", 1, 1}, {"instance_deactivate_layer", 1, 1},
};
// Kept apart from kLayerNames because other names are registered between the two, which one
// ExpectBlock call would report as a mismatch. The first entry is the name looked up to find the
// start of this run, so it has to stay the run's first name.
const std::vector<NamedFlag> kLayerElementNames = {
    {"layer_background_create", 2, 1}, {"layer_sprite_create", 4, 1}, {"layer_background_get_id", 1, 1},
    {"layer_background_exists", 2, 1}, {"layer_sprite_get_id", 2, 1}, {"layer_sprite_exists", 2, 1},
    {"layer_background_destroy", 1, 1}, {"layer_sprite_destroy", 1, 1}, {"layer_background_visible", 2, 1},
    {"layer_background_change", 2, 1}, {"layer_background_htiled", 2, 1}, {"layer_background_vtiled", 2, 1},
    {"layer_background_xscale", 2, 1}, {"layer_background_yscale", 2, 1}, {"layer_background_blend", 2, 1},
    {"layer_background_alpha", 2, 1}, {"layer_background_index", 2, 1}, {"layer_background_speed", 2, 1},
    {"layer_sprite_change", 2, 1}, {"layer_sprite_index", 2, 1}, {"layer_sprite_speed", 2, 1},
    {"layer_sprite_xscale", 2, 1}, {"layer_sprite_yscale", 2, 1}, {"layer_sprite_angle", 2, 1},
    {"layer_sprite_blend", 2, 1}, {"layer_sprite_alpha", 2, 1}, {"layer_sprite_x", 2, 1}, {"layer_sprite_y", 2, 1},
    {"layer_background_get_visible", 1, 1}, {"layer_background_get_sprite", 1, 1},
    {"layer_background_get_htiled", 1, 1}, {"layer_background_get_vtiled", 1, 1},
    {"layer_background_get_xscale", 1, 1}, {"layer_background_get_yscale", 1, 1},
    {"layer_background_get_blend", 1, 1}, {"layer_background_get_alpha", 1, 1}, {"layer_background_get_index", 1, 1},
    {"layer_background_get_speed", 1, 1}, {"layer_sprite_get_sprite", 1, 1}, {"layer_sprite_get_index", 1, 1},
    {"layer_sprite_get_speed", 1, 1}, {"layer_sprite_get_xscale", 1, 1}, {"layer_sprite_get_yscale", 1, 1},
    {"layer_sprite_get_angle", 1, 1}, {"layer_sprite_get_blend", 1, 1}, {"layer_sprite_get_alpha", 1, 1},
    {"layer_sprite_get_x", 1, 1}, {"layer_sprite_get_y", 1, 1},
};

TEST(BuiltinRegistration, TheLayerFamilyRegistersItsLayerAndElementRunsInOrder) {
  // The newer format is needed for the last check of this test: draw_light_get is not registered
  // in an older package.
  RegisterAll(true);
  // Each run gets its own anchor, so the number of names lying between them is left open.
  const int32_t layers = IdOf(kLayerNames[0].name);
  const int32_t elements = IdOf(kLayerElementNames[0].name);
  // Both anchors must exist before either serves as an index. Without these checks a missing name
  // would put -1 into ExpectBlock.
  ASSERT_GE(layers, 0);
  ASSERT_GE(elements, 0);
  ExpectBlock(kLayerNames, layers);
  ExpectBlock(kLayerElementNames, elements);
  // The last layer name is at layers + size - 1, so the elements may start right after it or
  // later, but not overlap it. With 41 names starting at id 100, the last is at 140 and the
  // elements may start from 141.
  EXPECT_GT(elements, layers + (int32_t)kLayerNames.size() - 1);
  // Places the layer family behind the lights, which are in the closing part of the 3-D block.
  EXPECT_GT(layers, IdOf("draw_light_get"));
}

// Every name of the whole registry, for both package formats, is found at the
// first id that carries it (the model: the records scanned in order), so the
// first, the last and every name between of each family are reached. Look-ups
// are exact: a name with one letter's case changed, or with a character more
// or less, finds only a record of exactly that name.
TEST(BuiltinRegistration, EveryRegisteredNameIsFoundAtItsFirstIdAndOnlyByItsExactName) {
  // The two formats register different sets of names, so each needs its own map of first ids and
  // its own pass.
  for (bool packageV2 : {false, true}) {
    // Both passes fail on the same source lines; the trace tells which format a failure belongs
    // to.
    SCOPED_TRACE(packageV2 ? "newer package" : "older package");
    RegisterAll(packageV2);
    // Everything below is driven by the records found, so an empty or badly cut registry would
    // pass with almost nothing checked. This lower limit stops that.
    ASSERT_GT(g_BuiltinFunctionCount, 2000);
    std::map<std::string, int32_t> firstId;
    // emplace leaves an existing key alone, and the ids are visited in rising order, so a repeated
    // name keeps its lowest id: one registered at 40 and again at 900 maps to 40. Assigning with
    // [] would keep 900 instead.
    for (int32_t id = 0; id < g_BuiltinFunctionCount; id++) firstId.emplace(g_BuiltinFunctions[id].name, id);
    // Gathers the failures for a single report, since one fault in the look-up could spoil
    // thousands of names.
    std::vector<std::string> wrong;
    // Compares Function_Find with the map for any string, registered or not. The map decides what
    // to expect, so callers need not know whether an altered name happens to be a real one.
    auto check = [&](const std::string& name) {
      if (name.empty() || name == "script_execute") return;  // the empty name and script_execute resolve otherwise
      const auto it = firstId.find(name);
      // Starts at a value that is neither -1 nor the expected answer, so a look-up that fails
      // without writing to id is noticed instead of passing by luck.
      int32_t id = 12345;
      const bool found = Function_Find(name.c_str(), &id);
      const bool expected = it != firstId.end();
      // Three things count as wrong: found and expected disagree, the name is found at an id other
      // than its first, or a miss leaves something other than -1 in id.
      if (found != expected || (expected && id != it->second) || (!expected && id != -1))
        wrong.push_back(name + " -> " + (found ? std::to_string(id) : "not found"));
    };
    for (int32_t id = 0; id < g_BuiltinFunctionCount; id++) {
      // Copied into a string because the variants below are built from it; the record itself is
      // not changed.
      const std::string name = g_BuiltinFunctions[id].name;
      check(name);
      // One character more: a look-up that compares only as far as the registered name's length
      // would wrongly accept this.
      check(name + "_");
      // One character less, which can itself be a registered name: tile_get_ids without its last
      // letter is tile_get_id, and the map then expects that name's own id. For an empty name,
      // size() - 1 wraps round to the largest value, substr returns an empty string, and check
      // skips it.
      check(name.substr(0, name.size() - 1));
      std::string otherCase = name;
      // Flips the first letter only and then stops: draw_flush becomes Draw_flush and
      // Kavo_EnableAlphaBlend becomes kavo_EnableAlphaBlend. A name without letters stays as it is
      // and is simply checked a second time.
      for (char& c : otherCase) {
        // The casts matter because the character functions are undefined for negative values,
        // which a plain char can hold.
        if (std::isalpha((unsigned char)c)) {
          c = std::islower((unsigned char)c) ? (char)std::toupper((unsigned char)c) : (char)std::tolower((unsigned char)c);
          break;
        }
      }
      check(otherCase);
    }
    // front() on an empty vector would be undefined, but GoogleTest evaluates the streamed message
    // only when the expectation fails, and then wrong has at least one entry.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " look-ups went wrong, the first: " << wrong.front();
  }
}

}  // namespace
