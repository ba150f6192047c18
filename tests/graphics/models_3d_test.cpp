// 3-D models through their built-ins: the model text written to files and
// buffers byte for byte as Python's '%10.4f' and '%.4f' write it (also
// under a locale whose decimal separator is a comma), read back, damaged
// text (a huge count, fewer lines than the count, values a line lacks),
// load and save results, the model table's slots, and the recorder's lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "builtin_call.h"
#include "core/buffer.h"
#include "graphics/mode_3d_builtins.h"
#include "graphics/models_3d.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "save_area_fixture.h"
#include "string_console.h"

namespace {

using builtincall::Arg;
using namespace std::string_literals;

void EnsureRegistered() {
  int32_t id;
  if (!Function_Find("d3d_start", &id)) GR_Register3DModeFunctions();
}

double Number(const char* name, const std::vector<Arg>& args = {}) {
  EnsureRegistered();
  return builtincall::Number(name, args);
}

// A command built-in with its arguments after the model index.
struct Call {
  const char* name;
  std::vector<double> args;
};

// Commands of every type, with values that round in the fourth decimal,
// negative ones, large ones, and closed flags either side of 0.5.
const std::vector<Call>& EveryCommand() {
  static const std::vector<Call> calls = {
      {"d3d_model_primitive_begin", {4}},
      {"d3d_model_vertex", {0.1, -2.5, 1e6}},
      {"d3d_model_vertex_colour", {1.23456, 2, 3, 16711935, 0.75}},
      {"d3d_model_vertex_color", {-0.00005, 0.00005, 1.0 / 3, 255, 1}},
      {"d3d_model_vertex_texture", {1, 2, 3, 0.125, 0.9999}},
      {"d3d_model_vertex_texture_colour", {4, 5, 6, 0.5, 0.25, 65280, 0.5}},
      {"d3d_model_vertex_normal", {7, 8, 9, 0, 0, -1}},
      {"d3d_model_vertex_normal_colour", {1, 1, 1, 0.6, 0.8, 0, 12345678, 0.3}},
      {"d3d_model_vertex_normal_texture", {2, 2, 2, 1, 0, 0, 3.14159, 2.71828}},
      {"d3d_model_vertex_normal_texture_colour", {3, 3, 3, 0, 1, 0, 0.2, 0.4, 16777215, 0.1}},
      {"d3d_model_primitive_end", {}},
      {"d3d_model_block", {-10, -20, -30, 10, 20, 30, 2, 3}},
      {"d3d_model_cylinder", {0, 0, 0, 5, 5, 5, 1, 1, 0.6, 24}},
      {"d3d_model_cone", {0, 0, 0, 5, 5, 5, 1, 1, 0.5, 7}},
      {"d3d_model_ellipsoid", {1, 2, 3, 4, 5, 6, 1.5, 0.5, 16}},
      {"d3d_model_wall", {0, 0, 0, 100, 0, 50, 4, 2}},
      {"d3d_model_floor", {0, 0, 0, 100, 100, 0, 8, 8}},
  };
  return calls;
}

int32_t MakeModel(const std::vector<Call>& calls) {
  const auto model = (int32_t)Number("d3d_model_create");
  for (const Call& c : calls) {
    std::vector<Arg> args = {(double)model};
    for (double v : c.args) args.emplace_back(v);
    Number(c.name, args);
  }
  return model;
}

// The model text Python writes for the calls: the command types of the
// built-ins, float words as 32-bit floats, colours and step counts as
// integers, closed flags 1 above 0.5. `form` is "file" or "buffer".
std::string PythonText(const std::vector<Call>& calls, const char* form) {
  std::string input = std::string(form) + "\n";
  for (const Call& c : calls) {
    input += c.name;
    for (double v : c.args) {
      char number[40];
      std::snprintf(number, sizeof number, " %.17g", v);
      input += number;
    }
    input += "\n";
  }
  const char* script = R"(
import sys, numpy as np
lines = open(sys.argv[1]).read().split("\n")
form, calls = lines[0], [l.split() for l in lines[1:] if l]
TYPES = {"primitive_begin": 0, "primitive_end": 1, "vertex": 2, "vertex_colour": 3, "vertex_color": 3,
         "vertex_texture": 4, "vertex_texture_colour": 5, "vertex_normal": 6, "vertex_normal_colour": 7,
         "vertex_normal_texture": 8, "vertex_normal_texture_colour": 9, "block": 10, "cylinder": 11, "cone": 12,
         "ellipsoid": 13, "wall": 14, "floor": 15}
# Per type, the words that hold integers: colours, then closed and steps.
INTS = {3: {4}, 5: {6}, 7: {7}, 9: {9}, 11: {9, 10}, 12: {9, 10}, 13: {9}}
out = [b"100\n", b"%d\n" % len(calls)]
for c in calls:
    t = TYPES[c[0][len("d3d_model_"):]]
    values = [float(a) for a in c[1:]]
    words = []
    for i, v in enumerate(values, start=1):
        if t in (11, 12) and i == 9:
            words.append(1.0 if v > 0.5 else 0.0)
        elif i in INTS.get(t, ()) or t == 0:
            words.append(float(int(v)))
        else:
            words.append(float(np.float32(v)))
    words += [0.0] * (10 - len(words))
    if form == "file":
        out.append(("%d" % t + "".join(" %10.4f" % w for w in words) + "\n").encode())
    else:
        out.append(("%d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n" % tuple([t] + words)).encode())
sep = b"" if form == "file" else b"\0"
sys.stdout.write((sep.join(out) + sep).hex())
)";
  const std::string hex = oracle::RunScript(oracle::Python(), script, input);
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return bytes;
}

