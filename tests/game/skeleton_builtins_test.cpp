// The skeleton built-ins on an instance of a skeleton sprite: names that
// match nothing, tracks, bounds arrays, attachments made from a sprite's
// frame or emptied for a missing sprite, slot maps, the messages of the
// instance drawing and listing built-ins, and the corner-id switch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "data/ds_records.h"
#include "data/ds_services.h"
#include "data/ds_tables.h"
#include "game/instance.h"
#include "game/skeleton_builtins.h"
#include "graphics/draw_colour.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "skeleton_fixture.h"
#include "sprite_fixture.h"
#include "string_console.h"

namespace {

// Drives the skeleton built-ins by name, as a script would, on one instance with a skeleton sprite
// and one with a plain sprite. The fixture builds both sprites, and its Call helpers look a
// function up in the registry, invoke it and turn the result into a number or text to compare.
// Many expected values come straight from this skeleton: three slots, one triangular bounding box,
// and a walk animation of 1.5 seconds. Tests also read the console and the last error, so they
// clear old text before the call they check.
const char kSkeleton[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 4}],
  "slots": [{"name": "body", "bone": "root", "attachment": "box"}, {"name": "hand", "bone": "arm", "attachment": "hand"},
            {"name": "spare", "bone": "arm"}],
  "skins": {"default": {"body": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 6, 0, 0, 8]}},
                        "hand": {"hand": {"width": 8, "height": 4}}}},
  "animations": {"walk": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1.5, "angle": 90}]}}},
                 "idle": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 5}]}}}}})";

// self_ shows sprite 0, the skeleton, and plain_ shows sprite 1, which has no skeleton state, so a
// test can compare both answers of a built-in.
class SkeletonBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t id;
    // The registry outlives a single test, so the functions are registered only when this probe
    // finds them absent.
    if (!Function_Find("skeleton_animation_set", &id)) {
      Skeleton_RegisterCornerIdFunction();
      Skeleton_RegisterFunctions();
    }
    settings_.PackageV2(false).DebugConsole(&console_);
    testsprite::Skeleton(0, kSkeleton, "p.png\nsize: 16,16\nhand\n xy: 0, 0\n size: 8, 4\n");
    // A fatal failure inside a helper returns only from that helper. Stopping here leaves both
    // instances null, which TearDown can still delete.
    if (HasFatalFailure()) return;
    testsprite::Make(1, {.frames = 2, .width = 6, .height = 3, .originX = 1, .originY = 2});
    self_ = new CInstance(0, 0, 100001, -1, false);
    self_->i_spriteindex = 0;
    self_->bboxDirty = 1;  // its box is computed again for the new sprite
    plain_ = new CInstance(0, 0, 100002, -1, false);
    plain_->i_spriteindex = 1;
  }
  void TearDown() override {
    delete self_;
    delete plain_;
    Sprite_Reset();
  }

  static RValue Text(const char* s) {
    RValue v;
    RValue_InitString(&v, s);
    return v;
  }
  // Takes over the arguments and frees them after the call; a string or array result is the
  // caller's to free. The result starts as real 0, so a built-in that sets nothing reads as 0. An
  // unknown name fails the test, and the id check then keeps -1 from indexing the table.
  RValue Call(const char* name, CInstance* self, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = RValue_MakeReal(0.0);
    if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, self, self, (int)args.size(), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
  }
  std::string CallText(const char* name, CInstance* self, std::vector<RValue> args) {
    RValue r = Call(name, self, std::move(args));
    // The marker keeps a result of the wrong kind apart from an empty string, which several
    // built-ins return on purpose.
    std::string out = r.Kind() == KIND_STRING && r.str ? r.str->text : "<not a string>";
    RValue_Free(&r);
    return out;
  }
  // An array result as "n,text,..." (reals printed as integers when whole).
  std::string CallArray(const char* name, CInstance* self, std::vector<RValue> args) {
    RValue r = Call(name, self, std::move(args));
    std::string out;
    if (r.Kind() != KIND_ARRAY) return "<not an array>";
    // Only the first row is read; an array without rows gives an empty text.
    const int32_t length = r.arr && r.arr->rowCount > 0 ? r.arr->rows[0].length : 0;
    for (int32_t i = 0; i < length; i++) {
      RValue* e = &r.arr->rows[0].elements[i];
      // The comma goes in before the element's own text, so the number 0 followed by an empty
      // string reads "0,".
      if (!out.empty()) out += ",";
      if (e->Kind() == KIND_STRING) out += e->str ? e->str->text : "";
      else {
        char buf[32];
        double v = RValue_ToReal(e);
        // This also turns negative zero into 0, which would otherwise print as "-0" once a y value
        // is turned over.
        if (std::fabs(v) < 1e-6) v = 0;  // the rounding of a quarter turn's cosine
        std::snprintf(buf, sizeof buf, "%g", v);
        out += buf;
      }
    }
    RValue_Free(&r);
    return out;
  }

  CInstance* self_ = nullptr;
  CInstance* plain_ = nullptr;
  testsupport::StringConsole console_;
  // Declared after console_, whose address SetUp hands to it, so it is destroyed first.
  harness::RunSettings settings_;
};

