// The instances of a room on its layers (packages of the newer general-chunk
// version): placing an instance on a layer by depth or on a given layer,
// taking it off, moving it when its depth changes (a dynamic layer of its own
// moves with it and merges into another dynamic layer of the new depth),
// keeping deactivated instances at the tail of their layer's list, and the
// binding of a room's stored instance elements to its live instances at room
// start and its undoing at room end. The layer records are world's
// (world/room_layers.h); what they need done to an instance comes back here
// through the hooks InstanceLayers_InstallHooks fills.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;
struct CLayer;
struct LayerInstanceElement;

// On the layer its layer id names, else on the dynamic layer of its depth
// (made when missing). Nothing unless the package has layers, or when the
// instance is already on one.
void Layer_AddInstance(CRoom* room, CInstance* instance);
// On the given layer, with the layer's depth.
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
// Off its layer; an emptied dynamic layer goes.
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
// After the instance's depth changed: to the layer of the new depth.
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance);
// After the instance's deactivated flag changed: its element to the front of
// its layer's list, or to the tail when deactivated.
void Layer_RepositionInstance(CRoom* room, CInstance* instance);
void Layer_BindInstanceElement(CRoom* room, CLayer* layer, LayerInstanceElement* element);
void Layer_UnbindInstanceElement(LayerInstanceElement* element);
// Room start: binds the stored instance elements to the live instances, puts
// every other instance of the room on a layer and makes the placeholder
// instance layer scripts run as.
void Layer_InitRoomLayers(CRoom* room);
// Room end: every element unbound and uninitialised (they stay in the room);
// the placeholder instance is deleted.
void Layer_ClearRuntimeState(CRoom* room);

// Fills the layer records' instance hooks (world/room_layers.h).
void InstanceLayers_InstallHooks();
