#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "run_harness.h"
#include "save_area_fixture.h"

// ---- The save area's place ----

TEST(SaveAreaPlace, FollowsXdgDataHomeAndKeepsKindsApart) {
  char tmpl[] = "/tmp/runner-xdg-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string xdg = tmpl;
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  std::string keep = oldXdg ? oldXdg : "";
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  SaveArea_SetDataHome(nullptr);
  SaveArea_SetProjectName("Space Game");
  SaveArea_SetRoaming(false);
  EXPECT_EQ(std::string(SaveArea_GetSavePrePend()), xdg + "/runner/local/Space Game/");
  SaveArea_SetRoaming(true);
  EXPECT_EQ(std::string(SaveArea_GetSavePrePend()), xdg + "/runner/roaming/Space Game/");
  SaveArea_SetRoaming(false);

  // A project name cannot aim the save area anywhere else.
  SaveArea_SetProjectName("../../etc");
  EXPECT_EQ(std::string(SaveArea_GetSavePrePend()), xdg + "/runner/local/.._.._etc/");
  SaveArea_SetProjectName("..");
  EXPECT_EQ(std::string(SaveArea_GetSavePrePend()), xdg + "/runner/local/_/");

  // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  SaveArea_SetProjectName("G");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  if (!home.empty() && home[0] == '/') {
    EXPECT_EQ(std::string(SaveArea_GetSavePrePend()), home + "/.local/share/runner/local/G/");
  }

  if (oldXdg)
    setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  SaveArea_SetProjectName(nullptr);
  rmdir(xdg.c_str());
}

// ---- Resolution ----

using FileLayer = SaveAreaFixture;

TEST_F(FileLayer, GameNamesResolveInsideTheGameFolderOnly) {
  WriteFile(game + "/sub/data.txt", "x");
  mkdir((root + "/gameX").c_str(), 0777);
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"data.txt", game + "/data.txt"},
      {"sub\\data.txt", game + "/sub/data.txt"},
      {"SUB/Data.TXT", game + "/sub/data.txt"},  // letter case as Windows saw it
      {"./sub/./data.txt", game + "/sub/data.txt"},
      {"sub/../../game/sub/data.txt", game + "/sub/data.txt"},
      {"../outside.txt", ""},          // ".." cannot climb out
      {"sub/../../../etc/passwd", ""},
      {"/etc/passwd", ""},
      {"../gameX/f.txt", ""},          // a sibling whose name starts the same
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(false, c.name), c.expected) << c.name;
  EXPECT_EQ(Resolve(false, nullptr), "");
}

TEST_F(FileLayer, SaveNamesAreRedirectedIntoTheSaveArea) {
  std::string other = root + "/elsewhere";
  mkdir(other.c_str(), 0777);
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"save.dat", save + "/save.dat"},
      {"a\\b/c.txt", save + "/a/b/c.txt"},
      {game + "/x.txt", save + "/x.txt"},
      {save + "/inside.txt", save + "/inside.txt"},
      {"../../../../../../etc/passwd", ""},
      {"a/../../x.txt", ""},
      {other + "/f.txt", ""},
      {save + "X/f.txt", ""},  // raw prefix of the save area, not inside it
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(true, c.name.c_str()), c.expected) << c.name;
}

