/*
 * Runs the in-app purchase state machine behind the iap_ built-ins. A script call looks up a
 * product or purchase, builds a request and, depending on the store state, runs it on the back
 * end, defers it or drops it. The back end answers by posting events, which wait in a queue under
 * their own lock until IAP_DeliverEvents updates the tables, moves the state on and lets the game
 * see a map for each event. A handled event that frees the store also starts the oldest deferred
 * request. IAP_InitFunctions has to run before scripts can call the built-ins.
 */
#include "services/iap_layer.h"

#include <json-c/json.h>
#include <strings.h>

#include <cstring>
#include <deque>

#include "core/console.h"
#include "core/threads.h"
#include "data/ds_services.h"
#include "io/json_builtins.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

enum IapRequestType : int32_t {
  IAP_REQ_ACTIVATE = 0,
  IAP_REQ_PURCHASE = 1,
  IAP_REQ_CONSUME = 2,
  IAP_REQ_PRODUCT_DETAILS = 3,
  IAP_REQ_RESTORE = 4,
};

// The texts are copies, so a deferred request stays valid when its product record is deleted or
// replaced meanwhile. purchaseIndex is the slot reserved by iap_acquire, and -1 for the other
// requests.
struct IapRequest {
  int32_t type;
  IapText product;
  IapText payload;
  int32_t purchaseIndex = -1;
};

// A posted event: its type, its number (status or result) and the parsed
// JSON document of the product, purchase and consume events (owned).
struct IapEvent {
  int32_t type;
  double number;
  // Null for status and result events. The reference is dropped with json_object_put after the
  // event is handled, or by IAP_Reset if it is still queued.
  json_object* json;
};

struct IapLayer {
  // Positions are the product indexes that scripts use. A slot may be null, so test it before use.
  std::vector<CIAPProduct*> products;
  // Positions are the purchase indexes returned to scripts. A consumed purchase leaves a null slot
  // instead of being erased, which keeps the other indexes steady.
  std::vector<CIAPPurchase*> purchases;
  int32_t state = IAP_STATE_NOT_ACTIVATED;
  std::deque<IapRequest> deferred;
  // The one member guarded by EventLock, because back ends post from any thread.
  std::deque<IapEvent> events;
  int32_t dataIndex = -1;
};
IapLayer s_iap;

// Created on first use and kept for the life of the process. IAP_InitFunctions calls it once so
// that the lock exists before a back end posts.
CMutex& EventLock() {
  static CMutex* lock = new CMutex("comsiapevents");
  return *lock;
}

// The refusal travels through the event queue like a real answer: the state reads 0 (activating)
// after iap_activate and turns to -1 when the event is delivered.
void StoreActivate() { IAP_PostStatus(-1); }
void StorePurchase(const char*, const char*, int32_t) {}
void StoreProduct(const char*) {}
void StoreNothing() {}
const IapStore kNoStore = {StoreActivate, StorePurchase, StoreProduct, StoreProduct, StoreNothing};
IapStore s_store = kNoStore;

// Takes over the JSON reference in the event. It is also reached from inside ExecuteRequest, with
// the data-structure lock already held, so the event lock is the inner one of the two.
void Queue(IapEvent event) {
  CMutex& lock = EventLock();
  lock.Lock();
  s_iap.events.push_back(event);
  lock.Unlock();
}

// Parses on the posting thread, so only a usable document enters the queue. malformedLine is a
// format with exactly one %s, filled with the text. The JSON text "null" also parses to a null
// pointer and is logged as malformed.
void PostJson(int32_t type, const char* text, const char* malformedLine) {
  json_object* parsed = text ? json_tokener_parse(text) : nullptr;
  if (parsed == nullptr) {
    g_ReleaseConsole->Output(malformedLine, text ? text : "");
    return;
  }
  Queue({type, 0.0, parsed});
}

// ---- lookups ----

