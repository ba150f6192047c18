// Conversions between JSON library values and script values.
#include "io/json_values.h"

#include <json-c/json.h>

#include "core/crt_compat.h"
#include "core/rvalue.h"
#include "data/ds_services.h"

// The data-structure hooks the wiring fills once: they last the whole process
// on purpose.
JsonDsHook g_JsonDsListHook = nullptr;
JsonDsHook g_JsonDsMapHook = nullptr;

// A null json pointer takes the json_type_null case too, because the library represents JSON null
// that way.
void JsonValue_ToRValue(json_object* json, RValue* out) {
  switch (json_object_get_type(json)) {
    case json_type_null:
      RValue_Release(out);
      break;
    case json_type_boolean:
      RValue_Release(out);
      *out = RValue_MakeReal(json_object_get_boolean(json) ? 1.0 : 0.0);
      break;
    case json_type_double:
      RValue_Release(out);
      *out = RValue_MakeReal(json_object_get_double(json));
      break;
    case json_type_int:
      // Integers beyond 2^53 round to the nearest double: 9007199254740993 becomes
      // 9007199254740992.
      RValue_Release(out);
      *out = RValue_MakeReal((double)json_object_get_int64(json));
      break;
    case json_type_string: {
      // The length is passed along, so a zero byte inside the JSON text does not end the string.
      RefString* text = RefString_CreateLength(json_object_get_string(json),
                                               (size_t)json_object_get_string_len(json));
      RValue_Release(out);
      out->str = text;
      out->kind = KIND_STRING;
      break;
    }
    default:
      break;
  }
}

namespace {

// One link per array being written, innermost first. Links live in the ToJson frames, so a path is
// valid only during the recursion.
struct OpenArray {
  const RefArray* array;
  const OpenArray* up;
};

json_object* ToJson(const RValue* value, const OpenArray* path) {
  switch (value->Kind()) {
    case KIND_NUMBER: {
      // The marks are bits in the raw kind field, beside the number kind. With both set, the list
      // mark wins.
      if (value->kind & DS_MARK_LIST) {
        if (g_JsonDsListHook) return g_JsonDsListHook(Crt_DoubleToInt32(value->val));
      } else if (value->kind & DS_MARK_MAP) {
        if (g_JsonDsMapHook) return g_JsonDsMapHook(Crt_DoubleToInt32(value->val));
      }
      return json_object_new_double(value->val);
    }
    case KIND_STRING: {
      const char* text = RValue_GetStringPointer(value);
      return json_object_new_string(text ? text : "");
    }
    case KIND_ARRAY: {
      json_object* list = json_object_new_array();
      const RefArray* array = value->arr;
      // Only enclosing arrays are compared, by identity: a = [1, a] gives [1.0, []], while one
      // array held twice side by side is written out twice.
      for (const OpenArray* p = path; p && array; p = p->up) {
        if (p->array == array) array = nullptr;  // an array inside itself: empty
      }
      if (!array) return list;
      OpenArray open{array, path};
      for (int32_t r = 0; r < array->rowCount; ++r) {
        const ArrayRow& row = array->rows[r];
        for (int32_t c = 0; c < row.length; ++c) {
          // The list takes ownership of the element. A null result is stored as JSON null, so
          // later elements keep their positions.
          json_object_array_add(list, ToJson(&row.elements[c], &open));
        }
      }
      return list;
    }
    case KIND_PTR: {
      char text[32];
      RValue_PointerText(text, sizeof(text), value->ptr);
      return json_object_new_string(text);
    }
    case KIND_UNDEFINED:
      return json_object_new_object();
    case KIND_INT32:
      return json_object_new_int64(value->v32);
    case KIND_INT64:
      return json_object_new_int64(value->v64);
    case KIND_BOOL:
      return json_object_new_boolean(value->val != 0.0);
    default:
      return nullptr;
  }
}

}  // namespace

// The lock is taken once, outside the recursion, and held until the whole tree is built, hook
// calls included.
json_object* RValue_ToJsonValue(const RValue* value) {
  CDsLock lock;
  return ToJson(value, nullptr);
}
