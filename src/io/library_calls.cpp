#include "io/library_calls.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/file_system.h"
#include "core/rvalue.h"
#include "core/save_area.h"
#include "data/ds_services.h"
#include "data/external_builtins.h"
#include "io/async_requests.h"
#include "io/extension_back_end.h"

namespace {

struct DllFunction {
  std::string path;     // the resolved library path
  void* module;         // null once the library is freed
  std::string name;     // the export name as the caller gave it
  void* entry;          // the export's address
  int32_t argc;         // 0 .. DLL_MAX_ARGS
  int32_t kinds[DLL_MAX_ARGS];  // DLL_KIND_*
  bool returnsText;
};

struct DllTable {
  std::vector<DllFunction> functions;  // indexes in order of definition
  bool callsOff = false;
};
DllTable s_dll;

const ExtensionBackEnd& Loader() { return Extension_BackEnds().Chosen(); }

// The entry points handed to a library's "RegisterCallbacks": plain C
// functions whose results are what the library expects to read.
void PostMapEntry(int32_t map, int32_t event) { AsyncEvent_PostMap(map, event); }
void AddRealEntry(int32_t map, const char* key, double value) { DsMap_AddRealDirect(map, key, value); }
void AddTextEntry(int32_t map, const char* key, const char* text) { DsMap_AddStringDirect(map, key, text); }

bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the real form of path (links followed) lies inside the game's
// folder: a name that resolves there but links outside is refused.
bool RealPathInsideGame(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  char* game = realpath(SaveArea_GetGameDirectory(), nullptr);
  const bool inside = real && game && Path_IsInside(real, game);
  std::free(real);
  std::free(game);
  return inside;
}

// The path of a candidate file name inside the game's folder, or "": a
// relative name is the game's own, an absolute one must already lie inside
// the folder; letters whose case differs from an existing entry's match it,
// as for the game's other files.
std::string GameFile(const std::string& candidate) {
  const char* folder = SaveArea_GetGameDirectory();
  if (folder == nullptr || folder[0] == 0) return "";
  const std::string game = Path_Lexical(folder);
  const std::string full =
      candidate[0] == '/' ? Path_Lexical(candidate.c_str()) : Path_Lexical((game + "/" + candidate).c_str());
  if (full == game || !Path_IsInside(full, game)) return "";
  const std::string matched = Path_MatchCase(game, full);
  if (!IsRegularFile(matched) || !RealPathInsideGame(matched)) return "";
  return matched;
}

bool Defined(int32_t index) { return index >= 0 && index < (int32_t)s_dll.functions.size(); }

// The value an argument passes as a real: numbers, texts and objects by
// their number, other kinds 0.
double RealOf(RValue* arg) {
  switch (arg->Kind()) {
    case KIND_NUMBER:
    case KIND_STRING:
    case KIND_OBJECT:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
      return KvGR(arg, 0);
    default:
      return 0.0;
  }
}

// The pointer an argument passes as a text: a pointer value's own pointer,
// a string's characters, else null.
const char* TextOf(const RValue* arg) {
  if (arg->kind == KIND_PTR) return static_cast<const char*>(arg->ptr);
  if (arg->Kind() == KIND_STRING) return arg->str ? arg->str->text : nullptr;
  return nullptr;
}

// ---- Call shapes ----
// Every shape a definition may have is a call written out for it by the
// templates below: at most four arguments, each a double or a text pointer
// (31 shapes), or five to sixteen doubles, each with a double or a text
// result. On x86-64 the platform has one calling convention.

template <typename R, typename... A>
R Invoke(void* entry, A... args) {
  return reinterpret_cast<R (*)(A...)>(entry)(args...);
}

template <typename R, typename... A>
R CallMixed(const DllFunction& f, const double* reals, const char* const* texts, A... done) {
  constexpr int32_t i = (int32_t)sizeof...(A);
  if constexpr (i < DLL_MAX_MIXED_ARGS) {
    if (i < f.argc) {
      if (f.kinds[i] != DLL_KIND_REAL) return CallMixed<R>(f, reals, texts, done..., texts[i]);
      return CallMixed<R>(f, reals, texts, done..., reals[i]);
    }
  }
  return Invoke<R>(f.entry, done...);
}

template <typename R, typename... A>
R CallReals(const DllFunction& f, const double* reals, A... done) {
  constexpr int32_t i = (int32_t)sizeof...(A);
  if constexpr (i < DLL_MAX_ARGS) {
    if (i < f.argc) return CallReals<R>(f, reals, done..., reals[i]);
  }
  return Invoke<R>(f.entry, done...);
}

template <typename R>
R CallShape(const DllFunction& f, const double* reals, const char* const* texts) {
  return f.argc <= DLL_MAX_MIXED_ARGS ? CallMixed<R>(f, reals, texts) : CallReals<R>(f, reals);
}

}  // namespace

