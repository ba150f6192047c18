// The "resource" object of the global object: every asset's name mapped to
// its index, for packages with the script-object model.
#pragma once

// Builds the object from the loaded asset tables and stores it as the global
// object's property "resource".
void JS_BuildResourceObject();
