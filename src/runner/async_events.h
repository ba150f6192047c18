// The asynchronous-event pass of the game step. No asynchronous request
// exists yet: the pass delivers nothing.
#pragma once

void Run_ProcessAsyncEvents();
