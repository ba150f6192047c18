// The drawing of the shown virtual keys over the game, and the filler of the
// virtual keys' hooks (the window-to-GUI matrix and this drawing).
#pragma once

// White rectangles for the shown keys, their GUI rectangles mapped over the
// back buffer around where the application surface is shown.
void VirtualKey_DrawShown();
void VirtualKey_InstallHooks();
bool VirtualKey_HooksFilled();
