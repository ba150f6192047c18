// Helpers of the call, with-block and script tests: a game package built from
// assembly and installed the way the loader installs it (code table, string
// table, global initialisers, script chunk), and probe built-ins through
// which the assembled code hands values out and reads its arguments.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "core/rvalue.h"
#include "package_writer.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/scripts.h"
#include "script/interpreter/vm_exec.h"
#include "vm_program.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "run_settings_builder.h"

namespace scripttest {

// ---- probe built-ins ----

// What the record probe saw at each call.
struct Seen {
  std::vector<RValue> args;  // copies (strings hold a reference)
  KvObjectBase* self = nullptr;
  KvObjectBase* other = nullptr;
  // self and other as the routine was handed them (null: not an instance).
  CInstance* selfInstance = nullptr;
  CInstance* otherInstance = nullptr;
  int32_t scriptArgCount = 0;  // g_ArgumentCount of the calling code
  std::string builtinName;     // g_CurrentBuiltin during the call
};
inline std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}
inline void ClearLog() {
  for (Seen& s : Log())
    for (RValue& v : s.args) RValue_Free(&v);
  Log().clear();
}

inline RValue ArgAt(RValue* args, int i) {
  RValue v;
  std::memcpy(&v, reinterpret_cast<uint8_t*>(args) + 16 * i, 16);
  return v;
}

// record(...): logs the call and returns 7.
inline void ProbeRecord(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  Seen s;
  for (int i = 0; i < argc; ++i) {
    RValue v = ArgAt(args, i);
    RValue copy;
    RValue_Copy(&copy, &v);
    s.args.push_back(copy);
  }
  // A built-in gets no instance while a plain object runs: the running code's
  // self and other are then read from the interpreter.
  s.self = self != nullptr ? reinterpret_cast<KvObjectBase*>(self) : g_CurrentVMExec ? g_CurrentVMExec->self : nullptr;
  s.other = other != nullptr ? reinterpret_cast<KvObjectBase*>(other) : g_CurrentVMExec ? g_CurrentVMExec->other : nullptr;
  s.selfInstance = self;
  s.otherInstance = other;
  s.scriptArgCount = g_ArgumentCount;
  s.builtinName = g_CurrentBuiltin ? g_CurrentBuiltin->name : "";
  Log().push_back(s);
  result = RValue_MakeReal(7.0);
}
// sum(...): the sum of its arguments as numbers.
inline void ProbeSum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double sum = 0;
  for (int i = 0; i < argc; ++i) {
    RValue v = ArgAt(args, i);
    sum += RValue_ToReal(&v);
  }
  result = RValue_MakeReal(sum);
}
// argc(): the running code's argument_count.
inline void ProbeArgc(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result = RValue_MakeReal((double)g_ArgumentCount);
}
// arg(k): a copy of the running code's argument k (undefined outside).
inline void ProbeArg(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue kv = ArgAt(args, 0);
  int k = argc > 0 ? (int)RValue_ToReal(&kv) : -1;
  result = RValue_MakeUndefined();
  if (k < 0 || k >= g_ArgumentCount || g_Arguments == nullptr) return;
  RValue v = ArgAt(g_Arguments, k);
  RValue_Copy(&result, &v);
}
// dec(n): n - 1.
inline void ProbeDec(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RValue v = ArgAt(args, 0);
  result = RValue_MakeReal(RValue_ToReal(&v) - 1);
}
// text(): a new string "probe".
inline void ProbeText(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result = RValue_MakeUndefined();
  RValue_InitString(&result, "probe");
}
// unset(): an unset value.
inline void ProbeUnset(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeUnset(); }
// object(): the object value of ProbeObject().
inline KvObjectBase*& ProbeObject() {
  static KvObjectBase* object = nullptr;
  return object;
}
inline void ProbeObjectValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result = RValue_MakeObject(ProbeObject());
}

// Registers a table of test built-ins unless the registry holds them already
// (a reset of the run empties it, and the next test registers them again),
// and gives their ids in table order.
template <size_t N>
std::array<int32_t, N> RegisteredIds(const BuiltinDef (&defs)[N]) {
  harness::RegisterFunctions(defs);
  std::array<int32_t, N> ids;
  for (size_t i = 0; i < N; ++i) {
    ids[i] = -1;
    Function_Find(defs[i].name, &ids[i]);
  }
  return ids;
}

// The probes as a table of built-ins.
inline const BuiltinDef kProbeFunctions[] = {
    {"probe_record", ProbeRecord, 0, BUILTIN_ARGS_ANY}, {"probe_sum", ProbeSum, 0, BUILTIN_ARGS_ANY},
    {"probe_argc", ProbeArgc, 0, 0},                    {"probe_arg", ProbeArg, 1, 1},
    {"probe_dec", ProbeDec, 1, 1},                      {"probe_text", ProbeText, 0, 0},
    {"probe_unset", ProbeUnset, 0, 0},                  {"probe_object", ProbeObjectValue, 0, 0}};

