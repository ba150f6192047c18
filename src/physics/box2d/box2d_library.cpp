// Opens Box2D on the first call of one of its routines (box2d_library.S):
// finds every routine and table of virtual routines the runtime uses in the
// library and checks each against the library's own symbol before anything
// changes, then fills the tables and the slots. Compiled only where the
// library is opened so (CMakeLists.txt).
#include "physics/box2d/box2d_library.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/run_settings.h"
#include "platform/message_box.h"

extern "C" {
// What box2d_library.S lays out: one slot per routine, in the order of the
// routines' names (the list ends with a null name), and one record per table.
struct Box2DLibraryTable {
  const char* name;
  uintptr_t* room;
  uint64_t size;
};
extern uintptr_t Box2DLibrary_Slots[];
extern const char* const Box2DLibrary_FunctionNames[];
extern const Box2DLibraryTable Box2DLibrary_Tables[];
}

// The type records of the library's classes whose key routine is in the
// library, made here as the compiler makes them, under their own names: a
// class the runtime derives names its base's (the contact filter), a check
// of the dynamic type names the static type's (the sanitizer build), and
// the tables that are room here start with theirs until the library's
// replace them, so that a shape made before the library is open is already
// an object of its type. Each is checked against the library's at the
// opening: the same kind of record, the same name, the same base.
namespace {
// The bases without a key routine: records of their own in every program
// that needs one, compared by name.
const abi::__class_type_info kTypeOf_b2Shape("7b2Shape");
}  // namespace
#define RUNNER_BOX2D_TYPES(CLASS, DERIVED)                                  \
  CLASS(b2ContactFilter, "15b2ContactFilter")                               \
  CLASS(b2Joint, "7b2Joint")                                                \
  DERIVED(b2EdgeShape, "11b2EdgeShape", kTypeOf_b2Shape)                    \
  DERIVED(b2ChainShape, "12b2ChainShape", kTypeOf_b2Shape)                  \
  DERIVED(b2CircleShape, "13b2CircleShape", kTypeOf_b2Shape)                \
  DERIVED(b2PolygonShape, "14b2PolygonShape", kTypeOf_b2Shape)              \
  DERIVED(b2GearJoint, "11b2GearJoint", kTypeOf_b2Joint)                    \
  DERIVED(b2WeldJoint, "11b2WeldJoint", kTypeOf_b2Joint)                    \
  DERIVED(b2MotorJoint, "12b2MotorJoint", kTypeOf_b2Joint)                  \
  DERIVED(b2MouseJoint, "12b2MouseJoint", kTypeOf_b2Joint)                  \
  DERIVED(b2WheelJoint, "12b2WheelJoint", kTypeOf_b2Joint)                  \
  DERIVED(b2PulleyJoint, "13b2PulleyJoint", kTypeOf_b2Joint)                \
  DERIVED(b2DistanceJoint, "15b2DistanceJoint", kTypeOf_b2Joint)            \
  DERIVED(b2FrictionJoint, "15b2FrictionJoint", kTypeOf_b2Joint)            \
  DERIVED(b2RevoluteJoint, "15b2RevoluteJoint", kTypeOf_b2Joint)            \
  DERIVED(b2PrismaticJoint, "16b2PrismaticJoint", kTypeOf_b2Joint)
#define RUNNER_DECLARE_CLASS(type, name)                                    \
  [[gnu::visibility("hidden")]] extern const abi::__class_type_info kTypeOf_##type __asm__("_ZTI" name);
#define RUNNER_DECLARE_DERIVED(type, name, base)                            \
  [[gnu::visibility("hidden")]] extern const abi::__si_class_type_info kTypeOf_##type __asm__("_ZTI" name);
RUNNER_BOX2D_TYPES(RUNNER_DECLARE_CLASS, RUNNER_DECLARE_DERIVED)
#define RUNNER_DEFINE_CLASS(type, name) const abi::__class_type_info kTypeOf_##type(name);
#define RUNNER_DEFINE_DERIVED(type, name, base) const abi::__si_class_type_info kTypeOf_##type(name, &base);
RUNNER_BOX2D_TYPES(RUNNER_DEFINE_CLASS, RUNNER_DEFINE_DERIVED)

namespace {
struct TypeRecord {
  const char* symbol;
  const abi::__class_type_info* ours;
};
#define RUNNER_LIST_CLASS(type, name) {"_ZTI" name, &kTypeOf_##type},
#define RUNNER_LIST_DERIVED(type, name, base) {"_ZTI" name, &kTypeOf_##type},
const TypeRecord kTypeRecords[] = {RUNNER_BOX2D_TYPES(RUNNER_LIST_CLASS, RUNNER_LIST_DERIVED)};
}  // namespace

