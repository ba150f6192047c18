// Paths: the computed polyline of straight and smooth paths, open and closed,
// against an independent model; lengths, edits and transforms; the table and
// its PATH chunk reader; the built-ins; and the drawing's vertex limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "core/byte_reader.h"
#include "graphics/user_primitive.h"
#include "world/paths.h"
#include "world/room_services.h"

namespace {

// The path positions as the path's rules describe them: the smooth curve
// subdivided recursively, the lengths summed, the point at a fraction found
// by bisection over the running lengths.
const char* kPathModel = R"PY(
import bisect, math, sys

def mid(a, b): return tuple((a[i] + b[i]) / 2 for i in range(3))

def subdivide(out, depth, s, c, e):
    if depth <= 0: return
    m = tuple((s[i] + 2 * c[i] + e[i]) / 4 for i in range(3))
    if (c[0] - s[0]) ** 2 + (c[1] - s[1]) ** 2 > 16: subdivide(out, depth - 1, s, mid(s, c), m)
    out.append(m)
    if (c[0] - e[0]) ** 2 + (c[1] - e[1]) ** 2 > 16: subdivide(out, depth - 1, m, mid(c, e), e)

def computed(kind, closed, precision, pts):
    n = len(pts)
    if kind != 1:
        return pts + ([pts[0]] if closed and n else [])
    if n == 0: return []
    out = [] if closed else [pts[0]]
    for i in range(1, (n if closed else n - 2) + 1):
        p, c, e = pts[(i - 1) % n], pts[i % n], pts[(i + 1) % n]
        subdivide(out, precision, mid(p, c), c, mid(c, e))
    if closed:
        return out + [out[0]] if out else list(pts)
    return out + [pts[-1]]

def position(out, dist, t):
    if not out: return (0.0, 0.0, 100.0)
    if len(out) == 1 or dist[-1] == 0 or t <= 0: return out[0]
    if t >= 1: return out[-1]
    d = dist[-1] * t
    i = min(bisect.bisect_right(dist, d) - 1, len(out) - 2)
    span = dist[i + 1] - dist[i]
    if span == 0: return out[i]
    f = (d - dist[i]) / span
    return tuple(out[i][k] + (out[i + 1][k] - out[i][k]) * f for k in range(3))

lines = sys.stdin.read().split('\n')
fractions = [float(v) for v in lines[0].split()]
for line in lines[1:]:
    if not line.strip(): continue
    v = line.split()
    kind, closed, precision, n = int(v[0]), int(v[1]), int(v[2]), int(v[3])
    pts = [tuple(float(x) for x in v[4 + 3 * i: 7 + 3 * i]) for i in range(n)]
    out = computed(kind, closed, precision, pts)
    dist = [0.0]
    for i in range(1, len(out)):
        dist.append(dist[-1] + math.hypot(out[i][0] - out[i - 1][0], out[i][1] - out[i - 1][1]))
    print(len(out), repr(dist[-1]), ' '.join('%r %r %r' % position(out, dist, t) for t in fractions))
)PY";

// One path's settings and control points, kept apart from CPath so that the same values can go to
// the Python model as text and to the real path through MakePath. Braced cases below rely on the
// field order: kind (0 straight, 1 smooth), closed, precision, points.
struct PathCase {
  int32_t kind;
  bool closed;
  int32_t precision;
  std::vector<PathControlPoint> points;
};

// Builds through the public setters, so their limits apply. A precision above 8 would be cut to 8
// here but not in the model, which is why the compared cases stay within 0 to 8.
CPath MakePath(const PathCase& c) {
  CPath path;
  path.SetKind(c.kind);
  path.SetClosed(c.closed);
  path.SetPrecision(c.precision);
  for (const PathControlPoint& p : c.points) path.AddPoint(p.x, p.y, p.speed);
  return path;
}

// The path table is global, so it is emptied before and after each test. The tests count on this
// when they expect the first added path to have index 0.
class PathTableTest : public ::testing::Test {
 protected:
  void SetUp() override { Path_FreeAll(); }
  void TearDown() override { Path_FreeAll(); }
  harness::ErrorCapture errors_;
};

