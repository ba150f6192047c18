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

// The package image and its length in bytes (null and 0 while none is loaded).
extern const uint8_t* g_PackageBase;
extern size_t g_PackageSize;

// Per string of the package: the offset from g_PackageBase of a record holding
// a 32-bit length and then the text.
extern const uint32_t* g_StringTable;
extern int32_t g_StringCount;

// The text of package string n, or null when the index or the record lies
// outside the package.
const char* Package_GetString(int32_t index);

// The package has a CODE chunk; its entry offsets and their count.
extern uint8_t g_HasCodeChunk;
extern const uint32_t* g_CodeEntries;
extern int32_t g_CodeEntryCount;

// Variable counts from the VARI chunk.
extern int32_t g_GlobalVarCount;
extern int32_t g_InstanceVarCount;  // at least 2
extern int32_t g_LocalVarCount;

// Code entry indexes of the global initialisers (GLOB chunk).
extern const uint32_t* g_GlobalInitCodes;
extern int32_t g_GlobalInitCodeCount;

// The package's constants: name and value text, in package order.
struct PackageConstant {
  const char* name;
  const char* value;
};
extern PackageConstant* g_PackageConstantNames;
extern int32_t g_PackageConstantCount;

// The debug-information file loaded beside the package, or null; its INST
// table of creation-code name records.
extern const uint8_t* g_DebugInfoImage;
extern size_t g_DebugInfoSize;
extern const uint32_t* g_DebugInfoINST;
extern int32_t g_DebugInfoINSTCount;

// Forgets every package global (the image itself belongs to the loader).
void Package_ClearGlobals();
