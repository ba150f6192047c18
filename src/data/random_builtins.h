// Random built-ins: draws from the script generator and control of its seed.
// The number of generator words each draw consumes is fixed, so sequences
// replay from a seed.
#pragma once
#include <cstdint>

#include "data/builtin_signature.h"

// A 63-bit draw from two generator words (the first the low 32 bits, the
// second with its top bit cleared the high 31), reduced modulo |n| and given
// the sign of n; 0 for n = 0 (the words are drawn still).
int64_t Random_Int64(int64_t n);

DATA_BUILTIN(F_Random);
DATA_BUILTIN(F_RandomRange);
DATA_BUILTIN(F_IRandom);
DATA_BUILTIN(F_IRandomRange);
DATA_BUILTIN(F_Choose);
DATA_BUILTIN(F_RandomSetSeed);
DATA_BUILTIN(F_RandomGetSeed);
DATA_BUILTIN(F_Randomize);
DATA_BUILTIN(F_RandomUseOldVersion);
