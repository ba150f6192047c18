// Backgrounds made and changed at run time, without a drawing device (the
// textures keep their pixels in memory): from image files of the save area
// or the game folder, from downloads, from fills, from the screen and from
// surfaces; alpha from another background; copies, duplicates that read
// their pixels back from a texture page, deletion; and the faults: bytes
// that do not decode fail (as a sprite does) instead of giving an empty
// background that reports success, a download of such bytes reports failure,
// and a page item packed narrower than its source no longer divides by zero.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "graphics/bitmap32.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/texture_table.h"
#include "io/async_requests.h"
#include "python_oracle.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/memory_bitmap.h"
#include "run_harness.h"
#include "save_area_fixture.h"
#include "string_console.h"

namespace {

std::vector<uint32_t> PixelsOf(const CBitmap32* b) {
  if (b == nullptr || !b->valid) return {};
  return std::vector<uint32_t>(b->buffer.pixels, b->buffer.pixels + (size_t)b->width * b->height);
}

// The images of the tests, written by the image library: a 3 x 2 PNG with
// alpha, a 2 x 2 GIF and a 4 x 4 JPEG of one colour; each line of output is
// one image's pixels as 0xAARRGGBB words.
const char kImages[] = R"(
import sys
from PIL import Image
folder = open(sys.argv[1]).read().strip()
png = Image.new('RGBA', (3, 2))
png.putdata([(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0), (10, 20, 30, 255), (40, 50, 60, 255), (10, 20, 30, 255)])
png.save(folder + '/image.png')
Image.new('RGBA', (5, 1), (1, 2, 3, 255)).save(folder + '/other.png')
gif = Image.new('P', (2, 2))
gif.putpalette([255, 0, 0, 0, 0, 255] + [0] * 762)
gif.putdata([0, 1, 1, 0])
gif.save(folder + '/image.gif')
Image.new('RGB', (4, 4), (0, 128, 255)).save(folder + '/image.jpg', quality=100)
def words(image):
    return ' '.join('%08X' % (a << 24 | r << 16 | g << 8 | b) for r, g, b, a in image.convert('RGBA').getdata())
print(words(png))
print(words(Image.open(folder + '/image.gif')))
print(words(Image.open(folder + '/image.jpg')))
)";

std::vector<uint32_t> Words(const std::string& line) {
  std::vector<uint32_t> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) out.push_back((uint32_t)std::stoul(word, nullptr, 16));
  return out;
}

class Backgrounds : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    settings_.DebugConsole(&console_);
  }
  void TearDown() override {
    harness::ResetRun();
    GR_Texture_FreeAll();
    SaveAreaFixture::TearDown();
  }

  // Writes the images into the game folder; their pixels as decoded by the
  // image library.
  void WriteImages() {
    const std::vector<std::string> lines = oracle::Lines(oracle::RunScript(oracle::Python(), kImages, game));
    ASSERT_EQ(lines.size(), 3u);
    png_ = Words(lines[0]);
    gif_ = Words(lines[1]);
    jpeg_ = Words(lines[2]);
  }

  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = console_.text.find(text); at != std::string::npos; at = console_.text.find(text, at + 1)) n++;
    return n;
  }

  harness::RunSettings settings_;
  testsupport::StringConsole console_;
  std::vector<uint32_t> png_, gif_, jpeg_;
};

