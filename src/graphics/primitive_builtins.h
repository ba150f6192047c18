// The script built-ins of the draw colour and alpha and of the 2-D
// primitives and user primitives, registered in the graphics group at their
// places in its order.
#pragma once

// draw_set_colour, draw_set_alpha, draw_get_colour, draw_get_alpha.
void GR_RegisterDrawColourFunctions();
// draw_clear .. draw_set_circle_precision and draw_primitive_begin ..
// draw_vertex_texture_colour.
void GR_RegisterPrimitiveFunctions();
