// Skeleton sprites: the sprite body the package writer scrambles and the
// reader takes back (and refuses when damaged), skeletons read from ".json"
// and ".atlas" files through the save area and the game folder (an atlas
// cannot reach a page outside them), frames and posing, animation events,
// bone values through maps, and the collision tests whose edge cases the
// bounding polygons decide.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "data/ds_services.h"
#include "data/ds_tables.h"
#include "package_view.h"
#include "package_writer.h"
#include "python_oracle.h"
#include "resources/skeleton_files.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "run_settings_builder.h"
#include "save_area_fixture.h"
#include "string_console.h"

namespace {

// A 1.5 s walk with a keyed event at 0.1 s and one at 1.0 s, a second
// animation, two skins, a bounding box square 10 x 10 on the root and a
// region on the arm. Written by Python's json module.
const char kMakeSkeleton[] = R"(
import json
bones = [dict(name='root'), dict(name='arm', parent='root', x=5, rotation=30, length=20)]
slots = [dict(name='body', bone='root', attachment='box'), dict(name='hand', bone='arm', attachment='hand')]
skins = {'default': {'body': {'box': dict(type='boundingbox', vertexCount=4, vertices=[0, 0, 10, 0, 10, 10, 0, 10])},
                     'hand': {'hand': dict(width=8, height=4)}},
         'gold': {'hand': {'hand': dict(name='goldhand', path='hand', width=8, height=4)}}}
events = {'step': {'int': 4, 'float': 0.5, 'string': 'left'}}
anims = {'walk': {'bones': {'arm': {'rotate': [dict(time=0, angle=0), dict(time=1.5, angle=90)]}},
                  'events': [dict(time=0.1, name='step'), dict(time=1.0, name='step', int=9, string='right')]},
         'idle': {'bones': {'arm': {'rotate': [dict(time=0, angle=-40)]}}}}
print(json.dumps(dict(skeleton=dict(spine='3.7.94'), bones=bones, slots=slots, skins=skins, events=events, animations=anims)))
)";

const char kAtlas[] = "\npage.png\nsize: 32,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\nhand\n  rotate: false\n  xy: 4, 2\n  size: 8, 4\n  orig: 8, 4\n  offset: 0, 0\n  index: -1\n";

std::string SkeletonText() {
  static const std::string text = oracle::RunPythonText(kMakeSkeleton);
  return text;
}

// The body after the skipped word, as the package writer lays it out.
std::vector<uint8_t> Body(std::string json, std::string atlas, const std::vector<uint8_t>& png, int32_t w, int32_t h) {
  std::vector<uint8_t> out;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
  };
  word((uint32_t)json.size());
  word((uint32_t)atlas.size());
  word((uint32_t)png.size());
  word((uint32_t)w);
  word((uint32_t)h);
  tools::scramble_skeleton_text(reinterpret_cast<uint8_t*>(json.data()), json.size());
  tools::scramble_skeleton_text(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), atlas.begin(), atlas.end());
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

class SkeletonSpriteTest : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    saved_ = SkeletonSprite_Hooks();
    current_ = this;
    SkeletonHostHooks hooks;
    hooks.framesPerSecond = [] { return current_->fps_; };
    hooks.currentDrawInstance = [] { return current_->drawing_; };
    hooks.instanceSkeleton = [](void*) -> CSkeletonInstance* { return nullptr; };
    hooks.performOtherEvent = [](void* instance, int32_t number) { current_->Performed(instance, number); };
    SkeletonSprite_SetHooks(hooks);
    settings_.DebugConsole(&console_);
  }
  void TearDown() override {
    SkeletonSprite_SetHooks(saved_);
    current_ = nullptr;
    SaveAreaFixture::TearDown();
  }

  // Records the event and, for an animation event, what event_data holds.
  void Performed(void* instance, int32_t number) {
    std::string line = std::to_string(number);
    if (number == kSkeletonAnimationEvent) {
      CDS_Map* map = DsMap_Get(g_EventDataMap);
      line += map ? " map" : " nomap";
      for (const char* key : {"name", "track", "integer", "float", "string"}) {
        RValue k;
        RValue_InitString(&k, key);
        DsMapEntry* e = map ? map->Find(&k) : nullptr;
        RValue_Free(&k);
        if (!e) continue;
        if (e->value.Kind() == KIND_STRING) line += std::string(" ") + key + "=" + e->value.str->text;
        else line += std::string(" ") + key + "=" + std::to_string((int)std::lround(RValue_ToReal(&e->value) * 10));
      }
      lastMap_ = g_EventDataMap;
    }
    events_.push_back(line);
  }

  std::unique_ptr<CSkeletonSprite> Load(const std::string& json = SkeletonText()) {
    auto sprite = std::make_unique<CSkeletonSprite>();
    const std::vector<uint8_t> body = Body(json, kAtlas, {}, 32, 16);
    std::string error;
    EXPECT_TRUE(sprite->LoadFromPackage(body.data(), body.size(), &error)) << error;
    return sprite;
  }

  static inline SkeletonSpriteTest* current_ = nullptr;
  SkeletonHostHooks saved_;
  double fps_ = 30;
  void* drawing_ = nullptr;
  std::vector<std::string> events_;
  int32_t lastMap_ = -1;
  testsupport::StringConsole console_;
  harness::RunSettings settings_;
};