TEST_F(Backgrounds, ImageFilesDecodeByTheirFirstBytes) {
  WriteImages();
  struct Case {
    const char* file;
    int32_t w, h;
    const std::vector<uint32_t>* pixels;
  };
  const Case cases[] = {{"image.png", 3, 2, &png_}, {"image.gif", 2, 2, &gif_}, {"image.jpg", 4, 4, &jpeg_}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const int32_t index = Background_Add(c.file, false, false, false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(index, Background_Count() - 1);
    EXPECT_EQ(Background_GetName(index), "__newbackground" + std::to_string(index));
    const CBackground* b = Background_Get(index);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), c.w);
    EXPECT_EQ(b->GetHeight(), c.h);
    // Without removeBack the pixels keep their own alpha.
    EXPECT_EQ(PixelsOf(b->bitmap), *c.pixels);
    EXPECT_TRUE(GR_Texture_Exists(b->texture));
    ASSERT_NE(b->pageEntry, nullptr);
    EXPECT_TRUE(b->ownsPageEntry);
    const TPageEntry& item = *b->pageEntry;
    EXPECT_EQ((std::vector<int16_t>{item.sourceX, item.sourceY, item.sourceWidth, item.sourceHeight, item.targetX,
                                    item.targetY, item.targetWidth, item.targetHeight, item.boundingWidth,
                                    item.boundingHeight, item.texturePage}),
              (std::vector<int16_t>{0, 0, (int16_t)c.w, (int16_t)c.h, 0, 0, (int16_t)c.w, (int16_t)c.h,
                                    (int16_t)c.w, (int16_t)c.h, (int16_t)b->texture}));
  }
  EXPECT_EQ(console_.text, "");
}

TEST_F(Backgrounds, TheSaveAreaIsReadBeforeTheGameFolder) {
  WriteImages();
  WriteFile(save + "/image.png", ReadFile(game + "/other.png"));
  const CBackground* b = Background_Get(Background_Add("image.png", false, false, false));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetWidth(), 5);
  EXPECT_EQ(Background_Add("missing.png", false, false, false), -1);
  EXPECT_EQ(Background_Count(), 1) << "a missing file makes no slot";
}

TEST_F(Backgrounds, BytesThatDoNotDecodeFailAndMakeNoSlot) {
  WriteImages();
  const std::string png = ReadFile(game + "/image.png");
  const struct {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"text.png", "not an image at all"},
      {"cut.png", png.substr(0, png.size() / 2)},
      // A broken GIF is not tried as PNG: it does not begin like one.
      {"gif_then_png.gif", "GIF89a" + png},
      {"empty.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(game + "/" + c.file, c.bytes);
    console_.text.clear();
    EXPECT_EQ(Background_Add(c.file, false, false, false), -1);
    EXPECT_EQ(Background_AddAlpha(c.file, false), -1);
    EXPECT_EQ(Background_Count(), 0);
    if (!c.bytes.empty()) {
      EXPECT_EQ(Count(std::string("Failed to decode background data in ") + c.file + "\n"), 2u);
    }
  }
  // Replacing with such bytes fails and leaves the slot empty.
  const int32_t index = Background_Add("image.png", false, false, false);
  ASSERT_GE(index, 0);
  EXPECT_FALSE(Background_Replace(index, "text.png", false, false, false));
  const CBackground* b = Background_Get(index);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetWidth(), 0);
  EXPECT_EQ(b->texture, -1);
  EXPECT_EQ(b->bitmap, nullptr);
  EXPECT_TRUE(Background_Replace(index, "image.gif", false, false, false));
  EXPECT_EQ(Background_Get(index)->GetWidth(), 2);
}

TEST_F(Backgrounds, ReplaceChecksItsSlotAndFile) {
  WriteImages();
  EXPECT_FALSE(Background_Replace(0, "image.png", false, false, false)) << "outside the table";
  const int32_t index = Background_AddEmpty();
  EXPECT_FALSE(Background_Replace(index, nullptr, false, false, false));
  EXPECT_FALSE(Background_Replace(index, "missing.png", false, false, false));
  ASSERT_TRUE(Background_Delete(index));
  // A deleted slot takes a record again; its name stays gone.
  EXPECT_TRUE(Background_ReplaceAlpha(index, "image.png", true));
  const CBackground* b = Background_Get(index);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->GetTransparent());
  EXPECT_FALSE(b->GetSmooth());
  EXPECT_TRUE(b->GetPreload());
  // The bottom-left colour is the key; the rest keep the file's alpha.
  const std::vector<uint32_t> pixels = PixelsOf(b->bitmap);
  ASSERT_EQ(pixels.size(), 6u);
  EXPECT_EQ(pixels[3] >> 24, 0u);
  EXPECT_EQ(pixels[5] >> 24, 0u);
  EXPECT_EQ(pixels[1] >> 24, 0x80u);
  EXPECT_EQ(pixels[4], png_[4]);
}

