// The skeleton-animation built-ins and shader_enable_corner_id, two runs of
// the graphics group. Skeleton-animated sprites are not built yet:
// skeleton_not_built.cpp answers these names.
#pragma once

// shader_enable_corner_id.
void Skeleton_RegisterCornerIdFunction();
// skeleton_animation_set .. skeleton_get_bounds.
void Skeleton_RegisterFunctions();
