// JSON texts: parsed by the JSON library and turned into script values and
// back (json_values), and handed to the json_decode built-in when the file
// family has it.
#include <json-c/json.h>

#include "core/rvalue.h"
#include "fuzz_support.h"
#include "io/json_values.h"

namespace {

// Converts every value of the tree, leaves and containers alike, and turns
// the leaves back into JSON.
void Walk(json_object* json, int depth) {
  if (depth > 200) return;
  RValue v = RValue_MakeUndefined();
  JsonValue_ToRValue(json, &v);
  json_object* back = RValue_ToJsonValue(&v);
  json_object_to_json_string_ext(back, JSON_C_TO_STRING_PLAIN);
  json_object_put(back);
  RValue_Free(&v);
  if (json_object_is_type(json, json_type_object)) {
    json_object_object_foreach(json, key, child) {
      (void)key;
      Walk(child, depth + 1);
    }
  } else if (json_object_is_type(json, json_type_array)) {
    size_t n = json_object_array_length(json);
    for (size_t i = 0; i < n; ++i) Walk(json_object_array_get_idx(json, i), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RegisterBuiltins();
  const std::string text = fuzz::Text(data, size);

  json_tokener* tok = json_tokener_new();
  json_object* json = json_tokener_parse_ex(tok, text.c_str(), (int)text.size());
  json_tokener_free(tok);
  if (json) {
    Walk(json, 0);
    json_object_put(json);
  }

  RValue arg = RValue_MakeUndefined();
  RValue_SetString(&arg, text.c_str());
  RValue result = RValue_MakeUndefined();
  if (fuzz::CallBuiltin("json_decode", &result, 1, &arg)) {
    // A decoded map belongs to the caller.
    if (result.kind == KIND_NUMBER && result.val >= 0) {
      RValue ignored = RValue_MakeUndefined();
      fuzz::CallBuiltin("ds_map_destroy", &ignored, 1, &result);
      RValue_Free(&ignored);
    }
  }
  RValue_Free(&result);
  RValue_Free(&arg);
  fuzz::TakeErrors();
  return 0;
}
