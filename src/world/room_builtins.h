// The room built-ins: they query the room table and change room definitions
// (size, caption, colour, background and view slots, view cameras, stored
// instances and tiles), make rooms and copy one room over another. A change
// to the definition of the running room is seen the next time it starts.
#pragma once

// Registers the room run of the resource group; packageV2 selects the view
// names of the newer packages (viewports and cameras) over room_set_view.
void RoomResource_RegisterFunctions(bool packageV2);
