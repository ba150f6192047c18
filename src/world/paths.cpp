/*
 * Turns control points into the polyline that positions are read from, and manages the table of
 * paths. The editing methods change control_ or a setting and then call Compute, which rebuilds
 * computed_, the length and the time, so GetPosition can rely on them being current. The table
 * functions work on g_Paths, whose paths and names arrays run in parallel. A path keeps its index
 * until Path_FreeAll: deleting leaves an empty slot and new paths go at the end.
 */
#include "world/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "script/error_report.h"
#include "world/room_services.h"

namespace {

// A smooth path of a package may carry any precision: past this many
// computed points subdivision stops, so that a damaged record cannot make
// the curve's doubling run away.
constexpr size_t kMaxComputedPoints = size_t{1} << 20;

// GetPoint returns a reference, so its answer for an index outside the path needs an object that
// outlives the call.
const PathControlPoint kNoPoint{};

// The distance stays 0 here and in FromControl; ComputeLengths fills it in once the whole polyline
// is there.
PathComputedPoint Midpoint(const PathComputedPoint& a, const PathComputedPoint& b) {
  return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f, 0.0f};
}

PathComputedPoint FromControl(const PathControlPoint& p) { return {p.x, p.y, p.speed, 0.0f}; }

float SquaredDistance(const PathComputedPoint& a, const PathComputedPoint& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// ---- the path record ----

void CPath::Load(const uint8_t* record) {
  // Nothing is bounds-checked here, so RecordInside must have accepted the record first. The first
  // four bytes locate the name, which Path_Load reads itself. Unlike SetPrecision, this stores the
  // precision as it comes.
  kind_ = ReadI32(record + 4) == kSmooth ? kSmooth : kStraight;
  closed_ = ReadI32(record + 8) != 0;
  precision_ = ReadI32(record + 12);
  const uint32_t count = ReadU32(record + 16);
  control_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = record + PATH_RECORD_HEADER_SIZE + PATH_RECORD_POINT_SIZE * i;
    control_[i] = {ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)};
  }
  Compute();
}

void CPath::Assign(const CPath& other) {
  kind_ = other.kind_;
  closed_ = other.closed_;
  precision_ = other.precision_;
  control_ = other.control_;
  Compute();
}

// Kind, closed flag and precision survive; Compute brings the length and time back to 0.
void CPath::ClearPoints() {
  control_ = {};
  computed_ = {};
  Compute();
}

void CPath::SetPoints(std::vector<PathControlPoint> points, int32_t kind, bool closed) {
  control_ = std::move(points);
  kind_ = kind == kSmooth ? kSmooth : kStraight;
  closed_ = closed;
  Compute();
}

void CPath::InsertPoint(int32_t n, float x, float y, float speed) {
  if (n < 0 || n > GetNumber()) return;
  control_.insert(control_.begin() + n, PathControlPoint{x, y, speed});
  Compute();
}

// The control count is a valid position for InsertPoint and means the end, so the old count is
// also the new point's index.
int32_t CPath::AddPoint(float x, float y, float speed) {
  const int32_t n = GetNumber();
  InsertPoint(n, x, y, speed);
  return n;
}

void CPath::ChangePoint(int32_t n, float x, float y, float speed) {
  if (n < 0 || n >= GetNumber()) return;
  control_[(size_t)n] = {x, y, speed};
  Compute();
}

void CPath::DeletePoint(int32_t n) {
  if (n < 0 || n >= GetNumber()) return;
  control_.erase(control_.begin() + n);
  Compute();
}

const PathControlPoint& CPath::GetPoint(int32_t n) const {
  return n >= 0 && n < GetNumber() ? control_[(size_t)n] : kNoPoint;
}

void CPath::SetKind(int32_t kind) {
  kind_ = kind == kSmooth ? kSmooth : kStraight;
  Compute();
}

void CPath::SetClosed(bool closed) {
  closed_ = closed;
  Compute();
}

void CPath::SetPrecision(int32_t precision) {
  precision_ = std::clamp(precision, 0, 8);
  Compute();
}

