// The extension table: reading the EXTN chunk, giving functions their ids,
// and calling and finding them.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/rvalue.h"
#include "io/extension_records.h"
#include "io/extension_services.h"
#include "io/library_calls.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_exec.h"
#include "script/script_names.h"
#include "script/scripts.h"

namespace {

// What an id stands for once the packages are prepared.
struct IdEntry {
  const ExtensionFunction* function = nullptr;
  const ExtensionPackage* package = nullptr;
  int32_t kind = 0;        // 0 a library function, 2 a script-file function
  int32_t dllIndex = -1;   // the library definition, -1 for none
};

struct ExtensionState {
  std::vector<std::unique_ptr<ExtensionPackage>> packages;
  // Ids need not be dense: only the ids functions have are kept. An id up
  // to maxId without a function is a library function without a library.
  std::unordered_map<int32_t, IdEntry> ids;
  int32_t maxId = 0;
};
ExtensionState s_ext;

// The package whose functions preparation drops.
constexpr const char* kDroppedPackage = "KavoGames";
// The largest id: the function registry adds FUNCTION_ID_EXTENSION_BASE.
constexpr uint32_t kMaxExtensionId = 0x7FFFFFFFu - 500000u;

constexpr size_t kPackageHeader = 16;
constexpr size_t kFileHeader = 20;
constexpr size_t kFunctionHeader = 24;

// Reads the records; *error names the first damaged one.
class ChunkReader {
 public:
  explicit ChunkReader(const PackageImage& image) : image_(image) {}

  bool Package(uint32_t at, size_t index, ExtensionPackage* out, std::string* error) {
    const std::string where = "extension package " + std::to_string(index);
    if (!Inside(image_.size, at, kPackageHeader)) return Fail(error, where + " lies outside the package");
    const uint8_t* p = image_.base + at;
    if (!Text(ReadU32(p), true, &out->name) || !Text(ReadU32(p + 4), false, &out->further1) ||
        !Text(ReadU32(p + 8), false, &out->further2))
      return Fail(error, where + " has a name outside the package");
    const uint32_t fileCount = ReadU32(p + 12);
    if (!Inside(image_.size, (uint64_t)at + kPackageHeader, (uint64_t)fileCount * 4))
      return Fail(error, where + ": its file count runs past the package");
    for (uint32_t f = 0; f < fileCount; ++f) {
      const uint32_t fileAt = ReadU32(p + kPackageHeader + 4 * f);
      if (fileAt == 0) {
        out->files.push_back(nullptr);
        continue;
      }
      auto file = std::make_unique<ExtensionFile>();
      if (!File(fileAt, where + ", file " + std::to_string(f), file.get(), error)) return false;
      out->files.push_back(std::move(file));
    }
    return true;
  }

 private:
  static bool Fail(std::string* error, const std::string& what) {
    *error = "The game package's extension chunk is damaged: " + what;
    return false;
  }

  // The text at an offset; 0 is none (an empty text) unless required.
  bool Text(uint32_t offset, bool required, std::string* out) const {
    if (offset == 0) return !required;
    const char* text = ImageText(image_.base, image_.size, offset);
    if (text == nullptr) return false;
    *out = text;
    return true;
  }

  bool File(uint32_t at, const std::string& where, ExtensionFile* out, std::string* error) {
    if (!Inside(image_.size, at, kFileHeader)) return Fail(error, where + " lies outside the package");
    const uint8_t* p = image_.base + at;
    if (!Text(ReadU32(p), false, &out->fileName) || !Text(ReadU32(p + 4), false, &out->finalFunction) ||
        !Text(ReadU32(p + 8), false, &out->initFunction))
      return Fail(error, where + " has a name outside the package");
    out->kind = ReadI32(p + 12);
    const uint32_t count = ReadU32(p + 16);
    if (!Inside(image_.size, (uint64_t)at + kFileHeader, (uint64_t)count * 4))
      return Fail(error, where + ": its function count runs past the package");
    out->functions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t functionAt = ReadU32(p + kFileHeader + 4 * i);
      if (!Function(functionAt, where + ", function " + std::to_string(i), &out->functions[i], error)) return false;
    }
    return true;
  }

  bool Function(uint32_t at, const std::string& where, ExtensionFunction* out, std::string* error) {
    if (at == 0 || !Inside(image_.size, at, kFunctionHeader)) return Fail(error, where + " lies outside the package");
    const uint8_t* p = image_.base + at;
    if (!Text(ReadU32(p), true, &out->name) || !Text(ReadU32(p + 16), false, &out->externalName))
      return Fail(error, where + " has a name outside the package");
    const uint32_t id = ReadU32(p + 4);
    if (id > kMaxExtensionId) return Fail(error, where + " has the id " + std::to_string(id));
    out->id = (int32_t)id;
    out->kind = ReadI32(p + 8);
    out->resultType = ReadI32(p + 12);
    out->argc = ReadI32(p + 20);
    // Only the first types are kept; the count stays as given.
    const uint32_t stored = std::min<uint32_t>(ReadU32(p + 20), EXTENSION_STORED_ARGS);
    if (!Inside(image_.size, (uint64_t)at + kFunctionHeader, (uint64_t)stored * 4))
      return Fail(error, where + ": its argument types run past the package");
    for (uint32_t i = 0; i < stored; ++i) out->argTypes[i] = ReadI32(p + kFunctionHeader + 4 * i);
    return true;
  }

