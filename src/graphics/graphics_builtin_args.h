// What the graphics built-ins share: their signature, the readers of their
// usual arguments, and the table entry of a built-in with a fixed count.
#pragma once
#include <cstdint>

#include "script/builtin_table.h"

#define GRAPHICS_BUILTIN(fn) void fn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

namespace graphics_args {

inline float F(RValue* args, int i) { return Arg_Float(args, i); }
// A script colour (0x00BBGGRR).
inline uint32_t Colour(RValue* args, int i) { return (uint32_t)Arg_Int32(args, i); }
inline bool B(RValue* args, int i) { return Arg_Bool(args, i); }

constexpr BuiltinDef Fixed(const char* name, BuiltinRoutine routine, int16_t count,
                           uint8_t flag = BUILTIN_FLAG_NONE) {
  return {name, routine, count, count, flag};
}

// The routine of a built-in whose subsystem is not built yet: it leaves the
// result as preset and does nothing.
inline void NotBuiltRoutine(RValue&, CInstance*, CInstance*, int, RValue*) {}
constexpr BuiltinDef NotBuilt(const char* name, int16_t count, uint8_t flag = BUILTIN_FLAG_NONE) {
  return Fixed(name, NotBuiltRoutine, count, flag);
}

}  // namespace graphics_args
