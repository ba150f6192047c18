// Placeholders for the device operations and the vertex batching while they
// are being built; each goes when its real definition arrives.
#include "graphics/graphics_device.h"

#include <cstring>

// -- device operations
void Graphics_GetMatrix(int, float out[16]) { std::memset(out, 0, 16 * sizeof(float)); }
void Graphics_SetMatrix(int, const Matrix&) {}
void Graphics_Clear(uint32_t, float, int32_t, uint32_t) {}
uint8_t* Graphics_ReadScreenPixels(int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*) { return nullptr; }

// -- vertex batching
void GraphicsFlush() {}
void Graphics_EndFrameBuffers() {}
void Graphics_FreeVertexBuffers() {}
