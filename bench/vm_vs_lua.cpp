// The interpreter against a reference scripting language on the same machine:
// the same five programs run in our bytecode VM (in process) and in lua5.4
// (a subprocess on a script written to a temporary file), side by side, and
// the ratio of our time to Lua's is printed for each program.
//
// Timing. Both sides are timed on the work only, in CPU time of the one
// thread that runs it:
//  - ours: the benchmark's CPU time of VM_Execute on the program's code entry
//    (the package is built, loaded and prepared once, before any timing);
//  - Lua: os.clock() around the call of the program's function inside the
//    Lua process, reported back per repetition (manual time). Start-up,
//    parsing and compiling of the Lua source are outside the measured span,
//    like assembling and loading are on our side. This is fairer than timing
//    the whole process minus a start-up baseline, which would charge Lua for
//    compiling its source and leave the baseline's noise in short runs.
// Each repetition runs the program once untimed (warm caches and heap), then
// kRuns timed runs (Lua: one fresh process per repetition); the repetitions
// of all benchmarks are interleaved at random, and the medians over the
// repetitions are compared. Lua's garbage collector is run to completion
// before each timed run (outside the timing) so that one run does not pay
// for another's garbage.
//
// The programs are written the way a compiler for this bytecode emits them:
// locals in local slots (read with the fast local push), typed constants and
// typed operators where the operand types are known, arguments pushed last
// first and read through the built-in variables argumentN, results returned
// as values.
// Local names and script names are linked to their ids here, which the
// package loader does for a real game.
//
// Not part of CI: run `bench_vm_vs_lua` by hand. LUA=path selects the Lua
// command (default lua5.4).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/rvalue.h"
#include "script/variables.h"
#include "package_writer.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/scripts.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "runner/wiring.h"

namespace {

constexpr int kRuns = 3;         // timed runs per repetition (after one untimed run)
constexpr int kRepetitions = 5;  // repetitions of each side, interleaved at random

// ---- the programs ----

struct Program {
  const char* name;
  const char* what;
  const char* entry;       // our code entry
  const char* ourCode;     // our assembly of the entry
  const char* luaCode;     // Lua: defines `work` (and what it needs); work() returns the check value
  const char* expected;    // the check value as text
};

// Scripts shared by the programs: script index order.
struct ScriptDef {
  const char* name;
  int args;
  const char* code;
};
const ScriptDef kScripts[] = {
    // function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
    {"fib", 1, R"(
        push.b.v @argument0         ; n
        push.i.e 2
        set.i.v lt
        bf recurse
        push.b.v @argument0
        ret.v
      recurse:
        push.b.v @argument0
        push.i.e 1
        sub.i.v
        call.i @fib, 1
        push.b.v @argument0
        push.i.e 2
        sub.i.v
        call.i @fib, 1
        add.v.v
        ret.v
    )"},
    // function add(a, b) { return a + b; }
    {"add", 2, R"(
        push.b.v @argument0         ; a
        push.b.v @argument1         ; b
        add.v.v
        ret.v
    )"},
};

const Program kPrograms[] = {
    {"numeric_loop", "10^7 iterations of add, compare, branch", "bench_numeric_loop",
     // var s = 0, i = 0; while (i < 10000000) { s = s + i; i = i + 1; } return s;
     R"(
        push.i.e 0
        pop.v.i local.s
        push.i.e 0
        pop.v.i local.i
      loop:
        push.l.v local.i
        push.i 10000000
        set.i.v lt
        bf done
        push.l.v local.s
        push.l.v local.i
        add.v.v
        pop.v.v local.s
        push.l.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
      done:
        push.l.v local.s
        ret.v
     )",
     R"(
      function work()
        local s, i = 0, 0
        while i < 10000000 do
          s = s + i
          i = i + 1
        end
        return s
      end
     )",
     "49999995000000"},
    {"fib27", "recursive fib(27), a script calling itself", "bench_fib",
     // return fib(27);
     R"(
        push.i.e 27
        conv.i.v
        call.i @fib, 1
        ret.v
     )",
     R"(
      local function fib(n)
        if n < 2 then return n end
        return fib(n - 1) + fib(n - 2)
      end
      function work() return fib(27) end
     )",
     "196418"},
    {"script_calls", "10^6 calls of a small script from a loop", "bench_script_calls",
     // var s = 0, i = 0; while (i < 1000000) { s = add(s, i); i = i + 1; } return s;
     R"(
        push.i.e 0
        pop.v.i local.s
        push.i.e 0
        pop.v.i local.i
      loop:
        push.l.v local.i
        push.i 1000000
        set.i.v lt
        bf done
        push.l.v local.i            ; argument 1
        push.l.v local.s            ; argument 0
        call.i @add, 2
        pop.v.v local.s
        push.l.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
      done:
        push.l.v local.s
        ret.v
     )",
     R"(
      local function add(a, b) return a + b end
      function work()
        local s, i = 0, 0
        while i < 1000000 do
          s = add(s, i)
          i = i + 1
        end
        return s
      end
     )",
     "499999500000"},
    {"string_concat", "a 10^5-piece string built by concatenation", "bench_string_concat",
     // var s = "", i = 0; while (i < 100000) { s = s + "x"; i = i + 1; } return s;
     R"(
        push.s ""
        pop.v.s local.s
        push.i.e 0
        pop.v.i local.i
      loop:
        push.l.v local.i
        push.i 100000
        set.i.v lt
        bf done
        push.l.v local.s
        push.s "x"
        add.s.v
        pop.v.v local.s
        push.l.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
      done:
        push.l.v local.s
        ret.v
     )",
     R"(
      function work()
        local s, i = "", 0
        while i < 100000 do
          s = s .. "x"
          i = i + 1
        end
        return #s
      end
     )",
     "100000"},
    {"array_fill", "filling an array of 10^6 elements", "bench_array_fill",
     // var a, i = 0; while (i < 1000000) { a[i] = i; i = i + 1; } return a[999999];
     R"(
        push.i.e 0
        pop.v.i local.i
      loop:
        push.l.v local.i
        push.i 1000000
        set.i.v lt
        bf done
        push.l.v local.i            ; the value
        push.l.v local.i            ; the index
        conv.v.i
        pop.v.v local.a[]
        push.l.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
      done:
        push.i 999999
        push.v local.a[]
        ret.v
     )",
     R"(
      function work()
        local a, i = {}, 0
        while i < 1000000 do
          a[i] = i
          i = i + 1
        end
        return a[999999]
      end
     )",
     "999999"},
};

