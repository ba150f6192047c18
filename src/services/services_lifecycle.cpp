// Steam_Shutdown lives with the Steam layer (services/steam_layer.cpp).
#include "services/services_lifecycle.h"
