// The profiler. Markers are filed in a call tree whose node 0 is the root:
// a marker opened under another becomes (or finds) a child of that marker's
// node, so the same code called from two places makes two nodes. The time
// the profiler spends opening markers is its own time; it is taken off every
// later start, frame and step time of the frame, so that what is measured is
// the game's time.
#include "script/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/memory_manager.h"
#include "script/code.h"
#include "script/debug_wire.h"
#include "script/function_registry.h"

namespace {

// Measures where frame time goes by keeping a stack of open markers over a tree of nodes.
// Profiler_BeginFrame decides whether the frame is recorded, Profiler_Push finds or adds the node
// and opens a marker, Profiler_Pop adds the elapsed time to that node, and Profiler_EndFrame
// closes the books. The results leave either as text, with nodes of equal key merged, or through
// Profiler_WriteDebugData, which then starts the tree afresh. All of it works on the single
// g_Profiler without locking, so pushes and pops must nest properly.
struct ProfileNode {
  uint32_t key;
  uint64_t calls;
  uint64_t total;
  // Links are indices into the node table, -1 for none, so they stay valid when Grow moves the
  // table.
  int32_t firstChild;
  int32_t nextSibling;
  // Time gathered since the last sample record; AppendSampleRecord writes it out and zeroes it,
  // while total runs on.
  uint32_t frameTime;
};

// An open marker. It holds its node's index so that Profiler_Pop needs no search.
struct ProfileMarker {
  uint32_t type;
  uint32_t id;
  int32_t node;
  // Clock time less the own time spent up to then; comparable only with readings corrected the
  // same way in the same frame.
  int64_t start;
};

struct Profiler {
  // Microseconds spent in Profiler_Push during the current frame; Profiler_BeginFrame sets it back
  // to 0.
  int64_t ownTime = 0;
  ProfileMarker* markers = nullptr;
  int32_t markerCount = 0;
  int32_t markerCapacity = 0;
  ProfileNode* nodes = nullptr;
  int32_t nodeCount = 0;
  int32_t nodeCapacity = 0;
  uint8_t initialised = 0;
  uint8_t enabled = 0;
  uint8_t suspended = 0;
  // Set while a recorded frame runs. Profiler_WriteDebugData sends no data then, since resetting
  // the tree would drop markers still open.
  uint8_t inFrame = 0;
  // Profiler_Init sets exactly one of samplesKept and dumpFile, depending on whether it got a dump
  // path.
  uint8_t samplesKept = 0;
  uint8_t dumpFile = 0;
  char* dumpPath = nullptr;
  // 0 until the first recorded frame ends, which starts the interval.
  int64_t lastDump = 0;
  // Indexed by code index, built by the first dump; an entry without a name stays null.
  char** codeNames = nullptr;
  int32_t codeNameCount = 0;
  int32_t dumpInterval = 0;
  int32_t frames = 0;
  // 0 means that no recorded frame came directly before, so there is no period to measure.
  int64_t frameStart = 0;
  int64_t frameTotal = 0;
  // Sum of start-to-start times, so it also holds what passes between Profiler_EndFrame and the
  // next Profiler_BeginFrame; frameTotal does not.
  int64_t framePeriodTotal = 0;
  int64_t stepStart = 0;
  int64_t stepTotal = 0;
  int64_t lastStep = 0;
  int32_t currentNode = 0;
  uint32_t* samples = nullptr;
  int32_t sampleCapacity = 0;
  // Counts 32-bit words, not records, as does sampleCapacity.
  int32_t sampleCount = 0;
};

Profiler g_Profiler;
// The own time of the previous frame, for the frame tick.
int64_t s_previousOwnTime = 0;
ProfilerHost s_host;

constexpr int32_t kFirstMarkers = 10;
constexpr int32_t kMarkerGrowth = 10;
constexpr int32_t kFirstNodes = 128;
constexpr int32_t kFirstSamples = 32768;
// A dump line is formatted into this many bytes: at most 1021 characters
// are written, the rest of a longer line is cut.
constexpr size_t kLineBuffer = 1024;
constexpr size_t kLineLimit = 1021;

// Indexed by ProfileSectionId, so the order must follow that enum. A surplus name fails to
// compile, but a missing one only leaves a null at the end.
const char* const kSectionNames[PROFILE_SECTION_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision",
    "HandleStep", "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists",
    "HandleAlarm", "HandleMouse", "HandleOther", "ParticleSystem_UpdateAll",
    "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process",
    "RoomSpeedSync", "DoAStep", "RoundTrip", "ProfileCode",
    "TickDebugger", "Start_Frame", "End_Frame",
};

// Platform names by operating-system type.
const char* const kPlatformNames[] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP",
};
constexpr int32_t kPlatformCount = (int32_t)(sizeof kPlatformNames / sizeof kPlatformNames[0]);