TEST_F(SkeletonSpriteTest, PackageBodiesAreScrambledAndReadBack) {
  tools::GamePackageBuilder b(15);
  tools::SpriteDef d;
  d.name = "spr_hero";
  d.width = d.height = 64;
  d.extended = true;
  d.type = SpriteType_Skeleton;
  d.skeleton_json = SkeletonText();
  d.skeleton_atlas = kAtlas;
  d.skeleton_page_width = 32;
  d.skeleton_page_height = 16;
  b.add_sprite(d);
  std::vector<uint8_t> image = b.build();
  // The stored texts are the scrambled ones a Python model makes.
  const std::string stored = oracle::RunPythonText(R"(
import sys
t = open(sys.argv[1], 'rb').read()
print(bytes(c ^ ((i * 31 + 0x5B) & 0xFF) for i, c in enumerate(t)).hex())
)", d.skeleton_json);
  const std::string hex = oracle::Hex(image.data(), image.size());
  const size_t at = hex.find(oracle::Lines(stored).at(0));
  ASSERT_NE(at, std::string::npos) << "the scrambled skeleton text is not in the package";
  EXPECT_EQ(std::string(image.begin(), image.end()).find("\"bones\""), std::string::npos) << "the text is stored plain";
  const pkgview::ChunkInfo sprt = pkgview::locate(image, "SPRT");
  const PackageImage package{image.data(), image.size(), 15};
  std::string error;
  ASSERT_TRUE(Sprite_Load(image.data() + sprt.data, sprt.size, package, &error)) << error;
  CSprite* sprite = Sprite_Get(0);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->type, SpriteType_Skeleton);
  EXPECT_EQ(sprite->frameCount, 0x7FFFFFFF);
  ASSERT_TRUE(sprite->skeleton && sprite->skeleton->IsValid());
  EXPECT_EQ(sprite->skeleton->data->bones.size(), 2u);
  EXPECT_EQ(sprite->skeleton->data->animations[0].name, "walk");
  EXPECT_EQ(sprite->skeleton->atlas->pages[0].width, 32);

  // Damaged bodies: each refused with its reason. The body's words sit just
  // before the scrambled text.
  const size_t words = at / 2 - 20;
  struct Case {
    size_t offset;
    uint32_t value;
    const char* reason;
  } cases[] = {
      {0, 0x7FFFFFF0u, "run past the chunk"},
      {4, (uint32_t)image.size(), "run past the chunk"},
      {12, 0, "page size"},
      {16, 0x80000000u, "page size"},
      {20, image[words + 20] ^ 0xFFu, "skeleton is damaged"},  // the first JSON byte
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = image;
    if (c.offset == 20) damaged[words + 20] = (uint8_t)c.value;
    else for (int i = 0; i < 4; i++) damaged[words + c.offset + (size_t)i] = (uint8_t)(c.value >> (8 * i));
    const PackageImage p{damaged.data(), damaged.size(), 15};
    Sprite_Reset();
    EXPECT_FALSE(Sprite_Load(damaged.data() + sprt.data, sprt.size, p, &error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  Sprite_Reset();
}

// Files: skel/hero.json reads skel/hero.atlas and the page beside it; the
// save area's copy comes first; a page name reaching outside both is not read.
TEST_F(SkeletonSpriteTest, FilesComeThroughTheFileLayer) {
  oracle::RunPythonText(R"(
import sys
from PIL import Image
folder = open(sys.argv[1]).read().strip()
Image.new('RGBA', (32, 16), (10, 20, 30, 255)).save(folder + '/page.png')
Image.new('RGBA', (64, 16), (10, 20, 30, 255)).save(folder + '/wide.png')
)", game);
  WriteFile(game + "/skel/hero.json", SkeletonText());
  WriteFile(game + "/skel/page.png", ReadFile(game + "/page.png"));
  // No size line: the page's size must come from its image.
  WriteFile(game + "/skel/hero.atlas", "page.png\nhand\n xy: 4, 2\n size: 8, 4\n");
  auto sprite = SkeletonSprite_LoadFile("skel/hero.json");
  ASSERT_NE(sprite, nullptr) << console_.text;
  EXPECT_EQ(sprite->atlas->pages[0].width, 32);
  EXPECT_EQ(sprite->atlas->pages[0].height, 16);
  EXPECT_NE(console_.text.find("First region name: hand, x: 4, y: 2\n"), std::string::npos) << console_.text;
  EXPECT_NE(console_.text.find("First page name: page.png, size: 32, 16\n"), std::string::npos);
  EXPECT_NE(console_.text.find("Default skin name: default\n"), std::string::npos);

  // The save area's atlas is read before the game's.
  WriteFile(save + "/skel/hero.atlas", "wide.png\nhand\n xy: 40, 2\n size: 8, 4\n");
  WriteFile(save + "/skel/wide.png", ReadFile(game + "/wide.png"));
  sprite = SkeletonSprite_LoadFile("skel/hero.json");
  ASSERT_NE(sprite, nullptr) << console_.text;
  EXPECT_EQ(sprite->atlas->pages[0].width, 64);
  EXPECT_EQ(sprite->atlas->regions[0].x, 40);
  Support_DeleteDirectory((save + "/skel").c_str());

  // A page outside the game folder and the save area is not read: the page
  // has no image and, without a size line, no size.
  WriteFile(root + "/outside.png", ReadFile(game + "/page.png"));
  for (const std::string& page : {std::string("../../outside.png"), root + "/outside.png"}) {
    WriteFile(game + "/skel/hero.atlas", page + "\nhand\n xy: 4, 2\n size: 8, 4\n");
    console_.text.clear();
    EXPECT_EQ(SkeletonSprite_LoadFile("skel/hero.json"), nullptr) << page;
    EXPECT_NE(console_.text.find("has no size"), std::string::npos) << console_.text;
  }
  // Missing files give no sprite.
  EXPECT_EQ(SkeletonSprite_LoadFile("skel/nobody.json"), nullptr);
  EXPECT_FALSE(SkeletonSprite_IsUsableFile("skel/nobody.json"));
}

TEST_F(SkeletonSpriteTest, FramesFollowTheStepRate) {
  auto sprite = Load();
  CSkeletonInstance state(sprite.get());
  ASSERT_TRUE(state.HasSkeleton());
  EXPECT_EQ(state.GetFrameCount(0), 45);  // 1.5 s at 30
  EXPECT_EQ(state.GetAnimationFrames("walk"), 45);
  EXPECT_EQ(state.GetFrameCount(1), 0);
  EXPECT_EQ(state.GetFrameCount(-1), 0);
  state.Pose(50, 0, 0, 1, 1, 0, nullptr);
  EXPECT_NEAR(state.GetFrame(0), 5.0, 1e-4);
  state.Pose(44, 0, 0, 1, 1, 0, nullptr);
  const float before = state.state->Current(0)->time;
  state.Pose(0, 0, 0, 1, 1, 0, nullptr);
  // From the last frame to frame 0 is one step forward.
  EXPECT_NEAR(state.state->Current(0)->time - before, 1.0 / 30, 1e-5);
  // The same pose again applies nothing.
  skeleton::Bone& arm = state.skeleton->bones[1];
  arm.rotation = 999;
  state.Pose(0, 0, 0, 1, 1, 0, nullptr);
  EXPECT_EQ(arm.rotation, 999);
  state.Pose(1, 0, 0, 1, 1, 0, nullptr);
  EXPECT_NE(arm.rotation, 999);
  // Set frame: the track time from the frame, the next pose forced.
  state.SetFrame(0, 50);
  EXPECT_NEAR(state.state->Current(0)->time, 5.0 / 30, 1e-5);
  EXPECT_TRUE(state.dirty);
  // At 60 steps a second a 0.5 s... here 1.5 s is 90 frames.
  fps_ = 60;
  EXPECT_EQ(state.GetFrameCount(0), 90);
  fps_ = 0;
  EXPECT_EQ(state.GetFrame(0), 0);
  // A missing animation warns and gives 0.
  console_.text.clear();
  EXPECT_EQ(state.GetAnimationDuration("run"), 0);
  EXPECT_EQ(console_.text, "WARNING: Could not find animation \"run\"\n");
}

TEST_F(SkeletonSpriteTest, KeyedEventsReachOnlyAnInstanceBeingDrawn) {
  auto sprite = Load();
  CSkeletonInstance state(sprite.get());
  const int32_t mapsBefore = g_DsMaps.count;
  state.Pose(6, 0, 0, 1, 1, 0, nullptr);  // passes the key at 0.1 s
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(g_DsMaps.count, mapsBefore) << "no map without an instance being drawn";
  int instance = 0;
  drawing_ = &instance;
  state.Pose(40, 0, 0, 1, 1, 0, &instance);  // passes the key at 1.0 s
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], "59 map name=step track=0 integer=90 float=5 string=right");
  EXPECT_EQ(events_[1], "58");  // the update event after applying
  EXPECT_EQ(DsMap_Get(lastMap_), nullptr) << "the event's map is destroyed after the event";
  EXPECT_EQ(g_EventDataMap, -1);
}

