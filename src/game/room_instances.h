// The instances of a room: linking them into the room's chains, making,
// deleting and re-filing them, the instance camera scripts run as, and what
// the start-up wiring installs for them (the room records' hooks and the
// collector root of the room in play). The
// room record and its chains are world's (world/room_services.h); what is
// done with the instances in them is the game model's, so it lives here.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;
class CCameraManager;
struct RoomInstanceChain;

// ---- instance chains ----

// Links the instance at the tail.
void InstanceChain_Append(RoomInstanceChain* chain, CInstance* instance);
// Unlinks an instance that is in this chain.
void InstanceChain_Unlink(RoomInstanceChain* chain, CInstance* instance);
// Links the instance after the last one whose list depth is not above its
// depth (after the instances of equal depth), and takes its depth as its
// list depth.
void InstanceChain_InsertByDepth(RoomInstanceChain* chain, CInstance* instance);

// ---- the room's instances ----

// Makes an instance of the object with the next instance id, links it by
// depth into the room's active list and into the instance-id map, and puts
// it on a layer. No event runs. A depth given replaces the object's; a layer
// id given that names a layer of the room places it there (with the layer's
// depth), else it goes to the layer of its depth.
CInstance* Room_CreateInstance(CRoom* room, float x, float y, int32_t objectIndex, const float* depth = nullptr,
                               int32_t layerId = -1);
// Takes the instance out of the id map and its list of the room and deletes
// it.
void Room_RemoveInstance(CRoom* room, CInstance* instance);
// Removes every instance of the room marked for destruction;
// g_InstancesPendingDestroy becomes 0.
void Room_RemoveDeadInstances(CRoom* room);
// The clean-up event of every persistent instance of the active list (the
// room end at the end of the game).
void Room_CleanUpPersistent(CRoom* room);
// Moves reactivated instances back to the room's active list (and their
// objects' lists) and newly deactivated ones to its deactivated list.
void Room_UpdateActiveLists(CRoom* room);

// ---- the camera scripts' instance ----

// Creates, once, the bare instance (object -1 at 0,0) camera scripts run as.
void Camera_CreateScriptInstance(CCameraManager* cameras);
// Deletes that instance, if any.
void Camera_DestroyScriptInstance(CCameraManager* cameras);

// ---- start-up wiring ----

// Fills the room records' instance hooks (world/room_services.h): deleting
// the instances of a room being cleared and making the live instances of its
// stored records; and the cameras' hooks (world/camera.h): finding a
// camera's target and running its scripts.
void RoomInstances_InstallHooks();
// Adds the collector root of the room in play: its active and deactivated
// instances, the placeholder instance room-level work runs as and the camera
// scripts' instance. Adding it again changes nothing.
void RoomInstances_AddCollectorRoot();