TEST_F(SkeletonBuiltinsTest, AnimationsAndTracks) {
  // No animation has been set yet: the skeleton starts with walk, the first one in its data.
  EXPECT_EQ(CallText("skeleton_animation_get", self_, {}), "walk");
  self_->i_imageindex = 5;
  // The result is 1 although no animation has this name, so 1 does not prove a change; the
  // animation read back is still walk.
  EXPECT_EQ(Call("skeleton_animation_set", self_, {Text("nothing")}).val, 1);
  EXPECT_EQ(self_->i_imageindex, 0.0f) << "image_index restarts even for a name that matches nothing";
  EXPECT_EQ(CallText("skeleton_animation_get", self_, {}), "walk");
  // Track 2 gets its own animation and leaves track 0 on walk.
  EXPECT_EQ(Call("skeleton_animation_set_ext", self_, {Text("idle"), RValue_MakeReal(2)}).val, 1);
  EXPECT_EQ(CallText("skeleton_animation_get_ext", self_, {RValue_MakeReal(2)}), "idle");
  EXPECT_EQ(CallText("skeleton_animation_get_ext", self_, {}), "walk") << "no argument is track 0";
  EXPECT_EQ(CallText("skeleton_animation_get_ext", self_, {RValue_MakeReal(7)}), "");
  EXPECT_EQ(Call("skeleton_animation_clear", self_, {RValue_MakeReal(2)}).val, 0);
  EXPECT_EQ(CallText("skeleton_animation_get_ext", self_, {RValue_MakeReal(2)}), "");
  // 1.5 seconds at 30 frames a second.
  EXPECT_EQ(Call("skeleton_animation_get_frames", self_, {Text("walk")}).val, 45);
  EXPECT_EQ(Call("skeleton_animation_get_duration", self_, {Text("walk")}).val, 1.5);
  console_.text.clear();
  EXPECT_EQ(Call("skeleton_animation_get_duration", self_, {Text("run")}).val, 0);
  EXPECT_EQ(console_.text, "WARNING: Could not find animation \"run\"\n");
  // Frame 50 lies past the 45 frames of walk and wraps round to 50 - 45 = 5.
  Call("skeleton_animation_set_frame", self_, {RValue_MakeReal(0), RValue_MakeReal(50)});
  EXPECT_NEAR(Call("skeleton_animation_get_frame", self_, {RValue_MakeReal(0)}).val, 5, 1e-4);
  // Without a skeleton state: the results the family gives.
  EXPECT_EQ(Call("skeleton_animation_set", plain_, {Text("walk")}).val, 0);
  // Without a state mix answers -1 where set answers 0, so the two cannot share one expected
  // value.
  EXPECT_EQ(Call("skeleton_animation_mix", plain_, {Text("walk"), Text("idle"), RValue_MakeReal(1)}).val, -1);
  EXPECT_EQ(Call("skeleton_animation_mix", self_, {Text("walk"), Text("idle"), RValue_MakeReal(1)}).val, 1);
  EXPECT_EQ(CallText("skeleton_skin_get", plain_, {}), "");
}

