// The main pass over the game package: every resource table emptied, the
// global object made, each chunk handed to the reader of the subsystem that
// owns its resource kind; then the preparation of the loaded game in its
// fixed order, and the release of the package at the end of the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The texture-page chunk's data, kept for the texture reader.
extern const uint8_t* g_TPageChunk;
extern uint32_t g_TPageChunkSize;

// Package_ProcessChunks over g_PackageImage.
bool LoadGameData(std::string* error);

// The main pass. False when a chunk could not be read (damaged, or a
// function name that cannot be linked) or an unknown chunk was met; every
// later chunk is still read after an unknown one, but the game must not
// start. The message names the first fault.
bool Package_ProcessChunks(uint8_t* image, size_t size, std::string* error);

// Prepares extensions, constants, scripts, timelines, objects, rooms, sounds
// and graphics in that order. False with the failed step's message (also
// shown in a message box unless dialogs are off).
bool PrepareGame(std::string* error);

// Releases the package and everything that points into it: the format
// state, the package and debug-information images.
void Package_Free();
