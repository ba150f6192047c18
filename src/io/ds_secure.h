// Secure map files: a map saved as a text that only the same machine (the
// same user's save area) loads again. The text is an 80-character device
// header followed by the Base64 form of the map's JSON text.
#pragma once
#include <string>

// The identifier the header is made from, and the device identifier of the
// system information: a random secret made once per user from the system's
// random source and kept in the save area. It is never a fixed text, nor the
// machine's id, which every user of the machine can read.
std::string DsSecure_DeviceId();
// Forgets the id taken so far: the next use reads the save area again.
void DsSecure_ForgetDeviceId();
// The 80 header characters of this machine.
std::string DsSecure_MakeHeader();
// Whether 80 characters equal this machine's header.
bool DsSecure_CheckHeader(const char* header);

// Gives ds_map_secure_save, ds_map_secure_save_buffer, ds_map_secure_load and
// ds_map_secure_load_buffer, which the data-structure group registers at their
// place in its order, their routines.
void DsSecure_InstallFunctions();
