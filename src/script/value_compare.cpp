// The three-way value comparison that the variable lists and the data
// structures share, and the epsilon of script comparisons.
#include "script/value_compare.h"

#include <cmath>
#include <cstdint>

#include "core/crt_compat.h"

ValueCompareState g_ValueCompareState;

// g_MathEpsilon is a reference to the field, so it shows the restored default at once.
void ValueCompare_Reset() { g_ValueCompareState = ValueCompareState{}; }

namespace {

// Compares instead of subtracting, because the difference of two large values of opposite sign
// would overflow.
int32_t CompareIntegers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t CompareDifference(double d, double tolerance) {
  // The bound itself counts as equal. With a tolerance of 0.5, differences of 0.5 and -0.5 give 0
  // and -0.75 gives -1.
  if (std::fabs(d) <= tolerance) return 0;
  return d < 0 ? -1 : 1;  // a NaN difference gives 1
}

bool IsNumberOrBool(uint32_t k) { return k == KIND_NUMBER || k == KIND_BOOL; }

int32_t CompareTexts(const RValue* a, const RValue* b) {
  if (a->str == nullptr || b->str == nullptr) return 1;
  const char* ta = a->str->text;
  const char* tb = b->str->text;
  if (ta == nullptr || tb == nullptr) {
    const char* other = ta != nullptr ? ta : tb;
    // A missing text equals another missing text or an empty one, and differs from the rest.
    return (other == nullptr || other[0] == '\0') ? 0 : 1;
  }
  // Unsigned bytes make 0xC3 rank above 'z' (0x7A); as signed char it would be negative and rank
  // below.
  const unsigned char* pa = (const unsigned char*)ta;
  const unsigned char* pb = (const unsigned char*)tb;
  // Testing only the first text for its end is enough: if the second ends earlier, the bytes
  // differ and the loop stops.
  while (*pa != 0 && *pa == *pb) {
    ++pa;
    ++pb;
  }
  return *pa < *pb ? -1 : (*pa > *pb ? 1 : 0);
}

}  // namespace

int32_t DS_CompareValues(const RValue* a, const RValue* b, double tolerance) {
  uint32_t ka = a->Kind();
  uint32_t kb = b->Kind();

  if (IsNumberOrBool(ka) && IsNumberOrBool(kb)) return CompareDifference(a->val - b->val, tolerance);
  if ((ka == KIND_NUMBER && kb == KIND_INT32) || (ka == KIND_INT32 && kb == KIND_NUMBER)) {
    // Both sides are rounded to float, so the integer 16777217 equals the number 16777216.
    float fa = ka == KIND_NUMBER ? (float)a->val : (float)a->v32;
    float fb = kb == KIND_NUMBER ? (float)b->val : (float)b->v32;
    float d = fa - fb;
    return CompareDifference((double)d, tolerance);
  }
  if ((IsNumberOrBool(ka) && kb == KIND_INT64) || (ka == KIND_INT64 && IsNumberOrBool(kb))) {
    // The comparison is made on whole numbers, and the tolerance plays no part.
    int64_t ia = ka == KIND_INT64 ? a->v64 : Crt_DoubleToInt64(a->val);
    int64_t ib = kb == KIND_INT64 ? b->v64 : Crt_DoubleToInt64(b->val);
    return CompareIntegers(ia, ib);
  }
  if ((ka == KIND_BOOL && kb == KIND_INT32) || (ka == KIND_INT32 && kb == KIND_BOOL)) {
    int32_t ia = ka == KIND_INT32 ? a->v32 : Crt_DoubleToInt32(a->val);
    int32_t ib = kb == KIND_INT32 ? b->v32 : Crt_DoubleToInt32(b->val);
    return CompareIntegers(ia, ib);
  }
  if ((ka == KIND_INT32 || ka == KIND_INT64) && (kb == KIND_INT32 || kb == KIND_INT64)) {
    int64_t ia = ka == KIND_INT32 ? (int64_t)a->v32 : a->v64;
    int64_t ib = kb == KIND_INT32 ? (int64_t)b->v32 : b->v64;
    return CompareIntegers(ia, ib);
  }
  if (ka == kb) {
    switch (ka) {
      case KIND_STRING:
        return CompareTexts(a, b);
      case KIND_ARRAY:
        return (a->arr != nullptr && a->arr == b->arr) ? 0 : 1;
      case KIND_PTR:
        if (a->ptr == b->ptr) return 0;
        return (uintptr_t)a->ptr < (uintptr_t)b->ptr ? 1 : -1;
      case KIND_UNDEFINED:
        return 0;
      default:
        break;
    }
  }
  // Kinds with no rule above depend on the order of the operands: number against string gives -1,
  // string against number gives 1.
  return ka == KIND_NUMBER ? -1 : 1;
}
