// The Math object of the script-object model: its numeric constants and its
// functions over the C library's floating-point routines. `random` draws from
// the C runtime's generator (seeded when a game is loaded and restarted), not
// from the script random generator, so its sequence repeats from run to run.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/crt_compat.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

void SetNumber(RValue& result, double value) {
  RValue_Free(&result);
  result = RValue_MakeReal(value);
}

// ToNumber of an argument. False when the call must end: the conversion
// failed (a TypeError is raised) or a script valueOf/toString left an
// exception pending (which is kept as it is).
bool ToNumberArg(RValue* arg, double* out) {
  RValue n = RValue_MakeReal(kNaN);
  int32_t rc = JS_ToNumber(&n, arg);
  if (rc != 0) {
    if (rc == 1) JS_ThrowTypeError("NoMessage");
    return false;
  }
  *out = n.val;
  return true;
}

// The reading of the one-argument functions, atan2 and round: ToNumber, then
// the number getter, which reads NaN and the infinities as 0.
bool ReadArg(RValue* arg, double* out) {
  double d = 0.0;
  if (!ToNumberArg(arg, &d)) return false;
  RValue n = RValue_MakeReal(d);
  *out = KvGR(&n, 0);
  return true;
}

// ---- one-argument functions ----

double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

// x rounded to a 32-bit integer, ties to even, as the processor's conversion
// does it: a result outside the int32 range is the "integer indefinite"
// value -2147483648.
double Round(double x) {
  double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return -2147483648.0;
  return (double)(int32_t)r;
}

template <double (*Fn)(double)>
void MathUnary(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) {
    SetNumber(result, kNaN);
    return;
  }
  double x = 0.0;
  if (!ReadArg(&args[0], &x)) return;
  SetNumber(result, Fn(x));
}

void MathAtan2(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 2) {
    SetNumber(result, kNaN);
    return;
  }
  double y = 0.0, x = 0.0;
  if (!ReadArg(&args[0], &y) || !ReadArg(&args[1], &x)) return;
  SetNumber(result, std::atan2(y, x));
}

// max (wantLarger) and min: NaN, once reached, stays unless a later NaN
// replaces it; of +0 and -0 the first stays.
void Extreme(RValue& result, int argc, RValue* args, bool wantLarger) {
  double running = wantLarger ? -kInfinity : kInfinity;
  for (int i = 0; i < argc; ++i) {
    double v = 0.0;
    if (!ToNumberArg(&args[i], &v)) return;
    if (std::isnan(v) || (wantLarger ? v > running : v < running)) running = v;
  }
  SetNumber(result, running);
}

void MathMax(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Extreme(result, argc, args, true); }
void MathMin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Extreme(result, argc, args, false); }

// y is an integer when its int32 truncation gives it back, so a y of
// magnitude 2^31 or more never counts as one.
bool IsInt32Integer(double y) { return (double)Crt_DoubleToInt32(y) == y; }
bool IsOddInteger(double y) { return IsInt32Integer(y) && (Crt_DoubleToInt32(y) & 1) != 0; }

double Power(double x, double y) {
  if (std::isnan(y)) return kNaN;
  if (y == 0.0) return 1.0;
  if (std::isnan(x)) return kNaN;
  if (std::isinf(y)) {
    double ax = std::fabs(x);
    if (ax == 1.0) return kNaN;
    bool grows = ax > 1.0;
    if (y > 0) return grows ? kInfinity : 0.0;
    return grows ? 0.0 : kInfinity;
  }
  if (std::isinf(x)) {
    if (x > 0) return y > 0 ? kInfinity : 0.0;
    bool odd = IsOddInteger(y);
    if (y > 0) return odd ? -kInfinity : kInfinity;
    return odd ? -0.0 : 0.0;
  }
  if (x == 0.0) {
    if (!std::signbit(x)) return y > 0 ? 0.0 : kInfinity;
    bool odd = IsOddInteger(y);
    if (y > 0) return odd ? -0.0 : 0.0;
    return odd ? -kInfinity : kInfinity;
  }
  if (x < 0 && !IsInt32Integer(y)) return kNaN;
  return std::pow(x, y);
}

void MathPow(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 2) {
    SetNumber(result, kNaN);
    return;
  }
  double x = 0.0, y = 0.0;
  // The exponent is converted first.
  if (!ToNumberArg(&args[1], &y) || !ToNumberArg(&args[0], &x)) return;
  SetNumber(result, Power(x, y));
}

void MathRandom(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetNumber(result, Crt_Rand() / 32767.0);
}

struct MathConstant {
  const char* name;
  double value;
};

constexpr MathConstant kConstants[] = {
    {"E", 2.718281828459045},       {"LN10", 2.302585092994046},     {"LN2", 0.6931471805599453},
    {"LOG2E", 1.4426950408889634},  {"LOG10E", 0.4342944819032518},  {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
};

struct MathFunction {
  const char* name;
  BuiltinRoutine routine;
};

constexpr MathFunction kFunctions[] = {
    {"abs", MathUnary<Abs>},     {"acos", MathUnary<Acos>}, {"asin", MathUnary<Asin>}, {"atan", MathUnary<Atan>},
    {"atan2", MathAtan2},        {"ceil", MathUnary<Ceil>}, {"cos", MathUnary<Cos>},   {"exp", MathUnary<Exp>},
    {"floor", MathUnary<Floor>}, {"log", MathUnary<Log>},   {"max", MathMax},          {"min", MathMin},
    {"pow", MathPow},            {"random", MathRandom},    {"round", MathUnary<Round>}, {"sin", MathUnary<Sin>},
    {"sqrt", MathUnary<Sqrt>},   {"tan", MathUnary<Tan>},
};

}  // namespace

void Math_Init() {
  RValue v;
  KvObjectBase* math = JS_NewObjectOfClass(v, "Math", g_JSObjectPrototype);
  // Constants and functions alike: not enumerable, not writable, not
  // configurable.
  for (const MathConstant& c : kConstants) math->AddReal(c.name, c.value, 0);
  for (const MathFunction& f : kFunctions) math->AddObject(f.name, JS_NewNativeFunction(f.routine, 0, false), 0);
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("Math", math, 0);
}
