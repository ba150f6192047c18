// Variable-list look-ups by id and by name, for lists of a few to many variables.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "script/variable_list.h"
#include "script/variables.h"

namespace {

// Stores 1.0 under count consecutive ids, so a count of 8 fills the base id to base + 7. The id
// benchmarks step through this same range, so they ask only for ids that were set.
void FillNumbered(CVariableList& list, int32_t count) {
  RValue v = RValue_MakeReal(1.0);
  for (int32_t i = 0; i < count; ++i) list.SetValue(VARIABLE_ID_USER_BASE + i, ARRAY_INDEX_NONE, &v);
}

void BM_FindById(benchmark::State& state) {
  const int32_t count = (int32_t)state.range(0);
  CVariableList list;
  FillNumbered(list, count);
  int32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.FindById(VARIABLE_ID_USER_BASE + i));
    // Wraps by comparison instead of a division inside the timed loop: with count 8, i runs from 0
    // to 7 and returns to 0.
    if (++i == count) i = 0;
  }
}
BENCHMARK(BM_FindById)->Arg(8)->Arg(64)->Arg(512);

void BM_GetValueById(benchmark::State& state) {
  const int32_t count = (int32_t)state.range(0);
  CVariableList list;
  FillNumbered(list, count);
  RValue result = RValue_MakeReal(0.0);
  int32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.GetValue(VARIABLE_ID_USER_BASE + i, ARRAY_INDEX_NONE, &result));
    if (++i == count) i = 0;
  }
}
BENCHMARK(BM_GetValueById)->Arg(8)->Arg(64)->Arg(512);

void BM_FindByName(benchmark::State& state) {
  CRC32_Init();
  const int32_t count = (int32_t)state.range(0);
  std::vector<std::string> names;
  CVariableList list;
  for (int32_t i = 0; i < count; ++i) {
    // The names are built and kept before timing, so the timed loop passes ready text and pays for
    // no string building. As each name asked for was linked, this measures hits only.
    names.push_back("variable_name_" + std::to_string(i));
    list.Link(VariableNode_CreateNamed(names.back().c_str()));
  }
  int32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.FindByName(names[(size_t)i].c_str()));
    if (++i == count) i = 0;
  }
}
BENCHMARK(BM_FindByName)->Arg(8)->Arg(64)->Arg(512);

}  // namespace
