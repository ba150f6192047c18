// Debug output built-ins of the "Misc.." group.
#pragma once

struct RValue;
class CInstance;

// show_debug_message(value): the value's text and a line end on the release
// console.
void F_ShowDebugMessage(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registers the debug output built-ins with the function registry.
void Debug_RegisterFunctions();
