// What the instance manager of the rooms (room_instances.cpp) offers the
// start-up wiring: the hooks through which the room records reach the
// instances, and the collector root of the room in play.
#pragma once

// Fills the room records' instance hooks (world/room_services.h): deleting
// the instances of a room being cleared and making the live instances of its
// stored records.
void RoomInstances_InstallHooks();
// Adds the collector root of the room in play: its active and deactivated
// instances, the placeholder instance room-level work runs as and the camera
// scripts' instance. Adding it again changes nothing.
void RoomInstances_AddCollectorRoot();