// ---- linking (what the loader does with names) ----

// The built-in variables argument0 and argument1: the running script's
// arguments (undefined past argument_count). Registered here as stand-ins
// when the runtime has not registered them.
template <int N>
bool GetArgument(CInstance*, int32_t, RValue* result) {
  if (g_ArgumentCount > N && g_Arguments != nullptr) {
    RValue v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(g_Arguments) + 16 * N, 16);
    RValue_Copy(result, &v);
  } else {
    *result = RValue_MakeUndefined();
  }
  return true;
}
int32_t BuiltinId(const char* name, BuiltinVarGetter standIn) {
  int32_t id = Variable_FindBuiltIn(name);
  if (id < 0) {
    Variable_AddBuiltIn(name, standIn, nullptr);
    id = Variable_FindBuiltIn(name);
  }
  return id;
}
const std::map<std::string, int32_t>& BuiltinIds() {
  static const std::map<std::string, int32_t> ids = {{"argument0", BuiltinId("argument0", GetArgument<0>)},
                                                     {"argument1", BuiltinId("argument1", GetArgument<1>)}};
  return ids;
}

// Replaces each whole `@word` of text by `#id`.
void ReplaceName(std::string& text, const std::string& word, int32_t id) {
  std::string name = "@" + word;
  std::string by = "#" + std::to_string(id);
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    char after = at + name.size() < text.size() ? text[at + name.size()] : ',';
    if (std::isalnum((unsigned char)after) || after == '_') continue;  // `@add` is not `@addx`
    text.replace(at, name.size(), by);
  }
}

// Local names get slots in order of first use (id 100000 + slot); `@name`
// names a script (id 100000 + script index) or a built-in variable (its
// index). Returns the linked text and the number of local slots.
std::string Link(const std::string& text, int* localCount) {
  std::map<std::string, int> slots;
  std::string out;
  std::regex local(R"(local\.([A-Za-z_][A-Za-z_0-9]*))");
  auto begin = std::sregex_iterator(text.begin(), text.end(), local);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    auto [pos, fresh] = slots.emplace(m[1].str(), (int)slots.size());
    out += text.substr(last, (size_t)m.position(0) - last);
    out += "local.#" + std::to_string(100000 + pos->second);
    last = (size_t)(m.position(0) + m.length(0));
  }
  out += text.substr(last);
  for (size_t k = 0; k < std::size(kScripts); ++k) ReplaceName(out, kScripts[k].name, (int32_t)(100000 + k));
  for (const auto& [name, id] : BuiltinIds()) ReplaceName(out, name, id);
  *localCount = (int)slots.size();
  return out;
}

