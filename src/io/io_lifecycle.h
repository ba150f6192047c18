// End-of-run services of the files and networking subsystem.
#pragma once
#include "io/file_builtins.h"  // FileSlots_Free: closes the file built-ins' handles

// Destroys every socket slot.
void Network_Shutdown();