std::string BufferBytes(int32_t id) {
  IBuffer* buffer = Buffer_Get(id);
  if (buffer == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(buffer->GetData()), (size_t)buffer->GetUsedSize());
}

// A locale whose decimal separator is a comma: one the system has, else one
// made once with localedef in the test's temporary folder (found through
// LOCPATH while a CommaNumbers lives). Null when neither can be had.
const char* CommaLocale(std::string* path) {
  const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
  for (const char* name : names) {
    if (locale_t l = newlocale(LC_NUMERIC_MASK, name, (locale_t)0)) {
      freelocale(l);
      return name;
    }
  }
  static const std::string made = [] {
    const std::string folder = testing::TempDir() + "comma_locale_" + std::to_string(getpid());
    const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? folder : std::string();
  }();
  if (made.empty()) return nullptr;
  *path = made;
  return "de_DE.UTF-8";
}

// The process's numeric locale is the comma one while this lives.
class CommaNumbers {
 public:
  CommaNumbers() {
    std::string path;
    const char* name = CommaLocale(&path);
    if (name == nullptr) return;
    if (!path.empty()) {
      if (const char* old = std::getenv("LOCPATH")) oldPath_ = old, hadPath_ = true;
      setenv("LOCPATH", path.c_str(), 1);
      setPath_ = true;
    }
    old_ = std::setlocale(LC_NUMERIC, nullptr);
    active_ = std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
  }
  ~CommaNumbers() {
    std::setlocale(LC_NUMERIC, old_.empty() ? "C" : old_.c_str());
    if (setPath_) hadPath_ ? (void)setenv("LOCPATH", oldPath_.c_str(), 1) : (void)unsetenv("LOCPATH");
  }
  CommaNumbers(const CommaNumbers&) = delete;
  CommaNumbers& operator=(const CommaNumbers&) = delete;
  bool Active() const { return active_; }

 private:
  std::string old_;
  std::string oldPath_;
  bool hadPath_ = false;
  bool setPath_ = false;
  bool active_ = false;
};

class ModelFilesTest : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    settings_.DebugConsole(&console_);
  }
  void TearDown() override {
    Model_ResetRunState();
    Buffer_ResetRunState();
    SaveAreaFixture::TearDown();
  }
  // Saves `model` under the name and returns the file's bytes.
  std::string SavedFile(int32_t model, const char* name) {
    EXPECT_EQ(Number("d3d_model_save", {(double)model, std::string(name)}), 1.0);
    return ReadFile(save + "/" + name);
  }

  testsupport::StringConsole console_;
  harness::RunSettings settings_;
};

