// The script built-ins that draw sprites and backgrounds: draw_sprite ..
// draw_sprite_tiled_ext and draw_background .. draw_background_tiled_ext.
#pragma once

// Registers the 19 names in their fixed order, a run of the graphics group.
void GR_RegisterSpriteDrawFunctions();
