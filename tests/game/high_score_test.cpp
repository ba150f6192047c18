// The high-score table and its file "hiscore.dat": the insertion rules and the
// bytes written, against a Python model written with struct; files made by
// the model (good, foreign, short, with an over-long name) read back; names
// cut on entry so that every table written reads back whole; a save that
// cannot be written keeps the table marked changed; the file goes through
// the crash-safe writer.
#include <gtest/gtest.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "game/high_score.h"
#include "python_oracle.h"
#include "save_area_fixture.h"

namespace {

// The model: the table as a list of (name, score), the insertion of an entry
// above the first strictly lower score, and the file's bytes.
const char kModel[] = R"(
import struct, sys
NOBODY = '<nobody>'
def record(name, score):
    if name is None:
        return struct.pack('<Ii', 0, 0)
    b = name.encode('utf-8')
    return struct.pack('<I', len(b)) + b + b'\xf0' * (-len(b) % 4) + struct.pack('<i', score)
def file_bytes(table):
    body = b''.join(record(n, s) for n, s in table)
    return b'HISC' + struct.pack('<I', 8 + len(body)) + body
table = [(NOBODY, 0)] * 10
for line in sys.stdin:
    f = line.rstrip('\n').split('\t')
    if f[0] == 'add':
        name, score = bytes.fromhex(f[1]).decode('utf-8'), int(f[2])
        at = next((i for i, (n, s) in enumerate(table) if s < score), None)
        if at is not None:
            table.insert(at, (name, score))
            table.pop()
print(file_bytes(table).hex())
)";

std::string HexOf(const std::string& text) { return oracle::Hex((const uint8_t*)text.data(), text.size()); }

class HighScoreTest : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    HighScore_Reset();
  }
  void TearDown() override {
    HighScore_Reset();
    SaveAreaFixture::TearDown();
  }
  static std::string TableHex() {
    const std::vector<uint8_t> bytes = HighScore_Serialise();
    return oracle::Hex(bytes.data(), bytes.size());
  }
};

TEST_F(HighScoreTest, InsertionsAndTheirBytesFollowTheModel) {
  // Ties go below, a score not above the tenth changes nothing, names of every
  // padding length, a UTF-8 name, negative scores (below the empty places' 0).
  const std::vector<std::pair<std::string, int32_t>> adds = {
      {"Ann", 50},   {"Bo", 70},     {"Cyd", 50},  {"Dee4", 90},  {"Eve05", 10}, {"Fionn6", 50}, {"Gus", -5},
      {"H", 70},     {"Ida", 1},     {"Jo", 100},  {"K\xC3\xA9vin", 60},      {"Lu", 1},     {"Mo", 0},
      {"Ned", 100},  {"Oz", 2},      {"Pia", -1},  {"Quinn", 75}};
  std::string input;
  HighScore_Clear();
  for (const auto& [name, score] : adds) {
    HighScore_Add(name.c_str(), score);
    input += "add\t" + HexOf(name) + "\t" + std::to_string(score) + "\n";
  }
  const std::vector<std::string> expected = oracle::RunPython(kModel, input);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(TableHex(), expected[0]);
  EXPECT_TRUE(HighScore_Changed());
  // Spot checks of the accessors: a tie of 100 went below the first 100.
  EXPECT_STREQ(HighScore_GetName(1), "Jo");
  EXPECT_STREQ(HighScore_GetName(2), "Ned");
  EXPECT_EQ(HighScore_GetValue(2), 100);
  EXPECT_EQ(HighScore_GetValue(0), 0);
  EXPECT_EQ(HighScore_GetName(11), nullptr);
}

TEST_F(HighScoreTest, ClearDoesNotMarkTheTableChangedAndOneAddLeavesNineNobodies) {
  HighScore_Clear();
  EXPECT_FALSE(HighScore_Changed());
  EXPECT_TRUE(HighScore_Save());
  EXPECT_FALSE(SaveAreaFixture::Exists(save + "/hiscore.dat"));
  HighScore_Add("Zed", 7);
  ASSERT_TRUE(HighScore_Save());
  const std::vector<std::string> expected = oracle::RunPython(kModel, "add\t" + HexOf("Zed") + "\t7\n");
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(HexOf(ReadFile(save + "/hiscore.dat")), expected[0]);
  EXPECT_FALSE(HighScore_Changed());
}

// Files made by the model, each read over a table whose places hold "old N"
// with score 1000 - N; the model prints the bytes and the ten places after.
const char kFiles[] = R"(
import struct, sys
def record(name, score, length=None):
    b = name.encode('utf-8') if name is not None else b''
    n = len(b) if length is None else length
    return struct.pack('<I', n) + b + b'\xf0' * (-len(b) % 4) + struct.pack('<i', score)
old = [('old %d' % p, 1000 - p) for p in range(1, 11)]
def case(body, total=None, magic=b'HISC', keep_from=None, names=None):
    data = magic + struct.pack('<I', 8 + len(body) if total is None else total) + body
    print(data.hex())
    result = list(old) if names is None else names + old[len(names):]
    for n, s in result:
        print('%s|%d' % ('-' if n is None else n, s))