// The type takes the top 4 bits and the id the low 28. Section 21 (type 6) gives 0x60000015, which
// KeyWord turns into 600021.
uint32_t MakeKey(uint32_t type, uint32_t id) { return type << 28 | (id & 0x0FFFFFFFu); }
uint32_t KeyType(uint32_t key) { return key >> 28; }
uint32_t KeyId(uint32_t key) { return key & 0x0FFFFFFFu; }
// The marker's number as the debugger reads it.
uint32_t KeyWord(uint32_t key) { return KeyType(key) * 100000u + KeyId(key); }

template <typename T>
T* Grow(T* items, int32_t capacity) {
  // The block may move, so pointers and references into the old array are dead after this; callers
  // hold indices across it.
  return static_cast<T*>(MM_Realloc(items, sizeof(T) * (size_t)capacity));
}

// The node table holding only the root; the marker stack empty; the current
// node the root.
void ResetTree(Profiler& p) {
  p.nodeCount = 1;
  // The root's key 0 equals that of built-in 0. No search compares the root's key, and the dump
  // starts at node 1, so the two don't mix.
  p.nodes[0] = ProfileNode{0, 0, 0, -1, -1, 0};
  p.markerCount = 0;
  p.currentNode = 0;
}

// Appends a node that nothing links to yet; the caller must hang it on a parent or sibling.
int32_t AddNode(Profiler& p, uint32_t key) {
  // Grows with one slot still spare: a table of 128 doubles to 256 when it holds 127 nodes.
  if (p.nodeCount >= p.nodeCapacity - 1) {
    p.nodeCapacity *= 2;
    p.nodes = Grow(p.nodes, p.nodeCapacity);
  }
  int32_t at = p.nodeCount++;
  p.nodes[at] = ProfileNode{key, 0, 0, -1, -1, 0};
  return at;
}

void FreeCodeNames(Profiler& p) {
  for (int32_t i = 0; i < p.codeNameCount; ++i) MM_Free(p.codeNames[i]);
  MM_Free(p.codeNames);
  p.codeNames = nullptr;
  p.codeNameCount = 0;
}

void FreeAll(Profiler& p) {
  MM_Free(p.markers);
  MM_Free(p.nodes);
  MM_Free(p.samples);
  MM_Free(p.dumpPath);
  FreeCodeNames(p);
  // Clears the freed pointers and the initialised flag, so that Profiler_Push and Profiler_Pop see
  // null nodes and return.
  p = Profiler{};
}

// Code-entry names by code index, from the live entries.
void BuildCodeNames(Profiler& p) {
  int32_t count = g_CCodeCount > 0 ? g_CCodeCount : 0;
  p.codeNameCount = count;
  // With no entries the table stays null, so a later dump tries to build it again.
  p.codeNames = count > 0 ? static_cast<char**>(MM_AllocClear(sizeof(char*) * (size_t)count)) : nullptr;
  for (CCode* code = g_CCodeList; code != nullptr; code = code->next) {
    // Entries whose index lies outside the table are passed over, and the first name found for an
    // index wins.
    if (code->index >= 0 && code->index < count && code->name != nullptr && p.codeNames[code->index] == nullptr) {
      p.codeNames[code->index] = MM_CopyText(code->name);
    }
  }
}