TEST(PathComputeTest, PositionsMatchTheModelForStraightAndSmoothOpenAndClosedPaths) {
  // A fixed seed makes a failing case number point to the same path on the next run.
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f), speed(20.0f, 300.0f);
  std::vector<PathCase> cases;
  for (int32_t kind : {0, 1}) {
    for (bool closed : {false, true}) {
      // The small sizes are the special ones. For an open smooth path the model's loop over inner
      // points is empty at n = 1 and 2 and runs once at n = 3; for a closed one the neighbours
      // wrap round by modulo.
      for (int32_t n : {1, 2, 3, 4, 7, 12}) {
        // 0 stops the subdivision before it adds a point, and 8 is the highest precision a path
        // keeps.
        for (int32_t precision : {0, 1, 4, 8}) {
          if (kind == 0 && precision != 4) continue;  // straight paths do not subdivide
          PathCase c{kind, closed, precision, {}};
          // A braced list is evaluated left to right, so the draws go to x, y and speed in that
          // order.
          for (int32_t i = 0; i < n; ++i) c.points.push_back({coordinate(random), coordinate(random), speed(random)});
          cases.push_back(c);
        }
      }
    }
  }
  // The values outside 0 to 1 check the clamping: -0.5 must give the first computed point and 1.5
  // the last. The loop adds 0.005 to 0.995, for 203 fractions in all.
  std::vector<double> fractions = {-0.5, 0.0, 1.0, 1.5};
  for (int32_t i = 1; i < 200; ++i) fractions.push_back(i / 200.0);
  std::ostringstream input;
  // Nine significant digits bring a float back exactly, so the model starts from the same
  // coordinates as the path.
  input.precision(9);
  for (double t : fractions) input << t << ' ';
  input << '\n';
  for (const PathCase& c : cases) {
    // The bool prints as 0 or 1, which the model reads with int().
    input << c.kind << ' ' << c.closed << ' ' << c.precision << ' ' << c.points.size();
    for (const PathControlPoint& p : c.points) input << ' ' << p.x << ' ' << p.y << ' ' << p.speed;
    input << '\n';
  }
  const std::vector<std::string> model = oracle::RunPython(kPathModel, input.str());
  // The model prints one line for each of the 60 cases (12 straight, 48 smooth). Stop on a
  // mismatch, since model[k] is indexed below.
  ASSERT_EQ(model.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k) + (cases[k].kind ? " smooth" : " straight") +
                 (cases[k].closed ? " closed" : " open") + " n=" + std::to_string(cases[k].points.size()) +
                 " precision=" + std::to_string(cases[k].precision));
    const CPath path = MakePath(cases[k]);
    // A line holds the point count, the length, then x, y and speed for each fraction. The values
    // carry no labels, so they must be read in the order in which the fractions were sent.
    std::istringstream line(model[k]);
    size_t count = 0;
    double length = 0;
    line >> count >> length;
    EXPECT_EQ(path.ComputedPoints().size(), count);
    // The tolerance grows with the length: 2000 pixels may be off by 2, while a length below 1 may
    // be off by 0.001.
    EXPECT_NEAR(path.GetLength(), length, 1e-3 * std::max(1.0, length));
    for (double t : fractions) {
      double x, y, s;
      line >> x >> y >> s;
      const PathControlPoint at = path.GetPosition(t);
      EXPECT_NEAR(at.x, x, 0.02) << "t=" << t;
      EXPECT_NEAR(at.y, y, 0.02) << "t=" << t;
      EXPECT_NEAR(at.speed, s, 0.02) << "t=" << t;
    }
  }
}

