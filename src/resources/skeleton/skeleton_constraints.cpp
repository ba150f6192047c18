// Constraints: inverse kinematics over one or two bones and transform
// constraints. They run in skeleton space (before the placement's flips and
// y-down switch), change the world transforms of their bones and leave the
// animated local values alone; README.md in this folder gives each formula.
#include <algorithm>
#include <cmath>

#include "resources/skeleton/skeleton.h"

namespace skeleton {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

const Bone* ParentOf(const Skeleton& sk, const Bone& bone) {
  return bone.parent >= 0 ? &sk.bones[(size_t)bone.parent] : nullptr;
}

// The identity at the origin stands in for the parent of the root.
Bone Identity() {
  Bone b;
  return b;
}

// An angle in degrees brought into [-180, 180].
double WrapDeg(double r) {
  if (r > 180) r -= 360;
  else if (r < -180) r += 360;
  return r;
}

double WrapRad(double r) {
  if (r > kPi) r -= 2 * kPi;
  else if (r < -kPi) r += 2 * kPi;
  return r;
}

// An angle difference in degrees brought to the nearest turn.
double NearestTurn(double r) { return r - std::round(r / 360.0) * 360.0; }

void Applied(Skeleton& sk, Bone& bone) {
  if (!bone.appliedValid) Bone_UpdateApplied(bone, ParentOf(sk, bone));
}

}  // namespace

void Ik_ApplyOne(Skeleton& sk, Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                 float alpha) {
  Applied(sk, bone);
  const Bone root = Identity();
  const Bone& p = bone.parent >= 0 ? sk.bones[(size_t)bone.parent] : root;
  double pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  double rotationIK = -bone.ashearX - bone.appliedRotation, tx, ty;
  switch (bone.data->mode) {
    case TransformMode::OnlyTranslation:
      tx = targetX - bone.worldX, ty = targetY - bone.worldY;
      break;
    case TransformMode::NoRotationOrReflection: {
      const double q = pa * pa + pc * pc;
      const double s = q > 0 ? std::fabs(pa * pd - pb * pc) / q : 0;
      pb = -pc * s, pd = pa * s;
      rotationIK += std::atan2(pc, pa) * kDeg;
      [[fallthrough]];
    }
    default: {
      const double x = targetX - p.worldX, y = targetY - p.worldY;
      const double d = pa * pd - pb * pc;
      if (d == 0) return;
      tx = (x * pd - y * pb) / d - bone.ax;
      ty = (y * pa - x * pc) / d - bone.ay;
    }
  }
  rotationIK += std::atan2(ty, tx) * kDeg;
  if (bone.ascaleX < 0) rotationIK += 180;
  rotationIK = WrapDeg(rotationIK);
  float sx = bone.ascaleX, sy = bone.ascaleY;
  if (compress || stretch) {
    // A bone that does not inherit scale has its length in world units: the
    // distance to the target is measured there too, not in the parent's
    // scaled frame, so that a stretched bone ends on its target.
    if (bone.data->mode == TransformMode::NoScale || bone.data->mode == TransformMode::NoScaleOrReflection)
      tx = targetX - bone.worldX, ty = targetY - bone.worldY;
    const double b = bone.data->length * sx, dd = std::sqrt(tx * tx + ty * ty);
    if (((compress && dd < b) || (stretch && dd > b)) && b > 0.0001) {
      const double s = (dd / b - 1) * alpha + 1;
      sx = (float)(sx * s);
      if (uniform) sy = (float)(sy * s);
    }
  }
  Bone_UpdateWorld(bone, ParentOf(sk, bone), bone.ax, bone.ay, (float)(bone.appliedRotation + rotationIK * alpha), sx,
                   sy, bone.ashearX, bone.ashearY);
}

