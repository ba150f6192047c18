// Scripts: the named, callable code units of a game. The package's SCPT
// chunk lists them by index; bytecode calls script n by the function id
// 100000 + n, native code runs them with Script_Perform. The names live in
// the names table of script_names.h (same indexes, same count).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rvalue.h"
#include "core/package_image.h"
#include "script/script_names.h"

class CCode;
struct KvObjectBase;

class CScript {
 public:
  explicit CScript(const char* name = nullptr);
  virtual ~CScript();  // deletes the code entry
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  // Reads the script record at offset of the package image (size bytes):
  // the name, and either the code entry index (a package with a CODE chunk)
  // or a managed copy of the source text. False when the record, its name
  // or its text does not lie inside the image.
  bool LoadFromChunk(const uint8_t* base, size_t size, uint32_t offset);
  // Makes the code entry: false when the package has no CODE chunk.
  bool CreateCode();
  // The source text, or a new empty text when there is none; either way a
  // new managed text that the caller frees.
  char* GetText() const;

  CCode* code = nullptr;        // null until CreateCode
  int32_t codeIndex = -1;       // the code entry index (package with a CODE chunk)
  char* text = nullptr;         // managed copy of the source text (package without code)
  const char* name = nullptr;   // points into the package
};

// The scripts of the loaded game: the script table, indexed like
// g_ScriptNames (g_ScriptCount is shared), and the text of the last code
// error. Script_FreeAll puts it back.
struct ScriptTableState {
  CScript** scripts = nullptr;
  int32_t capacity = 0;
  RefString* codeErrorText = nullptr;
};
extern ScriptTableState g_ScriptTableState;

inline CScript**& g_Scripts = g_ScriptTableState.scripts;
inline int32_t& g_ScriptCapacity = g_ScriptTableState.capacity;

// The SCPT reader: a 32-bit count, then one 32-bit offset per index (0: no
// script there) of a record {name offset, code entry index or text offset}.
// Offsets are from the start of the package image.
// Everything is checked before the table changes; a damaged chunk gives false
// with the reason in *error (the caller reports it), the table then stays as
// it was.
bool Script_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);

// Creates every script's code entry, runs the global initialisers and, with
// the object model on, the top-level code of every script. False (after the
// "COMPILATION ERROR in Script" report) when a code entry cannot be made.
bool Script_Prepare();

// Runs script index with self and other and argCount arguments (args may be
// null for none); the result goes to result (may be null). The script
// consumes its arguments: each becomes undefined. False for an index that
// holds no script; true (without running) for a script with empty code.
bool Script_Perform(int32_t index, KvObjectBase* self, KvObjectBase* other, int32_t argCount, RValue* result,
                    RValue* args);

// Whether 0 <= index < count and a script is stored there.
bool Script_Exists(int32_t index);
// The script at index, or null.
CScript* Script_Get(int32_t index);
int32_t Script_Count();

// Deletes every script, frees every name and both arrays and forgets the
// last code error (package reset, Runner_ResetRunState).
void Script_FreeAll();
// The same at shutdown.
void Script_Clear();

// Text of the last code error (null when there was none); the compilation
// error report of Script_Prepare appends it.
inline RefString*& g_CodeErrorText = g_ScriptTableState.codeErrorText;