TEST_F(SkeletonBuiltinsTest, BoundsArrays) {
  EXPECT_EQ(Call("skeleton_get_num_bounds", self_, {}).val, 1);
  // y-down at the instance's place (0, 0): the triangle's y values turn over.
  EXPECT_EQ(CallArray("skeleton_get_bounds", self_, {RValue_MakeReal(0)}), "3,box,0,0,6,0,0,-8");
  // There is one bounding box, so index 1 is past the end: no points and an empty name.
  EXPECT_EQ(CallArray("skeleton_get_bounds", self_, {RValue_MakeReal(1)}), "0,");
  // Least x, least y, greatest x, greatest y of the turned triangle (0, 0), (6, 0), (0, -8).
  EXPECT_EQ(CallArray("skeleton_get_minmax", self_, {}), "0,-8,6,0");
  EXPECT_EQ(CallArray("skeleton_get_minmax", plain_, {}), "0,0,0,0") << "not a skeleton sprite: four zeros";
  EXPECT_EQ(CallArray("skeleton_get_bounds", plain_, {RValue_MakeReal(0)}), "0,");
}

TEST_F(SkeletonBuiltinsTest, AttachmentsFromSpritesAndMissingSprites) {
  EXPECT_EQ(CallText("skeleton_attachment_get", self_, {Text("hand")}), "hand");
  // A number in the second argument is a sprite index, and the attachment made from it takes the
  // sprite's name.
  EXPECT_EQ(Call("skeleton_attachment_set", self_, {Text("hand"), RValue_MakeReal(1)}).val, 1);
  EXPECT_EQ(CallText("skeleton_attachment_get", self_, {Text("hand")}), "spr_1");
  CSkeletonInstance* state = static_cast<CSkeletonInstance*>(self_->skeleton);
  // Must be fatal, since the next line reads element 0.
  ASSERT_EQ(state->attachments.size(), 1u);
  const skeleton::Attachment& made = *state->attachments[0];
  EXPECT_EQ(made.region.width, 6);
  EXPECT_EQ(made.x, 1);  // the sprite's origin
  EXPECT_EQ(made.y, 2);
  // The same sprite again finds the attachment made before.
  EXPECT_EQ(Call("skeleton_attachment_set", self_, {Text("spare"), RValue_MakeReal(1)}).val, 1);
  EXPECT_EQ(state->attachments.size(), 1u);
  EXPECT_EQ(CallText("skeleton_attachment_get", self_, {Text("spare")}), "spr_1");
  // A sprite that does not exist empties the slot.
  EXPECT_EQ(Call("skeleton_attachment_set", self_, {Text("hand"), RValue_MakeReal(99)}).val, 1);
  EXPECT_EQ(CallText("skeleton_attachment_get", self_, {Text("hand")}), "");
  // Text in the second argument names an attachment of the skeleton itself, so the emptied slot
  // gets its own back.
  EXPECT_EQ(Call("skeleton_attachment_set", self_, {Text("hand"), Text("hand")}).val, 1);
  EXPECT_EQ(CallText("skeleton_attachment_get", self_, {Text("hand")}), "hand");
  // A sprite without texture-page items cannot be an attachment.
  CSprite* bare = testsprite::Slot(2);
  console_.text.clear();
  // The result is 1 even though the sprite is refused; the message and the unchanged number of
  // attachments show the refusal.
  EXPECT_EQ(Call("skeleton_attachment_create", self_,
                 {Text("x"), RValue_MakeReal(2), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0),
                  RValue_MakeReal(1), RValue_MakeReal(1), RValue_MakeReal(0)})
                .val,
            1);
  EXPECT_EQ(console_.text, std::string("ERROR: Sprite '") + bare->name + "' is not valid for use as an attachment\n");
  EXPECT_EQ(state->attachments.size(), 1u);
}

