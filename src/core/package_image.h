// What the package loader keeps of the loaded game package for the code
// tables, the interpreter and the registries.
#pragma once
#include <cstddef>
#include <cstdint>

// The loaded package as the chunk readers see it: the whole image, its length
// in bytes, and the format version the general chunk gave. Offsets a chunk
// holds are from base and are checked against size before they are read.
struct PackageImage {
  const uint8_t* base = nullptr;
  size_t size = 0;
  int32_t version = 0;
};

// The package's constants: name and value text, in package order.
struct PackageConstant {
  const char* name;
  const char* value;
};

// Everything of the loaded package the loader keeps for the code tables,
// the interpreter and the registries; the defaults are a process's before
// any package is read (Package_ClearGlobals puts them back). The g_ names
// below refer to its fields.
struct PackageGlobals {
  PackageImage image;  // nothing while no package is loaded
  const uint32_t* stringTable = nullptr;
  int32_t stringCount = 0;
  uint8_t hasCodeChunk = 0;
  const uint32_t* codeEntries = nullptr;
  int32_t codeEntryCount = 0;
  int32_t globalVarCount = 0;
  int32_t instanceVarCount = 2;  // at least 2
  int32_t localVarCount = 0;
  const uint32_t* globalInitCodes = nullptr;
  int32_t globalInitCodeCount = 0;
  PackageConstant* packageConstantNames = nullptr;
  int32_t packageConstantCount = 0;
  const uint8_t* debugInfoImage = nullptr;
  size_t debugInfoSize = 0;
  const uint32_t* debugInfoINST = nullptr;
  int32_t debugInfoINSTCount = 0;
};
extern PackageGlobals g_PackageGlobals;

// The loaded package (base null and size 0 while none is loaded). The loader
// sets it once the package is read and clears it when the package is freed;
// code that is handed the package as a value reads that value instead.
inline const PackageImage& Package_Image() { return g_PackageGlobals.image; }
void Package_SetImage(const PackageImage& image);

// Per string of the package: the offset from the package base of a record holding
// a 32-bit length and then the text.
inline const uint32_t*& g_StringTable = g_PackageGlobals.stringTable;
inline int32_t& g_StringCount = g_PackageGlobals.stringCount;

// The text of package string n, or null when the index or the record lies
// outside the package.
const char* Package_GetString(int32_t index);

// The package has a CODE chunk; its entry offsets and their count.
inline uint8_t& g_HasCodeChunk = g_PackageGlobals.hasCodeChunk;
inline const uint32_t*& g_CodeEntries = g_PackageGlobals.codeEntries;
inline int32_t& g_CodeEntryCount = g_PackageGlobals.codeEntryCount;

// Variable counts from the VARI chunk.
inline int32_t& g_GlobalVarCount = g_PackageGlobals.globalVarCount;
inline int32_t& g_InstanceVarCount = g_PackageGlobals.instanceVarCount;
inline int32_t& g_LocalVarCount = g_PackageGlobals.localVarCount;

// Code entry indexes of the global initialisers (GLOB chunk).
inline const uint32_t*& g_GlobalInitCodes = g_PackageGlobals.globalInitCodes;
inline int32_t& g_GlobalInitCodeCount = g_PackageGlobals.globalInitCodeCount;

// The package's constants, in package order.
inline PackageConstant*& g_PackageConstantNames = g_PackageGlobals.packageConstantNames;
inline int32_t& g_PackageConstantCount = g_PackageGlobals.packageConstantCount;

// The debug-information file loaded beside the package, or null; its INST
// table of creation-code name records.
inline const uint8_t*& g_DebugInfoImage = g_PackageGlobals.debugInfoImage;
inline size_t& g_DebugInfoSize = g_PackageGlobals.debugInfoSize;
inline const uint32_t*& g_DebugInfoINST = g_PackageGlobals.debugInfoINST;
inline int32_t& g_DebugInfoINSTCount = g_PackageGlobals.debugInfoINSTCount;

// Forgets every package global (the image itself belongs to the loader).
void Package_ClearGlobals();
