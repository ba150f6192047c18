// Whole runs of a package that saves four kinds of file every step (an ini
// file, a text file, a buffer and a saved game), killed with SIGKILL at many
// moments: after each kill every file is either absent, the whole file an
// earlier step saved or the whole new one, and a later run reads the saved
// game back.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::ReadFile;

// Each step N (from 0) makes the text "begin N PAD end", PAD being 64000
// bytes, and saves it in save.ini (keys text and step of section s),
// save.txt and save.bin, then saves the game in save.sav; it goes on until
// killed, or ends after the step when a file "stop" is in the save area. With
// a file "check" there it saves nothing and loads save.sav instead, printing
// "loaded N PADLENGTH" from the loaded globals ("not loaded" when the load
// did not happen).
const char kSaver[] = R"(format 15
general
  name "KillSave"
  rooms 0
end
global step
global pad
global wait
global text
global handle
code saver_create
    push.i.e -1
    conv.i.v
    pop.v.v global.step
    push.i.e 0
    conv.i.v
    pop.v.v global.wait
    push.i.e 4000
    conv.i.v
    push.s "0123456789abcdef"
    conv.s.v
    call.i string_repeat, 2
    pop.v.v global.pad
    push.s "check"
    conv.s.v
    call.i file_exists, 1
    conv.v.b
    bf done
    push.s "save.sav"
    conv.s.v
    call.i game_load, 1
    popz.v
done:
    exit.i
end
code saver_step
    push.s "check"
    conv.s.v
    call.i file_exists, 1
    conv.v.b
    bf save
    push.v global.step
    push.i.e 0
    conv.i.v
    set.v.v ge
    bf waiting
    push.s "loaded "
    conv.s.v
    push.v global.step
    call.i string, 1
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    push.v global.pad
    call.i string_length, 1
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
waiting:
    push.v global.wait
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.wait
    push.v global.wait
    push.i.e 10
    conv.i.v
    set.v.v lt
    bt still
    push.s "not loaded"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
still:
    exit.i
save:
    push.v global.step
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.step
    push.s "begin "
    conv.s.v
    push.v global.step
    call.i string, 1
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    push.v global.pad
    add.v.v
    push.s " end"
    conv.s.v
    add.v.v
    pop.v.v global.text
    push.s "save.ini"
    conv.s.v
    call.i ini_open, 1
    popz.v
    push.v global.text
    push.s "text"
    conv.s.v
    push.s "s"
    conv.s.v
    call.i ini_write_string, 3
    popz.v
    push.v global.step
    push.s "step"
    conv.s.v
    push.s "s"
    conv.s.v
    call.i ini_write_real, 3
    popz.v
    call.i ini_close, 0
    popz.v
    push.s "save.txt"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v global.handle
    push.v global.text
    push.v global.handle
    call.i file_text_write_string, 2
    popz.v
    push.v global.handle
    call.i file_text_close, 1
    popz.v
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.v global.text
    call.i string_length, 1
    call.i buffer_create, 3
    pop.v.v global.handle
    push.v global.text
    push.i.e 13
    conv.i.v
    push.v global.handle
    call.i buffer_write, 3
    popz.v
    push.s "save.bin"
    conv.s.v
    push.v global.handle
    call.i buffer_save, 2
    popz.v
    push.v global.handle
    call.i buffer_delete, 1
    popz.v
    push.s "save.sav"
    conv.s.v
    call.i game_save, 1
    popz.v
    push.s "stop"
    conv.s.v
    call.i file_exists, 1
    conv.v.b
    bf going
    call.i game_end, 0
    popz.v
going:
    exit.i
end
object obj_saver
  event create 0 saver_create
  event step 0 saver_step
end
room rm_save speed=1000
  instance 0 0 obj_saver
end
)";

constexpr size_t kPadLength = 64000;

std::string Pad() {
  std::string pad;
  while (pad.size() < kPadLength) pad += "0123456789abcdef";
  return pad;
}

// The decimal number at the start of the text (-1 when there is none);
// `rest` gets what follows it.
long LeadingNumber(const std::string& text, std::string* rest) {
  size_t digits = 0;
  while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  *rest = text.substr(digits);
  return digits == 0 ? -1 : std::stol(text.substr(0, digits));
}

