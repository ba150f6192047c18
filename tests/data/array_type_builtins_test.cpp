// Kind tests and array built-ins: lengths, reads and writes through shared
// records, the fatal messages, equality and copies (inside one array too).
#include <gtest/gtest.h>

#include "builtin_harness.h"

using harness::Array;
using harness::Call;
using harness::Value;

namespace {

// The payload is all zero, so kinds that hold a pointer hold null here, and only the kind tag
// tells the values apart.
Value OfKind(uint32_t kind) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = kind;
  return Value::Raw(v);
}

// Reads the number field of each element in the first row, so it suits rows of numbers only. A
// value that is not an array, or an array without rows, gives an empty vector.
std::vector<double> Row0(const Value& a) {
  std::vector<double> out;
  if (a.Kind() != KIND_ARRAY || !a.v.arr || a.v.arr->rowCount == 0) return out;
  const ArrayRow& row = a.v.arr->rows[0];
  for (int32_t i = 0; i < row.length; ++i) out.push_back(row.elements[i].val);
  return out;
}

TEST(KindBuiltins, EachTestMatchesOneKind) {
  const struct {
    const char* name;
    uint32_t kind;
  } tests[] = {{"is_real", KIND_NUMBER}, {"is_string", KIND_STRING}, {"is_array", KIND_ARRAY},
               {"is_ptr", KIND_PTR},     {"is_vec3", KIND_VEC3},     {"is_undefined", KIND_UNDEFINED},
               {"is_int32", KIND_INT32}, {"is_vec4", KIND_VEC4},     {"is_matrix", KIND_VEC44},
               {"is_int64", KIND_INT64}, {"is_bool", KIND_BOOL}};
  // Strings and arrays are absent here, so is_string and is_array must answer 0 throughout the
  // grid; their positive cases follow with real values. KIND_NULL matches none of the tests.
  const uint32_t kinds[] = {KIND_NUMBER, KIND_PTR, KIND_VEC3, KIND_UNDEFINED, KIND_INT32, KIND_VEC4,
                            KIND_VEC44,  KIND_INT64, KIND_BOOL, KIND_NULL};
  for (const auto& t : tests) {
    for (uint32_t kind : kinds) {
      Value r = Call(t.name, {OfKind(kind)});
      // The answer is a number, 1 or 0, and not a value of the bool kind.
      EXPECT_EQ(r.Kind(), KIND_NUMBER);
      EXPECT_EQ(r.Real(), kind == t.kind ? 1 : 0) << t.name << " of kind " << kind;
    }
  }
  EXPECT_EQ(Call("is_string", {"x"}).Real(), 1);
  EXPECT_EQ(Call("is_array", {Array({1})}).Real(), 1);
  // A number carrying a container mark is not a plain number.
  RValue marked = RValue_MakeReal(1);
  marked.kind |= DS_MARK_LIST;
  EXPECT_EQ(Call("is_real", {Value::Raw(marked)}).Real(), 0);
}

TEST(KindBuiltins, TypeOfNamesTheKind) {
  EXPECT_EQ(Call("typeof", {1}).Text(), "number");
  EXPECT_EQ(Call("typeof", {"a"}).Text(), "string");
  EXPECT_EQ(Call("typeof", {OfKind(KIND_INT64)}).Text(), "int64");
  EXPECT_EQ(Call("typeof", {OfKind(KIND_BOOL)}).Text(), "bool");
  EXPECT_EQ(Call("typeof", {OfKind(KIND_UNSET)}).Text(), "unknown");
}

