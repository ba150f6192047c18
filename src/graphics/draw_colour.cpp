#include "graphics/draw_colour.h"

DrawColourState g_DrawColourState;