good = [('P%d' % p, 100 - p) for p in range(1, 10)] + [(None, 0)]
whole = b''.join(record(n, s) for n, s in good)
case(whole, names=good)
case(whole, magic=b'HISK')
case(whole, total=8 + len(whole) + 1)
long_name = 'x' * 300
body = record('A', 9) + record('B', 8) + record(long_name, 7) + b''.join(record('C', 1) for _ in range(7))
case(body, names=[('A', 9), ('B', 8)])
edge = 'y' * 256
body = record(edge, 5) + record('Short', 4)
case(body, names=[(edge, 5), ('Short', 4)])
body = b''.join(record('Q%d' % p, p) for p in range(1, 5)) + struct.pack('<I', 40) + b'z' * 10
case(body, names=[('Q%d' % p, p) for p in range(1, 5)])
case(b'')
)";

TEST_F(HighScoreTest, FilesAreReadUpToTheirFirstDamagedRecord) {
  const std::vector<std::string> lines = oracle::RunPython(kFiles, "");
  ASSERT_EQ(lines.size() % 11, 0u);
  ASSERT_GE(lines.size(), 77u);
  for (size_t c = 0; c < lines.size(); c += 11) {
    SCOPED_TRACE("case " + std::to_string(c / 11));
    for (int32_t p = 1; p <= HIGHSCORE_PLACES; ++p) HighScore_Set(p, ("old " + std::to_string(p)).c_str(), 1000 - p);
    HighScore_Add("mark", 5000);  // the changed flag a good header clears
    HighScore_Add("drop", -100);
    for (int32_t p = 1; p <= HIGHSCORE_PLACES; ++p) HighScore_Set(p, ("old " + std::to_string(p)).c_str(), 1000 - p);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < lines[c].size(); i += 2) bytes.push_back((uint8_t)std::stoi(lines[c].substr(i, 2), nullptr, 16));
    WriteFile(save + "/hiscore.dat", std::string(bytes.begin(), bytes.end()));
    HighScore_Load();
    for (int32_t p = 1; p <= HIGHSCORE_PLACES; ++p) {
      const char* name = HighScore_GetName(p);
      EXPECT_EQ((name != nullptr ? std::string(name) : "-") + "|" + std::to_string(HighScore_GetValue(p)),
                lines[c + p])
          << "place " << p;
    }
  }
}

TEST_F(HighScoreTest, AMissingFileLeavesTheTable) {
  HighScore_Clear();
  HighScore_Load();
  for (int32_t p = 1; p <= HIGHSCORE_PLACES; ++p) EXPECT_STREQ(HighScore_GetName(p), "<nobody>");
}

TEST_F(HighScoreTest, LongNamesAreCutOnEntrySoEveryPlaceReadsBack) {
  HighScore_Clear();
  // 300 bytes of ASCII; then 255 ASCII bytes and a two-byte character that
  // would straddle the limit, so the cut steps back before it.
  const std::string ascii(300, 'n');
  const std::string straddling = std::string(255, 'm') + "\xC3\xA9" + "tail";
  HighScore_Add(ascii.c_str(), 30);
  HighScore_Add(straddling.c_str(), 20);
  for (int i = 0; i < 8; ++i) HighScore_Add(("after " + std::to_string(i)).c_str(), 10 - i);
  ASSERT_TRUE(HighScore_Save());
  HighScore_Reset();
  HighScore_Load();
  EXPECT_EQ(std::string(HighScore_GetName(1)), std::string(256, 'n'));
  EXPECT_EQ(std::string(HighScore_GetName(2)), std::string(255, 'm'));
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(HighScore_GetName(3 + i), nullptr);
    EXPECT_EQ(std::string(HighScore_GetName(3 + i)), "after " + std::to_string(i));
    EXPECT_EQ(HighScore_GetValue(3 + i), 10 - i);
  }
}

TEST_F(HighScoreTest, ASaveThatCannotBeWrittenKeepsTheTableChangedForTheNextSave) {
  HighScore_Clear();
  HighScore_Add("Keep", 42);
  // The save folder's place is taken by a file: nothing can be created there.
  WriteFile(save, "not a folder");
  EXPECT_FALSE(HighScore_Save());
  EXPECT_TRUE(HighScore_Changed());
  std::remove(save.c_str());
  ASSERT_TRUE(HighScore_Save());
  EXPECT_FALSE(HighScore_Changed());
  HighScore_Reset();
  HighScore_Load();
  EXPECT_STREQ(HighScore_GetName(1), "Keep");
  EXPECT_EQ(HighScore_GetValue(1), 42);
}

TEST_F(HighScoreTest, ASaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  WriteFile(save + "/hiscore.dat", std::string(5000, 'x'));
  HighScore_Clear();
  HighScore_Add("New", 3);
  ASSERT_TRUE(HighScore_Save());
  const std::string bytes = ReadFile(save + "/hiscore.dat");
  const std::vector<uint8_t> expected = HighScore_Serialise();
  EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
  std::vector<std::string> names;
  if (DIR* dir = opendir(save.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    closedir(dir);
  }
  EXPECT_EQ(names, std::vector<std::string>{"hiscore.dat"});
}

}  // namespace
