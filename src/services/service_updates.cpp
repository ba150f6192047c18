/*
 * Defines both once-a-step updates as empty, so calling them does nothing.
 */
#include "services/service_updates.h"

void Services_Update() {}
void Steam_Update() {}
