/*
 * Runs the start and end functions that kept extension packages name, each with its own temporary
 * instance. Both public calls go through RunAll, which walks packages and files in order and hands
 * each name to RunNamed. While a function runs, its instance is held in s_callingInstance, where
 * the extension table finds a self for script-file functions called outside game code.
 */
#include "io/extension_lifecycle.h"

#include <string>

#include "core/rvalue.h"
#include "io/extension_records.h"
#include "io/extension_services.h"
#include "script/error_report.h"
#include "script/script_names.h"
#include "script/scripts.h"

namespace {

KvObjectBase* s_callingInstance = nullptr;

// Runs one named function with a fresh temporary instance; false (the error
// shown) when it failed or was found nowhere.
bool RunNamed(const ExtensionPackage& package, const std::string& name, const char* word,
              const ExtensionInstanceMaker& maker) {
  KvObjectBase* instance = maker.make();
  // Set before the call, because Extension_Call takes no self of its own.
  s_callingInstance = instance;
  RValue result = RValue_MakeReal(0.0);
  bool ok = true;
  const int32_t script = Script_Find(name.c_str());
  if (script >= 0) {
    if (!Script_Perform(script, instance, instance, 0, &result, nullptr)) {
      const char* text = g_CodeErrorText && g_CodeErrorText->text ? g_CodeErrorText->text : "";
      Error_Show(text, false);
      ok = false;
    }
  } else if (const ExtensionFunction* f = package.FindFunction(name.c_str())) {
    Extension_Call(f->id, 0, nullptr, &result);
  } else {
    const std::string text = std::string("Could not locate ") + word + " function " + name;
    Error_Show(text.c_str(), false);
    ok = false;
  }
  RValue_Release(&result);
  // Cleared before the instance is destroyed, so Extension_CallingInstance never gives out a dead
  // one.
  s_callingInstance = nullptr;
  maker.destroy(instance);
  return ok;
}

bool RunAll(bool initialisers, const ExtensionInstanceMaker& maker) {
  for (const auto& package : Extension_Packages()) {
    if (!package || !package->kept) continue;
    for (const auto& file : package->files) {
      if (!file) continue;
      const std::string& name = initialisers ? file->initFunction : file->finalFunction;
      if (name.empty()) continue;
      // The first failure ends the run; later files and packages are not called.
      if (!RunNamed(*package, name, initialisers ? "initialization" : "finalization", maker)) return false;
    }
  }
  return true;
}

}  // namespace

KvObjectBase*& Extension_CallingInstance() { return s_callingInstance; }

bool Extension_CallInitialisers(const ExtensionInstanceMaker& maker) { return RunAll(true, maker); }
bool Extension_CallFinalisers(const ExtensionInstanceMaker& maker) { return RunAll(false, maker); }
