// The math group of built-in functions.
#include "data/math_builtins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/crt_compat.h"
#include "data/array_type_builtins.h"
#include "data/ds_services.h"
#include "data/random_builtins.h"
#include "data/string_builtins.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

// A built-in that returns before calling this leaves result as its caller prepared it, which the
// comments below take to be 0.
inline void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// Values below this (the float nearest 0.00001) come out as exactly 0 from
// the trigonometric built-ins, so sin(pi) is 0 rather than a float residue.
constexpr float kSmallResult = 0.00001f;
// The comparison is strict and uses the magnitude, so small negative values and -0.0 also come out
// as plain 0.0. NaN fails the comparison and passes through unchanged.
inline double SmallResultRule(float f) { return std::fabs(f) < kSmallResult ? 0.0 : (double)f; }

// The product and quotient are computed in double and rounded to float once, at the end. 180
// degrees therefore gives exactly the float pi, the same constant that RadToDegFloat divides by.
inline float DegToRadFloat(float degrees) { return (float)((double)degrees * MATH_PI_FLOAT / 180.0); }
inline float RadToDegFloat(float radians) { return (float)((double)radians * 180.0 / MATH_PI_FLOAT); }

// ---- rounding and elementary functions ----

DATA_BUILTIN(F_Abs) { SetReal(result, std::fabs(Arg_Real(args, 0))); }

// With the default rounding mode, 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. Passing through an
// integer also turns the -0.0 that nearbyint returns for -0.4 into plain 0.
DATA_BUILTIN(F_Round) {
  // Round-to-nearest-even through a 32-bit integer, as the hardware conversion does.
  SetReal(result, (double)Crt_DoubleToInt32(std::nearbyint(Arg_Real(args, 0))));
}

DATA_BUILTIN(F_Floor) { SetReal(result, std::floor(Arg_Real(args, 0))); }
DATA_BUILTIN(F_Ceil) { SetReal(result, std::ceil(Arg_Real(args, 0))); }

DATA_BUILTIN(F_Sign) {
  double x = Arg_Real(args, 0);
  // -0.0 compares equal to 0.0 and gives 0. NaN fails both comparisons and so takes the last
  // branch.
  SetReal(result, x > 0.0 ? 1.0 : (x == 0.0 ? 0.0 : -1.0));
}

DATA_BUILTIN(F_Frac) {
  double x = Arg_Real(args, 0);
  // Truncation goes towards zero, so the fraction keeps the sign of the argument: 2.75 gives 0.75
  // and -2.75 gives -0.75.
  SetReal(result, x - std::trunc(x));
}

DATA_BUILTIN(F_Sqrt) {
  double x = Arg_Real(args, 0);
  // Only values below zero are refused; the early return then leaves result untouched. NaN fails
  // this test and goes on to std::sqrt, which returns NaN.
  if (x < 0.0) {
    Error_ShowRuntime("Cannot apply sqrt to negative number.", false);
    return;
  }
  SetReal(result, std::sqrt(x));
}

DATA_BUILTIN(F_Sqr) {
  double x = Arg_Real(args, 0);
  SetReal(result, x * x);
}

DATA_BUILTIN(F_Exp) { SetReal(result, std::exp(Arg_Real(args, 0))); }
// Unlike F_Sqrt, the logarithms have no domain check of their own and return whatever the C
// library gives, such as NaN for a negative argument.
DATA_BUILTIN(F_Ln) { SetReal(result, std::log(Arg_Real(args, 0))); }
// The quotient of two rounded logarithms can differ from std::log2 in the last bits, so swapping
// the two can change results that scripts compare exactly.
DATA_BUILTIN(F_Log2) { SetReal(result, std::log(Arg_Real(args, 0)) / std::log(2.0)); }
DATA_BUILTIN(F_Log10) { SetReal(result, std::log10(Arg_Real(args, 0))); }
DATA_BUILTIN(F_Power) { SetReal(result, std::pow(Arg_Real(args, 0), Arg_Real(args, 1))); }
// The base is argument 0 and the value is argument 1: logn(2, 8) is ln 8 / ln 2, which is 3 up to
// rounding.
DATA_BUILTIN(F_Logn) { SetReal(result, std::log(Arg_Real(args, 1)) / std::log(Arg_Real(args, 0))); }

// ---- trigonometry (single precision) ----

