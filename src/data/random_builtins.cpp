#include "data/random_builtins.h"

#include <chrono>
#include <cmath>

#include "core/clock.h"
#include "core/random.h"
#include "script/builtin_table.h"

namespace {

// A 63-bit draw from two words, reduced below bound (the whole draw for a
// bound of 0, which stands for 2^64).
uint64_t DrawBelow(uint64_t bound) {
  uint64_t low = Random_Next();
  uint64_t high = Random_Next() & 0x7FFFFFFFu;
  uint64_t draw = (high << 32) | low;
  return bound == 0 ? draw : draw % bound;
}

}  // namespace

int64_t Random_Int64(int64_t n) {
  // |n| in unsigned arithmetic, so that the most negative bound is sound.
  uint64_t magnitude = n < 0 ? 0 - (uint64_t)n : (uint64_t)n;
  if (n == 0) {
    DrawBelow(1);
    return 0;
  }
  int64_t r = (int64_t)DrawBelow(magnitude);
  return n < 0 ? -r : r;
}

DATA_BUILTIN(F_Random) { result = RValue_MakeReal(Random_Real(1.0) * Arg_Real(args, 0)); }

DATA_BUILTIN(F_RandomRange) {
  double a = Arg_Real(args, 0), b = Arg_Real(args, 1);
  double high = b > a ? b : a;
  double low = b > a ? a : b;
  result = RValue_MakeReal(low + Random_Real(1.0) * (high - low));
}

DATA_BUILTIN(F_IRandom) {
  // 0..n inclusive: the bound is one step further from 0 (wrapping like the
  // 64-bit arithmetic it stands for).
  uint64_t n = (uint64_t)Arg_Int64(args, 0);
  int64_t m = (int64_t)n >= 0 ? (int64_t)(n + 1) : (int64_t)(n - 1);
  result = RValue_MakeReal((double)Random_Int64(m));
}

DATA_BUILTIN(F_IRandomRange) {
  int64_t a = Arg_Int64(args, 0), b = Arg_Int64(args, 1);
  int64_t low = a < b ? a : b;
  int64_t high = a < b ? b : a;
  // The span in unsigned arithmetic: a range wider than the signed 64-bit
  // numbers still yields a value inside it.
  uint64_t span = (uint64_t)high - (uint64_t)low + 1;
  result = RValue_MakeReal((double)(int64_t)((uint64_t)low + DrawBelow(span)));
}

DATA_BUILTIN(F_Choose) {
  if (argc <= 0) return;  // nothing drawn
  uint32_t j = Random_Int(argc);
  // The draw passes through a float on its way to an index.
  double index = std::floor((double)(float)j);
  if (index > argc - 1) index = argc - 1;
  RValue_Copy(&result, &args[(int)index]);
}

DATA_BUILTIN(F_RandomSetSeed) { Random_SetSeed(Arg_UInt32(args, 0)); }

DATA_BUILTIN(F_RandomGetSeed) { result = RValue_MakeReal((double)Random_GetSeed()); }

DATA_BUILTIN(F_Randomize) {
  // The clock since start-up plus a wall-clock base fixed at the first call:
  // changes from call to call and from run to run.
  static const int64_t base =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  uint64_t t = (uint64_t)(Timing_Time() + base);
  uint32_t high = (uint32_t)(t >> 32), low = (uint32_t)t;
  uint32_t seed = (high + low) ^ ((uint32_t)(t >> 16) & 0xFFFFu) ^ (low << 16);
  Random_SetSeed(seed);
  result = RValue_MakeReal((double)seed);
}

DATA_BUILTIN(F_RandomUseOldVersion) { Random_UseOldVersion(Arg_Int32(args, 0) > 0); }
