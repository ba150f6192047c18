// The options and language chunks as the tools write them (field offsets of
// both option layouts, language records), and the naming of the runtime's
// built-in variables in the variable chunk.
#include <gtest/gtest.h>

#include "package_source.h"
#include "package_view.h"
#include "package_writer.h"

namespace {

using pkgview::u32;

// Sets a few fields to distinct values and looks for each at its fixed offset; the 100 at 0x10 is
// a default, as the test does not set it. One constant takes a name and a value reference after
// the count at 0x3C, so the chunk ends at 0x40 + 8 = 0x48.
TEST(OptionsChunk, NewLayoutFields) {
  tools::GamePackageBuilder b(15);
  tools::OptionsDef o;
  o.flags = 0x4000000ull | 0x10;
  o.window_colour = 0x112233;
  o.value_d = 9;
  o.text = "opt";
  o.constants = {{"k", "v"}};
  b.add_options(o);
  std::vector<uint8_t> image = b.build();
  const pkgview::ChunkInfo c = pkgview::find(image, "OPTN");
  EXPECT_EQ(pkgview::i32(image, c.data), -1);
  EXPECT_EQ(u32(image, c.data + 4), 2u);
  EXPECT_EQ(pkgview::u64(image, c.data + 8), 0x4000010ull);
  EXPECT_EQ(u32(image, c.data + 0x10), 100u);
  EXPECT_EQ(u32(image, c.data + 0x14), 0x112233u);
  EXPECT_EQ(pkgview::text_at(image, u32(image, c.data + 0x34)), "opt");
  EXPECT_EQ(u32(image, c.data + 0x38), 9u);
  EXPECT_EQ(u32(image, c.data + 0x3C), 1u);
  EXPECT_EQ(pkgview::text_at(image, u32(image, c.data + 0x40)), "k");
  EXPECT_EQ(pkgview::text_at(image, u32(image, c.data + 0x44)), "v");
  EXPECT_EQ(c.size, 0x48u);
}

// The old layout spreads the flags over separate words: 0x8210 has three bits set (4, 9 and 15),
// and three of the words checked read 1. The last word, at 0x8C, ends the chunk at 0x90.
TEST(OptionsChunk, OldLayoutOneWordPerSwitch) {
  std::vector<uint8_t> image = tools::build_package_from_source(
      "options layout=old flags=0x8210 value_b=5 value_c=6\nend\n", "t.txt");
  const pkgview::ChunkInfo c = pkgview::find(image, "OPTN");
  struct { uint32_t offset, value; } words[] = {
      {0x00, 0}, {0x10, 1}, {0x14, 100}, {0x20, 0xFFFFFF}, {0x38, 5}, {0x3C, 1}, {0x54, 6}, {0x58, 1}, {0x8C, 0}};
  for (auto w : words) EXPECT_EQ(u32(image, c.data + w.offset), w.value) << std::hex << w.offset;
  EXPECT_EQ(c.size, 0x90u);
}

// The key names start at 0x0C, one word each, so "b" is at 0x10 and the language record begins at
// 0x14. Its name and region take two words, then come the texts in key order, which puts "B" at
// 0x20. A language with fewer texts than there are keys is refused.
TEST(LanguageChunk, KeysAndRecords) {
  std::vector<uint8_t> image = tools::build_package_from_source(
      "language\n  keys \"a\" \"b\"\n  lang \"English\" \"GB\" \"A\" \"B\"\nend\n", "t.txt");
  const pkgview::ChunkInfo c = pkgview::find(image, "LANG");
  EXPECT_EQ(u32(image, c.data + 4), 1u);
  EXPECT_EQ(u32(image, c.data + 8), 2u);
  EXPECT_EQ(pkgview::text_at(image, u32(image, c.data + 0x10)), "b");
  EXPECT_EQ(pkgview::text_at(image, u32(image, c.data + 0x14)), "English");
  EXPECT_EQ(pkgview::text_at(image, u32(image, c.data + 0x20)), "B");
  EXPECT_THROW(tools::build_package_from_source(
                   "language\n  keys \"a\" \"b\"\n  lang \"English\" \"GB\" \"A\"\nend\n", "t.txt"),
               tools::SourceError);
}

// With builtins auto, x and argument0 are built-in records (slot -6) while
// a name the runtime does not know stays an instance variable.
TEST(BuiltinNames, KnownNamesBecomeBuiltInRecords) {
  // The same code is built with and without the statement, so the second pass shows that the names
  // turn built-in only on request.
  for (bool named : {true, false}) {
    std::string source = std::string(named ? "builtins auto\n" : "") +
                         "code main\n push.v self.x\n push.v self.argument0\n push.v self.mine\n exit.i\nend\n";
    std::vector<uint8_t> image = tools::build_package_from_source(source, "t.txt");
    const pkgview::ChunkInfo vari = pkgview::find(image, "VARI");
    std::map<std::string, int32_t> slots;
    // Three count words come before the records, and each record is 20 bytes with its name at 0
    // and its slot at 8.
    for (uint32_t pos = vari.data + 12; pos + 20 <= vari.data + vari.size; pos += 20)
      slots[pkgview::text_at(image, u32(image, pos))] = pkgview::i32(image, pos + 8);
    // Without the statement, x and argument0 are plain instance variables and take slots 0 and 1
    // in the order the code uses them.
    EXPECT_EQ(slots.at("x"), named ? -6 : 0);
    EXPECT_EQ(slots.at("argument0"), named ? -6 : 1);
    EXPECT_GE(slots.at("mine"), 0);
  }
  // The size together with one entry by index pins the order of the list as well, since a name
  // inserted or removed before entry 85 would move "layer".
  EXPECT_EQ(tools::builtin_variable_names().size(), 109u);
  EXPECT_EQ(tools::builtin_variable_names()[85], "layer");
}

}  // namespace
