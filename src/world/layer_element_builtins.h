// The background and sprite element built-ins: creating, finding, changing,
// reading and destroying the background and sprite elements of the target
// room's layers. Registered by Layer_RegisterFunctions (world/layer_builtins.h)
// in its place in the layer family.
#pragma once

void LayerElement_RegisterFunctions();
