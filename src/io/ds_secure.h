// Secure map files: a map saved as a text that only the same machine (the
// same user's save area) loads again. The text is an 80-character device
// header followed by the Base64 form of the map's JSON text.
#pragma once
#include <string>

// The identifier the header is made from: the machine's id when the system
// has one, else a random id made once per user and kept in the save area.
std::string DsSecure_DeviceId();
// Where the machine's id is read ("/etc/machine-id"); forgets the id taken so
// far. Tests point it elsewhere to reach the per-user id.
void DsSecure_SetMachineIdFile(const char* path);
// The 80 header characters of this machine.
std::string DsSecure_MakeHeader();
// Whether 80 characters equal this machine's header.
bool DsSecure_CheckHeader(const char* header);

// Gives ds_map_secure_save, ds_map_secure_save_buffer, ds_map_secure_load and
// ds_map_secure_load_buffer, which the data-structure group registers at their
// place in its order, their routines.
void DsSecure_InstallFunctions();
