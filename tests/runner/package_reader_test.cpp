// Locating and reading the package: the package read whole from its folder,
// options.ini beside it, the debug-information file, and the failures that
// end the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "package_fixture.h"
#include "runner/entry.h"
#include "runner/package_reader.h"
#include "core/save_area.h"

namespace {

using pkgtest::Frame;

// Copies the text with its terminator into a block from the memory manager. TearDown hands the
// game path to MM_Free, so a literal or a std::string's buffer would not do.
char* Managed(const std::string& text) {
  char* out = (char*)MM_Alloc(text.size() + 1);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps the bytes as given, and opening the file this way replaces earlier contents,
  // which the debug-information test uses.
  std::ofstream f(path, std::ios::binary);
  f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}
void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Lays the words out low byte first, as the package stores them: 120 becomes 78 00 00 00 in hex.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(w >> (8 * i)));
  return b;
}

// The options the reader reads, all off; they go back when settings goes.
void ClearOptions(harness::RunSettings& settings) {
  settings.ManualVSync(false).SleepMargin(0).SleepMarginFromCommandLine(false);
  settings.VertexBufferMethodFromCommandLine(false).SingleVertexBuffer(false).NoVertexBuffer(false);
  settings.DebugMode(false).DebugOverlay(0).TraceScriptCalls(false);
}

// Gives each test a new temporary folder as the game directory and a reader with nothing loaded,
// because the reader's results live in globals.
class PackageReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/pkgreader-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    SaveArea_SetGameDirectory(folder_.c_str());
    PackageReader_Free();
    ClearOptions(settings_);
  }
  void TearDown() override {
    // The path is freed before the option is cleared; the other way round the only pointer to it
    // would be lost.
    MM_Free(g_GameFilePath);
    settings_.GamePath(nullptr);
    SaveArea_SetWorkingDirectory(nullptr);
    SaveArea_SetGameDirectory(nullptr);
    PackageReader_Free();
    std::filesystem::remove_all(folder_);
  }
  std::string Path(const char* name) const { return folder_ + "/" + name; }

  std::string folder_;
  harness::RunSettings settings_;
};

TEST_F(PackageReader, ReadsThePackageWholeAndTheIniBesideIt) {
  tools::GamePackageBuilder b(15);
  auto bytes = b.build();
  WriteFile(Path("data.win"), bytes);
  WriteFile(Path("options.ini"), "[Windows]\nSleepMargin=7\n");
  settings_.GamePath(Managed(Path("data.win")));
  std::string error;
  ASSERT_TRUE(RunnerLoadGame(&error)) << error;
  // RunnerLoadGame only reads the package and runs neither pass over it, so the image must still
  // equal the file byte for byte.
  ASSERT_EQ(g_PackageImageSize, bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(g_PackageImage, g_PackageImage + g_PackageImageSize), bytes);
  EXPECT_EQ(std::filesystem::path(g_GameFilePath), std::filesystem::path(Path("data.win")));
  ASSERT_NE(g_RunningGamePath, nullptr);
  ASSERT_NE(g_OptionsIni, nullptr);
  // ClearOptions set the margin to 0, so 7 can only come from the file.
  EXPECT_EQ(g_SleepMargin, 7);
  EXPECT_EQ(g_DebugInfoImage, nullptr);  // no debug file
}

TEST_F(PackageReader, MissingIniLeavesTheDefaults) {
  // The other tests use data.win; this name shows that the path decides which file is read.
  WriteFile(Path("game.win"), tools::GamePackageBuilder(15).build());
  settings_.GamePath(Managed(Path("game.win")));
  std::string error;
  ASSERT_TRUE(RunnerLoadGame(&error)) << error;
  EXPECT_EQ(g_OptionsIni, nullptr);
  EXPECT_EQ(g_SleepMargin, 0);
}

TEST_F(PackageReader, AMissingPackageOrNoPathFailsWithAMessage) {
  settings_.GamePath(Managed(Path("absent.win")));
  std::string error;
  EXPECT_FALSE(RunnerLoadGame(&error));
  EXPECT_NE(error.find("Unable to find game!!: "), std::string::npos) << error;
  EXPECT_NE(error.find("absent.win"), std::string::npos) << error;
  EXPECT_EQ(g_PackageImage, nullptr);

  // Freed by hand because the next line drops the pointer, which TearDown could then no longer
  // find.
  MM_Free(g_GameFilePath);
  settings_.GamePath(nullptr).Headless();
  // Without this the message of the first failure would satisfy the last check.
  error.clear();
  EXPECT_FALSE(RunnerLoadGame(&error));
  EXPECT_FALSE(error.empty());
}