// Ids are checked against the table of their type; whatever has no name there falls through to
// "<?>".
std::string MarkerName(const Profiler& p, uint32_t key) {
  const uint32_t type = KeyType(key);
  const uint32_t id = KeyId(key);
  if (type == (uint32_t)PROFILE_SECTION && id < (uint32_t)PROFILE_SECTION_COUNT) {
    char name[256];
    std::snprintf(name, sizeof name, "[%s]", kSectionNames[id]);
    return name;
  }
  if (type == (uint32_t)PROFILE_CODE && id < (uint32_t)p.codeNameCount && p.codeNames[id] != nullptr) {
    return p.codeNames[id];
  }
  if (type == (uint32_t)PROFILE_BUILTIN && g_BuiltinFunctions != nullptr && id < (uint32_t)g_BuiltinFunctionCount) {
    return g_BuiltinFunctions[id].name;
  }
  return "<?>";
}

// One line of the dump: formatted, cut at the line limit, then a newline.
__attribute__((format(printf, 2, 3))) void Line(std::string& out, const char* format, ...) {
  char line[kLineBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, kLineLimit + 1, format, args);
  va_end(args);
  out += line;
  out += '\n';
}

// The sum over all nodes of one key, wherever they sit in the tree.
struct MergedEntry {
  uint32_t key;
  uint64_t calls;
  uint64_t total;
};

// Flattens the tree into one line per key. A node's time includes that of its children, so the
// lines add up to more than the frame time when markers nest.
std::string DumpText(Profiler& p) {
  if (p.codeNames == nullptr) BuildCodeNames(p);
  const float frameMs = (float)p.frameTotal / 1000.0f;
  const float stepMs = (float)p.stepTotal / 1000.0f;
  const float frames = (float)p.frames;
  // No recorded frame: the averages and the per-frame columns are 0.
  const bool anyFrame = p.frames > 0;
  const float averageFrame = anyFrame ? frameMs / frames : 0.0f;
  const float averageStep = anyFrame ? stepMs / frames : 0.0f;

  std::vector<MergedEntry> merged;
  std::unordered_map<uint32_t, size_t> byKey;
  // Starts at 1 because the root is no marker and gathers no time.
  for (int32_t i = 1; i < p.nodeCount; ++i) {
    const ProfileNode& node = p.nodes[i];
    // merged.size() is the position a new entry is about to take; for a key already seen,
    // try_emplace leaves the stored position alone.
    auto [at, added] = byKey.try_emplace(node.key, merged.size());
    if (added) {
      merged.push_back(MergedEntry{node.key, node.calls, node.total});
    } else {
      merged[at->second].calls += node.calls;
      merged[at->second].total += node.total;
    }
  }
  // Largest total first; equal totals keep the order of their first node.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const MergedEntry& a, const MergedEntry& b) { return a.total > b.total; });

  const char* gamePath = s_host.gamePath ? s_host.gamePath() : nullptr;
  const int32_t os = s_host.osType ? s_host.osType() : 0;
  const char* platform = os >= 0 && os < kPlatformCount ? kPlatformNames[os] : "?";

  std::string out;
  // The newline in the format and the one Line adds leave an empty line under the header.
  Line(out, "%s (%s)\n", gamePath ? gamePath : "", platform);
  Line(out, "%-30s %d", "Frame Count:", p.frames);
  Line(out, "%-30s %d", "Frame total ms:", (int32_t)frameMs);
  Line(out, "%-30s %.2f", "Average frame time(ms):", (double)averageFrame);
  Line(out, "%-30s %.2f", "Average step time(ms):", (double)averageStep);
  Line(out, "%s", "");
  Line(out, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
  const float milli = 0.001f;
  for (const MergedEntry& entry : merged) {
    const float total = (float)entry.total;
    const float calls = (float)entry.calls;
    // Microseconds to milliseconds: 6000 over 3 frames and 12 calls prints 2.000 per frame, 0.500
    // per call and 4.000 calls per frame.
    const float perFrame = anyFrame ? total / frames * milli : 0.0f;
    const float perCall = entry.calls > 0 ? total / calls * milli : 0.0f;
    const float callsPerFrame = anyFrame ? calls / frames : 0.0f;
    Line(out, "%-50s %-12.3f %-12.3f %.3f", MarkerName(p, entry.key).c_str(), (double)perFrame, (double)perCall,
         (double)callsPerFrame);
  }
  return out;
}

// Adds one frame's record: frame time, step time and node count, then three words per node unless
// the root stands alone.
void AppendSampleRecord(Profiler& p, int64_t frameTime) {
  const int32_t n = p.nodeCount;
  const int64_t needed = (int64_t)p.sampleCount + 3 * (int64_t)n + 3;
  if (needed > p.sampleCapacity) {
    // Doubles until the record fits: 32760 words used and 5 nodes need 32778, so 32768 becomes
    // 65536.
    int64_t capacity = p.sampleCapacity > 0 ? p.sampleCapacity : kFirstSamples;
    while (capacity < needed) capacity *= 2;
    // The cap keeps the buffer's size in bytes within 32 bits, which the uint32_t length in
    // Profiler_WriteDebugData needs.
    p.sampleCapacity = (int32_t)std::min<int64_t>(capacity, INT32_MAX / 4);
    p.samples = Grow(p.samples, p.sampleCapacity);
    // At the cap the record is dropped before a word of it is written, so the kept records stay
    // whole.
    if (needed > p.sampleCapacity) return;
  }
  uint32_t* at = p.samples + p.sampleCount;
  *at++ = (uint32_t)frameTime;
  *at++ = (uint32_t)p.lastStep;
  *at++ = (uint32_t)n;
  if (n > 1) {
    // Nodes go out in table order because the links are table indices. They share a word, sibling
    // high and child low, with -1 as 0xFFFF: sibling 5 without a child gives 0x0005FFFF.
    for (int32_t i = 0; i < n; ++i) {
      ProfileNode& node = p.nodes[i];
      *at++ = KeyWord(node.key);
      *at++ = node.frameTime;
      node.frameTime = 0;
      *at++ = ((uint32_t)node.nextSibling & 0xFFFFu) << 16 | ((uint32_t)node.firstChild & 0xFFFFu);
    }
  }
  p.sampleCount = (int32_t)(at - p.samples);
}

}  // namespace

