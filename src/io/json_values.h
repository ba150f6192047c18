// Conversions between JSON library values and script values.
#pragma once
#include <cstdint>

struct RValue;
struct json_object;

// JSON null gives undefined; a boolean the number 1 or 0; a double or an
// integer a number; a string a new string value. A JSON object or array
// leaves out untouched.
void JsonValue_ToRValue(json_object* json, RValue* out);

// A new JSON value for a script value (the caller puts it): numbers, strings,
// arrays (their elements, row after row), pointers (their text), undefined (an
// empty object), int32/int64, bools; numbers marked as a data-structure list
// or map give that structure's JSON form. Other kinds give null.
json_object* RValue_ToJsonValue(const RValue* value);

// The JSON form of a data-structure list or map by index; the data-structure
// layer sets them once for the whole process. Unset: the marked number is
// written as a plain number.
using JsonDsHook = json_object* (*)(int32_t index);
extern JsonDsHook g_JsonDsListHook;
extern JsonDsHook g_JsonDsMapHook;
