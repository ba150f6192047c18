// Fills the services through which the interpreter reaches the running game's
// instances (script/script_instance.h). instance.cpp does so at start-up, so
// every program that makes instances has them.
#pragma once

bool Instance_FillInterpreterServices();
