// The attachment kinds beyond regions and meshes: linked meshes sharing
// their parent's geometry (and its deform keys when asked), point and path
// attachments as read, premultiplied pages; and the clipper cutting
// triangles to a concave polygon, against areas and points worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resources/skeleton/skeleton.h"

namespace {

using namespace skeleton;

const char kAtlas[] = "page.png\nsize: 64,32\npma: true\nbody\n  xy: 0, 0\n  size: 32, 32\nalt\n  xy: 32, 0\n  size: 32, 16\n";

std::unique_ptr<SkeletonData> Read(const std::string& text, const Atlas& atlas, std::string* error) {
  return SkeletonData_Read(text.data(), text.size(), atlas, error);
}

TEST(SkeletonAttachments, LinkedMeshesPointsPathsAndPremultipliedPages) {
  Atlas atlas;
  std::string error;
  ASSERT_TRUE(Atlas_Read(kAtlas, sizeof kAtlas - 1, "", nullptr, &atlas, &error)) << error;
  ASSERT_TRUE(atlas.pages[0].pma);
  const std::string text = R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 5, "y": 1}],
    "slots": [{"name": "s", "bone": "b", "attachment": "m"}, {"name": "p", "bone": "b"}],
    "skins": [{"name": "default", "attachments": {"s": {"m": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1],
                                                              "triangles": [0, 1, 2], "vertices": [0, 0, 10, 0, 10, 10], "hull": 3}},
                                                  "p": {"tip": {"type": "point", "x": 3, "y": 4, "rotation": 30},
                                                        "rail": {"type": "path", "closed": true, "vertexCount": 3,
                                                                 "vertices": [0, 0, 1, 1, 2, 2], "lengths": [4.5]}}}},
              {"name": "alt", "attachments": {"s": {"m": {"type": "linkedmesh", "path": "alt", "parent": "m", "skin": "default"},
                                                    "still": {"type": "linkedmesh", "path": "alt", "parent": "m", "deform": false}}}}],
    "animations": {"bend": {"deform": {"default": {"s": {"m": [{"time": 0, "vertices": [0, 0, 2, 3]}]}}}}}})";
  auto data = Read(text, atlas, &error);
  ASSERT_NE(data, nullptr) << error;
  const Skin& alt = *data->skins[1];
  const Attachment* linked = alt.Find(0, "m");
  const Attachment* parent = data->skins[0]->Find(0, "m");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->parentMesh, parent);
  EXPECT_EQ(linked->DeformSource(), parent);
  EXPECT_EQ(alt.Find(0, "still")->DeformSource(), alt.Find(0, "still"));
  EXPECT_EQ(linked->triangles, parent->triangles);
  EXPECT_TRUE(linked->pma);
  // Its own region: the right half of the page, (s, t) = (1, 1) at (1, 0.5).
  ASSERT_EQ(linked->meshUVs.size(), 6u);
  EXPECT_FLOAT_EQ(linked->meshUVs[0], 0.5f);
  EXPECT_FLOAT_EQ(linked->meshUVs[4], 1.0f);
  EXPECT_FLOAT_EQ(linked->meshUVs[5], 0.5f);
  EXPECT_FLOAT_EQ(parent->meshUVs[5], 1.0f);
  // The parent's deform keys move the linked mesh that inherits them.
  Skeleton sk(data.get());
  ASSERT_TRUE(sk.SetSkin("alt"));
  sk.SetAttachment(0, linked);
  Animation_Apply(*data->FindAnimation("bend"), sk, -1, 0, false, nullptr, 1.0f);
  sk.UpdateWorldTransform();
  std::vector<float> world;
  Vertices_World(*linked, sk, sk.slots[0], &world);
  const std::vector<float> want = {5, 1, 17, 4, 15, 11};
  ASSERT_EQ(world.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_FLOAT_EQ(world[i], want[i]) << i;
  // One that does not inherit stays as set up.
  sk.SetAttachment(0, alt.Find(0, "still"));
  Animation_Apply(*data->FindAnimation("bend"), sk, -1, 0, false, nullptr, 1.0f);
  EXPECT_TRUE(sk.slots[0].deform.empty());
  const Attachment* tip = data->skins[0]->Find(1, "tip");
  EXPECT_EQ(tip->type, AttachmentType::Point);
  EXPECT_FLOAT_EQ(tip->rotation, 30.0f);
  const Attachment* rail = data->skins[0]->Find(1, "rail");
  EXPECT_EQ(rail->type, AttachmentType::Path);
  EXPECT_TRUE(rail->closed);
  EXPECT_EQ(rail->lengths, std::vector<float>{4.5f});
  // A ring of linked meshes and an unknown parent are refused.
  const std::string ring = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
    "skins": [{"name": "default", "attachments": {"s": {"a": {"type": "linkedmesh", "path": "alt", "parent": "b"},
                                                        "b": {"type": "linkedmesh", "path": "alt", "parent": "a"}}}}]})";
  EXPECT_EQ(Read(ring, atlas, &error), nullptr);
  EXPECT_NE(error.find("ring"), std::string::npos) << error;
  const std::string orphan = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
    "skins": [{"name": "default", "attachments": {"s": {"a": {"type": "linkedmesh", "path": "alt", "parent": "zz"}}}}]})";
  EXPECT_EQ(Read(orphan, atlas, &error), nullptr);
  EXPECT_NE(error.find("parent mesh 'zz'"), std::string::npos) << error;
}

