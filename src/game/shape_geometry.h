// Pure tests of points and rectangles against rectangles, triangles and
// circles, all worked in 32-bit floats (the geometry built-ins).
#pragma once

// Whether x1 <= px <= x2 and y1 <= py <= y2; the corners are not sorted, so
// x1 > x2 or y1 > y2 holds no point.
bool Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
// Barycentric test: points on the edges p1-p2 and p1-p3 are inside, points on
// the edge p2-p3 (and p2, p3 themselves) outside. A degenerate triangle holds
// no point.
bool Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
// Whether the distance from the centre is at most r.
bool Geometry_PointInCircle(float px, float py, float cx, float cy, float r);

// The rectangle tests answer 1 when the source rectangle lies wholly inside
// the shape, 2 when they overlap otherwise and 0 when they do not meet.
// Both rectangles are normalised first; edges count as inside.
int Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2);
// By the corners alone: all four in the triangle 1, some 2, none 0 (a
// triangle inside the rectangle gives 0).
int Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3);
// The corners are expected sorted (sx1 <= sx2, sy1 <= sy2).
int Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