int32_t FindProduct(const RValue& v) {
  // A string is matched exactly against the product ids, case included; a number is taken as a
  // table index.
  const auto& t = s_iap.products;
  if (v.Kind() == KIND_STRING) {
    const char* id = RValue_GetStringPointer(&v);
    for (size_t i = 0; i < t.size(); i++) {
      if (t[i] && t[i]->id.present && id && t[i]->id.text == id) return (int32_t)i;
    }
    return -1;
  }
  if (v.Kind() == KIND_NUMBER || v.Kind() == KIND_INT32 || v.Kind() == KIND_INT64 || v.Kind() == KIND_BOOL) {
    const double d = v.Kind() == KIND_INT32 ? v.v32 : v.Kind() == KIND_INT64 ? (double)v.v64 : v.val;
    // The fraction is cut off: with three products, 2.7 finds slot 2, while 3, -1 and NaN fail the
    // range test and give -1. An empty slot counts as not found.
    if (d >= 0 && d < (double)t.size() && t[(size_t)d] != nullptr) return (int32_t)d;
  }
  return -1;
}

int32_t FindPurchaseByOrder(const char* order) {
  const auto& t = s_iap.purchases;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] && order && t[i]->orderId.present && t[i]->orderId.text == order) return (int32_t)i;
  }
  return -1;
}

// A string here is an order id, not a product id; numbers are slots of the purchase table.
int32_t FindPurchase(const RValue& v) {
  if (v.Kind() == KIND_STRING) return FindPurchaseByOrder(RValue_GetStringPointer(&v));
  if (v.Kind() == KIND_NUMBER || v.Kind() == KIND_INT32 || v.Kind() == KIND_INT64) {
    const double d = v.Kind() == KIND_INT32 ? v.v32 : v.Kind() == KIND_INT64 ? (double)v.v64 : v.val;
    if (d >= 0 && d < (double)s_iap.purchases.size() && s_iap.purchases[(size_t)d] != nullptr) return (int32_t)d;
  }
  return -1;
}

// Only state 0 counts as owned. A record fresh from iap_acquire still has state -2, so a purchase
// under way is not reported as owned.
int32_t FindOwnedPurchase(const char* productId) {
  const auto& t = s_iap.purchases;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] && productId && t[i]->productId.present && t[i]->productId.text == productId &&
        t[i]->purchaseState == 0) {
      return (int32_t)i;
    }
  }
  return -1;
}

// Reuses the lowest empty slot before growing: {A, null, B} gives 1, {A, B} gives 2. An index can
// therefore name a different purchase once its old one has been consumed.
int32_t NewPurchaseSlot() {
  auto& t = s_iap.purchases;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] == nullptr) {
      t[i] = new CIAPPurchase();
      return (int32_t)i;
    }
  }
  t.push_back(new CIAPPurchase());
  return (int32_t)t.size() - 1;
}

// ---- requests ----

void ExecuteRequest(const IapRequest& r) {
  // Held across the back end call. A back end that posts from inside the call takes the event lock
  // second, the same order as in IAP_DeliverEvents; taking them the other way round could
  // deadlock.
  CDsLock hold;
  switch (r.type) {
    case IAP_REQ_ACTIVATE: s_iap.state = IAP_STATE_ACTIVATING; s_store.activate(); break;
    case IAP_REQ_PURCHASE:
      s_iap.state = IAP_STATE_BUSY;
      // The pointers lead into the request, which may be a temporary, so a back end that needs the
      // texts after returning has to copy them. An absent payload arrives as null.
      s_store.purchase(r.product.CStr(), r.payload.CStr(), r.purchaseIndex);
      break;
    case IAP_REQ_CONSUME: s_iap.state = IAP_STATE_BUSY; s_store.consume(r.product.CStr()); break;
    case IAP_REQ_PRODUCT_DETAILS: s_iap.state = IAP_STATE_BUSY; s_store.requestDetails(r.product.CStr()); break;
    case IAP_REQ_RESTORE: s_iap.state = IAP_STATE_RESTORING; s_store.restore(); break;
    default: s_iap.state = IAP_STATE_AVAILABLE; break;
  }
}

void Defer(const IapRequest& r) {
  g_ReleaseConsole->Output("BILLING: Request deferred, store isn't available right now\n");
  s_iap.deferred.push_back(r);
}

// Activation is the one request that may start while the store is not activated or unavailable, so
// a failed activation can be tried again. DispatchRequest handles those two states the opposite
// way.
void RouteActivation(const IapRequest& r) {
  switch (s_iap.state) {
    case IAP_STATE_NOT_ACTIVATED:
    case IAP_STATE_UNAVAILABLE: ExecuteRequest(r); break;
    case IAP_STATE_ACTIVATING:
    case IAP_STATE_BUSY: Defer(r); break;
    case IAP_STATE_AVAILABLE: g_ReleaseConsole->Output("BILLING: Activate request ignored; Store has already loaded\n"); break;
    default: break;
  }
}

