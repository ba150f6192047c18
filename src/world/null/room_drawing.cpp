// Null back end of the room's drawing, particles and effects: none of
// them exists yet, so these output nothing and keep no state.
#include "world/room_services.h"

void DrawRoom() {}
void ParticleSystem_UpdateAll() {}
void ParticleSystem_DestroyUnkept() {}
void Effect_Clear() {}
void Room_SetWindowSize() {}
