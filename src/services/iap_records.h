// The two records of the in-app purchase layer, a product and a purchase,
// with their conversions from a store's JSON objects, from a game's ds_maps
// and into ds_maps.
#pragma once
#include <cstdint>
#include <string>

struct json_object;

// A text field: absent (null) or a text.
struct IapText {
  bool present = false;
  std::string text;
  void Set(const char* t) {
    present = t != nullptr;
    text = t ? t : "";
  }
  const char* CStr() const { return present ? text.c_str() : nullptr; }
};

struct CIAPProduct {
  IapText id, title, description, price, type;
  uint8_t verified = 0;

  // From a game's map: "id", "title", "description" strings; "price" a
  // string, or a number as text with two decimals; "type" a string, else an
  // "itemType" string. Absent keys and other kinds leave the fields.
  void FromMap(int32_t map);
  // From a store's JSON object: only string members count, names compared
  // ignoring case; "productId" is the id.
  void FromJson(json_object* object);
  // Clears the map, then "id" (always), "title", "description", "price",
  // "type" (when present) and "verified".
  void ToMap(int32_t map) const;
  // The five texts; the verified flag is not copied.
  void CopyFrom(const CIAPProduct& other);
};

struct CIAPPurchase {
  IapText orderId, productId, receipt, purchaseToken, developerPayload;
  int32_t response = 0;
  int32_t purchaseTime = 0;
  int32_t purchaseState = -2;  // 0: owned

  // From a store's JSON object (null members skipped, names ignoring case);
  // returns its "purchaseIndex", -1 when absent.
  int32_t FromJson(json_object* object);
  // Clears the map, then "product", "order", "receipt", "payload", "token"
  // (texts, empty when absent), "status", "time", "response".
  void ToMap(int32_t map) const;
  void CopyFrom(const CIAPPurchase& other) { *this = other; }
};

// A purchase time as the store sends it, truncated toward zero into 32 bits:
// values outside the range take the nearest bound (NaN gives 0).
int32_t Iap_TruncateTime(double seconds);
