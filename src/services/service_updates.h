// The once-a-step updates of the platform services and the Steam layer, done
// by the services back end in use (services_back_end.h).
#pragma once

void Services_Update();
// Dispatches the Steam callbacks and stores waiting statistics.
void Steam_Update();
