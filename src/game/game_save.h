// Game save and load: the whole running game written into a buffer or a file
// of the save area, and a load that is queued and applied at the start of the
// next game step. A saved game is outside input: the load reads and checks
// the whole of it before anything is changed, and refuses a damaged one.
#pragma once
#include <cstdint>

struct IBuffer;

// The first value of a saved game and of its virtual-key section.
constexpr int32_t GAME_SAVE_HEADER = 851;

// The queued load. The buffer is held by id and looked up when the load is
// applied, so a buffer deleted by game code in between is not read.
struct GameSaveState {
  int32_t queuedBuffer = -1;      // the buffer whose load is queued, -1 none
  int32_t queuedFileBuffer = -1;  // the buffer a file load made; deleted once applied
  // The name of the saved game that a load request (room request -300)
  // loads; owned, null when none.
  char* queuedLoadFileName = nullptr;
};
extern GameSaveState g_GameSave;

inline char*& g_QueuedLoadFileName = g_GameSave.queuedLoadFileName;
// Forgets the queued load (deleting the buffer a file load made) and the
// queued file name.
void GameSave_Reset();

// Writes the game save into the buffer of that id at its position; false when
// there is no such buffer.
bool Game_SaveToBuffer(int32_t bufferId);
// Writes the game save as a whole file of the save area; false when the file
// could not be written.
bool Game_Save(const char* fileName);
// Reads the saved game of that name (save area first, then the game's own
// files) and queues it for the next step.
void Game_Load(const char* fileName);
// Queues the load of the buffer of that id; false (with a warning) when a
// load is already queued or there is no such buffer.
bool Game_QueueLoad(int32_t bufferId);
// Applies a queued load at the start of a step; whether a load was queued and
// applied, or none was queued. A refused load changes nothing.
bool Run_ApplyQueuedLoad();

// Reads a saved game from the buffer's position and, when every piece of it
// is sound, makes it the running game; otherwise logs why it was refused and
// changes nothing.
bool Game_LoadFromBuffer(IBuffer* buffer);
// The pieces of the save, in the order of the file.
void Game_SaveRunState(IBuffer* buffer);
void Game_SaveRooms(IBuffer* buffer);
