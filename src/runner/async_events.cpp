/*
 * Defines the asynchronous-event pass with an empty body, so calling it changes no state.
 */
#include "runner/async_events.h"

void Run_ProcessAsyncEvents() {}
