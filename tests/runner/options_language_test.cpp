// The options chunk in both layouts with its defaults and constants, and the
// language chunk, read from packages written by the package tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/constants.h"
#include "package_source.h"
#include "runner/command_line.h"
#include "runner/language_chunk.h"
#include "game/object.h"
#include "runner/options_chunk.h"
#include "runner/package_format.h"
#include "core/run_settings.h"
#include "run_settings_builder.h"

namespace {

struct Loaded {
  std::vector<uint8_t> image;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// Builds the package and finds the chunk with the tag.
Loaded Build(const std::string& source, const char* tag) {
  Loaded l;
  l.image = tools::build_package_from_source(source, "test.txt");
  std::string error;
  Package_WalkChunks(l.image.data(), l.image.size(), [&](const PackageChunk& c) {
    if (std::string(c.name) == tag) {
      l.data = c.data;
      l.size = c.size;
    }
    return true;
  }, &error);
  EXPECT_NE(l.data, nullptr) << tag;
  return l;
}

class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    settings_.BytecodeVersion(15).NewAudio(false).CollisionTree(false).CollisionTreeBoxes(false).ForceWindowed(false);
    // What the chunk may change, as a fresh process has it; all of it goes back after the test.
    settings_.ErrorsFatal(false).UninitialisedVariableErrors(false).ErrorDialogs(true).SleepMargin(10);
    Options_SetDefaults();
  }
  void TearDown() override {
    Options_Free();
    Language_Free();
  }
  bool Load(const Loaded& l, bool* damaged = nullptr) {
    return Options_Load(l.data, l.size, l.image.data(), l.image.size(), damaged);
  }
  harness::RunSettings settings_;
};

TEST_F(OptionsTest, DefaultsWithoutAChunk) {
  EXPECT_EQ(g_ShowCursor, 1);
  EXPECT_EQ(g_FullscreenKeyEnabled, 1);
  EXPECT_EQ(g_OptChangeDisplayMode, 0);
  EXPECT_EQ(g_UseNewAudio, 0);
  EXPECT_EQ(g_OptValueA, 100u);
  EXPECT_EQ(g_OptWindowColour, 0xFFFFFFu);
  EXPECT_EQ(g_OptValueD, 255u);
  EXPECT_EQ(g_OptionConstCount, 0);
  // The audio switch is left as the previous package set it.
  settings_.NewAudio(true);
  Options_SetDefaults();
  EXPECT_EQ(g_UseNewAudio, 1);
}

TEST_F(OptionsTest, TheCommandLinesNoErrorsSurvivesTheDefaults) {
  settings_.ErrorDialogs(false);
  Options_SetDefaults();
  EXPECT_EQ(g_ShowErrorDialogs, 0);
}

// The same switches written in either layout read back the same.
TEST_F(OptionsTest, BothLayoutsSetTheSameSwitches) {
  const uint64_t flags = 0x4 | 0x80 | 0x8000 | 0x200000 | 0x400000 | 0x800000;  // no cursor, no Alt+Enter
  for (const char* layout : {"new", "old"}) {
    Options_SetDefaults();
    std::string source = std::string("options layout=") + layout + " flags=" + std::to_string(flags) +
                         " window_colour=0x123456 value_a=7 value_d=5\n  text \"opt\"\nend\n";
    Loaded l = Build(source, "OPTN");
    ASSERT_TRUE(Load(l)) << layout;
    EXPECT_EQ(g_UseNewAudio, 1) << layout;
    EXPECT_EQ(g_ShowCursor, 0) << layout;
    EXPECT_EQ(g_FullscreenKeyEnabled, 0) << layout;
    EXPECT_EQ(g_OptChangeDisplayMode, 1) << layout;
    EXPECT_EQ(g_FreezeOnLostFocus, 1) << layout;
    EXPECT_EQ(g_OptionErrorsFatal, 1) << layout;
    EXPECT_EQ(g_UninitVarsOption, 1) << layout;
    EXPECT_EQ(g_OptionSwitches[23], 1) << layout;
    EXPECT_EQ(g_OptWindowColour, 0x123456u) << layout;
    EXPECT_EQ(g_OptValueA, 7u) << layout;
    EXPECT_STREQ(g_OptString, "opt");
    // The new layout keeps only whether option value D was set.
    EXPECT_EQ(g_OptValueD, std::string(layout) == "new" ? 1u : 5u) << layout;
  }
}

TEST_F(OptionsTest, CollisionTreeSwitchesComeOnlyWithTheNewLayout) {
  Loaded fresh = Build("options flags=0xC000000\nend\n", "OPTN");
  ASSERT_TRUE(Load(fresh));
  EXPECT_EQ(g_UseCollisionTree, 1);
  EXPECT_EQ(g_OptCollisionTreeBoxes, 1);
  // The old layout leaves them as they were and clears 0x1000000 and 0x2000000.
  settings_.OptionSwitch(24, true);
  Loaded old = Build("options layout=old\nend\n", "OPTN");
  ASSERT_TRUE(Load(old));
  EXPECT_EQ(g_UseCollisionTree, 1);
  EXPECT_EQ(g_OptionSwitches[24], 0);
}

TEST_F(OptionsTest, OtherLayoutVersionsKeepTheDefaults) {
  Loaded l = Build("options version=3 flags=0\nend\n", "OPTN");
  bool damaged = true;
  EXPECT_FALSE(Load(l, &damaged));
  EXPECT_FALSE(damaged);
  EXPECT_EQ(g_ShowCursor, 1);
}

