// Array.prototype.sort and map of the script-object model on 10^5 numbers
// against Lua 5.4 (table.sort; a loop for map) and Node.js with --jitless:
// sort in the default order (texts for the object model and Node, numbers
// for Lua), sort with a script comparison function, and map with a script
// function that doubles. Our functions are script functions of a package
// loaded in process, called by the native methods as a game's would be.
// Every side times only the operation, in CPU time, inside its own process;
// the best of kRepeats runs is kept. The numbers are the same on every side
// (a Park-Miller sequence).
//
// Not part of CI: run `bench_array_sort_map_vs_lua_node` by hand. LUA and
// NODE select the commands (default lua5.4 and node).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/package_image.h"
#include "core/run_settings.h"
#include "external_interpreter.h"
#include "package_source.h"
#include "runner/builtin_groups.h"
#include "runner/chunk_pass.h"
#include "runner/package_format.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "runner/wiring.h"

namespace {

const int kCount = std::getenv("BENCH_COUNT") ? std::atoi(std::getenv("BENCH_COUNT")) : 100000;
constexpr int kRepeats = 5;

enum class Op { SortDefault, SortWithFunction, Map };

struct Case {
  const char* name;
  Op op;
  int divisor;      // the case runs on kCount / divisor numbers
  const char* lua;  // over the table a of kCount numbers
  const char* js;   // over the array a
};

const Case kCases[] = {
    {"sort, default order", Op::SortDefault, 1, "table.sort(a)", "a.sort()"},
    // Every call of a script function makes its locals and arguments objects,
    // which the collector reclaims between game steps only: the 1.7 million
    // comparisons of 10^5 numbers would hold gigabytes, so this case sorts a
    // fifth of them.
    {"sort, function (/5)", Op::SortWithFunction, 5, "table.sort(a, function(x, y) return x < y end)",
     "a.sort((x, y) => x - y)"},
    {"map, doubling", Op::Map, 1, "local b = {} for k = 1, #a do b[k] = a[k] * 2 end", "a.map(x => x * 2)"},
};

// The package: the comparison function (script 1) and the doubling one
// (script 2).
const char* kSource = R"(format 15
general
  object_model
  rooms 0
end
code code_lib
    exit.i
.local arguments 0
.entry fn_cmp args=2
    push.v argscope.#0
    push.v argscope.#1
    sub.v.v
    ret.v
.entry fn_dbl args=1
    push.v argscope.#0
    push.d 2
    conv.d.v
    mul.v.v
    ret.v
end
script lib code_lib
script cmp fn_cmp
script dbl fn_dbl
)";

std::vector<double> Numbers() {
  std::vector<double> out;
  int64_t x = 12345;
  for (int i = 0; i < kCount; ++i) {
    x = x * 16807 % 2147483647;
    out.push_back((double)(x % 1000000));
  }
  return out;
}

const char* kGenerator = "x = x * 16807 % 2147483647";

int CountOf(const Case& c) { return kCount / c.divisor; }

std::string LuaScript(const Case& c) {
  return "local best = 1e9\nfor r = 1, " + std::to_string(kRepeats) +
         " do\n  local a = {}\n  local x = 12345\n  for k = 1, " + std::to_string(CountOf(c)) + " do " + kGenerator +
         " a[k] = x % 1000000 end\n  local t = os.clock()\n  " + c.lua +
         "\n  t = os.clock() - t\n  if t < best then best = t end\nend\nprint(best)\n";
}

std::string NodeScript(const Case& c) {
  return "let best = 1e9;\nfor (let r = 0; r < " + std::to_string(kRepeats) +
         "; ++r) {\n  const a = [];\n  let x = 12345;\n  for (let k = 0; k < " + std::to_string(CountOf(c)) + "; ++k) { " +
         kGenerator + "; a.push(x % 1000000); }\n  const t0 = process.cpuUsage();\n  " + c.js +
         ";\n  const u = process.cpuUsage(t0);\n  const t = (u.user + u.system) / 1e6;\n  if (t < best) best = t;\n}\n"
         "console.log(best);\n";
}

}  // namespace

int main() {
  Runner_WireServices();
  g_Headless = 1;
  g_HeadlessNoDialogs = 1;
  std::vector<std::string> errors;
  VM_SetFatalErrorHandler([&](const std::string& m) { errors.push_back(m); });
  JS_InstallObjectModel();
  std::vector<uint8_t> image = tools::build_package_from_source(kSource, "bench");
  std::string error;
  BuiltinFormat format;
  format.bytecodeVersion = 15;
  if (!Package_PrePass(image.data(), image.size(), &error)) {
    std::fprintf(stderr, "the bench package did not load: %s\n", error.c_str());
    return 1;
  }
  InitTSLFunctions(format);
  if (!Package_ProcessChunks(image.data(), image.size(), &error) || !Script_Prepare()) {
    std::fprintf(stderr, "the bench package did not load: %s\n", error.c_str());
    return 1;
  }
  RValue cmp = RValue_MakeUndefined(), dbl = RValue_MakeUndefined();
  JS_NewScriptFunction(&cmp, 1);
  JS_NewScriptFunction(&dbl, 2);
  // Kept from the collector, which runs before every run.
  g_GlobalObject->AddObject("benchCompare", cmp.obj, 0);
  g_GlobalObject->AddObject("benchDouble", dbl.obj, 0);
  if (cmp.Kind() != KIND_OBJECT || dbl.Kind() != KIND_OBJECT) {
    std::fprintf(stderr, "the script functions were not made\n");
    return 1;
  }
  const std::vector<double> numbers = Numbers();
  std::vector<RValue> values;
  for (double d : numbers) values.push_back(RValue_MakeReal(d));

  const char* lua = std::getenv("LUA") ? std::getenv("LUA") : "lua5.4";
  const char* node = std::getenv("NODE") ? std::getenv("NODE") : "node";
  std::printf("%-22s %12s %12s %12s %10s %10s\n", "operation", "ours (ms)", "lua (ms)", "node (ms)", "ours/lua",
              "ours/node");
  for (const Case& c : kCases) {
    double best = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
      VM_CollectGarbage(nullptr);
      RValue a = RValue_MakeUndefined();
      Array_NewLiteral(a, nullptr, nullptr, CountOf(c), values.data());
      g_GlobalObject->AddObject("benchArray", a.obj, 0);  // kept from the collector
      RValue method = RValue_MakeUnset();
      JS_GetValue(a.obj, &method, c.op == Op::Map ? "map" : "sort");
      RValue arg = c.op == Op::SortWithFunction ? cmp : dbl;
      RValue result = RValue_MakeUndefined();
      double t = bench::CpuSeconds();
      JS_Call(a.obj, &result, method.obj, c.op == Op::SortDefault ? 0 : 1, &arg);
      t = bench::CpuSeconds() - t;
      best = std::min(best, t);
      if (!errors.empty() || result.Kind() != KIND_OBJECT) {
        std::fprintf(stderr, "%s: %s\n", c.name, errors.empty() ? "no result" : errors[0].c_str());
        return 1;
      }
    }
    double l = bench::RunExternal(lua, LuaScript(c), ".lua");
    double n = bench::RunExternal(std::string(node) + " --jitless", NodeScript(c), ".js");
    std::printf("%-22s %12.2f %12.2f %12.2f %10.2f %10.2f\n", c.name, best * 1e3, l * 1e3, n * 1e3,
                l > 0 ? best / l : 0.0, n > 0 ? best / n : 0.0);
  }
  return 0;
}
