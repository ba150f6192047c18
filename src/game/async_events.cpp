#include "game/async_events.h"

#include "io/async_requests.h"

void Run_ProcessAsyncEvents() {
  // Purchase events, push delivery, queued service callbacks and the HTTP
  // poll run here first once their subsystems exist.
  AsyncRequests_Deliver(Run_PerformAsyncEvent);
}
