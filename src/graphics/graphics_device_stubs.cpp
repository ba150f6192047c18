// The device record and options until the device itself is built.
#include "graphics/graphics_device.h"

GraphicsDevice g_GraphicsDevice;
GraphicsOptions g_GraphicsOptions;
int32_t g_Viewport[4] = {0, 0, -1, -1};
