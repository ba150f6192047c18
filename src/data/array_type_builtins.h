// Kind tests (is_*, typeof) and the array built-ins. The array built-ins act
// on the array record the argument refers to: a write goes into that record
// without copying it, so every value that shares it sees the change.
#pragma once

#include "data/builtin_signature.h"

DATA_BUILTIN(F_IsBool);
DATA_BUILTIN(F_IsReal);
DATA_BUILTIN(F_IsString);
DATA_BUILTIN(F_IsArray);
DATA_BUILTIN(F_IsUndefined);
DATA_BUILTIN(F_IsInt32);
DATA_BUILTIN(F_IsInt64);
DATA_BUILTIN(F_IsPtr);
DATA_BUILTIN(F_IsVec3);
DATA_BUILTIN(F_IsVec4);
DATA_BUILTIN(F_IsMatrix);
DATA_BUILTIN(F_TypeOf);
DATA_BUILTIN(F_ArrayLength1D);
DATA_BUILTIN(F_ArrayLength2D);
DATA_BUILTIN(F_ArrayHeight2D);
DATA_BUILTIN(F_ArrayGet);
DATA_BUILTIN(F_ArraySet);
DATA_BUILTIN(F_ArraySetPre);
DATA_BUILTIN(F_ArraySetPost);
DATA_BUILTIN(F_ArrayGet2D);
DATA_BUILTIN(F_ArraySet2D);
DATA_BUILTIN(F_ArraySet2DPre);
DATA_BUILTIN(F_ArraySet2DPost);
DATA_BUILTIN(F_ArrayEquals);
DATA_BUILTIN(F_ArrayCreate);
DATA_BUILTIN(F_ArrayCopy);
