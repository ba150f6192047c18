// The script built-ins of 3-D mode, the 2-D depth, the projections and the
// world transforms (names beginning d3d_), which only older-format packages
// have, registered at their places in the order of the 3-D group.
#pragma once

void GR_Register3DModeFunctions();
