// The background built-ins called by name as the interpreter calls them,
// without a drawing device: queries of missing backgrounds, fills and
// gradients saved as PNG files and read back by Pillow against a numpy model
// of the same images, the save area as the only place background_save
// writes, the reports of misuse, and the checks of the prefetch and flush
// built-ins' array argument.
#include "resources/background_builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "graphics/texture_table.h"
#include "python_oracle.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "run_harness.h"
#include "save_area_fixture.h"
#include "string_console.h"

namespace {

using builtincall::Call;
using builtincall::Number;

// For calls whose answer does not matter: the result is still released, since a built-in may
// return a value that owns memory.
void Do(const char* name, const std::vector<builtincall::Arg>& args) {
  RValue result = Call(name, args);
  RValue_Free(&result);
}

// The text is copied into a std::string before RValue_Free, because the pointer belongs to the
// result and must not be read after it. A result without a string pointer reads as an empty
// string, so a comparison fails with a message instead of crashing on null.
std::string Text(const char* name, const std::vector<builtincall::Arg>& args) {
  RValue result = Call(name, args);
  const char* text = RValue_GetStringPointer(&result);
  std::string out = text != nullptr ? text : "";
  RValue_Free(&result);
  return out;
}

// An array value of two rows: {1, 2} and {3}.
RValue TwoRows() {
  RValue value = RValue_MakeReal(0);
  const double row0[] = {1, 2};
  graphics_args::SetRealRow(value, row0, 2);
  RValue three = RValue_MakeReal(3);
  // Elements are addressed by one flat index, so ARRAY_ROW_STRIDE is row 1, column 0. This one
  // element is what makes the array two-dimensional and so unfit for the multi built-ins.
  RValue_ArraySet(&value, &three, ARRAY_ROW_STRIDE);
  return value;
}

// A one-row array of a background index, a text and another index.
RValue MixedRow(double first, double last) {
  RValue value = RValue_MakeReal(0);
  // The middle 0 only holds the place: index 1 is overwritten with the text below, giving {first,
  // "not an index", last}.
  const double row[] = {first, 0, last};
  graphics_args::SetRealRow(value, row, 3);
  RValue text;
  RValue_InitString(&text, "not an index");
  RValue_ArraySet(&value, &text, 1);
  RValue_Free(&text);
  return value;
}

// Gives each test a save area, captured error reports and a console it can read as text. Messages
// reach a test by two routes: reported errors through errors_, plain console lines through
// console_.text, and a check must look in the right one.
class BackgroundBuiltins : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    int32_t id;
    // Registration is done when the name is not found yet, because the function table outlives a
    // single test while SetUp runs before each one. The id is needed just as the lookup's output.
    if (!Function_Find("background_exists", &id)) BackgroundBuiltins_Register(false);
    settings_.DebugConsole(&console_);
  }
  void TearDown() override {
    // Backgrounds and textures are released before the run is reset, and the base fixture is torn
    // down last, the reverse of SetUp. Clearing them here also keeps one test's backgrounds out of
    // the next.
    Background_Clear();
    GR_Texture_FreeAll();
    harness::ResetRun();
    SaveAreaFixture::TearDown();
  }

  bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
  // What was reported since the last call.
  std::string NewReports() {
    // Reports() returns the accumulated text, so the part past the length seen last time is new:
    // with seen_ at 120 and 150 characters now, the last 30 are returned. The min keeps substr
    // from throwing should the text have become shorter than seen_.
    const std::string all = errors_.Reports();
    const std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }

  harness::RunSettings settings_;
  harness::ErrorCapture errors_;
  testsupport::StringConsole console_;
  size_t seen_ = 0;
};