// Ids of the probes (registered when missing).
struct Probes {
  int32_t record, sum, argc, arg, dec, text, unset, object;
};
inline Probes GetProbes() {
  const auto ids = RegisteredIds(kProbeFunctions);
  return Probes{ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[7]};
}

// Replaces "{record}", "{sum}" ... in assembly by "#<id>" of the probes.
inline std::string WithProbes(std::string text) {
  const Probes p = GetProbes();
  const std::pair<const char*, int32_t> names[] = {{"{record}", p.record}, {"{sum}", p.sum},   {"{argc}", p.argc},
                                                   {"{arg}", p.arg},       {"{dec}", p.dec},   {"{text}", p.text},
                                                   {"{unset}", p.unset},   {"{object}", p.object}};
  for (const auto& [name, id] : names) {
    std::string by = "#" + std::to_string(id);
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + by.size())) {
      text.replace(at, std::strlen(name), by);
    }
  }
  return text;
}

inline double Num(const RValue& v) {
  RValue c = v;
  return RValue_ToReal(&c);
}

// ---- packages ----

// A built package installed as the loaded game: the code table, the string
// table and the global initialisers as the pre-pass keeps them, then the
// script chunk read by Script_LoadChunk. Uninstalled (scripts freed, package
// globals cleared) on destruction.
class InstalledPackage {
 public:
  explicit InstalledPackage(tools::GamePackageBuilder& builder, bool loadScripts = true) {
    image_ = builder.build();
    Install(builder.format_version(), loadScripts);
  }
  ~InstalledPackage() {
    Script_FreeAll();
    Package_ClearGlobals();
  }
  InstalledPackage(const InstalledPackage&) = delete;
  InstalledPackage& operator=(const InstalledPackage&) = delete;

  std::vector<uint8_t>& image() { return image_; }
  // Data offset and size of a chunk, or {0, 0}.
  std::pair<uint32_t, uint32_t> Chunk(const std::string& tag) const {
    uint32_t pos = 8;
    while (pos + 8 <= image_.size()) {
      uint32_t size;
      std::memcpy(&size, &image_[pos + 4], 4);
      if (std::string(reinterpret_cast<const char*>(&image_[pos]), 4) == tag) return {pos + 8, size};
      pos += 8 + size;
    }
    return {0, 0};
  }
  bool loaded = false;

 private:
  void Install(int version, bool loadScripts) {
    Package_SetImage(PackageImage{image_.data(), image_.size()});
    settings_.BytecodeV15(version >= 15);
    auto [code, codeSize] = Chunk("CODE");
    if (codeSize >= 4) code_.emplace(reinterpret_cast<const uint32_t*>(&image_[code + 4]), Count(code));
    auto [strings, stringsSize] = Chunk("STRG");
    if (stringsSize >= 4) strings_.emplace(reinterpret_cast<const uint32_t*>(&image_[strings + 4]), Count(strings));
    auto [glob, globSize] = Chunk("GLOB");
    if (globSize >= 4) inits_.emplace(reinterpret_cast<const uint32_t*>(&image_[glob + 4]), Count(glob));
    auto [scpt, scptSize] = Chunk("SCPT");
    loaded = true;
    if (loadScripts && scptSize >= 4) loaded = Script_LoadChunk(&image_[scpt], scptSize, PackageImage{image_.data(), image_.size()}, nullptr);
  }

  // The count word at the start of a chunk's data.
  int32_t Count(uint32_t at) const {
    int32_t n;
    std::memcpy(&n, &image_[at], 4);
    return n;
  }

  harness::RunSettings settings_;
  std::optional<harness::PackageCode> code_;
  std::optional<harness::PackageStrings> strings_;
  std::optional<harness::PackageGlobalInits> inits_;
  std::vector<uint8_t> image_;
};

// The fixture of the interpreter tests that run packages: errors captured,
// probes registered, the log cleared, and an executor for code entries.
class PackageTest : public vmtest::ErrorCapture {
 protected:
  // The interpreter runs without the script-object model unless a test
  // installs or fakes it.
  harness::FakeObjectModel model_;

  void SetUp() override {
    ErrorCapture::SetUp();
    GetProbes();
    ClearLog();
    settings_.NewExec(true);
  }
  void TearDown() override {
    ClearLog();
    ErrorCapture::TearDown();
  }

  // Every reported error, for failure messages.
  std::string Errs() const {
    std::string all;
    for (const std::string& e : errors) all += "[" + e + "] ";
    return all;
  }

  // Runs code entry `name` of the installed package; the result (undefined
  // when the code left nothing) is returned.
  RValue RunEntry(tools::GamePackageBuilder& b, const std::string& name, KvObjectBase* self = nullptr,
                  KvObjectBase* other = nullptr, std::vector<RValue> args = {}) {
    CCode code(b.code_entry_index(name), 0);
    RValue result = RValue_MakeUndefined();
    VM_Execute(&code, self, other, &result, nullptr, (int32_t)args.size(), args.empty() ? nullptr : args.data(), 0,
               nullptr);
    return result;
  }
};

}  // namespace scripttest
