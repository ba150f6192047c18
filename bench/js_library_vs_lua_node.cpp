// The object model's standard library against two reference interpreters on
// 1 MB inputs: JSON.parse of a document of nested objects, JSON.stringify of
// an object of string properties, String.prototype.split by a comma and
// String.prototype.replace of a text near the end. Node.js runs with
// --jitless; Lua 5.4 takes part where it has the same operation (split as a
// gmatch loop into a table, replace as a plain gsub of one match); it has no
// JSON. Every side times only the operation, in CPU time, inside its own
// process, and the best of kRepeats runs is kept.
//
// Our split and replace are timed twice: on a string value, which the call
// first turns into a String object (one index property per UTF-16 unit), and
// on a String object made beforehand.
//
// Not part of CI: run `bench_js_library_vs_lua_node` by hand. LUA and NODE
// select the commands (default lua5.4 and node).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/hash.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "runner/wiring.h"

namespace {

constexpr int kRepeats = 5;

double CpuSeconds() { return (double)std::clock() / CLOCKS_PER_SEC; }

// About 1 MB of objects nested two deep, without arrays (ours reads arrays
// as 0).
std::string JsonDocument() {
  std::string s = "{";
  for (int i = 0; s.size() < 1000000; ++i) {
    if (i) s += ",";
    s += "\"k" + std::to_string(i) + "\":{\"a\":" + std::to_string(i) + ".5,\"b\":\"some text " +
         std::to_string(i) + "\",\"c\":true,\"d\":{\"e\":" + std::to_string(i * 7) + "}}";
  }
  return s + "}";
}

constexpr int kStringifyProperties = 20000;  // of 48 bytes each: about 1 MB

std::string CommaText() {
  std::string s;
  while (s.size() < 1000000) s += "lorem,ipsum,dolor,sit,amet,";
  return s + "NEEDLE";
}

double RunExternal(const std::string& command, const std::string& script, const char* suffix) {
  char path[] = "/tmp/jslib_bench_XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return -1;
  if (::write(fd, script.data(), script.size()) < 0) return -1;
  ::close(fd);
  std::string file = std::string(path) + suffix;
  std::rename(path, file.c_str());
  double best = -1;
  if (FILE* p = ::popen((command + " " + file + " 2>/dev/null").c_str(), "r")) {
    if (std::fscanf(p, "%lf", &best) != 1) best = -1;
    ::pclose(p);
  }
  std::remove(file.c_str());
  return best;
}

// A Node.js script timing `op` (which may use doc, obj and text).
std::string NodeScript(const std::string& op) {
  return R"(
let doc = '{';
for (let i = 0; doc.length < 1000000; ++i) {
  if (i) doc += ',';
  doc += '"k' + i + '":{"a":' + i + '.5,"b":"some text ' + i + '","c":true,"d":{"e":' + (i * 7) + '}}';
}
doc += '}';
const obj = {};
for (let i = 0; i < )" + std::to_string(kStringifyProperties) + R"(; ++i) obj['p' + i] = 'value of property number ' + i + ' ........';
let text = '';
while (text.length < 1000000) text += 'lorem,ipsum,dolor,sit,amet,';
text += 'NEEDLE';
let best = 1e9, sink;
for (let r = 0; r < )" + std::to_string(kRepeats) + R"(; ++r) {
  const t0 = process.cpuUsage();
  sink = )" + op + R"(;
  const u = process.cpuUsage(t0);
  best = Math.min(best, (u.user + u.system) / 1e6);
}
console.log(best);
)";
}

std::string LuaScript(const std::string& op) {
  return R"(
local parts = {}
local n = 0
while n < 1000000 do parts[#parts + 1] = 'lorem,ipsum,dolor,sit,amet,'; n = n + 27 end
local text = table.concat(parts) .. 'NEEDLE'
local best = 1e9
local sink
for r = 1, )" + std::to_string(kRepeats) + R"( do
  local t = os.clock()
  )" + op + R"(
  t = os.clock() - t
  if t < best then best = t end
end
print(best)
)";
}