DATA_BUILTIN(F_Sin) { SetReal(result, SmallResultRule((float)std::sin((double)Arg_Float(args, 0)))); }
// These functions take a float argument, call the double routine, round its result to float and
// only then apply SmallResultRule. The final conversion back to double adds no precision.
DATA_BUILTIN(F_Cos) { SetReal(result, SmallResultRule((float)std::cos((double)Arg_Float(args, 0)))); }
DATA_BUILTIN(F_Tan) { SetReal(result, SmallResultRule((float)std::tan((double)Arg_Float(args, 0)))); }
DATA_BUILTIN(F_DSin) { SetReal(result, SmallResultRule((float)std::sin((double)DegToRadFloat(Arg_Float(args, 0))))); }
// For 90 degrees the converted angle is about 1.5707964, whose cosine is about -4.4e-8. That is
// under the limit in SmallResultRule, so dcos(90) is exactly 0.
DATA_BUILTIN(F_DCos) { SetReal(result, SmallResultRule((float)std::cos((double)DegToRadFloat(Arg_Float(args, 0))))); }
DATA_BUILTIN(F_DTan) { SetReal(result, SmallResultRule((float)std::tan((double)DegToRadFloat(Arg_Float(args, 0))))); }

// The inverse sine or cosine of argument 0 as a float, or false after the
// domain message (the result stays 0).
bool InverseTrig(RValue* args, bool sine, float* out) {
  float x = Arg_Float(args, 0);
  // The range test is negated so that NaN, which fails both comparisons, is refused along with
  // values outside -1 to 1.
  if (!(x >= -1.0f && x <= 1.0f)) {
    Error_ShowRuntime(sine ? "Error in function arcsin()." : "Error in function arccos().", false);
    // On this path *out is not written, so callers may read their variable only after a true
    // answer.
    return false;
  }
  *out = (float)(sine ? std::asin((double)x) : std::acos((double)x));
  return true;
}

DATA_BUILTIN(F_ArcSin) {
  float r;
  if (InverseTrig(args, true, &r)) SetReal(result, SmallResultRule(r));
}
DATA_BUILTIN(F_ArcCos) {
  float r;
  if (InverseTrig(args, false, &r)) SetReal(result, SmallResultRule(r));
}
DATA_BUILTIN(F_DArcSin) {
  float r;
  // The small-result rule comes after the conversion, so its limit counts in degrees here. For
  // 0.000001, arcsin returns 0, while darcsin gets about 0.0000573 degrees, which is above the
  // limit and is kept.
  if (InverseTrig(args, true, &r)) SetReal(result, SmallResultRule(RadToDegFloat(r)));
}
DATA_BUILTIN(F_DArcCos) {
  float r;
  // For -1 the arc cosine rounds to the float pi, and since RadToDegFloat divides by that same
  // value the result is exactly 180.
  if (InverseTrig(args, false, &r)) SetReal(result, SmallResultRule(RadToDegFloat(r)));
}
DATA_BUILTIN(F_ArcTan) { SetReal(result, SmallResultRule((float)std::atan((double)Arg_Float(args, 0)))); }
DATA_BUILTIN(F_DArcTan) {
  SetReal(result, SmallResultRule(RadToDegFloat((float)std::atan((double)Arg_Float(args, 0)))));
}
// Argument 0 is y and argument 1 is x, as in std::atan2, and the angle lies between -pi and pi.
// The value is returned without the small-result rule because F_DArcTan2 must convert it to
// degrees first.
float ArcTan2(RValue* args) { return (float)std::atan2((double)Arg_Float(args, 0), (double)Arg_Float(args, 1)); }
DATA_BUILTIN(F_ArcTan2) { SetReal(result, SmallResultRule(ArcTan2(args))); }
DATA_BUILTIN(F_DArcTan2) { SetReal(result, SmallResultRule(RadToDegFloat(ArcTan2(args)))); }

// This pair works in double throughout and has no small-result rule, but it still uses the
// single-precision pi: degtorad(180) gives 3.1415927410125732, not the double pi.
DATA_BUILTIN(F_DegToRad) { SetReal(result, Arg_Real(args, 0) * MATH_PI_FLOAT / 180.0); }
DATA_BUILTIN(F_RadToDeg) { SetReal(result, Arg_Real(args, 0) * 180.0 / MATH_PI_FLOAT); }