TEST_F(SkeletonSpriteTest, SkinsAttachmentsAndBoneMaps) {
  auto sprite = Load();
  CSkeletonInstance state(sprite.get());
  EXPECT_EQ(state.GetSkinName(), "default");
  EXPECT_EQ(state.GetAttachmentName("hand"), "hand");
  state.SetSkin("gold");
  EXPECT_EQ(state.GetAttachmentName("hand"), "goldhand");
  state.SetSkin("nothing");
  EXPECT_EQ(state.GetSkinName(), "gold");
  state.SetAttachment("hand", nullptr, false);
  EXPECT_EQ(state.GetAttachmentName("hand"), "");
  state.SetAttachment("hand", "hand", false);  // the skins are asked in order
  EXPECT_EQ(state.GetAttachmentName("hand"), "hand");
  state.SetAttachment("hand", "nothing", false);
  EXPECT_EQ(state.GetAttachmentName("hand"), "hand");
  state.SetAttachment("noslot", nullptr, false);

  const int32_t map = DsMap_CreateFromPairs(0);
  EXPECT_TRUE(state.GetBoneData("arm", map));
  CDS_Map* m = DsMap_Get(map);
  auto value = [&](const char* key) -> std::string {
    RValue k;
    RValue_InitString(&k, key);
    DsMapEntry* e = m->Find(&k);
    RValue_Free(&k);
    if (!e) return "-";
    return e->value.Kind() == KIND_STRING ? std::string(e->value.str->text) : std::to_string(RValue_ToReal(&e->value));
  };
  EXPECT_EQ(value("parent"), "root");
  EXPECT_EQ(value("x"), "5.000000");
  EXPECT_EQ(value("angle"), "30.000000");
  EXPECT_EQ(value("length"), "20.000000");
  const int32_t rootMap = DsMap_CreateFromPairs(0);
  EXPECT_TRUE(state.GetBoneState("root", rootMap));
  m = DsMap_Get(rootMap);
  EXPECT_EQ(value("parent"), "-") << "a root bone has no parent key";
  EXPECT_EQ(value("worldSignX"), "1.000000");
  EXPECT_FALSE(state.GetBoneState("nobone", rootMap));
  EXPECT_FALSE(state.GetBoneState("root", 99999));
  // Setting a bone's state from a map with only some keys.
  const int32_t set = DsMap_CreateFromPairs(2, "angle", 75.0, nullptr, "xscale", 2.0, nullptr);
  EXPECT_TRUE(state.SetBoneState("arm", set));
  EXPECT_FLOAT_EQ(state.skeleton->bones[1].rotation, 75);
  EXPECT_FLOAT_EQ(state.skeleton->bones[1].scaleX, 2);
  EXPECT_FLOAT_EQ(state.skeleton->bones[1].x, 5);
  for (int32_t id : {map, rootMap, set}) {
    CDsLock lock;
    g_DsMaps.Destroy(id);
  }
}

