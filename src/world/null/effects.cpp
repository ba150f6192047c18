// Null back end of the room's effects: they do not exist yet, so this
// outputs nothing and keeps no state.
#include "world/room_services.h"

void Effect_Clear() {}