// ---- our side: one package with every program, installed once ----

std::vector<std::string>& Errors() {
  static std::vector<std::string> errors;
  return errors;
}

class OurPackage {
 public:
  OurPackage() {
    g_Headless = 1;
    g_HeadlessNoDialogs = 1;
    g_UseNewVMExec = 1;
    VM_SetFatalErrorHandler([](const std::string& m) { Errors().push_back(m); });
    tools::GamePackageBuilder b(15);
    for (const ScriptDef& s : kScripts) {
      int locals = 0;
      std::string code = Link(s.code, &locals);
      tools::CodeOptions o;
      o.args = s.args;
      o.locals = locals;
      b.add_code(std::string("code_Script_") + s.name, code, o);
    }
    for (size_t k = 0; k < std::size(kScripts); ++k) {
      b.add_script(kScripts[k].name, std::string("code_Script_") + kScripts[k].name);
    }
    for (const Program& p : kPrograms) {
      int locals = 0;
      std::string code = Link(p.ourCode, &locals);
      tools::CodeOptions o;
      o.locals = locals;
      b.add_code(p.entry, code, o);
    }
    image_ = b.build();
    Install();
    for (const Program& p : kPrograms) entries_[p.entry] = std::make_unique<CCode>(b.code_entry_index(p.entry), 0);
  }

  CCode* Entry(const char* name) { return entries_.at(name).get(); }
  bool ok() const { return ok_; }

 private:
  std::pair<uint32_t, uint32_t> Chunk(const char* tag) const {
    uint32_t pos = 8;
    while (pos + 8 <= image_.size()) {
      uint32_t size;
      std::memcpy(&size, &image_[pos + 4], 4);
      if (std::memcmp(&image_[pos], tag, 4) == 0) return {pos + 8, size};
      pos += 8 + size;
    }
    return {0, 0};
  }
  // The tables the loader's pre-pass keeps, then the script chunk.
  void Install() {
    Package_SetImage(PackageImage{image_.data(), image_.size()});
    g_BytecodeV15 = 1;
    auto [code, codeSize] = Chunk("CODE");
    auto [strings, stringsSize] = Chunk("STRG");
    auto [scpt, scptSize] = Chunk("SCPT");
    if (codeSize < 4 || stringsSize < 4 || scptSize < 4) return;
    g_HasCodeChunk = 1;
    g_CodeEntries = reinterpret_cast<const uint32_t*>(&image_[code + 4]);
    std::memcpy(&g_CodeEntryCount, &image_[code], 4);
    g_StringTable = reinterpret_cast<const uint32_t*>(&image_[strings + 4]);
    std::memcpy(&g_StringCount, &image_[strings], 4);
    ok_ = Script_LoadChunk(&image_[scpt], scptSize, PackageImage{image_.data(), image_.size()}, nullptr) && Script_Prepare();
  }

  std::vector<uint8_t> image_;
  std::map<std::string, std::unique_ptr<CCode>> entries_;
  bool ok_ = false;
};

OurPackage& Package() {
  static OurPackage* package = new OurPackage();  // kept to the end of the process
  return *package;
}

// The check value of a result, as text.
std::string ResultText(const RValue& v) {
  switch (v.Kind()) {
    case KIND_NUMBER: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.0f", v.val);
      return buffer;
    }
    case KIND_STRING:
      return std::to_string(v.str ? v.str->length : 0);  // the length of the built text
    default:
      return "kind " + std::to_string(v.Kind());
  }
}