// ---- Downloads ----

// The request the last download started (the last on the asynchronous
// list), or null. There is no networking: it has finished at once as a
// failed connection, and a test may give it the answer of a server instead.
HTTP_REQ_CONTEXT* LastRequest() {
  HTTP_REQ_CONTEXT* request = g_AsyncRequests;
  while (request != nullptr && request->next != nullptr) request = request->next;
  return request;
}

// Makes the request's answer the HTTP status and bytes of a server.
void Answer(HTTP_REQ_CONTEXT* request, int32_t httpStatus, const std::string& bytes) {
  request->httpStatus = httpStatus;
  if (!bytes.empty()) {
    request->data = static_cast<uint8_t*>(MM_Alloc(bytes.size()));
    std::memcpy(request->data, bytes.data(), bytes.size());
    request->dataCapacity = (int32_t)bytes.size();
    request->received = (int32_t)bytes.size();
  }
  request->state = REQ_STATE_DONE;
}

struct Delivered {
  int32_t number = -1;
  std::string filename;
  double id = -2, httpStatus = -2, status = -2;
};
// What the test's async performer last received.
Delivered lastDelivered;

double MapNumber(CDS_Map* map, const char* name) {
  RValue key = RValue_MakeUndefined();
  RValue_InitString(&key, name);
  DsMapEntry* e = map->Find(&key);
  RValue_Release(&key);
  return e ? e->value.val : -99;
}

void Perform(int32_t number) {
  lastDelivered.number = number;
  CDsLock lock;
  CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
  if (map == nullptr) return;
  RValue key = RValue_MakeUndefined();
  RValue_InitString(&key, "filename");
  if (DsMapEntry* e = map->Find(&key)) {
    const char* text = RValue_GetStringPointer(&e->value);
    lastDelivered.filename = text ? text : "";
  }
  RValue_Release(&key);
  lastDelivered.id = MapNumber(map, "id");
  lastDelivered.httpStatus = MapNumber(map, "http_status");
  lastDelivered.status = MapNumber(map, "status");
}

