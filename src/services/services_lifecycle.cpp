#include "services/services_lifecycle.h"

void AchievementCache_Save() {}

void Steam_Shutdown() {}
