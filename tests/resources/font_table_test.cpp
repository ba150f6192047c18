// The font table: the FONT chunk as the package writer makes it (records,
// range words, glyphs, the trailing code table), damaged chunks, the table's
// operations and the font built-ins, and the faults of sprite fonts mapped
// through the code table.
#include "resources/font_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/package_image.h"
#include "graphics/texture_table.h"
#include "package_view.h"
#include "package_writer.h"
#include "resources/font.h"
#include "resources/font_builtins.h"
#include "resources/resource_tables.h"
#include "run_harness.h"
#include "script/builtin_table.h"
#include "sprite_fixture.h"

namespace {

struct LoadedPackage {
  std::vector<uint8_t> bytes;
  PackageImage image;
  pkgview::ChunkInfo font;
};

// Builds the package and reads its font chunk into the table.
bool LoadFonts(tools::GamePackageBuilder& b, LoadedPackage* out, std::string* error) {
  out->bytes = b.build();
  out->image = {out->bytes.data(), out->bytes.size(), 15};
  out->font = pkgview::find(out->bytes, "FONT");
  return Font_Load(out->bytes.data() + out->font.data, out->font.size, out->image, error);
}

// A page and the item "glyphs" on it.
void AddGlyphPage(tools::GamePackageBuilder& b) {
  tools::TexturePageDef page;
  page.name = "page0";
  page.data = tools::raw_texture_block(64, 64, tools::kRawPixelsRgba32, std::vector<uint8_t>(64 * 64 * 4, 0xFF));
  b.add_texture_page(page);
  tools::TexturePageItemDef item;
  item.name = "glyphs";
  item.page = std::string("page0");
  item.source_x = 16;
  item.source_y = 8;
  item.source_width = 40;
  item.source_height = 20;
  b.add_texture_page_item(item);
}

tools::FontDef Named(const char* name) {
  tools::FontDef f;
  f.name = name;
  return f;
}

class FontTableTest : public ::testing::Test {
 protected:
  void SetUp() override { Font_Init(); }
  void TearDown() override { Font_Init(); }
};

TEST_F(FontTableTest, ReadsTheRecordsOfTheFontChunk) {
  tools::GamePackageBuilder b(15);
  AddGlyphPage(b);
  tools::FontDef f;
  f.name = "fnt_main";
  f.face_name = "Some Face";
  f.size = 14;
  f.bold = true;
  f.first = 32;
  f.charset = 1;
  f.antialias = 1;
  f.last = 126;
  f.item = "glyphs";
  f.scale_x = 2.0f;
  f.scale_y = 0.5f;
  // Stored out of order: the table is sorted by code.
  f.glyphs = {{66, 8, 0, 7, 12, 8, 1}, {65, 0, 0, 7, 11, 9, -1}};
  b.add_font(f);
  b.add_empty_font();
  tools::FontDef plain;
  plain.name = "fnt_plain";
  b.add_font(plain);
  LoadedPackage p;
  std::string error;
  ASSERT_TRUE(LoadFonts(b, &p, &error)) << error;
  ASSERT_EQ(Font_Count(), 3);
  EXPECT_TRUE(Font_Exists(0));
  EXPECT_FALSE(Font_Exists(1));
  EXPECT_STREQ(Font_GetName(0), "fnt_main");
  EXPECT_STREQ(Font_GetName(1), "<undefined>");
  EXPECT_EQ(Font_Find("fnt_plain"), 2);
  EXPECT_EQ(Font_Find("fnt_none"), -1);
  const CFontTS* font = Font_Get(0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->faceName, "Some Face");
  EXPECT_EQ(font->size, 14);
  EXPECT_TRUE(font->bold);
  EXPECT_FALSE(font->italic);
  EXPECT_EQ(font->first, 32);
  EXPECT_EQ(font->charset, 1);
  EXPECT_EQ(font->antialias, 1);
  EXPECT_EQ(font->last, 126);
  EXPECT_EQ(font->scaleX, 2.0f);
  EXPECT_EQ(font->scaleY, 0.5f);
  EXPECT_EQ(font->textureWidth, 40);
  EXPECT_EQ(font->textureHeight, 20);
  EXPECT_EQ(font->lineHeight, 12);
  ASSERT_NE(font->pageEntry, nullptr);
  EXPECT_EQ(font->pageEntry->sourceX, 16);
  ASSERT_EQ(font->Glyphs().size(), 2u);
  EXPECT_EQ(font->Glyphs()[0].code, 65u);
  EXPECT_EQ(font->Glyphs()[0].offset, -1);
  EXPECT_EQ(font->Glyphs()[1].shift, 8);
  // A range word without charset and antialias leaves the defaults.
  EXPECT_EQ(Font_Get(2)->charset, 0);
  EXPECT_EQ(Font_Get(2)->antialias, 0);
  EXPECT_EQ(Font_Get(2)->pageEntry, nullptr);
}

// A package font stored out of order measures each character by its own
// glyph, and a character it lacks as nothing (it has no stand-in).
TEST_F(FontTableTest, APackageFontMeasuresByItsGlyphs) {
  tools::GamePackageBuilder b(15);
  AddGlyphPage(b);
  tools::FontDef f = Named("fnt_main");
  f.item = "glyphs";
  f.glyphs = {{66, 8, 0, 7, 12, 8, 1}, {65, 0, 0, 7, 11, 9, -1}};
  b.add_font(f);
  LoadedPackage p;
  std::string error;
  ASSERT_TRUE(LoadFonts(b, &p, &error)) << error;
  CFontTS* font = Font_Get(0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->CharWidth('A'), 9);
  EXPECT_EQ(font->CharWidth('B'), 8);
  EXPECT_EQ(font->CharWidth('C'), 0);
  EXPECT_EQ(font->TextWidth(U"ABBA"), 34);
}

// Offsets that leave the package are refused with a message, never read.
TEST_F(FontTableTest, RefusesDamagedChunks) {
  struct Case {
    const char* what;
    // Changes the built package; `chunk` is the font chunk's data offset.
    void (*damage)(std::vector<uint8_t>& bytes, uint32_t chunk);
  };
  const Case cases[] = {
      {"slot count past the chunk", [](std::vector<uint8_t>& b, uint32_t c) { pkgview::put_u32(b, c, 0x40000000); }},
      {"record outside the package",
       [](std::vector<uint8_t>& b, uint32_t c) { pkgview::put_u32(b, c + 4, 0xFFFFFF00); }},
      {"glyph count past the package",
       [](std::vector<uint8_t>& b, uint32_t c) { pkgview::put_u32(b, pkgview::u32(b, c + 4) + 40, 0x7FFFFFFF); }},
      {"glyph outside the package",
       [](std::vector<uint8_t>& b, uint32_t c) { pkgview::put_u32(b, pkgview::u32(b, c + 4) + 44, 0xFFFFFFF0); }},
      {"item outside the package",
       [](std::vector<uint8_t>& b, uint32_t c) { pkgview::put_u32(b, pkgview::u32(b, c + 4) + 28, 0xFFFFFFF0); }},
      {"name outside the package",
       [](std::vector<uint8_t>& b, uint32_t c) { pkgview::put_u32(b, pkgview::u32(b, c + 4), 0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::GamePackageBuilder b(15);
  AddGlyphPage(b);
    tools::FontDef f;
    f.name = "fnt";
    f.item = "glyphs";
    f.glyphs = {{65, 0, 0, 7, 11, 9, 0}};
    b.add_font(f);
    std::vector<uint8_t> bytes = b.build();
    const pkgview::ChunkInfo chunk = pkgview::find(bytes, "FONT");
    c.damage(bytes, chunk.data);
    std::string error;
    EXPECT_FALSE(Font_Load(bytes.data() + chunk.data, chunk.size, {bytes.data(), bytes.size(), 15}, &error));
    EXPECT_NE(error.find("font chunk is damaged"), std::string::npos) << error;
    EXPECT_EQ(Font_Count(), 0);
  }
}

// Sprite 0 of `frames` frames of 8 x 12.
void SpriteOfFrames(int32_t frames) {
  testsprite::Shape shape;
  shape.frames = frames;
  shape.width = 8;
  shape.height = 12;
  testsprite::Make(0, shape);
}

std::vector<uint32_t> Codes(const CFontTS* font) {
  std::vector<uint32_t> codes;
  for (const FontGlyph& g : font->Glyphs()) codes.push_back(g.code);
  return codes;
}

class SpriteFontTableTest : public FontTableTest {
 protected:
  void SetUp() override {
    FontTableTest::SetUp();
    ResourceTables_Clear();
    SpriteOfFrames(3);
  }
  void TearDown() override {
    ResourceTables_Clear();
    FontTableTest::TearDown();
  }
};

// The package's code table maps the frames; a space is appended.
TEST_F(SpriteFontTableTest, MapsFramesThroughTheCodeTable) {
  tools::GamePackageBuilder b(15);
  AddGlyphPage(b);
  b.add_font(Named("fnt"));
  std::vector<uint16_t> codes(256);
  for (int i = 0; i < 256; i++) codes[i] = (uint16_t)(i == 66 ? 0x416 : i);  // entry 66 holds a Cyrillic letter
  b.set_font_code_table(codes);
  LoadedPackage p;
  std::string error;
  ASSERT_TRUE(LoadFonts(b, &p, &error)) << error;
  const int32_t index = Font_AddSprite(0, 65, false, 1);
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(Font_GetName(index), "__newfont1");
  EXPECT_EQ(Codes(Font_Get(index)), (std::vector<uint32_t>{32, 65, 67, 0x416}));
  EXPECT_EQ(Font_Get(index)->first, 32);
  EXPECT_EQ(Font_Get(index)->CharWidth('A'), 9);
}

// Where the code table has no entry (an index past its 256 entries, or a
// package without a font chunk) the code is first + i itself: before, the
// entry was read past the table, or through a null table.
TEST_F(SpriteFontTableTest, TakesTheCodeItselfWhereTheTableHasNoEntry) {
  // No font chunk was read.
  const int32_t plain = Font_AddSprite(0, 65, false, 0);
  EXPECT_EQ(Codes(Font_Get(plain)), (std::vector<uint32_t>{32, 65, 66, 67}));
  tools::GamePackageBuilder b(15);
  AddGlyphPage(b);
  b.add_font(Named("fnt"));
  LoadedPackage p;
  std::string error;
  ASSERT_TRUE(LoadFonts(b, &p, &error)) << error;
  SpriteOfFrames(3);
  const int32_t far = Font_AddSprite(0, 1000, false, 0);
  EXPECT_EQ(Codes(Font_Get(far)), (std::vector<uint32_t>{32, 1000, 1001, 1002}));
  const int32_t straddling = Font_AddSprite(0, 254, false, 0);
  EXPECT_EQ(Codes(Font_Get(straddling)), (std::vector<uint32_t>{32, 254, 255, 256}));
  // No character has a negative code: the map ends at once.
  const int32_t negative = Font_AddSprite(0, -3, false, 0);
  EXPECT_EQ(Codes(Font_Get(negative)), (std::vector<uint32_t>{32}));
}

// The built-ins over the table, called by name as scripts call them.
RValue Call(const char* name, std::vector<RValue> args) {
  int32_t id = -1;
  if (!Function_Find("font_exists", &id)) {
    Font_RegisterCacheSizeFunction();
    Font_RegisterFunctions();
  }
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  RValue result = RValue_MakeReal(0);
  Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)args.size(), args.data());
  for (RValue& a : args) RValue_Free(&a);
  return result;
}
RValue N(double d) { return RValue_MakeReal(d); }
RValue S(const char* text) {
  RValue v = RValue_MakeReal(0);
  RValue_SetString(&v, text);
  return v;
}
double Real(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).val; }
std::string Text(const char* name, std::vector<RValue> args) {
  RValue r = Call(name, std::move(args));
  const char* text = RValue_GetStringPointer(&r);
  std::string out = text != nullptr ? text : "(none)";
  RValue_Free(&r);
  return out;
}

TEST_F(SpriteFontTableTest, TheBuiltinsAnswerForMissingFontsAndSprites) {
  harness::ErrorCapture errors;
  // The page-size built-in changes the size; the test's end puts it back.
  harness::RunSettings settings;
  settings.FontTexturePageSize(1024);
  EXPECT_EQ(Real("font_add_sprite_ext", {N(0), S("AB C"), N(0), N(2)}), 0);
  EXPECT_EQ(Text("font_get_name", {N(0)}), "__newfont0");
  EXPECT_EQ(Text("font_get_fontname", {N(0)}), "");
  EXPECT_EQ(Real("font_get_first", {N(0)}), 32);
  EXPECT_EQ(Real("font_get_size", {N(0)}), 12);
  EXPECT_TRUE(errors.Empty());
  // A missing sprite.
  EXPECT_EQ(Real("font_add_sprite", {N(7), N(65), N(0), N(0)}), -1);
  EXPECT_NE(errors.Reports().find("Trying to create font from non-existing sprite."), std::string::npos);
  // Deleting, then asking the deleted font.
  EXPECT_EQ(Real("font_delete", {N(0)}), 1);
  EXPECT_EQ(Real("font_exists", {N(0)}), 0);
  EXPECT_EQ(Real("font_get_first", {N(0)}), -1);
  EXPECT_EQ(Real("font_get_last", {N(0)}), -1);
  EXPECT_EQ(Real("font_get_size", {N(0)}), 0);
  EXPECT_EQ(Text("font_get_name", {N(0)}), "<undefined>");
  EXPECT_EQ(Real("font_delete", {N(0)}), 0);
  EXPECT_NE(errors.Reports().find("Trying to delete non-existing font."), std::string::npos);
  // Replacing a deleted slot inside the table reports it and fills the slot.
  EXPECT_EQ(Real("font_replace_sprite", {N(0), N(0), N(97), N(0), N(0)}), 1);
  EXPECT_NE(errors.Reports().find("Trying to replace non-existing font."), std::string::npos);
  EXPECT_EQ(Real("font_exists", {N(0)}), 1);
  EXPECT_EQ(Real("font_get_first", {N(0)}), 32);
  // Past the table: reported, nothing replaced.
  EXPECT_EQ(Real("font_replace_sprite_ext", {N(5), N(0), S("xyz"), N(0), N(0)}), 0);
  EXPECT_EQ(Font_Count(), 1);
  EXPECT_EQ(Real("font_replace_sprite", {N(0), N(9), N(97), N(0), N(0)}), 0);
  EXPECT_NE(errors.Reports().find("Trying to replace font from non-existing sprite."), std::string::npos);
  // The cache-size built-in does nothing; the texture size is kept as given.
  EXPECT_EQ(Real("font_set_cache_size", {N(0), N(100)}), 0);
  Real("font_set_dynamic_texture_size", {N(256)});
  EXPECT_EQ(Real("font_get_dynamic_texture_size", {}), 256);
}

// A sprite font of map "ABC" on two frames: A and B, and a space as wide as
// the widest of them; a map with a space appends none.
TEST_F(SpriteFontTableTest, SpriteFontsCutTheMapToTheFramesAndAddASpace) {
  SpriteOfFrames(2);
  const CFontTS* font = Font_Get(Font_AddSpriteExt(0, "ABC", false, 3));
  EXPECT_EQ(Codes(font), (std::vector<uint32_t>{32, 65, 66}));
  EXPECT_EQ(font->Glyphs()[0].shift, 11);
  EXPECT_EQ(font->last, 35);
  SpriteOfFrames(3);
  const CFontTS* spaced = Font_Get(Font_AddSpriteExt(0, "A B", false, 0));
  EXPECT_EQ(Codes(spaced), (std::vector<uint32_t>{32, 65, 66}));
  EXPECT_EQ(spaced->Glyphs()[0].width, 1);  // the frame of the space
}

// Proportional glyphs take the columns of their frame that hold pixels.
TEST_F(SpriteFontTableTest, ProportionalGlyphsTakeTheirFramesPixels) {
  std::vector<std::unique_ptr<CBitmap32>> frames;
  for (int32_t f = 0; f < 2; f++) {
    auto frame = testsprite::Bitmap(8, 12, 0);
    // Frame 0 holds pixels in columns 2 to 4, frame 1 in column 6.
    for (int32_t y = 0; y < 12; y++) {
      for (int32_t x = f == 0 ? 2 : 6; x <= (f == 0 ? 4 : 6); x++) frame->buffer.pixels[y * 8 + x] = 0xFF000000u;
    }
    frames.push_back(std::move(frame));
  }
  Sprite_Get(0)->SetFrameBitmaps(std::move(frames), false, 0, 0);
  const CFontTS* font = Font_Get(Font_AddSpriteExt(0, "ij", true, 1));
  ASSERT_EQ(Codes(font), (std::vector<uint32_t>{32, 'i', 'j'}));
  EXPECT_EQ(font->Glyphs()[1].offset, -2);
  EXPECT_EQ(font->Glyphs()[1].shift, 1 + 4 - 2);
  EXPECT_EQ(font->Glyphs()[2].offset, -6);
  EXPECT_EQ(font->Glyphs()[2].shift, 1);
  EXPECT_EQ(font->Glyphs()[0].shift, 3);
  EXPECT_EQ(font->lineHeight, 12);
}

// A package load empties the table but keeps the one FreeType library: it
// was set up again at every load, the old one never released.
TEST_F(FontTableTest, KeepsOneFreeTypeLibraryAcrossPackageLoads) {
  FT_LibraryRec_* library = Font_FreeTypeLibrary();
  ASSERT_NE(library, nullptr);
  Font_AddNamed("fnt");
  Font_Init();
  EXPECT_EQ(Font_Count(), 0);
  EXPECT_EQ(Font_FreeTypeLibrary(), library);
  ResourceTables_Clear();
  EXPECT_EQ(Font_FreeTypeLibrary(), library);
}

}  // namespace
