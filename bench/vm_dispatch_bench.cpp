// The interpreter's plain run loop and the preparation of code buffers. The
// loop is measured with minimal stand-in handlers so that the numbers show
// the loop's own cost per instruction (fetch, length, dispatch, checks).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "assembler.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_exec.h"

namespace {

uint8_t* PushI(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec*) { return VM_PushI32(sp, VM_WordImmediate(w)); }
// The stack grows downwards: sp + 8 drops both 32-bit operands before the sum is pushed, so the
// net effect is one value fewer.
uint8_t* AddI(uint32_t, uint8_t* sp, const uint8_t*, CVMExec*) {
  return VM_PushI32(sp + 8, VM_PeekI32(sp) + VM_PeekI32(sp + 4));
}
uint8_t* Dup(uint32_t, uint8_t* sp, const uint8_t*, CVMExec*) { return VM_PushI32(sp, VM_PeekI32(sp)); }
// The right operand is on top and the left one, pushed earlier, lies at sp + 4: 5 pushed and then
// 100000 tests 5 < 100000 and leaves 1.
uint8_t* Less(uint32_t, uint8_t* sp, const uint8_t*, CVMExec*) {
  return VM_PushI32(sp + 8, VM_PeekI32(sp + 4) < VM_PeekI32(sp) ? 1 : 0);
}
uint8_t* BranchTrue(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec* e) {
  if (VM_PeekI32(sp) != 0) {
    // A taken branch sets both the byte position and the instruction index. The map has one entry
    // per 4-byte word, so pc 8 reads entry 2.
    e->pc = VM_BranchTarget(w, e->current);
    e->next = e->pcToIndex[e->pc / 4];
  }
  return sp + 4;
}
uint8_t* Push(uint32_t, uint8_t* sp, const uint8_t* op, CVMExec*) { return VM_PushI32(sp, (int32_t)VM_ReadWord(op)); }

struct Installed {
  VMHandler saved[VMH_COUNT];
  Installed() {
    std::memcpy(saved, g_VMDispatch, sizeof saved);
    g_VMDispatch[VMH_PUSHI] = PushI;
    g_VMDispatch[VMH_ADD] = AddI;
    g_VMDispatch[VMH_DUP] = Dup;
    g_VMDispatch[VMH_SET] = Less;
    g_VMDispatch[VMH_BT] = BranchTrue;
    g_VMDispatch[VMH_PUSH] = Push;
  }
  ~Installed() { std::memcpy(g_VMDispatch, saved, sizeof saved); }
};

// Six instructions per iteration.
void BM_PlainLoop(benchmark::State& state) {
  Installed handlers;
  const int iterations = (int)state.range(0);
  // The counter stays on the stack and dup.i feeds the compare. For 100000 the last pass compares
  // 100000 < 100000, gets 0 and falls through.
  std::string text = "push.i.i 0\nloop: push.i.i 1\nadd.i.i\ndup.i 0\npush.i " + std::to_string(iterations) +
                     "\nset.i.i lt\nbt loop\n";
  auto bytes = tools::assemble(text).bytes;
  VMBuffer buffer;
  buffer.code = bytes.data();
  buffer.size = (int32_t)bytes.size();
  for (auto _ : state) {
    VM_ExecuteBuffer(&buffer, "bench", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  }
  buffer.code = nullptr;
  // Six per pass, from the push at loop to bt; the single opening push is not counted.
  state.SetItemsProcessed(state.iterations() * (int64_t)iterations * 6);
}
BENCHMARK(BM_PlainLoop)->Arg(100000);

// Checking and preparing a block of n instructions (done once per buffer).
void BM_Prepare(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text += "push.i.i 1\npush.d 2.0\nadd.i.i\n";
  auto bytes = tools::assemble(text).bytes;
  for (auto _ : state) {
    // A new buffer on each pass makes Prepare start from unprepared code.
    VMBuffer buffer;
    buffer.code = bytes.data();
    buffer.size = (int32_t)bytes.size();
    benchmark::DoNotOptimize(buffer.Prepare());
    // The vector owns the bytes, so the borrowed pointer is cleared before the buffer is
    // destroyed.
    buffer.code = nullptr;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(BM_Prepare)->Arg(10000);

}  // namespace
