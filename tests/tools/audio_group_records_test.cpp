// The audio-group chunk and audio-group files the package writer makes: the
// chunk read back by the runtime's reader, the group file read back by
// Python's struct module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_groups.h"
#include "core/package_image.h"
#include "package_view.h"
#include "package_writer.h"
#include "python_oracle.h"

namespace {

using tools::GamePackageBuilder;

TEST(AudioGroupRecords, TheGroupChunkFollowsTheSoundChunkAndNamesEachGroup) {
  GamePackageBuilder b(15);
  b.add_audio_data({1, 2, 3});
  tools::SoundDef main;
  main.name = "snd_main";
  main.audio = 0;
  b.add_sound(main);
  tools::SoundDef music;
  music.name = "snd_music";
  music.group_or_preload = 1;
  music.audio = 4;  // an entry of group 1's own file
  b.add_sound(music);
  b.add_audio_group("audiogroup_default");
  b.add_audio_group("music");
  const std::vector<uint8_t> image = b.build();
  std::vector<std::string> order;
  for (const auto& c : pkgview::chunks(image)) order.push_back(c.tag);
  const auto sond = std::find(order.begin(), order.end(), "SOND");
  ASSERT_NE(sond, order.end());
  ASSERT_LT(sond + 2, order.end());
  EXPECT_EQ(*(sond + 1), "AGRP");
  EXPECT_EQ(*(sond + 2), "AUDO");
  const auto agrp = pkgview::find(image, "AGRP");
  ASSERT_EQ(pkgview::u32(image, agrp.data), 2u);
  const uint32_t second = pkgview::u32(image, agrp.data + 8);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, second)), "music");
  // The runtime's reader takes it as written.
  const PackageImage view{image.data(), image.size(), 15};
  std::string error;
  ASSERT_TRUE(AudioGroup_Load(image.data() + agrp.data, agrp.size, view, &error)) << error;
  EXPECT_EQ(AudioGroups_Count(), 2);
  EXPECT_STREQ(AudioGroups_GetName(0), "audiogroup_default");
  EXPECT_STREQ(AudioGroups_GetName(1), "music");
  AudioGroups_Destroy();
  // Without audio groups every data index must name an entry of the package.
  GamePackageBuilder bad(15);
  bad.add_sound(music);
  EXPECT_THROW(bad.build(), tools::PackageError);
}

TEST(AudioGroupRecords, AGroupFileIsOneAudoChunkWithOffsetsFromItsStart) {
  const std::vector<std::vector<uint8_t>> entries = {{'a', 'b', 'c'}, {}, {'w', 'x', 'y', 'z', '!'}};
  const std::vector<uint8_t> file = GamePackageBuilder::audio_group_file(entries);
  std::string hex;
  for (uint8_t byte : file) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  const std::string out = oracle::RunScript(oracle::Python(), R"PY(
import struct, sys
data = bytes.fromhex(open(sys.argv[1]).read().strip())
form, form_size, tag, size = struct.unpack_from('<4sI4sI', data, 0)
assert form == b'FORM' and form_size == len(data) - 8, (form, form_size)
assert tag == b'AUDO' and size == len(data) - 16 and size > 0
count, = struct.unpack_from('<I', data, 16)
for i in range(count):
    off, = struct.unpack_from('<I', data, 20 + 4 * i)
    assert off % 4 == 0
    n, = struct.unpack_from('<I', data, off)
    print(data[off + 4:off + 4 + n].decode() or '-')
)PY", hex);
  EXPECT_EQ(out, "abc\n-\nwxyz!\n");
}

}  // namespace
