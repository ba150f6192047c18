#include "game/async_events.h"

#include "io/async_requests.h"
#include "io/http_requests.h"

void Run_ProcessAsyncEvents() {
  // Purchase events, push delivery and queued service callbacks run here
  // first once their subsystems exist; the HTTP poll finishes the requests
  // whose transfers have ended.
  HTTP_PollThreads();
  AsyncRequests_Deliver(Run_PerformAsyncEvent);
}