void Ik_ApplyTwo(Skeleton& sk, Bone& parent, Bone& child, float targetX, float targetY, int32_t bendDir, bool stretch,
                 float softness, float alpha) {
  if (alpha == 0) {
    Bone_UpdateWorld(child, &parent, child.x, child.y, child.rotation, child.scaleX, child.scaleY, child.shearX,
                     child.shearY);
    return;
  }
  Applied(sk, parent);
  Applied(sk, child);
  const double px = parent.ax, py = parent.ay;
  double psx = parent.ascaleX, psy = parent.ascaleY, csx = child.ascaleX;
  double sx = psx;
  // Negative scales are taken out and put back as half turns and a sign.
  int os1, os2, s2;
  if (psx < 0) psx = -psx, os1 = 180, s2 = -1;
  else os1 = 0, s2 = 1;
  if (psy < 0) psy = -psy, s2 = -s2;
  if (csx < 0) csx = -csx, os2 = 180;
  else os2 = 0;
  double cx = child.ax, cy, cwx, cwy, a = parent.a, b = parent.b, c = parent.c, d = parent.d;
  // Unequal parent scales: the child is taken on the parent's x axis.
  const bool uniform = std::fabs(psx - psy) <= 0.0001;
  if (!uniform) {
    cy = 0;
    cwx = a * cx + parent.worldX;
    cwy = c * cx + parent.worldY;
  } else {
    cy = child.ay;
    cwx = a * cx + b * cy + parent.worldX;
    cwy = c * cx + d * cy + parent.worldY;
  }
  const Bone root = Identity();
  const Bone& pp = parent.parent >= 0 ? sk.bones[(size_t)parent.parent] : root;
  a = pp.a, b = pp.b, c = pp.c, d = pp.d;
  const double det = a * d - b * c;
  if (det == 0) {
    // A flattened grandparent: nothing to solve in; the child still needs
    // its world transform, which only this constraint makes.
    Bone_UpdateWorld(child, &parent, child.ax, child.ay, child.appliedRotation, child.ascaleX, child.ascaleY,
                     child.ashearX, child.ashearY);
    return;
  }
  const double id = 1 / det;
  double x = cwx - pp.worldX, y = cwy - pp.worldY;
  const double dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
  const double l1 = std::sqrt(dx * dx + dy * dy);
  double l2 = child.data->length * csx, a1, a2;
  if (l1 < 0.0001) {
    Ik_ApplyOne(sk, parent, targetX, targetY, false, stretch, false, alpha);
    Bone_UpdateWorld(child, &parent, (float)cx, (float)cy, 0, child.ascaleX, child.ascaleY, child.ashearX,
                     child.ashearY);
    return;
  }
  x = targetX - pp.worldX, y = targetY - pp.worldY;
  double tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
  double dd = tx * tx + ty * ty;
  if (softness != 0) {
    // Within `softness` of full reach the target is drawn in along a
    // quadratic ease, so the chain never snaps straight.
    const double soft = softness * psx * (csx + 1) / 2;
    const double td = std::sqrt(dd), sd = td - l1 - l2 * psx + soft;
    if (sd > 0) {
      double p = std::min(1.0, sd / (soft * 2)) - 1;
      p = (sd - soft * (1 - p * p)) / td;
      tx -= p * tx, ty -= p * ty;
      dd = tx * tx + ty * ty;
    }
  }
  if (uniform) {
    l2 *= psx;
    double cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    if (cosine < -1) {
      cosine = -1;
    } else if (cosine > 1) {
      cosine = 1;
      if (stretch) sx *= (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
    }
    a2 = std::acos(cosine) * bendDir;
    a = l1 + l2 * cosine;
    b = l2 * std::sin(a2);
    a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
  } else {
    // Unequal scales: the child's tip runs on an ellipse around the elbow;
    // the nearest reachable point on it is solved for.
    a = psx * l2, b = psy * l2;
    const double aa = a * a, bb = b * b, ta = std::atan2(ty, tx);
    c = bb * l1 * l1 + aa * dd - aa * bb;
    const double c1 = -2 * bb * l1, c2 = bb - aa;
    d = c1 * c1 - 4 * c2 * c;
    bool solved = false;
    if (d >= 0 && c2 != 0) {
      double q = std::sqrt(d);
      if (c1 < 0) q = -q;
      q = -(c1 + q) / 2;
      const double r0 = q / c2, r1 = q != 0 ? c / q : r0;
      const double r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
      if (r * r <= dd) {
        y = std::sqrt(dd - r * r) * bendDir;
        a1 = ta - std::atan2(y, r);
        a2 = std::atan2(y / psy, (r - l1) / psx);
        solved = true;
      }
    }
    if (!solved) {
      double minAngle = kPi, minX = l1 - a, minDist = minX * minX, minY = 0;
      double maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
      c = aa != bb ? -a * l1 / (aa - bb) : 2;
      if (c >= -1 && c <= 1) {
        c = std::acos(c);
        x = a * std::cos(c) + l1;
        y = b * std::sin(c);
        d = x * x + y * y;
        if (d < minDist) minAngle = c, minDist = d, minX = x, minY = y;
        if (d > maxDist) maxAngle = c, maxDist = d, maxX = x, maxY = y;
      }
      if (dd <= (minDist + maxDist) / 2) {
        a1 = ta - std::atan2(minY * bendDir, minX);
        a2 = minAngle * bendDir;
      } else {
        a1 = ta - std::atan2(maxY * bendDir, maxX);
        a2 = maxAngle * bendDir;
      }
    }
  }
  const double os = std::atan2(cy, cx) * s2;
  double rotation = parent.appliedRotation;
  a1 = WrapDeg((a1 - os) * kDeg + os1 - rotation);
  Bone_UpdateWorld(parent, ParentOf(sk, parent), (float)px, (float)py, (float)(rotation + a1 * alpha), (float)sx,
                   parent.ascaleY, 0, 0);
  rotation = child.appliedRotation;
  a2 = WrapDeg(((a2 + os) * kDeg - child.ashearX) * s2 + os2 - rotation);
  Bone_UpdateWorld(child, &parent, (float)cx, (float)cy, (float)(rotation + a2 * alpha), child.ascaleX, child.ascaleY,
                   child.ashearX, child.ashearY);
}

void Ik_Apply(Skeleton& sk, const IkConstraint& c) {
  const IkConstraintData& d = *c.data;
  const Bone& target = sk.bones[(size_t)d.target];
  if (d.bones.size() == 1) {
    if (c.mix == 0) return;
    Ik_ApplyOne(sk, sk.bones[(size_t)d.bones[0]], target.worldX, target.worldY, c.compress, c.stretch, d.uniform,
                c.mix);
  } else if (d.bones.size() == 2) {
    Ik_ApplyTwo(sk, sk.bones[(size_t)d.bones[0]], sk.bones[(size_t)d.bones[1]], target.worldX, target.worldY,
                c.bendDirection, c.stretch, c.softness, c.mix);
  }
}

namespace {

void AbsoluteWorld(Skeleton& sk, const TransformConstraint& tc, bool relative) {
  const TransformConstraintData& data = *tc.data;
  const Bone& target = sk.bones[(size_t)data.target];
  const double ta = target.a, tb = target.b, tc_ = target.c, td = target.d;
  // Offsets turn the other way under a reflecting target.
  const double degRad = (ta * td - tb * tc_ > 0 ? 1.0 : -1.0) / kDeg;
  const double offsetRotation = data.offsetRotation * degRad, offsetShearY = data.offsetShearY * degRad;
  for (int32_t index : data.bones) {
    Bone& bone = sk.bones[(size_t)index];
    bool modified = false;
    if (tc.rotateMix != 0) {
      const double a = bone.a, b = bone.b, c = bone.c, d = bone.d;
      double r = relative ? std::atan2(tc_, ta) + offsetRotation
                          : std::atan2(tc_, ta) - std::atan2(c, a) + offsetRotation;
      r = WrapRad(r) * tc.rotateMix;
      const double cs = std::cos(r), sn = std::sin(r);
      bone.a = (float)(cs * a - sn * c), bone.b = (float)(cs * b - sn * d);
      bone.c = (float)(sn * a + cs * c), bone.d = (float)(sn * b + cs * d);
      modified = true;
    }
    if (tc.translateMix != 0) {
      const double wx = ta * data.offsetX + tb * data.offsetY + target.worldX;
      const double wy = tc_ * data.offsetX + td * data.offsetY + target.worldY;
      if (relative) {
        bone.worldX = (float)(bone.worldX + wx * tc.translateMix);
        bone.worldY = (float)(bone.worldY + wy * tc.translateMix);
      } else {
        bone.worldX = (float)(bone.worldX + (wx - bone.worldX) * tc.translateMix);
        bone.worldY = (float)(bone.worldY + (wy - bone.worldY) * tc.translateMix);
      }
      modified = true;
    }
    if (tc.scaleMix > 0) {
      const double tsx = std::sqrt(ta * ta + tc_ * tc_), tsy = std::sqrt(tb * tb + td * td);
      // Scales one axis of the bone (the column p, q) toward the target's
      // length on that axis.
      const auto scaleAxis = [&](float& p, float& q, double target, double offset) {
        double s;
        if (relative) {
          s = (target - 1 + offset) * tc.scaleMix + 1;
        } else {
          s = std::sqrt((double)p * p + (double)q * q);
          if (s > 0.00001) s = (s + (target - s + offset) * tc.scaleMix) / s;
        }
        p = (float)(p * s), q = (float)(q * s);
      };
      scaleAxis(bone.a, bone.c, tsx, data.offsetScaleX);
      scaleAxis(bone.b, bone.d, tsy, data.offsetScaleY);
      modified = true;
    }
    if (tc.shearMix > 0) {
      const double b = bone.b, d = bone.d;
      const double by = std::atan2(d, b);
      double r;
      if (relative) {
        r = WrapRad(std::atan2(td, tb) - std::atan2(tc_, ta));
        r = by + (r - kPi / 2 + offsetShearY) * tc.shearMix;
      } else {
        r = WrapRad(std::atan2(td, tb) - std::atan2(tc_, ta) - (by - std::atan2((double)bone.c, (double)bone.a)));
        r = by + (r + offsetShearY) * tc.shearMix;
      }
      const double s = std::sqrt(b * b + d * d);
      bone.b = (float)(std::cos(r) * s), bone.d = (float)(std::sin(r) * s);
      modified = true;
    }
    if (modified) bone.appliedValid = false;
  }
}

void Local(Skeleton& sk, const TransformConstraint& tc, bool relative) {
  const TransformConstraintData& data = *tc.data;
  Bone& target = sk.bones[(size_t)data.target];
  Applied(sk, target);
  for (int32_t index : data.bones) {
    Bone& bone = sk.bones[(size_t)index];
    Applied(sk, bone);
    double rotation = bone.appliedRotation, x = bone.ax, y = bone.ay;
    double scaleX = bone.ascaleX, scaleY = bone.ascaleY, shearY = bone.ashearY;
    if (relative) {
      if (tc.rotateMix != 0) rotation += (target.appliedRotation + data.offsetRotation) * tc.rotateMix;
      if (tc.translateMix != 0) {
        x += (target.ax + data.offsetX) * tc.translateMix;
        y += (target.ay + data.offsetY) * tc.translateMix;
      }
      if (tc.scaleMix != 0) {
        scaleX *= (target.ascaleX - 1 + data.offsetScaleX) * tc.scaleMix + 1;
        scaleY *= (target.ascaleY - 1 + data.offsetScaleY) * tc.scaleMix + 1;
      }
      if (tc.shearMix != 0) shearY += (target.ashearY + data.offsetShearY) * tc.shearMix;
    } else {
      if (tc.rotateMix != 0)
        rotation += NearestTurn(target.appliedRotation - rotation + data.offsetRotation) * tc.rotateMix;
      if (tc.translateMix != 0) {
        x += (target.ax - x + data.offsetX) * tc.translateMix;
        y += (target.ay - y + data.offsetY) * tc.translateMix;
      }
      if (tc.scaleMix != 0) {
        scaleX += (target.ascaleX - scaleX + data.offsetScaleX) * tc.scaleMix;
        scaleY += (target.ascaleY - scaleY + data.offsetScaleY) * tc.scaleMix;
      }
      if (tc.shearMix != 0) shearY += NearestTurn(target.ashearY - shearY + data.offsetShearY) * tc.shearMix;
    }
    Bone_UpdateWorld(bone, ParentOf(sk, bone), (float)x, (float)y, (float)rotation, (float)scaleX, (float)scaleY,
                     bone.ashearX, (float)shearY);
  }
}

}  // namespace

void Transform_Apply(Skeleton& sk, const TransformConstraint& c) {
  if (c.data->local) Local(sk, c, c.data->relative);
  else AbsoluteWorld(sk, c, c.data->relative);
}

}  // namespace skeleton

