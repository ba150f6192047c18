#include "game/async_events.h"

#include "io/async_requests.h"
#include "io/http_requests.h"
#include "services/iap_layer.h"
#include "services/script_callbacks.h"

// Purchase events first, with their own event loop, then push delivery and
// the queued service callbacks; the HTTP poll then finishes the requests
// whose transfers have ended, before the request list is walked.
void Run_ProcessAsyncEvents() {
  IAP_DeliverEvents(Run_PerformPurchaseEvent);
  PushEvents_Deliver();
  ScriptCallbacks_Run();
  HTTP_PollThreads();
  AsyncRequests_Deliver(Run_PerformAsyncEvent);
}
