// The system-information built-ins and platform hooks of the service
// family: language, region, screen density, the network state, the adapter
// map, the device-mouse built-ins, the variables os_type and os_version, and
// the system-information text and device identifier of the usage report.
#pragma once
#include <string>

// Registers the built-ins (each device-mouse built-in under both of its
// names) and the variables.
void SystemInfo_RegisterFunctions();

// The system-information text: "key" : "value" pairs, each followed by a
// comma, about the processor, memory and screens. Every value is a JSON
// string (quotes, backslashes and control characters escaped), so that the
// text between braces, without its last comma, is a JSON object.
std::string SystemInfo_Text();
// The device identifier: the random per-user secret kept in the save area.
std::string SystemInfo_DeviceId();
