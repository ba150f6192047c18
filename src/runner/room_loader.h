// The life of a room in the running game: room
// start (making or revisiting the run-time room, carrying persistent
// instances over, create events, creation codes, start events), room end
// (end events, persistent instances gathered for the next room) and the end
// of the game.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/containers.h"
#include "core/package_image.h"

class CRoom;
class CInstance;

// Copies of the persistent instances on their way to the next room.
extern cARRAY_CLASS_NO_DELETE<CInstance*> g_PersistentCarry;
// Adds the collector root of the instances kept outside the room in play:
// the persistent carry and the instances of the other run-time rooms (kept
// persistent rooms). Adding it again changes nothing.
void RoomLoader_AddCollectorRoot();

// Starts room n: the run-time room is made from the room definition (or a
// persistent room is revisited), carried instances are placed, new rooms run
// their create events and creation codes, then the start events. Under
// -headless the process ends (exit code 0) once the first new room with
// creation code has run it.
void Room_Start(int32_t room, bool first);
// Ends the current room: "Room End" (and at game end the clean-up events of
// persistent instances and "Game End"), persistent instances copied into the
// carry list, the run-time room kept (persistent room) or deleted.
void Room_End(bool gameEnd);
// The end of the game: the last room end, every run-time room deleted, the
// extensions' finalisers and the reset of cursor, audio, text and GPU state.
void Run_GameEnd();
// Deletes every carried copy and frees the carry list.
void Run_FreePersistentCarry();
