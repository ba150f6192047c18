// The sound built-ins of the resource group: names and existence in either
// sound system, and the older sound system's records (kind, preloading,
// adding, replacing, deleting).
#pragma once

// Registers them in their fixed order.
void SoundResource_RegisterFunctions();
