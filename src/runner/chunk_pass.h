// The main pass over the game package: every resource table emptied, the
// global object made, each chunk handed to the reader of the subsystem that
// owns its resource kind; then the preparation of the loaded game in its
// fixed order, and the release of the package at the end of the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/package_image.h"

// Which passes read a chunk: the pre-pass, the main pass, both, or neither
// (no reader yet, or nothing for the runner).
enum class ChunkPass : uint8_t { None = 0, Pre = 1, Main = 2, Both = 3 };

// The pass set holds that pass.
constexpr bool ChunkPass_Reads(ChunkPass set, ChunkPass pass) { return ((uint8_t)set & (uint8_t)pass) != 0; }

// A chunk reader: the chunk's bytes and the package they lie in. False with
// the message for its failure in *error (never null); the caller reports it.
using ChunkReader = bool (*)(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);

// One known chunk tag: the passes that read it and their readers (reader for
// the main pass, preReader for the pre-pass; null for a pass not marked).
struct ChunkReaderDef {
  uint32_t tag;
  ChunkPass pass;
  ChunkReader reader;
  ChunkReader preReader = nullptr;
};

// The entry of a tag in the table of chunk readers, or null for an unknown
// chunk.
const ChunkReaderDef* Package_FindChunkReader(uint32_t tag);

// What the chunk passes keep of one package, as a run starts with it.
struct ChunkPassState {
  // The texture-page chunk's data, kept for the texture reader.
  const uint8_t* tpageChunk = nullptr;
  uint32_t tpageChunkSize = 0;
  // The owned copy of the global-initialiser list (g_GlobalInitCodes points
  // at it).
  uint32_t* globalInitCopy = nullptr;
};
extern ChunkPassState g_ChunkPassState;

inline const uint8_t*& g_TPageChunk = g_ChunkPassState.tpageChunk;
inline uint32_t& g_TPageChunkSize = g_ChunkPassState.tpageChunkSize;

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
