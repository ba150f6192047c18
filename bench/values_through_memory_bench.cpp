// What the processor takes to carry a value from one pass of a loop to the
// next through a 16-byte value cell, the way an interpreter keeps a loop's
// counter and sum in its locals: each pass finds the cells through records
// (as the decoded records name their slots), adds into a sum cell and steps
// a counter cell. The integer form is how Lua 5.4 runs `s = s + i` over
// integers; the real forms are how our values hold every number (a real),
// stored as the fused arithmetic stores it (the whole 16-byte cell) or as
// two 8-byte stores. The difference between the integer and the real forms
// is the floor under the interpreter's numeric loop on the machine at hand:
// a real's trip from a store to the next load goes through the vector side.
//
//   build-rel/bench/bench_values_through_memory_bench
#include <benchmark/benchmark.h>

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

struct alignas(16) Cell {
  uint64_t bits;
  uint64_t upper;  // flags and kind
};
struct Record {
  int32_t left, right, target;
  uint64_t constant;
};

// The cell a record names, its address made opaque so that each pass finds
// it again (as the interpreter does from the record).
inline Cell* CellOf(Cell* cells, const Record* records, int which, int field) {
  const Record* r = records + which;
  asm volatile("" : "+r"(r));
  int32_t index = field == 0 ? r->left : field == 1 ? r->right : r->target;
  Cell* c = cells + index;
  asm volatile("" : "+r"(c));
  return c;
}

enum class Form { kInteger, kReal16, kReal8 };

template <Form kForm>
void Loop(benchmark::State& state) {
  static Cell cells[2];
  static Record records[2];
  const uint64_t one = kForm == Form::kInteger ? 1 : 0x3ff0000000000000ull;  // 1 or 1.0
  cells[0] = {0, 0};  // the sum
  cells[1] = {0, 0};  // the counter
  records[0] = {0, 1, 0, 0};
  records[1] = {1, 1, 1, one};
  for (auto _ : state) {
    for (int pass = 0; pass < 1000; ++pass) {
      // sum = sum + counter
      Cell* s = CellOf(cells, records, 0, 0);
      Cell* i = CellOf(cells, records, 0, 1);
      Cell* t = CellOf(cells, records, 0, 2);
      if constexpr (kForm == Form::kInteger) {
        uint64_t x;
        asm volatile("mov %3, %0\n\tadd %4, %0\n\tmov %0, %1\n\tmovq $0, %2"
                     : "=&r"(x), "=m"(t->bits), "=m"(t->upper)
                     : "m"(s->bits), "m"(i->bits));
      } else if constexpr (kForm == Form::kReal16) {
        double x;
        asm volatile("movq %2, %0\n\taddsd %3, %0\n\tmovups %0, %1"
                     : "=&x"(x), "=m"(*t)
                     : "m"(s->bits), "m"(i->bits));
      } else {
        double x;
        asm volatile("movq %3, %0\n\taddsd %4, %0\n\tmovsd %0, %1\n\tmovq $0, %2"
                     : "=&x"(x), "=m"(t->bits), "=m"(t->upper)
                     : "m"(s->bits), "m"(i->bits));
      }
      // counter = counter + 1
      Cell* c = CellOf(cells, records, 1, 0);
      const Record* step = records + 1;
      if constexpr (kForm == Form::kInteger) {
        uint64_t x;
        asm volatile("mov %1, %0\n\tadd %3, %0\n\tmov %0, %1\n\tmovq $0, %2"
                     : "=&r"(x), "+m"(c->bits), "=m"(c->upper)
                     : "m"(step->constant));
      } else if constexpr (kForm == Form::kReal16) {
        double x;
        asm volatile("movq %1, %0\n\taddsd %2, %0\n\tmovups %0, %1" : "=&x"(x), "+m"(*c) : "m"(step->constant));
      } else {
        double x;
        asm volatile("movq %1, %0\n\taddsd %3, %0\n\tmovsd %0, %1\n\tmovq $0, %2"
                     : "=&x"(x), "+m"(c->bits), "=m"(c->upper)
                     : "m"(step->constant));
      }
    }
    benchmark::DoNotOptimize(cells[0].bits);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_IntegerThroughMemory(benchmark::State& state) { Loop<Form::kInteger>(state); }
void BM_RealThroughMemoryWholeCell(benchmark::State& state) { Loop<Form::kReal16>(state); }
void BM_RealThroughMemoryTwoStores(benchmark::State& state) { Loop<Form::kReal8>(state); }
BENCHMARK(BM_IntegerThroughMemory);
BENCHMARK(BM_RealThroughMemoryWholeCell);
BENCHMARK(BM_RealThroughMemoryTwoStores);

}  // namespace

#endif
