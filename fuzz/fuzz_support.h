// What every fuzz target shares: the entry points libFuzzer calls, and the
// one-time set-up of the runtime as an unattended run has it (no dialogs, no
// standard output, errors collected instead of ending the process).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

struct RValue;

namespace fuzz {

// Sets the runtime up once: headless, error reports collected (never an
// exit), the consoles quiet.
void InitRuntime();

// Points the game folder and the save area at folders of a temporary root
// of this process's own (removed at its exit), once: a target that reads
// files of the game or the save area writes its input there.
void UseScratchFolders();

// Writes a file of the game folder (UseScratchFolders first); false when it
// could not be written.
bool WriteGameFile(const char* name, const uint8_t* bytes, size_t size);

// The error reports collected since the last call (and forgets them).
std::vector<std::string> TakeErrors();

// Notes that the target refused its input (a package that does not load),
// and why. A replay told to expect acceptance fails on it (replay_main.cpp).
void NoteRefusal(const std::string& why);

// The refusal noted since the last call, or empty (and forgets it).
std::string TakeRefusal();

// The bytes as a NUL-terminated text (a NUL inside ends it early).
std::string Text(const uint8_t* data, size_t size);

// Sets the runtime up (InitRuntime) and registers every group of built-ins,
// once.
void RegisterBuiltins();

// Calls the built-in of that name as game code would (argument count checked
// first; self and other a bare instance). False when no built-in has the
// name: its family is not built yet.
bool CallBuiltin(const char* name, RValue* result, int argc, RValue* args);

}  // namespace fuzz
