// The layer built-ins: creating, finding, querying and changing the layers of
// the target room (the room in play, or an entry of the room table chosen by
// layer_set_target_room), moving elements between layers, and the forced
// draw depth; with them the element built-ins of backgrounds and sprites.
// Layer_RegisterFamily registers the whole layer family in its fixed order:
// the layer built-ins, the tilemap built-ins, the background and sprite
// element built-ins, then the tile element built-ins.
//
// The layer built-ins that move, find, re-depth or (de)activate live
// instances are the game model's (game/layer_instance_builtins.h): the
// family's table keeps their places, names and argument counts, and the
// game model gives their routines, by name, when it registers the family.
#pragma once
#include <cstddef>

struct BuiltinDef;

// Registers the family; a place whose routine is not among `given` gets
// one that does nothing.
void Layer_RegisterFamily(const BuiltinDef* given, size_t givenCount);
