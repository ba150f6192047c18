/*
 * Turns the package's script chunk into a table of script objects and runs their code.
 * Script_LoadChunk comes first, Script_Prepare then makes the code entries and runs the start-up
 * code, and Script_Perform runs one script by index. A script whose entry has not been made yet
 * counts as empty and is not run. The object table and the names table are filled together and use
 * the same indexes.
 */
#include "script/scripts.h"
#include "core/byte_reader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"

ScriptTableState g_ScriptTableState;

namespace {

const char kClassFile[] = "Files/Script/Script_Class";
const char kMainFile[] = "Files/Script/Script_Main";

// Leaves the names table alone: Script_LoadChunk resizes it and Script_FreeAll empties it.
// Resetting the state at the end clears the pointers and the capacity, so a second call finds no
// scripts to delete.
void FreeScripts() {
  for (int32_t i = 0; i < g_ScriptCapacity; ++i) delete g_Scripts[i];
  MemoryManager_Free(g_Scripts);
  RefString_ReleaseRecord(g_CodeErrorText);
  g_ScriptTableState = ScriptTableState{};
}

}  // namespace

// ---- CScript ----

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript() {
  delete code;
  code = nullptr;
  MemoryManager_Free(text);
  text = nullptr;
}

bool CScript::LoadFromChunk(const uint8_t* base, size_t size, uint32_t offset) {
  if (base == nullptr || !Inside(size, offset, 8)) return false;
  uint32_t nameOffset = ReadU32(base + offset);
  uint32_t second = ReadU32(base + offset + 4);
  const char* scriptName = TextAt(base, size, nameOffset);
  // A name offset of 0 is accepted as it is; any other offset has to lead to text inside the
  // image.
  if (nameOffset != 0 && scriptName == nullptr) return false;
  const char* source = nullptr;
  // The second word is a text offset only without a CODE chunk. Both texts are checked before a
  // member changes, so a failed read leaves the object as it was.
  if (!g_HasCodeChunk && second != 0) {
    source = TextAt(base, size, second);
    if (source == nullptr) return false;
  }
  name = scriptName;
  MemoryManager_Free(text);
  text = nullptr;
  codeIndex = -1;
  if (g_HasCodeChunk) {
    codeIndex = (int32_t)second;
  } else if (source != nullptr) {
    text = MemoryManager_CopyText(source, MM_TEXT_WHOLE, kClassFile, __LINE__);
  }
  return true;
}

bool CScript::CreateCode() {
  if (g_CodeEntries == nullptr) return false;
  // A repeated call replaces the earlier entry, so pointers to the old one must not be kept.
  delete code;
  code = new CCode(codeIndex, 0);
  return true;
}

char* CScript::GetText() const {
  if (text != nullptr) return MemoryManager_CopyText(text, MM_TEXT_WHOLE, kClassFile, __LINE__);
  char* empty = (char*)MemoryManager_Alloc(1, kClassFile, __LINE__, true);
  return empty;
}

// ---- the table ----

bool Script_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error) {
  const uint8_t* base = image.base;
  // Without an image the extent is 0, so a record with a nonzero offset is refused.
  const size_t extent = base != nullptr ? image.size : 0;
  auto fail = [error](const std::string& why) {
    if (error) *error = "Error on load\nDamaged script chunk: " + why + "\n";
    return false;
  };
  if (data == nullptr || size < 4) return fail("no count");
  uint32_t n = ReadU32(data);
  // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
  // pass. The subtraction cannot wrap, because size is at least 4 here.
  if ((uint64_t)n * 4 > size - 4) return fail("the offsets run past the chunk");

  // Read every record first: a damaged one leaves the table as it was.
  std::vector<CScript*> scripts(n, nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t offset = ReadU32(data + 4 + 4 * (size_t)i);
    if (offset == 0) continue;
    CScript* s = new CScript();
    if (!s->LoadFromChunk(base, extent, offset)) {
      delete s;
      // The scripts made so far belong to this local list until the table takes them over; its
      // unused entries are null, which delete ignores.
      for (CScript* made : scripts) delete made;
      return fail("script " + std::to_string(i) + " lies outside the package");
    }
    scripts[i] = s;
  }

  FreeScripts();
  ScriptNames_Resize((int32_t)n);
  if (n > 0) {
    g_Scripts = (CScript**)MemoryManager_Alloc(MemoryManager_Size32(sizeof(CScript*) * (size_t)n), kMainFile,
                                               __LINE__, true);
  }
  g_ScriptCapacity = (int32_t)n;
  for (uint32_t i = 0; i < n; ++i) {
    g_Scripts[i] = scripts[i];
    // A script without a name is stored as "", because null in the names table means that the
    // index holds no script.
    ScriptNames_Set((int32_t)i, scripts[i] ? (scripts[i]->name ? scripts[i]->name : "") : nullptr);
  }
  return true;
}