// ---- statistics of argument lists ----

// The index of the argument min (less) or max (!less) picks: strict
// comparison, so ties keep the earliest.
int32_t PickExtreme(RValue* args, int argc, bool less) {
  int32_t best = 0;
  // Argument 0 is read without a check, so argc must be at least 1; SetExtreme makes sure of that.
  double bestValue = Arg_Real(args, 0);
  for (int i = 1; i < argc; ++i) {
    double v = Arg_Real(args, i);
    // For min(3, 1, 1) index 1 is picked, because the second 1 is not less than the first.
    // Comparisons with NaN are false, so a NaN in a later argument is never picked, while one in
    // argument 0 is never replaced.
    if (less ? v < bestValue : v > bestValue) {
      best = i;
      bestValue = v;
    }
  }
  return best;
}

void SetExtreme(RValue& result, RValue* args, int argc, bool less) {
  if (argc <= 0) return;  // no arguments: 0
  // The chosen argument itself is handed on, not the double used for comparing, so the result need
  // not be a real.
  RValue_Copy(&result, &args[PickExtreme(args, argc, less)]);
}

DATA_BUILTIN(F_Min) { SetExtreme(result, args, argc, true); }
DATA_BUILTIN(F_Max) { SetExtreme(result, args, argc, false); }

DATA_BUILTIN(F_Mean) {
  // Returning early keeps the division below from having a zero count.
  if (argc <= 0) return;
  double sum = 0.0;
  for (int i = 0; i < argc; ++i) sum += Arg_Real(args, i);
  SetReal(result, sum / argc);
}

