#include "services/services_lifecycle.h"

void Steam_Shutdown() {}