// Small paths whose results can be worked out by hand, covering the branches where computing stops
// early or a length of 0 would otherwise be a divisor.
TEST(PathComputeTest, EdgeCasesOfComputingAndLengths) {
  // A closed straight square of side 100.
  const CPath square = MakePath({0, true, 4, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}});
  // Four corners and the first one again to close the loop, which gives four sides of 100.
  EXPECT_EQ(square.ComputedPoints().size(), 5u);
  EXPECT_FLOAT_EQ(square.GetLength(), 400);
  EXPECT_FLOAT_EQ(square.GetTime(), 400);  // at normal speed the time is the length
  // Half way along a two-point line: the speed half way too.
  const CPath line = MakePath({0, false, 4, {{0, 0, 100}, {100, 0, 200}}});
  const PathControlPoint half = line.GetPosition(0.5);
  EXPECT_FLOAT_EQ(half.x, 50);
  EXPECT_FLOAT_EQ(half.y, 0);
  EXPECT_FLOAT_EQ(half.speed, 150);
  // Speeds are percentages. The mean of 100 and 200 is 150, so 100 pixels take 100 / 1.5, about
  // 66.7.
  EXPECT_FLOAT_EQ(line.GetTime(), 100 / 1.5f);
  // A smooth open path of two points is that line.
  const CPath smoothLine = MakePath({1, false, 8, {{0, 0, 100}, {100, 0, 200}}});
  // With no control point between the ends there is no corner to round, so only the ends remain.
  EXPECT_EQ(smoothLine.ComputedPoints().size(), 2u);
  EXPECT_FLOAT_EQ(smoothLine.GetLength(), 100);
  // Precision 0 keeps only the first and last control points of an open
  // smooth path; a closed one keeps its control points as they are.
  const CPath coarse = MakePath({1, false, 0, {{0, 0, 100}, {50, 80, 100}, {100, 0, 100}}});
  // The middle point (50, 80) is gone, so index 1 is already the last control point.
  ASSERT_EQ(coarse.ComputedPoints().size(), 2u);
  EXPECT_FLOAT_EQ(coarse.ComputedPoints()[1].x, 100);
  const CPath coarseLoop = MakePath({1, true, 0, {{0, 0, 100}, {50, 80, 100}, {100, 0, 100}}});
  // Three and not four: in this case the first point is not repeated at the end, unlike the closed
  // straight square above.
  EXPECT_EQ(coarseLoop.ComputedPoints().size(), 3u);
  // All points equal: length 0, every position the first point.
  const CPath still = MakePath({1, true, 4, {{7, 9, 50}, {7, 9, 50}, {7, 9, 50}}});
  EXPECT_FLOAT_EQ(still.GetLength(), 0);
  EXPECT_FLOAT_EQ(still.GetPosition(0.7).x, 7);
  // No points at all.
  const CPath empty;
  // Without points the speed is the normal 100, not 0, as in the model's (0, 0, 100).
  EXPECT_FLOAT_EQ(empty.GetPosition(0.3).speed, 100);
}

