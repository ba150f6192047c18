// The memory log (see memory_log.h). Everything here is reached under the
// memory manager's lock, so records of different threads never interleave.
// The log's own storage (buffers, the name table and its name copies) comes
// from the C library's heap, never from the memory manager it records.
#include "core/memory_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "core/threads.h"

uint8_t g_MemLogOpen = 0;

namespace {

constexpr size_t kBufferSize = 0x100000;  // the writer's buffer: 1 MB
constexpr size_t kScratchSize = 16384;    // one ALLC or FREE payload at most
constexpr int32_t kMaxTags = 31;
constexpr size_t kEventBytes = 512;       // terminator included
constexpr size_t kMaxFileName = 2047;
constexpr uint32_t kNameTableStart = 8;
// Position pairs that can fit in the scratch behind the 24 fixed bytes.
constexpr uint32_t kMaxPositions = (kScratchSize - 24) / 8;

// ---- the writer ----

char* s_FileName = nullptr;
uint8_t* s_Buffer = nullptr;
size_t s_Used = 0;
// Set once the process is ending: from then on every record goes straight
// to the file, so that frees made by later exit handlers are not lost.
bool s_WriteThrough = false;
bool s_ExitHookSet = false;

void AppendToFile(const uint8_t* bytes, size_t n) {
  if (n == 0 || s_FileName == nullptr) return;
  const int fd = ::open(s_FileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // the bytes are lost without a message
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  ::close(fd);
}

void FlushBuffer() {
  if (s_Buffer == nullptr) return;
  AppendToFile(s_Buffer, s_Used);
  s_Used = 0;
}

// One whole record: never split by a flush between its head and payload.
void WriteRecord(const char tag[4], const void* payload, uint32_t length) {
  if (s_Buffer == nullptr) return;
  uint8_t head[8];
  std::memcpy(head, tag, 4);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  const size_t n = sizeof head + length;
  if (s_Used + n >= kBufferSize) FlushBuffer();
  if (n >= kBufferSize) {
    AppendToFile(head, sizeof head);
    AppendToFile(static_cast<const uint8_t*>(payload), length);
    return;
  }
  std::memcpy(s_Buffer + s_Used, head, sizeof head);
  if (length != 0) std::memcpy(s_Buffer + s_Used + sizeof head, payload, length);
  s_Used += n;
  if (s_WriteThrough) FlushBuffer();
}

// ---- the name table ----
// Open addressing with Robin Hood placement, keyed by the text's hash with
// the top bit cleared. Texts are compared too: names whose hashes collide
// keep indexes of their own.

struct NameEntry {
  char* text;  // own copy; null marks an empty slot
  int32_t index;
  uint32_t hash;
};

NameEntry* s_Names = nullptr;
uint32_t s_NameCapacity = 0;
uint32_t s_NameCount = 0;
int32_t s_NextNameIndex = 0;
MemoryLogNameHash s_NameHash = nullptr;

uint32_t HashOf(const char* text) {
  const uint32_t h = s_NameHash ? s_NameHash(text) : MurmurHash3_String(text);
  return h & 0x7FFFFFFFu;
}

inline uint32_t ProbeDistance(uint32_t slot, uint32_t hash, uint32_t mask) {
  return (slot + mask + 1 - (hash & mask)) & mask;
}

int32_t FindName(const char* text, uint32_t hash) {
  if (s_Names == nullptr) return -1;
  const uint32_t mask = s_NameCapacity - 1;
  uint32_t slot = hash & mask;
  for (uint32_t steps = 0; steps <= mask; ++steps, slot = (slot + 1) & mask) {
    const NameEntry& e = s_Names[slot];
    if (e.text == nullptr || steps > ProbeDistance(slot, e.hash, mask)) return -1;
    if (e.hash == hash && std::strcmp(e.text, text) == 0) return e.index;
  }
  return -1;
}

// Places an entry (the table has room for it).
void PlaceEntry(NameEntry entry) {
  const uint32_t mask = s_NameCapacity - 1;
  uint32_t slot = entry.hash & mask;
  uint32_t distance = 0;
  for (;;) {
    NameEntry& occupant = s_Names[slot];
    if (occupant.text == nullptr) {
      occupant = entry;
      return;
    }
    const uint32_t theirs = ProbeDistance(slot, occupant.hash, mask);
    if (theirs < distance) {
      NameEntry out = occupant;
      occupant = entry;
      entry = out;
      distance = theirs;
    }
    slot = (slot + 1) & mask;
    ++distance;
  }
}

bool GrowNames() {
  const uint32_t capacity = s_NameCapacity == 0 ? kNameTableStart : s_NameCapacity * 2;
  auto* fresh = static_cast<NameEntry*>(std::calloc(capacity, sizeof(NameEntry)));
  if (fresh == nullptr) return false;
  NameEntry* old = s_Names;
  const uint32_t oldCapacity = s_NameCapacity;
  s_Names = fresh;
  s_NameCapacity = capacity;
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[i].text != nullptr) PlaceEntry(old[i]);
  }
  std::free(old);
  return true;
}

