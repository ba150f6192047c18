// The memory log: the records of allocations, frees and events, the names
// they refer to, the allocation tags and script positions, the limits of a
// record, and the file it reaches (opening, per-megabyte appends, exit).
#include "core/memory_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "memory_log_session.h"
#include "run_settings_builder.h"
#include "string_console.h"

namespace fs = std::filesystem;
using memlog::AddressOf;
using memlog::Record;
using memlog::Session;

namespace {

// The records after the last EVNT record carrying `mark`.
std::vector<Record> After(const std::vector<Record>& records, const std::string& mark) {
  size_t start = records.size();
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].tag == "EVNT" && records[i].payload == mark) start = i + 1;
  return std::vector<Record>(records.begin() + static_cast<std::ptrdiff_t>(start), records.end());
}

// The first record of the kind for the address, or null.
const Record* Find(const std::vector<Record>& records, const std::string& tag, const void* p) {
  for (const Record& r : records)
    if (r.tag == tag && r.Address() == AddressOf(p)) return &r;
  return nullptr;
}

// The text a name index stands for, "" for -1 or an undefined index.
std::string NameAt(const std::vector<Record>& records, int32_t index) {
  const std::vector<std::string> names = memlog::Names(records);
  return index >= 0 && static_cast<size_t>(index) < names.size() ? names[index] : "";
}

// --- opening ---

TEST(MemoryLogOpenTest, TheOptionNamesTheFileUpToTheNextBlank) {
  const std::string dir = ::testing::TempDir() + "memlog_open_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    std::string commandLine;  // {dir} stands for the folder
    bool opens;
    std::string file;         // the file made, in the folder
  };
  const Case cases[] = {
      {"runner -memlog {dir}/a.bin", true, "a.bin"},
      {"runner -memlog {dir}/b.bin -headless -game x", true, "b.bin"},
      {"runner -game x -memlog {dir}/c.bin", true, "c.bin"},
      {"runner -game x", false, ""},
      {"runner -memlog", false, ""},
      {"runner -memlogfile {dir}/d.bin", false, ""},
  };
  for (const Case& c : cases) {
    std::string line = c.commandLine;
    if (size_t at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The file exists with old content: it is made empty again.
    if (c.opens) std::ofstream(dir + "/" + c.file) << "old content";
    {
      const uint8_t before = g_MemLogOpen;
      Session session(line);
      EXPECT_EQ(session.Opened(), c.opens) << line;
      EXPECT_EQ(g_MemLogOpen != 0, c.opens) << line;
      if (c.opens) {
        EXPECT_EQ(fs::file_size(dir + "/" + c.file), 0u) << line;
        void* p = MM_Alloc(24);
        MM_Free(p);
      }
      EXPECT_EQ(before, 0);
    }
    // Only the named file is there (without the option: nothing at all).
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir)) made.push_back(e.path().filename().string());
    EXPECT_EQ(made, c.opens ? std::vector<std::string>{c.file} : std::vector<std::string>{}) << line;
    if (c.opens) {
      EXPECT_GT(fs::file_size(dir + "/" + c.file), 0u) << "records reach the file at the close";
    }
  }
  fs::remove_all(dir);
}

// --- block records ---

TEST(MemoryLogTest, AnUntaggedAllocationOutsideScriptHasNoTagAndNoDepth) {
  Session session;
  ASSERT_TRUE(session.Opened());
  MemoryManager_LogEvent("begin");
  void* small = MM_Alloc(40);
  void* large = MM_AllocClear(1000);
  MM_Free(small);
  MM_Free(large);
  const std::vector<Record> records = After(session.Records(), "begin");
  struct Expect {
    const void* p;
    uint32_t size;
  };
  for (const Expect& e : {Expect{small, 40}, Expect{large, 1000}}) {
    const Record* allc = Find(records, "ALLC", e.p);
    ASSERT_NE(allc, nullptr) << e.size;
    EXPECT_EQ(allc->payload.size(), 24u);
    EXPECT_EQ(allc->Size(), e.size);
    EXPECT_EQ(allc->Word(3), 0u);
    EXPECT_EQ(allc->TagIndex(), -1);
    EXPECT_EQ(allc->Depth(), 0u);
    const Record* free = Find(records, "FREE", e.p);
    ASSERT_NE(free, nullptr) << e.size;
    EXPECT_EQ(free->payload.size(), 8u);
    EXPECT_GT(free, allc);
  }
}

TEST(MemoryLogTest, AllocationOfSizeZeroAndFreeOfNullWriteNothing) {
  Session session;
  MemoryManager_LogEvent("begin");
  EXPECT_EQ(MM_Alloc(0), nullptr);
  MM_Free(nullptr);
  MemoryManager_LogEvent("end");
  const std::vector<Record> records = After(session.Records(), "begin");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].payload, "end");
}

