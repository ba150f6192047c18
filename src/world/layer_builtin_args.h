// What the layer and element built-ins share: setting their default result,
// checking their own argument count, reading a layer argument (a name or an
// id) and finding an element of the target room, and the one-row arrays of
// ids some of them give.
#pragma once
#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/room_layers.h"

#define LAYER_BUILTIN(fn) void fn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

namespace layer_args {

inline void SetReal(RValue& result, double value) {
  RValue_Free(&result);
  result = RValue_MakeReal(value);
}

// Reports a wrong argument count with the given text, or with the running
// built-in's name followed by "() - wrong number of arguments"; false then.
inline bool Count(int argc, int wanted, const char* message = nullptr) {
  if (argc == wanted) return true;
  if (message != nullptr) {
    Error_Show(message, false);
  } else {
    std::string text = g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "";
    text += "() - wrong number of arguments";
    Error_Show(text.c_str(), false);
  }
  return false;
}

// A layer of the room given by name (a string, matched ignoring case) or by
// id (any other value).
inline CLayer* LayerArg(CRoom* room, RValue* args, int i) {
  if (args[i].Kind() == KIND_STRING) return Layer_Find(room, KvGS(args, i));
  return Layer_Get(room, KvGI32(args, i));
}

// The element of the target room whose id the argument gives, when it is of
// that type (any type for LayerElementType_Undefined).
template <typename T = LayerElement>
T* ElementArg(RValue* args, int i, int32_t type = LayerElementType_Undefined, CLayer** layerOut = nullptr) {
  LayerElement* element = Layer_GetElement(Layer_GetTargetRoom(), KvGI32(args, i), layerOut);
  if (element == nullptr || (type != LayerElementType_Undefined && element->type != type)) return nullptr;
  return static_cast<T*>(element);
}

// The result becomes an array of one row holding the values as reals; no
// values give one empty row.
inline void SetIdRow(RValue& result, const int32_t* values, int32_t count) {
  RValue_Free(&result);
  result = RValue_MakeReal(0.0);
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
  if (count == 0) {
    result.arr->rows = static_cast<ArrayRow*>(MM_AllocClear(sizeof(ArrayRow)));
    result.arr->rowCount = result.arr->rowCapacity = 1;
    return;
  }
  // From the last element down, so the row grows once.
  for (int32_t i = count - 1; i >= 0; i--) {
    RValue element = RValue_MakeReal((double)values[i]);
    RValue_ArraySet(&result, &element, i);
  }
}

}  // namespace layer_args