void FreeNames() {
  for (uint32_t i = 0; i < s_NameCapacity; ++i) std::free(s_Names[i].text);
  std::free(s_Names);
  s_Names = nullptr;
  s_NameCapacity = 0;
  s_NameCount = 0;
  s_NextNameIndex = 0;
}

// The index of a name, given one (and its NAME record written) when new;
// -1 when the table cannot hold it.
int32_t RegisterName(const char* text) {
  const uint32_t hash = HashOf(text);
  const int32_t found = FindName(text, hash);
  if (found >= 0) return found;
  // Doubled first when the count is past 0.8 of the capacity (truncated):
  // a slot stays empty, so every probe ends.
  if (s_Names == nullptr || s_NameCount > s_NameCapacity * 4 / 5) {
    if (!GrowNames()) return -1;
  }
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return -1;
  std::memcpy(copy, text, length + 1);
  const int32_t index = s_NextNameIndex++;
  PlaceEntry({copy, index, hash});
  ++s_NameCount;
  WriteRecord("NAME", copy, static_cast<uint32_t>(length));
  return index;
}

// ---- the tags ----

const char* s_Tags[kMaxTags];
int32_t s_TagDepth = 0;

bool IsTagThread() {
  return g_MemTlsIndex != TLS_OUT_OF_INDEXES && TLS_GetValue(g_MemTlsIndex) != nullptr;
}

// ---- the record being built ----

uint8_t* s_Scratch = nullptr;
size_t s_ScratchUsed = 0;
bool s_Building = false;  // a record is being built: allocations meanwhile write none
MemoryLogScriptHooks s_ScriptHooks{};
MemoryLogPosition s_Positions[kMaxPositions];

bool s_ReportedTooBig = false;  // once per record

void ScratchAppend(const void* bytes, size_t n) {
  if (s_ScratchUsed + n > kScratchSize) {
    if (!s_ReportedTooBig && g_DebugConsole) g_DebugConsole->Output("block too big (> 16384 bytes)\n");
    s_ReportedTooBig = true;
    return;
  }
  std::memcpy(s_Scratch + s_ScratchUsed, bytes, n);
  s_ScratchUsed += n;
}

void ScratchWord(uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  ScratchAppend(b, 4);
}

// Addresses take 8 bytes: the high 32 bits, then the low 32 bits.
void ScratchAddress(const void* p) {
  const uint64_t a = reinterpret_cast<uintptr_t>(p);
  ScratchWord(static_cast<uint32_t>(a >> 32));
  ScratchWord(static_cast<uint32_t>(a));
}

