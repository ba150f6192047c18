// The surface built-ins: creation, size, targets, drawing, saving, reading
// pixels and copying (surfaces.h for the operations behind them).
#pragma once

// Registers the 27 names in their fixed order, a run of the graphics group.
void Surface_RegisterFunctions();