// The package's full-screen switch holds unless -inawindow asks for a
// window; the switches beside it hold either way.
TEST_F(OptionsTest, FullScreenIsOffInAWindow) {
  for (const char* layout : {"new", "old"}) {
    for (uint8_t windowed : {0, 1}) {
      SCOPED_TRACE(std::string(layout) + (windowed ? " with -inawindow" : " without -inawindow"));
      Options_SetDefaults();
      settings_.ForceWindowed(windowed == 1);
      ASSERT_TRUE(Load(Build(std::string("options layout=") + layout + " flags=0x5\nend\n", "OPTN")));
      EXPECT_EQ(g_OptionSwitches[0], windowed ? 0 : 1);
      EXPECT_EQ(g_OptionSwitches[2], 1);
    }
  }
}

TEST_F(OptionsTest, RunSettingsAndConstants) {
  Loaded l = Build(R"(options
  constant "@@SleepMargin" "4"
  constant "VersionMajor" "3"
  constant "@@DrawColour" "0xFF8000"
  constant "greeting" "hello"
  constant "VersionMinor" "12"
end
)", "OPTN");
  ASSERT_TRUE(Load(l));
  EXPECT_EQ(g_SleepMargin, 4);
  EXPECT_EQ(g_DrawColour, 0xFF8000u);
  EXPECT_EQ(g_StartDrawColour, 0xFF8000u);
  EXPECT_EQ(g_OptVersionMajor, 3);
  EXPECT_EQ(g_OptVersionMinor, 12);
  ASSERT_EQ(g_OptionConstCount, 3);
  EXPECT_STREQ(g_OptionConstNames[0], "VersionMajor");
  EXPECT_STREQ(g_OptionConstNames[1], "greeting");
  EXPECT_STREQ(g_OptionConstValues[1], "hello");
  // They become script constants holding their texts.
  Options_DefineConstants();
  const RValue* greeting = Constant_Find("greeting");
  ASSERT_NE(greeting, nullptr);
  ASSERT_EQ(greeting->Kind(), (uint32_t)KIND_STRING);
  EXPECT_STREQ(greeting->str->text, "hello");
  EXPECT_EQ(Constant_Find("@@SleepMargin"), nullptr);
  Constant_FreeAll();

  // The decimal form of the colour is the same colour; the two "@@"
  // entries alone leave no constants.
  Loaded decimal = Build("options\n  constant \"@@DrawColour\" \"16744448\"\n  constant \"@@SleepMargin\" \"1\"\nend\n",
                         "OPTN");
  ASSERT_TRUE(Load(decimal));
  EXPECT_EQ(g_DrawColour, 0xFF8000u);
  EXPECT_EQ(g_OptionConstCount, 0);
  // Octal, and a value past 32 bits clamped as a 32-bit unsigned long is.
  ASSERT_TRUE(Load(Build("options\n  constant \"@@DrawColour\" \"010\"\nend\n", "OPTN")));
  EXPECT_EQ(g_DrawColour, 8u);
  ASSERT_TRUE(Load(Build("options\n  constant \"@@DrawColour\" \"0x123456789\"\nend\n", "OPTN")));
  EXPECT_EQ(g_DrawColour, 0xFFFFFFFFu);
}

TEST_F(OptionsTest, DamagedChunksAreRefused) {
  Loaded l = Build("options\n  constant \"a\" \"b\"\nend\n", "OPTN");
  bool damaged = false;
  // A constant count that runs past the chunk.
  EXPECT_FALSE(Options_Load(l.data, l.size - 4, l.image.data(), l.image.size(), &damaged));
  EXPECT_TRUE(damaged);
  EXPECT_FALSE(Options_Load(l.data, 6, l.image.data(), l.image.size(), &damaged));
  EXPECT_TRUE(damaged);
}

TEST_F(OptionsTest, LanguageTable) {
  Loaded l = Build(R"(language
  keys "hello" "bye" "yes"
  lang "English" "GB" "Hello" "Bye" "Yes"
  lang "Deutsch" "DE" "Hallo" "Tschuess" "Ja"
end
)", "LANG");
  EXPECT_EQ(l.size, 64u);  // 12 + 12 + 2 x 20
  ASSERT_TRUE(Language_Load(l.data, l.size, l.image.data(), l.image.size()));
  EXPECT_EQ(g_LanguageCount, 2);
  EXPECT_EQ(g_LanguageEntryCount, 3);
  EXPECT_EQ(g_CurrentLanguage, 0);
  EXPECT_STREQ(g_LanguageKeys[2], "yes");
  EXPECT_STREQ(g_Languages[1].name, "Deutsch");
  EXPECT_STREQ(g_Languages[1].region, "DE");
  EXPECT_STREQ(g_Languages[1].texts[1], "Tschuess");
  // Cut short, the chunk is refused and the table stays empty.
  EXPECT_FALSE(Language_Load(l.data, l.size - 4, l.image.data(), l.image.size()));
  EXPECT_EQ(g_LanguageCount, 0);
  EXPECT_EQ(g_CurrentLanguage, -1);

  Loaded empty = Build("language\n  lang \"English\" \"GB\"\nend\n", "LANG");
  ASSERT_TRUE(Language_Load(empty.data, empty.size, empty.image.data(), empty.image.size()));
  EXPECT_EQ(g_LanguageCount, 0);
  EXPECT_EQ(g_CurrentLanguage, -1);
}

}  // namespace
