// Null back end of the room's drawing, particles, effects and layers: none of
// them exists yet, so these output nothing and keep no state.
#include "world/room_services.h"

void DrawRoom() {}
void ParticleSystem_UpdateAll() {}
void ParticleSystem_DestroyUnkept() {}
void Effect_Clear() {}
void Room_SetWindowSize() {}
void Layer_SetupRoom(CRoom*) {}
void Layer_AddInstance(CRoom*, CInstance*) {}
void Layer_RemoveInstance(CRoom*, CInstance*) {}
void Layer_ClearElements() {}
void Layer_BuildFromStored(CRoom*, const uint8_t*, uint32_t) {}
void Layer_UpdateRoom(CRoom*) {}
