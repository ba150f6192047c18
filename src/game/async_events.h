// The asynchronous-event pass of the game step.
#pragma once
#include <cstdint>

// Delivers the finished asynchronous requests as events (see
// io/async_requests.h).
void Run_ProcessAsyncEvents();
// Performs other event `number` on every instance whose object has it;
// numbers outside 60..64, 67 and 69..75 do nothing.
void Run_PerformAsyncEvent(int32_t number);
// Performs the networking event (other event 68) on every instance whose
// object has it, through the filter of a pending room change when asked.
void Run_PerformNetworkEvent(bool filtered);
// Hands that routine to the network passes (a row of the wiring table).
void Run_InstallNetworkEventPerformer();
// Performs the purchase event (other event 66) on every instance that has it;
// iap_data names the map.
void Run_PerformPurchaseEvent();