// Has to run after each change to the control points, kind, closed flag or precision. The lengths
// come last because they walk the finished polyline.
void CPath::Compute() {
  computed_.clear();
  if (kind_ == kSmooth)
    ComputeSmooth();
  else
    ComputeStraight();
  ComputeLengths();
}

void CPath::ComputeStraight() {
  for (const PathControlPoint& p : control_) computed_.push_back(FromControl(p));
  // Repeating the first point gives the closing side a length of its own, so that position 1 lands
  // on the start again.
  if (closed_ && !control_.empty()) computed_.push_back(FromControl(control_[0]));
}

void CPath::ComputeSmooth() {
  const int32_t n = GetNumber();
  if (n == 0) return;
  if (!closed_) computed_.push_back(FromControl(control_[0]));
  // Each curve belongs to one control point c and runs between the midpoints of the two sides
  // meeting there, so neighbouring curves join. An open path has curves for its n - 2 inner points
  // only and adds its two ends itself. A closed path has n curves, with indices wrapping: for n =
  // 4, i = 4 uses points 3, 0 and 1.
  const int32_t last = closed_ ? n : n - 2;
  for (int32_t i = 1; i <= last; ++i) {
    const PathComputedPoint p = FromControl(control_[(size_t)((i - 1) % n)]);
    const PathComputedPoint c = FromControl(control_[(size_t)(i % n)]);
    const PathComputedPoint e = FromControl(control_[(size_t)((i + 1) % n)]);
    Subdivide(precision_, Midpoint(p, c), c, Midpoint(c, e));
  }
  // A closed path without subdivision points has no first point to repeat:
  // it keeps its control points as an open path would.
  if (closed_ && !computed_.empty()) {
    computed_.push_back(computed_[0]);
  } else if (closed_) {
    ComputeStraight();
    // ComputeStraight has repeated the first point because closed_ is set; this takes the copy off
    // again.
    computed_.pop_back();
  } else {
    computed_.push_back(FromControl(control_[(size_t)n - 1]));
  }
}

// A quadratic curve from s to e with control c; its end points are not pushed.
void CPath::Subdivide(int32_t depth, const PathComputedPoint& s, const PathComputedPoint& c,
                      const PathComputedPoint& e) {
  if (depth <= 0 || computed_.size() >= kMaxComputedPoints) return;
  // The middle of the curve: s = 0, c = 8, e = 0 gives 4. It splits the curve into two of the same
  // form, whose control points are the midpoints of s and c and of c and e.
  const PathComputedPoint m{(s.x + 2.0f * c.x + e.x) / 4.0f, (s.y + 2.0f * c.y + e.y) / 4.0f,
                            (s.speed + 2.0f * c.speed + e.speed) / 4.0f, 0.0f};
  // A half is refined only while c lies more than 4 units from its outer end (16 is the square).
  // First half, m, second half is the order along the path, which the running distances need. A
  // depth of 4 gives at most 15 points per curve.
  if (SquaredDistance(c, s) > 16.0f) Subdivide(depth - 1, s, Midpoint(s, c), m);
  computed_.push_back(m);
  if (SquaredDistance(c, e) > 16.0f) Subdivide(depth - 1, m, Midpoint(c, e), e);
}

void CPath::ComputeLengths() {
  length_ = 0.0f;
  time_ = 0.0f;
  if (computed_.empty()) return;
  computed_[0].distance = 0.0f;
  for (size_t i = 1; i < computed_.size(); ++i) {
    const PathComputedPoint& a = computed_[i - 1];
    PathComputedPoint& b = computed_[i];
    const float segment = (float)std::hypot((double)b.x - a.x, (double)b.y - a.y);
    b.distance = a.distance + segment;
    length_ = b.distance;
    // Speeds are percentages, averaged over the segment: 50 units between speeds 100 and 150 take
    // 50 / 1.25 = 40.
    time_ += segment / ((a.speed + b.speed) * 0.5f / 100.0f);
  }
}