// Each step works on the result of the one before, so the expected numbers hold only in this
// order; adding or moving an edit changes all that follow.
TEST(PathComputeTest, EditsAndTransforms) {
  CPath path = MakePath({0, false, 4, {{0, 0, 100}, {100, 0, 100}, {100, 50, 100}}});
  // The new point takes index 1 and the old point 1, (100, 0), moves up to index 2.
  path.InsertPoint(1, 50, -10, 80);
  path.InsertPoint(9, 1, 1, 1);  // past the end: nothing
  ASSERT_EQ(path.GetNumber(), 4);
  EXPECT_FLOAT_EQ(path.GetPoint(1).y, -10);
  // This puts the inserted point back on the straight line, so the length is 50 + 50 + 50 = 150.
  path.ChangePoint(1, 50, 0, 100);
  path.DeletePoint(4);  // outside: nothing
  EXPECT_FLOAT_EQ(path.GetLength(), 150);
  EXPECT_FLOAT_EQ(path.GetPoint(7).x, 0);  // outside: the zero point
  // The centre of the bounding box is (50, 25).
  path.Mirror();
  // Mirroring reflects x about 50, so 0 becomes 100; flipping then reflects y about 25, so 0
  // becomes 50.
  EXPECT_FLOAT_EQ(path.GetPoint(0).x, 100);
  path.Flip();
  EXPECT_FLOAT_EQ(path.GetPoint(0).y, 50);
  // Scaling is about the centre too: x = 100 lies 50 to its right and goes to 50 + 2 * 50 = 150.
  // Point 3, now at x = 0, goes to -50.
  path.Rescale(2, 1);
  EXPECT_FLOAT_EQ(path.GetPoint(0).x, 150);
  EXPECT_FLOAT_EQ(path.GetPoint(3).x, -50);
  path.Shift(10, 5);
  EXPECT_FLOAT_EQ(path.GetPoint(3).y, 5);
  path.Reverse();
  // The former last point comes first: -50 from the scaling plus 10 from the shift.
  EXPECT_FLOAT_EQ(path.GetPoint(0).x, -40);
  // A quarter turn about the centre (60, 30): (x, y) -> (y, -x) relative.
  CPath turn = MakePath({0, false, 4, {{0, 0, 100}, {120, 60, 100}}});
  // Point 0 lies at (-60, -30) from the centre, which turns to (-30, 60), so it ends at (30, 90).
  turn.Rotate(90);
  EXPECT_NEAR(turn.GetPoint(0).x, 60 - 30, 1e-3);
  EXPECT_NEAR(turn.GetPoint(0).y, 30 + 60, 1e-3);
  // Appending a path to itself doubles its points.
  turn.Append(&turn);
  // Only the two points present at the call are appended; a loop reading the list while it grows
  // would not end.
  EXPECT_EQ(turn.GetNumber(), 4);
  turn.Append(nullptr);
  EXPECT_EQ(turn.GetNumber(), 4);
  // A kind that is neither 0 nor 1 reads back as 0, while a precision that is too high is cut to
  // the limit.
  turn.SetKind(5);
  EXPECT_EQ(turn.GetKind(), 0);
  turn.SetPrecision(20);
  EXPECT_EQ(turn.GetPrecision(), 8);
}

// A path longer than about 4000 pixels asks for more vertices than a user
// primitive holds: the line stops at the 1001st.
class PathDrawTest : public testsupport::OffscreenDeviceTest {};

// The expected counts follow one vertex per 4 pixels plus one: 400 gives 101 and 4000 gives 1001.
// A length of 8000 would need 2001 and is cut, and a length of 1 draws nothing.
TEST_F(PathDrawTest, DrawingIsCutAtTheUserPrimitiveLimit) {
  struct Case {
    float length;
    int32_t vertices;
  } cases[] = {{400, 101}, {4000, 1001}, {8000, 1001}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const CPath path = MakePath({0, false, 4, {{0, 0, 100}, {c.length, 0, 100}}});
    GR_Draw_PrimitiveBegin(1, -1);  // a fresh primitive: a path too short to draw leaves it empty
    path.Draw(0, 0, true);
    // The vertices are counted in the primitive begun above, so the count must be read before the
    // next case begins another.
    EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), c.vertices);
  }
  // The table above writes the limit as a plain number; this fails if the constant moves away from
  // it.
  EXPECT_EQ(kUserPrimitiveMaxVertices, 1001);
}

// ---- the table and the chunk ----

