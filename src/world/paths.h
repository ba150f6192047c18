// Paths: named sequences of control points, each with a speed factor, from
// which a polyline of computed points is derived, straight or smoothed, open
// or closed. Instances follow them, the motion planners write the ways they
// find into them, draw_path draws them and scripts edit them. The table
// itself (g_Paths, its names and the look-ups by index and name) is declared
// in world/room_services.h; this file adds the path record and the table's
// loading and editing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/package_image.h"

struct PathControlPoint {
  float x = 0.0f, y = 0.0f;
  float speed = 0.0f;  // a factor in percent: 100 is normal speed
};

struct PathComputedPoint {
  float x = 0.0f, y = 0.0f, speed = 0.0f;
  float distance = 0.0f;  // length along the polyline from the first computed point
};

// Size in bytes of a PATH record before its control points, and of one point.
constexpr uint32_t PATH_RECORD_HEADER_SIZE = 20;
constexpr uint32_t PATH_RECORD_POINT_SIZE = 12;

class CPath {
 public:
  static constexpr int32_t kStraight = 0;
  static constexpr int32_t kSmooth = 1;

  // Fills the path from a PATH record of the image (checked by Path_Load).
  void Load(const uint8_t* record);
  // Copies kind, closed, precision and the control points of other.
  void Assign(const CPath& other);
  void ClearPoints();
  // Inserts before point n, for 0 <= n <= the control count (else nothing).
  void InsertPoint(int32_t n, float x, float y, float speed);
  // The control points become these, with the kind and the closed flag (the
  // motion planners write the ways they find so, computing once).
  void SetPoints(std::vector<PathControlPoint> points, int32_t kind, bool closed);
  // Appends a point; returns its index.
  int32_t AddPoint(float x, float y, float speed);
  // Both for 0 <= n < the control count only.
  void ChangePoint(int32_t n, float x, float y, float speed);
  void DeletePoint(int32_t n);
  // The control point n, or an all-zero point outside the path.
  const PathControlPoint& GetPoint(int32_t n) const;

  // Kinds other than 0 and 1 store straight; the precision is clamped to 0..8.
  void SetKind(int32_t kind);
  void SetClosed(bool closed);
  void SetPrecision(int32_t precision);

  float GetLength() const { return length_; }
  // The sum over segments of length / (mean speed factor / 100).
  float GetTime() const { return time_; }
  int32_t GetNumber() const { return (int32_t)control_.size(); }
  int32_t GetKind() const { return kind_; }
  bool GetClosed() const { return closed_; }
  int32_t GetPrecision() const { return precision_; }
  const std::vector<PathComputedPoint>& ComputedPoints() const { return computed_; }

  // The point and speed factor at the fraction t of the length (t clamped to
  // the ends); (0, 0, 100) for a path without points.
  PathControlPoint GetPosition(double t) const;
  double XPosition(double t) const { return GetPosition(t).x; }
  double YPosition(double t) const { return GetPosition(t).y; }
  double SpeedAt(double t) const { return GetPosition(t).speed; }

  void Reverse();
  void Shift(float dx, float dy);
  // Mirror negates x and Flip y, Rotate turns by degrees and Rescale scales,
  // all about the centre of the control points' bounding box.
  void Mirror();
  void Flip();
  void Rotate(float degrees);
  void Rescale(float sx, float sy);
  // Appends other's control points (null or empty: nothing).
  void Append(const CPath* other);
  // The centre of the control points' bounding box.
  PathControlPoint GetCentre() const;

  // The path as a line strip of one vertex per fourth of its length
  // (world/path_drawing.cpp): relative (not absolute), moved so that it
  // starts at (x, y); absolute, moved by (x, y).
  void Draw(float x, float y, bool absolute) const;

 private:
  void Compute();
  void ComputeStraight();
  void ComputeSmooth();
  void Subdivide(int32_t depth, const PathComputedPoint& s, const PathComputedPoint& c, const PathComputedPoint& e);
  void ComputeLengths();

  std::vector<PathControlPoint> control_;
  std::vector<PathComputedPoint> computed_;
  int32_t kind_ = kStraight;
  bool closed_ = true;
  int32_t precision_ = 4;
  float length_ = 0.0f;
  float time_ = 0.0f;
};

// Reads the PATH chunk (data/size: the chunk's contents inside the image)
// into the table, after emptying it. Every record is checked against the
// image before the table changes: a damaged chunk gives false with the
// reason in *error and an empty table.
bool Path_Load(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);
// Frees every path, the names and the table.
void Path_FreeAll();
// The path of an index, null for an empty slot or an index outside the table.
CPath* Path_Get(int32_t index);
// A new empty path in a new slot at the end, named "__newpath<id>".
int32_t Path_Add();
// Frees the path and its name; false when there was none.
bool Path_Delete(int32_t index);
// A new slot at the end holding a copy of the path; -1 when it does not exist.
int32_t Path_Duplicate(int32_t index);
// dest becomes a copy of src (dest keeps its name; an empty dest slot gets a
// new path). False when src does not exist or dest is outside the table, or
// for dest equal to src, which reports "ERROR: Can not assign a path to
// itself!".
bool Path_Assign(int32_t dest, int32_t src);

// The path built-ins of the resource group (run 9).
void Path_RegisterFunctions();
