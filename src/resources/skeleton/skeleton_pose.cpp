// Posing: setup pose, skins, the world transform with its five inheritance
// modes, world vertices, animations applied with blending, the animation
// state's tracks with crossfading, and the bounding polygons.
#include <algorithm>
#include <cmath>

#include "resources/skeleton/skeleton.h"

namespace skeleton {
namespace {

// Bone angles are kept in degrees, so these helpers convert on the way into and out of the radian
// functions. They work in double, and the results are narrowed to float only when stored in a
// bone.
constexpr double kRad = 3.14159265358979323846 / 180.0;
double CosD(double deg) { return std::cos(deg * kRad); }
double SinD(double deg) { return std::sin(deg * kRad); }
double Atan2D(double y, double x) { return std::atan2(y, x) / kRad; }

// An angle difference brought into [-180, 180].
float Wrap(float d) {
  // After fmod the value lies strictly between -360 and 360, so one correction by a full turn is
  // enough: 270 becomes -90, and -190 becomes 170.
  d = std::fmod(d, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  else if (d < -180.0f) d += 360.0f;
  return d;
}

// The last key at or before t (the caller has checked t >= times[0]).
size_t KeyAt(const std::vector<float>& times, float t) {
  // With times 0, 0.5 and 1, t = 0.5 makes upper_bound point at index 2, and stepping back gives
  // 1. Of several keys at the same time the last wins. A t before the first key would wrap the
  // unsigned index round, hence the precondition.
  const auto it = std::upper_bound(times.begin(), times.end(), t);
  return (size_t)(it - times.begin()) - 1;
}

// The keyed values at t into out (stride numbers); false before the first key.
bool Interpolate(const Timeline& tl, float t, float* out, bool angles) {
  if (tl.times.empty() || t < tl.times[0]) return false;
  const size_t n = tl.times.size(), s = (size_t)tl.stride;
  // At or past the last key the last values are held. This also guarantees that key i + 1 exists
  // in the interpolation below.
  if (t >= tl.times[n - 1]) {
    for (size_t k = 0; k < s; k++) out[k] = tl.values[(n - 1) * s + k];
    return true;
  }
  const size_t i = KeyAt(tl.times, t);
  const float t0 = tl.times[i], t1 = tl.times[i + 1];
  const float p = tl.curves[i].Apply(t1 > t0 ? (t - t0) / (t1 - t0) : 1.0f);
  for (size_t k = 0; k < s; k++) {
    const float v0 = tl.values[i * s + k], v1 = tl.values[(i + 1) * s + k];
    // For angles the difference is wrapped, so the path between two keys takes the short way: from
    // 170 to -170 it moves +20 rather than -340. The result may then leave [-180, 180], which the
    // rotate case wraps again.
    out[k] = v0 + (angles ? Wrap(v1 - v0) : (v1 - v0)) * p;
  }
  return true;
}

// Moves the current value towards the target by alpha: 0 leaves it, 1 replaces it. The value
// already in the skeleton is the base, so the order in which animations are applied matters.
void Blend(float& c, float target, float alpha) { c += (target - c) * alpha; }

void ApplyTimeline(const Timeline& tl, Skeleton& sk, float time, float alpha) {
  // Sized for the widest case, TwoColour, with four light and three dark values. A timeline that
  // goes through Interpolate needs a stride of at most 7.
  float v[7];
  switch (tl.type) {
    case TimelineType::Rotate: {
      // Before the first key a timeline leaves the skeleton as it was, so whatever was posed
      // earlier shows through. The other cases follow the same rule.
      if (!Interpolate(tl, time, v, true)) return;
      Bone& bone = sk.bones[(size_t)tl.target];
      // Keys are offsets from the setup rotation, and the blend takes the short way round. With
      // setup 10, key 30 and a current rotation of 350, the gap 40 - 350 = -310 wraps to 50, so
      // alpha 0.5 gives 375, which is the same direction as 15.
      bone.rotation += Wrap(bone.data->rotation + v[0] - bone.rotation) * alpha;
      return;
    }
    case TimelineType::Translate:
    case TimelineType::Scale:
    case TimelineType::Shear: {
      if (!Interpolate(tl, time, v, false)) return;
      Bone& bone = sk.bones[(size_t)tl.target];
      const BoneData& d = *bone.data;
      // Translate and shear keys add to the setup value while scale keys multiply it: a setup
      // scale of 2 with a key of 1.5 aims at 3. A scale key of 1 and a translate key of 0
      // therefore mean the setup pose.
      if (tl.type == TimelineType::Translate) Blend(bone.x, d.x + v[0], alpha), Blend(bone.y, d.y + v[1], alpha);
      else if (tl.type == TimelineType::Scale) Blend(bone.scaleX, d.scaleX * v[0], alpha), Blend(bone.scaleY, d.scaleY * v[1], alpha);
      else Blend(bone.shearX, d.shearX + v[0], alpha), Blend(bone.shearY, d.shearY + v[1], alpha);
      return;
    }
    case TimelineType::Colour:
    case TimelineType::TwoColour: {
      if (!Interpolate(tl, time, v, false)) return;
      Slot& slot = sk.slots[(size_t)tl.target];
      // Colour keys are absolute values and are not combined with the slot's setup colour.
      Blend(slot.colour.r, v[0], alpha), Blend(slot.colour.g, v[1], alpha);
      Blend(slot.colour.b, v[2], alpha), Blend(slot.colour.a, v[3], alpha);
      if (tl.type == TimelineType::TwoColour)
        Blend(slot.dark.r, v[4], alpha), Blend(slot.dark.g, v[5], alpha), Blend(slot.dark.b, v[6], alpha);
      return;
    }
    case TimelineType::Attachment: {
      // An attachment cannot be blended, so it switches in full as soon as alpha is above zero,
      // even at the start of a crossfade.
      if (alpha <= 0 || tl.times.empty() || time < tl.times[0]) return;
      const size_t i = KeyAt(tl.times, time);
      sk.SetAttachment(tl.target, tl.hasName[i] ? sk.GetAttachment(tl.target, tl.names[i]) : nullptr);
      return;
    }
    case TimelineType::DrawOrder: {
      if (alpha <= 0 || tl.times.empty() || time < tl.times[0]) return;
      const std::vector<int32_t>& order = tl.orders[KeyAt(tl.times, time)];
      // An empty order stands for the setup order, in which each slot is drawn at its own index.
      if (order.empty()) {
        for (size_t i = 0; i < sk.drawOrder.size(); i++) sk.drawOrder[i] = (int32_t)i;
      } else {
        sk.drawOrder = order;
      }
      return;
    }
    case TimelineType::Deform: {
      Slot& slot = sk.slots[(size_t)tl.target];
      // The offsets fit only the attachment they were keyed for, so the slot must show one whose
      // DeformSource is that attachment. Timelines run in list order, so an attachment switched
      // earlier in the same animation is already seen here.
      if (!slot.attachment || slot.attachment->DeformSource() != tl.attachment || tl.times.empty() ||
          time < tl.times[0])
        return;
      const Attachment& a = *tl.attachment;
      const size_t n = tl.times.size(), len = (size_t)a.deformLength;
      // A slot without a matching deform starts from the undeformed state, so that blending has a
      // proper base. That state is zero offsets for weighted attachments, whose deform is added to
      // the vertices, and the vertices themselves for unweighted ones, whose deform replaces them;
      // Vertices_World relies on the same split.
      if (slot.deform.size() != len) {
        if (a.weighted) slot.deform.assign(len, 0.0f);
        else slot.deform = a.vertices;
      }
      if (time >= tl.times[n - 1]) {
        for (size_t k = 0; k < len; k++) Blend(slot.deform[k], tl.deforms[n - 1][k], alpha);
        return;
      }
      const size_t i = KeyAt(tl.times, time);
      const float t0 = tl.times[i], t1 = tl.times[i + 1];
      const float p = tl.curves[i].Apply(t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f);
      for (size_t k = 0; k < len; k++) {
        const float v0 = tl.deforms[i][k], v1 = tl.deforms[i + 1][k];
        Blend(slot.deform[k], v0 + (v1 - v0) * p, alpha);
      }
      return;
    }
    case TimelineType::Ik: {
      if (!Interpolate(tl, time, v, false)) return;
      IkConstraint& c = sk.ik[(size_t)tl.target];
      // Mix and softness blend, whereas the direction and the two flags below cannot and are taken
      // over whole.
      Blend(c.mix, v[0], alpha), Blend(c.softness, v[1], alpha);
      // Bend direction, compress and stretch step: the key at or before t.
      if (alpha > 0) {
        const size_t i = KeyAt(tl.times, time);
        c.bendDirection = tl.bends[i], c.compress = tl.compress[i] != 0, c.stretch = tl.stretch[i] != 0;
      }
      return;
    }
    case TimelineType::TransformConstraint: {
      if (!Interpolate(tl, time, v, false)) return;
      TransformConstraint& c = sk.transforms[(size_t)tl.target];
      Blend(c.rotateMix, v[0], alpha), Blend(c.translateMix, v[1], alpha);
      Blend(c.scaleMix, v[2], alpha), Blend(c.shearMix, v[3], alpha);
      return;
    }
    case TimelineType::PathPosition:
    case TimelineType::PathSpacing:
    case TimelineType::PathMix: {
      if (!Interpolate(tl, time, v, false)) return;
      PathConstraint& c = sk.paths[(size_t)tl.target];
      if (tl.type == TimelineType::PathPosition) Blend(c.position, v[0], alpha);
      else if (tl.type == TimelineType::PathSpacing) Blend(c.spacing, v[0], alpha);
      else Blend(c.rotateMix, v[0], alpha), Blend(c.translateMix, v[1], alpha);
      return;
    }
    // Events do not pose anything; Animation_Apply sends these timelines to FireEvents instead.
    case TimelineType::Event:
      return;
  }
}

// Appends the events in the window that excludes lastTime and includes time, so consecutive calls
// that hand on their time as the next lastTime neither repeat nor skip one.
void FireEvents(const Timeline& tl, float lastTime, float time, std::vector<Event>* out) {
  // Time running backwards means the loop wrapped. With lastTime 0.9 and time 0.1, the events
  // after 0.9 go out first, then lastTime becomes -1 so that the second pass takes those from 0 up
  // to 0.1, including one keyed at exactly 0.
  if (lastTime > time) {
    for (const Event& e : tl.events)
      if (e.time > lastTime) out->push_back(e);
    lastTime = -1.0f;
  }
  for (const Event& e : tl.events)
    if (e.time > lastTime && e.time <= time) out->push_back(e);
}

}  // namespace

// Builds one runtime object for each data entry, at the same index, so indices in the data can be
// used on the skeleton directly. The objects keep pointers into d, which must outlive the skeleton
// and must not have its lists resized.
Skeleton::Skeleton(const SkeletonData* d) : data(d) {
  bones.resize(d->bones.size());
  for (size_t i = 0; i < bones.size(); i++) bones[i].data = &d->bones[i], bones[i].parent = d->bones[i].parent;
  slots.resize(d->slots.size());
  for (size_t i = 0; i < slots.size(); i++) slots[i].data = &d->slots[i], slots[i].bone = d->slots[i].bone;
  drawOrder.resize(slots.size());
  ik.resize(d->ik.size());
  for (size_t i = 0; i < ik.size(); i++) ik[i].data = &d->ik[i];
  transforms.resize(d->transforms.size());
  for (size_t i = 0; i < transforms.size(); i++) transforms[i].data = &d->transforms[i];
  paths.resize(d->paths.size());
  for (size_t i = 0; i < paths.size(); i++) paths[i].data = &d->paths[i];
  // The pose comes before the cache because UpdateCache looks at the attachments the slots are
  // showing.
  SetToSetupPose();
  UpdateCache();
}

void Skeleton::SetBonesToSetupPose() {
  for (Bone& b : bones) {
    const BoneData& d = *b.data;
    b.x = d.x, b.y = d.y, b.rotation = d.rotation, b.scaleX = d.scaleX, b.scaleY = d.scaleY;
    b.shearX = d.shearX, b.shearY = d.shearY;
  }
  // Constraint settings are reset together with the bones, since timelines blend them in place
  // just like bone values.
  for (IkConstraint& c : ik) {
    const IkConstraintData& d = *c.data;
    c.mix = d.mix, c.softness = d.softness, c.bendDirection = d.bendDirection;
    c.compress = d.compress, c.stretch = d.stretch;
  }
  for (TransformConstraint& c : transforms) {
    const TransformConstraintData& d = *c.data;
    c.rotateMix = d.rotateMix, c.translateMix = d.translateMix, c.scaleMix = d.scaleMix, c.shearMix = d.shearMix;
  }
  for (PathConstraint& c : paths) {
    const PathConstraintData& d = *c.data;
    c.position = d.position, c.spacing = d.spacing, c.rotateMix = d.rotateMix, c.translateMix = d.translateMix;
  }
}

void Skeleton::SetSlotsToSetupPose() {
  for (size_t i = 0; i < slots.size(); i++) {
    Slot& s = slots[i];
    s.colour = s.data->colour;
    s.dark = s.data->dark;
    // The lookup goes through the current skin, so resetting after a skin change picks up that
    // skin's attachments.
    s.attachment = s.data->hasAttachment ? GetAttachment((int32_t)i, s.data->attachment) : nullptr;
    s.deform.clear();
    drawOrder[i] = (int32_t)i;
  }
}

// The current skin takes precedence and the default skin fills the gaps. The result is null when
// neither has the key; SetAttachment accepts that as showing nothing.
const Attachment* Skeleton::GetAttachment(int32_t slot, const std::string& key) const {
  if (skin) {
    if (const Attachment* a = skin->Find(slot, key)) return a;
  }
  if (data->defaultSkin >= 0) return data->skins[(size_t)data->defaultSkin]->Find(slot, key);
  return nullptr;
}

void Skeleton::SetAttachment(int32_t slot, const Attachment* attachment) {
  Slot& s = slots[(size_t)slot];
  // A deform belongs to the attachment it was made for, so a change drops it. Setting the same
  // attachment again keeps it, which lets attachment timelines run on every frame without wiping
  // the deform.
  if (s.attachment != attachment) s.deform.clear();
  s.attachment = attachment;
}

bool Skeleton::SetSkin(const std::string& name) {
  const int32_t i = data->FindSkin(name);
  if (i < 0) return false;
  SetSkin(data->skins[(size_t)i].get());
  return true;
}

void Skeleton::SetSkin(const Skin* newSkin) {
  if (newSkin && newSkin != skin) {
    for (size_t i = 0; i < slots.size(); i++) {
      Slot& s = slots[i];
      if (skin) {
        // Slots showing an attachment of the old skin take the new skin's
        // attachment under the same key.
        if (!s.attachment) continue;
        for (const auto& [key, att] : skin->attachments) {
          if (key.first != (int32_t)i || att.get() != s.attachment) continue;
          // A slot for which the new skin has no match keeps the attachment it was showing.
          if (const Attachment* a = newSkin->Find((int32_t)i, key.second)) SetAttachment((int32_t)i, a);
          break;
        }
      } else if (s.data->hasAttachment) {
        if (const Attachment* a = newSkin->Find((int32_t)i, s.data->attachment)) SetAttachment((int32_t)i, a);
      }
    }
  }
  const bool changed = newSkin != skin;
  // The skin must be stored before the cache is rebuilt, because UpdateCache reads it to decide
  // which bones and constraints are active. A null skin leaves the slots' attachments alone.
  skin = newSkin;
  // Skin-required bones and constraints follow the skin.
  if (changed) UpdateCache();
}

// Computes the world matrix and position from the given local values and the parent's world
// transform, which must be up to date. The values are also recorded as the applied pose, separate
// from the bone's own x, y, rotation and so on, which stay as they were posed.
void Bone_UpdateWorld(Bone& bone, const Bone* parent, float x, float y, float rotation, float scaleX, float scaleY,
                      float shearX, float shearY) {
  bone.ax = x, bone.ay = y, bone.appliedRotation = rotation, bone.ascaleX = scaleX, bone.ascaleY = scaleY;
  bone.ashearX = shearX, bone.ashearY = shearY;
  bone.appliedValid = true;
  const double r = rotation, sx = scaleX, sy = scaleY, hx = shearX, hy = shearY;
  // The columns are the bone's axes: (la, lc) is the x axis and (lb, ld) the y axis. Without
  // shear, a rotation of 90 and scales of 2 and 3 give (0, 2) and (-3, 0).
  const double la = CosD(r + hx) * sx, lb = CosD(r + 90 + hy) * sy;
  const double lc = SinD(r + hx) * sx, ld = SinD(r + 90 + hy) * sy;
  const float signX = scaleX < 0 ? -1.0f : 1.0f, signY = scaleY < 0 ? -1.0f : 1.0f;
  if (!parent) {
    bone.a = (float)la, bone.b = (float)lb, bone.c = (float)lc, bone.d = (float)ld;
    bone.worldX = x, bone.worldY = y;
    bone.worldSignX = signX, bone.worldSignY = signY;
    return;
  }
  const Bone& p = *parent;
  double pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  // The origin goes through the full parent matrix in each mode; the modes differ only in how the
  // axes are inherited.
  bone.worldX = (float)(pa * x + pb * y + p.worldX);
  bone.worldY = (float)(pc * x + pd * y + p.worldY);
  bone.worldSignX = p.worldSignX * signX, bone.worldSignY = p.worldSignY * signY;
  double a, b, c, d;
  switch (bone.data->mode) {
    case TransformMode::Normal:
      a = pa * la + pb * lc, b = pa * lb + pb * ld, c = pc * la + pd * lc, d = pc * lb + pd * ld;
      break;
    case TransformMode::OnlyTranslation:
      a = la, b = lb, c = lc, d = ld;
      break;
    case TransformMode::NoRotationOrReflection: {
      // The parent's y axis is rebuilt perpendicular to its x axis, with a length that keeps the
      // absolute area, which removes any mirroring. For a parent with a = 2 and d = -3, q is 4 and
      // s is 6 / 4 = 1.5, so pd2 becomes +3.
      const double q = pa * pa + pc * pc;
      double pb2, pd2, rho;
      if (q > 0.0001) {
        const double s = std::fabs(pa * pd - pb * pc) / q;
        pb2 = pc * s, pd2 = pa * s, rho = Atan2D(pc, pa);
      } else {
        pa = 0, pc = 0, pb2 = pb, pd2 = pd, rho = 90 - Atan2D(pd, pb);
      }
      // The parent's angle is taken off here because multiplying by the parent's axes puts it
      // back. Under a parent that is only rotated, the bone therefore ends up at its own rotation.
      const double rx = r + hx - rho, ry = r + hy - rho + 90;
      const double la2 = CosD(rx) * sx, lb2 = CosD(ry) * sy, lc2 = SinD(rx) * sx, ld2 = SinD(ry) * sy;
      a = pa * la2 - pb2 * lc2, b = pa * lb2 - pb2 * ld2, c = pc * la2 + pd2 * lc2, d = pc * lb2 + pd2 * ld2;
      break;
    }
    case TransformMode::NoScale:
    case TransformMode::NoScaleOrReflection:
    default: {
      // The bone's rotated x direction is sent through the parent and normalised, so the parent's
      // rotation stays and its scale goes. The rotation is used up in this step, which is why la2
      // to ld2 below contain only shear and scale.
      double za = pa * CosD(r) + pb * SinD(r), zc = pc * CosD(r) + pd * SinD(r);
      const double n = std::sqrt(za * za + zc * zc);
      if (n > 0.00001) za /= n, zc /= n;
      double s = std::sqrt(za * za + zc * zc);
      // The y axis is built perpendicular to the x axis, and a negative s turns it over to keep
      // the parent's mirroring. With a parent of a = -1 and d = 1 and no rotation, th is 270, and
      // s = -1 gives a y axis of (0, 1); with s = 1 it would be (0, -1).
      if (bone.data->mode == TransformMode::NoScale && pa * pd - pb * pc < 0) s = -s;
      const double th = 90 + Atan2D(zc, za);
      const double zb = CosD(th) * s, zd = SinD(th) * s;
      const double la2 = CosD(hx) * sx, lb2 = CosD(90 + hy) * sy, lc2 = SinD(hx) * sx, ld2 = SinD(90 + hy) * sy;
      a = za * la2 + zb * lc2, b = za * lb2 + zb * ld2, c = zc * la2 + zd * lc2, d = zc * lb2 + zd * ld2;
      break;
    }
  }
  bone.a = (float)a, bone.b = (float)b, bone.c = (float)c, bone.d = (float)d;
}

// Goes the opposite way to Bone_UpdateWorld: it derives applied local values from the world matrix
// and position already in the bone. The parent must be in the same space as the bone.
void Bone_UpdateApplied(Bone& bone, const Bone* parent) {
  bone.appliedValid = true;
  const double a = bone.a, b = bone.b, c = bone.c, d = bone.d;
  if (!parent) {
    bone.ax = bone.worldX, bone.ay = bone.worldY;
    bone.appliedRotation = (float)Atan2D(c, a);
    bone.ascaleX = (float)std::sqrt(a * a + c * c);
    bone.ascaleY = (float)std::sqrt(b * b + d * d);
    bone.ashearX = 0;
    bone.ashearY = (float)Atan2D(a * b + c * d, a * d - b * c);
    return;
  }
  const double pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
  const double det = pa * pd - pb * pc;
  // A parent squashed flat has no inverse. Using zero then gives a local position and matrix of
  // zero rather than infinities.
  const double pid = det != 0 ? 1 / det : 0;
  const double dx = bone.worldX - parent->worldX, dy = bone.worldY - parent->worldY;
  bone.ax = (float)((dx * pd - dy * pb) * pid);
  bone.ay = (float)((dy * pa - dx * pc) * pid);
  // The local matrix: the parent's inverse times the world matrix.
  const double ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
  const double ra = ia * a - ib * c, rb = ia * b - ib * d, rc = id * c - ic * a, rd = id * d - ic * b;
  // A matrix does not tell x shear apart from rotation, so x shear is set to zero and the whole
  // angle of the x axis counts as rotation. The values may thus differ from the ones that produced
  // the matrix.
  bone.ashearX = 0;
  const double sx = std::sqrt(ra * ra + rc * rc);
  if (sx > 0.0001) {
    const double ldet = ra * rd - rb * rc;
    bone.ascaleX = (float)sx;
    // Dividing the determinant by the x length gives the height across the x axis, with its sign.
    // A local matrix with ra = 2 and rd = -3 has ldet = -6 and yields -3, so mirroring ends up in
    // the y scale.
    bone.ascaleY = (float)(ldet / sx);
    bone.ashearY = (float)Atan2D(ra * rb + rc * rd, ldet);
    bone.appliedRotation = (float)Atan2D(rc, ra);
  } else {
    bone.ascaleX = 0;
    bone.ascaleY = (float)std::sqrt(rb * rb + rd * rd);
    bone.ashearY = 0;
    bone.appliedRotation = (float)(90 - Atan2D(rd, rb));
  }
}

void Skeleton::SortBone(int32_t index) {
  // The unsorted ancestors, then the bone, root-most first; a loop rather
  // than recursion, since the data decides how deep a chain goes.
  std::vector<int32_t>& chain = scratch_;
  chain.clear();
  // The walk stops at the first sorted ancestor, since a sorted bone needs no new step. If 0 is
  // the parent of 1, 1 the parent of 2, and only 0 is sorted, the chain is 2, 1 and the steps are
  // added as 1, 2.
  for (int32_t k = index; k >= 0 && !bones[(size_t)k].sorted; k = bones[(size_t)k].parent) chain.push_back(k);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    bones[(size_t)*it].sorted = true;
    inCache_[(size_t)*it] = 1;
    cache_.push_back({Step::Bone, *it});
  }
}

// Run after a constraint step has been queued, so that the bones below the constrained one get
// another Bone step and follow its new transform. A bone may therefore occur more than once in the
// cache.
void Skeleton::SortReset(int32_t parent) {
  // Sorted descendants become unsorted, below each one that was sorted.
  std::vector<int32_t>& pending = scratch_;
  pending.assign(1, parent);
  while (!pending.empty()) {
    const int32_t p = pending.back();
    pending.pop_back();
    for (int32_t child : children_[(size_t)p]) {
      Bone& bone = bones[(size_t)child];
      // Inactive bones keep their sorted mark, which is what keeps them out of the cache.
      if (!bone.active) continue;
      if (bone.sorted) pending.push_back(child);
      bone.sorted = false;
    }
  }
}

void Skeleton::SortPathBones(const Attachment* attachment, int32_t slotBone) {
  if (!attachment || attachment->type != AttachmentType::Path) return;
  if (!attachment->weighted) {
    SortBone(slotBone);
    return;
  }
  // For weighted attachments the list holds a count followed by that many bone indices, vertex by
  // vertex: 2, 5, 7, 1, 5 sorts bones 5 and 7, then 5 again, which adds nothing. The inner bound
  // ends the walk with the list, even if a count reaches further.
  for (size_t i = 0; i < attachment->bones.size();) {
    const int32_t n = attachment->bones[i++];
    for (int32_t k = 0; k < n && i < attachment->bones.size(); k++) SortBone(attachment->bones[i++]);
  }
}

// Builds the list of steps that UpdateWorldTransform replays. Constraints are taken in order, each
// preceded by the bones it reads, and the remaining bones follow at the end. It depends on the
// skin, so SetSkin runs it again on a change.
void Skeleton::UpdateCache() {
  cache_.clear();
  cacheReset_.clear();
  children_.assign(bones.size(), {});
  for (size_t i = 0; i < bones.size(); i++) {
    Bone& b = bones[i];
    if (b.parent >= 0) children_[(size_t)b.parent].push_back((int32_t)i);
    // Marking a skin-required bone as sorted makes SortBone pass over it, so it gets no step
    // unless the skin clears the mark below.
    b.sorted = b.data->skinRequired;
    b.active = !b.sorted;
  }
  if (skin) {
    // A bone the skin lists switches on with its ancestors.
    for (int32_t index : skin->bones) {
      for (int32_t k = index; k >= 0; k = bones[(size_t)k].parent) {
        bones[(size_t)k].sorted = false;
        bones[(size_t)k].active = true;
      }
    }
  }
  inCache_.assign(bones.size(), 0);
  // Which constraints the skin lists, as flags (the lists come from data).
  auto flags = [&](const std::vector<int32_t>* list, size_t count) {
    std::vector<uint8_t> out(count, 0);
    if (list)
      for (int32_t i : *list)
        if (i >= 0 && (size_t)i < count) out[(size_t)i] = 1;
    return out;
  };
  const std::vector<uint8_t> ikListed = flags(skin ? &skin->ik : nullptr, ik.size());
  const std::vector<uint8_t> transformListed = flags(skin ? &skin->transform : nullptr, transforms.size());
  const std::vector<uint8_t> pathListed = flags(skin ? &skin->path : nullptr, paths.size());
  auto listed = [&](const std::vector<uint8_t>& list, size_t index) { return list[index] != 0; };
  auto inCache = [&](int32_t bone) { return inCache_[(size_t)bone] != 0; };
  // Constraints in their shared order; ties keep IK before transform, each
  // in list order.
  std::vector<std::pair<int32_t, std::pair<Step, int32_t>>> constraints;
  for (size_t i = 0; i < ik.size(); i++) constraints.push_back({ik[i].data->order, {Step::Ik, (int32_t)i}});
  for (size_t i = 0; i < transforms.size(); i++)
    constraints.push_back({transforms[i].data->order, {Step::Transform, (int32_t)i}});
  for (size_t i = 0; i < paths.size(); i++) constraints.push_back({paths[i].data->order, {Step::Path, (int32_t)i}});
  std::stable_sort(constraints.begin(), constraints.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  for (const auto& [order, step] : constraints) {
    (void)order;
    if (step.first == Step::Ik) {
      IkConstraint& c = ik[(size_t)step.second];
      const IkConstraintData& d = *c.data;
      // A constraint runs only if its target is active and, when it is skin-required, the current
      // skin lists it.
      c.active = bones[(size_t)d.target].active && (!d.skinRequired || (skin && listed(ikListed, (size_t)step.second)));
      if (!c.active) continue;
      SortBone(d.target);
      const int32_t parent = d.bones.front();
      SortBone(parent);
      if (d.bones.size() > 1) {
        const int32_t child = d.bones.back();
        // A child with no Bone step so far would enter the constraint with applied values left
        // from the previous update. Listing it here makes UpdateWorldTransform copy its local pose
        // into them first.
        if (!inCache(child)) cacheReset_.push_back(child);
      }
      cache_.push_back(step);
      SortReset(parent);
      // Counting the last bone as done keeps the final pass from adding a Bone step, which would
      // recompute it from its unconstrained local pose. SortReset has just cleared the mark if
      // this is a child, so the order matters.
      bones[(size_t)d.bones.back()].sorted = true;
    } else if (step.first == Step::Path) {
      PathConstraint& c = paths[(size_t)step.second];
      const PathConstraintData& d = *c.data;
      const int32_t slotIndex = d.target, slotBone = slots[(size_t)slotIndex].bone;
      c.active = bones[(size_t)slotBone].active && (!d.skinRequired || (skin && listed(pathListed, (size_t)step.second)));
      if (!c.active) continue;
      // Every path the slot may show, in any skin it may come from, is read
      // by the constraint: the bones that hold it come first.
      auto sortSkin = [&](const Skin* from) {
        if (!from) return;
        for (const auto& [key, att] : from->attachments)
          if (key.first == slotIndex) SortPathBones(att.get(), slotBone);
      };
      sortSkin(skin);
      // The default skin is the fallback in GetAttachment, so its paths count too, unless it is
      // the current skin and has been handled already.
      if (data->defaultSkin >= 0 && data->skins[(size_t)data->defaultSkin].get() != skin)
        sortSkin(data->skins[(size_t)data->defaultSkin].get());
      SortPathBones(slots[(size_t)slotIndex].attachment, slotBone);
      for (int32_t b : d.bones) SortBone(b);
      cache_.push_back(step);
      for (int32_t b : d.bones) SortReset(b);
      // This needs its own loop: one constrained bone may lie below another, and resetting the
      // upper one would clear a mark set too early on the lower.
      for (int32_t b : d.bones) bones[(size_t)b].sorted = true;
    } else {
      TransformConstraint& c = transforms[(size_t)step.second];
      const TransformConstraintData& d = *c.data;
      c.active = bones[(size_t)d.target].active &&
                 (!d.skinRequired || (skin && listed(transformListed, (size_t)step.second)));
      if (!c.active) continue;
      SortBone(d.target);
      // A local constraint needs the parents in place but not the bones' own world transforms, so
      // bones without a step yet are only reset to their local pose. Otherwise the bones
      // themselves are sorted first.
      if (d.local) {
        for (int32_t b : d.bones) {
          if (bones[(size_t)b].parent >= 0) SortBone(bones[(size_t)b].parent);
          if (!inCache(b)) cacheReset_.push_back(b);
        }
      } else {
        for (int32_t b : d.bones) SortBone(b);
      }
      cache_.push_back(step);
      for (int32_t b : d.bones) SortReset(b);
      for (int32_t b : d.bones) bones[(size_t)b].sorted = true;
    }
  }
  // Adds what no constraint asked for and what SortReset opened again; bones still marked as
  // sorted are left out.
  for (size_t i = 0; i < bones.size(); i++) SortBone((int32_t)i);
}

// Turns the local pose into world transforms by replaying the cache. Call it after animations have
// changed the pose and before world vertices or bounds are computed.
void Skeleton::UpdateWorldTransform() {
  for (int32_t index : cacheReset_) {
    Bone& b = bones[(size_t)index];
    b.ax = b.x, b.ay = b.y, b.appliedRotation = b.rotation, b.ascaleX = b.scaleX, b.ascaleY = b.scaleY;
    b.ashearX = b.shearX, b.ashearY = b.shearY;
    b.appliedValid = true;
  }
  for (const auto& [step, index] : cache_) {
    switch (step) {
      case Step::Bone: {
        Bone& b = bones[(size_t)index];
        Bone_UpdateWorld(b, b.parent >= 0 ? &bones[(size_t)b.parent] : nullptr, b.x, b.y, b.rotation, b.scaleX,
                         b.scaleY, b.shearX, b.shearY);
        break;
      }
      case Step::Ik:
        Ik_Apply(*this, ik[(size_t)index]);
        break;
      case Step::Transform:
        Transform_Apply(*this, transforms[(size_t)index]);
        break;
      case Step::Path:
        Path_Apply(*this, paths[(size_t)index]);
        break;
    }
  }
  // Placing the skeleton: flips and the y-down switch are applied to the
  // finished skeleton-space pose, so every inheritance mode sees an
  // unreflected parent.
  const float fx = flipX ? -1.0f : 1.0f, fy = (flipY != yDown) ? -1.0f : 1.0f;
  for (Bone& bone : bones) {
    bone.a *= fx, bone.b *= fx, bone.c *= fy, bone.d *= fy;
    bone.worldX = fx * bone.worldX + x;
    bone.worldY = fy * bone.worldY + y;
    bone.worldSignX *= fx;
    // The sign follows flipY alone, not fy, so a y-down target does not count as a reflection of
    // the bone.
    if (flipY) bone.worldSignY = -bone.worldSignY;
  }
}

void Region_WorldVertices(const Attachment& a, const Bone& bone, float out[8]) {
  for (int i = 0; i < 4; i++) {
    const float ox = a.offsets[i * 2], oy = a.offsets[i * 2 + 1];
    // The offsets are four corner points in the bone's space, so its world matrix and position are
    // all that is needed.
    out[i * 2] = bone.a * ox + bone.b * oy + bone.worldX;
    out[i * 2 + 1] = bone.c * ox + bone.d * oy + bone.worldY;
  }
}

void Vertices_World(const Attachment& a, const Skeleton& sk, const Slot& slot, std::vector<float>* out) {
  out->assign((size_t)a.vertexCount * 2, 0.0f);
  // A deform counts only if its size fits this attachment; otherwise the plain vertices are used.
  const bool deformed = slot.deform.size() == (size_t)a.deformLength && !slot.deform.empty();
  if (!a.weighted) {
    const Bone& bone = sk.bones[(size_t)slot.bone];
    const std::vector<float>& v = deformed ? slot.deform : a.vertices;
    for (size_t i = 0; i + 1 < v.size() && i + 1 < out->size(); i += 2) {
      (*out)[i] = bone.a * v[i] + bone.b * v[i + 1] + bone.worldX;
      (*out)[i + 1] = bone.c * v[i] + bone.d * v[i + 1] + bone.worldY;
    }
    return;
  }
  // Three cursors advance at different rates. For a vertex with two influences, bi moves by 3 (a
  // count and two bones), vi by 6 (x, y and weight for each) and entry by 2, each entry being an
  // x, y pair in the deform.
  size_t bi = 0, vi = 0, entry = 0;
  for (int32_t k = 0; k < a.vertexCount; k++) {
    const int32_t n = a.bones[bi++];
    float wx = 0, wy = 0;
    for (int32_t j = 0; j < n; j++, entry++) {
      const Bone& bone = sk.bones[(size_t)a.bones[bi++]];
      float bx = a.vertices[vi], by = a.vertices[vi + 1];
      const float w = a.vertices[vi + 2];
      vi += 3;
      if (deformed) bx += slot.deform[entry * 2], by += slot.deform[entry * 2 + 1];
      wx += (bone.a * bx + bone.b * by + bone.worldX) * w;
      wy += (bone.c * bx + bone.d * by + bone.worldY) * w;
    }
    (*out)[(size_t)k * 2] = wx;
    (*out)[(size_t)k * 2 + 1] = wy;
  }
}

void Animation_Apply(const Animation& anim, Skeleton& sk, float lastTime, float time, bool loop,
                     std::vector<Event>* events, float alpha) {
  if (loop && anim.duration > 0) {
    time = std::fmod(time, anim.duration);
    // A negative lastTime is kept as it is. With a duration of 0.5, fmod would turn -1 into zero,
    // and an event keyed at 0 would then fall outside the window.
    if (lastTime > 0) lastTime = std::fmod(lastTime, anim.duration);
  } else {
    time = std::min(time, anim.duration);
    // Clamping both times makes the event window empty once the animation has ended, so an event
    // keyed at the end does not fire on each later call.
    lastTime = std::min(lastTime, anim.duration);
  }
  for (const Timeline& tl : anim.timelines) {
    if (tl.type == TimelineType::Event) {
      if (events) FireEvents(tl, lastTime, time, events);
    } else {
      ApplyTimeline(tl, sk, time, alpha);
    }
  }
}

// Puts a new entry on the track and returns it, or null for a bad track or animation. The track
// owns the entry, so the pointer is good only until the entry is cleared, or replaced and faded
// out.
TrackEntry* AnimationState::SetAnimation(int32_t track, const Animation* animation, bool loop) {
  // Track numbers come from game code: a bound keeps the table small.
  if (track < 0 || track >= 1024 || !animation) return nullptr;
  if ((size_t)track >= tracks.size()) tracks.resize((size_t)track + 1);
  auto entry = std::make_unique<TrackEntry>();
  entry->animation = animation;
  entry->loop = loop;
  std::unique_ptr<TrackEntry>& slot = tracks[(size_t)track];
  if (slot) {
    const float mix = data->GetMix(slot->animation, animation);
    if (mix > 0) {
      // The new entry fades in over the old one as it is now; what the old
      // one was still fading from is dropped.
      slot->mixingFrom.reset();
      entry->mixingFrom = std::move(slot);
      entry->mixDuration = mix;
    }
  }
  // Without a mix time the old entry is still in the slot and is destroyed here, which makes a
  // hard cut.
  slot = std::move(entry);
  return slot.get();
}

void AnimationState::ClearTrack(int32_t track) {
  if (track >= 0 && (size_t)track < tracks.size()) tracks[(size_t)track].reset();
}

// Only moves the clocks, including that of the entry being faded out, which keeps playing. The
// skeleton changes in Apply.
void AnimationState::Update(float delta) {
  for (auto& e : tracks) {
    if (!e) continue;
    e->time += delta;
    if (e->mixingFrom) {
      e->mixingFrom->time += delta;
      e->mixTime += delta;
    }
  }
}

// Poses the skeleton track by track, so a higher track overrides a lower one where both key the
// same value. Nothing is reset to the setup pose first, so values that are not keyed keep what
// they had.
void AnimationState::Apply(Skeleton& sk) {
  std::vector<Event> fired;
  for (size_t k = 0; k < tracks.size(); k++) {
    TrackEntry* e = tracks[k].get();
    if (!e) continue;
    fired.clear();
    float alpha = 1.0f;
    if (e->mixingFrom) {
      TrackEntry& from = *e->mixingFrom;
      // The outgoing animation is applied in full and the new one blended over it, so with mixTime
      // 0.05 and mixDuration 0.2 the new one counts for a quarter. Passing null keeps the outgoing
      // animation from firing events.
      Animation_Apply(*from.animation, sk, from.lastTime, from.time, from.loop, nullptr, 1.0f);
      from.lastTime = from.time;
      alpha = e->mixDuration > 0 ? e->mixTime / e->mixDuration : 1.0f;
      if (alpha >= 1.0f) {
        alpha = 1.0f;
        // This destroys the entry that from refers to, so from must not be used after it.
        e->mixingFrom.reset();
      }
    }
    Animation_Apply(*e->animation, sk, e->lastTime, e->time, e->loop, &fired, alpha);
    // Stored before the listener is called, because a listener that replaces or clears this track
    // may destroy the entry.
    e->lastTime = e->time;
    if (listener)
      for (const Event& ev : fired) listener((int32_t)k, ev);
    // The listener may have changed the tracks.
    if (k >= tracks.size()) break;
  }
}

// Rebuilds the world polygons from the slots' current attachments, so it needs a finished
// UpdateWorldTransform. Polygons and boxes grow together, so an index returned by the queries
// below is valid in both.
void SkeletonBounds::Update(const Skeleton& sk, bool withBox) {
  polygons.clear();
  boxes.clear();
  for (const Slot& slot : sk.slots) {
    if (!slot.attachment || slot.attachment->type != AttachmentType::BoundingBox) continue;
    if (!sk.bones[(size_t)slot.bone].active) continue;
    polygons.emplace_back();
    Vertices_World(*slot.attachment, sk, slot, &polygons.back());
    boxes.push_back(slot.attachment);
  }
  // The box stays at zero when it was not asked for or when there are no polygons.
  minX = minY = maxX = maxY = 0;
  if (!withBox) return;
  bool first = true;
  for (const auto& poly : polygons)
    for (size_t i = 0; i + 1 < poly.size(); i += 2) {
      if (first) {
        minX = maxX = poly[i], minY = maxY = poly[i + 1];
        first = false;
        continue;
      }
      minX = std::min(minX, poly[i]), maxX = std::max(maxX, poly[i]);
      minY = std::min(minY, poly[i + 1]), maxY = std::max(maxY, poly[i + 1]);
    }
}

bool SkeletonBounds::PolygonContains(const std::vector<float>& v, float x, float y) {
  // Rounds down to whole x, y pairs, so a stray last number is ignored.
  const size_t nn = v.size() & ~(size_t)1;
  if (nn < 2) return false;
  size_t prev = nn - 2;
  bool inside = false;
  for (size_t i = 0; i < nn; i += 2) {
    const float vy = v[i + 1], py = v[prev + 1];
    // Counts the edges crossed to the left of the point; an odd count means inside. One end is
    // tested with < and the other with >=, so a vertex exactly at height y is not counted twice,
    // and horizontal edges drop out, which keeps the division below from hitting zero.
    if ((vy < y && py >= y) || (py < y && vy >= y)) {
      const float vx = v[i];
      // For the square (0,0), (4,0), (4,4), (0,4) and the point (2,2), the edge at x = 0 lies to
      // the left and toggles, the one at x = 4 does not, so the result is true.
      if (vx + (y - vy) / (py - vy) * (v[prev] - vx) < x) inside = !inside;
    }
    prev = i;
  }
  return inside;
}

bool SkeletonBounds::PolygonIntersectsSegment(const std::vector<float>& v, float x1, float y1, float x2, float y2) {
  const size_t nn = v.size() & ~(size_t)1;
  if (nn < 2) return false;
  const double w12 = x1 - x2, h12 = y1 - y2, det1 = (double)x1 * y2 - (double)y1 * x2;
  // Starting from the last vertex makes the first edge tested the one that closes the polygon.
  double x3 = v[nn - 2], y3 = v[nn - 1];
  auto between = [](double t, double a, double b) { return (t >= a && t <= b) || (t >= b && t <= a); };
  for (size_t i = 0; i < nn; i += 2) {
    const double x4 = v[i], y4 = v[i + 1];
    const double det2 = x3 * y4 - y3 * x4, w34 = x3 - x4, h34 = y3 - y4;
    const double det3 = w12 * h34 - h12 * w34;
    // Zero means the two lines are parallel, and such an edge is passed over, even if it lies
    // along the segment.
    if (det3 != 0) {
      const double x = (det1 * w34 - w12 * det2) / det3;
      const double y = (det1 * h34 - h12 * det2) / det3;
      // The crossing point of the two infinite lines must lie within both the edge and the
      // segment. Only the outline is tested, so a segment wholly inside the polygon gives false.
      if (between(x, x3, x4) && between(x, x1, x2) && between(y, y3, y4) && between(y, y1, y2)) return true;
    }
    x3 = x4, y3 = y4;
  }
  return false;
}

// Returns the first hit in slot order, not draw order, or -1 if there is none.
int32_t SkeletonBounds::ContainsPoint(float x, float y) const {
  for (size_t i = 0; i < polygons.size(); i++)
    if (PolygonContains(polygons[i], x, y)) return (int32_t)i;
  return -1;
}

int32_t SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
  for (size_t i = 0; i < polygons.size(); i++)
    if (PolygonIntersectsSegment(polygons[i], x1, y1, x2, y2)) return (int32_t)i;
  return -1;
}

}  // namespace skeleton
