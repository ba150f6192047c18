#include "services/services_back_end.h"

#include "services/service_updates.h"

namespace {

const BackEndRow<ServicesBackEnd> kRows[] = {
    {"null", nullptr, &kNullServicesBackEnd},
};
BackEndTable<ServicesBackEnd> s_table(kRows);

}  // namespace

BackEndTable<ServicesBackEnd>& Services_BackEnds() { return s_table; }

void Services_Update() { s_table.Chosen().update(); }
void Steam_Update() { s_table.Chosen().dispatch(); }
