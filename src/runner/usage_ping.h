// The usage ping: one HTTP request per run. HTTP requests are not made yet:
// the ping sends nothing.
#pragma once

// Called once by the game step when the general chunk has its tail.
void Run_UsagePing();