TEST_F(BackgroundBuiltins, MissingBackgroundsAnswerTheirNeutralValues) {
  // Creating and deleting a background yields an index that was valid once. The loop then tries
  // three kinds of missing index: negative, deleted, and beyond the one just used.
  const int32_t made = (int32_t)Number("background_create_colour", {4.0, 4.0, 0.0});
  ASSERT_TRUE(Background_Delete(made));
  for (double index : {-1.0, (double)made, (double)made + 5}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Number("background_exists", {index}), 0);
    EXPECT_EQ(Text("background_get_name", {index}), "<undefined>");
    EXPECT_EQ(Text("background_name", {index}), "<undefined>");
    for (const char* query : {"background_get_width", "background_get_height", "background_get_transparent",
                              "background_get_smooth", "background_get_preload"}) {
      EXPECT_EQ(Number(query, {index}), -1) << query;
    }
  }
}

TEST_F(BackgroundBuiltins, FillsTakeThePreloadFlagOnlyWhenGiven) {
  // Without the fourth argument the preload flag reads back as 1; b passes 0 and reads back 0. For
  // the gradient c the flag is the sixth argument, after both colours and the kind.
  const int32_t a = (int32_t)Number("background_create_colour", {32.0, 16.0, double(0x112233)});
  const int32_t b = (int32_t)Number("background_create_color", {2.0, 3.0, double(0x112233), 0.0});
  const int32_t c = (int32_t)Number("background_create_gradient", {5.0, 6.0, 0.0, double(0xFFFFFF), 1.0, 0.0});
  EXPECT_EQ(Number("background_exists", {(double)a}), 1);
  // The default name is built from the index the call returned, so it is compared with that index
  // and not with a fixed number.
  EXPECT_EQ(Text("background_get_name", {(double)a}), "__newbackground" + std::to_string(a));
  EXPECT_EQ(Number("background_get_width", {(double)a}), 32);
  EXPECT_EQ(Number("background_get_height", {(double)a}), 16);
  EXPECT_EQ(Number("background_get_transparent", {(double)a}), 0);
  EXPECT_EQ(Number("background_get_smooth", {(double)a}), 0);
  EXPECT_EQ(Number("background_get_preload", {(double)a}), 1);
  EXPECT_EQ(Number("background_get_preload", {(double)b}), 0);
  EXPECT_EQ(Number("background_get_width", {(double)c}), 5);
  EXPECT_EQ(Number("background_get_preload", {(double)c}), 0);
}

// The model: Colour_Lerp per channel with halves to even, in 0x00BBGGRR.
const char kSavedImages[] = R"(
import sys
import numpy as np
from PIL import Image
folder = open(sys.argv[1]).read().strip()
def channels(c):
    return np.array([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF], dtype=float)
def lerp(c1, c2, t):
    return np.round(channels(c1) * (1 - t) + channels(c2) * t)
def image(w, h, colour_at):
    out = np.zeros((h, w, 4), dtype=np.uint8)
    for y in range(h):
        for x in range(w):
            out[y, x, :3] = colour_at(x, y)
            out[y, x, 3] = 255
    return out
fill = image(5, 3, lambda x, y: channels(0x3366CC))
c1, c2 = 0x0000FF, 0xFF8000
vertical = image(4, 6, lambda x, y: lerp(c1, c2, y / 6))
f = min(7, 5) * 0.5
rectangle = image(7, 5, lambda x, y: lerp(c1, c2, min(x, 7 - 1 - x, y, 5 - 1 - y) / f))
for name, model in (('fill', fill), ('vertical', vertical), ('rectangle', rectangle)):
    saved = np.array(Image.open(folder + '/' + name + '.png').convert('RGBA'))
    if saved.shape != model.shape:
        print(name, 'size', saved.shape, model.shape)
    elif not np.array_equal(saved, model):
        bad = np.argwhere(saved != model)[0]
        print(name, 'differs at', bad, saved[bad[0], bad[1]], model[bad[0], bad[1]])
    else:
        print(name, 'ok')
)";