DATA_BUILTIN(F_Median) {
  if (argc <= 0) return;
  // The values are sorted in a copy, so the order of the script's arguments is left alone.
  std::vector<double> values((size_t)argc);
  for (int i = 0; i < argc; ++i) values[(size_t)i] = Arg_Real(args, i);
  // Ascending; values that are not numbers sort last so that the order stays
  // a strict weak order.
  std::sort(values.begin(), values.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  // With an even count this takes the upper of the two middle values and does not average them:
  // four values 1, 2, 3, 4 give index 2 and so 3. Three values give index 1. NaN values count
  // towards argc, so they move the middle upwards.
  SetReal(result, values[(size_t)(argc / 2)]);
}

DATA_BUILTIN(F_Clamp) {
  double x = Arg_Real(args, 0), low = Arg_Real(args, 1), high = Arg_Real(args, 2);
  // The lower limit is applied first and the upper limit last, so the upper one wins when the two
  // are swapped: clamp(5, 10, 3) rises to 10 and then drops to 3.
  double v = x < low ? low : x;
  SetReal(result, v > high ? high : v);
}

DATA_BUILTIN(F_Lerp) {
  double a = Arg_Real(args, 0), b = Arg_Real(args, 1), t = Arg_Real(args, 2);
  // The factor t is not limited to 0..1, so values outside it extrapolate: lerp(10, 20, 1.5) gives
  // 25.
  SetReal(result, a + t * (b - a));
}

// ---- plane geometry (single precision) ----

inline float FloatDiff(RValue* args, int to, int from) {
  // The two floats are subtracted in double and the difference is rounded once. The order is to
  // minus from, and the sign matters to F_PointDirection.
  return (float)((double)Arg_Float(args, to) - (double)Arg_Float(args, from));
}

DATA_BUILTIN(F_PointDistance) {
  // The arguments are x1, y1, x2, y2. For (0, 0) and (3, 4) the differences are 3 and 4, the sum
  // is 25 and the result 5.
  float dx = FloatDiff(args, 2, 0), dy = FloatDiff(args, 3, 1);
  // The sum is rounded to float before the root, and the root is rounded again. Dropping either
  // cast can change the last digits that scripts see.
  float sum = (float)((double)dx * dx + (double)dy * dy);
  SetReal(result, (double)(float)std::sqrt((double)sum));
}

DATA_BUILTIN(F_PointDistance3D) {
  // The first point takes arguments 0 to 2 and the second takes 3 to 5.
  float dx = FloatDiff(args, 3, 0), dy = FloatDiff(args, 4, 1), dz = FloatDiff(args, 5, 2);
  float sum = (float)((double)dx * dx + (double)dy * dy + (double)dz * dz);
  SetReal(result, (double)(float)std::sqrt((double)sum));
}

DATA_BUILTIN(F_PointDirection) {
  float dx = FloatDiff(args, 2, 0), dy = FloatDiff(args, 3, 1);
  // Vertical directions are answered directly, giving exact values without going through the
  // rounded conversion. A larger y is lower on the screen, hence 270 for down; two equal points
  // give 0.
  if (dx == 0.0f) {
    SetReal(result, dy > 0.0f ? 270.0 : (dy < 0.0f ? 90.0 : 0.0));
    return;
  }
  float a = (float)std::atan2((double)dy, (double)dx);
  // A step of (1, -1), up and to the right, gives -45 here and 45 as the result. A step of (1, 1)
  // gives 45 here and 360 - 45 = 315.
  a = RadToDegFloat(a);
  // Screen y grows downwards: turn the angle counter-clockwise on screen.
  SetReal(result, a <= 0.0f ? (double)-a : (double)(float)(360.0 - (double)a));
}

// A component just past an integer (by less than 0.0001) is that integer.
double NearIntegerRule(float v) {
  // Truncation goes towards zero, so only values slightly further from zero than an integer snap
  // to it: 2.00005 becomes 2 and -3.00005 becomes -3, but 1.99995 stays as it is.
  float whole = std::trunc(v);
  return std::fabs(v - whole) < 0.0001f ? (double)whole : (double)v;
}

DATA_BUILTIN(F_LengthDirX) {
  float length = Arg_Float(args, 0);
  float c = (float)std::cos((double)DegToRadFloat(Arg_Float(args, 1)));
  // For length 10 and direction 90 the product is about -4.4e-7, which the near-integer rule turns
  // into zero.
  SetReal(result, NearIntegerRule((float)((double)c * length)));
}

DATA_BUILTIN(F_LengthDirY) {
  float length = Arg_Float(args, 0);
  float s = (float)std::sin((double)DegToRadFloat(Arg_Float(args, 1)));
  // The sign is flipped because screen y grows downwards. Length 10 at direction 90 gives -10,
  // which is up, in agreement with F_PointDirection.
  SetReal(result, NearIntegerRule((float)-((double)s * length)));
}

DATA_BUILTIN(F_DotProduct) {
  // Unlike the normalised forms, the plain dot products read and multiply their arguments in
  // double.
  SetReal(result, Arg_Real(args, 0) * Arg_Real(args, 2) + Arg_Real(args, 1) * Arg_Real(args, 3));
}

DATA_BUILTIN(F_DotProduct3D) {
  SetReal(result, Arg_Real(args, 0) * Arg_Real(args, 3) + Arg_Real(args, 1) * Arg_Real(args, 4) +
                      Arg_Real(args, 2) * Arg_Real(args, 5));
}

// The dot product of two vectors of n float components (args[0..n-1] and
// args[n..2n-1]) divided by the product of their float lengths.
double NormalisedDot(RValue* args, int n) {
  // The arrays hold three components, so n must not exceed 3; the callers pass 2 and 3.
  float a[3], b[3];
  for (int i = 0; i < n; ++i) {
    a[i] = Arg_Float(args, i);
    b[i] = Arg_Float(args, n + i);
  }
  double dot = 0.0, sa = 0.0, sb = 0.0;
  for (int i = 0; i < n; ++i) {
    dot += (double)a[i] * b[i];
    sa += (double)a[i] * a[i];
    sb += (double)b[i] * b[i];
  }
  // Each squared length is rounded to float before its root and the root is rounded again, while
  // the dot product stays in double. For (3, 4) with itself this is 25 / (5 * 5) = 1.
  float la = (float)std::sqrt((double)(float)sa);
  float lb = (float)std::sqrt((double)(float)sb);
  return dot / ((double)la * (double)lb);
}

DATA_BUILTIN(F_DotProductNormalised) { SetReal(result, NormalisedDot(args, 2)); }
DATA_BUILTIN(F_DotProduct3DNormalised) { SetReal(result, NormalisedDot(args, 3)); }

DATA_BUILTIN(F_AngleDifference) {
  float d = (float)((double)Arg_Float(args, 0) - (double)Arg_Float(args, 1));
  // fmod keeps the sign of its first operand, so d now lies strictly between -360 and 360. Adding
  // 540, a full turn plus a half, makes it positive, and the second fmod can then only give 0 or
  // more.
  d = (float)std::fmod((double)d, 360.0);
  d = (float)((double)d + 540.0);
  d = (float)std::fmod((double)d, 360.0);
  // The result runs from -180 up to but not including 180. For 10 and 350, d goes -340, 200, 200
  // and the result is 20; swapping the arguments gives -20. Exactly opposite angles give -180.
  SetReal(result, (double)d - 180.0);
}

constexpr int16_t ANY = BUILTIN_ARGS_ANY;

// The order of this table fixes the built-in ids.
const BuiltinDef kMathGroup[] = {
    {"is_bool", F_IsBool, 1, 1},
    {"is_real", F_IsReal, 1, 1},
    {"is_string", F_IsString, 1, 1},
    {"is_array", F_IsArray, 1, 1},
    {"is_undefined", F_IsUndefined, 1, 1},
    {"is_int32", F_IsInt32, 1, 1},
    {"is_int64", F_IsInt64, 1, 1},
    {"is_ptr", F_IsPtr, 1, 1},
    {"is_vec3", F_IsVec3, 1, 1},
    {"is_vec4", F_IsVec4, 1, 1},
    {"is_matrix", F_IsMatrix, 1, 1},
    {"typeof", F_TypeOf, 1, 1},
    {"array_length_1d", F_ArrayLength1D, 1, 1},
    {"array_length_2d", F_ArrayLength2D, 2, 2},
    {"array_height_2d", F_ArrayHeight2D, 1, 1},
    {"array_get", F_ArrayGet, 2, 2},
    // The setters, array_equals, array_copy and array_get_2D report a wrong
    // count with their own texts: they accept any count and check inside.
    {"array_set", F_ArraySet, 0, ANY},
    {"array_set_pre", F_ArraySetPre, 0, ANY},
    {"array_set_post", F_ArraySetPost, 3, 3},
    {"array_get_2D", F_ArrayGet2D, 0, ANY},
    {"array_set_2D", F_ArraySet2D, 0, ANY},
    {"array_set_2D_pre", F_ArraySet2DPre, 0, ANY},
    {"array_set_2D_post", F_ArraySet2DPost, 0, ANY},
    {"array_equals", F_ArrayEquals, 0, ANY},
    {"array_create", F_ArrayCreate, 1, ANY},
    {"array_copy", F_ArrayCopy, 0, ANY},
    {"random", F_Random, 1, 1},
    {"random_range", F_RandomRange, 2, 2},
    {"irandom", F_IRandom, 1, 1},
    {"irandom_range", F_IRandomRange, 2, 2},
    {"random_use_old_version", F_RandomUseOldVersion, 1, 1},
    {"random_set_seed", F_RandomSetSeed, 1, 1},
    {"random_get_seed", F_RandomGetSeed, 0, 0},
    {"randomize", F_Randomize, 0, 0},
    {"randomise", F_Randomize, 0, 0},
    {"abs", F_Abs, 1, 1},
    {"round", F_Round, 1, 1},
    {"floor", F_Floor, 1, 1},
    {"ceil", F_Ceil, 1, 1},
    {"sign", F_Sign, 1, 1},
    {"frac", F_Frac, 1, 1},
    {"sqrt", F_Sqrt, 1, 1},
    {"sqr", F_Sqr, 1, 1},
    {"exp", F_Exp, 1, 1},
    {"ln", F_Ln, 1, 1},
    {"log2", F_Log2, 1, 1},
    {"log10", F_Log10, 1, 1},
    {"sin", F_Sin, 1, 1},
    {"cos", F_Cos, 1, 1},
    {"tan", F_Tan, 1, 1},
    {"arcsin", F_ArcSin, 1, 1},
    {"arccos", F_ArcCos, 1, 1},
    {"arctan", F_ArcTan, 1, 1},
    {"arctan2", F_ArcTan2, 2, 2},
    {"dsin", F_DSin, 1, 1},
    {"dcos", F_DCos, 1, 1},
    {"dtan", F_DTan, 1, 1},
    {"darcsin", F_DArcSin, 1, 1},
    {"darccos", F_DArcCos, 1, 1},
    {"darctan", F_DArcTan, 1, 1},
    {"darctan2", F_DArcTan2, 2, 2},
    {"degtorad", F_DegToRad, 1, 1},
    {"radtodeg", F_RadToDeg, 1, 1},
    {"power", F_Power, 2, 2},
    {"logn", F_Logn, 2, 2},
    {"min", F_Min, 0, ANY},
    {"max", F_Max, 0, ANY},
    {"min3", F_Min, 3, 3},
    {"max3", F_Max, 3, 3},
    {"mean", F_Mean, 0, ANY},
    {"median", F_Median, 0, ANY},
    {"choose", F_Choose, 0, ANY},
    {"clamp", F_Clamp, 3, 3, BUILTIN_FLAG_1},
    {"lerp", F_Lerp, 3, 3, BUILTIN_FLAG_1},
    {"real", F_Real, 1, 1},
    {"string", F_String, 1, 1},
    {"int64", F_Int64, 1, 1},
    {"ptr", F_Ptr, 1, 1},
    {"string_format", F_StringFormat, 3, 3},
    {"chr", F_Chr, 1, 1},
    {"ansi_char", F_AnsiChar, 1, 1},
    {"ord", F_Ord, 1, 1},
    {"string_length", F_StringLength, 1, 1},
    {"string_pos", F_StringPos, 2, 2},
    {"string_copy", F_StringCopy, 3, 3},
    {"string_char_at", F_StringCharAt, 2, 2},
    {"string_ord_at", F_StringOrdAt, 2, 2},
    {"string_byte_length", F_StringByteLength, 1, 1},
    {"string_byte_at", F_StringByteAt, 2, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3, 3},
    {"string_delete", F_StringDelete, 3, 3},
    {"string_insert", F_StringInsert, 3, 3},
    {"string_lower", F_StringLower, 1, 1},
    {"string_upper", F_StringUpper, 1, 1},
    {"string_repeat", F_StringRepeat, 2, 2},
    {"string_letters", F_StringLetters, 1, 1},
    {"string_digits", F_StringDigits, 1, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1, 1},
    {"string_replace", F_StringReplace, 3, 3},
    {"string_replace_all", F_StringReplaceAll, 3, 3},
    {"string_count", F_StringCount, 2, 2},
    {"string_hash_to_newline", F_StringHashToNewline, 1, 1},
    {"point_distance", F_PointDistance, 4, 4},
    {"point_direction", F_PointDirection, 4, 4},
    {"lengthdir_x", F_LengthDirX, 2, 2},
    {"lengthdir_y", F_LengthDirY, 2, 2},
    {"point_distance_3d", F_PointDistance3D, 6, 6},
    {"dot_product", F_DotProduct, 4, 4},
    {"dot_product_normalised", F_DotProductNormalised, 4, 4},
    {"dot_product_normalized", F_DotProductNormalised, 4, 4},
    {"dot_product_3d", F_DotProduct3D, 6, 6},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6, 6},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6, 6},
    {"math_set_epsilon", math_set_epsilon, 1, 1},
    {"math_get_epsilon", math_get_epsilon, 0, 0},
    {"angle_difference", F_AngleDifference, 2, 2},
};
// Catches an entry added or dropped by accident, which would shift the ids of the entries after
// it. It can't notice two entries changing places. Aliases such as randomise count as names of
// their own.
static_assert(sizeof(kMathGroup) / sizeof(kMathGroup[0]) == 116, "the math group has 116 names");

}  // namespace

// This and the getter stand outside the unnamed namespace because the header declares them for
// other files; the table above reaches them through that declaration.
void math_set_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  double e = KvGR(args, 0);
  if (!(e >= 0.0 && e < 1.0)) return;  // negative, 1 or more, NaN: ignored
  // Zero is stored as 1e-11, so math_get_epsilon returns 1e-11 after a script has set 0.
  g_MathEpsilon = e == 0.0 ? 1e-11 : e;
}

void math_get_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  result = RValue_MakeReal(g_MathEpsilon);
}

// The text built-ins scanning loops call for each character.
const BuiltinLeanDef kMathLeans[] = {{F_StringLength, F_StringLengthLean}, {F_StringCharAt, F_StringCharAtLean}};

// The functions that have a lean partner in kMathLeans also stand in kMathGroup, so both tables go
// to the registry in one call.
void Math_RegisterFunctions() { Builtins_Register(kMathGroup, kMathLeans); }
