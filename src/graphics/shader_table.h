// The shader table as the package fills it: the shader chunk's reader, which
// makes one CShader per record and compiles its program at once, and the
// release of the table when the game goes.
#pragma once

#include <cstdint>
#include <string>

class CShader;
struct PackageImage;

// Reads the shader chunk (offsets from the package start): frees the shaders
// already in the table, then makes and compiles one per record in chunk
// order. A shader whose source pair is missing or empty is logged and kept
// with the error text "Invalid shader". A record or text outside the package
// is refused: false with the message in *error.
bool Shader_LoadChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);

// Appends a shader to the table and answers it (the program not made yet).
CShader* Shader_Create();

// Frees every shader with its program and empties the table; no shader is
// requested or current afterwards.
void Shader_FreeAll();
