// The shader chunk read by the main pass (without a device, so nothing is
// compiled): one shader per record in chunk order, texts and names pointing
// into the package, the invalid record logged and marked, and a damaged
// chunk refused with a message.
#include <gtest/gtest.h>

#include "graphics/graphics_services.h"
#include "graphics/shader_table.h"
#include "package_fixture.h"
#include "string_console.h"

namespace {

// Builds packages in memory, loads them through the fixture and checks the resulting shader table,
// or the refusal and its message. This helper gives the common starting record, with texts in
// slots 2 and 3, which the tests then vary. One test loads a mix of plain, empty, invalid and
// extended records and reads the table back. The other overwrites single words of a good image, so
// that each load meets one kind of damage and must leave the table empty.
tools::ShaderDef Shader(const std::string& name) {
  tools::ShaderDef d;
  d.name = name;
  d.sources[2] = "void main() { gl_Position = vec4(0.0); }";
  d.sources[3] = "void main() { gl_FragColor = vec4(1.0); }";
  return d;
}

class ShaderChunkTest : public pkgtest::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    output_.DebugConsole(&console_);
  }

  std::vector<uint8_t> Package(const std::function<void(tools::GamePackageBuilder&)>& add) {
    tools::GamePackageBuilder b;
    add(b);
    return b.build();
  }

  // The range is half open: a pointer to the byte just after the image does not count. A text
  // copied elsewhere would fail this, even with equal contents.
  bool InImage(const void* p) {
    const auto* byte = static_cast<const uint8_t*>(p);
    return byte >= image_.data() && byte < image_.data() + image_.size();
  }

  // Declared before output_, so it is destroyed after it and the debug console never refers to a
  // dead object.
  testsupport::StringConsole console_;
  // The debug console is console_ while it lives.
  harness::RunSettings output_;
};