namespace {

const char* s_LibraryName = kBox2DLibraryName;
std::atomic<bool> s_Open{false};

// The readable form of a symbol's name, for the message.
std::string Readable(const char* symbol) {
  int status = 0;
  char* readable = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string text = status == 0 && readable != nullptr ? readable : symbol;
  std::free(readable);
  return text;
}

[[noreturn]] void Fail(const std::string& why) {
  const std::string message = "Physics cannot run: " + why;
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  if (!g_Headless && !g_HeadlessNoDialogs) Platform_ShowMessageBox(message.c_str(), "Physics");
  // The caller of the routine cannot go on without it, and nothing at exit
  // may call the library again.
  std::_Exit(1);
}

// The symbol of the library itself at the address, or null.
const ElfW(Sym) * SymbolOf(const void* address, const char* libraryFile) {
  Dl_info info{};
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return nullptr;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  // Found in the library, not in one it brings, and exactly there.
  if (info.dli_fname == nullptr || std::strcmp(info.dli_fname, libraryFile) != 0) return nullptr;
  if (info.dli_saddr != address) return nullptr;
  return symbol;
}

void OpenOnce() {
  void* handle = dlopen(s_LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    Fail(std::string("cannot open ") + s_LibraryName + ": " + (error ? error : "unknown error"));
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) Fail(std::string("cannot read ") + s_LibraryName);
  const char* file = map->l_name;

  // Everything is found and checked before any slot or table changes: a slot
  // leads either to the resolver or to the library, never elsewhere.
  std::vector<std::string> missing;
  std::vector<void*> routines;
  for (const char* const* name = Box2DLibrary_FunctionNames; *name != nullptr; ++name) {
    void* routine = dlsym(handle, *name);
    const ElfW(Sym)* symbol = routine != nullptr ? SymbolOf(routine, file) : nullptr;
    if (symbol == nullptr)
      missing.push_back(Readable(*name));
    else if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC)
      missing.push_back(Readable(*name) + " (not a routine there)");
    routines.push_back(routine);
  }
  std::vector<const uintptr_t*> tables;
  for (const Box2DLibraryTable* t = Box2DLibrary_Tables; t->name != nullptr; ++t) {
    const auto* table = static_cast<const uintptr_t*>(dlsym(handle, t->name));
    const ElfW(Sym)* symbol = table != nullptr ? SymbolOf(table, file) : nullptr;
    // The table's own type record: the library's names the same class as the
    // one the room starts with.
    const auto* ours = reinterpret_cast<const std::type_info*>(t->room[1]);
    if (symbol == nullptr) {
      missing.push_back(Readable(t->name));
    } else if (ELF64_ST_TYPE(symbol->st_info) != STT_OBJECT || symbol->st_size != t->size) {
      missing.push_back(Readable(t->name) + " of " + std::to_string(t->size) + " bytes (it has " +
                        std::to_string(symbol->st_size) + ")");
    } else if (table[1] == 0 || std::strcmp(reinterpret_cast<const std::type_info*>(table[1])->name(),
                                            ours->name()) != 0) {
      missing.push_back(Readable(t->name) + " of its class");
    }
    tables.push_back(table);
  }
  for (const TypeRecord& record : kTypeRecords) {
    const auto* theirs = static_cast<const abi::__class_type_info*>(dlsym(handle, record.symbol));
    const ElfW(Sym)* symbol = theirs != nullptr ? SymbolOf(theirs, file) : nullptr;
    if (symbol == nullptr || ELF64_ST_TYPE(symbol->st_info) != STT_OBJECT ||
        std::strcmp(typeid(*theirs).name(), typeid(*record.ours).name()) != 0 ||
        symbol->st_size != (typeid(*record.ours) == typeid(abi::__si_class_type_info)
                                ? sizeof(abi::__si_class_type_info)
                                : sizeof(abi::__class_type_info)) ||
        std::strcmp(theirs->name(), record.ours->name()) != 0) {
      missing.push_back(Readable(record.symbol) + " as made here");
      continue;
    }
    if (typeid(*record.ours) == typeid(abi::__si_class_type_info) &&
        std::strcmp(static_cast<const abi::__si_class_type_info*>(theirs)->__base_type->name(),
                    static_cast<const abi::__si_class_type_info*>(record.ours)->__base_type->name()) != 0)
      missing.push_back(Readable(record.symbol) + " with the base made here");
  }

  if (!missing.empty()) {
    // One message: the first few by name, the rest counted.
    std::string why = std::string(s_LibraryName) + " lacks ";
    const size_t named = missing.size() < 4 ? missing.size() : 3;
    for (size_t i = 0; i < named; ++i) why += (i ? ", " : "") + missing[i];
    if (named < missing.size()) why += " and " + std::to_string(missing.size() - named) + " more";
    Fail(why);
  }

  // The tables first, a word at a time (another thread may be reading an
  // entry), then the slots.
  size_t index = 0;
  for (const Box2DLibraryTable* t = Box2DLibrary_Tables; t->name != nullptr; ++t, ++index)
    for (size_t word = 0; word < t->size / sizeof(uintptr_t); ++word)
      __atomic_store_n(&t->room[word], tables[index][word], __ATOMIC_RELEASE);
  for (size_t i = 0; i < routines.size(); ++i)
    __atomic_store_n(&Box2DLibrary_Slots[i], reinterpret_cast<uintptr_t>(routines[i]), __ATOMIC_RELEASE);
  s_Open.store(true, std::memory_order_release);
}

}  // namespace

extern "C" void Box2DLibrary_Open() noexcept {
  static std::once_flag once;
  std::call_once(once, OpenOnce);
}

bool Box2DLibrary_IsOpen() { return s_Open.load(std::memory_order_acquire); }

void Box2DLibrary_OpenInsteadForTest(const char* soname) { s_LibraryName = soname; }
