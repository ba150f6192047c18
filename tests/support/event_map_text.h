// The asynchronous event map that a dialog or query delivered, as one line:
// the event number, then " key='text'" or " key=number" for each of the keys
// asked for that the map holds, in the order asked.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/rvalue.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "io/async_requests.h"

namespace event_map_text {

inline std::string Entry(CDS_Map* map, const char* key) {
  RValue k = RValue_MakeUndefined();
  RValue_InitString(&k, key);
  DsMapEntry* e = map->Find(&k);
  RValue_Release(&k);
  if (e == nullptr) return "";
  if (e->value.Kind() == KIND_STRING)
    return std::string(" ") + key + "='" + (e->value.str ? e->value.str->text : "") + "'";
  char number[64];
  std::snprintf(number, sizeof number, " %s=%g", key, e->value.val);
  return number;
}

// The line for the map the asynchronous pass is performing now.
inline std::string AsyncEventLine(int32_t number, std::initializer_list<const char*> keys) {
  std::string line = std::to_string(number);
  if (CDS_Map* map = DsMap_Get(g_AsyncLoadMap))
    for (const char* key : keys) line += Entry(map, key);
  return line;
}

}  // namespace event_map_text
