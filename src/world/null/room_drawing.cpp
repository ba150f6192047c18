// Null back end of the room's drawing and effects: neither exists yet, so
// these output nothing and keep no state.
#include "world/room_services.h"

void DrawRoom() {}
void Effect_Clear() {}
void Room_SetWindowSize() {}
