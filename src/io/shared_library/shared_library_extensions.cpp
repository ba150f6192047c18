// The shared-library extension form: library files opened by the system's
// loader (platform/loaded_library.h), each with its own symbols (not added to
// the program's), every symbol bound at once so that a library missing one
// fails to open instead of failing in the middle of a call.
#include "io/extension_back_end.h"
#include "platform/loaded_library.h"

const ExtensionBackEnd kSharedLibraryExtensionBackEnd = {
    [](const char* path, std::string* why) { return LoadedLibrary_TryOpen(path, why); },
    [](void* library, const char* symbol) { return LoadedLibrary_Find(library, symbol); },
    [](void* library) { LoadedLibrary_Close(library); },
};

// The system's loader is always there on this platform.
bool SharedLibraryExtensions_Probe() { return true; }