void DispatchRequest(const IapRequest& r) {
  switch (s_iap.state) {
    case IAP_STATE_NOT_ACTIVATED:
    case IAP_STATE_UNAVAILABLE: g_ReleaseConsole->Output("BILLING: Request ignored; Store is not available\n"); break;
    case IAP_STATE_ACTIVATING:
    case IAP_STATE_BUSY: Defer(r); break;
    case IAP_STATE_AVAILABLE: ExecuteRequest(r); break;
    default: break;
  }
}

// ---- events ----

void CommonTail() {
  s_iap.state = IAP_STATE_AVAILABLE;
  if (s_iap.deferred.empty()) return;
  // Copied before the pop, which destroys the queue's own element.
  IapRequest r = s_iap.deferred.front();
  s_iap.deferred.pop_front();
  g_ReleaseConsole->Output("BILLING: Executing deferred request=%d\n", r.type);
  ExecuteRequest(r);
}

// Adds or updates the product named by the store and reports its index. Data without a product id
// changes no table and reports product 0 with index -1.
void HandleProduct(int32_t map, json_object* json) {
  CIAPProduct temp;
  temp.FromJson(json);
  if (!temp.id.present) {
    DsMap_AddReal(map, "product", 0);
    DsMap_AddReal(map, "index", -1);
    return;
  }
  RValue key;
  RValue_InitString(&key, temp.id.text.c_str());
  int32_t s = FindProduct(key);
  RValue_Free(&key);
  if (s < 0) {
    // Appended at the end, so indexes already known to scripts do not move.
    s_iap.products.push_back(new CIAPProduct());
    s = (int32_t)s_iap.products.size() - 1;
  }
  // All five texts are replaced: one that the store left out becomes absent even if the game had
  // supplied it.
  s_iap.products[s]->CopyFrom(temp);
  // Set separately because CopyFrom leaves the flag alone. From here on iap_product_details
  // answers from the table without asking the store.
  s_iap.products[s]->verified = 1;
  DsMap_AddString(map, "product", temp.id.text.c_str());
  DsMap_AddReal(map, "index", s);
}

// Chooses the slot for a store purchase in four steps: the echoed purchaseIndex if that slot holds
// the same product, then the same order id, then an owned purchase of the same product, then a new
// slot. A restored purchase without an index thus updates its old record instead of adding a
// second one.
void HandlePurchase(int32_t map, json_object* json) {
  CIAPPurchase temp;
  int32_t p = temp.FromJson(json);
  if (temp.productId.present) {
    int32_t target = -1;
    auto& t = s_iap.purchases;
    // The index comes from outside and the slot may have been emptied or reused since, hence the
    // range, null and product tests.
    if (p >= 0 && p < (int32_t)t.size() && t[p] && t[p]->productId.present &&
        strcasecmp(t[p]->productId.text.c_str(), temp.productId.text.c_str()) == 0) {
      target = p;
    } else {
      target = temp.orderId.present ? FindPurchaseByOrder(temp.orderId.text.c_str()) : -1;
      if (target < 0) target = FindOwnedPurchase(temp.productId.text.c_str());
      if (target < 0) target = NewPurchaseSlot();
    }
    t[target]->CopyFrom(temp);
    p = target;
  }
  // Without a product id no record is touched, and this is the index from the JSON as it came, or
  // -1.
  DsMap_AddReal(map, "index", p);
  DsMap_AddReal(map, "response", temp.response);
}

