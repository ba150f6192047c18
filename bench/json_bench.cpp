// json_encode and json_decode of a map of about 1 MB of JSON text, against
// Python's json module on the same text (run as a subprocess; its times are
// printed as counters of the Python benchmark).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "io/ds_value_access.h"
#include "io/json_builtins.h"

namespace {

// A map of nested records, each with numbers, texts and a list.
int32_t MakeMap() {
  int32_t map = DsMap_Create();
  for (int i = 0; i < 6000; ++i) {
    int32_t record = DsMap_Create();
    DsMap_AddString(record, "name", ("player number " + std::to_string(i)).c_str());
    DsMap_AddReal(record, "score", i * 1.25);
    DsMap_AddReal(record, "level", i % 50);
    int32_t list = DsList_Create();
    for (int j = 0; j < 8; ++j) {
      RValue v = RValue_MakeReal(i * 8 + j);
      DsList_AddValue(list, &v);
    }
    RValue l = RValue_MakeReal(list);
    l.kind |= DS_MARK_LIST;
    DsMap_AddValue(record, "items", &l);
    RValue m = RValue_MakeReal(record);
    m.kind |= DS_MARK_MAP;
    DsMap_AddValue(map, ("record" + std::to_string(i)).c_str(), &m);
  }
  return map;
}

std::string EncodeText(int32_t map) {
  char* text = nullptr;
  Json_EncodeMapText(map, &text);
  std::string out = text ? text : "";
  MM_Free(text);
  return out;
}

void BM_JsonEncode(benchmark::State& state) {
  int32_t map = MakeMap();
  size_t bytes = 0;
  for (auto _ : state) bytes = EncodeText(map).size();
  state.counters["bytes"] = (double)bytes;
  DsMap_Destroy(map);
}
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond);

void BM_JsonDecode(benchmark::State& state) {
  int32_t source = MakeMap();
  std::string text = EncodeText(source);
  DsMap_Destroy(source);
  for (auto _ : state) {
    int32_t map = Json_DecodeIntoMap(text.c_str(), -1);
    state.PauseTiming();
    DsMap_Destroy(map);
    state.ResumeTiming();
  }
  state.counters["bytes"] = (double)text.size();
}
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond);

// Python's json.dumps and json.loads of the same text, best of 20, in ms.
void BM_PythonJson(benchmark::State& state) {
  int32_t source = MakeMap();
  std::string path = "/tmp/runner-json-bench.json";
  FILE* f = std::fopen(path.c_str(), "w");
  std::string text = EncodeText(source);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  DsMap_Destroy(source);
  double dumps = 0, loads = 0;
  for (auto _ : state) {
    FILE* p = popen(
        "python3 -c \"import json, timeit; t = open('/tmp/runner-json-bench.json').read(); o = json.loads(t); "
        "print(min(timeit.repeat(lambda: json.dumps(o), number=1, repeat=20)) * 1000, "
        "min(timeit.repeat(lambda: json.loads(t), number=1, repeat=20)) * 1000)\"",
        "r");
    if (!p || std::fscanf(p, "%lf %lf", &dumps, &loads) != 2) state.SkipWithError("python3 did not answer");
    if (p) pclose(p);
  }
  state.counters["dumps_ms"] = dumps;
  state.counters["loads_ms"] = loads;
  std::remove(path.c_str());
}
BENCHMARK(BM_PythonJson)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