bool DLL_ResolveLibrary(const char* name, std::string* path) {
  if (name == nullptr || name[0] == 0) return false;
  std::string text = name;
  for (char& c : text)
    if (c == '\\') c = '/';
  std::vector<std::string> candidates;
  if (EndsWithNoCase(text, ".so")) {
    candidates.push_back(text);
  } else {
    for (const char* extension : {".dll", ".dylib"}) {
      if (EndsWithNoCase(text, extension)) {
        text.erase(text.size() - std::strlen(extension));
        break;
      }
    }
    const size_t slash = text.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    if (file.empty()) return false;
    candidates.push_back(folder + "lib" + file + ".so");
    candidates.push_back(folder + file + ".so");
  }
  for (const std::string& candidate : candidates) {
    std::string found = GameFile(candidate);
    if (!found.empty()) {
      *path = found;
      return true;
    }
  }
  return false;
}

int32_t DLL_Define(const char* library, const char* name, int32_t, int32_t n, const int32_t* kinds,
                   bool returnsText) {
  if (name == nullptr) name = "";
  if (n > DLL_MAX_ARGS) {
    g_DebugConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", name, n);
    return -1;
  }
  if (n < 0) n = 0;
  if (n > DLL_MAX_MIXED_ARGS) {
    for (int32_t i = 0; i < n; ++i) {
      if (kinds[i] != DLL_KIND_REAL) {
        g_DebugConsole->Output(
            "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n", name);
        return -1;
      }
    }
  }
  std::string path;
  if (!DLL_ResolveLibrary(library, &path)) {
    g_ReleaseConsole->Output("DLL_Define :: no library \"%s\" in the game's folder\n", library ? library : "");
    return -1;
  }
  // A library already loaded under the same path is used again.
  void* module = nullptr;
  bool opened = false;
  for (auto it = s_dll.functions.rbegin(); it != s_dll.functions.rend(); ++it) {
    if (it->path == path) {
      module = it->module;
      break;
    }
  }
  if (module == nullptr) {
    std::string why;
    module = Loader().open(path.c_str(), &why);
    if (module == nullptr) {
      g_ReleaseConsole->Output("DLL_Define :: cannot load %s: %s\n", path.c_str(), why.c_str());
      return -1;
    }
    opened = true;
  }
  void* entry = Loader().find(module, name);
  if (entry == nullptr) {
    g_ReleaseConsole->Output("DLL_Define :: %s has no function %s\n", path.c_str(), name);
    // A library opened for this definition alone is closed again.
    if (opened) Loader().close(module);
    return -1;
  }
  DllFunction f{path, module, name, entry, n, {}, returnsText};
  for (int32_t i = 0; i < n; ++i) f.kinds[i] = kinds[i] != DLL_KIND_REAL ? DLL_KIND_TEXT : DLL_KIND_REAL;
  s_dll.functions.push_back(std::move(f));
  const int32_t index = (int32_t)s_dll.functions.size() - 1;
  // Only the export of exactly this name receives the entry points.
  if (std::strcmp(name, "RegisterCallbacks") == 0) {
    reinterpret_cast<LibraryRegisterCallbacks>(entry)(PostMapEntry, DsMap_CreateFromPairs, AddRealEntry,
                                                      AddTextEntry);
  }
  return index;
}

void DLL_Call(int32_t index, int32_t argc, RValue* args, RValue* result) {
  RValue_Release(result);
  *result = RValue_MakeReal(0.0);
  if (!Defined(index)) return;
  const DllFunction& f = s_dll.functions[index];
  if (argc != f.argc || f.module == nullptr) return;
  // Only as many values as the definition takes are read.
  double reals[DLL_MAX_ARGS] = {};
  const char* texts[DLL_MAX_ARGS] = {};
  for (int32_t i = 0; i < f.argc; ++i) {
    reals[i] = RealOf(&args[i]);
    texts[i] = TextOf(&args[i]);
  }
  if (s_dll.callsOff) return;
  if (f.returnsText) {
    const char* text = CallShape<const char*>(f, reals, texts);
    RValue_SetString(result, text);
  } else {
    result->val = CallShape<double>(f, reals, texts);
  }
}

void DLL_Free(const char* library) {
  std::string path;
  if (!DLL_ResolveLibrary(library, &path)) return;
  bool closed = false;
  for (DllFunction& f : s_dll.functions) {
    if (f.path != path) continue;
    if (f.module != nullptr && !closed) {
      Loader().close(f.module);
      closed = true;
    }
    f.module = nullptr;
  }
}

void DLL_SetCallsSwitchedOff(bool off) { s_dll.callsOff = off; }

void DLL_ResetRunState() { s_dll.functions.clear(); }

void DLL_InstallTable() { g_ExternalLibraries = {DLL_Define, DLL_Call, DLL_Free}; }

bool DLL_TableInstalled() { return g_ExternalLibraries.define == DLL_Define; }