// A copy plays the same animations on the same tracks, shows the same skin
// and attachments, keeps the mixes and stands where the source was posed.
TEST_F(SkeletonSpriteTest, CopiesKeepTracksSkinsAttachmentsAndMixes) {
  auto sprite = Load();
  CSkeletonInstance source(sprite.get());
  source.SetAnimation("idle", 3);
  source.SetSkin("gold");
  source.SetAttachment("body", nullptr, false);
  source.SetMix("walk", "idle", 0.5f);
  source.drawCollisionBoxes = true;
  source.Pose(12, 40, 30, 2, 1, 15, nullptr);
  CSkeletonInstance copy(sprite.get());
  copy.CopyFrom(source);
  EXPECT_EQ(copy.GetAnimationName(0), "walk");
  EXPECT_EQ(copy.GetAnimationName(3), "idle");
  EXPECT_EQ(copy.GetSkinName(), "gold");
  EXPECT_EQ(copy.GetAttachmentName("hand"), "goldhand");
  EXPECT_EQ(copy.GetAttachmentName("body"), "");
  EXPECT_TRUE(copy.drawCollisionBoxes);
  EXPECT_FALSE(copy.dirty);
  EXPECT_EQ(copy.frame, 12);
  EXPECT_EQ(copy.skeleton->x, 40);
  EXPECT_EQ(copy.skeleton->y, 30);
  EXPECT_FLOAT_EQ(copy.skeleton->bones[0].scaleX, 2);
  EXPECT_FLOAT_EQ(copy.skeleton->bones[0].rotation, 15);
  const auto* walk = sprite->data->FindAnimation("walk");
  const auto* idle = sprite->data->FindAnimation("idle");
  EXPECT_FLOAT_EQ(copy.stateData->GetMix(walk, idle), 0.5f);
  // The copy is its own: changing it leaves the source as it was.
  copy.SetSkin("default");
  EXPECT_EQ(source.GetSkinName(), "gold");
}

