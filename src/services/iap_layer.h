// The in-app purchase layer: the product and purchase tables, the store
// state, the requests that wait for the store and the events that a store
// back end posts from any thread, delivered as other event 66 with the map in
// iap_data. This platform has no store: activation answers "unavailable" at
// once and every other request is ignored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "services/iap_records.h"

enum IapState : int32_t {
  IAP_STATE_NOT_ACTIVATED = -2,
  IAP_STATE_UNAVAILABLE = -1,
  IAP_STATE_ACTIVATING = 0,
  IAP_STATE_AVAILABLE = 1,
  IAP_STATE_BUSY = 2,
  IAP_STATE_RESTORING = 3,
};

enum IapEventType : int32_t {
  IAP_EVENT_STATUS = 0,
  IAP_EVENT_PRODUCT = 1,
  IAP_EVENT_PURCHASE = 2,
  IAP_EVENT_CONSUME = 3,
  IAP_EVENT_RESULT = 4,
};

// The store back end. The forms of this platform: activation posts the
// status -1, the others do nothing.
struct IapStore {
  void (*activate)();
  void (*purchase)(const char* product, const char* payload, int32_t purchaseIndex);
  void (*consume)(const char* product);
  void (*requestDetails)(const char* product);
  void (*restore)();
};
void IAP_SetStore(const IapStore& store);
const IapStore& IAP_NoStore();

// Posting (any thread): each queues one event. The JSON forms log the
// malformed-data line and queue nothing when the text is not JSON.
void IAP_PostStatus(int32_t status);
void IAP_PostProductDetails(const char* json);
void IAP_PostPurchase(const char* json);
void IAP_PostConsume(const char* json);
void IAP_PostResult(int32_t result);

// Creates the event lock and registers the iap_ built-ins (a step of the
// service registrar).
void IAP_InitFunctions();
// Delivers every queued event, oldest first: each map is handled, put in
// iap_data, and `performEvent` performs other event 66 on every instance
// that has it; then the map is destroyed.
void IAP_DeliverEvents(void (*performEvent)());
// The map index iap_data holds: the last delivered one, -1 before any.
int32_t IAP_DataIndex();
int32_t IAP_State();
// The product and purchase tables (null slots are empty).
const std::vector<CIAPProduct*>& IAP_Products();
const std::vector<CIAPPurchase*>& IAP_Purchases();
// Requests waiting in the deferred queue.
int32_t IAP_DeferredCount();
// Empties the tables, queues and state (a fresh process).
void IAP_Reset();
