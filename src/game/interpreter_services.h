// Fills the services through which the interpreter reaches the running game's
// instances (script/script_instance.h): instances by id, the instances a
// target names, the instances of a with-block over an object, object names.
// The start-up wiring (Runner_WireServices) calls it.
#pragma once

void Instance_InstallInterpreterServices();