const char* Profiler_SectionName(int32_t index) {
  return index >= 0 && index < PROFILE_SECTION_COUNT ? kSectionNames[index] : nullptr;
}

void Profiler_SetHost(const ProfilerHost& host) { s_host = host; }
const ProfilerHost& Profiler_Host() { return s_host; }

void Profiler_Init(const char* dumpPath, int32_t intervalSeconds) {
  Profiler& p = g_Profiler;
  // A second call frees the earlier buffers first; the data recorded so far is lost.
  if (p.initialised) FreeAll(p);
  p = Profiler{};
  p.initialised = 1;
  p.dumpFile = dumpPath != nullptr;
  p.samplesKept = dumpPath == nullptr;
  p.dumpInterval = intervalSeconds;
  p.markerCapacity = kFirstMarkers;
  p.markers = static_cast<ProfileMarker*>(MM_Alloc(sizeof(ProfileMarker) * kFirstMarkers));
  p.nodeCapacity = kFirstNodes;
  p.nodes = static_cast<ProfileNode*>(MM_Alloc(sizeof(ProfileNode) * kFirstNodes));
  ResetTree(p);
  // Stays off even in dump mode until Profiler_BeginFrame turns it on, so recording starts at a
  // frame boundary.
  g_ProfilerEnabled = false;
  s_previousOwnTime = 0;
  if (p.samplesKept) {
    p.sampleCapacity = kFirstSamples;
    p.samples = static_cast<uint32_t*>(MM_Alloc(sizeof(uint32_t) * kFirstSamples));
  } else {
    p.enabled = 1;
    // A bare file name goes into the save area.
    char* folder = Support_ExtractFileDir(dumpPath);
    if (folder[0] == 0) {
      char resolved[LOADSAVE_PATH_MAX];
      LoadSave_ResolveSavePath(resolved, dumpPath);
      p.dumpPath = MM_CopyText(resolved);
    } else {
      p.dumpPath = MM_CopyText(dumpPath);
    }
    MM_Free(folder);
  }
}

// Switching off works at once; switching on waits for the next Profiler_BeginFrame, so no frame is
// measured from its middle.
void Profiler_SetEnabled(bool enabled) {
  g_Profiler.enabled = enabled;
  if (!enabled) g_ProfilerEnabled = false;
}

// Kept apart from enabled, so that ending a suspension brings back whichever state was set.
void Profiler_SetSuspended(bool suspended) {
  g_Profiler.suspended = suspended;
  if (suspended) g_ProfilerEnabled = false;
}