// A resize that moves a block reads as the new block made and the old one
// freed; one resized where it lies still reads as live with its new size.
TEST(MemoryLogTest, ResizesReadAsNewBlocksAndFrees) {
  Session session;
  MemoryManager_LogEvent("begin");
  void* pool = MM_Alloc(10);
  void* moved = MemoryManager_Realloc(pool, 40, __FILE__, __LINE__);
  void* large = MM_Alloc(300);
  void* grown = MemoryManager_Grow(large, 5000, 300, __FILE__, __LINE__);
  const std::vector<Record> records = After(session.Records(), "begin");
  // Replay: address -> size of the live blocks.
  std::map<uint64_t, uint32_t> live;
  for (const Record& r : records) {
    EXPECT_NE(r.tag, "REAL");
    if (r.tag == "ALLC") live[r.Address()] = r.Size();
    if (r.tag == "FREE") live.erase(r.Address());
  }
  ASSERT_NE(pool, moved);
  EXPECT_EQ(live.count(AddressOf(pool)), 0u);
  EXPECT_EQ(live[AddressOf(moved)], 40u);
  if (grown != large) {
    EXPECT_EQ(live.count(AddressOf(large)), 0u);
  }
  EXPECT_EQ(live[AddressOf(grown)], 5000u);
  MM_Free(moved);
  MM_Free(grown);
}

// --- tags and names ---

TEST(MemoryLogTest, TheStringCopyTagIsNamedOnceBeforeItsFirstUse) {
  Session session;
  MemoryManager_LogEvent("begin");
  char* first = VM_DuplicateString("some text");
  char* second = VM_DuplicateString("other text");
  const std::vector<Record> all = session.Records();
  const std::vector<Record> records = After(all, "begin");
  const Record* a = Find(records, "ALLC", first);
  const Record* b = Find(records, "ALLC", second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(NameAt(all, a->TagIndex()), "string copy");
  EXPECT_EQ(b->TagIndex(), a->TagIndex());
  // Its one NAME record comes right before the first ALLC under it.
  int named = 0;
  for (const Record& r : records) named += r.tag == "NAME" && r.payload == "string copy";
  EXPECT_EQ(named, 1);
  ASSERT_GT(a, records.data());
  EXPECT_EQ(a[-1].tag, "NAME");
  EXPECT_EQ(a[-1].payload, "string copy");
  MM_Free(first);
  MM_Free(second);
}

// The innermost tag names an allocation; past 31 tags the 31st stands for
// the deeper ones; popped back to none there is no tag.
TEST(MemoryLogTest, TheInnermostKeptTagNamesAnAllocation) {
  Session session;
  std::vector<std::string> tags;
  for (int i = 1; i <= 33; ++i) tags.push_back("tag " + std::to_string(i));
  struct Case {
    int depth;
    std::string expected;  // "" : no tag
  };
  const Case cases[] = {{1, "tag 1"}, {2, "tag 2"}, {31, "tag 31"}, {32, "tag 31"}, {33, "tag 31"}, {0, ""}};
  for (const Case& c : cases) {
    for (int i = 0; i < c.depth; ++i) EXPECT_EQ(MemoryManager_PushTag(tags[i].c_str()), i + 1);
    void* p = MM_Alloc(16);
    for (int i = 0; i < c.depth; ++i) MemoryManager_PopTag();
    const std::vector<Record> records = session.Records();
    const Record* r = nullptr;
    for (const Record& each : records)
      if (each.tag == "ALLC" && each.Address() == AddressOf(p)) r = &each;  // the latest
    ASSERT_NE(r, nullptr) << c.depth;
    if (c.expected.empty()) {
      EXPECT_EQ(r->TagIndex(), -1);
    } else {
      EXPECT_EQ(NameAt(records, r->TagIndex()), c.expected) << c.depth;
    }
    MM_Free(p);
  }
}

// The built-in being called names an allocation before any tag.
TEST(MemoryLogTest, TheBuiltinBeingCalledComesBeforeTheTag) {
  Session session;
  session.Hooks({[]() -> const char* { return "string_repeat"; }, nullptr});
  MemoryManager_PushTag("Array Set Value");
  void* p = MM_Alloc(16);
  MemoryManager_PopTag();
  const std::vector<Record> records = session.Records();
  const Record* r = Find(records, "ALLC", p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(NameAt(records, r->TagIndex()), "string_repeat");
  MM_Free(p);
}

// Names are kept by text: names whose hashes collide get indexes of their
// own, a name met again gets its first index, and a caller's text that
// changes later does not change the name kept.
TEST(MemoryLogTest, NamesAreFiledByTheirText) {
  for (const bool collide : {true, false}) {
    SCOPED_TRACE(collide ? "every hash the same" : "MurmurHash3");
    Session session;
    if (collide) session.NameHash([](const char*) { return 0x80000005u; });
    // Twice each, enough names for the table to grow several times.
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back("name " + std::to_string(i * 7919));
    std::vector<void*> blocks;
    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : texts) {
        std::string caller = text;  // the caller's buffer, changed after use
        MemoryManager_PushTag(caller.c_str());
        blocks.push_back(MM_Alloc(8));
        MemoryManager_PopTag();
        caller.assign(caller.size(), 'z');
        expected.push_back(text);
      }
    }
    const std::vector<Record> records = session.Records();
    // Each name once, as a model would number them: in order of first use.
    EXPECT_EQ(memlog::Names(records), texts);
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Record* r = nullptr;
      for (const Record& each : records)
        if (each.tag == "ALLC" && each.Address() == AddressOf(blocks[i])) r = &each;
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(NameAt(records, r->TagIndex()), expected[i]) << i;
    }
    for (void* p : blocks) MM_Free(p);
  }
}

