// The object built-ins of the resource group: queries and changes of the
// object records (sprite, flags, depth, mask, parent), adding and deleting
// objects, and clearing an object's event.
#pragma once

// Registers them in their fixed order; only older-format packages (without
// the newer package format) have object_get_depth and object_set_depth.
void ObjectResource_RegisterFunctions(bool packageV2);