TEST_F(BackgroundBuiltins, FillsAndGradientsAreSavedAsThePngsOfTheirPixels) {
  // Colours hold red in the lowest byte: 0x3366CC is red 204, green 102, blue 51.
  const double fill = Number("background_create_colour", {5.0, 3.0, double(0x3366CC)});
  // Kind 1 runs down the rows with t = y / 6, so the last row reaches 5/6 and never the second
  // colour itself. Row 3 has t = 0.5: red and blue are 127.5 and round to the even 128, green is
  // 64.
  const double vertical = Number("background_create_gradient", {4.0, 6.0, double(0x0000FF), double(0xFF8000), 1.0});
  // Kind 2 grows from the edges inward: t is the distance to the nearest edge over half the
  // shorter side, here 2.5. The middle row's pixel at x = 3 is 2 away, so t = 0.8 and the colour
  // is red 51, green 102, blue 204.
  const double rectangle = Number("background_create_gradient", {7.0, 5.0, double(0x0000FF), double(0xFF8000), 2.0});
  Do("background_save", {fill, std::string("shots/fill.png")});
  Do("background_save", {vertical, std::string("shots/vertical.png")});
  Do("background_save", {rectangle, std::string("shots/rectangle.png")});
  // The script gets the folder as its input and compares size and pixels exactly, printing one
  // line per image in its own order; a mismatch names the first differing position.
  const std::vector<std::string> lines = oracle::RunPython(kSavedImages, save + "/shots");
  EXPECT_EQ(lines, (std::vector<std::string>{"fill ok", "vertical ok", "rectangle ok"}));
}