  const PackageImage& image_;
};

// Defines a library file's function; the library definition's index or -1.
int32_t DefineLibraryFunction(const ExtensionFile& file, const ExtensionFunction& f) {
  int32_t kinds[DLL_MAX_ARGS] = {};
  const int32_t n = std::max(f.argc, 0);
  for (int32_t i = 0; i < std::min(n, (int32_t)DLL_MAX_ARGS); ++i)
    kinds[i] = f.argTypes[i] == EXTENSION_TYPE_TEXT ? DLL_KIND_TEXT : DLL_KIND_REAL;
  if (f.argc < 0) {
    g_DebugConsole->Output("ERROR :: extension function %s has no fixed argument count\n", f.name.c_str());
    return -1;
  }
  return DLL_Define(file.fileName.c_str(), f.externalName.c_str(), f.kind == 12 ? 0 : 1, f.argc, kinds,
                    f.resultType == EXTENSION_TYPE_TEXT);
}

// A script-file function runs the game script of its external name (or, with
// none, of its own name) with the calling code's self and other.
bool CallScriptFunction(const ExtensionFunction& f, int32_t argc, RValue* args, RValue* result) {
  const char* scriptName = f.externalName.empty() ? f.name.c_str() : f.externalName.c_str();
  const int32_t script = Script_Find(scriptName);
  if (script < 0) {
    g_DebugConsole->Output("ERROR :: extension function %s: no script %s\n", f.name.c_str(), scriptName);
    return false;
  }
  KvObjectBase* self = g_CurrentVMExec ? g_CurrentVMExec->self : nullptr;
  KvObjectBase* other = g_CurrentVMExec ? g_CurrentVMExec->other : nullptr;
  if (self == nullptr) self = Extension_CallingInstance();
  if (other == nullptr) other = self;
  if (self == nullptr) {
    g_DebugConsole->Output("ERROR :: extension function %s called outside game code\n", f.name.c_str());
    return false;
  }
  return Script_Perform(script, self, other, argc, result, argc > 0 ? args : nullptr);
}

}  // namespace

std::vector<std::unique_ptr<ExtensionPackage>>& Extension_Packages() { return s_ext.packages; }

const ExtensionFunction* ExtensionPackage::FindFunction(const char* functionName) const {
  for (const auto& file : files) {
    if (!file) continue;
    for (const ExtensionFunction& f : file->functions)
      if (f.name == functionName) return &f;
  }
  return nullptr;
}

bool Extension_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error) {
  Extension_ResetRunState();
  if (size < 4 || ReadU32(data) > (size - 4) / 4) {
    *error = "The game package's extension chunk is damaged: its package count runs past the chunk";
    return false;
  }
  const uint32_t count = ReadU32(data);
  std::vector<std::unique_ptr<ExtensionPackage>> packages(count);
  ChunkReader reader(image);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = ReadU32(data + 4 + 4 * i);
    if (at == 0) continue;
    packages[i] = std::make_unique<ExtensionPackage>();
    if (!reader.Package(at, i, packages[i].get(), error)) return false;
    // Found by no name from the start, not only once prepared.
    if (packages[i]->name == kDroppedPackage) packages[i]->kept = false;
  }
  s_ext.packages = std::move(packages);
  return true;
}

bool Extension_Prepare() {
  s_ext.ids.clear();
  s_ext.maxId = 0;
  // The dropped package was marked when the chunk was read.
  for (auto& package : s_ext.packages) {
    if (!package || !package->kept) continue;
    for (const auto& file : package->files) {
      if (!file) continue;
      for (const ExtensionFunction& f : file->functions) {
        s_ext.maxId = std::max(s_ext.maxId, f.id);
        IdEntry& entry = s_ext.ids[f.id];
        // A file of another kind gives functions that do nothing: library
        // functions without a library.
        entry = IdEntry{&f, package.get(), 0, -1};
        if (file->kind == EXTENSION_FILE_LIBRARY)
          entry.dllIndex = DefineLibraryFunction(*file, f);
        else if (file->kind == EXTENSION_FILE_SCRIPTS)
          entry.kind = 2;
      }
    }
  }
  return true;
}

bool Extension_Call(int32_t index, int32_t argc, RValue* args, RValue* result) {
  if (index < 0 || index > s_ext.maxId) return false;
  auto found = s_ext.ids.find(index);
  // An id no function has is a library function without a library.
  const IdEntry entry = found == s_ext.ids.end() ? IdEntry{nullptr, nullptr, 0, -1} : found->second;
  switch (entry.kind) {
    case 0:
      DLL_Call(entry.dllIndex, argc, args, result);
      return true;
    case 2:
      return CallScriptFunction(*entry.function, argc, args, result);
    default:
      return false;
  }
}

int32_t Extension_FindFunction(const char* name) {
  if (name == nullptr) return -1;
  for (const auto& package : s_ext.packages) {
    if (!package || !package->kept) continue;
    if (const ExtensionFunction* f = package->FindFunction(name)) return f->id;
  }
  return -1;
}

void Extension_InstallHooks() { Function_SetExtensionHooks({Extension_FindFunction, Extension_Call}); }

void Extension_ResetRunState() {
  s_ext.ids.clear();
  s_ext.packages.clear();
  s_ext.maxId = 0;
  DLL_ResetRunState();
}
