// The layer built-ins that act on live instances: layer_add_instance (moves
// an instance to a layer), layer_has_instance (finds one on a layer),
// layer_depth (a layer's instances take its new depth) and
// instance_activate_layer / instance_deactivate_layer. The rest of the layer
// family is the world's (world/layer_builtins.h).
#pragma once

// Registers the whole layer family in its fixed order, these built-ins in
// their places among the layer built-ins.
void Layer_RegisterFunctions();
