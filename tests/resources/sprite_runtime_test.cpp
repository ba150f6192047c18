// Sprites made while the game runs, through the sprite_* built-ins: images
// added from files against the frames Pillow cuts from the same file, the
// colour key of the remove-background flag, frames and strips saved as PNG
// files that Pillow reads back, names outside the save area refused,
// downloads that fail or bring no image reported as failed, skeleton and
// vector file names, duplicates of package sprites read back from their
// pages, and the registered runs of both general-chunk forms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/ds_services.h"
#include "graphics/texture_table.h"
#include "io/async_requests.h"
#include "io/ds_value_access.h"
#include "python_oracle.h"
#include "resources/font_builtins.h"
#include "resources/sprite.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_runtime.h"
#include "resources/sprite_table.h"
#include "run_harness.h"
#include "save_area_fixture.h"
#include "vector_sprite_records.h"

namespace {

using builtincall::Arg;
using builtincall::Number;

// Writes the test images into the folder the input names: "strip.png", 96 x
// 32 with every pixel different and alpha varying, and "keyed.png", 8 x 8 of
// one background colour with a 4 x 4 square at (2, 2).
const char kMakeImages[] = R"(
import sys
import numpy as np
from PIL import Image
folder = open(sys.argv[1]).read().strip()
y, x = np.mgrid[0:32, 0:96]
strip = np.stack([(x * 7) % 256, (y * 9) % 256, ((x + y) * 5) % 256, 255 - (x % 4) * 60], axis=-1)
Image.fromarray(strip.astype(np.uint8), 'RGBA').save(folder + '/strip.png')
keyed = np.zeros((8, 8, 4), np.uint8)
keyed[:, :] = (10, 20, 30, 255)
keyed[2:6, 2:6] = (200, 100, 50, 255)
Image.fromarray(keyed, 'RGBA').save(folder + '/keyed.png')
)";

// For each frame count of the input (one a line), the frames a strip of that
// many cuts from strip.png: "count frame width height" and the pixels as
// 0xAARRGGBB words in hex, rows from the top.
const char kCutFrames[] = R"(
import sys
from PIL import Image
lines = open(sys.argv[1]).read().split('\n')
image = Image.open(lines[0].strip() + '/strip.png').convert('RGBA')
for line in lines[1:]:
    if not line.strip():
        continue
    frames = max(1, int(line))
    width = image.width // frames
    for f in range(frames):
        frame = image.crop((f * width, 0, f * width + width, image.height))
        words = ['%02x%02x%02x%02x' % (a, r, g, b) for (r, g, b, a) in frame.getdata()]
        print(line.strip(), f, frame.width, frame.height, ' '.join(words))
)";

std::string HexPixels(const CBitmap32& bitmap) {
  std::ostringstream out;
  for (int32_t i = 0; i < bitmap.width * bitmap.height; ++i) {
    char word[9];
    std::snprintf(word, sizeof word, "%08x", bitmap.buffer.pixels[i]);
    out << (i ? " " : "") << word;
  }
  return out.str();
}

// A value of the map of an event (-99 when the key is missing).
double MapNumber(int32_t map, const char* key) {
  RValue k = RValue_MakeUndefined();
  RValue_InitString(&k, key);
  DsMapEntry* e = DsMap_Get(map) ? DsMap_Get(map)->Find(&k) : nullptr;
  RValue_Release(&k);
  return e != nullptr ? e->value.val : -99;
}

class SpriteRuntime : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    Register(false, true);
    oracle::RunPythonText(kMakeImages, game);
  }
  void TearDown() override {
    AsyncRequests_ResetRunState();
    Sprite_Reset();
    harness::ResetRun();
    SaveAreaFixture::TearDown();
  }
  // The newer general chunk unless old, in a registry emptied first: the two
  // forms share names, so one left by an earlier test would stand for the
  // other.
  static void Register(bool old, bool packageV2) {
    harness::ResetRun();
    SpriteBuiltins_Register(old, packageV2);
  }
  std::string SavePath(const std::string& name) const { return save + "/" + name; }
};