TEST_F(BackgroundBuiltins, SaveWritesOnlyInsideTheSaveArea) {
  const double fill = Number("background_create_colour", {2.0, 2.0, double(0xFFFFFF)});
  struct Case {
    std::string name;      // as the game gives it
    std::string refused;   // where it must not appear
  };
  // An absolute path, a direct climb out, and a climb hidden behind a folder name:
  // shots/../../up.png reduces to ../up.png.
  const Case cases[] = {
      {root + "/outside.png", root + "/outside.png"},
      {"../escaped.png", root + "/escaped.png"},
      {"shots/../../up.png", root + "/up.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Do("background_save", {fill, c.name});
    EXPECT_FALSE(Exists(c.refused));
  }
  EXPECT_NE(console_.text.find("not allowing save"), std::string::npos) << console_.text;
  // The same background under a plain relative name is written, which shows that the refusals
  // above came from the paths and not from the image.
  Do("background_save", {fill, std::string("inside.png")});
  EXPECT_TRUE(Exists(save + "/inside.png"));
  EXPECT_FALSE(Exists(game + "/inside.png"));
}

TEST_F(BackgroundBuiltins, SaveWithoutPixelsWritesNothing) {
  // A background drawn from a page item has no pixels of its own.
  TPageEntry item{0, 0, 2, 2, 0, 0, 2, 2, 2, 2, 0};
  // The page entry is set by hand, which gives the background a source to draw from but no bitmap
  // to save.
  const int32_t packaged = Background_AddNamed("bg_package");
  Background_Get(packaged)->pageEntry = &item;
  Do("background_save", {(double)packaged, std::string("package.png")});
  // The item is a local of this test, while the background stays in the table until TearDown,
  // which runs after the test body has returned. The pointer must be cleared here or it would
  // dangle during Background_Clear.
  Background_Get(packaged)->pageEntry = nullptr;
  EXPECT_NE(console_.text.find("background_save() failed - no bitmap data available\n"), std::string::npos);
  EXPECT_FALSE(Exists(save + "/package.png"));

  // The index after the newest background names nothing. This failure arrives as an error report,
  // whereas the missing bitmap above was a console line.
  Do("background_save", {(double)packaged + 1, std::string("missing.png")});
  EXPECT_NE(errors_.Reports().find("Trying to save non-existing background bitmap."), std::string::npos);
  EXPECT_FALSE(Exists(save + "/missing.png"));
}

TEST_F(BackgroundBuiltins, MisuseIsReportedWithItsResult) {
  const double fill = Number("background_create_colour", {2.0, 2.0, 0.0});
  struct Case {
    const char* name;
    std::vector<builtincall::Arg> args;
    double result;
    const char* report;
  };
  // An index ten past the only background made here is missing. Duplicate answers -1, as its
  // normal result is an index and 0 could be a real one; the others answer 0 for failure.
  const Case cases[] = {
      {"background_replace", {fill + 10, std::string("x.png"), 0.0, 0.0}, 0,
       "Trying to replace non-existing background."},
      {"background_delete", {fill + 10}, 0, "Trying to delete non-existing background."},
      {"background_duplicate", {-1.0}, -1, "Trying to duplicate non-existing background."},
      {"background_assign", {fill, fill + 10}, 0, "Error assigning a background."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called for its side effect: it moves seen_ past earlier reports, so a case cannot pass on
    // the text of the one before.
    NewReports();
    EXPECT_EQ(Number(c.name, c.args), c.result);
    const std::string reports = NewReports();
    EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
  }
  // Made from other backgrounds: not offered.
  EXPECT_EQ(Number("background_add_background", {fill}), -1);
  EXPECT_EQ(Number("background_replace_background", {fill, fill}), -1);
  EXPECT_NE(console_.text.find("unsupported function\n"), std::string::npos);
  // What exists is deleted and duplicated without a report.
  NewReports();
  const double copy = Number("background_duplicate", {fill});
  EXPECT_EQ(Number("background_get_width", {copy}), 2);
  EXPECT_EQ(Number("background_delete", {fill}), 1);
  EXPECT_EQ(NewReports().find("ERROR"), std::string::npos);
}

TEST_F(BackgroundBuiltins, PrefetchAndFlushCheckTheirArrayArgument) {
  const double fill = Number("background_create_colour", {2.0, 2.0, 0.0});
  for (const char* name : {"background_prefetch_multi", "background_flush_multi"}) {
    SCOPED_TRACE(name);
    const std::string prefix = std::string(name) + ": ";
    console_.text.clear();
    // An argument refused as a whole gives -1, while bad entries inside an acceptable array are
    // listed and the call still gives 0.
    EXPECT_EQ(Number(name, {fill}), -1);
    EXPECT_EQ(console_.text, prefix + "parameter should be array of sprite indices\n");

    console_.text.clear();
    RValue rows = TwoRows();
    EXPECT_EQ(Number(name, {rows}), -1);
    RValue_Free(&rows);
    EXPECT_EQ(console_.text, prefix + "array parameter invalid\n");

    console_.text.clear();
    // Entry 0 exists and prints nothing, entry 1 is a text, entry 2 is a missing index. Expecting
    // both messages in this order shows that a bad entry does not stop the walk through the rest.
    RValue mixed = MixedRow(fill, fill + 7);
    EXPECT_EQ(Number(name, {mixed}), 0);
    RValue_Free(&mixed);
    EXPECT_EQ(console_.text, prefix + "array entry 1 has wrong type\n" + prefix + "Background id " +
                                 std::to_string((int)fill + 7) + " not found\n");
  }
  for (const char* name : {"background_prefetch", "background_flush"}) {
    console_.text.clear();
    // The exact console comparison below covers both calls, so it also proves that the existing
    // background prints nothing.
    EXPECT_EQ(Number(name, {fill}), 0);
    EXPECT_EQ(Number(name, {-3.0}), 0);
    EXPECT_EQ(console_.text, std::string(name) + ": Background id -3 not found\n");
  }
}

// Each creation built-in takes the older form's preload flag as well.
TEST_F(BackgroundBuiltins, BothFormsOfTheCreationBuiltinsAreAccepted) {
  EXPECT_GE(Number("background_create_colour", {1.0, 1.0, 0.0, 1.0}), 0);
  EXPECT_GE(Number("background_create_gradient", {1.0, 1.0, 0.0, 0.0, 0.0, 1.0}), 0);
  // The file does not exist, so -1 is the expected answer even when the four arguments are
  // accepted; the check of the reports below is what tells that apart from a wrong argument count.
  EXPECT_EQ(Number("background_add", {std::string("none.png"), 0.0, 0.0, 1.0}), -1);
  EXPECT_EQ(errors_.Reports().find("wrong number of arguments"), std::string::npos) << errors_.Reports();
}

}  // namespace
