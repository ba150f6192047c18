// The network back end: what owns the game's sockets, as a table of forms
// chosen at start-up (core/back_end_table.h).
#pragma once

#include "core/back_end_table.h"

struct NetworkBackEnd {
  // The pass over the sockets of the frame.
  void (*poll)();
};

// The null form (io/null/): no socket exists.
extern const NetworkBackEnd kNullNetworkBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<NetworkBackEnd>& Network_BackEnds();