TEST_F(ModelFilesTest, TheFileFormIsWhatPythonWrites) {
  const int32_t model = MakeModel(EveryCommand());
  const std::string expected = PythonText(EveryCommand(), "file");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(SavedFile(model, "plain.d3d"), expected);
}

TEST_F(ModelFilesTest, TheBufferFormIsWhatPythonWrites) {
  const int32_t model = MakeModel(EveryCommand());
  const std::string expected = PythonText(EveryCommand(), "buffer");
  ASSERT_FALSE(expected.empty());
  const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
  // Written from the buffer's position; it seeks to its start after.
  IBuffer* b = Buffer_Get(buffer);
  b->Seek(0, 0);
  Number("d3d_model_save_buffer", {(double)model, (double)buffer});
  EXPECT_EQ(b->position, 0);
  EXPECT_EQ(BufferBytes(buffer), expected);
}

// Under a locale whose decimal separator is a comma, both forms are written
// as in the "C" locale, and read back so.
TEST_F(ModelFilesTest, ACommaLocaleChangesNothing) {
  const int32_t model = MakeModel(EveryCommand());
  const std::string file = PythonText(EveryCommand(), "file");
  const std::string buffer = PythonText(EveryCommand(), "buffer");
  CommaNumbers comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma can be had on this machine";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  ASSERT_STREQ(printed, "0,5") << "the C library writes with a comma now";
  EXPECT_EQ(SavedFile(model, "comma.d3d"), file);
  const int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
  Number("d3d_model_save_buffer", {(double)model, (double)id});
  EXPECT_EQ(BufferBytes(id), buffer);
  const int32_t loaded = (int32_t)Number("d3d_model_create");
  ASSERT_EQ(Number("d3d_model_load", {(double)loaded, std::string("comma.d3d")}), 1.0);
  EXPECT_EQ((*Model_Commands(loaded))[1].value[0].f, 0.1f);
  EXPECT_EQ((*Model_Commands(loaded))[1].value[1].f, -2.5f);
}

// What is saved loads back as the same commands, from a file and from a
// buffer, whatever the locale.
TEST_F(ModelFilesTest, SavedModelsLoadBack) {
  const int32_t model = MakeModel(EveryCommand());
  SavedFile(model, "round.d3d");
  const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
  Number("d3d_model_save_buffer", {(double)model, (double)buffer});
  CommaNumbers comma;
  const int32_t fromFile = (int32_t)Number("d3d_model_create");
  EXPECT_EQ(Number("d3d_model_load", {(double)fromFile, std::string("round.d3d")}), 1.0);
  const int32_t fromBuffer = (int32_t)Number("d3d_model_create");
  Number("d3d_model_load_buffer", {(double)fromBuffer, (double)buffer});
  const std::vector<ModelCommand>& original = *Model_Commands(model);
  for (int32_t loaded : {fromFile, fromBuffer}) {
    SCOPED_TRACE(loaded);
    const std::vector<ModelCommand>& commands = *Model_Commands(loaded);
    ASSERT_EQ(commands.size(), original.size());
    for (size_t i = 0; i < commands.size(); i++) {
      EXPECT_EQ(commands[i].type, original[i].type) << i;
      for (int32_t w = 1; w <= 10; w++) {
        if (Model_IsIntegerWord(commands[i].type, w)) {
          EXPECT_EQ(commands[i].value[w - 1].i, original[i].value[w - 1].i) << i << " word " << w;
        } else {
          // Four decimals kept.
          EXPECT_NEAR(commands[i].value[w - 1].f, original[i].value[w - 1].f, 5e-5f) << i << " word " << w;
        }
      }
    }
  }
  // The closed flags and the step counts.
  const std::vector<ModelCommand>& commands = *Model_Commands(fromFile);
  EXPECT_EQ(commands[12].value[8].i, 1);
  EXPECT_EQ(commands[12].value[9].i, 24);
  EXPECT_EQ(commands[13].value[8].i, 0);
  EXPECT_EQ(commands[14].value[8].i, 16);
}

