// Cost of copying and releasing script values, and of filling arrays.
#include <benchmark/benchmark.h>

#include "core/rvalue.h"

namespace {

void CopyAndFree(benchmark::State& state, const RValue& source) {
  RValue copy = RValue_MakeUndefined();
  for (auto _ : state) {
    RValue_Copy(&copy, &source);
    benchmark::DoNotOptimize(copy);
    RValue_Release(&copy);
  }
}

void BM_CopyFreeNumber(benchmark::State& state) { CopyAndFree(state, RValue_MakeReal(3.5)); }
BENCHMARK(BM_CopyFreeNumber);

void BM_CopyFreeString(benchmark::State& state) {
  RValue s = RValue_MakeUndefined();
  RValue_SetString(&s, "a string that several values share");
  CopyAndFree(state, s);
  RValue_Release(&s);
}
BENCHMARK(BM_CopyFreeString);

void BM_CopyFreeArray(benchmark::State& state) {
  RValue a = RValue_MakeUndefined();
  for (int32_t i = 0; i < 100; ++i) {
    RValue n = RValue_MakeReal(i);
    RValue_SetIndexed(&a, &n, i);
  }
  CopyAndFree(state, a);
  RValue_Release(&a);
}
BENCHMARK(BM_CopyFreeArray);

// A new string made and released each time.
void BM_MakeFreeString(benchmark::State& state) {
  RValue s = RValue_MakeUndefined();
  for (auto _ : state) {
    RValue_SetString(&s, "a fresh string");
    benchmark::DoNotOptimize(s);
    RValue_Release(&s);
  }
}
BENCHMARK(BM_MakeFreeString);

// A shared array of range(0) elements copied on the first write, then freed.
void BM_CopyOnWrite(benchmark::State& state) {
  RValue a = RValue_MakeUndefined();
  for (int32_t i = 0; i < state.range(0); ++i) {
    RValue n = RValue_MakeReal(i);
    RValue_SetIndexed(&a, &n, i);
  }
  RValue one = RValue_MakeReal(1);
  for (auto _ : state) {
    RValue b = RValue_MakeUndefined();
    RValue_SetIndexed(&b, &a, ARRAY_INDEX_NONE);
    RValue_SetIndexed(&b, &one, 0);
    RValue_Release(&b);
  }
  RValue_Release(&a);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyOnWrite)->Arg(10)->Arg(1000);

// Ascending fill of range(0) elements, then release: linear in the count.
void BM_AscendingFill(benchmark::State& state) {
  RValue one = RValue_MakeReal(1);
  for (auto _ : state) {
    RValue a = RValue_MakeUndefined();
    for (int32_t i = 0; i < state.range(0); ++i) RValue_SetIndexed(&a, &one, i);
    RValue_Release(&a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AscendingFill)->Arg(1000)->Arg(10000)->Arg(100000);

// The same fill through the inline store the interpreter tries first.
void BM_AscendingFillInline(benchmark::State& state) {
  RValue one = RValue_MakeReal(1);
  for (auto _ : state) {
    RValue a = RValue_MakeUndefined();
    for (int32_t i = 0; i < state.range(0); ++i) {
      if (!RefArray_TryStorePlain(&a, &one, i)) RValue_SetIndexed(&a, &one, i);
    }
    RValue_Release(&a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AscendingFillInline)->Arg(1000)->Arg(100000);

// range(0) one-byte appends to a text held once: linear in the count.
void BM_AppendToText(benchmark::State& state) {
  for (auto _ : state) {
    RefString* s = RefString_Create("");
    for (int32_t i = 0; i < state.range(0); ++i) RefString_Append(s, "x", 1);
    benchmark::DoNotOptimize(s->text);
    s->Release();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendToText)->Arg(1000)->Arg(100000);

}  // namespace