TEST_F(PathTableTest, AddDeleteDuplicateAndAssign) {
  for (int i = 0; i < 4; ++i) Path_Add();
  EXPECT_TRUE(Path_Delete(3));
  EXPECT_FALSE(Path_Delete(3));
  // Slot 3 was the last one and is now empty, yet the next path gets 4: adding does not reuse a
  // deleted index, so an old index does not come to mean a new path.
  EXPECT_EQ(Path_Add(), 4);
  EXPECT_EQ(Path_Add(), 5);
  EXPECT_FALSE(Path_Exists(3));
  EXPECT_STREQ(Path_GetName(5), "__newpath5");
  EXPECT_STREQ(Path_GetName(3), "<undefined>");
  Path_Get(0)->AddPoint(1, 2, 100);
  // The point was added first so that the copy can show it. The copy also goes to the end,
  // although slot 3 is free.
  const int32_t copy = Path_Duplicate(0);
  EXPECT_EQ(copy, 6);
  EXPECT_STREQ(Path_GetName(copy), "__newpath6");
  EXPECT_FLOAT_EQ(Path_Get(copy)->GetPoint(0).y, 2);
  EXPECT_EQ(Path_Duplicate(3), -1);
  // Into the empty slot 3: a new path without a name.
  EXPECT_TRUE(Path_Assign(3, 0));
  EXPECT_TRUE(Path_Exists(3));
  EXPECT_EQ(Path_Get(3)->GetNumber(), 1);
  EXPECT_FALSE(Path_Assign(99, 0));
  // The failed delete, duplicate and assign calls so far reported nothing, only returning false or
  // -1. Check this before the self-assignment, which does report.
  EXPECT_TRUE(errors_.Empty());
  EXPECT_FALSE(Path_Assign(1, 1));
  EXPECT_NE(errors_.Reports().find("ERROR: Can not assign a path to itself!"), std::string::npos);
}

// A PATH chunk inside an image: the chunk at offset 8, records after it.
struct ChunkImage {
  // The eight bytes in front make an offset from the image's start differ from one within the
  // chunk, so mixing up the two shows. Stored offsets count from the image's start.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
  size_t chunk = 8;
  void U32(uint32_t v) { bytes.insert(bytes.end(), (uint8_t*)&v, (uint8_t*)&v + 4); }
  void F32(float v) { bytes.insert(bytes.end(), (uint8_t*)&v, (uint8_t*)&v + 4); }
  // Overwrites four bytes already there; it does not extend the vector, so at + 4 must not pass
  // its end.
  void Put(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  // Built from bytes.data(), so call it after the last change to the bytes: growth may move the
  // vector's storage.
  PackageImage Image() const { return {bytes.data(), bytes.size(), 17}; }
};

// Two slots, the second empty, the first a smooth closed path "pth_a" of
// three points with precision 3.
ChunkImage TwoSlotChunk() {
  // Resulting image: slot count at 8, slot offsets at 12 and 16, the record at 20 with its point
  // count at 36, points from 40 to 75, and the name at 76. With its end byte the image is 82 bytes
  // long.
  ChunkImage c;
  c.U32(2);
  c.U32(0);  // record offset, patched below
  // An offset of 0 marks an empty slot, which still counts as one of the two.
  c.U32(0);
  const size_t record = c.bytes.size();
  c.Put(12, (uint32_t)record);
  c.U32(0);  // name offset, patched below
  c.U32(1);
  c.U32(1);
  c.U32(3);
  c.U32(3);
  for (float v : {0.0f, 0.0f, 100.0f, 100.0f, 0.0f, 100.0f, 50.0f, 80.0f, 50.0f}) c.F32(v);
  c.Put(record, (uint32_t)c.bytes.size());
  for (char ch : std::string("pth_a")) c.bytes.push_back((uint8_t)ch);
  // This end byte is the image's last byte, so the damage test can remove it alone with one
  // pop_back.
  c.bytes.push_back(0);
  return c;
}

TEST_F(PathTableTest, TheChunkFillsTheTable) {
  const ChunkImage c = TwoSlotChunk();
  std::string error;
  // The chunk is passed from its own start, while the whole image goes along to resolve the record
  // and name offsets.
  ASSERT_TRUE(Path_Load(c.bytes.data() + c.chunk, c.bytes.size() - c.chunk, c.Image(), &error)) << error;
  EXPECT_EQ(Path_Count(), 2);
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_EQ(Path_Find("pth_a"), 0);
  EXPECT_EQ(Path_Find("PTH_A"), -1);
  const CPath* path = Path_Get(0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetKind(), 1);
  EXPECT_TRUE(path->GetClosed());
  EXPECT_EQ(path->GetPrecision(), 3);
  EXPECT_EQ(path->GetNumber(), 3);
  EXPECT_FLOAT_EQ(path->GetPoint(2).speed, 50);
  // The new path goes after the loaded slots and not into the empty slot 1.
  EXPECT_EQ(Path_Add(), 2);
}

TEST_F(PathTableTest, ADamagedChunkIsRefusedWithItsReasonAndLeavesNoPaths) {
  struct Case {
    const char* what;
    void (*damage)(ChunkImage&);
  } cases[] = {
      {"count past the chunk", [](ChunkImage& c) { c.Put(8, 1000); }},
      {"record outside the image", [](ChunkImage& c) { c.Put(12, 0x7FFFFFF0); }},
      {"name outside the image", [](ChunkImage& c) { c.Put(ReadU32(&c.bytes[12]), 0xFFFFFF00); }},
      {"name without its end", [](ChunkImage& c) { c.bytes.pop_back(); }},
      {"points past the image", [](ChunkImage& c) { c.Put(ReadU32(&c.bytes[12]) + 16, 0x40000000); }},
  };
  // Each case damages a fresh chunk in one place. The point count 0x40000000 is chosen well: at 12
  // bytes a point the size wraps to 0 in 32 bits, so a check in that width would miss it.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A path already in the table shows that a refused load empties it and does not keep the
    // earlier contents.
    Path_Add();
    ChunkImage c = TwoSlotChunk();
    k.damage(c);
    std::string error;
    EXPECT_FALSE(Path_Load(c.bytes.data() + c.chunk, c.bytes.size() - c.chunk, c.Image(), &error));
    EXPECT_NE(error.find("path chunk is damaged"), std::string::npos) << error;
    EXPECT_EQ(Path_Count(), 0);
  }
  std::string error;
  const ChunkImage tiny;
  // Two bytes cannot hold even the four-byte slot count.
  EXPECT_FALSE(Path_Load(tiny.bytes.data(), 2, tiny.Image(), &error));
}