// Reading: separators, values a line lacks, counts that disagree with the
// lines there are, text that is no model text.
TEST_F(ModelFilesTest, ReadingTheText) {
  struct Case {
    const char* name;
    std::string text;
    bool loaded;
    std::vector<std::vector<float>> commands;  // type, then the float words read
  };
  const Case cases[] = {
      {"missing values repeat the line before", "100\n2\n2 1 2 3\n2 4\n", true, {{2, 1, 2, 3}, {2, 4, 2, 3}}},
      {"no line break at the end", "100\n1\n10 1 2 3 4 5 6 7 8", true, {{10, 1, 2, 3, 4, 5, 6, 7, 8}}},
      {"CR, NUL and empty lines separate", "100\r\n\r\n2\0"s "2 1 1 1\r\r2 5 5 5", true,
       {{2, 1, 1, 1}, {2, 5, 5, 5}}},
      {"fewer lines than the count", "100\n5\n2 1 2 3\n", true, {{2, 1, 2, 3}}},
      {"a count in the billions", "100\n2000000000\n2 1 2 3\n2 4 5 6\n", true, {{2, 1, 2, 3}, {2, 4, 5, 6}}},
      {"more lines than the count", "100\n1\n2 1 2 3\n2 4 5 6\n", true, {{2, 1, 2, 3}}},
      {"a count below 1", "100\n-3\n2 1 2 3\n", true, {}},
      {"a count that is no number", "100\nmany\n2 1 2 3\n", true, {}},
      {"signs, exponents and white space", "100\n +1 \n\t2 +1.5e1 -2E-1   3.\n", true, {{2, 15, -0.2f, 3}}},
      {"another version", "101\n1\n2 1 2 3\n", false, {}},
      {"empty text", "", false, {}},
      {"only the version", "100", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t model = MakeModel({{"d3d_model_vertex", {9, 9, 9}}});
    EXPECT_EQ(Model_LoadText(model, c.text.data(), c.text.size()), c.loaded);
    const std::vector<ModelCommand>& commands = *Model_Commands(model);
    ASSERT_EQ(commands.size(), c.commands.size()) << "a failed read leaves the model empty";
    for (size_t i = 0; i < commands.size(); i++) {
      EXPECT_EQ(commands[i].type, (int32_t)c.commands[i][0]);
      for (size_t w = 1; w < c.commands[i].size(); w++) EXPECT_FLOAT_EQ(commands[i].value[w - 1].f, c.commands[i][w]);
    }
  }
}

// Values a line lacks are the numbers of the lines before, made into the
// words of the line's own type: a colour or step count of one line becomes a
// float word of the next and a float word becomes an integer one (truncated),
// as a Python reading of the text gives them.
TEST_F(ModelFilesTest, MissingValuesCarryOverAsNumbersIntoTheNewType) {
  const std::string text =
      "100\n9\n"
      "2 1\n"                                  // the first line's missing values are 0
      "3 1 2 3 16711935 0.5\n"                 // a colour word ...
      "2\n"                                    // ... becomes a float word of a vertex
      "10 1 2 3 4 5 6 7 8 9.5 20.75\n"         // float words 9 and 10 ...
      "11 -1.5\n"                              // ... become a cylinder's closed flag and steps
      "13 7 x 5\n"                             // a value that is no number ends the line
      "closed\n"                               // a line without a type repeats the one before
      "5 0 0 0 0.5 0.25 -65280.9\n"            // a negative colour, truncated toward 0
      "9 1 1 1 0 0 1 0.5 0.5\n";               // words 9 and 10 from the lines before
  const char* script = R"PY(
import re, struct, sys
text = open(sys.argv[1]).read()
INTS = {3: {4}, 5: {6}, 7: {7}, 9: {9}, 11: {9, 10}, 12: {9, 10}, 13: {9}}
NUMBER = re.compile(r"\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)")
INTEGER = re.compile(r"\s*([+-]?\d+)")
def f32(v): return struct.unpack("<f", struct.pack("<f", v))[0]
lines = [l for l in text.split("\n") if l]
count = int(lines[1])
kind, numbers = 0, [0.0] * 10
for line in lines[2:2 + count]:
    m = INTEGER.match(line)
    if m:
        kind, at = int(m.group(1)), m.end()
        for i in range(10):
            m = NUMBER.match(line, at)
            if not m: break
            numbers[i], at = f32(float(m.group(1))), m.end()
    words = ["i%d" % int(v) if w + 1 in INTS.get(kind, ()) else "f%08x" % struct.unpack("<I", struct.pack("<f", v))[0]
             for w, v in enumerate(numbers)]
    print(kind, " ".join(words))
)PY";
  const std::vector<std::string> expected = oracle::Lines(oracle::RunScript(oracle::Python(), script, text));
  ASSERT_EQ(expected.size(), 9u);
  const int32_t model = (int32_t)Number("d3d_model_create");
  ASSERT_TRUE(Model_LoadText(model, text.data(), text.size()));
  const std::vector<ModelCommand>& commands = *Model_Commands(model);
  ASSERT_EQ(commands.size(), expected.size());
  for (size_t i = 0; i < commands.size(); i++) {
    std::string line = std::to_string(commands[i].type);
    for (int32_t w = 1; w <= 10; w++) {
      char word[16];
      if (Model_IsIntegerWord(commands[i].type, w)) {
        std::snprintf(word, sizeof word, " i%d", commands[i].value[w - 1].i);
      } else {
        std::snprintf(word, sizeof word, " f%08x", (unsigned)commands[i].value[w - 1].i);
      }
      line += word;
    }
    EXPECT_EQ(line, expected[i]) << "command " << i;
  }
}

