// The window geometry's view of the world: the current room with its view
// slots, and the cameras by id (graphics/view_ports.h).
#pragma once

// Fills the room, view and camera hooks of the window geometry, keeping the
// device-position hook that the input layer fills.
void Room_InstallWindowViewHooks();