// Consume data without a token invalidates no purchase: a purchase counts
// only when both its product id and its token equal the consumed ones.
void HandleConsume(int32_t map, json_object* json) {
  IapText productId, token;
  bool consumed = false;
  if (json != nullptr && json_object_is_type(json, json_type_object)) {
    json_object_object_foreach(json, key, value) {
      if (value == nullptr) continue;
      // Accepts the JSON boolean true as well as the string "true", since json-c gives "true" as
      // the text of both.
      if (strcasecmp(key, "productId") == 0) productId.Set(json_object_get_string(value));
      else if (strcasecmp(key, "token") == 0) token.Set(json_object_get_string(value));
      else if (strcasecmp(key, "consumed") == 0) consumed = strcasecmp(json_object_get_string(value), "true") == 0;
    }
  }
  if (productId.present && consumed) {
    g_ReleaseConsole->Output("BILLING(R): Product %s has been consumed\n", productId.text.c_str());
    auto& t = s_iap.purchases;
    for (size_t i = 0; i < t.size(); i++) {
      if (t[i] && t[i]->productId.present && t[i]->purchaseToken.present && token.present &&
          t[i]->productId.text == productId.text && t[i]->purchaseToken.text == token.text) {
        g_ReleaseConsole->Output("BILLING(R): Invalidating purchase %d\n", (int32_t)i);
        delete t[i];
        // The slot is emptied, not erased, so later purchases keep their indexes; NewPurchaseSlot
        // can hand it out again.
        t[i] = nullptr;
      }
    }
  }
  if (productId.present) DsMap_AddString(map, "product", productId.text.c_str());
  else DsMap_AddReal(map, "product", 0);
  DsMap_AddReal(map, "consumed", consumed ? 1 : 0);
}

// Fills the map for the game and moves the state on. The state changes before the game's event
// runs, so a script can already issue the next request from there.
void HandleEvent(int32_t map, const IapEvent& e) {
  DsMap_AddReal(map, "type", e.type);
  switch (e.type) {
    case IAP_EVENT_STATUS:
      DsMap_AddReal(map, "status", e.number);
      // Only status 0 means that the store is usable. Any other value leaves the deferred requests
      // in their queue.
      if (e.number != 0) {
        s_iap.state = IAP_STATE_UNAVAILABLE;
        return;
      }
      CommonTail();
      return;
    case IAP_EVENT_PRODUCT:
      HandleProduct(map, e.json);
      // A store may send product details while it is still activating. Freeing the state then
      // would start deferred requests too early, so the status event has to do it.
      if (s_iap.state != IAP_STATE_ACTIVATING) CommonTail();
      return;
    case IAP_EVENT_PURCHASE:
      HandlePurchase(map, e.json);
      // One restore can bring many purchases, so a purchase event does not end it; a later result
      // or a status of 0 does.
      if (s_iap.state != IAP_STATE_ACTIVATING && s_iap.state != IAP_STATE_RESTORING) CommonTail();
      return;
    case IAP_EVENT_CONSUME: HandleConsume(map, e.json); CommonTail(); return;
    case IAP_EVENT_RESULT: DsMap_AddReal(map, "result", e.number); CommonTail(); return;
    default: return;
  }
}

// ---- product loading ----

void ClearProducts() {
  for (CIAPProduct*& p : s_iap.products) {
    delete p;
    p = nullptr;
  }
}

// Each list position becomes the product index, and the item there is the index of a ds_map
// describing the product. An item that is negative or not a number leaves a null slot. Loading 3
// items over a table of 5 keeps size 5, with slots 3 and 4 null.
void LoadProductsFromList(int32_t list) {
  CDS_List* l = g_DsLists.Get(list);
  const int32_t n = l ? l->Size() : 0;
  ClearProducts();
  if ((size_t)n > s_iap.products.size()) s_iap.products.resize((size_t)n, nullptr);
  for (int32_t i = 0; i < n; i++) {
    const RValue* item = l->GetItem(i);
    const double v = item && item->Kind() == KIND_NUMBER ? item->val : -1.0;
    if (v < 0) continue;
    s_iap.products[i] = new CIAPProduct();
    s_iap.products[i]->FromMap((int32_t)v);
  }
}

// Unlike the list form, this appends to the products already in the table. Each key of the decoded
// object is a product id and its value, when a number, the index of the map with the details.
void LoadProductsFromJson(const char* text) {
  const int32_t m = Json_DecodeIntoMap(text, -1);
  if (m < 0) return;
  {
    CDsLock hold;
    CDS_Map* map = g_DsMaps.Get(m);
    for (DsMapEntry* e = map ? map->FindFirst() : nullptr; e != nullptr; e = map->After(e)) {
      CIAPProduct* p = new CIAPProduct();
      if (e->key.Kind() == KIND_STRING) p->id.Set(RValue_GetStringPointer(&e->key));
      // Runs after the key was stored, so an "id" string inside the details replaces it.
      if (e->value.Kind() == KIND_NUMBER && e->value.val >= 0) p->FromMap((int32_t)e->value.val);
      s_iap.products.push_back(p);
    }
  }
  DsMap_Clear(m);
  DsMap_Destroy(m);
}