// An instance of a skeleton sprite: its box is its polygons' after posing
// and its precise shape the polygons themselves; its frame count is its
// animation's.
TEST_F(SkeletonBuiltinsTest, InstancesCollideByTheirPolygons) {
  // The triangle (0, 0), (6, 0), (0, 8) y-up stands at (0, 0) y-down.
  const int32_t* box = self_->Box();
  // Left, top, right, bottom in whole pixels. The top is -7 where skeleton_get_minmax gives -8, so
  // neither can stand in for the other.
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, -7, 6, 0}));
  EXPECT_TRUE(self_->CollisionPoint(1, -1, true));
  // The slanted side is x/6 - y/8 = 1. This point gives 0.83 + 0.75, beyond it, while (1, -1)
  // gives 0.17 + 0.13.
  EXPECT_FALSE(self_->CollisionPoint(5, -6, true)) << "inside the box, outside the triangle";
  EXPECT_TRUE(self_->CollisionPoint(5, -6, false));
  // Even the corner nearest the triangle, (4, -5), gives 0.67 + 0.63 and stays outside, though the
  // whole rectangle is within the box.
  EXPECT_FALSE(self_->CollisionRectangle(4, -6, 5, -5, true));
  // No side of the triangle meets the rectangle's border, so edge crossings alone would miss this.
  EXPECT_TRUE(self_->CollisionRectangle(-10, -20, 20, 10, true)) << "a rectangle holding the triangle";
  EXPECT_EQ(self_->GetImageNumber(), 45);
}

TEST_F(SkeletonBuiltinsTest, ListsMapsAndMessages) {
  const int32_t list = g_DsLists.Store(new CDS_List());
  // The built-in answers -1 even on success; what it did shows in the list, which now holds the
  // index of one map per slot.
  EXPECT_EQ(Call("skeleton_slot_data", self_, {RValue_MakeReal(0), RValue_MakeReal(list)}).val, -1);
  CDS_List* l = g_DsLists.Get(list);
  ASSERT_EQ(l->count, 3);
  std::vector<std::string> seen;
  for (int32_t i = 0; i < l->count; i++) {
    CDS_Map* m = DsMap_Get((int32_t)RValue_ToReal(&l->values[i]));
    ASSERT_NE(m, nullptr);
    std::string line;
    for (const char* key : {"name", "bone", "attachment"}) {
      RValue k;
      RValue_InitString(&k, key);
      DsMapEntry* e = m->Find(&k);
      RValue_Free(&k);
      line += std::string(e ? e->value.str->text : "?") + " ";
    }
    seen.push_back(line);
    // The lock is held until the end of this pass, and the test destroys each map itself once it
    // has been read.
    CDsLock lock;
    g_DsMaps.Destroy((int32_t)RValue_ToReal(&l->values[i]));
  }
  // A slot with no attachment in the skeleton's data reports "(none)", not an empty text.
  EXPECT_EQ(seen, (std::vector<std::string>{"body root box ", "hand arm hand ", "spare arm (none) "}));
  harness::ClearErrors();
  // Sprite 1 exists but is no skeleton, which is a different error from the missing list in the
  // next call.
  Call("skeleton_animation_list", self_, {RValue_MakeReal(1), RValue_MakeReal(list)});
  EXPECT_NE(harness::TakeLastError().find("skeleton_animation_list: Sprite is not a Skeleton"), std::string::npos);
  Call("skeleton_skin_list", self_, {RValue_MakeReal(0), RValue_MakeReal(list + 50)});
  EXPECT_NE(harness::TakeLastError().find("Data structure with index does not exist."), std::string::npos);
  {
    CDsLock lock;
    g_DsLists.Destroy(list);
  }
  console_.text.clear();
  // Only the first argument matters here: an instance id that nothing uses, so the call ends at
  // the lookup.
  std::vector<RValue> args(11, RValue_MakeReal(0));
  args[0] = RValue_MakeReal(4242);
  EXPECT_EQ(Call("draw_skeleton_instance", self_, args).val, -1);
  EXPECT_EQ(console_.text, "skeleton_draw_instance: could not find specified instance 4242\n");
  // Bone maps: a map index that names no map gives 0; a missing state -1.
  EXPECT_EQ(Call("skeleton_bone_state_get", self_, {Text("arm"), RValue_MakeReal(-1)}).val, 0);
  EXPECT_EQ(Call("skeleton_bone_state_get", plain_, {Text("arm"), RValue_MakeReal(0)}).val, -1);
  Call("shader_enable_corner_id", self_, {RValue_MakeReal(1)});
  EXPECT_EQ(g_ShaderCornerId, 1);
  // The switch is a global, so turning it off again also leaves it clear for later tests.
  Call("shader_enable_corner_id", self_, {RValue_MakeReal(0)});
  EXPECT_EQ(g_ShaderCornerId, 0);
}

}  // namespace
