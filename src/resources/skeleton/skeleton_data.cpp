// Lookups of the skeleton data, curves and region offsets.
#include "resources/skeleton/skeleton_data.h"

#include <cmath>

namespace skeleton {

namespace {
// Looks up skeleton parts by name, shapes the progress between keys and places region images on
// their bones. The index lookups share one linear scan and answer -1 for an unknown name, while
// the animation and skin attachment lookups answer null. MakeBezier fills the sample table that
// Apply later walks, so sampling a curve needs no solving of the cubic. UpdateOffsets turns
// placement and atlas region into corner positions and texture coordinates, both in the same
// corner order.
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
}

namespace {
// The index of the first entry of that name, -1 when none.
template <typename List, typename Name>
int32_t IndexOf(const List& list, const std::string& name, Name nameOf) {
  for (size_t i = 0; i < list.size(); i++)
    if (nameOf(list[i]) == name) return (int32_t)i;
  return -1;
}
const std::string& NameOf(const auto& entry) { return entry.name; }
}  // namespace

int32_t SkeletonData::FindBone(const std::string& name) const { return IndexOf(bones, name, [](auto& e) -> auto& { return NameOf(e); }); }
int32_t SkeletonData::FindSlot(const std::string& name) const { return IndexOf(slots, name, [](auto& e) -> auto& { return NameOf(e); }); }
int32_t SkeletonData::FindSkin(const std::string& name) const { return IndexOf(skins, name, [](auto& e) -> auto& { return NameOf(*e); }); }
int32_t SkeletonData::FindIk(const std::string& name) const { return IndexOf(ik, name, [](auto& e) -> auto& { return NameOf(e); }); }
int32_t SkeletonData::FindTransform(const std::string& name) const {
  return IndexOf(transforms, name, [](auto& e) -> auto& { return NameOf(e); });
}
int32_t SkeletonData::FindPath(const std::string& name) const { return IndexOf(paths, name, [](auto& e) -> auto& { return NameOf(e); }); }

const Animation* SkeletonData::FindAnimation(const std::string& name) const {
  for (const Animation& a : animations)
    if (a.name == name) return &a;
  return nullptr;
}

Attachment* Skin::Find(int32_t slot, const std::string& key) const {
  auto it = attachments.find({slot, key});
  // The skin keeps ownership, so the pointer is good only while that entry lives.
  return it == attachments.end() ? nullptr : it->second.get();
}

// The curve sampled at u = 0.1 .. 0.9 and read as a ten-segment polyline: the
// form the data's authoring tools preview, so poses match theirs.
Curve Curve::MakeBezier(float cx1, float cy1, float cx2, float cy2) {
  Curve c;
  c.kind = Bezier;
  for (int i = 0; i < 9; i++) {
    // The ends are fixed at (0, 0) and (1, 1), so the cubic's first term drops out and its last is
    // u cubed. At u = 0.5, x is 0.375 * cx1 + 0.375 * cx2 + 0.125.
    const double u = (i + 1) / 10.0, m = 1.0 - u;
    c.samples[i * 2] = (float)(3 * m * m * u * cx1 + 3 * m * u * u * cx2 + u * u * u);
    c.samples[i * 2 + 1] = (float)(3 * m * m * u * cy1 + 3 * m * u * u * cy2 + u * u * u);
  }
  return c;
}

float Curve::Apply(float p) const {
  p = std::clamp(p, 0.0f, 1.0f);
  if (kind == Linear) return p;
  if (kind == Stepped) return 0.0f;
  float px = 0, py = 0;
  for (int i = 0; i < 9; i++) {
    const float x = samples[i * 2], y = samples[i * 2 + 1];
    // The first segment ending at or past p holds the answer: from (0.2, 0.1) to (0.5, 0.4), p =
    // 0.35 gives 0.1 + 0.3 * 0.15 / 0.3 = 0.25.
    if (x >= p) {
      if (x == px) return y;
      return py + (y - py) * (p - px) / (x - px);
    }
    px = x, py = y;
  }
  if (px >= 1.0f) return py;
  // Past the ninth sample the last segment runs to the fixed end (1, 1).
  return py + (1.0f - py) * (p - px) / (1.0f - px);
}

void Attachment::UpdateOffsets() {
  const float ow = (float)region.originalWidth, oh = (float)region.originalHeight;
  // An original size of 0 gives 0 instead of a division by zero. Width 100 over 50 original pixels
  // gives 2, so offset 5 and packed width 40 span x from -40 to 40.
  const float rsx = ow > 0 ? width / ow * scaleX : 0.0f, rsy = oh > 0 ? height / oh * scaleY : 0.0f;
  const float x1 = -width / 2 * scaleX + (float)region.offsetX * rsx;
  const float y1 = -height / 2 * scaleY + (float)region.offsetY * rsy;
  const float x2 = x1 + (float)region.width * rsx, y2 = y1 + (float)region.height * rsy;
  const float r = rotation * kDegRad, cs = std::cos(r), sn = std::sin(r);
  const float px[4] = {x1, x1, x2, x2}, py[4] = {y1, y2, y2, y1};
  for (int i = 0; i < 4; i++) {
    offsets[i * 2] = px[i] * cs - py[i] * sn + x;
    offsets[i * 2 + 1] = px[i] * sn + py[i] * cs + y;
  }
  const AtlasRegion& g = region;
  if (g.rotate) {
    const float uv[8] = {g.u2, g.v2, g.u, g.v2, g.u, g.v, g.u2, g.v};
    std::copy(uv, uv + 8, uvs);
  } else {
    const float uv[8] = {g.u, g.v2, g.u, g.v, g.u2, g.v, g.u2, g.v2};
    std::copy(uv, uv + 8, uvs);
  }
}

}  // namespace skeleton