// Tag index, depth and positions of an ALLC or REAL record.
void ScratchContext() {
  const bool tagThread = IsTagThread();
  int32_t tag = -1;
  uint32_t depth = 0;
  if (tagThread) {
    const char* builtin = s_ScriptHooks.currentBuiltin ? s_ScriptHooks.currentBuiltin() : nullptr;
    if (builtin != nullptr) {
      tag = RegisterName(builtin);
    } else if (s_TagDepth >= 1) {
      // Deeper than the kept tags: the deepest kept one stands for them.
      tag = RegisterName(s_Tags[(s_TagDepth > kMaxTags ? kMaxTags : s_TagDepth) - 1]);
    }
    if (s_ScriptHooks.positions) depth = s_ScriptHooks.positions(s_Positions, kMaxPositions);
  }
  ScratchWord(static_cast<uint32_t>(tag));
  ScratchWord(depth);
  // The scratch holds kMaxPositions pairs; the pairs beyond are dropped
  // (with the console line) while the depth keeps the full count.
  for (uint32_t i = 0; i < depth; ++i) {
    if (i >= kMaxPositions) {
      ScratchWord(0);
      break;
    }
    ScratchWord(static_cast<uint32_t>(RegisterName(s_Positions[i].codeName ? s_Positions[i].codeName : "")));
    ScratchWord(static_cast<uint32_t>(s_Positions[i].line));
  }
}

// At exit the buffered records are written: once by an exit handler (which
// runs before the static destructors of what was made after start-up), and
// again as late as the program's own code can run, after which every record
// goes straight to the file.
void FlushAtExit() { MemoryManager_FlushLog(); }

__attribute__((destructor(101))) void FlushAtLastExit() {
  if (!g_MemLogOpen) return;
  MemoryManager_RunLocked(
      [](void*) {
        FlushBuffer();
        s_WriteThrough = true;
      },
      nullptr);
}

// The command line as one text: the words joined by single blanks.
char* ReadCommandLine() {
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t capacity = 4096, length = 0;
  auto* text = static_cast<char*>(std::malloc(capacity + 1));
  while (text != nullptr) {
    if (length == capacity) {
      capacity *= 2;
      auto* grown = static_cast<char*>(std::realloc(text, capacity + 1));
      if (grown == nullptr) {
        std::free(text);
        text = nullptr;
        break;
      }
      text = grown;
    }
    const ssize_t n = ::read(fd, text + length, capacity - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  if (text == nullptr) return nullptr;
  // Words end in NUL; the last one's terminator is dropped.
  if (length > 0 && text[length - 1] == '\0') --length;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\0') text[i] = ' ';
  }
  text[length] = '\0';
  return text;
}

}  // namespace

// ---- entry points ----

