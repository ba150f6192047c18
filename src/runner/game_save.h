// Game save and load as the frame tick and the game step use them. Saved
// games are not written or read yet: a load request loads nothing.
#pragma once

// The name of the saved game that a load request (room request -300) loads;
// owned, null when none.
extern char* g_QueuedLoadFileName;

// Reads the saved game of that name and queues it for the next step.
void Game_Load(const char* fileName);
// Applies a queued load at the start of a step; whether every piece loaded.
bool Run_ApplyQueuedLoad();
