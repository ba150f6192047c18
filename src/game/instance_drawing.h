// Drawing an instance with its own sprite and image settings: draw_self and
// the routine behind it, and the instance being drawn while it runs.
#pragma once

class CInstance;

// The instance whose sprite is being drawn by Draw_Self; null otherwise.
extern CInstance* g_CurrentDrawInstance;

// Draws the instance's sprite_index at frame floor(image_index), at (x, y),
// with its image scales, angle, blend and alpha. A sprite_index that names no
// sprite is reported ("Trying to draw non-existing sprite.", not fatal) and
// nothing is drawn.
void Draw_Self(CInstance* instance);

// Registers draw_self (no arguments): Draw_Self of the calling instance. One
// run of the graphics group.
void InstanceDrawing_RegisterFunctions();

// Lets the sprite-drawing built-ins below this folder read the calling
// instance's image_index (their frame -1).
void InstanceDrawing_InstallHooks();
