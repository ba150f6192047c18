// End-of-run services of the files and networking subsystem.
#pragma once

// Destroys every socket slot.
void Network_Shutdown();
// Closes every open file slot of the file built-ins and frees its name.
void FileSlots_Free();