TEST_F(FileLayer, DialogEntriesAndTheWorkingFolderAdmitWholeFolders) {
  std::string picked = root + "/picked";
  mkdir(picked.c_str(), 0777);
  LoadSave_AddAllowedPath(&g_SaveDialogFiles, (picked + "/Chosen.TXT").c_str(), false);
  LoadSave_AddAllowedPath(&g_SaveDialogFiles, (root + "/exports").c_str(), true);
  LoadSave_AddAllowedPath(&g_OpenDialogFiles, (picked + "/open.txt").c_str(), false);

  EXPECT_EQ(Resolve(true, (picked + "/chosen.txt").c_str()), picked + "/chosen.txt");
  EXPECT_EQ(Resolve(true, (picked + "/other.txt").c_str()), "");
  EXPECT_EQ(Resolve(true, (root + "/exports/a/b.png").c_str()), root + "/exports/a/b.png");
  EXPECT_EQ(Resolve(true, (root + "/exportsX/b.png").c_str()), "");
  EXPECT_EQ(Resolve(true, (root + "/exports/../secret").c_str()), "");
  EXPECT_EQ(Resolve(false, (picked + "/open.txt").c_str()), picked + "/open.txt");
  EXPECT_EQ(Resolve(false, (picked + "/chosen.txt").c_str()), "");  // save picks do not open for reading

  EXPECT_TRUE(LoadSave_IsAllowedPath(g_SaveDialogFiles, (root + "/exports").c_str()));
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_SaveDialogFiles, (root + "/exports/z").c_str()));
  EXPECT_FALSE(LoadSave_IsUnderAllowedFolder(g_SaveDialogFiles, (picked + "/chosen.txt").c_str()));

  std::string work = root + "/work";
  mkdir(work.c_str(), 0777);
  SaveArea_SetWorkingDirectory(work.c_str());
  EXPECT_EQ(std::string(g_WorkingDirectory), work + "/");
  EXPECT_EQ(Resolve(true, (work + "/w.txt").c_str()), save + "/w.txt");
  EXPECT_EQ(Resolve(false, (work + "/w.txt").c_str()), game + "/w.txt");
}

