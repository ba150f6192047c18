#include "services/services_back_end.h"

#include "services/service_registrar.h"
#include "services/service_updates.h"

namespace {

const BackEndRow<ServicesBackEnd> kRows[] = {
    {"null", nullptr, &kNullServicesBackEnd},
};
BackEndTable<ServicesBackEnd> s_table(kRows);

}  // namespace

BackEndTable<ServicesBackEnd>& Services_BackEnds() { return s_table; }

// The platform's own step, then the achievement cache and the pause event.
void Services_Update() {
  s_table.Chosen().update();
  Services_Tick();
}
void Steam_Update() { s_table.Chosen().dispatch(); }