void Profiler_BeginFrame() {
  Profiler& p = g_Profiler;
  if (!p.initialised || !p.enabled || p.suspended) {
    g_ProfilerEnabled = false;
    // Without this, the first frame after a pause would count the whole pause as a frame period.
    p.frameStart = 0;
    return;
  }
  g_ProfilerEnabled = true;
  p.inFrame = 1;
  // Must be saved before the reset on the next line, or the frame tick would read 0.
  s_previousOwnTime = p.ownTime;
  p.ownTime = 0;
  // Drops markers left open when profiling was switched off in mid-frame, as Profiler_PopIfOn
  // skips their pops. The nodes stay and go on adding up.
  p.markerCount = 0;
  p.currentNode = 0;
  const int64_t t = Timing_Time();
  if (p.frameStart != 0) p.framePeriodTotal += t - p.frameStart;
  p.frameStart = t;
}

void Profiler_Push(int32_t type, int32_t id) {
  Profiler& p = g_Profiler;
  if (p.nodes == nullptr) return;
  // Taken before the search so that finding or adding the node counts as own time.
  const int64_t t0 = Timing_Time();
  const uint32_t key = MakeKey((uint32_t)type, (uint32_t)id);
  // The current node's children, then a new last child.
  int32_t last = -1;
  int32_t found = -1;
  for (int32_t child = p.nodes[p.currentNode].firstChild; child >= 0; child = p.nodes[child].nextSibling) {
    if (p.nodes[child].key == key) {
      found = child;
      break;
    }
    last = child;
  }
  if (found < 0) {
    // AddNode may move the table, so parent and last are held as indices and looked up again
    // afterwards.
    const int32_t parent = p.currentNode;
    found = AddNode(p, key);
    if (last < 0) {
      p.nodes[parent].firstChild = found;
    } else {
      p.nodes[last].nextSibling = found;
    }
  }
  p.currentNode = found;
  if (p.markerCount == p.markerCapacity) {
    p.markerCapacity += kMarkerGrowth;
    p.markers = Grow(p.markers, p.markerCapacity);
  }
  ProfileMarker& marker = p.markers[p.markerCount++];
  // The start is 0 for now: the own time it must leave out is known only after the second clock
  // reading.
  marker = ProfileMarker{(uint32_t)type, (uint32_t)id, found, 0};
  const int64_t t1 = Timing_Time();
  p.ownTime += t1 - t0;
  // With 10 of own time before, t0 = 1000 and t1 = 1004, own time becomes 14 and start 990. If a
  // nested push then costs 6 and the pop comes at 1110, it computes 1110 - 20 - 990 = 100, the 106
  // passed less those 6.
  marker.start = t1 - p.ownTime;
}

void Profiler_Pop() {
  Profiler& p = g_Profiler;
  // Pushes and pops pair within a frame; a pop with nothing open does nothing.
  if (p.nodes == nullptr || p.markerCount == 0) return;
  // Read before the bookkeeping, so that updating the node isn't charged to the marker being
  // closed.
  const int64_t t = Timing_Time() - p.ownTime;
  const ProfileMarker& marker = p.markers[--p.markerCount];
  // Held in 32 bits, enough for about 71 minutes in a single marker.
  const uint32_t elapsed = (uint32_t)(t - marker.start);
  ProfileNode& node = p.nodes[marker.node];
  // Counted on closing, so a marker dropped by Profiler_BeginFrame adds neither a call nor time.
  node.calls += 1;
  node.total += elapsed;
  node.frameTime += elapsed;
  p.currentNode = p.markerCount > 0 ? p.markers[p.markerCount - 1].node : 0;
}

void Profiler_BeginStep() {
  Profiler& p = g_Profiler;
  // Read before the push; the push's cost enters ownTime and so cancels out in Profiler_EndStep.
  // Both calls must fall in the same frame, as ownTime restarts with each.
  p.stepStart = Timing_Time() - p.ownTime;
  p.lastStep = 0;
  Profiler_Push(PROFILE_SECTION, kSection_DoAStep);
}

void Profiler_EndStep() {
  // Closes the innermost marker, so those opened within the step must be closed by now.
  Profiler_Pop();
  Profiler& p = g_Profiler;
  const int64_t step = Timing_Time() - p.ownTime - p.stepStart;
  p.stepTotal += step;
  p.lastStep = step;
}

