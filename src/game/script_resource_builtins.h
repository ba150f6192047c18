// The script built-ins of the resource group: names, existence, source text
// and script_execute.
#pragma once

// Registers them in their fixed order.
void ScriptResource_RegisterFunctions();