// Whether the bytes are the whole text of one step ("" when they are, else
// what is wrong); `step` gets its number.
std::string CheckStepText(const std::string& bytes, long* step) {
  const std::string size = " (" + std::to_string(bytes.size()) + " bytes)";
  std::string rest;
  *step = bytes.rfind("begin ", 0) == 0 ? LeadingNumber(bytes.substr(6), &rest) : -1;
  if (*step < 0) return "no step text at the start" + size;
  if (rest != " " + Pad() + " end") return "a cut or damaged text of step " + std::to_string(*step) + size;
  return "";
}

// The same for the ini file: section s with its two keys (in either order),
// of the same step.
std::string CheckIni(const std::string& bytes) {
  const std::string size = " (" + std::to_string(bytes.size()) + " bytes)";
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return "a line without its end" + size;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() != 3 || lines[0] != "[s]") return "not the section and its two keys" + size;
  if (lines[1].rfind("step=", 0) == 0) std::swap(lines[1], lines[2]);
  const std::string text = "text=\"", step = "step=\"", number = ".000000\"";
  if (lines[1].rfind(text, 0) != 0 || lines[1].back() != '"' || lines[2].rfind(step, 0) != 0)
    return "not the keys text and step" + size;
  std::string rest;
  const long keyStep = LeadingNumber(lines[2].substr(step.size()), &rest);
  if (keyStep < 0 || rest != number) return "a damaged step key" + size;
  long textStep = -1;
  std::string fault = CheckStepText(lines[1].substr(text.size(), lines[1].size() - text.size() - 1), &textStep);
  if (fault.empty() && textStep != keyStep) fault = "the keys are of different steps";
  return fault;
}

// A mark of when the save area or one of its saves last changed (a file
// made, renamed, removed or written); zero while there is nothing.
std::int64_t ChangeStamp(const fs::path& folder) {
  std::int64_t stamp = 0;
  for (const char* name : {"", "save.ini", "save.txt", "save.bin", "save.sav"}) {
    struct stat st;
    if (::stat((folder / name).c_str(), &st) == 0)
      stamp += static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return stamp;
}

struct Worker {
  fs::path data;       // its data home
  fs::path saves;      // its save area
  pid_t pid = -1;
  std::int64_t stamp = 0;  // the change stamp when the run started
  bool saving = false;     // the run has begun to write
  std::chrono::steady_clock::time_point killAt;
  int runs = 0;
  int changed = 0;     // kills after which some file was new
  std::string before;  // the files before the current run
};

class CrashSafeSavesTest : public headless::HeadlessProcessTest {
 protected:
  // Empty when every save file is absent or whole; else the faults.
  static std::string CheckFiles(const fs::path& saves) {
    std::string faults;
    for (const char* name : {"save.txt", "save.bin"}) {
      if (!fs::exists(saves / name)) continue;
      long step = -1;
      const std::string fault = CheckStepText(ReadFile(saves / name), &step);
      if (!fault.empty()) faults += std::string(name) + ": " + fault + "\n";
    }
    if (fs::exists(saves / "save.ini")) {
      const std::string fault = CheckIni(ReadFile(saves / "save.ini"));
      if (!fault.empty()) faults += "save.ini: " + fault + "\n";
    }
    if (fs::exists(saves / "save.sav") && fs::file_size(saves / "save.sav") == 0) faults += "save.sav: empty\n";
    return faults;
  }

  // The four saves' bytes together ("-" for a missing one).
  static std::string Snapshot(const fs::path& saves) {
    std::string all;
    for (const char* name : {"save.ini", "save.txt", "save.bin", "save.sav"})
      all += fs::exists(saves / name) ? ReadFile(saves / name) + "|" : "-|";
    return all;
  }

  // The names in the save area other than the four saves and the flags.
  static std::vector<std::string> Others(const fs::path& saves) {
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(saves)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("save.", 0) != 0 && name != "check" && name != "stop") others.push_back(name);
    }
    return others;
  }

  // Runs the package to its end in the worker's data home; its -output lines.
  std::vector<std::string> RunToEnd(const fs::path& package, Worker& w, const std::string& name) {
    const pid_t pid = Start("-game '" + package.string() + "'", w.data, name, kNoGraphics);
    int status = 0;
    // Bounded: a run that does not end by itself within 30 s is killed.
    for (int i = 0; i < 3000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << name << " did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root_ / (name + ".stderr"));
    return headless::Lines(ReadFile(root_ / (name + ".out")));
  }

  // No OpenGL: the runs start quickly and draw nothing.
  static constexpr const char* kNoGraphics = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json";
};

