// The initialisation and finalisation functions of the game's extensions,
// called at game start and game end. No extension is loaded yet: both succeed
// without calling anything.
#pragma once

// Calls the initialisation function of every extension file that names one;
// whether all were called.
bool Extension_CallInitialisers();
// The same for the finalisation functions.
bool Extension_CallFinalisers();