// ---- the built-ins ----

class PathBuiltinTest : public PathTableTest {
 protected:
  void SetUp() override {
    PathTableTest::SetUp();
    int32_t id = -1;
    // The function table outlasts a single test, so the built-ins are registered only if an
    // earlier test has not done so.
    if (!Function_Find("path_exists", &id)) Path_RegisterFunctions();
  }
  static double N(const char* name, const std::vector<builtincall::Arg>& args = {}) {
    return builtincall::Number(name, args);
  }
};

TEST_F(PathBuiltinTest, QueriesAndEditsThroughTheBuiltins) {
  const double p = N("path_add");
  // Set open explicitly, because a closed path would add the way back and make the length 200.
  N("path_set_closed", {p, 0.0});
  N("path_add_point", {p, 0.0, 0.0, 100.0});
  N("path_add_point", {p, 100.0, 0.0, 50.0});
  EXPECT_EQ(N("path_exists", {p}), 1);
  EXPECT_EQ(N("path_get_number", {p}), 2);
  EXPECT_EQ(N("path_get_length", {p}), 100);
  EXPECT_NEAR(N("path_get_time", {p, 2.0}), 2 * 100 / 0.75, 1e-3);
  EXPECT_EQ(N("path_get_x", {p, 0.25}), 25);
  // Half way between the speeds 100 and 50.
  EXPECT_EQ(N("path_get_speed", {p, 0.5}), 75);
  EXPECT_EQ(N("path_get_point_x", {p, 1.0}), 100);
  EXPECT_EQ(N("path_get_point_x", {p, 5.0}), 0);  // a point past the end: 0, not -1
  N("path_set_kind", {p, 5.0});
  EXPECT_EQ(N("path_get_kind", {p}), 0);
  N("path_set_precision", {p, 20.0});
  EXPECT_EQ(N("path_get_precision", {p}), 8);
  N("path_shift", {p, 10.0, 5.0});
  EXPECT_EQ(N("path_get_y", {p, 1.0}), 5);
  RValue name = builtincall::Call("path_get_name", {p});
  // Checked first because name.str is read next, which is meaningful only for a string. The text
  // must be compared before RValue_Free releases it.
  ASSERT_EQ(name.Kind(), KIND_STRING);
  EXPECT_STREQ(name.str->text, "__newpath0");
  RValue_Free(&name);
  EXPECT_TRUE(errors_.Empty());
  EXPECT_EQ(N("path_delete", {p}), 1);
  // A deleted path gives the neutral results.
  EXPECT_EQ(N("path_get_closed", {p}), 0);
  EXPECT_EQ(N("path_get_length", {p}), -1);
  // -1 means there is no such path, whereas a missing point of an existing path gave 0 above.
  EXPECT_EQ(N("path_get_point_x", {p, 0.0}), -1);
}

