// The skeleton-animation built-ins and shader_enable_corner_id, two runs of
// the graphics group.
#pragma once

// shader_enable_corner_id.
void Skeleton_RegisterCornerIdFunction();
// skeleton_animation_set .. skeleton_get_bounds.
void Skeleton_RegisterFunctions();