// working_directory is the package's folder with its separator; a package
// at the root, or named without a folder, leaves it empty. The folder is
// settled before the package is read, found or not.
TEST_F(PackageReader, TheWorkingFolderIsThePackagesFolder) {
  settings_.Headless();
  const std::pair<std::string, std::string> cases[] = {
      {Path("data.win"), folder_ + "/"},
      {"/runner-package-at-the-root-" + std::to_string(getpid()) + ".win", ""},
      {"data.win", ""},
  };
  for (const auto& [path, folder] : cases) {
    // Cleared so that the folder of the previous case cannot pass for this one's.
    SaveArea_SetWorkingDirectory(nullptr);
    settings_.GamePath(Managed(path));
    std::string error;
    // The result is ignored on purpose: the test writes no package, and the folder must be set
    // even when the load fails.
    RunnerLoadGame(&error);
    EXPECT_EQ(std::string(g_WorkingDirectory != nullptr ? g_WorkingDirectory : ""), folder) << path;
    harness::ResetCommandLine();
  }
}

TEST_F(PackageReader, DebugInformationBesideThePackageIsKeptAndADamagedOneIgnored) {
  WriteFile(Path("data.win"), tools::GamePackageBuilder(15).build());
  // Each chunk is a count followed by that many words, so DBGI holds the two entries 40 and 80.
  // XTRA, which the reader does not know, stands between the others to show that it is stepped
  // over.
  WriteFile(Path("data.kvdebug"), Frame({{"DBGI", Words({2, 40, 80})},
                                         {"XTRA", Words({9})},
                                         {"SCPT", Words({1, 120})},
                                         {"INST", Words({3, 1, 2, 3})}}));
  settings_.GamePath(Managed(Path("data.win")));
  std::string error;
  ASSERT_TRUE(RunnerLoadGame(&error)) << error;
  ASSERT_NE(g_DebugInfoImage, nullptr);
  ASSERT_EQ(g_DebugInfoDBGICount, 2);
  EXPECT_EQ(g_DebugInfoDBGI[1], 80u);
  ASSERT_EQ(g_DebugInfoSCPTCount, 1);
  EXPECT_EQ(g_DebugInfoSCPT[0], 120u);
  ASSERT_EQ(g_DebugInfoINSTCount, 3);
  EXPECT_EQ(g_DebugInfoINST[2], 3u);
  PackageReader_Free();

  // A count past its chunk, then a wrong size word: nothing is kept.
  auto wrongSize = Frame({{"SCPT", Words({1, 1})}});
  // Flips the lowest bit of the file's size word, which turns 16 into 17.
  wrongSize[4] ^= 1;
  // The first image claims 1000 entries in a chunk that has room for one.
  for (const auto& damaged : {Frame({{"DBGI", Words({1000, 1})}}), wrongSize}) {
    WriteFile(Path("data.kvdebug"), damaged);
    // The game must still load: a damaged debug file costs only the debug information.
    ASSERT_TRUE(RunnerLoadGame(&error)) << error;
    EXPECT_EQ(g_DebugInfoDBGICount, 0);
    EXPECT_EQ(g_DebugInfoSCPTCount, 0);
    EXPECT_EQ(g_DebugInfoDBGI, nullptr);
    PackageReader_Free();
  }
}

