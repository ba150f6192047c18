// The background built-ins of the resource group: queries, run-time
// creation, replacing, deleting, saving as PNG, and making or releasing the
// device objects of a background's texture page.
#pragma once

// Registers them in their fixed order. A package with an older general chunk
// has the older argument counts (each creation takes a preload flag) and
// background_add_alpha / background_replace_alpha instead of
// background_add_background / background_replace_background.
void BackgroundBuiltins_Register(bool oldGeneralChunk);
