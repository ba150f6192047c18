// JSON conversion of maps and lists.
#include "io/json_builtins.h"

#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "data/ds_services.h"
#include "io/ds_value_access.h"
#include "io/json_values.h"
#include "script/builtin_table.h"

namespace {

// Structures being written: a map or list that (wrongly) owns itself is
// written as null the second time instead of recursing for ever. Empty
// whenever no write is under way, so nothing of it outlives a run.
std::vector<const void*> s_Open;

struct OpenGuard {
  bool entered;
  explicit OpenGuard(const void* p) {
    entered = true;
    for (const void* q : s_Open) entered = entered && q != p;
    if (entered) s_Open.push_back(p);
  }
  ~OpenGuard() {
    if (entered) s_Open.pop_back();
  }
};

void FillMap(json_object* object, int32_t map);
int32_t ToList(json_object* array);

// A JSON member or element as a value to store (marked when it is a new
// structure). False for JSON null.
bool ToValue(json_object* json, RValue* out) {
  switch (json_object_get_type(json)) {
    case json_type_null: return false;
    case json_type_object:
      *out = RValue_MakeReal(Json_ToMap(json));
      out->kind |= DS_MARK_MAP;
      return true;
    case json_type_array:
      *out = RValue_MakeReal(ToList(json));
      out->kind |= DS_MARK_LIST;
      return true;
    default:
      *out = RValue_MakeUndefined();
      JsonValue_ToRValue(json, out);
      return true;
  }
}

void FillMap(json_object* object, int32_t map) {
  json_object_object_foreach(object, key, member) {
    RValue value;
    if (!ToValue(member, &value)) continue;
    if (!DsMap_AddValue(map, key, &value)) {
      // Kept the first: a structure made for the later one is not wanted.
      DS_DestroyOwned(&value);
    }
    RValue_Release(&value);
  }
}

int32_t ToList(json_object* array) {
  CDsLock lock;
  int32_t list = DsList_Create();
  size_t n = json_object_array_length(array);
  for (size_t i = 0; i < n; ++i) {
    RValue value;
    if (!ToValue(json_object_array_get_idx(array, i), &value)) value = RValue_MakeReal(0);
    DsList_AddValue(list, &value);
    RValue_Release(&value);
  }
  return list;
}

// Parses a whole text as one JSON value; null on an error or trailing text.
json_object* ParseWhole(const std::string& text) {
  json_tokener* tok = json_tokener_new();
  json_object* value = json_tokener_parse_ex(tok, text.c_str(), (int)text.size());
  bool complete = json_tokener_get_error(tok) == json_tokener_success;
  size_t used = json_tokener_get_parse_end(tok);
  json_tokener_free(tok);
  if (value && complete) {
    while (used < text.size() && std::isspace((unsigned char)text[used])) ++used;
    if (used == text.size()) return value;
  }
  json_object_put(value);
  return nullptr;
}

// A whole text that is one JSON object; null for anything else.
json_object* ParseObject(const std::string& text) {
  json_object* value = ParseWhole(text);
  if (value && json_object_get_type(value) == json_type_object) return value;
  json_object_put(value);
  return nullptr;
}

// The text put under "default" as a JSON string, inserted as it is (not
// escaped: a quote in it ends the string).
std::string UnderDefaultAsText(const std::string& text) { return "{ \"default\" : \"" + text + "\" }"; }

// The object json_decode reads, or null when the text is no JSON: white
// space trimmed, a text that is not an object is wrapped (an array as the
// value of "default", anything else as its text); when that does not parse,
// the text is wrapped once more as the text of "default", and a second
// failure is the end.
json_object* ParseForDecode(std::string text) {
  size_t first = text.find_first_not_of(" \t\r\n\f\v");
  size_t last = text.find_last_not_of(" \t\r\n\f\v");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  bool isObject = !text.empty() && text.front() == '{' && text.back() == '}';
  bool isArray = !text.empty() && text.front() == '[' && text.back() == ']';
  if (isArray) text = "{ \"default\" : " + text + " }";
  else if (!isObject) text = UnderDefaultAsText(text);
  json_object* parsed = ParseObject(text);
  return parsed ? parsed : ParseObject(UnderDefaultAsText(text));
}

json_object* MapHook(int32_t index) { return Json_FromMap(index); }
json_object* ListHook(int32_t index) { return Json_FromList(index); }

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  char* text = nullptr;
  Json_EncodeMapText(KvGI32(args, 0), &text);
  RValue_SetString(&result, text ? text : "");
  MM_Free(text);
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  std::string text;
  if (args[0].Kind() == KIND_STRING) {
    const char* t = KvGS(args, 0);
    text = t ? t : "";
  } else {
    char number[64];
    std::snprintf(number, sizeof(number), "%.2f", KvGR(args, 0));
    text = number;
  }
  json_object* object = ParseForDecode(text);
  if (object == nullptr) {
    result = RValue_MakeReal(-1);
    return;
  }
  result = RValue_MakeReal(Json_ToMap(object));
  json_object_put(object);
}

const BuiltinDef kJsonFunctions[] = {
    {"json_encode", F_JsonEncode, 1, 1},
    {"json_decode", F_JsonDecode, 1, 1},
};

}  // namespace

json_object* Json_FromMap(int32_t index) {
  CDsLock lock;
  CDS_Map* map = DsMap_Get(index);
  if (!map) return nullptr;
  OpenGuard guard(map);
  if (!guard.entered) return nullptr;
  json_object* object = json_object_new_object();
  for (DsMapEntry* entry = map->FindFirst(); entry != nullptr; entry = map->After(entry)) {
    std::string key;
    switch (entry->key.Kind()) {
      case KIND_STRING: {
        const char* text = RValue_GetStringPointer(&entry->key);
        key = text ? text : "";
        break;
      }
      case KIND_NUMBER: key = std::to_string(Crt_DoubleToInt64(entry->key.val)); break;
      default: continue;
    }
    json_object_object_add(object, key.c_str(), RValue_ToJsonValue(&entry->value));
  }
  return object;
}

json_object* Json_FromList(int32_t index) {
  CDsLock lock;
  CDS_List* list = DsList_Get(index);
  if (!list) return nullptr;
  OpenGuard guard(list);
  if (!guard.entered) return nullptr;
  json_object* array = json_object_new_array();
  for (int32_t i = 0; i < list->count; ++i) json_object_array_add(array, RValue_ToJsonValue(&list->values[i]));
  return array;
}

int32_t Json_ToMap(json_object* object) {
  CDsLock lock;
  int32_t map = DsMap_Create();
  FillMap(object, map);
  return map;
}

void Json_EncodeMapText(int32_t map, char** text) {
  json_object* object = Json_FromMap(map);
  if (!object) return;
  MM_Free(*text);
  *text = VM_DuplicateString(json_object_to_json_string(object));
  json_object_put(object);
}

int32_t Json_DecodeIntoMap(const char* text, int32_t map) {
  json_object* object = text ? ParseObject(text) : nullptr;
  if (!object) return -1;
  int32_t result = -1;
  {
    CDsLock lock;
    if (map < 0) result = Json_ToMap(object);
    else if (DsMap_Get(map)) FillMap(object, map);
  }
  json_object_put(object);
  return result;
}

void Json_InstallDataStructureHooks() {
  g_JsonDsMapHook = MapHook;
  g_JsonDsListHook = ListHook;
}

void Json_RegisterFunctions() { Builtins_Register(kJsonFunctions); }