// ---- built-ins ----

void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }

// Products are loaded before the request is routed, so the table changes even when the activation
// is then deferred or ignored. Without an argument nothing happens at all.
void F_IapActivate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (argc < 1) return;
  if (args[0].Kind() == KIND_NUMBER) LoadProductsFromList(Arg_Int32(args, 0));
  else if (args[0].Kind() == KIND_STRING) LoadProductsFromJson(Arg_Text(args, 0));
  RouteActivation({IAP_REQ_ACTIVATE, {}, {}, -1});
}

void F_IapStatus(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, s_iap.state); }

// Gives a printable form for the log line. The result may point into the caller's buffer, which
// must outlive its use.
const char* ProductText(const RValue& v, char* buffer, size_t size) {
  if (v.Kind() == KIND_STRING) return RValue_GetStringPointer(&v);
  std::snprintf(buffer, size, "%d", v.Kind() == KIND_NUMBER ? (int32_t)v.val : -1);
  return buffer;
}

void F_IapAcquire(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t product = FindProduct(args[0]);
  const char* payload = Arg_Text(args, 1);
  if (product < 0) {
    char buffer[32];
    g_ReleaseConsole->Output("BILLING(R): Error, product %s does not exist\n", ProductText(args[0], buffer, sizeof buffer));
    SetReal(result, -1);
    return;
  }
  // The slot is reserved before the store answers, so the script gets its index at once and the
  // store can send it back as purchaseIndex. The record stays at state -2 until a purchase event
  // fills it, also when the request is ignored.
  const int32_t slot = NewPurchaseSlot();
  s_iap.purchases[slot]->productId = s_iap.products[product]->id;
  IapRequest r{IAP_REQ_PURCHASE, s_iap.products[product]->id, {}, slot};
  r.payload.Set(payload);
  DispatchRequest(r);
  SetReal(result, slot);
}

void F_IapConsume(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  const int32_t product = FindProduct(args[0]);
  if (product < 0) {
    g_ReleaseConsole->Output("BILLING(R): Error, product %d does not exist\n", product);
    return;
  }
  DispatchRequest({IAP_REQ_CONSUME, s_iap.products[product]->id, {}, -1});
}

void F_IapIsPurchased(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (argc < 1) return;
  const char* id = Arg_Text(args, 0);
  SetReal(result, FindOwnedPurchase(id) >= 0 ? 1 : 0);
}

void F_IapEnumerateProducts(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  CDS_List* list = g_DsLists.Get(Arg_Int32(args, 0));
  if (list == nullptr) {
    Error_ShowRuntime("Data structure with index does not exist.", false);
    return;
  }
  // Skips null slots, so a position in the list need not equal the product index. Existing list
  // items stay.
  for (CIAPProduct* p : s_iap.products) {
    if (p == nullptr) continue;
    RValue v;
    RValue_InitString(&v, p->id.text.c_str());
    list->Add(&v);
    RValue_Free(&v);
  }
}

void F_IapRestoreAll(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, 0);
  DispatchRequest({IAP_REQ_RESTORE, {}, {}, -1});
}

void F_IapProductDetails(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  const int32_t product = FindProduct(args[0]);
  const int32_t map = Arg_Int32(args, 1);
  if (product < 0) return;
  CIAPProduct* p = s_iap.products[product];
  if (!p->verified) DispatchRequest({IAP_REQ_PRODUCT_DETAILS, p->id, {}, -1});
  // The request may have changed the table: look the record up again.
  p = s_iap.products[product];
  if (p == nullptr) return;
  p->ToMap(map);
  SetReal(result, 1);
}

void F_IapPurchaseDetails(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  const int32_t purchase = FindPurchase(args[0]);
  const int32_t map = Arg_Int32(args, 1);
  if (purchase < 0) return;
  s_iap.purchases[purchase]->ToMap(map);
  SetReal(result, 1);
}

void F_IapDeprecated(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, 0);
  Error_Show("IAP routine has been deprecated", true);
}