PathControlPoint CPath::GetPosition(double t) const {
  const size_t n = computed_.size();
  if (n == 0) return {0.0f, 0.0f, 100.0f};
  auto at = [this](size_t i) {
    const PathComputedPoint& p = computed_[i];
    return PathControlPoint{p.x, p.y, p.speed};
  };
  // A length of 0 means that the computed points coincide, so the first one answers for them all.
  if (n == 1 || length_ == 0.0f || t <= 0.0) return at(0);
  if (t >= 1.0) return at(n - 1);
  const double d = length_ * t;
  // Finds the segment containing d; the bound n - 2 keeps i + 1 inside the array. A position
  // exactly on a point belongs to the segment after it: with distances 0, 10, 40 and t = 0.25, d
  // is 10, i becomes 1 and f is 0.
  size_t i = 0;
  while (i < n - 2 && !(d < computed_[i + 1].distance)) ++i;
  const PathComputedPoint& a = computed_[i];
  const PathComputedPoint& b = computed_[i + 1];
  const double span = (double)b.distance - a.distance;
  if (span == 0.0) return at(i);
  const double f = (d - a.distance) / span;
  return {(float)(a.x + (b.x - a.x) * f), (float)(a.y + (b.y - a.y) * f), (float)(a.speed + (b.speed - a.speed) * f)};
}

void CPath::Reverse() {
  std::reverse(control_.begin(), control_.end());
  Compute();
}

void CPath::Shift(float dx, float dy) {
  for (PathControlPoint& p : control_) p.x += dx, p.y += dy;
  Compute();
}

PathControlPoint CPath::GetCentre() const {
  // Without control points the limits keep these values, which average to the centre (0, 0).
  float minX = 1e8f, maxX = -1e8f, minY = 1e8f, maxY = -1e8f;
  for (const PathControlPoint& p : control_) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  return {(maxX + minX) / 2.0f, (maxY + minY) / 2.0f, 0.0f};
}

void CPath::Mirror() { Rescale(-1.0f, 1.0f); }
void CPath::Flip() { Rescale(1.0f, -1.0f); }

void CPath::Rescale(float sx, float sy) {
  // Taken once before the loop, since moving points would shift the centre. With a centre at x =
  // 20 and sx = -1, a point at 30 goes to 10.
  const PathControlPoint c = GetCentre();
  for (PathControlPoint& p : control_) {
    p.x = (p.x - c.x) * sx + c.x;
    p.y = (p.y - c.y) * sy + c.y;
  }
  Compute();
}

void CPath::Rotate(float degrees) {
  const PathControlPoint c = GetCentre();
  const double r = degrees * 3.1415927 / 180.0;
  const double cs = std::cos(r), sn = std::sin(r);
  for (PathControlPoint& p : control_) {
    // Both offsets are taken before either coordinate is overwritten, as each result needs both. A
    // point 10 to the right of the centre, turned by 90 degrees, ends at y = c.y - 10, so positive
    // angles turn counter-clockwise where y grows downwards.
    const double x = p.x - c.x, y = p.y - c.y;
    p.x = (float)(cs * x + sn * y + c.x);
    p.y = (float)(cs * y - sn * x + c.y);
  }
  Compute();
}

void CPath::Append(const CPath* other) {
  if (other == nullptr || other->control_.empty()) return;
  // A vector must not be given a range of its own elements to insert, hence the copy.
  const std::vector<PathControlPoint> points = other->control_;  // other may be this path
  control_.insert(control_.end(), points.begin(), points.end());
  Compute();
}

// ---- the path table ----

namespace {

char* NewPathName(int32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "__newpath%d", index);
  // A managed copy, because names are released with MM_Free.
  return MM_CopyText(name);
}

// Appends an empty slot; returns its index.
int32_t AppendSlot() {
  // One capacity serves both arrays, so they have to grow together.
  if (g_Paths.count == g_Paths.capacity) {
    const int32_t capacity = g_Paths.capacity + 8;
    g_Paths.paths = (CPath**)MM_Realloc(g_Paths.paths, sizeof(CPath*) * (size_t)capacity);
    g_Paths.names = (char**)MM_Realloc(g_Paths.names, sizeof(char*) * (size_t)capacity);
    g_Paths.capacity = capacity;
  }
  const int32_t index = g_Paths.count++;
  g_Paths.paths[index] = nullptr;
  g_Paths.names[index] = nullptr;
  return index;
}