// The bounding square lies at x 100..110, y 90..100 when posed at (100, 100)
// (y-down). Rectangles and skeletons that hold it whole collide.
TEST_F(SkeletonSpriteTest, CollisionsSeeContainment) {
  auto sprite = Load();
  CSkeletonInstance state(sprite.get());
  const CSkeletonInstance::Placement at{0, 100, 100, 1, 1, 0};
  state.Pose(0, 100, 100, 1, 1, 0, nullptr);
  float box[4];
  ASSERT_TRUE(state.GetMinMax(box));
  EXPECT_FLOAT_EQ(box[0], 100);
  EXPECT_FLOAT_EQ(box[1], 90);
  EXPECT_FLOAT_EQ(box[2], 110);
  EXPECT_FLOAT_EQ(box[3], 100);
  const struct {
    float l, t, r, b;
    bool hit;
  } rects[] = {
      {50, 50, 150, 150, true},    // holds the square: no edge crosses, the diagonal misses it
      {0, 150, 200, 160, false},   // below
      {102, 92, 104, 94, true},    // inside the square
      {105, 80, 120, 95, true},    // overlapping a corner
      {111, 80, 120, 120, false},  // right of it
  };
  for (const auto& r : rects)
    EXPECT_EQ(state.CollideRectangle(at, r.l, r.t, r.r, r.b), r.hit) << r.l << "," << r.t << "," << r.r << "," << r.b;
  EXPECT_TRUE(state.CollidePoint(at, 105, 95));
  EXPECT_FALSE(state.CollidePoint(at, 105, 101));
  EXPECT_TRUE(state.CollideLine(at, 90, 95, 120, 95));
  EXPECT_TRUE(state.CollideLine(at, 103, 93, 104, 94));  // wholly inside
  EXPECT_FALSE(state.CollideLine(at, 90, 80, 120, 85));
  EXPECT_TRUE(state.CollideEllipse(at, 95, 85, 115, 105));
  EXPECT_FALSE(state.CollideEllipse(at, 0, 0, 20, 20));

  // A skeleton scaled up around the same place holds this one whole.
  CSkeletonInstance big(sprite.get());
  EXPECT_TRUE(big.CollideSkeleton({0, 95, 105, 3, 3, 0}, state, at));
  EXPECT_TRUE(state.CollideSkeleton(at, big, {0, 95, 105, 3, 3, 0}));
  EXPECT_FALSE(state.CollideSkeleton(at, big, {0, 300, 300, 1, 1, 0}));

  // A precise sprite without masks counts as solid over its frame and takes
  // no frame modulo a mask count of 0.
  CSprite plain;
  plain.width = plain.height = 4;
  plain.frameCount = 3;
  plain.precise = true;
  const int32_t near[4] = {104, 94, 107, 97}, far[4] = {200, 200, 203, 203};
  EXPECT_TRUE(state.CollideSprite(at, &plain, near, 7, 104, 94, 1, 1, 0));
  EXPECT_FALSE(state.CollideSprite(at, &plain, far, 7, 200, 200, 1, 1, 0));
  CSprite empty;
  EXPECT_FALSE(state.CollideSprite(at, &empty, near, 0, 104, 94, 1, 1, 0));
}

}  // namespace