std::string RunOurs(CCode* entry) {
  RValue result = RValue_MakeUndefined();
  VM_Execute(entry, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
  std::string text = ResultText(result);
  RValue_Free(&result);
  return text;
}

void BM_Ours(benchmark::State& state, const Program* p) {
  OurPackage& package = Package();
  if (!package.ok()) {
    state.SkipWithError("the bench package did not load");
    return;
  }
  CCode* entry = package.Entry(p->entry);
  Errors().clear();
  std::string got = RunOurs(entry);  // warm-up, and the check
  if (!Errors().empty() || got != p->expected) {
    std::string why = "wrong result " + got + (Errors().empty() ? "" : ": " + Errors()[0]);
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    RValue result = RValue_MakeUndefined();
    VM_Execute(entry, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    RValue_Free(&result);
  }
}

// ---- Lua's side ----

std::string LuaCommand() {
  const char* lua = std::getenv("LUA");
  return lua && *lua ? lua : "lua5.4";
}

// The program's Lua script with the timing driver around work().
std::string LuaScript(const Program& p) {
  std::string s = p.luaCode;
  s += R"(
local reps = tonumber(arg[1])
local check = work()                 -- warm-up
io.write(string.format("check %s\n", tostring(check)))
for r = 1, reps do
  collectgarbage("collect")
  local t0 = os.clock()
  local v = work()
  local t1 = os.clock()
  io.write(string.format("time %.9f\n", t1 - t0))
end
)";
  return s;
}

// Runs the script in Lua; fills the check text and the times (seconds).
bool RunLua(const Program& p, int reps, std::string* check, std::vector<double>* times, std::string* error) {
  char path[] = "/tmp/vm_vs_lua_XXXXXX.lua";
  int fd = mkstemps(path, 4);
  if (fd < 0) {
    *error = "cannot create a temporary file";
    return false;
  }
  std::string script = LuaScript(p);
  bool written = write(fd, script.data(), script.size()) == (ssize_t)script.size();
  close(fd);
  if (!written) {
    unlink(path);
    *error = "cannot write the temporary file";
    return false;
  }
  std::string command = LuaCommand() + " " + path + " " + std::to_string(reps) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    unlink(path);
    *error = "cannot start " + LuaCommand();
    return false;
  }
  char line[512];
  std::string output;
  while (std::fgets(line, sizeof line, pipe)) {
    output += line;
    double t;
    char text[256];
    if (std::sscanf(line, "time %lf", &t) == 1) {
      times->push_back(t);
    } else if (std::sscanf(line, "check %255s", text) == 1) {
      *check = text;
    }
  }
  int status = pclose(pipe);
  unlink(path);
  if (status != 0 || (int)times->size() != reps) {
    *error = "lua failed: " + output.substr(0, 200);
    return false;
  }
  return true;
}

void BM_Lua(benchmark::State& state, const Program* p) {
  std::string check, error;
  std::vector<double> times;
  if (!RunLua(*p, (int)state.max_iterations, &check, &times, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (check != p->expected) {
    std::string why = "lua gave " + check;
    state.SkipWithError(why.c_str());
    return;
  }
  size_t k = 0;
  for (auto _ : state) state.SetIterationTime(times[k++ % times.size()]);
}

// ---- the table ----

// Keeps each repetition's time per iteration in ms (ours: CPU time; Lua: the
// manual time, which is its os.clock CPU time) and shows the runs as usual.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, std::vector<double>> ms;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      std::string name = r.benchmark_name();
      bool lua = name.rfind("lua/", 0) == 0;
      double t = lua ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      ms[name.substr(0, name.find("/iterations"))].push_back(t * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit));
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintTable(const TableReporter& reporter) {
  std::printf("\n%-14s %-44s %18s %18s %9s\n", "program", "", "ours ms (range)", "lua ms (range)", "ours/lua");
  for (const Program& p : kPrograms) {
    auto ours = reporter.ms.find(std::string("ours/") + p.name);
    auto lua = reporter.ms.find(std::string("lua/") + p.name);
    if (ours == reporter.ms.end() || lua == reporter.ms.end()) {
      std::printf("%-14s %-44s %18s %18s %9s\n", p.name, p.what, "-", "-", "-");
      continue;
    }
    auto cell = [](const std::vector<double>& v) {
      char text[64];
      std::snprintf(text, sizeof text, "%.1f (%.0f-%.0f)", Median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
      return std::string(text);
    };
    std::printf("%-14s %-44s %18s %18s %9.2f\n", p.name, p.what, cell(ours->second).c_str(),
                cell(lua->second).c_str(), Median(ours->second) / Median(lua->second));
  }
  std::printf(
      "(CPU time of the work per run: median over the repetitions of the mean of %d runs, each repetition after one\n"
      " untimed run; the ratio is of the medians; goal: ratio <= 1.0)\n",
      kRuns);
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  // Repetitions of both sides are interleaved at random by default, so that a
  // change of the machine's load during the run falls on both sides alike.
  std::vector<char*> args(argv, argv + argc);
  bool interleaving = false;
  for (char* a : args) interleaving |= std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleaving) args.insert(args.begin() + 1, kInterleave);
  int count = (int)args.size();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), BM_Ours, &p)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kRuns)
        ->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), BM_Lua, &p)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kRuns)
        ->Repetitions(kRepetitions)
        ->UseManualTime();
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(reporter);
  benchmark::Shutdown();
  return 0;
}
