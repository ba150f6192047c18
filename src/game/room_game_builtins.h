// The room, game and geometry built-ins of the game built-in group: moving
// between rooms, ending and restarting the game, saving and loading it,
// the transition stubs, sleep and the geometry tests.
#pragma once

// Registers the family (after the motion, collision and instance built-ins
// of the same group).
void RoomGame_RegisterFunctions();