void Profiler_EndFrame() {
  Profiler& p = g_Profiler;
  // Cleared before the early return, so that a frame switched off midway doesn't block later
  // debugger replies.
  p.inFrame = 0;
  if (!g_ProfilerEnabled || !p.initialised) return;
  p.frames += 1;
  // frameStart needs no correction, as own time was 0 when it was read.
  const int64_t frameTime = Timing_Time() - p.ownTime - p.frameStart;
  p.frameTotal += frameTime;
  if (p.samplesKept) AppendSampleRecord(p, frameTime);
  // An interval of 0 or less leaves only the dump made by Profiler_Finish.
  if (p.dumpFile && p.dumpInterval > 0) {
    const int64_t now = Timing_Time();
    if (p.lastDump == 0) {
      p.lastDump = now;
    } else if (now - p.lastDump > (int64_t)p.dumpInterval * 1000000) {
      // Nothing is reset here, so each periodic dump covers the run so far and not just the last
      // interval.
      Profiler_WriteDump();
      p.lastDump = now;
    }
  }
}

int64_t Profiler_PreviousOwnTime() { return s_previousOwnTime; }

void Profiler_WriteDebugData(DebugWriter& reply) {
  Profiler& p = g_Profiler;
  // In these cases the block is a single 0 in place of the frame count.
  if (!p.initialised || p.inFrame || p.frames == 0) {
    reply.I32(0);
    return;
  }
  reply.I32(p.frames);
  reply.F32((float)p.frameTotal / 1000.0f);
  reply.F32((float)p.stepTotal / 1000.0f);
  reply.F32((float)p.framePeriodTotal / 1000.0f);
  reply.I32(p.nodeCount);
  if (p.nodeCount > 1) {
    for (int32_t i = 0; i < p.nodeCount; ++i) {
      const ProfileNode& node = p.nodes[i];
      reply.U32(KeyWord(node.key));
      reply.U32((uint32_t)node.calls);
      reply.U32((uint32_t)node.total);
      reply.I32(node.firstChild);
      reply.I32(node.nextSibling);
    }
  }
  if (p.samplesKept) {
    reply.U32(1);
    // The length is in bytes, four to a sample word.
    reply.Raw(p.samples, (uint32_t)p.sampleCount * 4u);
    // The buffer keeps its capacity and is filled again from the front.
    p.sampleCount = 0;
  } else {
    reply.U32(0);
  }
  // The next reply carries the frames from here on.
  p.frames = 0;
  p.frameTotal = 0;
  p.stepTotal = 0;
  p.framePeriodTotal = 0;
  // Comes after the nodes have been written; the table keeps its size, and the new tree numbers
  // its nodes from 1 again.
  ResetTree(p);
}

void Profiler_WriteDump() {
  Profiler& p = g_Profiler;
  if (!p.initialised || p.dumpPath == nullptr || p.dumpPath[0] == 0) return;
  // The folders must exist before the file is opened on the next line.
  LoadSave_CreatePathFolders(p.dumpPath);
  LoadSaveReplacement file(p.dumpPath);
  g_DebugConsole->Output("Dumping profile data to %s\n", p.dumpPath);
  if (!file.IsOpen()) {
    g_DebugConsole->Output("...FAILED to open file\n");
    return;
  }
  const std::string text = DumpText(p);
  // Commit runs only after a complete write; a failure of either is reported on the console and
  // not passed to the caller.
  if (!file.Write(text.data(), text.size()) || !file.Commit()) {
    g_DebugConsole->Output("...FAILED to write file\n");
  }
}

const char* Profiler_DumpPath() { return g_Profiler.dumpPath; }

// Must run before Profiler_Shutdown, which frees the path and the recorded data.
void Profiler_Finish() {
  const Profiler& p = g_Profiler;
  if (p.initialised && p.dumpFile && p.dumpPath != nullptr && p.dumpPath[0] != 0) Profiler_WriteDump();
}

void Profiler_Shutdown() {
  Profiler& p = g_Profiler;
  // Makes a second call harmless.
  if (!p.initialised) return;
  FreeAll(p);
  g_ProfilerEnabled = false;
  s_previousOwnTime = 0;
}
