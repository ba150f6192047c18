// buffer_write and buffer_read of 10^7 u8 and f64 values, through the
// built-ins as scripts call them and through the buffer directly, against a
// plain memcpy loop of the same values (the limit).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "script/function_registry.h"
#include "core/buffer.h"
#include "io/buffer_builtins.h"
#include "script/builtin_table.h"

namespace {

// Times writing a run of small integers and reading them back at three depths: through the
// built-in call path, on a buffer object, and with bare memcpy. Each benchmark runs once per value
// type passed by Arg and reuses one allocation across iterations, so setup stays outside the timed
// loop. The values read are summed and handed to DoNotOptimize, which keeps the compiler from
// dropping the reads.
constexpr int64_t kValues = 10000000;

// Registers the buffer functions on the first call only, then turns the name into a pointer to its
// table entry. Callers fetch it before timing, so the name lookup is not measured.
BuiltinFunction* Builtin(const char* name) {
  static bool registered = false;
  if (!registered) Buffer_RegisterFunctions();
  registered = true;
  int32_t id = -1;
  Function_Find(name, &id);
  return &g_BuiltinFunctions[id];
}

int32_t SizeOf(int32_t type) { return Buffer_SizeOfType(type); }

void BM_BuiltinWriteRead(benchmark::State& state) {
  int32_t type = (int32_t)state.range(0);
  BuiltinFunction* write = Builtin("buffer_write");
  BuiltinFunction* read = Builtin("buffer_read");
  // The product is computed in 64 bits and then narrowed: 10^7 f64 values need 80,000,000 bytes,
  // which fits int32_t.
  int32_t id = Buffer_Create((int32_t)(kValues * SizeOf(type)), BUFFER_FIXED, 1);
  IBuffer* buffer = Buffer_Get(id);
  for (auto _ : state) {
    buffer->Seek(0, 0);
    RValue args[3] = {RValue_MakeReal(id), RValue_MakeReal(type), RValue_MakeReal(0)};
    for (int64_t i = 0; i < kValues; ++i) {
      // The mask keeps values within 0 to 127, so u8 holds them exactly; i = 200 gives 72.
      args[2].val = (double)(i & 0x7F);
      RValue result = RValue_MakeReal(0);
      Builtin_Invoke(write, result, nullptr, nullptr, 3, args);
    }
    buffer->Seek(0, 0);
    double sum = 0;
    for (int64_t i = 0; i < kValues; ++i) {
      RValue result = RValue_MakeReal(0);
      // The count of 2 passes only the id and type; args[2] still holds the last value written.
      Builtin_Invoke(read, result, nullptr, nullptr, 2, args);
      sum += result.val;
    }
    benchmark::DoNotOptimize(sum);
  }
  Buffer_Free(id);
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_BuiltinWriteRead)->Arg(BUFFER_U8)->Arg(BUFFER_F64)->Unit(benchmark::kMillisecond);

void BM_BufferWriteRead(benchmark::State& state) {
  int32_t type = (int32_t)state.range(0);
  Buffer_Standard buffer((int32_t)(kValues * SizeOf(type)), BUFFER_FIXED, 1);
  for (auto _ : state) {
    buffer.Seek(0, 0);
    RValue value = RValue_MakeReal(0);
    for (int64_t i = 0; i < kValues; ++i) {
      value.val = (double)(i & 0x7F);
      buffer.Write(type, &value);
    }
    buffer.Seek(0, 0);
    double sum = 0;
    for (int64_t i = 0; i < kValues; ++i) {
      // The same RValue that carried the writes receives each read.
      buffer.Read(type, &value);
      sum += value.val;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_BufferWriteRead)->Arg(BUFFER_U8)->Arg(BUFFER_F64)->Unit(benchmark::kMillisecond);

// The limit: each value converted and copied into place and back with memcpy.
void BM_MemcpyLoop(benchmark::State& state) {
  int32_t type = (int32_t)state.range(0);
  int32_t size = SizeOf(type);
  std::vector<uint8_t> bytes((size_t)(kValues * size));
  for (auto _ : state) {
    for (int64_t i = 0; i < kValues; ++i) {
      double d = (double)(i & 0x7F);
      // Any type other than u8 takes the eight-byte path, so a new Arg needs its own branch here
      // and in the read loop.
      if (type == BUFFER_U8) {
        uint8_t b = (uint8_t)d;
        std::memcpy(&bytes[(size_t)i], &b, 1);
      } else {
        std::memcpy(&bytes[(size_t)(i * 8)], &d, 8);
      }
    }
    double sum = 0;
    for (int64_t i = 0; i < kValues; ++i) {
      if (type == BUFFER_U8) {
        uint8_t b;
        std::memcpy(&b, &bytes[(size_t)i], 1);
        sum += b;
      } else {
        double d;
        std::memcpy(&d, &bytes[(size_t)(i * 8)], 8);
        sum += d;
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_MemcpyLoop)->Arg(BUFFER_U8)->Arg(BUFFER_F64)->Unit(benchmark::kMillisecond);

}  // namespace