// Only the thread that keeps tags records them and script positions.
TEST(MemoryLogTest, OtherThreadsRecordNoTagAndNoDepth) {
  Session session;
  static const MemoryLogPosition kWhere[] = {{"gml_Script_maker", 7}};
  session.Hooks({nullptr, [](MemoryLogPosition* out, uint32_t capacity) -> uint32_t {
                   if (capacity > 0) out[0] = kWhere[0];
                   return 1;
                 }});
  MemoryManager_PushTag("main thread tag");
  void* mine = MM_Alloc(16);
  void* theirs = nullptr;
  int32_t pushed = -1;
  std::thread other([&] {
    pushed = MemoryManager_PushTag("other thread tag");
    theirs = MM_Alloc(16);
    MemoryManager_PopTag();
  });
  other.join();
  MemoryManager_PopTag();
  const std::vector<Record> records = session.Records();
  EXPECT_EQ(pushed, 0);
  const Record* a = Find(records, "ALLC", mine);
  const Record* b = Find(records, "ALLC", theirs);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(NameAt(records, a->TagIndex()), "main thread tag");
  EXPECT_EQ(a->Depth(), 1u);
  EXPECT_EQ(b->TagIndex(), -1);
  EXPECT_EQ(b->Depth(), 0u);
  EXPECT_EQ(b->payload.size(), 24u);
  MM_Free(mine);
  MM_Free(theirs);
}

// --- script positions and the record limit ---

std::vector<MemoryLogPosition> s_Positions;

uint32_t FakePositions(MemoryLogPosition* out, uint32_t capacity) {
  for (uint32_t i = 0; i < s_Positions.size() && i < capacity; ++i) out[i] = s_Positions[i];
  return static_cast<uint32_t>(s_Positions.size());
}

TEST(MemoryLogTest, ScriptPositionsFollowTheFixedPart) {
  Session session;
  session.Hooks({nullptr, FakePositions});
  s_Positions = {{"gml_Script_inner", 12}, {"gml_Object_obj_create_0", -1}, {"gml_Script_inner", 3}};
  void* p = MM_Alloc(16);
  s_Positions.clear();
  const std::vector<Record> records = session.Records();
  const Record* r = Find(records, "ALLC", p);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Depth(), 3u);
  ASSERT_EQ(r->payload.size(), 24u + 3 * 8);
  const std::pair<std::string, int32_t> expected[] = {
      {"gml_Script_inner", 12}, {"gml_Object_obj_create_0", -1}, {"gml_Script_inner", 3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(NameAt(records, r->PairName(i)), expected[i].first) << i;
    EXPECT_EQ(r->PairLine(i), expected[i].second) << i;
  }
  EXPECT_EQ(r->PairName(0), r->PairName(2));
  MM_Free(p);
}

