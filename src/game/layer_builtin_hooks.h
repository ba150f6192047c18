// What the layer built-ins (world/layer_builtins.h) need done to live
// instances: finding them by id, moving them to a layer, asking for their
// layer and object, changing their depth and their activation.
#pragma once

// Fills the layer built-ins' hooks.
void LayerBuiltins_InstallHooks();
