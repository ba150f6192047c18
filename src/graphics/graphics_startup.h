// Graphics start-up and shutdown: the device made on the game window, the
// display size, viewport and view set to the back buffer, and all of it
// released at the end of a run.
#pragma once
#include <cstdint>

struct TextureEntry;

// The 1x1 white texture start-up makes (its id, -1 when none) and its table
// slot (null when none): untextured shapes draw with it.
extern int32_t g_WhiteTexture;
extern TextureEntry* g_CurrentTexture;

// The window is the platform's GlWindow, or null to draw off-screen; width
// and height the package's window size, flags its information flags. False
// when the device could not be made (start-up ends); true, drawing nothing,
// on a machine without OpenGL.
bool GR_Device_Start(void* window, int32_t width, int32_t height, uint32_t flags);
// Frees the white texture and the vertex buffers and releases the device.
void GR_Device_End();
