/*
 * Holds the load name, null at start; applying reports success.
 */
#include "runner/game_save.h"

char* g_QueuedLoadFileName = nullptr;

void Game_Load(const char*) {}
bool Run_ApplyQueuedLoad() { return true; }