// 24 fixed bytes and 2045 pairs fill the 16384 bytes of a record; pairs
// beyond are dropped with one console line, the depth still counts them.
TEST(MemoryLogTest, ARecordIsCutAt16384Bytes) {
  Session session;
  testsupport::StringConsole console;
  harness::RunSettings settings;
  settings.DebugConsole(&console);
  session.Hooks({nullptr, FakePositions});
  struct Case {
    uint32_t depth;
    size_t payload;
    bool reported;
  };
  const Case cases[] = {{2045, 16384, false}, {2046, 16384, true}, {3000, 16384, true}, {10, 24 + 80, false}};
  for (const Case& c : cases) {
    console.text.clear();
    s_Positions.assign(c.depth, MemoryLogPosition{"gml_Script_deep", 5});
    void* p = MM_Alloc(16);
    s_Positions.clear();
    const std::vector<Record> records = session.Records();
    const Record* r = nullptr;
    for (const Record& each : records)
      if (each.tag == "ALLC" && each.Address() == AddressOf(p)) r = &each;
    ASSERT_NE(r, nullptr) << c.depth;
    EXPECT_EQ(r->payload.size(), c.payload) << c.depth;
    EXPECT_EQ(r->Depth(), c.depth);
    const size_t pairs = (r->payload.size() - 24) / 8;
    EXPECT_EQ(NameAt(records, r->PairName(pairs - 1)), "gml_Script_deep");
    EXPECT_EQ(r->PairLine(pairs - 1), 5);
    EXPECT_EQ(console.text, c.reported ? "block too big (> 16384 bytes)\n" : "") << c.depth;
    MM_Free(p);
  }
}

// --- events ---

TEST(MemoryLogTest, EventsCarryAtMost511Bytes) {
  Session session;
  const std::string long600(600, 'e');
  std::string text600;
  for (int i = 0; i < 600; ++i) text600 += static_cast<char>('a' + i % 26);
  MemoryManager_LogEvent("begin");
  MemoryManager_LogEvent("SwitchRoom to %s", "rm_first");
  MemoryManager_LogEvent("%s", text600.c_str());
  MemoryManager_LogEvent("%s", "");
  const std::vector<Record> records = After(session.Records(), "begin");
  ASSERT_EQ(records.size(), 3u);
  for (const Record& r : records) EXPECT_EQ(r.tag, "EVNT");
  EXPECT_EQ(records[0].payload, "SwitchRoom to rm_first");
  EXPECT_EQ(records[1].payload, text600.substr(0, 511));
  EXPECT_EQ(records[2].payload, "");
}

TEST(MemoryLogTest, NothingIsRecordedWhileTheLogIsClosed) {
  ASSERT_EQ(g_MemLogOpen, 0);
  EXPECT_EQ(MemoryManager_PushTag("closed"), 0);
  MemoryManager_PopTag();
  MemoryManager_LogEvent("closed");
  void* p = MM_Alloc(16);
  MM_Free(p);
  EXPECT_FALSE(fs::exists(Session::DefaultPath()));
}

// --- the file ---

// Records reach the file a megabyte at a time, whole; the rest is kept until
// the close (or exit) writes it.
TEST(MemoryLogTest, TheFileIsAppendedPerMegabyteInWholeRecords) {
  Session session;
  const std::string path = Session::DefaultPath();
  // Each pair of records: ALLC 32 bytes + FREE 16 bytes. The sizes the file
  // had are judged afterwards (reading it now would add records).
  std::vector<uint64_t> sizes;
  sizes.reserve(16);
  uint64_t sizeSeen = 0;
  for (int i = 0; i < 60000; ++i) {
    MM_Free(MM_Alloc(24));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size != sizeSeen && sizes.size() < 16) sizes.push_back(size);
    sizeSeen = size;
  }
  ASSERT_GE(sizes.size(), 2u);  // 60000 x 48 bytes is 2.7 MB
  uint64_t previous = 0;
  for (uint64_t size : sizes) {
    EXPECT_LT(size - previous, 0x100000u);
    EXPECT_GT(size - previous, 0x100000u - 64);
    previous = size;
  }
  MemoryManager_LogEvent("last");
  bool complete = false;
  const std::vector<Record> records = session.Records(&complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(records.back().payload, "last");
  // Every append ended on a record's end.
  std::set<uint64_t> ends;
  uint64_t at = 0;
  for (const Record& r : records) ends.insert(at += 8 + r.payload.size());
  for (uint64_t size : sizes) EXPECT_EQ(ends.count(size), 1u) << "a record was split at " << size;
}

// A process that ends through exit() still has its buffered records in the
// file.
TEST(MemoryLogTest, RecordsBufferedAtExitReachTheFile) {
  const std::string path = ::testing::TempDir() + "memory_log_exit_" + std::to_string(::getpid()) + ".bin";
  std::remove(path.c_str());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!MemoryLog_OpenFromCommandLine(("-memlog " + path).c_str())) ::_exit(2);
    void* p = MM_Alloc(100);
    MemoryManager_LogEvent("before exit %p", p);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  bool complete = false;
  const std::vector<Record> records = memlog::ParseRecords(memlog::ReadBytes(path), &complete);
  EXPECT_TRUE(complete);
  bool found = false;
  for (const Record& r : records) found = found || (r.tag == "EVNT" && r.payload.rfind("before exit", 0) == 0);
  EXPECT_TRUE(found) << records.size() << " records";
  std::remove(path.c_str());
}

}  // namespace
