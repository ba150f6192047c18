// The room's frame: DrawRoom manages the application surface, runs the
// pre-draw pass over the back buffer, prepares the views and draws each
// visible one (DrawTheRoom: clear, draw-begin, the layers or the older
// backgrounds and depth-merged instances, draw-end), then the post-draw pass,
// the application surface onto the back buffer, the three GUI passes in the
// GUI's coordinates, and the cursor sprite.
//
// Rooms with layers walk their layers for the event passes and draw layer by
// layer (world/room_drawing.h draws the layers); rooms without walk their
// active instances from the deepest.
#pragma once
#include <cstdint>

// Draws one frame of the current room.
void DrawRoom();
// One view: area = left, top, right, bottom of the world shown.
void DrawTheRoom(const int32_t area[4]);
// Performs the draw event (type, number) on the room's instances; the area
// becomes the view area.
void Room_DrawEventPass(const int32_t area[4], int32_t type, int32_t number);
// The same; with `clear`, the back buffer is cleared to the window colour
// just before the first instance performs. True when it cleared.
bool Room_PreDrawPass(const int32_t area[4], int32_t type, int32_t number, bool clear);
// The older rooms' depth-merged pass: instances, legacy tiles and particle
// systems by descending depth.
void Room_DrawLegacy(const int32_t area[4]);
// Runs a layer's begin or end script as the layer-script instance, with the
// event globals naming the layer and the pass: the global object, or
// without the collector the placeholder instance (none runs while it does
// not exist).
void RoomFrame_RunLayerScript(int32_t script, int32_t layerId, int32_t type, int32_t number);
