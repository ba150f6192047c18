// The extension back end: what loads the game's extension libraries and
// calls their functions, as a table of forms chosen at start-up
// (core/back_end_table.h). The interpreter reaches it through
// extension_services.h.
#pragma once

#include <cstdint>

#include "core/back_end_table.h"

struct RValue;

struct ExtensionBackEnd {
  // Runs extension function `index`; false when nothing was run.
  bool (*call)(int32_t index, int32_t argc, RValue* args, RValue* result);
  // The id of the extension function of exactly that name, or -1.
  int32_t (*findFunction)(const char* name);
  // Prepares the extension packages of the game; false when that fails.
  bool (*prepare)();
};

// The null form (io/null/): no extension table is loaded.
extern const ExtensionBackEnd kNullExtensionBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<ExtensionBackEnd>& Extension_BackEnds();
