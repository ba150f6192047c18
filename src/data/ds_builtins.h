// The "DS.." group of built-ins: every ds_* function scripts call.
#pragma once
#include <cstdint>

// Registers the group's families in order and the collector root that marks
// what the structures hold.
void DS_RegisterFunctions();

// The release-mode switch: binds ds_grid_set and ds_grid_get to their
// checked forms (true) or their fast forms (false), and stores the flag in
// g_ChecksEnabled.
void DsGrid_BindAccessors(bool checked);