// The area of a triangle list of (x, y, u, v) vertices.
double Area(const std::vector<float>& v) {
  double area = 0;
  for (size_t i = 0; i + 11 < v.size(); i += 12)
    area += std::fabs((v[i + 4] - v[i]) * (v[i + 9] - v[i + 1]) - (v[i + 8] - v[i]) * (v[i + 5] - v[i + 1])) / 2;
  return area;
}

// An L-shaped (concave) polygon, both windings, clips a square: the kept
// area is the overlap worked by hand, every kept vertex lies in the polygon,
// and texture coordinates follow the position (u = x / 10 over the square).
TEST(SkeletonClipping, ConcavePolygonsKeepExactlyTheOverlap) {
  const std::vector<float> ell = {0, 0, 8, 0, 8, 3, 3, 3, 3, 8, 0, 8};  // area 39
  std::vector<float> reversed;
  for (size_t i = ell.size(); i >= 2; i -= 2) reversed.insert(reversed.end(), {ell[i - 2], ell[i - 1]});
  const std::vector<float> square = {-1, -1, 10, -1, 10, 10, -1, 10};  // covers the whole L
  const std::vector<float> part = {2, 2, 6, 2, 6, 6, 2, 6};            // overlap: 1x4 + 4x1 - 1x1 = 7
  const float uvs[8] = {-0.1f, -0.1f, 1.0f, -0.1f, 1.0f, 1.0f, -0.1f, 1.0f};
  const uint16_t tris[6] = {0, 1, 2, 2, 3, 0};
  for (const std::vector<float>* polygon : {&ell, static_cast<const std::vector<float>*>(&reversed)}) {
    SkeletonClipper clipper;
    clipper.Start(*polygon, 3);
    EXPECT_TRUE(clipper.Active());
    EXPECT_EQ(clipper.EndSlot(), 3);
    EXPECT_EQ(clipper.Triangles().size(), 4u);
    std::vector<float> out;
    clipper.ClipTriangles(square, uvs, tris, 6, &out);
    EXPECT_NEAR(Area(out), 39.0, 1e-3);
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
      const float x = out[i], y = out[i + 1];
      EXPECT_TRUE(x >= -1e-4 && y >= -1e-4 && x <= 8 + 1e-4 && y <= 8 + 1e-4 && (x <= 3 + 1e-4 || y <= 3 + 1e-4))
          << x << "," << y;
      EXPECT_NEAR(out[i + 2], (x + 1) / 11 * 1.1f - 0.1f, 1e-4);
    }
    clipper.ClipTriangles(part, uvs, tris, 6, &out);
    EXPECT_NEAR(Area(out), 7.0, 1e-3);
    clipper.End();
    EXPECT_FALSE(clipper.Active());
  }
  // Too few corners or no area: clipping is on and keeps nothing.
  SkeletonClipper flat;
  flat.Start({0, 0, 1, 1, 2, 2}, -1);
  std::vector<float> out;
  flat.ClipTriangles(square, uvs, tris, 6, &out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
