// Registration of every group of built-in functions, in their fixed order.
#pragma once

// Registers every group of built-in functions in the function registry, each
// after its log line on the verbose console. The order fixes the function
// ids, so this is the one place that adds groups. The package pre-pass calls
// it once per run, after the function table of the previous run was freed.
void InitTSLFunctions();
