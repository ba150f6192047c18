// The string built-ins against the same work in Lua 5.4 on the same machine:
// string_copy, string_pos and string_replace_all on a 1 MB text, and string()
// of 10^6 numbers, beside string.sub, string.find (plain), string.gsub and
// tostring.
//
// Ours: the built-ins called through Builtin_Invoke, as the interpreter calls
// them. Lua: a lua5.4 process per repetition that builds the same text and
// times the work with os.clock (CPU time), reported back as manual time;
// building the text is outside the timing on both sides.
//
// Notes on what is compared: our positions count UTF-8 characters, so
// string_copy has to walk to its start position, where string.sub indexes
// bytes; Lua's gsub pattern is escaped to a plain match.
//
// Not part of CI: run `bench_string_builtins_vs_lua` by hand. LUA=path
// selects the Lua command (default lua5.4).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/function_registry.h"
#include "core/rvalue.h"
#include "data/math_builtins.h"
#include "script/builtin_table.h"

namespace {

constexpr int kCopies = 1000;     // string_copy calls per run, spread over the text
constexpr int kFinds = 20;        // string_pos calls per run
constexpr int kNumbers = 1000000;  // string() calls per run

// 1 MB of words with an accented letter now and then; the needle of the
// search sits at the very end.
std::string MakeText() {
  const std::string piece = "lorem ipsum dolor sit amet ab cd \xC3\xA9t\xC3\xA9 ";
  std::string text;
  while (text.size() < 1000000) text += piece;
  text += "NEEDLE";
  return text;
}

BuiltinFunction* Builtin(const char* name) {
  int32_t id;
  if (!Function_Find(name, &id)) {
    Math_RegisterFunctions();
    Function_Find(name, &id);
  }
  return &g_BuiltinFunctions[id];
}

struct Args {
  std::vector<RValue> v;
  ~Args() {
    for (RValue& a : v) RValue_Free(&a);
  }
  void Text(const std::string& s) {
    RValue r;
    RValue_InitString(&r, s.c_str());
    v.push_back(r);
  }
  void Real(double d) { v.push_back(RValue_MakeReal(d)); }
};

void Invoke(BuiltinFunction* f, Args& args) {
  RValue result = RValue_MakeReal(0);
  Builtin_Invoke(f, result, nullptr, nullptr, (int)args.v.size(), args.v.data());
  benchmark::DoNotOptimize(result.v64);
  RValue_Free(&result);
}

void BM_OursCopy(benchmark::State& state) {
  std::string text = MakeText();
  BuiltinFunction* f = Builtin("string_copy");
  Args args;
  args.Text(text);
  args.Real(1);
  args.Real(64);
  for (auto _ : state) {
    for (int i = 0; i < kCopies; ++i) {
      args.v[1].val = 1 + (double)((int64_t)i * 997 % 900000);
      Invoke(f, args);
    }
  }
}

void BM_OursPos(benchmark::State& state) {
  BuiltinFunction* f = Builtin("string_pos");
  Args args;
  args.Text("NEEDLE");
  args.Text(MakeText());
  for (auto _ : state) {
    for (int i = 0; i < kFinds; ++i) Invoke(f, args);
  }
}

void BM_OursReplaceAll(benchmark::State& state) {
  BuiltinFunction* f = Builtin("string_replace_all");
  Args args;
  args.Text(MakeText());
  args.Text("ab");
  args.Text("xyz");
  for (auto _ : state) Invoke(f, args);
}

void BM_OursNumberText(benchmark::State& state) {
  BuiltinFunction* f = Builtin("string");
  Args args;
  args.Real(0);
  for (auto _ : state) {
    for (int i = 0; i < kNumbers; ++i) {
      args.v[0].val = i * 0.37;
      Invoke(f, args);
    }
  }
}

const char kLuaScript[] = R"LUA(
local op, reps = arg[1], tonumber(arg[2])
local piece = "lorem ipsum dolor sit amet ab cd \195\169t\195\169 "
local parts, n = {}, 0
while n < 1000000 do parts[#parts + 1] = piece; n = n + #piece end
local text = table.concat(parts) .. "NEEDLE"
local sink
for r = 1, reps do
  collectgarbage("collect")
  local t0 = os.clock()
  if op == "copy" then
    for i = 0, 999 do local s = 1 + (i * 997) % 900000; sink = string.sub(text, s, s + 63) end
  elseif op == "pos" then
    for i = 1, 20 do sink = string.find(text, "NEEDLE", 1, true) end
  elseif op == "replace_all" then
    sink = string.gsub(text, "ab", "xyz")
  elseif op == "number_text" then
    for i = 0, 999999 do sink = tostring(i * 0.37) end
  end
  print(os.clock() - t0)
end
)LUA";

void BM_Lua(benchmark::State& state, const char* op) {
  const char* lua = std::getenv("LUA");
  std::string script = "/tmp/string_builtins_vs_lua.lua";
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs(kLuaScript, f);
    std::fclose(f);
  }
  std::string command = std::string(lua ? lua : "lua5.4") + " " + script + " " + op + " " +
                        std::to_string(state.max_iterations);
  std::vector<double> times;
  if (FILE* p = popen(command.c_str(), "r")) {
    double t;
    while (std::fscanf(p, "%lf", &t) == 1) times.push_back(t);
    pclose(p);
  }
  if (times.empty()) {
    state.SkipWithError("lua5.4 did not run");
    return;
  }
  size_t k = 0;
  for (auto _ : state) state.SetIterationTime(times[k++ % times.size()]);
}

BENCHMARK(BM_OursCopy)->Name("ours/string_copy x1000 (1 MB)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lua, copy, "copy")->Name("lua/string.sub x1000 (1 MB)")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPos)->Name("ours/string_pos x20 (1 MB)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lua, pos, "pos")->Name("lua/string.find x20 (1 MB)")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursReplaceAll)->Name("ours/string_replace_all (1 MB)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lua, replace_all, "replace_all")
    ->Name("lua/string.gsub (1 MB)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursNumberText)->Name("ours/string() x10^6")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lua, number_text, "number_text")
    ->Name("lua/tostring x10^6")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
