// The JSON object of the script-object model: parse and stringify over the
// json-c library. Parsed objects become plain objects whose members keep the
// text's order; arrays in the text are read as the number 0 and null members
// are left out. stringify writes the own enumerable properties of one object;
// a nested object is written as null.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"

namespace {

// A JSON value that is not an object, as a script value: booleans as the
// numbers 1 and 0, arrays as the number 0, null as null.
void FromJsonScalar(json_object* json, RValue* out) {
  switch (json_object_get_type(json)) {
    case json_type_boolean: *out = RValue_MakeReal(json_object_get_boolean(json) ? 1.0 : 0.0); break;
    case json_type_double: *out = RValue_MakeReal(json_object_get_double(json)); break;
    case json_type_int: *out = RValue_MakeReal((double)json_object_get_int64(json)); break;
    case json_type_string:
      out->v64 = 0;
      out->str = RefString_CreateLength(json_object_get_string(json), (size_t)json_object_get_string_len(json));
      out->flags = 0;
      out->kind = KIND_STRING;
      break;
    case json_type_array: *out = RValue_MakeReal(0.0); break;
    default: out->v64 = 0; out->flags = 0; out->kind = KIND_NULL; break;
  }
}

void JS_FromJsonObject(json_object* json, RValue* out) {
  JS_NewObject(*out, nullptr, nullptr, 0, nullptr);
  KvObjectBase* o = out->obj;
  json_object_object_foreach(json, key, member) {
    if (member == nullptr || json_object_get_type(member) == json_type_null) continue;
    RValue value = RValue_MakeUndefined();
    if (json_object_get_type(member) == json_type_object) {
      JS_FromJsonObject(member, &value);
    } else {
      FromJsonScalar(member, &value);
    }
    o->AddValue(key, &value, FLAGS_NEW_VARIABLE);
    RValue_Free(&value);
  }
}

void JSON_Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue undefined = RValue_MakeUndefined();
  RValue text = RValue_MakeUnset();
  int32_t rc = JS_ToString(&text, argc > 0 ? &args[0] : &undefined);
  if (rc != 0) {
    RValue_Free(&text);
    if (rc == 1) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    return;
  }
  const char* s = RValue_GetStringPointer(&text);
  if (s == nullptr) s = "";
  int length = (int)std::strlen(s);
  json_tokener* tokener = json_tokener_new();
  json_object* parsed = json_tokener_parse_ex(tokener, s, length);
  size_t offset = json_tokener_get_parse_end(tokener);
  if (json_tokener_get_error(tokener) == json_tokener_continue) {
    // A number or word at the very end may still continue: the terminator
    // ends it (and fails an unfinished object).
    parsed = json_tokener_parse_ex(tokener, "", 1);
    offset = (size_t)length;
  }
  bool failed = json_tokener_get_error(tokener) != json_tokener_success;
  json_tokener_free(tokener);
  RValue_Free(&text);
  if (failed) {
    if (parsed != nullptr) json_object_put(parsed);
    JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    return;
  }
  if (offset < (size_t)length) {
    json_object_put(parsed);
    char message[1024];
    std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                  (int)offset);
    JS_ThrowSyntaxError(message);
    return;
  }
  RValue value = RValue_MakeUndefined();
  // A top-level value that is not an object is returned as it stands.
  if (parsed != nullptr && json_object_get_type(parsed) == json_type_object) {
    JS_FromJsonObject(parsed, &value);
  } else {
    FromJsonScalar(parsed, &value);
  }
  json_object_put(parsed);
  RValue_Free(&result);
  result = value;
}

// One property value as JSON: objects (and values without a JSON form) are
// null, undefined an empty object.
json_object* ToJsonValue(const RValue* value) {
  switch (value->Kind()) {
    case KIND_NUMBER: return json_object_new_double(value->val);
    case KIND_STRING: {
      const char* text = RValue_GetStringPointer(value);
      return json_object_new_string(text ? text : "");
    }
    case KIND_UNDEFINED: return json_object_new_object();
    case KIND_INT32: return json_object_new_int64(value->v32);
    case KIND_INT64: return json_object_new_int64(value->v64);
    case KIND_BOOL: return json_object_new_boolean(value->val != 0.0);
    default: return nullptr;
  }
}

void JSON_Stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  json_object* json = json_object_new_object();
  if (argc > 0 && args[0].Kind() == KIND_OBJECT && args[0].obj != nullptr) {
    KvObjectBase* o = args[0].obj;
    JS_PropertyIterator it(o, FLAG_ENUMERABLE);
    RValue name = RValue_MakeUndefined();
    while (it.Next(&name)) {
      const char* key = name.Kind() == KIND_STRING ? RValue_GetStringPointer(&name) : nullptr;
      if (key != nullptr) {
        RValue value = RValue_MakeUnset();
        JS_GetProperty(o, &value, key);
        json_object_object_add(json, key, ToJsonValue(&value));
      }
      RValue_Free(&name);
      name = RValue_MakeUndefined();
    }
  }
  const char* text = json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN);
  RValue_Free(&result);
  RValue_InitString(&result, text ? text : "{}");
  result.flags = 0;
  json_object_put(json);
}

}  // namespace

void JSON_Init() {
  RValue v;
  JS_NewObject(v, nullptr, nullptr, 0, nullptr);
  KvObjectBase* json = v.obj;
  json->AddObject("parse", JS_NewNativeFunction(JSON_Parse, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);
  json->AddObject("stringify", JS_NewNativeFunction(JSON_Stringify, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("JSON", json, 0);
}