bool Script_Prepare() {
  // Every code entry is made before the first code runs, so start-up code can already call a
  // script with a higher index.
  for (int32_t i = 0; i < g_ScriptCount; ++i) {
    CScript* s = Script_Get(i);
    if (s == nullptr) continue;
    if (!s->CreateCode()) {
      const char* why = g_CodeErrorText ? g_CodeErrorText->text : "";
      std::string message = std::string("COMPILATION ERROR in Script: ") + Script_GetName(i) + "\n" + (why ? why : "");
      VM_ShowError(message, true);
      return false;
    }
  }
  for (int32_t i = 0; i < g_GlobalInitCodeCount && g_GlobalInitCodes != nullptr; ++i) {
    CCode init((int32_t)g_GlobalInitCodes[i], 0);
    RValue result = RValue_MakeUndefined();
    Code_Execute(g_GlobalObject, g_GlobalObject, &init, &result);
    RValue_Free(&result);
  }
  if (g_GcEnabled) {
    for (int32_t i = 0; i < g_ScriptCount; ++i) {
      CScript* s = Script_Get(i);
      // Only entries that begin at offset 0 run here; the others wait until they are called.
      if (s == nullptr || s->code == nullptr || s->code->startOffset != 0) continue;
      RValue result = RValue_MakeUndefined();
      Script_Perform(i, g_GlobalObject, g_GlobalObject, 0, &result, nullptr);
      RValue_Free(&result);
    }
  }
  return true;
}

bool Script_Perform(int32_t index, KvObjectBase* self, KvObjectBase* other, int32_t argCount, RValue* result,
                    RValue* args) {
  // The argument globals are saved and put back after the run, so a nested call leaves the
  // caller's arguments in place.
  RValue* savedArgs = g_Arguments;
  int32_t savedCount = g_ArgumentCount;
  CScript* s = Script_Get(index);
  if (s == nullptr) return false;
  CCode* entry = s->code;
  if (entry == nullptr || entry->code == nullptr || entry->code->size == 0) return true;
  // A null args forces the count to 0, which keeps the release loop below from touching it.
  if (args == nullptr || argCount < 0) argCount = 0;

  if (g_UseNewVMExec && entry->kind != CodeKind::None) {
    g_CodeErrorPending = 0;
    // The decision is taken once, so that a push is matched by a pop even if the script switches
    // the profiler setting.
    bool profile = g_ProfilerEnabled && g_ProfilerPushHook && g_ProfilerPopHook;
    if (profile) g_ProfilerPushHook(1, entry->index);
    VM_Enter({.self = self, .other = other, .code = entry, .result = result, .argCount = argCount, .args = args});
    if (profile) g_ProfilerPopHook();
  }
  // The script consumes its arguments.
  for (int32_t i = 0; i < argCount; ++i) RValue_Release(&args[i]);
  g_Arguments = savedArgs;
  g_ArgumentCount = savedCount;
  return true;
}

bool Script_Exists(int32_t index) { return Script_Get(index) != nullptr; }

CScript* Script_Get(int32_t index) {
  // The names table can be resized on its own, so the index must lie inside both tables.
  if (index < 0 || index >= g_ScriptCount || index >= g_ScriptCapacity) return nullptr;
  return g_Scripts[index];
}

int32_t Script_Count() { return g_ScriptCount; }

void Script_FreeAll() {
  FreeScripts();
  ScriptNames_FreeAll();
}

void Script_Clear() { Script_FreeAll(); }
