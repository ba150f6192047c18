// An open memory log for the length of a test: the log writes to a file of
// the test's own, the calling thread keeps allocation tags, and the script
// hooks and the name hash may be replaced. Everything is put back (and the log
// closed) when the session ends. Also a reader of the log's records.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_log.h"
#include "core/threads.h"

namespace memlog {

// One record of the log file.
struct Record {
  std::string tag;
  std::string payload;

  uint32_t Word(size_t i) const {
    uint32_t v = 0;
    if (payload.size() >= 4 * (i + 1)) {
      for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(payload[4 * i + b]);
    }
    return v;
  }
  // The block address of ALLC and FREE (8 bytes: high word, low word).
  uint64_t Address() const { return (uint64_t{Word(0)} << 32) | Word(1); }
  uint32_t Size() const { return Word(2); }
  int32_t TagIndex() const { return static_cast<int32_t>(Word(4)); }
  uint32_t Depth() const { return Word(5); }
  // Position pair i of an ALLC: {name index, line}.
  int32_t PairName(size_t i) const { return static_cast<int32_t>(Word(6 + 2 * i)); }
  int32_t PairLine(size_t i) const { return static_cast<int32_t>(Word(7 + 2 * i)); }
};

inline uint64_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The records of a log file's bytes; `complete` is cleared when the bytes end
// inside a record.
inline std::vector<Record> ParseRecords(const std::string& bytes, bool* complete = nullptr) {
  std::vector<Record> records;
  size_t at = 0;
  if (complete) *complete = true;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) {
      if (complete) *complete = false;
      break;
    }
    uint32_t length = 0;
    for (int b = 3; b >= 0; --b) length = (length << 8) | static_cast<uint8_t>(bytes[at + 4 + b]);
    if (bytes.size() - at - 8 < length) {
      if (complete) *complete = false;
      break;
    }
    records.push_back({bytes.substr(at, 4), bytes.substr(at + 8, length)});
    at += 8 + length;
  }
  return records;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Session {
 public:
  // Opens the log on a file in the test's temporary folder.
  Session() : Session("-memlog " + DefaultPath()) {}
  explicit Session(const std::string& commandLine) {
    savedHooks_ = MemoryLog_ScriptHooks();
    savedSlot_ = g_MemTlsIndex;
    slot_ = TLS_Alloc();
    g_MemTlsIndex = slot_;
    TLS_SetValue(slot_, reinterpret_cast<void*>(1));
    // Whatever the run wired: a test states what the script layer tells.
    MemoryLog_SetScriptHooks({});
    opened_ = MemoryLog_OpenFromCommandLine(commandLine.c_str());
  }
  ~Session() {
    MemoryLog_Close();
    MemoryLog_SetNameHash(nullptr);
    MemoryLog_SetScriptHooks(savedHooks_);
    g_MemTlsIndex = savedSlot_;
    TLS_Free(slot_);
    std::remove(DefaultPath().c_str());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Opened() const { return opened_; }
  static std::string DefaultPath() {
    return ::testing::TempDir() + "memory_log_" + std::to_string(::getpid()) + ".bin";
  }
  void Hooks(const MemoryLogScriptHooks& hooks) { MemoryLog_SetScriptHooks(hooks); }
  void NameHash(MemoryLogNameHash hash) { MemoryLog_SetNameHash(hash); }

  // Everything logged so far (flushed first).
  std::vector<Record> Records(bool* complete = nullptr) {
    MemoryManager_FlushLog();
    return ParseRecords(ReadBytes(DefaultPath()), complete);
  }

 private:
  bool opened_ = false;
  uint32_t slot_ = TLS_OUT_OF_INDEXES;
  uint32_t savedSlot_ = TLS_OUT_OF_INDEXES;
  MemoryLogScriptHooks savedHooks_{};
};

// The log's names by index, in the order of their NAME records.
inline std::vector<std::string> Names(const std::vector<Record>& records) {
  std::vector<std::string> names;
  for (const Record& r : records)
    if (r.tag == "NAME") names.push_back(r.payload);
  return names;
}

}  // namespace memlog