// A size beyond 67,108,864 elements is refused at once, filled or not:
// undefined and one line naming the size, before anything is made.
TEST(ArrayBuiltins, CreateRefusesASizeBeyondItsBoundWithALine) {
  harness::RunSettings settings;
  settings.Headless();
  harness::ErrorCapture capture;
  // 67108865 is one past the bound. 1e13 does not fit in 32 bits, and the line must still name it
  // in full.
  const struct {
    std::initializer_list<Value> args;
    const char* line;
  } cases[] = {
      {{3e8, 0}, "array_create: a size of 300000000 elements is beyond the most an array is made with (67108864)"},
      {{3e8}, "array_create: a size of 300000000 elements is beyond the most"},
      {{67108865}, "array_create: a size of 67108865 elements is beyond the most"},
      {{1e13, "x"}, "array_create: a size of 10000000000000 elements is beyond the most"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Compared with the count before the call, because the first two cases name the same size and
    // share one capture.
    const size_t before = capture.ReportCount(c.line);
    Value refused = Call("array_create", c.args);
    EXPECT_EQ(refused.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(capture.ReportCount(c.line), before + 1);
  }
  // An ordinary size still works after the refusals, and none of them was reported as fatal.
  EXPECT_EQ(Call("array_length_1d", {Call("array_create", {1000, 1})}).Real(), 1000);
  EXPECT_TRUE(capture.Fatal().empty());
}

TEST(ArrayBuiltins, CreateAndMeasure) {
  Value a = Call("array_create", {3});
  EXPECT_EQ(Row0(a), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(Call("array_height_2d", {a}).Real(), 1);
  Value s = Call("array_create", {2, "hi"});
  ASSERT_EQ(s.v.arr->rows[0].length, 2);
  EXPECT_EQ(s.v.arr->rows[0].elements[0].str, s.v.arr->rows[0].elements[1].str);  // shared text
  // Size 0 makes an array with no row at all, so its height is 0 and not 1.
  Value empty = Call("array_create", {0});
  EXPECT_EQ(Call("array_length_1d", {empty}).Real(), 0);
  EXPECT_EQ(Call("array_height_2d", {empty}).Real(), 0);
  // Measuring something that is not an array, or a row outside the array, gives 0.
  EXPECT_EQ(Call("array_length_1d", {5}).Real(), 0);
  EXPECT_EQ(Call("array_length_2d", {a, -1}).Real(), 0);
  EXPECT_EQ(Call("array_length_2d", {a, 99}).Real(), 0);
  EXPECT_EQ(Call("array_length_2d", {a, 0}).Real(), 3);
}

TEST(ArrayBuiltins, WritesReachTheSharedRecord) {
  Value a = Array({1, 2, 3});
  Value alias = a;  // the same record
  // Writing index 10 of a three-element row grows it to 11 and fills indexes 3 to 9 with 0.
  Call("array_set", {a, 10, 1});
  EXPECT_EQ(Row0(alias), (std::vector<double>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 1}));
  // Writing to row 2 of a one-row array brings the height to 3.
  Call("array_set_2D", {a, 2, 1, 7});
  EXPECT_EQ(Call("array_height_2d", {alias}).Real(), 3);
  EXPECT_EQ(Call("array_get_2D", {alias, 2, 1}).Real(), 7);
  // A flat index is row × 32000 + column, so 64001 is 2 × 32000 + 1: row 2, column 1.
  EXPECT_EQ(Call("array_get", {alias, 64001}).Real(), 7);  // the flat index
  EXPECT_EQ(Call("array_get_2D", {a, 0, 1}).Real(), Call("array_get", {a, 1}).Real());
  EXPECT_EQ(Call("array_get_2D", {a, 5, 5}).Real(), 0);
  // A negative flat index names no element: nothing is stored.
  Call("array_set", {a, -5, 9});
  EXPECT_EQ(Call("array_length_1d", {a}).Real(), 11);
  // The pre forms return the value just stored, the post forms the one it replaced.
  EXPECT_EQ(Call("array_set_pre", {a, 0, 4}).Real(), 4);
  Value post = Array({4});
  EXPECT_EQ(Call("array_set_post", {post, 0, 9}).Real(), 4);
  EXPECT_EQ(Row0(post), (std::vector<double>{9}));
  // Element 3 is created by this write, and the old value reported for it is 0.
  EXPECT_EQ(Call("array_set_2D_post", {post, 0, 3, 1}).Real(), 0);  // did not exist
  EXPECT_EQ(Call("array_set_2D_pre", {post, 0, 1, 5}).Real(), 5);
}

TEST(ArrayBuiltins, FatalMessages) {
  Value a = Array({1, 2, 3});
  // Index 32000 splits into row 1, column 0; the array has one row, so the message gives -1 as the
  // length of the missing row. For array_set the array check comes before the argument count: {5,
  // 0} is wrong in both ways and reports the first. The pre forms report under the plain name,
  // while array_set_post has its own text for a value that is not an array.
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* message;
  } cases[] = {
      {"array_get", {a, 5}, "array_get :: Index [0,5] out of range [1,3]"},
      {"array_get", {a, 32000}, "array_get :: Index [1,0] out of range [1,-1]"},
      {"array_set", {5, 0, 1}, "array_set :: argument 0 is not an array"},
      {"array_set", {a, 0}, "array_set :: takes 3 arguments"},
      {"array_set", {5, 0}, "array_set :: argument 0 is not an array"},
      {"array_set_pre", {a, 0, 1, 2}, "array_set :: takes 3 arguments"},
      {"array_set_2D", {a, 0, 1}, "array_set_2d :: takes 4 arguments"},
      {"array_set_2D_post", {"x", 0, 1, 2}, "array_set_2d :: argument 0 is not an array"},
      {"array_set_post", {5, 0, 1}, "trying to index a variable which is not an array"},
      {"array_equals", {a}, "array_equals :: takes 2 arguments"},
      {"array_equals", {a, 1}, "array_equals :: argument 1 is not an array"},
      {"array_equals", {1, a}, "array_equals :: argument 0 is not an array"},
      {"array_copy", {a, 0, a, 0}, "array_copy :: takes 5 arguments"},
      {"array_copy", {a, 0, 1, 0, 1}, "array_copy :: argument 2 is not an array"},
      {"array_copy", {1, 0, a, 0, 1}, "array_copy :: argument 0 is not an array"},
  };
  for (Case& c : cases) {
    // A new collector for each case, so the single message expected below belongs to this call.
    harness::Errors errors;
    harness::CallWith(c.name, c.args);
    // Stops the test when nothing was reported, since the next line reads the first message.
    ASSERT_EQ(errors.fatal.size(), 1u) << c.name;
    EXPECT_EQ(errors.fatal[0], c.message) << c.name;
  }
  harness::Errors errors;
  EXPECT_EQ(Call("array_get", {7, 0}).Kind(), KIND_UNDEFINED);  // not an array: no message
  // A missing column argument gives 0 and no fatal message, unlike the short calls in the table.
  EXPECT_EQ(Call("array_get_2D", {a, 0}).Real(), 0);
  EXPECT_TRUE(errors.fatal.empty());
}

TEST(ArrayBuiltins, Equals) {
  Value r = Call("array_equals", {Array({1, "t"}), Array({1, "t"})});
  EXPECT_EQ(r.Kind(), KIND_BOOL);
  EXPECT_EQ(r.Real(), 1);
  EXPECT_EQ(Call("array_equals", {Array({1}), Array({1, 0})}).Real(), 0);
  EXPECT_EQ(Call("array_equals", {Array({1}), Array({1.000001})}).Real(), 1);  // within the epsilon
  EXPECT_EQ(Call("array_equals", {Array({1}), Array({1.1})}).Real(), 0);
  Value two = Array({1});
  // Adds a second row. The first rows still match, so only the number of rows makes the two arrays
  // differ.
  Call("array_set_2D", {two, 1, 0, 1});
  EXPECT_EQ(Call("array_equals", {Array({1}), two}).Real(), 0);
}

TEST(ArrayBuiltins, Copy) {
  // A copy stops at the end of the source: 3 elements asked of {1, 2} leave the third 9 in place,
  // and the huge length from index 1 of {5, 6} copies only the 6. Writing past the end of dest
  // fills the gap with 0. The inside cases overlap: upwards, a plain front-to-back copy would
  // spread the first element and give {1, 1, 1, 1}.
  struct Case {
    const char* what;
    std::vector<double> dest;
    int di;
    std::vector<double> src;  // empty: copy inside dest
    int si;
    int n;
    std::vector<double> expected;
  } cases[] = {
      {"shorter source", {9, 9, 9}, 0, {1, 2}, 0, 3, {1, 2, 9}},
      {"grows dest", {9}, 2, {1, 2}, 0, 2, {9, 0, 1, 2}},
      {"inside, upwards", {1, 2, 3, 4}, 1, {}, 0, 3, {1, 1, 2, 3}},
      {"inside, downwards", {1, 2, 3, 4}, 0, {}, 1, 3, {2, 3, 4, 4}},
      {"zero length", {1, 2}, 0, {5}, 0, 0, {1, 2}},
      {"huge length", {1, 2}, 0, {5, 6}, 1, 2000000000, {6, 2}},
  };
  for (const Case& c : cases) {
    Value dest = Array({});
    for (size_t i = 0; i < c.dest.size(); ++i) {
      Value e(c.dest[i]);
      RValue_ArraySet(&dest.v, &e.v, (int32_t)i);
    }
    // Sharing dest's record makes source and destination the same array; a case with a source of
    // its own replaces this below.
    Value src = dest;
    if (!c.src.empty()) {
      src = Array({});
      for (size_t i = 0; i < c.src.size(); ++i) {
        Value e(c.src[i]);
        RValue_ArraySet(&src.v, &e.v, (int32_t)i);
      }
    }
    Call("array_copy", {dest, c.di, src, c.si, c.n});
    EXPECT_EQ(Row0(dest), c.expected) << c.what;
  }
}


// A copy between two arrays stores each element as it reads it; a nested
// array that nobody owns comes out held once more and marked as owned (by no
// holder, so every holder copies it before a write), and a string held once
// more, as a copy inside one array leaves them.
TEST(ArrayBuiltins, CopyBetweenArraysLeavesNestedValuesAsACopyInsideOne) {
  struct Outcome {
    int32_t nestedCount;
    bool nestedOwned;
    int32_t textCount;
    std::vector<double> nestedRow;
  };
  // Does the same copy twice over: into a separate array when apart is true, otherwise into the
  // holder itself. Both runs end with the nested array and the text held in two elements, so their
  // counts can be compared.
  auto run = [](bool apart) {
    Value nested = Array({7, 8});
    Value text("t");
    Value holder = Array({});
    RValue_ArraySet(&holder.v, &nested.v, 0);
    RValue_ArraySet(&holder.v, &text.v, 1);
    // Clears the owner that building the holder may have left, so an owner found afterwards was
    // set by the copy.
    holder.v.arr->rows[0].elements[0].arr->owner = nullptr;
    Value dest = apart ? Array({0, 0, 0, 0}) : holder;
    Call("array_copy", {dest, 2, holder, 0, 2});
    // Taken after the call, because inside one array element 2 does not exist until the copy grows
    // the row from 2 elements to 4.
    const RValue& copied = dest.v.arr->rows[0].elements[2];
    EXPECT_EQ(copied.Kind(), KIND_ARRAY);
    // The nested array is shared, not cloned: the copied element refers to the same record.
    EXPECT_EQ(copied.arr, nested.v.arr);
    EXPECT_EQ(dest.v.arr->rows[0].elements[3].str, text.v.str);
    // The counts are read while holder and dest are still alive, so the references in their
    // elements are included.
    return Outcome{nested.v.arr->count, nested.v.arr->owner != nullptr, text.v.str->count, Row0(nested)};
  };
  const Outcome inside = run(false), apart = run(true);
  EXPECT_EQ(apart.nestedCount, inside.nestedCount);
  EXPECT_EQ(apart.nestedOwned, inside.nestedOwned);
  EXPECT_TRUE(apart.nestedOwned);
  EXPECT_EQ(apart.textCount, inside.textCount);
  // The contents of the nested array are unchanged by being copied as an element.
  EXPECT_EQ(apart.nestedRow, (std::vector<double>{7, 8}));

  // Numbers copied over texts give the texts' references back.
  Value old("old");
  Value dest = Array({old, old, 5});
  Call("array_copy", {dest, 0, Array({1, 2}), 0, 2});
  EXPECT_EQ(Row0(dest), (std::vector<double>{1, 2, 5}));
  // Two elements of dest held this text besides the variable itself. Overwriting them must release
  // both, which leaves one reference.
  EXPECT_EQ(old.v.str->count, 1);
}

}  // namespace
