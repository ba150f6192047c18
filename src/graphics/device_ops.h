// The device operations beyond those every part calls (declared in
// graphics/gl/graphics_device.h): starting the GL back end on a new context,
// the half-pixel switch, the matrix products, and the fixed-function lights.
#pragma once

#include <cstdint>
#include <string>

#include "core/matrix.h"

// Makes the back end's GL objects on the current device (the fixed-function
// shader, the vertex array, the sampler objects), makes the GPU state cache
// send through the state translation and resends every state. False, with
// the reason in *error, when the shader cannot be built.
bool Graphics_StartBackEnd(std::string* error);
// Forgets them again (the vertex buffers go with Graphics_FreeVertexBuffers).
void Graphics_StopBackEnd();

// While set (the default), every projection stored gets the half-pixel
// correction; the manual clear turns it off while it draws.
extern uint8_t g_HalfPixelCorrection;

enum GraphicsMatrixProduct : int { kMatrixWorldView = 3, kMatrixWorldViewProjection = 4 };
// One of the five matrices: view, projection, world, world x view and
// world x view x projection.
const Matrix& Graphics_MatrixSlot(int index);

// 1: the fog is computed per pixel from depth (what the shader does).
int32_t Graphics_GetFogSupport();
// Turns the renormalisation of transformed normals on. The fixed-function
// shader always renormalises, so there is nothing to switch.
inline void Graphics_SetNormalizeNormals() {}

// Lights; the index is taken modulo 8 and colours are script colours
// (0x00BBGGRR).
void Graphics_SetAmbientLight(uint32_t colour);
void Graphics_DefineDirectionalLight(int32_t index, float dx, float dy, float dz, uint32_t colour);
void Graphics_DefinePointLight(int32_t index, float x, float y, float z, float range, uint32_t colour);
void Graphics_EnableLight(int32_t index, bool on);
