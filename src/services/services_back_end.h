// The online-services back end: what connects the game to a platform's
// services, as a table of forms chosen at start-up (core/back_end_table.h).
#pragma once

#include "core/back_end_table.h"

struct ServicesBackEnd {
  // The once-a-step update of the platform services.
  void (*update)();
  // Dispatches the store layer's callbacks and stores waiting statistics.
  void (*dispatch)();
};

// The null form (services/null/): no service is connected.
extern const ServicesBackEnd kNullServicesBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<ServicesBackEnd>& Services_BackEnds();