TEST_F(Backgrounds, DownloadsReportWhetherTheImageArrived) {
  WriteImages();
  const std::string png = ReadFile(game + "/image.png");
  struct Case {
    const char* what;
    int32_t httpStatus;
    std::string bytes;
    bool deleteFirst;
    double status;
    int32_t width;
  };
  const Case cases[] = {
      {"an image", 200, png, false, 0, 3},
      {"bytes that do not decode", 200, "<html>moved</html>", false, -1, 0},
      {"no data", 200, "", false, -1, 0},
      {"another HTTP status", 404, png, false, -1, 0},
      {"a slot deleted meanwhile", 200, png, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lastDelivered = Delivered();
    const int32_t slot = Background_Add("https://example.invalid/image.png", false, false, false);
    ASSERT_GE(slot, 0);
    HTTP_REQ_CONTEXT* record = LastRequest();
    ASSERT_NE(record, nullptr) << "the download started";
    EXPECT_STREQ(record->url, "https://example.invalid/image.png");
    // The slot waits empty for the image.
    ASSERT_NE(Background_Get(slot), nullptr);
    EXPECT_EQ(Background_Get(slot)->GetWidth(), 0);
    if (c.deleteFirst) Background_Delete(slot);
    Answer(record, c.httpStatus, c.bytes);
    AsyncRequests_Deliver(Perform);
    EXPECT_EQ(lastDelivered.number, 60);
    EXPECT_EQ(lastDelivered.filename, "https://example.invalid/image.png");
    EXPECT_EQ(lastDelivered.id, slot);
    EXPECT_EQ(lastDelivered.httpStatus, c.httpStatus);
    EXPECT_EQ(lastDelivered.status, c.status);
    const CBackground* b = Background_Get(slot);
    EXPECT_EQ(b ? b->GetWidth() : 0, c.width);
    EXPECT_EQ(b == nullptr, c.deleteFirst);
  }
  EXPECT_EQ(Count("Failed to decode background data in https://example.invalid/image.png\n"), 1u);
}

TEST_F(Backgrounds, AnAddressWithoutNetworkingEndsInItsFailedEvent) {
  lastDelivered = Delivered();
  const int32_t slot = Background_Add("http://example.invalid/a.png", false, false, false);
  ASSERT_GE(slot, 0);
  AsyncRequests_Deliver(Perform);
  EXPECT_EQ(lastDelivered.number, 60);
  EXPECT_EQ(lastDelivered.filename, "http://example.invalid/a.png");
  EXPECT_EQ(lastDelivered.id, slot);
  EXPECT_EQ(lastDelivered.httpStatus, 0);
  EXPECT_EQ(lastDelivered.status, -1);
  ASSERT_NE(Background_Get(slot), nullptr);
  EXPECT_EQ(Background_Get(slot)->GetWidth(), 0);
}

TEST_F(Backgrounds, ReplacingFromAnAddressAnswersFalseAndFillsTheSlotLater) {
  WriteImages();
  const int32_t slot = Background_Add("image.gif", false, false, false);
  // Without networking the download fails at once: its event says so and
  // the slot keeps its image.
  lastDelivered = Delivered();
  EXPECT_FALSE(Background_Replace(slot, "http://example.invalid/a.png", true, true, true));
  AsyncRequests_Deliver(Perform);
  EXPECT_EQ(lastDelivered.number, 60);
  EXPECT_EQ(lastDelivered.id, slot);
  EXPECT_EQ(lastDelivered.httpStatus, 0);
  EXPECT_EQ(lastDelivered.status, -1);
  EXPECT_EQ(Background_Get(slot)->GetWidth(), 2);
  // A server's answer fills it.
  EXPECT_FALSE(Background_Replace(slot, "http://example.invalid/a.png", true, true, true));
  HTTP_REQ_CONTEXT* record = LastRequest();
  ASSERT_NE(record, nullptr);
  Answer(record, 200, ReadFile(game + "/image.png"));
  AsyncRequests_Deliver(Perform);
  const CBackground* b = Background_Get(slot);
  EXPECT_EQ(b->GetWidth(), 3);
  // The flags of the request: removeBack, smooth and preload.
  EXPECT_TRUE(b->GetTransparent());
  EXPECT_TRUE(b->GetSmooth());
  EXPECT_TRUE(b->GetPreload());
}

// ---- Run-time images ----

TEST_F(Backgrounds, FillsAndGradientsAreOpaqueImagesOfTheirOwn) {
  const int32_t index = Background_AddEmpty();
  CBackground* b = Background_Get(index);
  b->CreateFilled(3, 2, 0x00FF8040u, true);
  EXPECT_EQ(b->GetWidth(), 3);
  EXPECT_EQ(b->GetHeight(), 2);
  EXPECT_FALSE(b->GetTransparent());
  EXPECT_TRUE(b->GetPreload());
  EXPECT_EQ(PixelsOf(b->bitmap), std::vector<uint32_t>(6, 0xFF4080FFu));
  EXPECT_TRUE(GR_Texture_Exists(b->texture));
  const int32_t first = b->texture;

  b->CreateGradient(4, 1, 0x000000FFu, 0x00FF0000u, 0, false);
  CBitmap32 model;
  model.ConstructGradient(4, 1, 0x000000FFu, 0x00FF0000u, 0);
  EXPECT_EQ(PixelsOf(b->bitmap), PixelsOf(&model));
  EXPECT_EQ(b->GetWidth(), 4);
  // The old texture is released: its slot is free for the new one.
  EXPECT_EQ(b->texture, first);
  EXPECT_EQ(b->pageEntry->texturePage, b->texture);
  EXPECT_EQ(b->pageEntry->boundingWidth, 4);
}

TEST_F(Backgrounds, AlphaComesFromAnotherBackgroundsIntensity) {
  CBackground* a = Background_Get(Background_AddEmpty());
  CBackground* packaged = Background_Get(Background_AddEmpty());
  EXPECT_FALSE(a->SetAlphaFrom(packaged));
  EXPECT_EQ(console_.text, "Both bitmaps need to be duplicated first\n");
  a->CreateFilled(2, 1, 0x00FFFFFFu, false);
  packaged->CreateGradient(2, 1, 0x00000000u, 0x00FFFFFFu, 0, false);
  const std::vector<uint32_t> other = PixelsOf(packaged->bitmap);
  ASSERT_TRUE(a->SetAlphaFrom(packaged));
  for (size_t i = 0; i < 2; i++) {
    const uint32_t o = other[i];
    const uint32_t intensity = (((o >> 16) & 0xFF) + ((o >> 8) & 0xFF) + (o & 0xFF)) / 3;
    EXPECT_EQ(PixelsOf(a->bitmap)[i], intensity << 24 | 0xFFFFFFu) << i;
  }
}

TEST_F(Backgrounds, AnImagePastTheTextureLimitBecomesABlueImageOfTheLimit) {
  std::vector<uint32_t> pixels(10 * 3, 0xFF00FF00u);
  std::unique_ptr<TBitmap> wide(TBitmap_FromPixels32(pixels.data(), 10, 3));
  CBackground b;
  {
    harness::RunSettings device;
    device.MaxTextureSize(8);
    b.CreateFromBitmap(wide.get(), false, false, false, false);
  }
  EXPECT_EQ(b.GetWidth(), 8);
  EXPECT_EQ(b.GetHeight(), 3);
  EXPECT_EQ(PixelsOf(b.bitmap), std::vector<uint32_t>(8 * 3, 0xFF0000FFu));
  EXPECT_EQ(console_.text,
            "Error creating background: image width or height exceeds maximum texture size of 8\n");
}

// A texture of 4 x 2 distinct pixels and a page item over part of it, held
// by a record the way the package loader makes them.
class PageReadBack : public Backgrounds {
 protected:
  void SetUp() override {
    Backgrounds::SetUp();
    CBitmap32 page;
    page.ConstructFilled(4, 2, 0);
    for (uint32_t i = 0; i < 8; i++) page.buffer.pixels[i] = 0xFF000000u | (i + 1) * 0x111111u;
    texture_ = GR_Texture_CreateFromBitmap32(&page);
    ASSERT_GE(texture_, 0);
    index_ = Background_AddEmpty();
    CBackground* b = Background_Get(index_);
    b->pageEntry = &item_;
    b->ownsPageEntry = 0;
  }
  void TearDown() override {
    // The item is this fixture's, as a package item is the package's.
    Background_Clear();
    Backgrounds::TearDown();
  }
  // The source (1, 0, 2 x 2) with the given target and bounding boxes.
  void Item(int16_t tx, int16_t ty, int16_t tw, int16_t th, int16_t bw, int16_t bh) {
    item_ = TPageEntry{1, 0, 2, 2, tx, ty, tw, th, bw, bh, (int16_t)texture_};
    Background_Get(index_)->width = bw;
    Background_Get(index_)->height = bh;
  }
  int32_t texture_ = -1;
  int32_t index_ = -1;
  TPageEntry item_{};
};

TEST_F(PageReadBack, ADuplicateOfAHalfSizeItemOwnsHalfSizePixels) {
  Item(2, 2, 4, 4, 6, 6);
  const int32_t copy = Background_Duplicate(index_);
  ASSERT_GE(copy, 0);
  const CBackground* b = Background_Get(copy);
  ASSERT_NE(b->bitmap, nullptr);
  EXPECT_EQ(b->bitmap->width, 3);
  EXPECT_EQ(b->bitmap->height, 3);
  // Page pixels 2, 3 over 6, 7 placed at (1, 1).
  const uint32_t p = 0x111111u, o = 0xFF000000u;
  EXPECT_EQ(PixelsOf(b->bitmap),
            (std::vector<uint32_t>{0, 0, 0, 0, o | 2 * p, o | 3 * p, 0, o | 6 * p, o | 7 * p}));
  ASSERT_TRUE(b->ownsPageEntry);
  EXPECT_NE(b->pageEntry, &item_);
  EXPECT_EQ(b->pageEntry->sourceWidth, 3);
  EXPECT_EQ(b->pageEntry->targetWidth, 6);
  EXPECT_EQ(b->pageEntry->boundingHeight, 6);
  EXPECT_EQ(b->pageEntry->texturePage, b->texture);
  // The source keeps drawing through the package item.
  EXPECT_EQ(Background_Get(index_)->pageEntry, &item_);
  EXPECT_EQ(Background_Get(index_)->bitmap, nullptr);
}

TEST_F(PageReadBack, AnItemNarrowerThanItsSourceReadsAtFullSize) {
  // The target is 1 wide for a source 2 wide: a scale of 0 before the guard.
  Item(0, 0, 1, 2, 3, 2);
  CBackground* b = Background_Get(index_);
  ASSERT_TRUE(b->BitmapFromTexturePage());
  EXPECT_EQ(b->bitmap->width, 3);
  EXPECT_EQ(b->bitmap->height, 2);
  EXPECT_EQ(b->pageEntry->boundingWidth, 3);
  EXPECT_TRUE(b->ownsPageEntry);
}

TEST_F(PageReadBack, ReadBackFailsWithoutPixelsAndLeavesTheRecord) {
  Item(0, 0, 2, 2, 2, 2);
  item_.sourceX = 3;  // runs past the 4-wide page
  CBackground* b = Background_Get(index_);
  EXPECT_FALSE(b->BitmapFromTexturePage());
  EXPECT_EQ(b->pageEntry, &item_);
  item_.sourceX = 1;
  item_.sourceWidth = 0;
  EXPECT_FALSE(b->BitmapFromTexturePage());
  item_.texturePage = -1;
  EXPECT_FALSE(b->BitmapFromTexturePage());
  item_ = TPageEntry{1, 0, 2, 2, 0, 0, 2, 2, 2, 2, (int16_t)texture_};
  ASSERT_TRUE(b->BitmapFromTexturePage());
  EXPECT_FALSE(b->BitmapFromTexturePage()) << "it has a bitmap now";
}

TEST_F(PageReadBack, AssignSharesAPackageItemAndCopiesABitmap) {
  Item(0, 0, 2, 2, 2, 2);
  Background_Get(index_)->transparent = 1;
  const int32_t dest = Background_AddEmpty();
  EXPECT_FALSE(Background_Assign(dest, dest + 1)) << "no such source";
  EXPECT_FALSE(Background_Assign(dest + 1, index_)) << "no such destination";
  ASSERT_TRUE(Background_Assign(dest, index_));
  const CBackground* shared = Background_Get(dest);
  EXPECT_EQ(shared->pageEntry, &item_);
  EXPECT_FALSE(shared->ownsPageEntry);
  EXPECT_TRUE(shared->GetTransparent());
  EXPECT_EQ(shared->GetWidth(), 2);

  CBackground* owned = Background_Get(Background_AddEmpty());
  owned->CreateFilled(2, 3, 0x0000FF00u, false);
  ASSERT_TRUE(Background_Delete(dest));
  ASSERT_TRUE(Background_Assign(dest, Background_Count() - 1)) << "an empty destination takes a record";
  const CBackground* copy = Background_Get(dest);
  EXPECT_NE(copy->bitmap, owned->bitmap);
  EXPECT_EQ(PixelsOf(copy->bitmap), PixelsOf(owned->bitmap));
  EXPECT_NE(copy->texture, owned->texture);
  EXPECT_TRUE(copy->ownsPageEntry);
  EXPECT_EQ(copy->pageEntry->sourceHeight, 3);
}

TEST_F(Backgrounds, DeletedSlotsStayEmptyAndNewOnesAreAppended) {
  EXPECT_FALSE(Background_Delete(0));
  const int32_t a = Background_AddEmpty(), b = Background_AddEmpty();
  EXPECT_TRUE(Background_Delete(a));
  EXPECT_FALSE(Background_Delete(a));
  EXPECT_FALSE(Background_Exists(a));
  EXPECT_EQ(Background_Duplicate(a), -1);
  EXPECT_EQ(Background_Find("__newbackground0"), -1);
  EXPECT_EQ(Background_AddEmpty(), b + 1);
  EXPECT_STREQ(Background_GetName(b + 1), "__newbackground2");
}

}  // namespace
