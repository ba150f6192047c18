// Fills the runner services of the "Misc.." built-ins (events, alarms,
// instance look-up, the frame timer and the debug-overlay flags).
#pragma once

void Runner_InstallMiscServices();