bool MemoryLog_OpenFromCommandLine(const char* commandLine) {
  if (g_MemLogOpen || commandLine == nullptr) return false;
  static const char kOption[] = "-memlog ";
  const char* at = std::strstr(commandLine, kOption);
  if (at == nullptr) return false;
  at += sizeof kOption - 1;
  size_t length = 0;
  while (length < kMaxFileName && at[length] != '\0' && at[length] != ' ') ++length;
  if (length == 0) return false;  // nothing names a file
  s_FileName = static_cast<char*>(std::malloc(length + 1));
  s_Buffer = static_cast<uint8_t*>(std::malloc(kBufferSize));
  if (s_FileName == nullptr || s_Buffer == nullptr) {
    std::free(s_FileName);
    std::free(s_Buffer);
    s_FileName = nullptr;
    s_Buffer = nullptr;
    return false;
  }
  std::memcpy(s_FileName, at, length);
  s_FileName[length] = '\0';
  // Kept as a full path: every append opens the file again, whatever the
  // working folder is by then.
  if (s_FileName[0] != '/') {
    char folder[4096];
    if (::getcwd(folder, sizeof folder) != nullptr) {
      const size_t prefix = std::strlen(folder);
      if (auto* full = static_cast<char*>(std::malloc(prefix + 1 + length + 1))) {
        std::memcpy(full, folder, prefix);
        full[prefix] = '/';
        std::memcpy(full + prefix + 1, s_FileName, length + 1);
        std::free(s_FileName);
        s_FileName = full;
      }
    }
  }
  s_Used = 0;
  s_WriteThrough = false;
  s_TagDepth = 0;
  // Created empty now; records are appended to it.
  const int fd = ::open(s_FileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  if (!s_ExitHookSet) {
    s_ExitHookSet = true;
    std::atexit(FlushAtExit);
  }
  g_MemLogOpen = 1;
  return true;
}

void MemoryManager_OpenLog() {
  if (g_MemLogOpen) return;
  char* line = ReadCommandLine();
  if (line == nullptr) return;
  MemoryLog_OpenFromCommandLine(line);
  std::free(line);
}

void MemoryLog_Close() {
  MemoryManager_RunLocked(
      [](void*) {
        FlushBuffer();
        g_MemLogOpen = 0;
        std::free(s_Buffer);
        std::free(s_FileName);
        std::free(s_Scratch);
        s_Buffer = nullptr;
        s_FileName = nullptr;
        s_Scratch = nullptr;
        s_Used = 0;
        s_ScratchUsed = 0;
        s_WriteThrough = false;
        s_TagDepth = 0;
        FreeNames();
      },
      nullptr);
}

void MemoryManager_FlushLog() {
  if (!g_MemLogOpen) return;
  MemoryManager_RunLocked([](void*) { FlushBuffer(); }, nullptr);
}

int32_t MemoryLog_PushTagOpen(const char* tag) {
  if (!IsTagThread()) return 0;
  ++s_TagDepth;
  if (s_TagDepth <= kMaxTags) s_Tags[s_TagDepth - 1] = tag;
  return s_TagDepth;
}

void MemoryLog_PopTagOpen() {
  if (IsTagThread() && s_TagDepth > 0) --s_TagDepth;
}

void MemoryManager_LogEvent(const char* format, ...) {
  if (!g_MemLogOpen || format == nullptr) return;
  struct Event {
    char text[kEventBytes];
    int length;
  } event;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(event.text, sizeof event.text, format, args);
  va_end(args);
  if (n < 0) return;
  event.length = n < static_cast<int>(kEventBytes) ? n : static_cast<int>(kEventBytes) - 1;
  MemoryManager_RunLocked(
      [](void* context) {
        const auto* e = static_cast<const Event*>(context);
        if (g_MemLogOpen) WriteRecord("EVNT", e->text, static_cast<uint32_t>(e->length));
      },
      &event);
}

void MemoryManager_LogBlock(int32_t kind, const void* oldAddress, const void* newAddress, uint32_t size) {
  if (!g_MemLogOpen || s_Building) return;
  if (kind != MEMLOG_ALLC && kind != MEMLOG_REAL && kind != MEMLOG_FREE) return;
  s_Building = true;
  if (s_Scratch == nullptr) s_Scratch = static_cast<uint8_t*>(std::malloc(kScratchSize));
  if (s_Scratch != nullptr) {
    s_ScratchUsed = 0;
    s_ReportedTooBig = false;
    const char* tag = "FREE";
    if (kind == MEMLOG_FREE) {
      ScratchAddress(oldAddress);
    } else {
      tag = kind == MEMLOG_ALLC ? "ALLC" : "REAL";
      ScratchAddress(newAddress);
      if (kind == MEMLOG_REAL) ScratchAddress(oldAddress);
      ScratchWord(size);
      ScratchWord(0);
      // Names this registers are written before the record itself.
      ScratchContext();
    }
    WriteRecord(tag, s_Scratch, static_cast<uint32_t>(s_ScratchUsed));
  }
  s_Building = false;
}

void MemoryLog_SetScriptHooks(const MemoryLogScriptHooks& hooks) { s_ScriptHooks = hooks; }
const MemoryLogScriptHooks& MemoryLog_ScriptHooks() { return s_ScriptHooks; }

void MemoryLog_SetNameHash(MemoryLogNameHash hash) { s_NameHash = hash; }