TEST_F(FileLayer, SymbolicLinksLeadingOutsideAreRefused) {
  std::string outside = root + "/outside";
  WriteFile(outside + "/secret.txt", "secret");
  WriteFile(save + "/real/keep.txt", "k");
  ASSERT_EQ(symlink(outside.c_str(), (save + "/out").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (game + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/new.txt").c_str(), (save + "/dangling.txt").c_str()), 0);
  ASSERT_EQ(symlink((save + "/real").c_str(), (save + "/alias").c_str()), 0);

  EXPECT_FALSE(LoadSave_WriteSaveFile("out/pwned.txt", "x", 1));
  EXPECT_FALSE(Exists(outside + "/pwned.txt"));
  EXPECT_FALSE(LoadSave_WriteSaveFile("dangling.txt", "x", 1));
  EXPECT_FALSE(Exists(outside + "/new.txt"));
  size_t size = 0;
  EXPECT_EQ(LoadSave_ReadGameFile("link.txt", &size), nullptr);
  EXPECT_FALSE(LoadSave_SaveFileExists("out/secret.txt"));

  // A link that stays inside the save area is fine.
  uint8_t* data = LoadSave_ReadSaveFile("alias/keep.txt", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string((char*)data, size), "k");
  MM_Free(data);
}

// ---- Whole files ----

TEST_F(FileLayer, WholeFilesRoundTripAndMatchLetterCase) {
  EXPECT_TRUE(LoadSave_WriteSaveFile("Saves\\Slot1.DAT", "abc", 3));
  EXPECT_EQ(ReadFile(save + "/Saves/Slot1.DAT"), "abc");
  // A name differing in letter case finds the same file, for reading and writing.
  EXPECT_TRUE(LoadSave_SaveFileExists("saves/slot1.dat"));
  EXPECT_TRUE(LoadSave_WriteSaveFile("SAVES/slot1.dat", "xyz!", 4));
  EXPECT_EQ(ReadFile(save + "/Saves/Slot1.DAT"), "xyz!");
  EXPECT_FALSE(Exists(save + "/SAVES"));

  size_t size = 99;
  uint8_t* data = LoadSave_ReadSaveFile("saves/SLOT1.dat", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string((char*)data, size), "xyz!");
  MM_Free(data);

  WriteFile(game + "/empty.bin", "");
  data = LoadSave_ReadGameFile("empty.bin", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  MM_Free(data);
  EXPECT_EQ(LoadSave_ReadGameFile("missing.bin", &size), nullptr);
  EXPECT_FALSE(LoadSave_GameFileExists("."));  // a folder is not a file

  EXPECT_TRUE(LoadSave_DeleteSaveFile("saves/slot1.dat"));
  EXPECT_FALSE(Exists(save + "/Saves/Slot1.DAT"));
  EXPECT_FALSE(LoadSave_DeleteSaveFile("saves/slot1.dat"));
  EXPECT_FALSE(LoadSave_WriteSaveFile("/etc/not-allowed.txt", "x", 1));
}

TEST_F(FileLayer, AWriteThatCannotHappenIsReportedAsFailed) {
  // The save area lies below a regular file: no folder can be made there,
  // not even by root.
  WriteFile(root + "/blocker", "plain file");
  SaveArea_SetDataHome((root + "/blocker").c_str());
  const std::string area = root + "/blocker/runner/local/TestGame/";
  harness::ErrorCapture diagnostics;
  EXPECT_FALSE(LoadSave_WriteSaveFile("save.dat", "abc", 3));
  // Whoever runs the game learns which file and why, on a line of its own.
  EXPECT_EQ(diagnostics.Reports(), "WARNING: " + area + "save.dat could not be written: Not a directory\n");

  LoadSaveFile* f = LoadSave_FOpen("handle.txt", "w");
  ASSERT_NE(f, nullptr);
  LoadSave_FPuts(f, "data");
  EXPECT_FALSE(LoadSave_FlushAll());
  EXPECT_FALSE(LoadSave_FClose(f));
  const std::string handleLine = "WARNING: " + area + "handle.txt could not be written: Not a directory\n";
  EXPECT_NE(diagnostics.Reports().find(handleLine), std::string::npos) << diagnostics.Reports();

  IniFile ini;
  ini.Open("settings.ini", false);
  EXPECT_FALSE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_TRUE(ini.WriteString("s", "k", "v"));
  bool written = true;
  MM_Free(ini.WriteText(&written));
  EXPECT_FALSE(written);
  EXPECT_EQ(ini.m_dirty, 1);  // still waiting to be written
  EXPECT_NE(diagnostics.Reports().find("settings.ini could not be written: Not a directory\n"), std::string::npos);
}


// ---- Buffered handles ----

TEST_F(FileLayer, OpenModesReplaceAppendAndRead) {
  WriteFile(save + "/log.txt", "old");
  LoadSaveFile* f = LoadSave_FOpen("log.txt", "w");
  ASSERT_NE(f, nullptr);
  LoadSave_FWrite("new", 1, 3, f);
  EXPECT_EQ(ReadFile(save + "/log.txt"), "old");  // nothing reaches the disk before close
  EXPECT_TRUE(LoadSave_FClose(f));
  EXPECT_EQ(ReadFile(save + "/log.txt"), "new");

  f = LoadSave_FOpen("log.txt", "a");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(LoadSave_FTell(f), 3);
  LoadSave_FPuts(f, "+more");
  EXPECT_TRUE(LoadSave_FClose(f));
  EXPECT_EQ(ReadFile(save + "/log.txt"), "new+more");

  EXPECT_EQ(LoadSave_FOpen("nothing-here.txt", "r"), nullptr);
  EXPECT_EQ(LoadSave_FOpen("/etc/refused.txt", "w"), nullptr);  // never writable: refused at once
  EXPECT_EQ(LoadSave_FOpen("../../../../../../../etc/hosts", "a"), nullptr);

  WriteFile(game + "/bom.txt", "\xEF\xBB\xBFhi");
  f = LoadSave_FOpen("bom.txt", "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(LoadSave_FGetC(f), 'h');
  LoadSave_FClose(f);
  f = LoadSave_FOpen("bom.txt", "rb");
  EXPECT_EQ(LoadSave_FGetC(f), 0xEF);
  LoadSave_FClose(f);
}

TEST_F(FileLayer, HandleReadingStopsAtTheEnd) {
  WriteFile(game + "/nums.txt", "  12.5e1x\r\n-3.25");
  LoadSaveFile* f = LoadSave_FOpen("nums.txt", "r");
  ASSERT_NE(f, nullptr);
  double v = 0;
  EXPECT_EQ(LoadSave_FReadReal(f, &v), 8);
  EXPECT_DOUBLE_EQ(v, 125.0);
  EXPECT_FALSE(LoadSave_FEoln(f));
  EXPECT_EQ(LoadSave_FGetC(f), 'x');
  EXPECT_TRUE(LoadSave_FEoln(f));
  EXPECT_EQ(LoadSave_FReadReal(f, &v), 7);  // the line end is white space; the number ends with the data
  EXPECT_DOUBLE_EQ(v, -3.25);
  EXPECT_TRUE(LoadSave_FEof(f));
  EXPECT_EQ(LoadSave_FGetC(f) & 0xFF, 0xFF);
  EXPECT_EQ(LoadSave_FTell(f), 17);
  EXPECT_EQ(LoadSave_FSeek(f, 4, 2), 12);
  EXPECT_EQ(LoadSave_FSeek(f, 1, 9), 12);  // unknown origin: no move
  char buf[8] = {};
  EXPECT_EQ(LoadSave_FRead(buf, 1, 8, f), 4u);
  EXPECT_STREQ(buf, "3.25");
  LoadSave_FClose(f);
}

TEST_F(FileLayer, PutsWritesLineEndsAsCrLf) {
  LoadSaveFile* f = LoadSave_FOpen("lines.txt", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(LoadSave_FPuts(f, ""), 0u);
  LoadSave_FPuts(f, "a\nb\r\nc\n");
  EXPECT_TRUE(LoadSave_FClose(f));
  EXPECT_EQ(ReadFile(save + "/lines.txt"), "a\r\nb\r\nc\r\n");
}

TEST_F(FileLayer, FlushAllWritesOpenHandlesAndChangedIniFiles) {
  LoadSaveFile* f = LoadSave_FOpen("progress.txt", "w");
  ASSERT_NE(f, nullptr);
  LoadSave_FPuts(f, "level 3");
  auto* ini = new IniFile();
  ini->Open("options.ini", false);
  ini->WriteString("audio", "volume", "7");

  // What the runner's shutdown and the fatal-error path do before the end.
  EXPECT_TRUE(LoadSave_FlushAll());
  EXPECT_EQ(ReadFile(save + "/progress.txt"), "level 3");
  EXPECT_EQ(ReadFile(save + "/options.ini"), "[audio]\r\nvolume=\"7\"\r\n");
  EXPECT_EQ(ini->m_dirty, 0);

  LoadSave_FPuts(f, "!");
  EXPECT_TRUE(LoadSave_FClose(f));
  EXPECT_EQ(ReadFile(save + "/progress.txt"), "level 3!");
  delete ini;
  EXPECT_TRUE(LoadSave_FlushAll());  // closed handles and deleted records are gone from the list
}

// ---- Crash-safe replacement ----

namespace {

// The names in a folder, sorted ("." and ".." left out).
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process and gives what it returned (false when the
// child did not end normally). Limits and identities changed there never
// reach the test process.
bool InChild(const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST_F(FileLayer, ReplacingPutsTheWholeNewFileInPlaceAndLeavesNothingElse) {
  const std::string folder = root + "/out";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string longName(250, 'n');  // the temporary name must still fit
  struct Case {
    std::string name;
    std::string old;  // empty: no file before
    std::string bytes;
  } cases[] = {
      {"new.txt", "", "fresh"},
      {"old.txt", "an older and longer text", "short"},
      {"emptied.txt", "something", ""},
      {longName, "x", std::string(100000, 'q')},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    if (!c.old.empty()) WriteFile(path, c.old);
    EXPECT_TRUE(LoadSave_ReplaceFile(path.c_str(), c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(folder), expected);

  // Temporary files of the target left by a process that died are removed;
  // those of a live process and of other files stay.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = ".new.txt.tmp-" + std::to_string(gone) + "-3";
  const std::string live = ".new.txt.tmp-" + std::to_string(getpid()) + "-999999";
  const std::string other = ".old.txt.tmp-" + std::to_string(gone) + "-4";
  for (const std::string& name : {dead, live, other}) WriteFile(folder + "/" + name, "left");
  EXPECT_TRUE(LoadSave_ReplaceFile((folder + "/new.txt").c_str(), "newer", 5));
  EXPECT_FALSE(Exists(folder + "/" + dead));
  EXPECT_TRUE(Exists(folder + "/" + live));
  EXPECT_TRUE(Exists(folder + "/" + other));
  EXPECT_EQ(ReadFile(folder + "/new.txt"), "newer");

  // An existing file keeps its permissions.
  const std::string kept = folder + "/old.txt";
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  EXPECT_TRUE(LoadSave_ReplaceFile(kept.c_str(), "again", 5));
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileLayer, AFailedReplacementLeavesTheOldFileWholeAndNoTemporary) {
  const std::string folder = root + "/out";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string target = folder + "/save.dat";
  const std::string big(1 << 20, 'b');

  // The target's folder is missing: nothing is made.
  const std::string nowhere = root + "/missing/save.dat";
  EXPECT_FALSE(LoadSave_ReplaceFile(nowhere.c_str(), "x", 1));
  EXPECT_FALSE(Exists(root + "/missing"));

  // A folder in the target's place cannot be replaced by a file.
  ASSERT_EQ(mkdir((folder + "/taken").c_str(), 0777), 0);
  EXPECT_FALSE(LoadSave_ReplaceFile((folder + "/taken").c_str(), "x", 1));
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"taken"}));
  ASSERT_EQ(rmdir((folder + "/taken").c_str()), 0);

  WriteFile(target, "the old save");
  // The disk fills up in the middle of the bytes (a file size limit stands
  // for it; it binds root too).
  EXPECT_TRUE(InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    return !LoadSave_ReplaceFile(target.c_str(), big.data(), big.size());
  }));
  EXPECT_EQ(ReadFile(target), "the old save");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"save.dat"}));

  // A folder the process may not write in (root gives up its rights first).
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  EXPECT_TRUE(InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return false;
    return !LoadSave_ReplaceFile(target.c_str(), "new", 3);
  }));
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(ReadFile(target), "the old save");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"save.dat"}));

  // A writer that streams and gives up before the end, or whose write failed.
  {
    LoadSaveReplacement file(target.c_str());
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("half", 4));
    EXPECT_EQ(FolderNames(folder).size(), 2u);  // the temporary beside the target
    EXPECT_EQ(ReadFile(target), "the old save");
  }
  EXPECT_EQ(ReadFile(target), "the old save");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"save.dat"}));
  EXPECT_TRUE(InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    LoadSaveReplacement file(target.c_str());
    bool wrote = file.Write(big.data(), big.size());
    return file.IsOpen() && !wrote && !file.Write("more", 4) && !file.Commit();
  }));
  EXPECT_EQ(ReadFile(target), "the old save");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"save.dat"}));
}

// A save over an existing file that runs out of room half-way (a file size
// limit stands for a full disk; it binds root too) keeps the old file whole
// and says which file and why.
TEST_F(FileLayer, ASaveThatRunsOutOfRoomKeepsTheOldFileAndSaysWhy) {
  WriteFile(save + "/slot.sav", "the old save");
  const std::string big(1 << 20, 'b');
  EXPECT_TRUE(InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    harness::ErrorCapture diagnostics;
    const bool written = LoadSave_WriteSaveFile("slot.sav", big.data(), big.size());
    return !written && diagnostics.Reports() == "WARNING: " + save + "/slot.sav could not be written: File too large\n";
  }));
  EXPECT_EQ(ReadFile(save + "/slot.sav"), "the old save");
}
