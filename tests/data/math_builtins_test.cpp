// The math group: registration order, rounding, the single-precision rules of
// the trigonometric and plane-geometry built-ins (against numpy float32),
// statistics of argument lists, clamping and the epsilon.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_harness.h"
#include "data/ds_services.h"

using harness::Call;
using harness::Value;

namespace {

// Expected result for the logarithms of zero. Rows that use it are compared exactly instead of
// with a tolerance.
const double kInf = std::numeric_limits<double>::infinity();

TEST(MathGroup, RegistersItsNamesInTheFixedOrder) {
  harness::EnsureRegistered();
  // The whole group, one name after the other: kinds and arrays, random,
  // math, choose, clamp and lerp, texts, then geometry, the epsilon pair and
  // the angle.
  const std::vector<std::string> order = {
      "is_bool", "is_real", "is_string", "is_array", "is_undefined", "is_int32", "is_int64", "is_ptr", "is_vec3",
      "is_vec4", "is_matrix", "typeof", "array_length_1d", "array_length_2d", "array_height_2d", "array_get",
      "array_set", "array_set_pre", "array_set_post", "array_get_2D", "array_set_2D", "array_set_2D_pre",
      "array_set_2D_post", "array_equals", "array_create", "array_copy", "random", "random_range", "irandom",
      "irandom_range", "random_use_old_version", "random_set_seed", "random_get_seed", "randomize", "randomise",
      "abs", "round", "floor", "ceil", "sign", "frac", "sqrt", "sqr", "exp", "ln", "log2", "log10", "sin", "cos",
      "tan", "arcsin", "arccos", "arctan", "arctan2", "dsin", "dcos", "dtan", "darcsin", "darccos", "darctan",
      "darctan2", "degtorad", "radtodeg", "power", "logn", "min", "max", "min3", "max3", "mean", "median", "choose",
      "clamp", "lerp", "real", "string", "int64", "ptr", "string_format", "chr", "ansi_char", "ord", "string_length",
      "string_pos", "string_copy", "string_char_at", "string_ord_at", "string_byte_length", "string_byte_at",
      "string_set_byte_at", "string_delete", "string_insert", "string_lower", "string_upper", "string_repeat",
      "string_letters", "string_digits", "string_lettersdigits", "string_replace", "string_replace_all",
      "string_count", "string_hash_to_newline", "point_distance", "point_direction", "lengthdir_x", "lengthdir_y",
      "point_distance_3d", "dot_product", "dot_product_normalised", "dot_product_normalized", "dot_product_3d",
      "dot_product_3d_normalised", "dot_product_3d_normalized", "math_set_epsilon", "math_get_epsilon",
      "angle_difference"};
  // Catches a name lost or doubled while editing the list, before the longer comparison below
  // runs.
  ASSERT_EQ(order.size(), 116u);
  int32_t first;
  ASSERT_TRUE(Function_Find("is_bool", &first));
  // The loop below indexes the table directly, so the group must fit inside it, or a short
  // registration would read past the last entry.
  ASSERT_LE(first + (int32_t)order.size(), g_BuiltinFunctionCount);
  std::vector<std::string> registered;
  // Names are taken from consecutive ids starting at is_bool. One extra or missing registration in
  // the middle shifts those after it and fails the comparison, which looking up each name
  // separately wouldn't do.
  for (int32_t i = 0; i < (int32_t)order.size(); ++i) registered.push_back(g_BuiltinFunctions[first + i].name);
  EXPECT_EQ(registered, order);
  int32_t clamp;
  ASSERT_TRUE(Function_Find("clamp", &clamp));
  // The registered flag differs within the group, so one function of each setting is pinned.
  EXPECT_EQ(g_BuiltinFunctions[clamp].flag, 1);
  int32_t floorId;
  ASSERT_TRUE(Function_Find("floor", &floorId));
  EXPECT_EQ(g_BuiltinFunctions[floorId].flag, 0);
}

// One call with plain numbers and the number it must give. Anything that returns text, NaN or an
// error report is tested outside this table.
struct RealCase {
  const char* name;
  std::vector<double> args;
  double expected;
};

TEST(MathGroup, DoublePrecisionResults) {
  // Several rows fix a choice between plausible answers. An even-sized median takes the upper
  // middle, so 1, 2, 3, 4 gives 3. With swapped limits, clamp(5, 10, 0) first rises to 10 and then
  // falls to 0, so the upper limit wins. lerp doesn't stop at its ends: 0, 10 and 2 give 20.
  // degtorad and radtodeg use pi rounded to single precision.
  const RealCase cases[] = {
      {"round", {2.5}, 2},
      {"round", {3.5}, 4},
      {"round", {-2.5}, -2},
      {"round", {0.5}, 0},
      {"round", {-1.5}, -2},
      {"round", {3e9}, -2147483648.0},
      {"floor", {-1.5}, -2},
      {"ceil", {-1.5}, -1},
      {"abs", {-3}, 3},
      {"sign", {0}, 0},
      {"sign", {-0.0}, 0},
      {"sign", {-7}, -1},
      {"sign", {0.1}, 1},
      {"frac", {-3.75}, -0.75},
      {"frac", {-1.25}, -0.25},
      {"sqr", {-3}, 9},
      {"sqrt", {16}, 4},
      {"exp", {0}, 1},
      {"ln", {0}, -kInf},
      {"log2", {8}, 3},
      {"log2", {0}, -kInf},
      {"log10", {1000}, 3},
      {"logn", {2, 8}, 3},
      {"power", {2, 10}, 1024},
      {"degtorad", {180}, 3.1415927410125732},
      {"radtodeg", {3.1415927410125732}, 180},
      {"mean", {}, 0},
      {"mean", {1, 2, 6}, 3},
      {"median", {}, 0},
      {"median", {5}, 5},
      {"median", {1, 2, 3, 4}, 3},
      {"median", {4, 1, 3}, 3},
      {"clamp", {5, 10, 0}, 0},
      {"clamp", {5, 0, 10}, 5},
      {"clamp", {-5, 0, 10}, 0},
      {"lerp", {10, 20, 0.25}, 12.5},
      {"lerp", {0, 10, 2}, 20},
      {"dot_product", {1, 2, 3, 4}, 11},
      {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
      {"min", {}, 0},
      {"max", {}, 0},
      {"min3", {3, 1, 2}, 1},
      {"max3", {3, 1, 2}, 3},
  };
  for (const RealCase& c : cases) {
    std::vector<Value> args(c.args.begin(), c.args.end());
    Value r = harness::CallWith(c.name, args);
    // Checked before the value, because another kind, such as a bool, could convert to the same
    // number and pass unnoticed.
    ASSERT_EQ(r.Kind(), KIND_NUMBER) << c.name;
    // EXPECT_DOUBLE_EQ allows a few steps between neighbouring doubles and would accept the
    // largest finite number as infinity, so infinite results need exact equality.
    if (std::isinf(c.expected)) {
      EXPECT_EQ(r.Real(), c.expected) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(r.Real(), c.expected) << c.name << "(" << (c.args.empty() ? 0 : c.args[0]) << ")";
    }
  }
  // Kept out of the table because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(Call("ln", {-1}).Real()));
}

// An argument outside the domain gives a report that isn't fatal, and the call still returns 0.
// The degree variants report under the radian function's name, so darcsin(-1.5) names arcsin.
TEST(MathGroup, DomainErrorsReportAndGiveZero) {
  struct Case {
    const char* name;
    double arg;
    const char* message;
  } cases[] = {
      {"sqrt", -1, "Cannot apply sqrt to negative number."},
      {"arcsin", 1.5, "Error in function arcsin()."},
      {"darcsin", -1.5, "Error in function arcsin()."},
      {"arccos", 2, "Error in function arccos()."},
      {"darccos", 1.0001, "Error in function arccos()."},
  };
  for (const Case& c : cases) {
    // Created anew for each case, so that a message from an earlier call can't satisfy the check
    // of a later one.
    harness::Errors errors;
    Value r = Call(c.name, {c.arg});
    EXPECT_EQ(r.Real(), 0) << c.name;
    EXPECT_NE(errors.TakeReport().find(c.message), std::string::npos) << c.name;
    EXPECT_TRUE(errors.fatal.empty()) << c.name;
  }
}

// The arguments are compared as numbers, but the winner is returned as it was passed: "3" beats 5
// and stays a string. In the tie between "7" and 7 the string wins only because it comes first.
TEST(MathGroup, MinAndMaxKeepTheArgumentItself) {
  Value r = Call("min", {"3", 5});
  EXPECT_EQ(r.Kind(), KIND_STRING);
  EXPECT_EQ(r.Text(), "3");
  r = Call("max", {2, "7", 7});  // ties keep the earliest
  EXPECT_EQ(r.Kind(), KIND_STRING);
  EXPECT_EQ(r.Text(), "7");
  EXPECT_EQ(Call("min", {4, 2, 2, 9}).Real(), 2);
}

TEST(MathGroup, TrigonometryEdgeCases) {
  // Rounded to single precision, pi misses the true value slightly and its sine is about
  // -0.00000009. Results smaller than 0.00001 in size are turned into an exact 0.
  EXPECT_EQ(Call("sin", {3.141592653589793}).Real(), 0.0);  // the small-result rule
  EXPECT_EQ(Call("cos", {0}).Real(), 1.0);
  EXPECT_EQ(Call("dsin", {30}).Real(), (double)0.5f);
  EXPECT_EQ(Call("dcos", {90}).Real(), 0.0);
  // This is pi as a float widened to a double, not the closest double to pi, so the longer
  // constant would fail here.
  EXPECT_EQ(Call("arccos", {-1}).Real(), 3.1415927410125732);
  EXPECT_EQ(Call("darctan2", {1, 1}).Real(), 45.0);
}

// The y axis points down, so a target at y -10 lies at 90 degrees, and lengthdir_y(10, 90) is -10
// to match. Angle differences run from -180 up to but not including 180: for 10 and 350, -340 +
// 540 = 200, and 200 - 180 = 20. A difference of exactly 180 comes out as -180 whichever angle is
// first.
TEST(MathGroup, PlaneGeometryEdgeCases) {
  struct Case {
    const char* name;
    std::vector<double> args;
    double expected;
  } cases[] = {
      {"point_direction", {0, 0, 10, 0}, 0},
      {"point_direction", {0, 0, 0, -10}, 90},
      {"point_direction", {0, 0, -10, 0}, 180},
      {"point_direction", {0, 0, 0, 10}, 270},
      {"point_direction", {5, 5, 5, 5}, 0},
      {"point_distance", {0, 0, 3, 4}, 5},
      {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
      {"lengthdir_x", {10, 0}, 10},
      {"lengthdir_y", {10, 90}, -10},
      {"lengthdir_x", {10, 90}, 0},
      {"angle_difference", {10, 350}, 20},
      {"angle_difference", {350, 10}, -20},
      {"angle_difference", {180, 0}, -180},
      {"angle_difference", {0, 180}, -180},
      {"angle_difference", {720, 0}, 0},
      {"dot_product_normalised", {2, 0, 5, 0}, 1},
      {"dot_product_3d_normalized", {0, 3, 0, 0, 0, 4}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Value> args(c.args.begin(), c.args.end());
    EXPECT_EQ(harness::CallWith(c.name, args).Real(), c.expected) << c.name;
  }
  // A zero-length vector divides by zero.
  EXPECT_TRUE(std::isnan(Call("dot_product_normalised", {0, 0, 1, 0}).Real()));
}

// The near-integer rule cuts a tiny fraction but leaves a value just short
// of an integer alone.
TEST(MathGroup, LengthdirNearIntegerRule) {
  // cos(acos(0.300004)) * 10 is a hair above 3.00004 in float.
  double justAbove = std::acos(0.3000040) * 180.0 / 3.1415927410125732;
  // The product is about 3.00004. Its whole part is 3 and the remaining 0.00004 is under the
  // 0.0001 limit, so the fraction is dropped.
  EXPECT_EQ(Call("lengthdir_x", {10, justAbove}).Real(), 3.0);
  double justBelow = std::acos(0.2999960) * 180.0 / 3.1415927410125732;
  double r = Call("lengthdir_x", {10, justBelow}).Real();
  // Here the value is about 2.99996. Its whole part is 2 and the fraction 0.99996 is far above the
  // limit, so it stays as it is. Rounding to the nearest integer would wrongly give 3.
  EXPECT_LT(r, 3.0);
  EXPECT_GT(r, 2.9999);
}

TEST(MathGroup, Epsilon) {
  // The epsilon is global state, so it is changed through the settings object, which puts it back
  // for the tests that follow.
  harness::RunSettings settings;
  settings.MathEpsilon(1e-05);
  // Zero isn't kept as given: it is replaced by the tiny 1e-11, so the stored epsilon stays above
  // zero.
  Call("math_set_epsilon", {0});
  EXPECT_EQ(Call("math_get_epsilon").Real(), 1e-11);
  Call("math_set_epsilon", {0.25});
  // Neither 1 nor -0.5 is accepted, and both leave the 0.25 set just before in place.
  Call("math_set_epsilon", {1});
  Call("math_set_epsilon", {-0.5});
  EXPECT_EQ(Call("math_get_epsilon").Real(), 0.25);
}

// The single-precision built-ins against numpy float32 over a sweep of inputs
// (the target's libm and Python's agree on double sin/cos/atan2 for these).
TEST(MathGroup, SinglePrecisionAgainstFloat32Oracle) {
  std::vector<double> xs;
  // Gives 81 inputs from -13.2 to 16.4. The square term makes the spacing uneven and keeps the two
  // sides from mirroring each other. Exactly 1 and -1 are added below as the ends of the arcsin
  // and arccos domain.
  for (int i = -40; i <= 40; ++i) xs.push_back(i * 0.37 + 0.001 * i * i);
  xs.push_back(1.0);
  xs.push_back(-1.0);
  std::ostringstream input;
  // Seventeen significant digits are enough for a double to survive the trip through text, so both
  // sides start from the same number.
  input.precision(17);
  for (double x : xs) input << x << "\n";
  // Each f(...) marks a place where the built-in rounds to single precision, while the arithmetic
  // between them runs in double. Moving or dropping one can change the last bit, and the
  // comparison below is exact. The helpers small and near repeat the two snapping rules, and repr
  // prints enough digits to restore each result.
  const char* script = R"PY(
import sys, math
import numpy as np
f = np.float32
PI = 3.1415927410125732
def small(v):
    v = f(v)
    return 0.0 if abs(v) < f(0.00001) else float(v)
def d2r(x): return f(float(f(x)) * PI / 180.0)
def r2d(x): return f(float(f(x)) * 180.0 / PI)
def near(v):
    v = f(v); w = f(math.trunc(float(v)))
    return float(w) if abs(f(v - w)) < f(0.0001) else float(v)
def pdir(x1, y1, x2, y2):
    dx = f(float(f(x2)) - float(f(x1))); dy = f(float(f(y2)) - float(f(y1)))
    if dx == 0: return 270.0 if dy > 0 else (90.0 if dy < 0 else 0.0)
    a = f(math.atan2(float(dy), float(dx))); a = r2d(a)
    return float(-a) if a <= 0 else float(f(360.0 - float(a)))
def pdist(x1, y1, x2, y2):
    dx = f(float(f(x2)) - float(f(x1))); dy = f(float(f(y2)) - float(f(y1)))
    s = f(float(dx) * float(dx) + float(dy) * float(dy))
    return float(f(math.sqrt(float(s))))
def adiff(a, b):
    d = f(float(f(a)) - float(f(b))); d = f(math.fmod(float(d), 360.0))
    d = f(float(d) + 540.0); d = f(math.fmod(float(d), 360.0))
    return float(d) - 180.0
for line in sys.stdin:
    x = float(line); fx = float(f(x))
    out = [small(math.sin(fx)), small(math.cos(fx)), small(math.tan(fx)),
           small(math.sin(float(d2r(x) ))), small(math.cos(float(d2r(x)))), small(math.atan(fx)),
           small(r2d(f(math.atan(fx)))), small(math.atan2(fx, 1.5)),
           small(math.asin(fx)) if -1 <= fx <= 1 else 0.0,
           small(r2d(f(math.acos(fx)))) if -1 <= fx <= 1 else 0.0,
           near(float(f(math.cos(float(d2r(x))))) * float(f(7.25))),
           near(-(float(f(math.sin(float(d2r(x))))) * float(f(7.25)))),
           pdir(0.5, 0.25, x, 1.75 - x), pdist(0.5, 0.25, x, 1.75 - x), adiff(x * 40, 17.5)]
    print(" ".join(repr(v) for v in out))
)PY";
  std::string out = oracle::RunScript(oracle::Python(), script, input.str());
  std::vector<std::string> lines = oracle::Lines(out);
  // Must hold before the loop, which picks the oracle's line by the index of the input.
  ASSERT_EQ(lines.size(), xs.size());
  harness::Errors errors;  // arcsin outside -1..1 reports; those rows expect 0
  for (size_t i = 0; i < xs.size(); ++i) {
    double x = xs[i];
    std::istringstream row(lines[i]);
    std::vector<double> want;
    for (double v; row >> v;) want.push_back(v);
    ASSERT_EQ(want.size(), 15u);
    // The calls stand in the same order as the script's out list, and only the column number links
    // the two. A new column needs an entry in both places and a change to both counts of 15.
    double got[] = {
        Call("sin", {x}).Real(),          Call("cos", {x}).Real(),          Call("tan", {x}).Real(),
        Call("dsin", {x}).Real(),         Call("dcos", {x}).Real(),         Call("arctan", {x}).Real(),
        Call("darctan", {x}).Real(),      Call("arctan2", {x, 1.5}).Real(), Call("arcsin", {x}).Real(),
        Call("darccos", {x}).Real(),      Call("lengthdir_x", {7.25, x}).Real(),
        Call("lengthdir_y", {7.25, x}).Real(), Call("point_direction", {0.5, 0.25, x, 1.75 - x}).Real(),
        Call("point_distance", {0.5, 0.25, x, 1.75 - x}).Real(), Call("angle_difference", {x * 40, 17.5}).Real(),
    };
    // No tolerance is allowed: both sides round at the same steps, so any difference at all means
    // that a rounding moved.
    for (size_t k = 0; k < 15; ++k) EXPECT_EQ(got[k], want[k]) << "x=" << x << " column " << k;
  }
}

// Halves go to the even neighbour, as Python's round does; values beyond the
// 32-bit range give the integer indefinite value.
TEST(MathGroup, RoundAgainstPython) {
  std::vector<double> xs;
  // Multiples of 0.5 are exact in binary, so every odd k is a true half and tests the tie rule,
  // from -20.5 to 20.5.
  for (int k = -41; k <= 41; ++k) xs.push_back(k * 0.5);
  for (int k = 1; k <= 40; ++k) xs.push_back(k * 12345.678901 - 250000.25);
  // The limits are tested after rounding: 2147483647.4 still fits, 2147483647.5 goes to 2147483648
  // and overflows, and -2147483648.5 goes to the even -2147483648, which fits. The last input is
  // the largest double below one half, where adding 0.5 and taking the floor would wrongly give 1.
  xs.insert(xs.end(), {2147483647.4, 2147483647.5, -2147483648.5, -2147483648.4, 1e12, -1e12, 0.49999999999999994});
  std::ostringstream input;
  input.precision(17);
  for (double x : xs) input << x << "\n";
  const char* script = R"PY(
import sys
for line in sys.stdin:
    r = round(float(line))
    print(r if -2**31 <= r < 2**31 else -2**31)
)PY";
  std::vector<std::string> lines = oracle::Lines(oracle::RunScript(oracle::Python(), script, input.str()));
  ASSERT_EQ(lines.size(), xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_EQ(Call("round", {xs[i]}).Real(), std::stod(lines[i])) << "round(" << xs[i] << ")";
  }
}

}  // namespace