TEST_F(SpriteRuntime, AStripIsCutIntoFramesOfTheWidthDividedByTheCount) {
  // 3 frames of 32, one frame of the whole image for 0, five of 19 (the last
  // column left out).
  const std::vector<std::string> expected = oracle::RunPython(kCutFrames, game + "\n3\n0\n5\n");
  ASSERT_EQ(expected.size(), 3u + 1u + 5u);
  size_t line = 0;
  for (int32_t frames : {3, 0, 5}) {
    SCOPED_TRACE(frames);
    const double index = Number("sprite_add", {"strip.png", (double)frames, 0.0, 0.0, 3.0, 4.0});
    ASSERT_GE(index, 0);
    const CSprite* sprite = Sprite_Get((int32_t)index);
    EXPECT_EQ(Number("sprite_get_number", {index}), std::max(frames, 1));
    EXPECT_EQ(Number("sprite_get_width", {index}), 96 / std::max(frames, 1));
    EXPECT_EQ(Number("sprite_get_height", {index}), 32);
    EXPECT_EQ(Number("sprite_get_xoffset", {index}), 3);
    EXPECT_EQ(Number("sprite_get_precise", {index}), 0) << "the short form adds imprecise sprites";
    for (int32_t f = 0; f < sprite->frameCount; ++f, ++line) {
      std::istringstream fields(expected[line]);
      int32_t count, frame, w, h;
      std::string pixels;
      fields >> count >> frame >> w >> h;
      std::getline(fields >> std::ws, pixels);
      EXPECT_EQ(frame, f);
      ASSERT_EQ(sprite->bitmaps[(size_t)f]->width, w);
      ASSERT_EQ(sprite->bitmaps[(size_t)f]->height, h);
      EXPECT_EQ(HexPixels(*sprite->bitmaps[(size_t)f]), pixels) << "frame " << f;
    }
  }
}

TEST_F(SpriteRuntime, RemovingTheBackgroundClearsTheBottomLeftColour) {
  const double index = Number("sprite_add", {"keyed.png", 1.0, 1.0, 0.0, 0.0, 0.0});
  ASSERT_GE(index, 0);
  // Pillow's model: alpha 0 where the colour is the bottom-left pixel's.
  const std::vector<std::string> model = oracle::RunPython(R"(
import sys
from PIL import Image
image = Image.open(open(sys.argv[1]).read().strip() + '/keyed.png').convert('RGBA')
key = image.getpixel((0, image.height - 1))[:3]
print(' '.join('0' if p[:3] == key else '255' for p in image.getdata()))
)", game);
  ASSERT_EQ(model.size(), 1u);
  const CSprite* sprite = Sprite_Get((int32_t)index);
  std::string alphas;
  for (int32_t i = 0; i < 64; ++i) alphas += (i ? " " : "") + std::to_string(sprite->bitmaps[0]->buffer.pixels[i] >> 24);
  EXPECT_EQ(alphas, model[0]);
  EXPECT_EQ(Number("sprite_get_bbox_left", {index}), 2);
  EXPECT_EQ(Number("sprite_get_bbox_bottom", {index}), 5);
}

TEST_F(SpriteRuntime, SavedFramesAndStripsAreTheImagesPillowReadsBack) {
  const double index = Number("sprite_add", {"strip.png", 3.0, 0.0, 0.0, 0.0, 0.0});
  ASSERT_GE(index, 0);
  Number("sprite_save", {index, 1.0, "shots/frame1.png"});
  Number("sprite_save_strip", {index, "strip_out.png"});
  ASSERT_TRUE(Exists(SavePath("shots/frame1.png")));
  ASSERT_TRUE(Exists(SavePath("strip_out.png")));
  const std::vector<std::string> verdict = oracle::RunPython(R"(
import sys
from PIL import Image, ImageChops
game, save = open(sys.argv[1]).read().split()
strip = Image.open(game + '/strip.png').convert('RGBA')
frame = Image.open(save + '/shots/frame1.png')
whole = Image.open(save + '/strip_out.png')
print(frame.mode, frame.size, list(frame.getdata()) == list(strip.crop((32, 0, 64, 32)).getdata()))
print(whole.mode, whole.size, list(whole.getdata()) == list(strip.getdata()))
)", game + " " + save);
  EXPECT_EQ(verdict, (std::vector<std::string>{"RGBA (32, 32) True", "RGBA (96, 32) True"}));
}

