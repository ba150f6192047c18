// The math group of built-in functions.
#pragma once

struct RValue;
class CInstance;

void math_set_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void math_get_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Registers the math group with the function registry.
void Math_RegisterFunctions();