TEST_F(CrashSafeSavesTest, AKilledRunLeavesEverySaveOldOrNewAndWhole) {
  const fs::path package = BuildPackage(kSaver);
  // Four runs at a time, each in its own data home, ten kills each, at
  // moments spread over the saving that follows the first write of a run
  // (or at start-up, when a run has not written within a generous time).
  constexpr int kWorkers = 4;
  constexpr int kKillsEach = 10;
  constexpr int kMinimumKills = 3;
  std::mt19937 random(56);
  std::uniform_int_distribution<int> delay(0, 300);
  std::vector<Worker> workers(kWorkers);
  for (int i = 0; i < kWorkers; ++i) {
    workers[i].data = root_ / ("data" + std::to_string(i));
    workers[i].saves = workers[i].data / "runner" / "local" / "KillSave";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string faults;
  for (bool busy = true; busy;) {
    busy = false;
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < kWorkers; ++i) {
      Worker& w = workers[i];
      if (w.pid < 0 && w.runs < kKillsEach && now < deadline) {
        w.before = Snapshot(w.saves);
        w.stamp = ChangeStamp(w.saves);
        w.saving = false;
        w.pid = Start("-game '" + package.string() + "'", w.data, "run" + std::to_string(i), kNoGraphics);
        w.killAt = now + std::chrono::seconds(10);
        ++w.runs;
      }
      if (w.pid < 0) continue;
      busy = true;
      if (!w.saving && ChangeStamp(w.saves) != w.stamp) {
        w.saving = true;
        w.killAt = now + std::chrono::milliseconds(delay(random));
      }
      if (now < w.killAt) continue;
      ::kill(w.pid, SIGKILL);
      int status = 0;
      ::waitpid(w.pid, &status, 0);
      w.pid = -1;
      const std::string fault = CheckFiles(w.saves);
      if (!fault.empty())
        faults += "after kill " + std::to_string(w.runs) + " of worker " + std::to_string(i) + ":\n" + fault;
      if (Snapshot(w.saves) != w.before) ++w.changed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(faults, "");

  for (int i = 0; i < kWorkers; ++i) {
    Worker& w = workers[i];
    // A loaded machine may run out of time before every kill: a few kills
    // each, at least one after a save, still show the files survive.
    EXPECT_GE(w.runs, kMinimumKills) << "the time ran out";
    EXPECT_GT(w.changed, 0) << "no kill of worker " << i << " came after a save";
    // The saved game the kills left is read back whole.
    std::ofstream(w.saves / "check") << "";
    const std::vector<std::string> loaded = RunToEnd(package, w, "check" + std::to_string(i));
    ASSERT_EQ(loaded.size(), 1u) << ReadFile(root_ / ("check" + std::to_string(i) + ".out"));
    std::string rest;
    EXPECT_GE(loaded[0].rfind("loaded ", 0) == 0 ? LeadingNumber(loaded[0].substr(7), &rest) : -1, 0) << loaded[0];
    EXPECT_EQ(rest, " " + std::to_string(kPadLength)) << loaded[0];
    fs::remove(w.saves / "check");
    // A run that saves to the end replaces every file and leaves no
    // temporary file behind, not even those of the killed runs.
    std::ofstream(w.saves / "stop") << "";
    RunToEnd(package, w, "last" + std::to_string(i));
    EXPECT_EQ(CheckFiles(w.saves), "");
    long step = -1;
    EXPECT_EQ(CheckStepText(ReadFile(w.saves / "save.txt"), &step), "");
    EXPECT_EQ(step, 0);
    EXPECT_EQ(Others(w.saves), std::vector<std::string>{});
  }
}

// A buffer save past the process's file-size limit fails as a full disk
// does: the run goes on (the signal of the limit is ignored), the save is
// reported with its reason, and its temporary file is removed.
const char kBigSaver[] = R"(format 15
general
  name "BigSave"
  rooms 0
end
code big_create
    push.s "big.bin"
    conv.s.v
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i 1048576
    conv.i.v
    call.i buffer_create, 3
    call.i buffer_save, 2
    popz.v
    push.s "after the save"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
object obj_big
  event create 0 big_create
end
room rm_big
  instance 0 0 obj_big
end
)";

TEST_F(CrashSafeSavesTest, ASavePastTheFileSizeLimitIsReportedAndLeavesNoFile) {
  const fs::path package = BuildPackage(kBigSaver);
  const headless::RunResult r = RunPackage(package, false, std::string(kRunPrefix) + " prlimit --fsize=262144");
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.output.find("big.bin could not be written: File too large"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("after the save"), std::string::npos) << r.output;
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "data"))
    if (e.is_regular_file()) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