// Whether the record at offset lies inside the image with its name and points.
bool RecordInside(const PackageImage& image, uint32_t at) {
  if (!Inside(image.size, at, PATH_RECORD_HEADER_SIZE)) return false;
  const uint8_t* record = image.base + at;
  if (ImageText(image.base, image.size, ReadU32(record)) == nullptr) return false;
  // The product needs 64 bits: 0x40000000 points of 12 bytes would wrap to 0 in 32 bits and pass
  // the check.
  const uint64_t points = (uint64_t)ReadU32(record + 16) * PATH_RECORD_POINT_SIZE;
  return Inside(image.size, (uint64_t)at + PATH_RECORD_HEADER_SIZE, points);
}

}  // namespace

bool Path_Load(const uint8_t* data, size_t size, const PackageImage& image, std::string* error) {
  Path_FreeAll();
  // The size test comes first because size - 4 would wrap below 4. Dividing the room left, rather
  // than multiplying the count, cannot overflow: 20 bytes allow up to 4 offsets.
  if (size < 4 || ReadU32(data) > (size - 4) / 4) {
    *error = "The game package's path chunk is damaged: its path count runs past the chunk";
    return false;
  }
  const uint32_t count = ReadU32(data);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = ReadU32(data + 4 + 4 * i);
    if (at != 0 && !RecordInside(image, at)) {
      *error = "The game package's path chunk is damaged: path " + std::to_string(i) +
               " has a record, name or point list outside the package";
      return false;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t index = AppendSlot();
    const uint32_t at = ReadU32(data + 4 + 4 * i);
    // A zero offset still takes up a slot, so that later paths keep their index from the package.
    if (at == 0) continue;
    const uint8_t* record = image.base + at;
    g_Paths.paths[index] = new CPath();
    g_Paths.paths[index]->Load(record);
    g_Paths.names[index] = MM_CopyText(ImageText(image.base, image.size, ReadU32(record)));
  }
  return true;
}

void Path_FreeAll() {
  for (int32_t i = 0; i < g_Paths.count; ++i) {
    delete g_Paths.paths[i];
    MM_Free(g_Paths.names[i]);
  }
  MM_Free(g_Paths.paths);
  MM_Free(g_Paths.names);
  g_Paths = PathTable{};
}

CPath* Path_Get(int32_t index) { return Path_Exists(index) ? g_Paths.paths[index] : nullptr; }

int32_t Path_Add() {
  const int32_t index = AppendSlot();
  g_Paths.paths[index] = new CPath();
  g_Paths.names[index] = NewPathName(index);
  return index;
}

bool Path_Delete(int32_t index) {
  if (!Path_Exists(index)) return false;
  delete g_Paths.paths[index];
  MM_Free(g_Paths.names[index]);
  // The count stays, so other indices remain valid. Path_Add does not reuse the slot, but
  // Path_Assign can fill it again.
  g_Paths.paths[index] = nullptr;
  g_Paths.names[index] = nullptr;
  return true;
}

int32_t Path_Duplicate(int32_t index) {
  if (!Path_Exists(index)) return -1;
  const int32_t copy = Path_Add();
  // Path_Add may have moved the array, so both entries are read from the table after it. The copy
  // keeps its generated name.
  g_Paths.paths[copy]->Assign(*g_Paths.paths[index]);
  return copy;
}

bool Path_Assign(int32_t dest, int32_t src) {
  // This test comes before the one for equal indices, so assigning a missing path to itself fails
  // without a report.
  if (!Path_Exists(src) || dest < 0 || dest >= g_Paths.count) return false;
  if (dest == src) {
    Error_ShowRuntime("ERROR: Can not assign a path to itself!", false);
    return false;
  }
  if (g_Paths.paths[dest] == nullptr) g_Paths.paths[dest] = new CPath();
  g_Paths.paths[dest]->Assign(*g_Paths.paths[src]);
  return true;
}