TEST_F(SpriteRuntime, SavesOutsideTheSaveAreaAreRefused) {
  const double index = Number("sprite_add", {"strip.png", 2.0, 0.0, 0.0, 0.0, 0.0});
  ASSERT_GE(index, 0);
  for (const std::string& name : {root + "/escape.png", std::string("../escape2.png"), std::string("/tmp/../") +
                                                                                          root.substr(1) + "/e3.png"}) {
    SCOPED_TRACE(name);
    Number("sprite_save", {index, 0.0, name});
    Number("sprite_save_strip", {index, name});
  }
  for (const char* file : {"/escape.png", "/escape2.png", "/e3.png"}) EXPECT_FALSE(Exists(root + file)) << file;
  // A package sprite's frames (no bitmaps) are not saved at all.
  CSprite* bare = Sprite_Get(Sprite_AddEmpty());
  bare->frameCount = 1;
  Number("sprite_save", {(double)bare->index, 0.0, "bare.png"});
  EXPECT_FALSE(Exists(SavePath("bare.png")));
}

TEST_F(SpriteRuntime, DownloadsThatBringNoImageAreReportedAsFailed) {
  std::string png = ReadFile(game + "/keyed.png");
  struct Case {
    const char* what;
    int32_t status;
    std::string body;
    double reported;
    int32_t frames;
  } cases[] = {
      {"an image", 200, png, 0, 1},
      {"an error page holding an image", 404, png, -1, 0},
      {"bytes that decode to nothing", 200, "<html>not an image</html>", -1, 0},
      {"no bytes", 200, "", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double index = Number("sprite_add", {"http://host/image.png", 1.0, 0.0, 0.0, 0.0, 0.0});
    ASSERT_GE(index, 0) << "the slot is there at once";
    EXPECT_EQ(Number("sprite_get_number", {index}), 0);
    // The request the add started: its completion runs as the poller runs it.
    HTTP_REQ_CONTEXT* request = g_AsyncRequests;
    while (request->next != nullptr) request = request->next;
    auto* answer = new HTTP_REQ_CONTEXT(request->url, (int32_t)c.body.size(), nullptr, nullptr, nullptr, true);
    if (!c.body.empty()) std::memcpy(answer->data, c.body.data(), c.body.size());
    answer->received = (int32_t)c.body.size();
    answer->httpStatus = c.status;
    int32_t map = -1;
    EXPECT_EQ(Sprite_OnHttpDone(answer, request->userData, &map), ASYNC_EVENT_IMAGE_LOADED);
    EXPECT_EQ(MapNumber(map, "status"), c.reported);
    EXPECT_EQ(MapNumber(map, "http_status"), c.status);
    EXPECT_EQ(MapNumber(map, "id"), index);
    EXPECT_EQ(Number("sprite_get_number", {index}), c.frames);
    DsMap_Destroy(map);
    // Both records are on the list: the reset deletes them.
    AsyncRequests_ResetRunState();
  }
}

std::vector<double> g_Statuses;

TEST_F(SpriteRuntime, WithoutNetworkingADownloadEndsInItsFailedEvent) {
  const double added = Number("sprite_add", {"https://host/a.png", 1.0, 0.0, 0.0, 0.0, 0.0});
  const double kept = Number("sprite_add", {"strip.png", 1.0, 0.0, 0.0, 0.0, 0.0});
  // A download that has started is what replace reports; its outcome follows.
  EXPECT_EQ(Number("sprite_replace", {kept, "http://host/b.png", 1.0, 0.0, 0.0, 0.0, 0.0}), 1);
  EXPECT_EQ(Number("sprite_replace", {kept + 5, "http://host/b.png", 1.0, 0.0, 0.0, 0.0, 0.0}), -1);
  g_Statuses.clear();
  AsyncRequests_Deliver([](int32_t number) {
    EXPECT_EQ(number, ASYNC_EVENT_IMAGE_LOADED);
    g_Statuses.push_back(MapNumber(g_AsyncLoadMap, "id"));
    g_Statuses.push_back(MapNumber(g_AsyncLoadMap, "status"));
  });
  EXPECT_EQ(g_Statuses, (std::vector<double>{added, -1, kept, -1}));
  EXPECT_EQ(Number("sprite_get_number", {added}), 0);
  // A scheme written in capitals is a file name, and there is no such file.
  EXPECT_EQ(Number("sprite_add", {"HTTP://host/a.png", 1.0, 0.0, 0.0, 0.0, 0.0}), -1);
}

TEST_F(SpriteRuntime, SkeletonNamesFallBackToImagesAndVectorFilesAreReadAsVectorFrames) {
  WriteFile(game + "/hero.JSON", ReadFile(game + "/keyed.png"));
  WriteFile(game + "/shape.kvs", ReadFile(game + "/keyed.png"));
  const int32_t before = Sprite_Count();
  const double hero = Number("sprite_add", {"hero.JSON", 1.0, 0.0, 0.0, 0.0, 0.0});
  ASSERT_GE(hero, 0);
  EXPECT_EQ(Sprite_Get((int32_t)hero)->type, SpriteType_Bitmap);
  EXPECT_EQ(Number("sprite_get_width", {hero}), 8);
  // A ".kvs" name holding an image is a damaged vector file.
  EXPECT_EQ(Number("sprite_add", {"shape.kvs", 1.0, 0.0, 0.0, 0.0, 0.0}), -1);
  EXPECT_EQ(Number("sprite_add", {"missing.png", 1.0, 0.0, 0.0, 0.0, 0.0}), -1);
  EXPECT_EQ(Sprite_Count(), before + 1) << "failed adds give their slot back";
  // A vector file of one empty frame whose art spans 6 x 5 pixels (in
  // twentieths of a pixel), added with the origin given.
  tools::VectorSpriteDef shape;
  shape.version = 6;
  shape.bounds = {0, 120, 0, 100};
  shape.frames.push_back({});
  const std::vector<uint8_t> payload = tools::write_vector_payload(shape);
  WriteFile(game + "/good.KVS", std::string(payload.begin(), payload.end()));
  const double vector = Number("sprite_add", {"good.KVS", 1.0, 0.0, 0.0, 2.0, 3.0});
  ASSERT_GE(vector, 0);
  EXPECT_EQ(Sprite_Get((int32_t)vector)->type, SpriteType_Vector);
  EXPECT_EQ(Number("sprite_get_width", {vector}), 6);
  EXPECT_EQ(Number("sprite_get_height", {vector}), 5);
  EXPECT_EQ(Number("sprite_get_xoffset", {vector}), 2);
  // A missing sprite answers -1 and its file is not read.
  EXPECT_EQ(Number("sprite_replace", {99.0, "keyed.png", 1.0, 0.0, 0.0, 0.0, 0.0}), -1);
  EXPECT_EQ(Number("sprite_replace", {hero, "strip.png", 3.0, 0.0, 0.0, 0.0, 0.0}), 1);
  EXPECT_EQ(Number("sprite_get_precise", {hero}), 1) << "the short replace makes precise sprites";
  EXPECT_EQ(Number("sprite_get_width", {hero}), 32);
  EXPECT_STREQ(Sprite_GetName((int32_t)hero), ("__newsprite" + std::to_string((int32_t)hero)).c_str());
}

TEST_F(SpriteRuntime, PrefetchOfAMissingSpriteReportsFailure) {
  const double index = Number("sprite_add", {"strip.png", 2.0, 0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(Number("sprite_prefetch", {index}), 0);
  EXPECT_EQ(Number("sprite_flush", {index}), 0);
  EXPECT_EQ(Number("sprite_prefetch", {index + 1}), -1);
  EXPECT_EQ(Number("sprite_flush", {-3.0}), -1);
  EXPECT_EQ(Number("sprite_prefetch_multi", {std::vector<double>{index, index + 7}}), 0) << "missing ones skipped";
  EXPECT_EQ(Number("sprite_prefetch_multi", {index}), -1) << "not an array";
}

TEST_F(SpriteRuntime, MergeAssignAndAlphaWorkOnOwnedFramesOnly) {
  const double a = Number("sprite_add", {"strip.png", 3.0, 0.0, 0.0, 0.0, 0.0});
  const double b = Number("sprite_add", {"keyed.png", 1.0, 0.0, 0.0, 0.0, 0.0});
  Number("sprite_merge", {a, b});
  EXPECT_EQ(Number("sprite_get_number", {a}), 4);
  EXPECT_EQ(Sprite_Get((int32_t)a)->bitmaps[3]->width, 32) << "merged frames take the sprite's size";
  const double copy = Number("sprite_duplicate", {b});
  Number("sprite_assign", {copy, a});
  EXPECT_EQ(Number("sprite_get_number", {copy}), 4);
  EXPECT_STREQ(Sprite_GetName((int32_t)copy), ("__newsprite" + std::to_string((int32_t)copy)).c_str());
  // Alpha from the intensity of an all-black frame: every pixel clear.
  CSprite* black = Sprite_Get(Sprite_AddEmpty());
  std::vector<std::unique_ptr<CBitmap32>> frames;
  frames.push_back(std::make_unique<CBitmap32>());
  frames[0]->ConstructFilled(32, 32, 0);
  black->SetFrameBitmaps(std::move(frames), false, 0, 0);
  Number("sprite_set_alpha_from_sprite", {a, (double)black->index});
  for (int32_t f = 0; f < 4; ++f) EXPECT_EQ(Sprite_Get((int32_t)a)->bitmaps[(size_t)f]->buffer.pixels[5] >> 24, 0u);
  // A sprite drawn from package items has no frames to merge into.
  CSprite* package = Sprite_Get(Sprite_AddEmpty());
  package->frameCount = 1;
  package->packageItems = std::make_shared<std::vector<TPageEntry*>>(1, nullptr);
  Number("sprite_merge", {(double)package->index, b});
  EXPECT_EQ(package->frameCount, 1);
}

// A package sprite drawn from one item of a 4 x 2 page.
class PackageSpriteCopy : public SpriteRuntime {
 protected:
  void SetUp() override {
    SpriteRuntime::SetUp();
    CBitmap32 page;
    page.ConstructFilled(4, 2, 0);
    for (uint32_t i = 0; i < 8; i++) page.buffer.pixels[i] = 0xFF000000u | (i + 1) * 0x111111u;
    texture_ = GR_Texture_CreateFromBitmap32(&page);
    ASSERT_GE(texture_, 0);
    index_ = Sprite_AddEmpty();
  }
  void TearDown() override {
    Sprite_Reset();
    GR_Texture_Free(texture_);
    SpriteRuntime::TearDown();
  }
  // The source (1, 0, 2 x 2) with the given target and bounding boxes.
  CSprite* Item(int16_t tx, int16_t ty, int16_t tw, int16_t th, int16_t bw, int16_t bh) {
    item_ = TPageEntry{1, 0, 2, 2, tx, ty, tw, th, bw, bh, (int16_t)texture_};
    CSprite* sprite = Sprite_Get(index_);
    sprite->width = bw;
    sprite->height = bh;
    sprite->frameCount = 1;
    sprite->packageItems = std::make_shared<std::vector<TPageEntry*>>(1, &item_);
    return sprite;
  }
  int32_t texture_ = -1;
  int32_t index_ = -1;
  TPageEntry item_{};
};

TEST_F(PackageSpriteCopy, AHalfSizeFrameIsReadAtHalfSizeAndDrawnAtFullSize) {
  Item(2, 2, 4, 4, 6, 6);
  const double copy = Number("sprite_duplicate", {(double)index_});
  ASSERT_GE(copy, 0);
  const CSprite* sprite = Sprite_Get((int32_t)copy);
  ASSERT_EQ(sprite->bitmaps.size(), 1u);
  EXPECT_FALSE(sprite->HasPackageItems());
  EXPECT_EQ(sprite->bitmaps[0]->width, 3);
  EXPECT_EQ(sprite->bitmaps[0]->buffer.pixels[1 * 3 + 1], 0xFF222222u) << "the page's pixel at the halved offset";
  EXPECT_EQ(sprite->ownItems[0].targetWidth, 6);
  EXPECT_EQ(sprite->ownItems[0].boundingWidth, 6);
  // Masks need pixels for the whole frame: none are made from half-size ones.
  Number("sprite_set_precise", {copy, 0.0});
  Number("sprite_set_precise", {copy, 1.0});
  EXPECT_TRUE(Sprite_Get((int32_t)copy)->masks.empty());
}

TEST_F(PackageSpriteCopy, AnItemNarrowerThanItsSourceIsReadAtScaleOne) {
  // Target width 1 for a source 2 wide: an integer scale of 0 to divide by.
  Item(0, 0, 1, 2, 3, 2);
  const double copy = Number("sprite_duplicate", {(double)index_});
  ASSERT_GE(copy, 0);
  const CSprite* sprite = Sprite_Get((int32_t)copy);
  ASSERT_EQ(sprite->bitmaps.size(), 1u);
  EXPECT_EQ(sprite->bitmaps[0]->width, 3);
  EXPECT_EQ(sprite->bitmaps[0]->height, 2);
  Number("sprite_save", {copy, 0.0, "copy.png"});
  EXPECT_TRUE(Exists(SavePath("copy.png")));
}

TEST_F(SpriteRuntime, ShapeChangesMarkTheSpritesInstances) {
  static std::vector<int32_t> marked;
  marked.clear();
  SpriteBuiltins_SetChangedHook([](int32_t sprite) { marked.push_back(sprite); });
  const double index = Number("sprite_add", {"keyed.png", 1.0, 1.0, 0.0, 0.0, 0.0});
  Number("sprite_set_offset", {index, 4.0, 4.0});
  Number("sprite_set_bbox_mode", {index, 2.0});
  Number("sprite_set_bbox", {index, 0.0, 0.0, 3.0, 3.0});
  Number("sprite_set_precise", {index, 0.0});
  Number("sprite_set_offset", {index + 1, 4.0, 4.0});
  EXPECT_EQ(marked, (std::vector<int32_t>(4, (int32_t)index)));
  EXPECT_EQ(Number("sprite_get_bbox_left", {index}), 0) << "the offset leaves the box";
  EXPECT_EQ(Number("sprite_get_bbox_right", {index}), 3);
  SpriteBuiltins_SetChangedHook(nullptr);
}

// The older general chunk's names and counts.
class OlderSpriteRuntime : public SpriteRuntime {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    Register(true, false);
    oracle::RunPythonText(kMakeImages, game);
  }
};

TEST_F(OlderSpriteRuntime, AlphaAddsKeepTheImagesAlphaAndReplaceReportsItsOutcome) {
  const double index = Number("sprite_add_alpha", {"strip.png", 3.0, 1.0, 1.0, 0.0, 0.0});
  ASSERT_GE(index, 0);
  EXPECT_EQ(Sprite_Get((int32_t)index)->bitmaps[0]->buffer.pixels[1] >> 24, 255u - 60u);
  EXPECT_EQ(Number("sprite_replace_alpha", {index, "keyed.png", 1.0, 0.0, 1.0, 0.0, 0.0}), 1);
  EXPECT_EQ(Number("sprite_get_width", {index}), 8);
  EXPECT_EQ(Number("sprite_replace_alpha", {index, "missing.png", 1.0, 0.0, 1.0, 0.0, 0.0}), 0);
  EXPECT_EQ(Number("sprite_replace_alpha", {index + 3, "keyed.png", 1.0, 0.0, 1.0, 0.0, 0.0}), -1);
  // Eight arguments: precise, transparent, smooth, preload, then the origin.
  const double added = Number("sprite_add", {"keyed.png", 1.0, 1.0, 0.0, 0.0, 1.0, 2.0, 3.0});
  EXPECT_EQ(Number("sprite_get_precise", {added}), 1);
  EXPECT_EQ(Number("sprite_get_yoffset", {added}), 3);
  EXPECT_EQ(Sprite_Get((int32_t)added)->bitmaps[0]->buffer.pixels[63] >> 24, 255u) << "not transparent";
}

using Names = std::vector<std::pair<const char*, int>>;

// Each run is registered into an empty registry: the two forms share names,
// and a name found already would stand for the run under test.
class SpriteBuiltinRuns : public ::testing::Test {
 protected:
  void SetUp() override { harness::ResetRun(); }
  void TearDown() override { harness::ResetRun(); }
};

TEST_F(SpriteBuiltinRuns, TheNewerGeneralChunkRegistersItsCountsAndNames) {
  builtincall::ExpectRun([] { SpriteBuiltins_Register(false, true); },
                         Names{{"sprite_name", 1}, {"sprite_exists", 1}, {"sprite_get_name", 1},
                               {"sprite_get_number", 1}, {"sprite_get_width", 1}, {"sprite_get_height", 1},
                               {"sprite_get_transparent", 1}, {"sprite_get_smooth", 1}, {"sprite_get_preload", 1},
                               {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1},
                               {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1},
                               {"sprite_get_bbox_bottom", 1}, {"sprite_get_precise", 1},
                               {"sprite_collision_mask", 9}, {"sprite_set_cache_size", 2},
                               {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2}, {"sprite_get_tpe", 2},
                               {"sprite_set_offset", 3}, {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5},
                               {"sprite_set_precise", 2}, {"sprite_set_alpha_from_sprite", 2}, {"sprite_add", 6},
                               {"sprite_create_from_screen", 8}, {"sprite_add_from_screen", 7},
                               {"sprite_create_from_surface", 9}, {"sprite_add_from_surface", 8},
                               {"sprite_replace", 7}, {"sprite_add_sprite", 1}, {"sprite_replace_sprite", 2},
                               {"sprite_save_strip", 2}, {"sprite_delete", 1}, {"sprite_duplicate", 1},
                               {"sprite_assign", 2}, {"sprite_merge", 2}, {"sprite_save", 3},
                               {"sprite_prefetch", 1}, {"sprite_prefetch_multi", 1}, {"sprite_flush", 1},
                               {"sprite_flush_multi", 1}, {"sprite_set_speed", 3}, {"sprite_get_speed_type", 1},
                               {"sprite_get_speed", 1}});
}

TEST_F(SpriteBuiltinRuns, TheOlderGeneralChunkRegistersItsCountsAndNames) {
  builtincall::ExpectRun([] { SpriteBuiltins_Register(true, false); },
                         Names{{"sprite_set_alpha_from_sprite", 2}, {"sprite_add", 8},
                               {"sprite_create_from_screen", 10}, {"sprite_add_from_screen", 5},
                               {"sprite_create_from_surface", 11}, {"sprite_add_from_surface", 6},
                               {"sprite_replace", 9}, {"sprite_add_alpha", 6}, {"sprite_replace_alpha", 7},
                               {"sprite_delete", 1}, {"sprite_duplicate", 1}, {"sprite_assign", 2},
                               {"sprite_merge", 2}, {"sprite_save", 3}, {"sprite_prefetch", 1},
                               {"sprite_prefetch_multi", 1}, {"sprite_flush", 1}, {"sprite_flush_multi", 1}});
  int32_t id;
  EXPECT_FALSE(Function_Find("sprite_save_strip", &id));
  EXPECT_FALSE(Function_Find("sprite_get_speed", &id));
}

}  // namespace