class Library {
 public:
  Library() {
    CRC32_Init();
    g_GcEnabled = true;
    VM_SetFatalErrorHandler([this](const std::string& m) { errors.push_back(m); });
    JS_InstallObjectModel();
    g_GlobalObject = KvObjectBase_Alloc(4, KIND_UNSET, true);
    g_GlobalScope = g_GlobalObject;
    JS_InitStandardLibrary();
  }
  KvObjectBase* Global(const char* name) {
    RValue* v = JS_OwnNamed(g_GlobalObject, name);
    return v != nullptr && v->Kind() == KIND_OBJECT ? v->obj : nullptr;
  }
  // Best CPU time of receiver[name](args) over kRepeats calls; `receiver`
  // makes the receiver inside the timing.
  template <typename MakeReceiver>
  double Time(MakeReceiver receiver, const char* name, std::vector<RValue> args) {
    double best = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
      VM_CollectGarbage(nullptr);
      RValue result = RValue_MakeUndefined();
      double t = CpuSeconds();
      KvObjectBase* self = receiver();
      RValue f;
      JS_GetValue(self, &f, name);
      JS_Call(self, &result, f.obj, (int32_t)args.size(), args.data());
      t = CpuSeconds() - t;
      RValue_Free(&result);
      best = std::min(best, t);
    }
    return best;
  }
  std::vector<std::string> errors;
};

RValue Text(const std::string& s) {
  RValue v;
  RValue_InitString(&v, s.c_str());
  v.flags = 0;
  return v;
}

}  // namespace

int main() {
  Runner_WireServices();
  Library lib;
  const char* lua = std::getenv("LUA") ? std::getenv("LUA") : "lua5.4";
  const char* node = std::getenv("NODE") ? std::getenv("NODE") : "node";
  std::string nodeCommand = std::string(node) + " --jitless";

  RValue doc = Text(JsonDocument());
  KvObjectBase* flat;
  {
    RValue v;
    JS_NewObject(v, nullptr, nullptr, 0, nullptr);
    flat = v.obj;
    lib.Global("JSON")->AddObject("[[bench object]]", flat, 0);  // kept from the collector
    for (int i = 0; i < kStringifyProperties; ++i) {
      std::string value = "value of property number " + std::to_string(i) + " ........";
      flat->AddString(("p" + std::to_string(i)).c_str(), value.c_str(), FLAGS_NEW_VARIABLE);
    }
  }
  std::string comma = CommaText();
  RValue text = Text(comma);
  RValue ready;
  String_NewObject(&ready, comma.c_str());
  g_GlobalObject->AddValue("[[bench text]]", &ready, 0);  // kept from the collector
  RValue sep = Text(","), needle = Text("NEEDLE"), by = Text("FOUND");

  KvObjectBase* json = lib.Global("JSON");
  auto fixed = [](KvObjectBase* o) { return [o] { return o; }; };
  auto fromValue = [&text] {
    RValue o;
    F_JS_ToObject(&o, &text);
    return o.obj;
  };

  struct Row {
    const char* name;
    double ours, lua, node;
  };
  std::vector<Row> rows = {
      {"JSON.parse 1 MB", lib.Time(fixed(json), "parse", {doc}), -1, RunExternal(nodeCommand, NodeScript("JSON.parse(doc)"), ".js")},
      {"JSON.stringify 1 MB", lib.Time(fixed(json), "stringify", {RValue_MakeObject(flat)}), -1,
       RunExternal(nodeCommand, NodeScript("JSON.stringify(obj)"), ".js")},
      {"split, string value", lib.Time(fromValue, "split", {sep}),
       RunExternal(lua, LuaScript("local a = {}; for w in string.gmatch(text, '([^,]*)') do a[#a + 1] = w end; sink = a"), ".lua"),
       RunExternal(nodeCommand, NodeScript("text.split(',')"), ".js")},
      {"split, String object", lib.Time(fixed(ready.obj), "split", {sep}), -1, -1},
      {"replace, string value", lib.Time(fromValue, "replace", {needle, by}),
       RunExternal(lua, LuaScript("sink = string.gsub(text, 'NEEDLE', 'FOUND', 1)"), ".lua"),
       RunExternal(nodeCommand, NodeScript("text.replace('NEEDLE', 'FOUND')"), ".js")},
      {"replace, String object", lib.Time(fixed(ready.obj), "replace", {needle, by}), -1, -1},
  };
  if (!lib.errors.empty()) {
    std::fprintf(stderr, "%s\n", lib.errors[0].c_str());
    return 1;
  }
  std::printf("%-24s %12s %12s %12s %10s %10s\n", "operation", "ours (ms)", "lua (ms)", "node (ms)", "ours/lua",
              "ours/node");
  for (const Row& r : rows) {
    std::printf("%-24s %12.2f %12.2f %12.2f %10.2f %10.2f\n", r.name, r.ours * 1e3, r.lua * 1e3, r.node * 1e3,
                r.lua > 0 ? r.ours / r.lua : 0.0, r.node > 0 ? r.ours / r.node : 0.0);
  }
  return 0;
}
