// The null services form: no service is connected, so the per-step updates
// do nothing.
#include "services/services_back_end.h"

const ServicesBackEnd kNullServicesBackEnd = {[] {}, [] {}};
