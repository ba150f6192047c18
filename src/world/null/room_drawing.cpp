// Null back end of the room's particles and effects: none of them exists
// yet, so these output nothing and keep no state.
#include "world/room_services.h"

void ParticleSystem_UpdateAll() {}
void ParticleSystem_DestroyUnkept() {}
void Effect_Clear() {}
