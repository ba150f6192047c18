// Declares a built-in routine of the data folder with the one signature every
// built-in has (result, calling instance, other instance, argument count,
// arguments).
#pragma once

struct RValue;
class CInstance;

#define DATA_BUILTIN(fn) void fn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
