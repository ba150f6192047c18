#include "platform/gl_functions.h"

#include <dlfcn.h>
#include <epoxy/gl.h>

#include <string>
#include <type_traits>

#include "platform/loaded_library.h"

namespace {

// The GL functions go through libepoxy, which picks each function's provider
// for the current context. Its entry points are pointer variables that it
// rewrites on the first call, so each table entry reads the variable on
// every call.
#define RUNNER_GL_SLOT(ret, name, params, args) decltype(epoxy_gl##name)* name;
struct EpoxySlots {
  RUNNER_GL_FUNCTIONS(RUNNER_GL_SLOT)
};
#undef RUNNER_GL_SLOT

EpoxySlots s_Epoxy;
GlFunctions s_Gl;
int (*s_EpoxyVersion)() = nullptr;
bool (*s_EpoxyHasExtension)(const char*) = nullptr;

#define RUNNER_GL_WRAPPER(ret, name, params, args)                                                   \
  ret Call##name params { return (*s_Epoxy.name) args; }                                             \
  static_assert(std::is_same_v<decltype(&Call##name), std::remove_cvref_t<decltype(epoxy_gl##name)>>, \
                "gl" #name " has another type than the table gives it");
RUNNER_GL_FUNCTIONS(RUNNER_GL_WRAPPER)
#undef RUNNER_GL_WRAPPER

const GlFunctions* Load(std::string* error) {
  // libepoxy ends the process when it finds no desktop GL library; make sure
  // one is there first.
  if (dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL) == nullptr &&
      LoadedLibrary_TryOpen("libGL.so.1", error) == nullptr) {
    return nullptr;
  }
  void* epoxy = LoadedLibrary_TryOpen("libepoxy.so.0", error);
  if (epoxy == nullptr) return nullptr;
#define RUNNER_GL_BIND(ret, name, params, args)                                           \
  s_Epoxy.name = reinterpret_cast<decltype(s_Epoxy.name)>(dlsym(epoxy, "epoxy_gl" #name)); \
  if (s_Epoxy.name == nullptr) {                                                          \
    *error = "libepoxy.so.0 has no gl" #name;                                             \
    return nullptr;                                                                       \
  }                                                                                       \
  s_Gl.name = &Call##name;
  RUNNER_GL_FUNCTIONS(RUNNER_GL_BIND)
#undef RUNNER_GL_BIND
  s_EpoxyVersion = reinterpret_cast<int (*)()>(dlsym(epoxy, "epoxy_gl_version"));
  s_EpoxyHasExtension = reinterpret_cast<bool (*)(const char*)>(dlsym(epoxy, "epoxy_has_gl_extension"));
  if (s_EpoxyVersion == nullptr || s_EpoxyHasExtension == nullptr) {
    *error = "libepoxy.so.0 has no epoxy_gl_version or epoxy_has_gl_extension";
    return nullptr;
  }
  return &s_Gl;
}

}  // namespace

const GlFunctions* GlFunctions_Load(std::string* error) {
  static std::string failure;
  static const GlFunctions* const table = Load(&failure);
  if (table == nullptr) *error = failure;
  return table;
}


int GlFunctions_Version() { return s_EpoxyVersion != nullptr ? s_EpoxyVersion() : 0; }

bool GlFunctions_HasExtension(const char* name) {
  return s_EpoxyHasExtension != nullptr && s_EpoxyHasExtension(name);
}
