#include "services/services_back_end.h"

#include "services/service_registrar.h"
#include "services/service_updates.h"
#include "services/steam_layer.h"

namespace {

// Steam runs when its registrar started it (a package with an app id and the
// client library present).
const ServicesBackEnd kSteamServicesBackEnd = {[] {}, Steam_Process};

const BackEndRow<ServicesBackEnd> kRows[] = {
    {"steam", Steam_IsInitialised, &kSteamServicesBackEnd},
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
