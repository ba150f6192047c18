// The audio engine's built-ins (the names beginning with audio_), one table
// in the order the registry gives them their ids.
#pragma once

void Audio_RegisterFunctions();
