// What the graphics built-ins share: their signature, the readers of their
// usual arguments, and the table entry of a built-in with a fixed count.
#pragma once
#include <cstdint>

#include "core/rvalue.h"
#include "script/builtin_table.h"

#define GRAPHICS_BUILTIN(fn) void fn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

namespace graphics_args {

inline float F(RValue* args, int i) { return Arg_Float(args, i); }
// A script colour (0x00BBGGRR).
inline uint32_t Colour(RValue* args, int i) { return Arg_UInt32(args, i); }
inline bool B(RValue* args, int i) { return Arg_Bool(args, i); }

// The result becomes a new array of one row holding the values as reals.
template <typename T>
inline void SetRealRow(RValue& result, const T* values, int32_t count) {
  RValue_SetReleased(&result);
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
  // From the last element down, so the row grows once.
  for (int32_t i = count - 1; i >= 0; i--) {
    RValue element = RValue_MakeReal((double)values[i]);
    RValue_ArraySet(&result, &element, i);
  }
}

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

// Makes the result a pointer-kind value holding a texture value (a texture
// id, an item handle or -1), as texture values reach scripts.
inline void Function_MakeTextureValue(RValue& result, int32_t texture) {
  RValue_Free(&result);
  result.ptr = reinterpret_cast<void*>((intptr_t)texture);
  result.flags = 0;
  result.kind = KIND_PTR;
}
