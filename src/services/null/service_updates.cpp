// Null online-services back end: no service is connected, so the per-frame
// updates do nothing.
#include "services/service_updates.h"

void Services_Update() {}
void Steam_Update() {}
