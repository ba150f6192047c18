// What surfaces take from the world: the current room's size, the current
// view's camera and, while the GUI passes draw, the GUI's view.
#pragma once

// Fills the surfaces' world hooks (GR_Surface_InstallWorldHooks).
void Room_InstallSurfaceHooks();