TEST_F(PathBuiltinTest, MisuseReportsItsMessages) {
  const double p = N("path_add");
  struct Case {
    const char* name;
    std::vector<builtincall::Arg> args;
    std::vector<const char*> messages;
    // The built-ins' failure result, 0 in each case here. That includes path_duplicate, although
    // Path_Duplicate itself returns -1.
    double result;
  } cases[] = {
      {"path_assign", {p, p}, {"ERROR: Can not assign a path to itself!", "Error assigning a path."}, 0},
      {"path_assign", {p, 42.0}, {"Error assigning a path."}, 0},
      {"path_duplicate", {42.0}, {"Trying to duplicate non-existing path."}, 0},
      {"path_delete", {42.0}, {"Trying to delete non-existing path."}, 0},
      {"path_append", {42.0, p}, {"Appending to non-existing path.", "Appending a non-existing path."}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps an earlier case's messages from satisfying this one.
    harness::ErrorCapture errors;
    EXPECT_EQ(N(c.name, c.args), c.result);
    const std::string reports = errors.Reports();
    size_t at = 0;
    for (const char* message : c.messages) {
      // Each search starts where the previous message was found, so the order is checked as well.
      // Once one is missing, at is npos and the later searches fail too.
      at = reports.find(message, at);
      EXPECT_NE(at, std::string::npos) << message << " in order in:\n" << reports;
    }
  }
}

// Checks names, argument counts and order together, so a built-in that is added or moved must be
// changed in this list too.
TEST_F(PathBuiltinTest, TheRunRegistersItsNamesInOrder) {
  builtincall::ExpectRun(Path_RegisterFunctions,
                         {{"path_name", 1},          {"path_exists", 1},         {"path_get_name", 1},
                          {"path_get_length", 1},    {"path_get_time", 2},       {"path_get_kind", 1},
                          {"path_get_closed", 1},    {"path_get_precision", 1},  {"path_get_number", 1},
                          {"path_get_point_x", 2},   {"path_get_point_y", 2},    {"path_get_point_speed", 2},
                          {"path_get_x", 2},         {"path_get_y", 2},          {"path_get_speed", 2},
                          {"path_set_kind", 2},      {"path_set_closed", 2},     {"path_set_precision", 2},
                          {"path_add", 0},           {"path_duplicate", 1},      {"path_assign", 2},
                          {"path_append", 2},        {"path_delete", 1},         {"path_add_point", 4},
                          {"path_insert_point", 5},  {"path_change_point", 5},   {"path_delete_point", 2},
                          {"path_clear_points", 1},  {"path_reverse", 1},        {"path_mirror", 1},
                          {"path_flip", 1},          {"path_rotate", 2},         {"path_rescale", 3},
                          {"path_shift", 3}});
  // These two are neighbours in the list, where the flag changes from 0 to 1. The lookups are
  // asserted because an index left at -1 would read before the table.
  int32_t first = -1, last = -1;
  ASSERT_TRUE(Function_Find("path_get_speed", &first));
  ASSERT_TRUE(Function_Find("path_set_kind", &last));
  EXPECT_EQ(g_BuiltinFunctions[first].flag, 0);
  EXPECT_EQ(g_BuiltinFunctions[last].flag, 1);
}

}  // namespace
