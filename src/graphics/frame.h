// The device's part of every frame: the back buffer bound at the frame start,
// the batch flushed at its end, and the presentation that copies the back
// buffer onto the window and swaps.
#pragma once

void Graphics_StartFrame();
void Graphics_EndFrame();
// Shows the window on the first call, then presents the back buffer; false
// without a device.
bool Graphics_Present();
void Graphics_ShowWindowOnce();