// A count far beyond the text's size never sizes an allocation, nor does a
// text long only in its empty lines and separators: the commands take the
// room of the lines the text really holds.
TEST_F(ModelFilesTest, AHugeCountIsBoundedByTheText) {
  const std::string head = "100\n2147483647\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"one line", head + "2 1 2 3\n"},
      {"empty lines", head + std::string(200000, '\n') + "2 1 2 3\n"},
      {"buffer separators", head + "2 1 2 3\n" + std::string(200000, '\0')},
      {"carriage returns", head + std::string(100000, '\r') + "2 1 2 3" + std::string(100000, '\r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t model = (int32_t)Number("d3d_model_create");
    bool loaded = false;
    const size_t largest =
        allocation_watch::LargestBlockDuring([&] { loaded = Model_LoadText(model, c.text.data(), c.text.size()); });
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Model_Commands(model)->size(), 1u);
    if (allocation_watch::Watching()) {
      EXPECT_LT(largest, (size_t)4096);
    }
  }
}

// The integer words are read from the number (truncated); text read under a
// comma locale still takes '.' as the decimal separator.
TEST_F(ModelFilesTest, IntegerWordsAndTheLocale) {
  CommaNumbers comma;
  const int32_t model = (int32_t)Number("d3d_model_create");
  const std::string text = "100\n2\n3 1.5 2.25 3 255.9 0.5\n11 0 0 0 1 1 1 1 1 1.0 12.7\n";
  ASSERT_TRUE(Model_LoadText(model, text.data(), text.size()));
  const std::vector<ModelCommand>& c = *Model_Commands(model);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].value[0].f, 1.5f);
  EXPECT_EQ(c[0].value[1].f, 2.25f);
  EXPECT_EQ(c[0].value[3].i, 255);
  EXPECT_EQ(c[0].value[4].f, 0.5f);
  EXPECT_EQ(c[1].value[8].i, 1);
  EXPECT_EQ(c[1].value[9].i, 12);
}

// d3d_model_load answers 1 only for a model it read: a missing file answers
// 0 with a line on the debug console and leaves the model as it was; a file
// that is no model text answers 0 and leaves it empty.
TEST_F(ModelFilesTest, LoadResults) {
  WriteFile(game + "/shipped.d3d", "100\n1\n2 1 2 3\n");
  WriteFile(game + "/other.d3d", "101\n1\n2 1 2 3\n");
  WriteFile(save + "/shipped.d3d", "100\n2\n2 7 8 9\n1\n");
  const int32_t model = MakeModel({{"d3d_model_vertex", {9, 9, 9}}});
  EXPECT_EQ(Number("d3d_model_load", {(double)model, std::string("missing.d3d")}), 0.0);
  EXPECT_EQ(console_.text, "d3d_model_load - unable to find file missing.d3d\n");
  EXPECT_EQ(Model_Commands(model)->size(), 1u) << "the model is left as it was";
  EXPECT_EQ(Number("d3d_model_load", {(double)model, std::string("shipped.d3d")}), 1.0);
  ASSERT_EQ(Model_Commands(model)->size(), 2u) << "the save area comes first";
  EXPECT_EQ((*Model_Commands(model))[0].value[0].f, 7.0f);
  EXPECT_EQ(Number("d3d_model_load", {(double)model, std::string("other.d3d")}), 0.0);
  EXPECT_TRUE(Model_Commands(model)->empty());
  // A name that is no text is not looked up.
  console_.text.clear();
  harness::ErrorCapture errors;
  EXPECT_EQ(Number("d3d_model_load", {(double)model, 5.0}), 0.0);
}

