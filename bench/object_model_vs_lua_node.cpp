// The script-object model against two reference interpreters: property get
// and set on objects of 4 and of 64 properties, a method call and a closure
// call, each a loop of kIterations steps, in our bytecode (a package with the
// object model, loaded in process), in Lua 5.4 (tables and functions) and in
// Node.js with --jitless. Every side times only its loop, in CPU time, inside
// its own process; the best of kRepeats runs is kept, and our time is printed
// with the ratios to Lua's and to Node's. Our collector runs before each of
// our runs, as it does between game steps (Lua and Node collect on their own).
//
// Not part of CI: run `bench_object_model_vs_lua_node` by hand. LUA and NODE
// select the commands (default lua5.4 and node).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "external_interpreter.h"
#include "package_source.h"
#include "runner/builtin_groups.h"
#include "runner/chunk_pass.h"
#include "runner/package_format.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "runner/wiring.h"

namespace {

constexpr int kIterations = 200000;
constexpr int kRepeats = 5;

struct Program {
  const char* name;
  const char* body;  // our loop body: reads and writes local.s (the accumulator) and local.i
  const char* lua;   // Lua loop body over s and i
  const char* js;    // JavaScript loop body over s and i
};

const Program kPrograms[] = {
    {"get, 4 properties", "push.l.v local.s\n push.v global.o4\n push.v stackobj.p3\n add.v.v\n pop.v.v local.s",
     "s = s + o4.p3", "s = s + o4.p3"},
    {"set, 4 properties", "push.l.v local.i\n push.v global.o4\n pop.v.v stackobj.p3", "o4.p3 = i", "o4.p3 = i"},
    {"get, 64 properties", "push.l.v local.s\n push.v global.o64\n push.v stackobj.p63\n add.v.v\n pop.v.v local.s",
     "s = s + o64.p63", "s = s + o64.p63"},
    {"set, 64 properties", "push.l.v local.i\n push.v global.o64\n pop.v.v stackobj.p63", "o64.p63 = i",
     "o64.p63 = i"},
    {"method call", "push.l.v local.s\n push.v global.o4\n push.v global.o4\n push.v stackobj.inc\n call.v 1\n pop.v.v local.s",
     "s = o4:inc(s)", "s = o4.inc(s)"},
    {"closure call", "push.l.v local.s\n push.v global.o4\n push.v global.add1\n call.v 1\n pop.v.v local.s",
     "s = add1(s)", "s = add1(s)"},
};

// The object with n properties p0 .. p(n-1) as @@NewObject@@ pairs.
std::string ObjectLiteral(int n, bool withMethod) {
  std::string s;
  int pairs = n;
  if (withMethod) {
    s += "    push.i 100001\n    conv.i.v\n    call.i @@script_ref@@, 1\n    push.s \"inc\"\n    conv.s.v\n";
    ++pairs;
  }
  for (int k = n - 1; k >= 0; --k) {
    s += "    push.d " + std::to_string(k) + "\n    conv.d.v\n    push.s \"p" + std::to_string(k) +
         "\"\n    conv.s.v\n";
  }
  return s + "    call.i @@NewObject@@, " + std::to_string(2 * pairs) + "\n";
}

std::string Source() {
  std::string s = R"(format 15
general
  object_model
  rooms 0
end
global o4
global o64
global add1
code code_lib
    exit.i
.local arguments 0
.local n 1
.entry fn_inc args=1
    push.v argscope.#0
    push.d 1
    conv.d.v
    add.v.v
    ret.v
.entry fn_adder args=1
    push.v argscope.#0
    pop.v.v local.n
    push.i 100003
    conv.i.v
    call.i @@script_ref@@, 1
    ret.v
.entry fn_inner args=1
    push.v closure.#100001
    push.v argscope.#0
    add.v.v
    ret.v
end
script lib code_lib
script inc fn_inc
script adder fn_adder
script inner fn_inner
code init
)";
  s += ObjectLiteral(4, true) + "    pop.v.v global.o4\n";
  s += ObjectLiteral(64, false) + "    pop.v.v global.o64\n";
  s += R"(    push.d 1
    conv.d.v
    call.i @@This@@, 0
    push.i 100002
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 1
    pop.v.v global.add1
    exit.i
end
globinit init
)";
  for (const Program& p : kPrograms) {
    s += std::string("code bench_") + std::to_string(&p - kPrograms) + R"(
.local arguments 0
.local i 1
.local s 2
    push.d 0
    conv.d.v
    pop.v.v local.i
    push.d 0
    conv.d.v
    pop.v.v local.s
loop:
    push.l.v local.i
    push.d )" + std::to_string(kIterations) +
         R"(
    conv.d.v
    set.v.v lt
    bf done
    )" + p.body + R"(
    push.l.v local.i
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v local.i
    b loop
done:
    push.l.v local.s
    ret.v
end
)";
  }
  return s;
}

