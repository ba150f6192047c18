// The script built-ins of the eight lights and of lighting: defining the
// ambient colour, directional and point lights, switching lights and lighting
// on and off, and reading back what was defined. Older-format packages reach
// the definitions under d3d_ names, newer ones under draw_ names beside the
// read-back built-ins.
#pragma once

// d3d_light_define_ambient, d3d_light_define_direction,
// d3d_light_define_point, d3d_light_enable and d3d_set_lighting.
void GR_RegisterOlderLightFunctions();
// The same routines as draw_light_define_ambient .. draw_set_lighting, then
// draw_light_get_ambient, draw_light_get and draw_get_lighting.
void GR_RegisterLightFunctions();
