// The draw_path built-in (a name of the graphics group's primitive run), which
// draws a path through CPath::Draw (world/paths.h).
#pragma once

// Fills draw_path's routine (the runner's wiring calls it at start-up).
void Path_InstallDrawRoutine();