std::string LuaScript(const Program& p) {
  std::string fields4 = "inc = function(self, x) return x + 1 end", fields64;
  for (int k = 0; k < 4; ++k) fields4 += ", p" + std::to_string(k) + " = " + std::to_string(k);
  for (int k = 0; k < 64; ++k) fields64 += (k ? ", p" : "p") + std::to_string(k) + " = " + std::to_string(k);
  return "local o4 = {" + fields4 + "}\nlocal o64 = {" + fields64 +
         "}\nlocal function adder(n) return function(x) return n + x end end\nlocal add1 = adder(1)\n"
         "local best = 1e9\nfor r = 1, " + std::to_string(kRepeats) +
         " do\n  local s = 0\n  local t = os.clock()\n  for i = 0, " + std::to_string(kIterations - 1) +
         " do " + p.lua + " end\n  t = os.clock() - t\n  if t < best then best = t end\nend\nprint(best)\n";
}

std::string NodeScript(const Program& p) {
  std::string fields4 = "inc(x) { return x + 1; }", fields64;
  for (int k = 0; k < 4; ++k) fields4 += ", p" + std::to_string(k) + ": " + std::to_string(k);
  for (int k = 0; k < 64; ++k) fields64 += (k ? ", p" : "p") + std::to_string(k) + ": " + std::to_string(k);
  return "const o4 = {" + fields4 + "};\nconst o64 = {" + fields64 +
         "};\nfunction adder(n) { return function(x) { return n + x; }; }\nconst add1 = adder(1);\n"
         "let best = 1e9;\nfor (let r = 0; r < " + std::to_string(kRepeats) +
         "; ++r) {\n  let s = 0;\n  const t0 = process.cpuUsage();\n  for (let i = 0; i < " +
         std::to_string(kIterations) + "; ++i) { " + p.js +
         "; }\n  const u = process.cpuUsage(t0);\n  const t = (u.user + u.system) / 1e6;\n  if (t < best) best = t;\n}\n"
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
  std::vector<uint8_t> image = tools::build_package_from_source(Source(), "bench");
  std::string error;
  if (!Package_PrePass(image.data(), image.size(), &error) || !Package_ProcessChunks(image.data(), image.size(), &error) ||
      !Script_Prepare()) {
    std::fprintf(stderr, "the bench package did not load: %s\n", error.c_str());
    return 1;
  }
  const char* lua = std::getenv("LUA") ? std::getenv("LUA") : "lua5.4";
  const char* node = std::getenv("NODE") ? std::getenv("NODE") : "node";
  std::printf("%-20s %12s %12s %12s %10s %10s\n", "program", "ours (ms)", "lua (ms)", "node (ms)", "ours/lua",
              "ours/node");
  // The code entries follow the library block's four and init.
  int32_t firstBench = 5;
  for (const Program& p : kPrograms) {
    CCode entry(firstBench + (int32_t)(&p - kPrograms), 0);
    double best = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
      // As between game steps: what the last run left is reclaimed first
      // (outside the timing), so the run reuses pooled objects.
      VM_CollectGarbage(nullptr);
      RValue result = RValue_MakeUndefined();
      double t = bench::CpuSeconds();
      VM_Execute(&entry, g_GlobalObject, g_GlobalObject, &result, nullptr, 0, nullptr, 0, nullptr);
      t = bench::CpuSeconds() - t;
      RValue_Free(&result);
      best = std::min(best, t);
    }
    if (!errors.empty() || best < 1e-4) {
      if (errors.empty()) errors.push_back("the loop did not run");
      std::fprintf(stderr, "%s: %s\n", p.name, errors[0].c_str());
      return 1;
    }
    double l = bench::RunExternal(lua, LuaScript(p), ".lua");
    double n = bench::RunExternal(std::string(node) + " --jitless", NodeScript(p), ".js");
    std::printf("%-20s %12.2f %12.2f %12.2f %10.2f %10.2f\n", p.name, best * 1e3, l * 1e3, n * 1e3,
                l > 0 ? best / l : 0.0, n > 0 ? best / n : 0.0);
  }
  return 0;
}
