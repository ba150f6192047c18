// The script random generator: WELL512 with a 16-word state, so that a game
// seeded with the same value replays the same sequence.
#pragma once
#include <cstdint>

constexpr uint32_t RANDOM_MIX_MASK = 0xDA442D24u;
constexpr uint32_t RANDOM_MIX_MASK_OLD = 0xDA442D20u;

struct RandomGenerator {
  uint32_t state[16] = {};
  int32_t index = 0;
  uint32_t seed = 0;
  uint32_t mask = RANDOM_MIX_MASK;

  // Stores the seed and fills the state from it; index 0. Returns the seed.
  constexpr uint32_t SetSeed(uint32_t newSeed) {
    seed = newSeed;
    uint32_t x = newSeed;
    for (uint32_t& word : state) {
      // The runtime's rand step, read as a signed number and shifted with
      // sign extension, top bit cleared.
      int32_t t = static_cast<int32_t>(x * 214013u + 2531011u);
      x = static_cast<uint32_t>(t >> 16) & 0x7FFFFFFFu;
      word = x;
    }
    index = 0;
    return newSeed;
  }
  // One step of the generator.
  uint32_t Next();
};

// The game's generator, seeded with 0 at program start and afterwards only by
// game code (a game restart keeps its position).
extern RandomGenerator g_Random;

uint32_t Random_SetSeed(uint32_t seed);
// The last seed given (random_get_seed).
uint32_t Random_GetSeed();
// Selects the older mixing mask (true) or the normal one (false).
void Random_UseOldVersion(bool old);
uint32_t Random_Next();
// Uniform in [0, x): the next word times 2^-32, times x (skipped for x = 1).
double Random_Real(double x);
// The next word modulo |n|; 0 for n = 0 (without drawing).
uint32_t Random_Int(int32_t n);
