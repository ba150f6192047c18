// Drawing a path as the line through its points, and the draw_path built-in
// (a name of the graphics group's primitive run) that does it for scripts.
#pragma once
#include <cstdint>

// Draws the path as a line strip in the draw colour and alpha, one vertex
// per fourth of its length (rounded): relative, moved so that it starts at
// (x, y); absolute, moved by (x, y). False for a missing path; nothing is
// drawn for a path shorter than two pixels.
bool Path_Draw(int32_t index, float x, float y, bool absolute);

// Fills draw_path's routine (the runner's wiring calls it at start-up).
void Path_InstallDrawRoutine();
