// The script built-ins of the draw colour and alpha, of making and taking
// apart colours (RGB and HSV), of blend modes, colour writes and the alpha
// test, of reading single pixels, and of saving the screen as a PNG file.
#pragma once

// Registers the 38 names in their fixed order, a run of the graphics group.
void GR_RegisterColourFunctions();
