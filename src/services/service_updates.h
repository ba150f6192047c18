// The once-a-step updates of the platform services and the Steam layer. No
// service runs yet: both do nothing.
#pragma once

void Services_Update();
// Dispatches the Steam callbacks and stores waiting statistics.
void Steam_Update();
