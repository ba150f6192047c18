/*
 * Checks path, environment, folder and program-starting functions against a real file system and
 * real child processes. Table tests compare returned text, while fixture tests build files under
 * root and inspect what is left on disk. To verify arguments, a child program writes each one to a
 * file followed by the byte 0x1E, and Lines splits that file back into a vector. TMPDIR and PATH
 * belong to the whole process, so the tests that change them put the value back for whatever runs
 * next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/memory_manager.h"
#include "platform/process.h"
#include "save_area_fixture.h"
#include "interpreter_fakes.h"

namespace {

// Takes ownership of the text: it is copied and then released with MM_Free, so the pointer is dead
// afterwards. Null becomes "<null>", which gives a readable mismatch, since a std::string cannot
// be built from null.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  if (text) MM_Free(text);
  return s;
}

// The arguments a program received, one per line of the file it wrote.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  // Empty arguments survive: "a\x1E\x1E" gives "a" and then "", because the second separator is
  // found at the start position itself. Nothing is added after the final separator.
  while (i < text.size()) {
    size_t j = text.find('\x1e', i);
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

TEST(PathTexts, SplittingNames) {
  // The extension runs from the last dot of the whole path, even one in a folder name, so
  // "a\b.c\d" yields ".c\d". A file directly under the root reports an empty folder, just like a
  // bare name.
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* drive;
  } cases[] = {
      {"C:\\a\\b.txt", "C:\\a", "b.txt", ".txt", "C:"},
      {"b.txt", "", "b.txt", ".txt", ""},
      {"\\b.txt", "", "b.txt", ".txt", ""},
      {"/home/u/save.dat", "/home/u", "save.dat", ".dat", ""},
      {"a\\b.c\\d", "a\\b.c", "d", ".c\\d", ""},
      {"readme", "", "readme", "", ""},
      {"dir/", "dir", "", "", ""},
      {"m\xC3\xBCnchen/f\xC3\xA4.png", "m\xC3\xBCnchen", "f\xC3\xA4.png", ".png", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Take(Support_ExtractFileDir(c.path)), c.dir) << c.path;
    EXPECT_EQ(Take(Support_ExtractFileName(c.path)), c.name) << c.path;
    EXPECT_EQ(Take(Support_ExtractFileExt(c.path)), c.ext) << c.path;
    EXPECT_EQ(Take(Support_ExtractFileDrive(c.path)), c.drive) << c.path;
  }
}

// Surplus ".." steps stop at the root: the second path climbs three levels from a depth of one and
// still ends at "/b". Containment goes by whole components, so "/a/bc" is not inside "/a/b"
// despite the shared prefix.
TEST(PathTexts, LexicalFormAndInsideTests) {
  EXPECT_EQ(Path_Lexical("/a/b/../c/./d//e"), "/a/c/d/e");
  EXPECT_EQ(Path_Lexical("\\a\\..\\..\\..\\b"), "/b");
  EXPECT_EQ(Path_Lexical("/.."), "/");
  EXPECT_TRUE(Path_IsInside("/a/b/c", "/a/b"));
  EXPECT_TRUE(Path_IsInside("/a/b", "/a/b/"));
  EXPECT_FALSE(Path_IsInside("/a/bc", "/a/b"));
  EXPECT_FALSE(Path_IsInside("/a", "/a/b"));
  EXPECT_TRUE(Path_IsInside("/x", "/"));
}

TEST(EnvironmentAndTemp, ValuesAndFallbacks) {
  setenv("RUNNER_TEST_VAR", "v a l", 1);
  EXPECT_EQ(Take(Support_GetEnvironmentVariable("RUNNER_TEST_VAR")), "v a l");
  unsetenv("RUNNER_TEST_VAR");
  EXPECT_EQ(Support_GetEnvironmentVariable("RUNNER_TEST_VAR"), nullptr);

  const char* old = std::getenv("TMPDIR");
  // Copied because a later setenv may invalidate the text getenv returned. From here on, old only
  // tells whether the variable existed, so an unset TMPDIR ends up unset again, not empty.
  std::string keep = old ? old : "";
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(Take(Support_GetTempDirectory()), "/var/tmp");
  EXPECT_STREQ(Support_TempDirectory(), "/var/tmp");
  if (old)
    setenv("TMPDIR", keep.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

using FileSystem = SaveAreaFixture;

TEST_F(FileSystem, FoldersAreMadeTestedAndRemoved) {
  std::string deep = root + "\\made\\x\\y\\";
  // Support_ForceDirectories edits its argument in place, so it needs a writable, zero-terminated
  // copy.
  std::vector<char> text(deep.begin(), deep.end());
  text.push_back(0);
  EXPECT_TRUE(Support_ForceDirectories(text.data()));
  EXPECT_EQ(std::string(text.data()), root + "\\made\\x\\y");  // the trailing separator is gone
  EXPECT_TRUE(Support_DirectoryExists((root + "/made/x/y").c_str()));
  EXPECT_TRUE(Support_DirectoryExists((root + "\\made\\x").c_str()));
  EXPECT_FALSE(Support_FileExists((root + "/made").c_str()));

  WriteFile(root + "/made/x/y/ro.txt", "r");
  // An ordinary user cannot remove entries from a folder without write permission, so the deletion
  // further down has to cope with modes as well as nesting.
  chmod((root + "/made/x/y/ro.txt").c_str(), 0444);
  chmod((root + "/made/x/y").c_str(), 0555);
  EXPECT_TRUE(Support_FileExists((root + "/made/x/y/ro.txt").c_str()));
  EXPECT_FALSE(Support_DirectoryExists((root + "/made/x/y/ro.txt").c_str()));
  EXPECT_FALSE(Support_FileExists("/dev/null"));  // a device is not a file

  // A link inside the folder is removed, never followed.
  WriteFile(root + "/kept/precious.txt", "p");
  ASSERT_EQ(symlink((root + "/kept").c_str(), (root + "/made/link").c_str()), 0);
  EXPECT_TRUE(Support_DeleteDirectory((root + "/made").c_str()));
  EXPECT_FALSE(Exists(root + "/made"));
  EXPECT_EQ(ReadFile(root + "/kept/precious.txt"), "p");
  EXPECT_FALSE(Support_DeleteDirectory((root + "/made").c_str()));

  // A file where a folder is needed: creation fails, even for root.
  WriteFile(root + "/plain", "f");
  std::string under = root + "/plain/sub";
  std::vector<char> u(under.begin(), under.end());
  u.push_back(0);
  EXPECT_FALSE(Support_ForceDirectories(u.data()));
  EXPECT_FALSE(Support_CreateDirectory(under.c_str()));
  EXPECT_FALSE(Support_ForceDirectories(nullptr));
}

TEST_F(FileSystem, ArgumentsReachTheProgramUnchanged) {
  const std::vector<std::string> hostile = {
      "two words", "it's", "say \"hi\"", "$HOME", "`id`", "a;b", "x|y", "&&", "*", "back\\slash", "", "%TEMP%",
      "new\nline"};
  std::string out = root + "/args.txt";
  // The program writes each argument followed by a record separator.
  std::vector<std::string> argv = {"/bin/sh", "-c", "printf '%s\\036' \"$@\" > \"$0\"", out};
  // With sh -c, the first word after the script becomes $0, here the output path, and the rest
  // become "$@", so just the hostile texts are printed. One of them contains a newline, which
  // rules out line breaks as separators.
  argv.insert(argv.end(), hostile.begin(), hostile.end());
  int code = -1;
  ASSERT_TRUE(Process_Start(argv, nullptr, true, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Lines(ReadFile(out)), hostile);

  EXPECT_FALSE(Process_Start({"/no/such/program"}, nullptr, true));
  EXPECT_FALSE(Process_Start({}, nullptr, true));
}

TEST_F(FileSystem, CommandLineTextsSplitLikeWindows) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"C:\\dir\\ \"q\\\\\"", {"C:\\dir\\", "q\\"}},
      {"$HOME;rm -rf *", {"$HOME;rm", "-rf", "*"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Process_SplitCommandLine(c.text), c.args) << c.text;

  // Through Support_ExecuteProgram: a shell would expand and split these.
  std::string script = root + "/echo args.sh";
  // Writing to $PWD means that finding out.txt under root also proves the third argument became
  // the working folder.
  WriteFile(script, "#!/bin/sh\nprintf '%s\\036' \"$@\" > \"$PWD/out.txt\"\n");
  chmod(script.c_str(), 0755);
  std::string quoted = "\"" + script + "\"";
  ASSERT_TRUE(Support_ExecuteProgram(quoted.c_str(), "\"$HOME x\" `id` ';' \"a\\\"b\"", root.c_str(), true));
  EXPECT_EQ(Lines(ReadFile(root + "/out.txt")), (std::vector<std::string>{"$HOME x", "`id`", "';'", "a\"b"}));
  EXPECT_FALSE(Support_ExecuteProgram(nullptr, "x", nullptr, true));
}

TEST_F(FileSystem, WaitingCallsTheHookUntilTheProgramEnds) {
  // The hook lambda captures nothing, so the counter it increments needs static storage, and a
  // static must be reset in case the test is repeated.
  static int calls;
  calls = 0;
  std::chrono::steady_clock::duration elapsed;
  {
    harness::FakeState state;
    state.ProgramWaitHook([] { ++calls; });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Support_ExecuteProgram("/bin/sleep", "0.3", nullptr, true));
    elapsed = std::chrono::steady_clock::now() - start;
  }
  // The bound is 50 ms below the sleep to allow for timing differences, yet a call that returned
  // without waiting would still fail it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  EXPECT_GE(calls, 2);
}

TEST_F(FileSystem, DocumentsAndAddressesGoToXdgOpenAsOneArgument) {
  // A stand-in for the desktop's handler, found first on PATH.
  std::string bin = root + "/bin";
  // The script writes under a temporary name and then renames, so a poll that sees opened.txt
  // finds the complete text.
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\036' \"$@\" > \"" + root + "/opened.tmp\"\nmv \"" + root +
                                   "/opened.tmp\" \"" + root + "/opened.txt\"\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  const char* oldPath = std::getenv("PATH");
  std::string keep = oldPath ? oldPath : "";
  setenv("PATH", (bin + ":" + keep).c_str(), 1);

  auto opened = [&]() {
    // Polls up to 200 times at 25 ms, about five seconds, as the handler may still be running when
    // Support_ShellExecute returns. Removing the file makes the next call wait for a fresh one.
    for (int i = 0; i < 200 && !Exists(root + "/opened.txt"); ++i) usleep(25000);
    std::vector<std::string> got = Lines(ReadFile(root + "/opened.txt"));
    unlink((root + "/opened.txt").c_str());
    return got;
  };
  const std::string url = "https://example.invalid/?a=1&b=$(id);c `x` 'q'";
  EXPECT_TRUE(Support_ShellExecute(url.c_str(), nullptr, nullptr));
  EXPECT_EQ(opened(), std::vector<std::string>{url});
  EXPECT_TRUE(Support_ShellExecute("docs\\read me.txt", "ignored for documents", nullptr));
  EXPECT_EQ(opened(), std::vector<std::string>{"docs/read me.txt"});

  setenv("PATH", keep.c_str(), 1);
  EXPECT_FALSE(Support_ShellExecute(nullptr, nullptr, nullptr));
}

TEST(PathTexts, TheLastSeparatorOfEitherKindEndsTheFolder) {
  struct Case {
    const char* path;
    size_t folder;
  };
  // In the first path, 11 is the index of the slash before "data.win". A leading separator gives
  // 0, which is distinct from npos, the answer when there is no separator or no text.
  const Case cases[] = {
      {"/games/demo/data.win", 11}, {"C:\\games\\data.win", 8}, {"a\\b/c", 3}, {"a/b\\c", 3},
      {"/data.win", 0},             {"data.win", std::string::npos}, {"", std::string::npos},
      {nullptr, std::string::npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
    EXPECT_EQ(Path_LastSeparator(c.path), c.folder);
  }
}