TEST_F(ShaderChunkTest, RecordsBecomeShadersInChunkOrder) {
  std::string error;
  ASSERT_TRUE(Load(Package([](tools::GamePackageBuilder& b) {
                     b.add_shader(Shader("sh_first"));
                     // An empty slot takes no index: four slots are added, three shaders result,
                     // and sh_invalid becomes index 1 rather than 2.
                     b.add_empty_shader();
                     tools::ShaderDef invalid = Shader("sh_invalid");
                     // An empty text is still present, unlike the reset ones below, which are
                     // absent.
                     invalid.sources[3] = "";
                     b.add_shader(invalid);
                     tools::ShaderDef extended = Shader("sh_extended");
                     extended.type = 0x1234;
                     // The texts move from slots 2 and 3 to 0 and 1, and the record must still
                     // load without an error.
                     extended.sources[2].reset();
                     extended.sources[3].reset();
                     extended.sources[0] = "void main() { gl_Position = vec4(0.0); }";
                     extended.sources[1] = "void main() { gl_FragColor = vec4(1.0); }";
                     extended.attributes = {"in_Position", std::nullopt, "in_Colour"};
                     extended.version = 2;
                     extended.blobs[1] = {1, 2, 3};
                     extended.blobs[5] = {9};
                     b.add_shader(extended);
                   }),
                   &error))
      << error;
  ASSERT_EQ(g_ShaderCount, 3);
  EXPECT_EQ(Shader_Find("sh_first"), 0);
  EXPECT_EQ(Shader_Find("sh_invalid"), 1);
  EXPECT_EQ(Shader_Find("sh_extended"), 2);
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(Shader_Get(i)->index, i);

  const CShader* first = Shader_Get(0);
  EXPECT_EQ(first->error, nullptr);
  EXPECT_TRUE(InImage(first->name));
  EXPECT_TRUE(InImage(first->sources[2]));
  EXPECT_STREQ(first->sources[3], "void main() { gl_FragColor = vec4(1.0); }");
  EXPECT_EQ(first->sources[0], nullptr);
  EXPECT_EQ(first->type, 2u);

  // An empty text in the chosen pair: logged and marked, kept in the table.
  const CShader* invalid = Shader_Get(1);
  ASSERT_NE(invalid->error, nullptr);
  EXPECT_STREQ(invalid->error, "Invalid shader");
  EXPECT_NE(console_.text.find("Invalid shader (is it marked as incompatible type for this target?) \"sh_invalid\":\n"),
            std::string::npos)
      << console_.text;

  // The extended record: its type without bit 31, the absent attribute, the
  // blobs in place.
  const CShader* extended = Shader_Get(2);
  EXPECT_EQ(extended->error, nullptr);
  EXPECT_EQ(extended->type, 0x1234u);
  ASSERT_EQ(extended->attributeCount, 3);
  EXPECT_STREQ(extended->attributes[0], "in_Position");
  // The absent name keeps its place as a null pointer, so the count stays 3 and in_Colour stays at
  // index 2.
  EXPECT_EQ(extended->attributes[1], nullptr);
  EXPECT_STREQ(extended->attributes[2], "in_Colour");
  ASSERT_NE(extended->blobs[1], nullptr);
  EXPECT_EQ(extended->blobSizes[1], 3u);
  EXPECT_EQ(std::vector<uint8_t>(extended->blobs[1], extended->blobs[1] + 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(extended->blobs[0], nullptr);
  ASSERT_NE(extended->blobs[5], nullptr);
  EXPECT_EQ(extended->blobs[5][0], 9);
}

TEST_F(ShaderChunkTest, ADamagedChunkIsRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& image, uint32_t chunk, uint32_t record)> damage;
  };
  // The damaged values sit at the edges of the checks. A record offset of 0xFFFFFFF0 wraps to 0 in
  // 32 bits once 16 is added, and 0x40000000 attributes of 4 bytes each also come to 0 in 32 bits.
  // A name offset equal to the image size is the first one outside.
  const Case cases[] = {
      {"more records than the chunk holds", [](auto& b, uint32_t chunk, uint32_t) { pkgtest::PutU32(b, chunk, 1000); }},
      {"a record past the end", [](auto& b, uint32_t chunk, uint32_t) { pkgtest::PutU32(b, chunk + 4, 0xFFFFFFF0u); }},
      {"a name past the end", [](auto& b, uint32_t, uint32_t record) { pkgtest::PutU32(b, record, (uint32_t)b.size()); }},
      {"a text past the end",
       [](auto& b, uint32_t, uint32_t record) { pkgtest::PutU32(b, record + 16, (uint32_t)b.size() + 8); }},
      {"attributes past the end",
       [](auto& b, uint32_t, uint32_t record) { pkgtest::PutU32(b, record + 40, 0x40000000u); }},
      // The attribute names reach the end of the package exactly, so the
      // extended part's version lies past it.
      {"an extended part past the end",
       [](auto& b, uint32_t, uint32_t record) {
         // Bit 31 announces the extended part; the type below it stays 2.
         pkgtest::PutU32(b, record + 4, 0x80000002u);
         // The names start 44 bytes into the record and take 4 bytes each. With a record at 1000
         // in an image of 2044 bytes, the count is 250 and the list ends at 2044.
         pkgtest::PutU32(b, record + 40, ((uint32_t)b.size() - record - 44) / 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage is done in place, so every case builds its own image.
    std::vector<uint8_t> image = Package([](tools::GamePackageBuilder& b) {
      tools::ShaderDef last = Shader("sh_last");
      b.add_shader(last);
    });
    const uint32_t chunk = pkgtest::ChunkData(image, "SHDR");
    // The chunk data starts with the record count, and the word after it holds the first record's
    // offset from the start of the image.
    const uint32_t record = pkgtest::U32(image, chunk + 4);
    c.damage(image, chunk, record);
    std::string error;
    EXPECT_FALSE(Load(image, &error));
    EXPECT_EQ(error, "The game package's shader chunk is damaged");
    // A refused load must not leave a count for shaders read before the damage was found.
    EXPECT_EQ(g_ShaderCount, 0);
    harness::ResetRun();
    pkgtest::RegisterTestBuiltins();
  }
}

}  // namespace
