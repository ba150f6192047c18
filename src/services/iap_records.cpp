/*
 * Converts product and purchase records between ds_maps, store JSON and the fields in memory.
 * Reading fills only the fields that the source supplies, so defaults and earlier values survive;
 * writing clears the target map first. The purchase layer reads store JSON into a temporary record
 * and then copies that into its table.
 */
#include "services/iap_records.h"

#include <json-c/json.h>
#include <strings.h>

#include <cmath>
#include <cstdio>

#include "data/ds_services.h"

namespace {

// The value of a text key of the map of an index, or null.
const RValue* MapValue(int32_t map, const char* key) {
  // The lock ends on return while the pointer still leads into the map's entry, so callers read it
  // at once, before the map can change.
  CDsLock hold;
  CDS_Map* m = g_DsMaps.Get(map);
  if (m == nullptr) return nullptr;
  RValue k;
  RValue_InitString(&k, key);
  DsMapEntry* e = m->Find(&k);
  RValue_Free(&k);
  return e ? &e->value : nullptr;
}

// Turns a missing key and a value of another kind into the same null, which the callers take as
// "leave the field alone".
const char* StringValue(const RValue* v) {
  return v != nullptr && v->Kind() == KIND_STRING ? RValue_GetStringPointer(v) : nullptr;
}

bool Named(const char* key, const char* name) { return strcasecmp(key, name) == 0; }

void AddText(int32_t map, const char* key, const IapText& t) { DsMap_AddString(map, key, t.text.c_str()); }

}  // namespace

// The bounds are tested first because converting an out-of-range double to an integer is undefined
// in C++. 1700000000000 gives 2147483647, and -1.9 gives -1.
int32_t Iap_TruncateTime(double seconds) {
  if (std::isnan(seconds)) return 0;
  if (seconds >= 2147483647.0) return INT32_MAX;
  if (seconds <= -2147483648.0) return INT32_MIN;
  return (int32_t)seconds;
}

void CIAPProduct::FromMap(int32_t map) {
  if (const char* t = StringValue(MapValue(map, "id"))) id.Set(t);
  if (const char* t = StringValue(MapValue(map, "title"))) title.Set(t);
  if (const char* t = StringValue(MapValue(map, "description"))) description.Set(t);
  const RValue* p = MapValue(map, "price");
  if (p != nullptr && p->Kind() == KIND_NUMBER) {
    // Large enough for any double: the longest has 309 digits before the point. A price of 1.5
    // becomes "1.50".
    char text[512];
    std::snprintf(text, sizeof text, "%.2f", p->val);
    price.Set(text);
  } else if (const char* t = StringValue(p)) {
    price.Set(t);
  }
  if (const char* t = StringValue(MapValue(map, "type"))) {
    type.Set(t);
  } else if (const char* t2 = StringValue(MapValue(map, "itemType"))) {
    type.Set(t2);
  }
}

void CIAPProduct::FromJson(json_object* object) {
  if (object == nullptr || !json_object_is_type(object, json_type_object)) return;
  json_object_object_foreach(object, key, value) {
    if (value == nullptr || !json_object_is_type(value, json_type_string)) continue;
    const char* text = json_object_get_string(value);
    if (Named(key, "productId")) id.Set(text);
    else if (Named(key, "title")) title.Set(text);
    else if (Named(key, "price")) price.Set(text);
    else if (Named(key, "description")) description.Set(text);
    else if (Named(key, "type")) type.Set(text);
  }
}

void CIAPProduct::ToMap(int32_t map) const {
  DsMap_Clear(map);
  AddText(map, "id", id);
  if (title.present) AddText(map, "title", title);
  if (description.present) AddText(map, "description", description);
  if (price.present) AddText(map, "price", price);
  if (type.present) AddText(map, "type", type);
  DsMap_AddReal(map, "verified", verified ? 1.0 : 0.0);
}

// verified stays as it is in the target; HandleProduct sets it after the copy.
void CIAPProduct::CopyFrom(const CIAPProduct& other) {
  id = other.id, title = other.title, description = other.description;
  price = other.price, type = other.type;
}

// Unlike the product form, this takes members of any kind: an orderId of 12 becomes the text "12".
// purchaseIndex is returned, not stored, because it only helps to choose a table slot. Without a
// purchaseState the record keeps -2 and does not count as owned.
int32_t CIAPPurchase::FromJson(json_object* object) {
  int32_t index = -1;
  if (object == nullptr || !json_object_is_type(object, json_type_object)) return index;
  json_object_object_foreach(object, key, value) {
    if (value == nullptr) continue;
    if (Named(key, "orderId")) orderId.Set(json_object_get_string(value));
    else if (Named(key, "productId")) productId.Set(json_object_get_string(value));
    else if (Named(key, "purchaseToken")) purchaseToken.Set(json_object_get_string(value));
    else if (Named(key, "developerPayload")) developerPayload.Set(json_object_get_string(value));
    else if (Named(key, "receipt")) receipt.Set(json_object_get_string(value));
    else if (Named(key, "purchaseState")) purchaseState = json_object_get_int(value);
    else if (Named(key, "response")) response = json_object_get_int(value);
    else if (Named(key, "purchaseTime")) purchaseTime = Iap_TruncateTime(json_object_get_double(value));
    else if (Named(key, "purchaseIndex")) index = json_object_get_int(value);
  }
  return index;
}

void CIAPPurchase::ToMap(int32_t map) const {
  DsMap_Clear(map);
  AddText(map, "product", productId);
  AddText(map, "order", orderId);
  AddText(map, "receipt", receipt);
  AddText(map, "payload", developerPayload);
  AddText(map, "token", purchaseToken);
  // The state of this purchase, with 0 for owned, not the store state that iap_status returns.
  DsMap_AddReal(map, "status", purchaseState);
  DsMap_AddReal(map, "time", purchaseTime);
  DsMap_AddReal(map, "response", response);
}
