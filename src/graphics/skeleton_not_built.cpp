// The skeleton-animation built-ins and shader_enable_corner_id, not built
// yet: every one of these names is registered and answers 0, draws nothing
// and keeps no state.
#include "graphics/skeleton_builtins.h"

#include "graphics/graphics_builtin_args.h"

namespace {

// Builds one row of the tables below through graphics_args::NotBuilt, so the rows name no function
// of their own. A built-in that gets a real body needs a full row instead, with its function and
// counts, as in kSurfaceFunctions.
constexpr BuiltinDef Entry(const char* name, int16_t count) { return graphics_args::NotBuilt(name, count); }

// A table of its own, though it has one row, because this name is registered as a separate run of
// the graphics group.
const BuiltinDef kCornerIdFunctions[] = {
    Entry("shader_enable_corner_id", 1),
};

// The rows run from skeleton_animation_set to skeleton_get_bounds, the range the header gives for
// this run; keep new rows inside that order.
const BuiltinDef kSkeletonFunctions[] = {
    Entry("skeleton_animation_set", 1),
    Entry("skeleton_animation_get", 0),
    Entry("skeleton_animation_mix", 3),
    Entry("skeleton_animation_set_ext", 2),
    Entry("skeleton_animation_get_ext", 1),
    Entry("skeleton_animation_get_duration", 1),
    Entry("skeleton_animation_get_frames", 1),
    Entry("skeleton_animation_clear", 1),
    Entry("skeleton_skin_set", 2),
    Entry("skeleton_skin_get", 2),
    Entry("skeleton_attachment_set", 2),
    Entry("skeleton_attachment_get", 2),
    Entry("skeleton_attachment_create", 8),
    Entry("skeleton_collision_draw_set", 1),
    Entry("skeleton_bone_data_get", 2),
    Entry("skeleton_bone_data_set", 2),
    Entry("skeleton_bone_state_get", 2),
    Entry("skeleton_bone_state_set", 2),
    Entry("draw_skeleton", 11),
    Entry("draw_skeleton_time", 11),
    Entry("draw_skeleton_instance", 11),
    Entry("draw_skeleton_collision", 9),
    Entry("skeleton_animation_list", 2),
    Entry("skeleton_skin_list", 2),
    Entry("skeleton_slot_data", 2),
    Entry("skeleton_animation_get_frame", 1),
    Entry("skeleton_animation_set_frame", 2),
    Entry("skeleton_get_minmax", 0),
    Entry("skeleton_get_num_bounds", 0),
    Entry("skeleton_get_bounds", 1),
};

}  // namespace

// The table is passed without a count, so adding a row needs no change here.
void Skeleton_RegisterCornerIdFunction() { Builtins_Register(kCornerIdFunctions); }
void Skeleton_RegisterFunctions() { Builtins_Register(kSkeletonFunctions); }
