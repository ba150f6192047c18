/*
 * Steps one shared generator and shapes its words into reals and integers. Each draw advances the
 * same sequence, so an added or dropped call shifts later results.
 */
#include "core/random.h"

uint32_t RandomGenerator::Next() {
  uint32_t i = static_cast<uint32_t>(index) & 15u;
  uint32_t a = state[i];
  uint32_t c = state[(i + 13) & 15];
  const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = state[(i + 9) & 15];
  c ^= c >> 11;
  a = b ^ c;
  state[i] = a;
  const uint32_t d = a ^ ((a << 5) & mask);
  // Moves back one word, wrapping 0 to 15; that word is mixed next and returned.
  i = (i + 15) & 15;
  index = static_cast<int32_t>(i);
  a = state[i];
  state[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  return state[i];
}

namespace {
constexpr RandomGenerator MakeStartGenerator() {
  RandomGenerator g;
  g.SetSeed(0);
  return g;
}
}  // namespace

// Constant-initialised: seeded with 0 before any other code runs.
constinit RandomGenerator g_Random = MakeStartGenerator();

uint32_t Random_SetSeed(uint32_t seed) { return g_Random.SetSeed(seed); }
uint32_t Random_GetSeed() { return g_Random.seed; }
// Only the mask changes; the state and position carry on.
void Random_UseOldVersion(bool old) { g_Random.mask = old ? RANDOM_MIX_MASK_OLD : RANDOM_MIX_MASK; }
uint32_t Random_Next() { return g_Random.Next(); }

double Random_Real(double x) {
  double r = static_cast<double>(g_Random.Next()) * 2.3283064365386963e-10;
  if (x != 1.0) r *= x;
  return r;
}

uint32_t Random_Int(int32_t n) {
  if (n == 0) return 0;
  // Negating as unsigned keeps INT32_MIN defined (2147483648); n = -5 gives results 0 to 4.
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  return g_Random.Next() % m;
}
