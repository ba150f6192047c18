// The file built-ins over the file layer: binary and text handles, the
// legacy file, the file search, files and folders, file names against
// Python's ntpath, ini files, programs (never through a shell), zip
// extraction against archives made by Python's zipfile, and files written in
// one run and read in the next.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/buffer.h"
#include "core/ini_file.h"
#include "io/io_builtin_fixture.h"

namespace {

class FileBuiltinTest : public IoBuiltinTest {};

TEST_F(FileBuiltinTest, BinaryHandlesAreLimitedAndChecked) {
  WriteFile(game + "/data.bin", "abc");
  std::vector<double> handles;
  for (int i = 0; i < 31; ++i) handles.push_back(CallReal("file_bin_open", {Str("data.bin"), Num(0)}));
  EXPECT_EQ(handles.front(), 1);
  EXPECT_EQ(handles.back(), 31);
  EXPECT_EQ(CallReal("file_bin_open", {Str("data.bin"), Num(0)}), -1);
  EXPECT_TRUE(ErrorSays("Cannot open another file (maximum exceeded)."));
  for (double h : handles) CallReal("file_bin_close", {Num(h)});
  for (double bad : {0.0, 32.0}) {
    CallReal("file_bin_read_byte", {Num(bad)});
    EXPECT_TRUE(ErrorSays("File is not opened.")) << bad;
    CallReal("file_bin_close", {Num(bad)});
    EXPECT_TRUE(ErrorSays("Trying to close unopened file.")) << bad;
  }
  EXPECT_EQ(CallReal("file_bin_open", {Str("missing.bin"), Num(0)}), -1);
}

TEST_F(FileBuiltinTest, WritingAGameFileWritesTheSaveAreaAndModeTwoUpdates) {
  WriteFile(game + "/data.bin", "abc");
  double h = CallReal("file_bin_open", {Str("data.bin"), Num(1)});
  ASSERT_GT(h, 0);
  EXPECT_EQ(CallReal("file_bin_read_byte", {Num(h)}), 0);
  EXPECT_TRUE(ErrorSays("Error reading byte."));
  CallReal("file_bin_write_byte", {Num(h), Num(0x141)});
  CallReal("file_bin_close", {Num(h)});
  EXPECT_EQ(ReadFile(game + "/data.bin"), "abc");  // the shipped file is never truncated
  EXPECT_EQ(ReadFile(save + "/data.bin"), "A");

  h = CallReal("file_bin_open", {Str("data.bin"), Num(2)});  // now reads the saved copy
  EXPECT_EQ(CallReal("file_bin_size", {Num(h)}), 1);
  EXPECT_EQ(CallReal("file_bin_read_byte", {Num(h)}), 'A');
  CallReal("file_bin_write_byte", {Num(h), Num('B')});
  EXPECT_EQ(CallReal("file_bin_position", {Num(h)}), 2);
  CallReal("file_bin_close", {Num(h)});
  EXPECT_EQ(ReadFile(save + "/data.bin"), "AB");

  h = CallReal("file_bin_open", {Str("data.bin"), Num(0)});
  CallReal("file_bin_write_byte", {Num(h), Num('Z')});  // read-only: nothing
  CallReal("file_bin_close", {Num(h)});
  EXPECT_EQ(ReadFile(save + "/data.bin"), "AB");
}

TEST_F(FileBuiltinTest, TextFilesReadLinesAndWriteCarriageReturns) {
  WriteFile(game + "/lines.txt", "abc\r\ndef");
  double h = CallReal("file_text_open_read", {Str("lines.txt")});
  ASSERT_GT(h, 0);
  EXPECT_EQ(CallText("file_text_read_string", {Num(h)}), "abc");
  EXPECT_EQ(CallText("file_text_readln", {Num(h)}), "\r\n");
  EXPECT_EQ(CallText("file_text_read_string", {Num(h)}), "def");
  EXPECT_EQ(CallReal("file_text_eof", {Num(h)}), 1);
  CallReal("file_text_close", {Num(h)});
  CallText("file_text_read_string", {Num(h)});
  EXPECT_TRUE(ErrorSays("File is not opened for reading."));

  h = CallReal("file_text_open_write", {Str("out/notes.txt")});
  CallReal("file_text_write_string", {Num(h), Str("a\nb")});
  CallReal("file_text_write_real", {Num(h), Num(2.5)});
  CallReal("file_text_writeln", {Num(h)});
  CallReal("file_text_close", {Num(h)});
  EXPECT_EQ(ReadFile(save + "/out/notes.txt"), "a\r\nb2.5 \r\n");

  EXPECT_EQ(CallReal("file_text_open_from_string", {Num(3)}), -1);
  h = CallReal("file_text_open_from_string", {Str("7 8")});
  EXPECT_EQ(CallReal("file_text_read_real", {Num(h)}), 7);
  EXPECT_EQ(CallReal("file_text_read_real", {Num(h)}), 8);
  CallReal("file_text_close", {Num(h)});

  WriteFile(game + "/log.txt", "first\r\n");
  h = CallReal("file_text_open_append", {Str("log.txt")});
  CallReal("file_text_write_string", {Num(h), Str("second")});
  CallReal("file_text_close", {Num(h)});
  EXPECT_EQ(ReadFile(save + "/log.txt"), "first\r\nsecond");
  EXPECT_EQ(ReadFile(game + "/log.txt"), "first\r\n");
}

// The legacy file uses plain streams but only on names the file layer admits.
TEST_F(FileBuiltinTest, LegacyFileStaysInTheSaveArea) {
  CallReal("file_open_write", {Str("legacy.txt")});
  CallReal("file_write_string", {Str("x")});
  CallReal("file_write_real", {Num(1.5)});
  CallReal("file_writeln");
  CallReal("file_close");
  EXPECT_EQ(ReadFile(save + "/legacy.txt"), "x    1.5000\n");
  CallReal("file_open_read", {Str("legacy.txt")});
  EXPECT_EQ(CallText("file_read_string"), "x    1.5000");
  CallReal("file_close");
  CallReal("file_open_write", {Str((root + "/outside.txt").c_str())});
  CallReal("file_write_string", {Str("x")});
  EXPECT_TRUE(ErrorSays("File not opened for writing."));
  EXPECT_FALSE(Exists(root + "/outside.txt"));
}

// A legacy file being written replaces the old one only when it is closed,
// so a run that dies before that leaves the old file whole.
TEST_F(FileBuiltinTest, LegacyFileReplacesTheOldOneOnlyAtClose) {
  WriteFile(save + "/legacy.txt", "old text");
  CallReal("file_open_write", {Str("legacy.txt")});
  CallReal("file_write_string", {Str("new")});
  EXPECT_EQ(ReadFile(save + "/legacy.txt"), "old text");
  CallReal("file_close");
  EXPECT_EQ(ReadFile(save + "/legacy.txt"), "new");

  // Appending continues the save area's file; a copy only in the game folder
  // is not taken in.
  CallReal("file_open_append", {Str("legacy.txt")});
  CallReal("file_writeln");
  CallReal("file_write_real", {Num(2)});
  EXPECT_EQ(ReadFile(save + "/legacy.txt"), "new");
  CallReal("file_close");
  EXPECT_EQ(ReadFile(save + "/legacy.txt"), "new\n    2.0000");
  WriteFile(game + "/shipped.txt", "shipped");
  CallReal("file_open_append", {Str("shipped.txt")});
  CallReal("file_write_string", {Str("mine")});
  FileSlots_Free();  // the end of the run writes what is open
  EXPECT_EQ(ReadFile(save + "/shipped.txt"), "mine");
  EXPECT_EQ(ReadFile(game + "/shipped.txt"), "shipped");
}

TEST_F(FileBuiltinTest, FilesWrittenInOneRunAreReadInTheNext) {
  double h = CallReal("file_text_open_write", {Str("progress.txt")});
  CallReal("file_text_write_string", {Num(h), Str("level 3")});
  CallReal("ini_open", {Str("settings.ini")});
  CallReal("ini_write_real", {Str("audio"), Str("volume"), Num(0.5)});
  FileSlots_Free();  // the end of the run writes and closes what is open

  h = CallReal("file_text_open_read", {Str("progress.txt")});
  EXPECT_EQ(CallText("file_text_read_string", {Num(h)}), "level 3");
  CallReal("ini_open", {Str("settings.ini")});
  EXPECT_EQ(CallReal("ini_read_real", {Str("audio"), Str("volume"), Num(1)}), 0.5);
  EXPECT_EQ(CallText("ini_read_string", {Str("audio"), Str("missing"), Num(5)}), "5");
  EXPECT_EQ(CallReal("ini_key_exists", {Str("audio"), Str("volume")}), 1);
  CallReal("ini_open", {Str("other.ini")});  // closing the first writes nothing new
  CallReal("ini_write_string", {Str("s"), Str("k"), Str("v")});
  CallReal("ini_open", {Str("third.ini")});  // the changed second one is written first
  EXPECT_NE(ReadFile(save + "/other.ini").find("[s]"), std::string::npos) << ReadFile(save + "/other.ini");
  EXPECT_EQ(CallText("ini_close"), "");
  CallReal("ini_write_string", {Str("s"), Str("k"), Str("v")});
  EXPECT_TRUE(ErrorSays("Trying to read from undefined INI file"));
  CallReal("ini_section_delete", {Str("s")});
  EXPECT_TRUE(ErrorSays("Trying to change undefined INI file"));
}

TEST_F(FileBuiltinTest, FilesAndFoldersStayInTheirPlaces) {
  WriteFile(game + "/shipped.txt", "s");
  WriteFile(save + "/mine.txt", "m");
  WriteFile(save + "/other.txt", "o");
  EXPECT_EQ(CallReal("file_exists", {Str("shipped.txt")}), 1);
  EXPECT_EQ(CallReal("file_exists", {Str("mine.txt")}), 1);
  EXPECT_EQ(CallReal("file_delete", {Str("shipped.txt")}), 0);
  EXPECT_TRUE(Exists(game + "/shipped.txt"));
  // Renaming never replaces a file that is there already.
  EXPECT_EQ(CallReal("file_rename", {Str("mine.txt"), Str("other.txt")}), 0);
  EXPECT_EQ(ReadFile(save + "/other.txt"), "o");
  EXPECT_EQ(CallReal("file_rename", {Str("mine.txt"), Str("renamed.txt")}), 1);
  EXPECT_EQ(ReadFile(save + "/renamed.txt"), "m");
  EXPECT_EQ(CallReal("file_copy", {Str("shipped.txt"), Str("copies/c.txt")}), 0);
  EXPECT_EQ(ReadFile(save + "/copies/c.txt"), "s");
  EXPECT_EQ(CallReal("file_copy", {Str("none.txt"), Str("d.txt")}), -1);
  EXPECT_EQ(CallReal("directory_create", {Str("a/b")}), 1);
  EXPECT_EQ(CallReal("directory_exists", {Str("a/b")}), 1);
  CallReal("directory_destroy", {Str("a")});
  EXPECT_EQ(CallReal("directory_exists", {Str("a")}), 0);
  for (const char* all : {"", ".", "copies/.."}) CallReal("directory_destroy", {Str(all)});
  EXPECT_TRUE(Exists(save + "/copies/c.txt"));
  EXPECT_EQ(CallReal("file_delete", {Str("renamed.txt")}), 1);
  EXPECT_EQ(CallReal("file_attributes", {Str("copies"), Num(0)}), 16);
}

TEST_F(FileBuiltinTest, FindListsFilesOnceAndFoldersOnlyWhenAsked) {
  WriteFile(save + "/s1.dat", "");
  WriteFile(game + "/g1.dat", "");
  WriteFile(game + "/s1.dat", "");
  WriteFile(game + "/other.txt", "");
  mkdir((game + "/folder.dat").c_str(), 0777);
  auto list = [](double attributes) {
    std::vector<std::string> names;
    for (std::string n = CallText("file_find_first", {Str("*.dat"), Num(attributes)}); !n.empty();
         n = CallText("file_find_next"))
      names.push_back(n);
    CallReal("file_find_close");
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(list(0), (std::vector<std::string>{"g1.dat", "s1.dat"}));
  EXPECT_EQ(list(16), (std::vector<std::string>{"folder.dat", "g1.dat", "s1.dat"}));
  EXPECT_EQ(CallText("file_find_next"), "");
}

TEST_F(FileBuiltinTest, FileNamesSplitAsWindowsPathsDo) {
  const char* names[] = {"a\\b\\c.txt", "C:\\games\\save.dat", "dir/file.tar.gz", "noext", "x.y\\z",
                         "trailing\\", "a/b\\c", ".hidden"};
  std::string ours, program = "import ntpath\nfor p in [";
  for (const char* n : names) {
    std::string quoted;
    for (const char* c = n; *c; ++c) quoted += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
    program += "'" + quoted + "',";
    std::string name = CallText("filename_name", {Str(n)});
    std::string path = CallText("filename_path", {Str(n)});
    std::string dir = CallText("filename_dir", {Str(n)});
    std::string drive = CallText("filename_drive", {Str(n)});
    ours += name + "|" + path + "|" + dir + "|" + drive + "\n";
  }
  program +=
      "]:\n"
      "  head, tail = ntpath.split(p)\n"
      "  cut = max(p.rfind('\\\\'), p.rfind('/'))\n"
      "  folder = p[:cut + 1] if cut >= 0 else ''\n"
      "  print(tail + '|' + folder + '|' + folder[:-1] + '|' + ntpath.splitdrive(p)[0])\n";
  ours.pop_back();
  EXPECT_EQ(ours, Python(program));

  struct Case {
    const char* name;
    const char* ext;
    const char* changed;  // with the new extension
    const char* newExt;
  } cases[] = {{"dir\\file.txt", ".txt", "dir\\file.png", ".png"},
               {"readme", "", "readme.md", "md"},
               {"readme", "", "readme.md", ".md"},
               {"a.b\\c", "", "a.b\\c.x", ".x"},
               {"archive.tar.gz", ".gz", "archive.tar", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(CallText("filename_ext", {Str(c.name)}), c.ext) << c.name;
    EXPECT_EQ(CallText("filename_change_ext", {Str(c.name), Str(c.newExt)}), c.changed) << c.name;
  }
}

// The arguments reach a program as they are: no shell ever reads them.
TEST_F(FileBuiltinTest, ProgramsParametersAndEnvironment) {
  EXPECT_EQ(CallReal("execute_program", {Str("touch"), Str("\"a;touch b\" \"$(touch c)\""), Num(1)}), 0);
  EXPECT_TRUE(Exists(game + "/a;touch b"));
  EXPECT_TRUE(Exists(game + "/$(touch c)"));
  EXPECT_FALSE(Exists(game + "/b"));
  EXPECT_FALSE(Exists(game + "/c"));
  EXPECT_EQ(CallReal("execute_program", {Str("/no/such/program"), Str(""), Num(1)}), -1);
  const std::vector<std::string> params = {"-game", "data.win"};
  File_SetParameterSource(&params);
  EXPECT_EQ(CallReal("parameter_count"), 2);
  EXPECT_EQ(CallText("parameter_string", {Num(1)}), "data.win");
  EXPECT_EQ(CallText("parameter_string", {Num(2)}), "");
  EXPECT_EQ(CallText("parameter_string", {Num(-1)}), "");
  File_SetParameterSource(nullptr);
  setenv("RUNNER_IO_TEST", "value", 1);
  EXPECT_EQ(CallText("environment_get_variable", {Str("RUNNER_IO_TEST")}), "value");
  EXPECT_EQ(CallText("environment_get_variable", {Str("RUNNER_IO_TEST_UNSET")}), "");
}

TEST_F(FileBuiltinTest, UnzipWritesOnlyInsideTheDestination) {
  WriteFile(save + "/keep", "");
  std::string zip = save + "/pack.zip";
  Python(
      "import zipfile, stat\n"
      "z = zipfile.ZipFile(r'" + zip + "', 'w')\n"
      "z.writestr('plain.txt', 'hello')\n"
      "z.writestr('nested/deep/x.txt', 'x')\n"
      "z.writestr('empty.txt', '')\n"
      "z.writestr('folder/', '')\n"
      "z.writestr('../escape.txt', 'bad')\n"
      "z.writestr(r'" + root + "/abs.txt', 'bad')\n"
      "z.writestr('sub/../../escape2.txt', 'bad')\n"
      "z.writestr('Case.txt', 'upper')\n"
      "z.writestr('case.txt', 'lower')\n"
      "link = zipfile.ZipInfo('link')\n"
      "link.create_system = 3\n"
      "link.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
      "z.writestr(link, '/etc')\n"
      "z.close()\n");
  // The count is that of the archive's entries: the folder, the three
  // names that climb out and the link count as the written files do.
  EXPECT_EQ(CallReal("zip_unzip", {Str("pack.zip"), Str("out")}), 10);
  std::string out = save + "/out";
  EXPECT_EQ(ReadFile(out + "/plain.txt"), "hello");
  EXPECT_EQ(ReadFile(out + "/nested/deep/x.txt"), "x");
  EXPECT_TRUE(Exists(out + "/empty.txt"));
  EXPECT_EQ(ReadFile(out + "/empty.txt"), "");
  EXPECT_EQ(ReadFile(out + "/Case.txt"), "upper");
  EXPECT_EQ(ReadFile(out + "/case.txt"), "lower");
  EXPECT_FALSE(Exists(out + "/link"));
  EXPECT_FALSE(Exists(save + "/escape.txt"));
  EXPECT_FALSE(Exists(save + "/escape2.txt"));
  EXPECT_FALSE(Exists(root + "/abs.txt"));  // an absolute name, outside the destination
  // Each entry left out is named once, with the reason.
  for (const std::string& refused :
       {std::string("'../escape.txt': its name leads outside the folder"),
        "'" + root + "/abs.txt': its name leads outside the folder",
        std::string("'sub/../../escape2.txt': its name leads outside the folder"),
        std::string("'link': it is a symbolic link")}) {
    EXPECT_EQ(capture_.ReportCount("UNZIP: not writing entry " + refused + "\n"), 1u) << refused;
  }
  EXPECT_EQ(capture_.ReportCount("UNZIP: not writing entry"), 4u) << capture_.Reports();
  EXPECT_EQ(CallReal("zip_unzip", {Str("missing.zip"), Str("out")}), 0);

  // A link already in the destination does not lead the files out.
  ASSERT_EQ(symlink(root.c_str(), (out + "/away").c_str()), 0);
  Python("import zipfile\nz = zipfile.ZipFile(r'" + zip + "', 'w')\nz.writestr('away/x.txt', 'bad')\n"
         "z.writestr('away/new/y.txt', 'bad')\nz.close()\n");
  EXPECT_EQ(CallReal("zip_unzip", {Str("pack.zip"), Str("out")}), 2);
  EXPECT_FALSE(Exists(root + "/x.txt"));
  EXPECT_FALSE(Exists(root + "/new"));
  for (const char* refused : {"away/x.txt", "away/new/y.txt"}) {
    EXPECT_EQ(capture_.ReportCount(std::string("UNZIP: not writing entry '") + refused +
                                   "': a link on its path leads outside the folder\n"),
              1u)
        << refused;
  }
}

// A name the save area refuses for a link on its path that leads outside
// it, or for its length, is refused once with a line that says why, and
// nothing outside changes: saves, deletes and folder removals alike.
TEST_F(FileBuiltinTest, SaveAreaRefusalsThroughLinksAndLongNamesSayWhy) {
  const std::string outside = root + "/outside";
  WriteFile(outside + "/victim.txt", "v");
  WriteFile(outside + "/folder/inner.txt", "i");
  std::filesystem::create_directories(save);
  ASSERT_EQ(symlink(outside.c_str(), (save + "/out").c_str()), 0);
  const std::string linked = "': a link on its path leads outside '" + save + "' or nowhere\n";
  const std::string longName(2100, 'n');
  const std::string tooLong = "': its path is longer than 2047 bytes\n";
  const double buffer = CallReal("buffer_create", {Num(4), Num(BUFFER_GROW), Num(1)});
  struct Case {
    const char* name;
    std::string file;
    std::string reason;
    int mode;  // file_bin_open's second argument
  } cases[] = {
      {"buffer_save", "out/new.bin", linked, 0},
      {"file_text_open_write", "out/new.txt", linked, 0},
      {"file_bin_open", "out/new.dat", linked, 1},
      {"file_bin_open", "out/victim.txt", linked, 2},
      {"file_delete", "out/victim.txt", linked, 0},
      {"directory_destroy", "out/folder", linked, 0},
      {"buffer_save", longName, tooLong, 0},
      {"file_text_open_write", longName, tooLong, 0},
      {"file_bin_open", longName, tooLong, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.file.substr(0, 40));
    const std::string line = "Error! not allowing save with filename '" + save + "/" + c.file + c.reason;
    const size_t before = capture_.ReportCount("Error! not allowing save"), lineBefore = capture_.ReportCount(line);
    const std::string name = c.name;
    RValue result = name == "buffer_save"     ? Call(c.name, {Num(buffer), Str(c.file.c_str())})
                    : name == "file_bin_open" ? Call(c.name, {Str(c.file.c_str()), Num(c.mode)})
                                              : Call(c.name, {Str(c.file.c_str())});
    if (name != "buffer_save") {
      EXPECT_LE(result.val, 0);  // no file, folder or handle
    }
    RValue_Release(&result);
    EXPECT_EQ(capture_.ReportCount(line), lineBefore + 1);
    EXPECT_EQ(capture_.ReportCount("Error! not allowing save"), before + 1) << capture_.Reports();
  }
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "v");
  EXPECT_EQ(ReadFile(outside + "/folder/inner.txt"), "i");
  EXPECT_FALSE(Exists(outside + "/new.bin"));
  EXPECT_FALSE(Exists(outside + "/new.txt"));
}

TEST_F(FileBuiltinTest, AnUnzipEntryThatFailsLeavesTheFileItWouldReplaceWhole) {
  WriteFile(save + "/out/plain.txt", "the old file");
  std::string zip = save + "/pack.zip";
  // One stored entry whose bytes no longer match their check sum.
  Python("import zipfile\n"
         "z = zipfile.ZipFile(r'" + zip + "', 'w', zipfile.ZIP_STORED)\n"
         "z.writestr('plain.txt', 'hello world ' * 100)\n"
         "z.close()\n"
         "data = bytearray(open(r'" + zip + "', 'rb').read())\n"
         "data[data.index(b'hello world') + 600] ^= 1\n"
         "open(r'" + zip + "', 'wb').write(data)\n");
  // The count is still the archive's entries.
  EXPECT_EQ(CallReal("zip_unzip", {Str("pack.zip"), Str("out")}), 1);
  EXPECT_EQ(ReadFile(save + "/out/plain.txt"), "the old file");
  size_t names = 0;
  for (const auto& e : std::filesystem::directory_iterator(save + "/out")) names += e.is_regular_file() ? 1 : 100;
  EXPECT_EQ(names, 1u);  // no temporary file left beside it
}

// The zip library is not linked: the first unzip loads it. A process loads it
// once, so this is watched in a process of its own that runs only this test.
TEST_F(FileBuiltinTest, TheFirstUnzipLoadsTheZipLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (dlopen("libzip.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(1);
        CallReal("zip_unzip", {Str("missing.zip"), Str("out")});
        _exit(dlopen("libzip.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Built-ins whose file cannot be written (its folder's place is taken by a
// plain file, which stops root too) keep the old file, say which file and
// why on a line of its own, and give their failure answer where they have
// one.
TEST_F(FileBuiltinTest, FilesThatCannotBeWrittenAreReportedWithTheReason) {
  WriteFile(save + "/blocked", "a plain file where a folder is wanted");
  WriteFile(game + "/shipped.txt", "s");
  const std::string line = "WARNING: " + save + "/blocked/%s could not be written: Not a directory\n";
  auto reported = [&](const char* name) {
    char expected[512];
    std::snprintf(expected, sizeof expected, line.c_str(), name);
    return capture_.ReportCount(expected);
  };
  EXPECT_EQ(CallReal("file_copy", {Str("shipped.txt"), Str("blocked/copy.txt")}), -1);
  EXPECT_EQ(reported("copy.txt"), 1u);
  const double buffer = CallReal("buffer_create", {Num(4), Num(BUFFER_GROW), Num(1)});
  Call("buffer_save", {Num(buffer), Str("blocked/buffer.bin")});
  EXPECT_EQ(reported("buffer.bin"), 1u);
  const double file = CallReal("file_text_open_write", {Str("blocked/text.txt")});
  Call("file_text_write_string", {Num(file), Str("line")});
  Call("file_text_close", {Num(file)});
  EXPECT_EQ(reported("text.txt"), 1u);
  EXPECT_EQ(ReadFile(save + "/blocked"), "a plain file where a folder is wanted");
}