TEST_F(PackageReader, OptionsIniKeys) {
  struct Case {
    const char* ini;
    // Runs after the options are cleared and before the ini is read, to play the part of the
    // command line or of an earlier value. Null means the cleared state is the starting point.
    std::function<void(harness::RunSettings&)> before;
    std::function<void()> check;
  };
  // The expectations trace the parsing rules: a margin of -5 becomes 0; vertex buffer method 0
  // means single, 2 means none, and 7 changes nothing; Debug is on for True or the number 2, while
  // no and true turn it off.
  const Case cases[] = {
      {"[Windows]\nAlternateSyncMethod=1\n", nullptr, [] { EXPECT_EQ(g_ManualVSync, 1); }},
      // With -manualvsync the key is not read.
      {"[Windows]\nAlternateSyncMethod=0\n", [](harness::RunSettings& s) { s.ManualVSync(); }, [] { EXPECT_EQ(g_ManualVSync, 1); }},
      {"[Windows]\nSleepMargin=-5\n", [](harness::RunSettings& s) { s.SleepMargin(3); }, [] { EXPECT_EQ(g_SleepMargin, 0); }},
      {"[Windows]\nSleepMargin=9\n", [](harness::RunSettings& s) { s.SleepMarginFromCommandLine().SleepMargin(3); },
       [] { EXPECT_EQ(g_SleepMargin, 3); }},
      {"[Windows]\nVertexBufferMethod=0\n", nullptr,
       [] { EXPECT_EQ(g_SingleVertexBuffer, 1); EXPECT_EQ(g_NoVertexBuffer, 0); }},
      {"[Windows]\nVertexBufferMethod=2\n", nullptr,
       [] { EXPECT_EQ(g_SingleVertexBuffer, 0); EXPECT_EQ(g_NoVertexBuffer, 1); }},
      {"[Windows]\nVertexBufferMethod=7\n", [](harness::RunSettings& s) { s.SingleVertexBuffer(true); },
       [] { EXPECT_EQ(g_SingleVertexBuffer, 1); EXPECT_EQ(g_NoVertexBuffer, 0); }},
      {"[Windows]\nVertexBufferMethod=2\n", [](harness::RunSettings& s) { s.VertexBufferMethodFromCommandLine(); },
       [] { EXPECT_EQ(g_NoVertexBuffer, 0); }},
      {"[Windows]\nCreateTexturesOnDemand=True\n", nullptr, [] { EXPECT_EQ(g_CreateTexturesOnDemand, 1); }},
      {"[DEFAULT]\nDebug=True\n", nullptr, [] { EXPECT_EQ(g_DebugMode, 1); EXPECT_EQ(g_DebugOverlayFlags & 2, 2); }},
      {"[DEFAULT]\nDebug=False\n", [](harness::RunSettings& s) { s.DebugMode(); }, [] { EXPECT_EQ(g_DebugMode, 0); }},
      {"[DEFAULT]\nDebug=2\n", nullptr, [] { EXPECT_EQ(g_DebugMode, 1); }},
      {"[DEFAULT]\nDebug=no\n", [](harness::RunSettings& s) { s.DebugMode(); }, [] { EXPECT_EQ(g_DebugMode, 0); }},
      {"[DEFAULT]\nDebug=true\n", [](harness::RunSettings& s) { s.DebugMode(); }, [] { EXPECT_EQ(g_DebugMode, 0); }},  // case-sensitive
      {"[DEFAULT]\nTrace=1\nNewDebugger=1\n", nullptr,
       [] { EXPECT_EQ(g_TraceScriptCalls, 1); EXPECT_EQ(g_RemoteDebuggerEnabled, 1); }},
      {"[DEFAULT]\ndebugIP=10.0.0.1:6510\n", nullptr,
       [] {
         // An address with a port is split at the colon, and it also switches the remote debugger
         // on.
         EXPECT_STREQ(g_DebuggerAddress, "10.0.0.1");
         EXPECT_EQ(g_DebuggerAddressPort, 6510);
         EXPECT_EQ(g_RemoteDebuggerEnabled, 1);
       }},
      {"[DEFAULT]\ndebugIP=somehost\n", [](harness::RunSettings& s) { s.DebuggerPort(5); },
       [] {
         // Without a port the configured debugger port, here 5, is used and the remote debugger
         // stays off.
         EXPECT_STREQ(g_DebuggerAddress, "somehost");
         EXPECT_EQ(g_DebuggerAddressPort, 5);
         EXPECT_EQ(g_RemoteDebuggerEnabled, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    PackageReader_Free();
    // Made anew in each round, so the options one case changes go back before the next begins.
    harness::RunSettings settings;
    ClearOptions(settings);
    if (c.before) c.before(settings);
    IniFile ini;
    // The text is parsed straight from memory, so these cases need neither a package nor a file on
    // disk.
    ini.OpenFromString(c.ini);
    Runner_ReadOptionsIni(&ini);
    c.check();
  }
}

}  // namespace
