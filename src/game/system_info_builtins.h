// The system-information built-ins and platform hooks of the service
// family: language, region, screen density, the network state, the adapter
// map, the device-mouse built-ins, the variables os_type and os_version, and
// the system-information text and device identifier of the usage report.
#pragma once
#include <string>

// Registers the device-mouse built-ins, each under both of its names; they
// take their place in the service family's order through its registrar.
void SystemInfo_RegisterFunctions();
// Registers os_get_info (a map of the screens' adapters), likewise.
void SystemInfo_RegisterOsInfoFunction();

// The system-information text: "key" : "value" pairs, each followed by a
// comma, about the processor, memory and screens. Every value is a JSON
// string (quotes, backslashes and control characters escaped), so that the
// text between braces, without its last comma, is a JSON object.
std::string SystemInfo_Text();
// The device identifier: the random per-user secret kept in the save area.
std::string SystemInfo_DeviceId();