// ---- Path constraints -------------------------------------------------------

namespace skeleton {
namespace {

constexpr double kEpsilon = 0.00001;

// A position (x, y, angle in radians) on the line through the first two
// points, `p` before the first.
void AddBefore(double p, const double* w, double* out) {
  const double x1 = w[0], y1 = w[1], r = std::atan2(w[3] - y1, w[2] - x1);
  out[0] = x1 + p * std::cos(r), out[1] = y1 + p * std::sin(r), out[2] = r;
}

// A position `p` past the second point on the line through the two.
void AddAfter(double p, const double* w, double* out) {
  const double x1 = w[2], y1 = w[3], r = std::atan2(y1 - w[1], x1 - w[0]);
  out[0] = x1 + p * std::cos(r), out[1] = y1 + p * std::sin(r), out[2] = r;
}

// The point of the cubic Bézier at parameter p; with `tangents` also the
// direction of the curve there.
void AddCurve(double p, const double* c, double* out, bool tangents) {
  const double x1 = c[0], y1 = c[1], cx1 = c[2], cy1 = c[3], cx2 = c[4], cy2 = c[5], x2 = c[6], y2 = c[7];
  if (p < kEpsilon || std::isnan(p)) {
    out[0] = x1, out[1] = y1, out[2] = std::atan2(cy1 - y1, cx1 - x1);
    return;
  }
  const double tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
  const double ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
  const double x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
  out[0] = x, out[1] = y;
  if (tangents) {
    // The direction from the point of the quadratic one step down.
    if (p < 0.001) out[2] = std::atan2(cy1 - y1, cx1 - x1);
    else out[2] = std::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
  }
}

// Where a distance along a path of that length falls: before its start,
// past its end, or on it (wrapped round a closed path).
enum class Along { Before, After, On };
Along Place(double* p, double pathLength, bool closed) {
  if (closed) {
    *p = std::fmod(*p, pathLength);
    if (*p < 0) *p += pathLength;
    return Along::On;
  }
  return *p < 0 ? Along::Before : *p > pathLength ? Along::After : Along::On;
}

// The span of a list of cumulative lengths that holds p, and p turned into
// the fraction of that span (plus the span's index when `add` is set).
template <typename Lengths>
int Span(const Lengths& lengths, int count, double* p, bool add) {
  int k = 0;
  while (*p > lengths[k] && k < count - 1) k++;
  const double prev = k == 0 ? 0.0 : (double)lengths[k - 1];
  *p = (*p - prev) / std::max(kEpsilon, (double)lengths[k] - prev) + (add ? k : 0);
  return k;
}

// The lengths of the polyline through the curve's points at n + 1 equal
// parameter steps: out[k] is the length up to step k + 1.
void ChordLengths(const double* c, int n, double* out) {
  double px = c[0], py = c[1], sum = 0;
  for (int k = 1; k <= n; k++) {
    double q[3];
    AddCurve((double)k / n, c, q, false);
    sum += std::hypot(q[0] - px, q[1] - py);
    out[k - 1] = sum;
    px = q[0], py = q[1];
  }
}

// Positions along the path for each space: x, y, angle (3 each) after a
// first (x, y) start. False when the path is too short to use.
bool WorldPositions(const Attachment& path, const std::vector<float>& all, std::vector<double>& spaces, bool tangents,
                    bool percentPosition, bool percentSpacing, double position, std::vector<double>* out) {
  const size_t spacesCount = spaces.size();
  out->assign(spacesCount * 3 + 2, 0.0);
  const bool closed = path.closed;
  int verticesLength = (int)all.size(), curveCount = verticesLength / 6, prevCurve = -1;
  double curve8[8];
  auto vertices = [&](int start, int count, double* dst) {
    for (int k = 0; k < count; k++) dst[k] = all[(size_t)(start + k)];
  };
  if (!path.constantSpeed) {
    // The exporter's curve lengths (cumulative) place the positions.
    curveCount -= closed ? 1 : 2;
    if (curveCount < 0 || (size_t)curveCount >= path.lengths.size() || verticesLength < 8) return false;
    const std::vector<float>& lengths = path.lengths;
    const double pathLength = lengths[(size_t)curveCount];
    if (pathLength <= 0) return false;
    if (percentPosition) position *= pathLength;
    if (percentSpacing)
      for (size_t i = 1; i < spacesCount; i++) spaces[i] *= pathLength;
    for (size_t i = 0, o = 0; i < spacesCount; i++, o += 3) {
      const double space = spaces[i];
      position += space;
      double p = position;
      const Along along = Place(&p, pathLength, closed);
      if (along == Along::Before) {
        vertices(2, 4, curve8);
        prevCurve = -2;
        AddBefore(p, curve8, &(*out)[o]);
        continue;
      }
      if (along == Along::After) {
        vertices(verticesLength - 6, 4, curve8);
        prevCurve = -3;
        AddAfter(p - pathLength, curve8, &(*out)[o]);
        continue;
      }
      const int curve = Span(lengths, curveCount + 1, &p, false);
      if (curve != prevCurve) {
        prevCurve = curve;
        if (closed && curve == curveCount) {
          vertices(verticesLength - 4, 4, curve8);
          vertices(0, 4, curve8 + 4);
        } else {
          if (curve * 6 + 2 + 8 > verticesLength) return false;
          vertices(curve * 6 + 2, 8, curve8);
        }
      }
      AddCurve(p, curve8, &(*out)[o], tangents || (i > 0 && space < kEpsilon));
    }
    return true;
  }
  // Constant speed: the world points from the first curve's start, closed
  // paths wrapping round to it.
  std::vector<double> world;
  if (closed) {
    if (verticesLength < 6) return false;
    verticesLength += 2;
    world.resize((size_t)verticesLength);
    vertices(2, verticesLength - 4, world.data());
    vertices(0, 2, world.data() + verticesLength - 4);
    world[(size_t)verticesLength - 2] = world[0], world[(size_t)verticesLength - 1] = world[1];
  } else {
    if (verticesLength < 12) return false;
    curveCount--;
    verticesLength -= 4;
    world.resize((size_t)verticesLength);
    vertices(2, verticesLength, world.data());
  }
  // Each curve's length as the polyline through 5 points of it.
  std::vector<double> curves((size_t)curveCount);
  double pathLength = 0;
  for (int i = 0; i < curveCount; i++) {
    double chords[4];
    ChordLengths(&world[(size_t)i * 6], 4, chords);
    pathLength += chords[3];
    curves[(size_t)i] = pathLength;
  }
  if (pathLength <= 0) return false;
  if (percentPosition) {
    position *= pathLength;
  } else {
    // Fixed positions are in the exporter's length units.
    const float stated = (size_t)curveCount - 1 < path.lengths.size() ? path.lengths[(size_t)curveCount - 1] : 0.0f;
    if (stated > 0) position *= pathLength / stated;
  }
  if (percentSpacing)
    for (size_t i = 1; i < spacesCount; i++) spaces[i] *= pathLength;
  double segments[10], curveLength = 0;
  const double* c = nullptr;
  for (size_t i = 0, o = 0; i < spacesCount; i++, o += 3) {
    const double space = spaces[i];
    position += space;
    double p = position;
    const Along along = Place(&p, pathLength, closed);
    if (along == Along::Before) {
      AddBefore(p, world.data(), &(*out)[o]);
      continue;
    }
    if (along == Along::After) {
      AddAfter(p - pathLength, world.data() + verticesLength - 4, &(*out)[o]);
      continue;
    }
    const int curve = Span(curves, curveCount, &p, false);
    if (curve != prevCurve) {
      // The curve's length again, finer: the polyline through 11 points.
      prevCurve = curve;
      c = &world[(size_t)curve * 6];
      ChordLengths(c, 10, segments);
      curveLength = segments[9];
    }
    // From distance along the curve to its parameter, step by step.
    p *= curveLength;
    Span(segments, 10, &p, true);
    AddCurve(p * 0.1, c, &(*out)[o], tangents || (i > 0 && space < kEpsilon));
  }
  return true;
}

}  // namespace

void Path_Apply(Skeleton& sk, const PathConstraint& pc) {
  const PathConstraintData& data = *pc.data;
  const Slot& slot = sk.slots[(size_t)data.target];
  const Attachment* path = slot.attachment;
  if (!path || path->type != AttachmentType::Path) return;
  const double rotateMix = pc.rotateMix, translateMix = pc.translateMix;
  const bool translate = translateMix > 0, rotate = rotateMix > 0;
  if (!translate && !rotate) return;
  using PD = PathConstraintData;
  const bool percentSpacing = data.spacingMode == PD::Spacing::Percent;
  const bool tangents = data.rotateMode == PD::Rotate::Tangent, scale = data.rotateMode == PD::Rotate::ChainScale;
  const size_t boneCount = data.bones.size(), spacesCount = tangents ? boneCount : boneCount + 1;
  std::vector<double> spaces(spacesCount, 0.0), lengths(boneCount, 0.0);
  // The gap before each bone after the first: its length (scaled as the
  // bone is) plus the spacing, the spacing alone, or a share of the path.
  for (size_t i = 0; i + 1 < spacesCount; i++) {
    if (percentSpacing && !scale) {
      spaces[i + 1] = pc.spacing;
      continue;
    }
    const Bone& bone = sk.bones[(size_t)data.bones[i]];
    const double setupLength = bone.data->length;
    const double length = std::hypot(setupLength * bone.a, setupLength * bone.c);
    if (scale) lengths[i] = length;
    if (setupLength < kEpsilon) {
      lengths[i] = 0;
      spaces[i + 1] = 0;
    } else if (percentSpacing) {
      spaces[i + 1] = pc.spacing;
    } else {
      const bool lengthSpacing = data.spacingMode == PD::Spacing::Length;
      spaces[i + 1] = (lengthSpacing ? setupLength + pc.spacing : pc.spacing) * length / setupLength;
    }
  }
  std::vector<float> all;
  Vertices_World(*path, sk, slot, &all);
  std::vector<double> positions;
  if (!WorldPositions(*path, all, spaces, tangents, data.positionMode == PD::Position::Percent, percentSpacing,
                      pc.position, &positions))
    return;
  double boneX = positions[0], boneY = positions[1], offsetRotation = data.offsetRotation;
  bool tip;
  if (offsetRotation == 0) {
    tip = data.rotateMode == PD::Rotate::Chain;
  } else {
    tip = false;
    const Bone& p = sk.bones[(size_t)slot.bone];
    offsetRotation *= (p.a * p.d - p.b * p.c > 0 ? 1.0 : -1.0) / kDeg;
  }
  for (size_t i = 0, p = 3; i < boneCount; i++, p += 3) {
    Bone& bone = sk.bones[(size_t)data.bones[i]];
    bone.worldX = (float)(bone.worldX + (boneX - bone.worldX) * translateMix);
    bone.worldY = (float)(bone.worldY + (boneY - bone.worldY) * translateMix);
    const double x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
    if (scale && lengths[i] >= kEpsilon) {
      const double s = (std::hypot(dx, dy) / lengths[i] - 1) * rotateMix + 1;
      bone.a = (float)(bone.a * s), bone.c = (float)(bone.c * s);
    }
    boneX = x, boneY = y;
    if (rotate) {
      const double a = bone.a, b = bone.b, c = bone.c, d = bone.d;
      double r;
      if (tangents) r = positions[p - 1];
      else if (spaces[i + 1] < kEpsilon) r = positions[p + 2];
      else r = std::atan2(dy, dx);
      r -= std::atan2(c, a);
      if (tip) {
        // Chain: the next bone starts at this one's turned tip.
        const double cs = std::cos(r), sn = std::sin(r), length = bone.data->length;
        boneX += (length * (cs * a - sn * c) - dx) * rotateMix;
        boneY += (length * (sn * a + cs * c) - dy) * rotateMix;
      } else {
        r += offsetRotation;
      }
      r = WrapRad(r) * rotateMix;
      const double cs = std::cos(r), sn = std::sin(r);
      bone.a = (float)(cs * a - sn * c), bone.b = (float)(cs * b - sn * d);
      bone.c = (float)(sn * a + cs * c), bone.d = (float)(sn * b + cs * d);
    }
    bone.appliedValid = false;
  }
}

}  // namespace skeleton
