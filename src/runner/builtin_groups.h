// Registration of every group of built-in functions, in their fixed order.
#pragma once

// Registers every group of built-in functions in the function registry. The
// order fixes the function ids, so this is the one place that adds groups.
void InitTSLFunctions();