// d3d_model_save answers 1 when the file is in place (its folders made) and
// 0, with a warning, when it cannot be written.
TEST_F(ModelFilesTest, SaveResults) {
  const int32_t model = MakeModel({{"d3d_model_vertex", {1, 2, 3}}});
  EXPECT_EQ(Number("d3d_model_save", {(double)model, std::string("deep/er/model.d3d")}), 1.0);
  EXPECT_TRUE(Exists(save + "/deep/er/model.d3d"));
  // A folder stands where the file should go.
  WriteFile(save + "/taken/x", "");
  EXPECT_EQ(Number("d3d_model_save", {(double)model, std::string("taken")}), 0.0);
  EXPECT_EQ(Number("d3d_model_save", {-1.0, std::string("none.d3d")}), 0.0);
  EXPECT_FALSE(Exists(save + "/none.d3d"));
  // A missing buffer: nothing written, the model emptied by the load.
  Number("d3d_model_save_buffer", {(double)model, 99.0});
  Number("d3d_model_load_buffer", {(double)model, 99.0});
  EXPECT_TRUE(Model_Commands(model)->empty());
  // The file that could not be written is named with the reason.
  EXPECT_EQ(console_.text, "WARNING: " + save + "/taken could not be written: Is a directory\n" +
                               "Calling d3d_model_load_buffer\n");
}

// Slots are reused from the lowest; an index that names no model changes
// nothing.
TEST_F(ModelFilesTest, TheModelTable) {
  EXPECT_EQ(Number("d3d_model_create"), 0.0);
  EXPECT_EQ(Number("d3d_model_create"), 1.0);
  EXPECT_EQ(Number("d3d_model_create"), 2.0);
  Number("d3d_model_destroy", {0.0});
  EXPECT_EQ(Number("d3d_model_create"), 0.0);
  Number("d3d_model_destroy", {1.0});
  for (const Call& c : EveryCommand()) {
    for (double index : {-1.0, 1.0, 3.0, 1e6}) {
      std::vector<Arg> args = {index};
      for (double v : c.args) args.emplace_back(v);
      Number(c.name, args);
    }
  }
  EXPECT_FALSE(Model_Exists(1));
  EXPECT_FALSE(Model_Exists(3));
  EXPECT_TRUE(Model_Commands(0)->empty());
  EXPECT_TRUE(Model_Commands(2)->empty());
  Number("d3d_model_vertex", {2.0, 1.0, 2.0, 3.0});
  Number("d3d_model_clear", {2.0});
  EXPECT_TRUE(Model_Exists(2));
  EXPECT_TRUE(Model_Commands(2)->empty());
}

// The recorder turns strips and fans into lists.
TEST(GraphicsRecorder, StripsAndFansBecomeLists) {
  std::vector<Vertex3D> v(5);
  for (int i = 0; i < 5; i++) v[i].x = (float)i;
  GraphicsRecorder r;
  r.AddPrimitive(3, 4, v.data());
  r.AddPrimitive(6, 5, v.data());
  r.AddPrimitive(5, 5, v.data());
  std::vector<float> lines, triangles;
  for (const Vertex3D& x : r.lines.vertices) lines.push_back(x.x);
  for (const Vertex3D& x : r.triangles.vertices) triangles.push_back(x.x);
  EXPECT_EQ(lines, (std::vector<float>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(triangles, (std::vector<float>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 1, 2, 3, 2, 1, 2, 3, 4}));
}

}  // namespace