// Routines that read args without checking argc have two equal argument counts here; the two with
// 0 and 1 test argc themselves. Keep this when changing a row.
const BuiltinDef kIapFunctions[] = {
    {"iap_activate", F_IapActivate, 0, 1, BUILTIN_FLAG_NONE, 1},
    {"iap_status", F_IapStatus, 0, 0},
    {"iap_store_status", F_IapStatus, 0, 0},
    {"iap_acquire", F_IapAcquire, 2, 2},
    {"iap_consume", F_IapConsume, 1, 1},
    {"iap_is_purchased", F_IapIsPurchased, 0, 1, BUILTIN_FLAG_NONE, 1},
    {"iap_enumerate_products", F_IapEnumerateProducts, 1, 1},
    {"iap_restore_all", F_IapRestoreAll, 0, 0},
    {"iap_product_details", F_IapProductDetails, 2, 2},
    {"iap_purchase_details", F_IapPurchaseDetails, 2, 2},
    {"iap_event_queue", F_IapDeprecated, 0, 0},
    {"iap_product_status", F_IapDeprecated, 1, 1},
    {"iap_is_downloaded", F_IapDeprecated, 1, 1},
    {"iap_product_files", F_IapDeprecated, 2, 2},
    {"iap_files_purchased", F_IapDeprecated, 0, 0},
};

}  // namespace

// Copies the table, so the argument may be a temporary. Every pointer must be set, because
// ExecuteRequest calls them without a null test.
void IAP_SetStore(const IapStore& store) { s_store = store; }
const IapStore& IAP_NoStore() { return kNoStore; }

void IAP_PostStatus(int32_t status) { Queue({IAP_EVENT_STATUS, (double)status, nullptr}); }
void IAP_PostResult(int32_t result) { Queue({IAP_EVENT_RESULT, (double)result, nullptr}); }
void IAP_PostProductDetails(const char* json) {
  PostJson(IAP_EVENT_PRODUCT, json, "BILLING: FATAL ERROR Product details data malformed %s\n");
}
void IAP_PostPurchase(const char* json) {
  PostJson(IAP_EVENT_PURCHASE, json, "BILLING: FATAL ERROR Purchase data malformed %s\n");
}
void IAP_PostConsume(const char* json) {
  PostJson(IAP_EVENT_CONSUME, json, "BILLING: FATAL ERROR Consume data malformed %s\n");
}

void IAP_InitFunctions() {
  EventLock();
  Builtins_Register(kIapFunctions);
}

// Call this on the game's thread, since it changes the tables and state without the event lock.
void IAP_DeliverEvents(void (*performEvent)()) {
  std::deque<IapEvent> taken;
  {
    CDsLock hold;
    CMutex& lock = EventLock();
    lock.Lock();
    // Swapping empties the queue in one short step, so no lock is held while game code runs.
    // Events posted from inside performEvent wait for the next delivery.
    taken.swap(s_iap.events);
    lock.Unlock();
  }
  for (IapEvent& e : taken) {
    const int32_t map = DsMap_Create();
    HandleEvent(map, e);
    if (e.json) json_object_put(e.json);
    // Set before performEvent, which reads the map through this index. The map lives only until
    // that call returns, so a script must copy what it wants to keep.
    s_iap.dataIndex = map;
    if (performEvent) performEvent();
    DsMap_Destroy(map);
  }
}

int32_t IAP_DataIndex() { return s_iap.dataIndex; }
int32_t IAP_State() { return s_iap.state; }
const std::vector<CIAPProduct*>& IAP_Products() { return s_iap.products; }
const std::vector<CIAPPurchase*>& IAP_Purchases() { return s_iap.purchases; }
int32_t IAP_DeferredCount() { return (int32_t)s_iap.deferred.size(); }

// Queued events still own their JSON, so it is released before the queue is cleared. The back end
// set by IAP_SetStore stays in place.
void IAP_Reset() {
  for (CIAPProduct* p : s_iap.products) delete p;
  for (CIAPPurchase* p : s_iap.purchases) delete p;
  CMutex& lock = EventLock();
  lock.Lock();
  for (IapEvent& e : s_iap.events) {
    if (e.json) json_object_put(e.json);
  }
  s_iap.events.clear();
  lock.Unlock();
  s_iap.products.clear();
  s_iap.purchases.clear();
  s_iap.deferred.clear();
  s_iap.state = IAP_STATE_NOT_ACTIVATED;
  s_iap.dataIndex = -1;
}
