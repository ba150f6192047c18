// The profiler on a hand-driven clock: the call tree and its times, the own
// time taken off, the profile block of a status reply and the dump file,
// each compared with a Python model that runs the same operations.
#include "script/profiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "python_oracle.h"
#include "profiler_session.h"
#include "save_area_fixture.h"
#include "script/debug_wire.h"
#include "string_console.h"

namespace {

constexpr int64_t kStart = 1000000;

// A script of profiler operations, ';' between them, as the frame tick, the
// engine sections and the interpreter issue them:
//   F  frame start            E  frame end
//   S  game step start        T  game step end (both only while recording)
//   P type id  open a marker  O  close one (both only while recording)
//   A n  n microseconds pass
//   N / D  enabled / disabled (the debugger's status flag)
//   U / R  suspended / resumed
void RunOps(harness::ProfilerSession& session, const std::string& ops) {
  std::stringstream all(ops);
  std::string op;
  while (std::getline(all, op, ';')) {
    std::stringstream words(op);
    std::string kind;
    words >> kind;
    if (kind == "F") {
      Profiler_BeginFrame();
    } else if (kind == "E") {
      Profiler_EndFrame();
    } else if (kind == "S") {
      if (g_ProfilerEnabled) Profiler_BeginStep();
    } else if (kind == "T") {
      if (g_ProfilerEnabled) Profiler_EndStep();
    } else if (kind == "P") {
      int64_t type = 0, id = 0;
      words >> type >> id;
      if (g_ProfilerEnabled) Profiler_Push((int32_t)type, (int32_t)id);
    } else if (kind == "O") {
      Profiler_PopIfOn();
    } else if (kind == "A") {
      int64_t n = 0;
      words >> n;
      session.Advance(n);
    } else if (kind == "N" || kind == "D") {
      Profiler_SetEnabled(kind == "N");
    } else if (kind == "U" || kind == "R") {
      Profiler_SetSuspended(kind == "U");
    } else {
      ADD_FAILURE() << "unknown operation " << op;
    }
  }
}

std::string Block() {
  IBuffer buffer(16, BUFFER_GROW, 1);
  DebugWriter writer(&buffer);
  Profiler_WriteDebugData(writer);
  EXPECT_TRUE(writer.ok());
  return oracle::Hex(buffer.data, (size_t)writer.Position());
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}


// JSON string literal of a text (the texts here are ASCII).
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The model: the profiler's call tree, frames, steps, samples, profile block
// and dump, from the operations alone, in single precision where the
// profiler computes in single precision. It reads one JSON object: mode
// "block" (stages of operations, each followed by the block received) or
// "dump" (operations, then the dump text received), and prints OK or what
// differs.
const char kModel[] = R"PY(
import json, struct, sys
import numpy as np
f32 = np.float32

SECTIONS = ["HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
            "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
            "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
            "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
            "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"]
PLATFORMS = ["Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen",
             "Windows8Native", "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP"]
U32 = 0xFFFFFFFF

class Model:
    def __init__(s, t0, kept):
        s.now = t0; s.kept = kept; s.enabled = not kept; s.susp = False; s.rec = False; s.inframe = False
        s.frames = s.ftot = s.stot = s.ptot = s.fstart = s.sstart = s.last = 0
        s.samples = []
        s.reset_tree()

    def reset_tree(s):
        s.nodes = [dict(key=(0, 0), calls=0, total=0, first=-1, next=-1, ft=0)]
        s.stack = []; s.cur = 0

    def push(s, t, i):
        key = (t, i & 0x0FFFFFFF)
        prev = -1; c = s.nodes[s.cur]["first"]
        while c != -1 and s.nodes[c]["key"] != key:
            prev = c; c = s.nodes[c]["next"]
        if c == -1:
            s.nodes.append(dict(key=key, calls=0, total=0, first=-1, next=-1, ft=0)); c = len(s.nodes) - 1
            if prev == -1: s.nodes[s.cur]["first"] = c
            else: s.nodes[prev]["next"] = c
        s.stack.append((c, s.now)); s.cur = c

    def pop(s):
        if not s.stack: return
        n, start = s.stack.pop(); e = (s.now - start) & U32
        nd = s.nodes[n]; nd["calls"] += 1; nd["total"] += e; nd["ft"] = (nd["ft"] + e) & U32
        s.cur = s.stack[-1][0] if s.stack else 0

    def op(s, text):
        w = text.split(); k = w[0]
        if k == "A": s.now += int(w[1])
        elif k == "N": s.enabled = True
        elif k == "D": s.enabled = False; s.rec = False
        elif k == "U": s.susp = True; s.rec = False
        elif k == "R": s.susp = False
        elif k == "F":
            if not s.enabled or s.susp:
                s.rec = False; s.fstart = 0; return
            s.rec = True; s.inframe = True; s.stack = []; s.cur = 0
            if s.fstart: s.ptot += s.now - s.fstart
            s.fstart = s.now
        elif k == "P":
            if s.rec: s.push(int(w[1]), int(w[2]))
        elif k == "O":
            if s.rec: s.pop()
        elif k == "S":
            if s.rec: s.sstart = s.now; s.last = 0; s.push(6, 21)
        elif k == "T":
            if s.rec:
                s.pop(); st = s.now - s.sstart; s.stot += st; s.last = st
        elif k == "E":
            s.inframe = False
            if not s.rec: return
            s.frames += 1; ft = s.now - s.fstart; s.ftot += ft
            if s.kept:
                n = len(s.nodes)
                s.samples += [ft & U32, s.last & U32, n]
                if n > 1:
                    for nd in s.nodes:
                        s.samples += [nd["key"][0] * 100000 + nd["key"][1], nd["ft"],
                                      ((nd["next"] & 0xFFFF) << 16) | (nd["first"] & 0xFFFF)]
                        nd["ft"] = 0
        else:
            raise ValueError(text)

    def run(s, ops):
        for text in ops.split(";"):
            if text.strip(): s.op(text)

    def block(s):
        if s.inframe or s.frames == 0: return dict(frames=0)
        n = len(s.nodes)
        b = dict(frames=s.frames,
                 ms=[float(f32(v) / f32(1000)) for v in (s.ftot, s.stot, s.ptot)],
                 n=n,
                 nodes=[(nd["key"][0] * 100000 + nd["key"][1], nd["calls"] & U32, nd["total"] & U32, nd["first"],
                         nd["next"]) for nd in s.nodes] if n > 1 else [],
                 flag=1 if s.kept else 0,
                 samples=list(s.samples) if s.kept else [])
        s.frames = s.ftot = s.stot = s.ptot = 0
        s.samples = []
        s.reset_tree()
        return b

    def name(s, key):
        t, i = key
        if t == 6 and i < len(SECTIONS): return "[%s]" % SECTIONS[i]
        return "<?>"

    def dump(s, path, os):
        frames = s.frames
        frame_ms = f32(s.ftot) / f32(1000); step_ms = f32(s.stot) / f32(1000)
        avg_frame = frame_ms / f32(frames) if frames else f32(0)
        avg_step = step_ms / f32(frames) if frames else f32(0)
        merged = {}; order = []
        for nd in s.nodes[1:]:
            if nd["key"] not in merged:
                merged[nd["key"]] = [0, 0]; order.append(nd["key"])
            merged[nd["key"]][0] += nd["calls"]; merged[nd["key"]][1] += nd["total"]
        order.sort(key=lambda k: -merged[k][1])
        lines = []
        def line(text): lines.append(text[:1021] + "\n")
        line("%s (%s)\n" % (path, PLATFORMS[os] if 0 <= os < len(PLATFORMS) else "?"))
        line("%-30s %d" % ("Frame Count:", frames))
        line("%-30s %d" % ("Frame total ms:", int(frame_ms)))
        line("%-30s %.2f" % ("Average frame time(ms):", avg_frame))
        line("%-30s %.2f" % ("Average step time(ms):", avg_step))
        line("")
        line("%-50s %-12s %-12s %s" % ("CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME"))
        milli = f32(0.001)
        for k in order:
            calls, total = merged[k]
            per_frame = f32(total) / f32(frames) * milli if frames else f32(0)
            per_call = f32(total) / f32(calls) * milli if calls else f32(0)
            calls_per_frame = f32(calls) / f32(frames) if frames else f32(0)
            line("%-50s %-12.3f %-12.3f %.3f" % (s.name(k), per_frame, per_call, calls_per_frame))
        return "".join(lines)

def parse_block(b):
    frames, = struct.unpack_from("<i", b, 0)
    if frames == 0:
        if len(b) != 4: raise ValueError("an empty block of %d bytes" % len(b))
        return dict(frames=0)
    at = 4
    ms = [float(v) for v in struct.unpack_from("<3f", b, at)]; at += 12
    n, = struct.unpack_from("<i", b, at); at += 4
    nodes = []
    if n > 1:
        for _ in range(n):
            nodes.append(struct.unpack_from("<IIIii", b, at)); at += 20
    flag, = struct.unpack_from("<I", b, at); at += 4
    rest = b[at:]
    if len(rest) % 4: raise ValueError("the sample stream is not whole words")
    samples = list(struct.unpack("<%dI" % (len(rest) // 4), rest))
    return dict(frames=frames, ms=ms, n=n, nodes=nodes, flag=flag, samples=samples)

job = json.load(sys.stdin)
model = Model(job["t0"], job.get("kept", False))
bad = []
if job["mode"] == "block":
    for number, stage in enumerate(job["stages"]):
        model.run(stage["ops"])
        want = model.block()
        got = parse_block(bytes.fromhex(stage["hex"]))
        if got != want: bad.append("stage %d:\n got  %s\n want %s" % (number, got, want))
else:
    model.run(job["ops"])
    want = model.dump(job["path"], job["os"])
    if job["text"] != want:
        got_lines = job["text"].split("\n"); want_lines = want.split("\n")
        for i in range(max(len(got_lines), len(want_lines))):
            g = got_lines[i] if i < len(got_lines) else None
            w = want_lines[i] if i < len(want_lines) else None
            if g != w: bad.append("line %d:\n got  %r\n want %r" % (i, g, w))
print("\n".join(bad) if bad else "OK")
)PY";

std::string RunModel(const std::string& json) { return oracle::RunPythonText(kModel, json); }

class ProfilerTest : public SaveAreaFixture {
 protected:
  harness::ProfilerSession session_{kStart};
};

// ---- the call tree and the profile block ----

struct BlockCase {
  const char* name;
  std::vector<const char*> stages;  // operations, each followed by a status reply
};

// Debugger mode, the status reply after each stage, parsed with struct and
// compared with the model: node records, floats, sample words, the data
// restarted after each reply.
TEST_F(ProfilerTest, ProfileBlockMatchesTheModel) {
  const BlockCase cases[] = {
      // Recording just turned on: nothing recorded yet; then a frame of
      // only the root is a sample record of three words, N = 1.
      {"turned on, then a bare frame", {"N", "F;A 700;E"}},
      // The same marker under two callers makes two nodes; a step; a pop
      // with nothing open does nothing.
      {"two callers",
       {"N;F;O;S;P 6 12;P 6 4;A 30;O;O;P 6 8;P 6 4;A 50;O;O;P 6 8;P 6 4;A 5;O;O;A 7;T;A 3;E;"
        "A 1000;F;S;P 6 4;A 11;O;T;E"}},
      // Replies restart the tree; a reply in mid-frame carries 0 and keeps
      // the data for the next one.
      {"restart and mid-frame", {"N;F;P 0 3;A 9;O;E", "F;P 1 2;A 4;O", "E;F;E"}},
      // Suspended and disabled frames do not count; the frame period only
      // runs between recorded frame starts.
      {"suspension", {"N;F;A 10;E;U;F;P 6 4;A 50;O;E;R;A 100;F;P 6 4;A 20;O;E;D;F;A 5;E"}},
      // Markers deeper than the first allocation of the stack, and more
      // nodes than the first table holds.
      {"deep and wide",
       {"N;F;P 6 0;P 6 1;P 6 2;P 6 3;P 6 4;P 6 5;P 6 6;P 6 7;P 6 8;P 6 9;P 6 10;P 6 11;A 2;O;O;O;O;O;O;O;O;O;O;O;O;"
        "P 6 13;A 1;O;E"}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Profiler_Init(nullptr, 0);
    std::string stages;
    for (const char* ops : c.stages) {
      RunOps(session_, ops);
      stages += std::string(stages.empty() ? "" : ",") + "{\"ops\":" + Json(ops) + ",\"hex\":\"" + Block() + "\"}";
    }
    EXPECT_EQ(RunModel("{\"mode\":\"block\",\"t0\":" + std::to_string(kStart) + ",\"kept\":true,\"stages\":[" +
                       stages + "]}"),
              "OK\n");
    Profiler_Shutdown();
  }

  // Many nodes in one frame: the table and the sample stream grow.
  std::string wide = "N;F";
  for (int i = 0; i < 300; ++i) wide += ";P 0 " + std::to_string(i) + ";A 1;O";
  wide += ";E";
  Profiler_Init(nullptr, 0);
  RunOps(session_, wide);
  EXPECT_EQ(RunModel("{\"mode\":\"block\",\"t0\":" + std::to_string(kStart) + ",\"kept\":true,\"stages\":[{\"ops\":" +
                     Json(wide) + ",\"hex\":\"" + Block() + "\"}]}"),
            "OK\n");
}

// The bare frame's block, word by word, without the model.
TEST_F(ProfilerTest, AFrameOfOnlyTheRootIsAThreeWordSample) {
  Profiler_Init(nullptr, 0);
  Profiler_SetEnabled(true);
  RunOps(session_, "F;A 700;E");
  IBuffer buffer(16, BUFFER_GROW, 1);
  DebugWriter writer(&buffer);
  Profiler_WriteDebugData(writer);
  ASSERT_EQ(writer.Position(), 4 + 12 + 4 + 4 + 12);
  uint32_t words[9];
  std::memcpy(words, buffer.data, sizeof words);
  EXPECT_EQ(words[0], 1u);    // frames
  EXPECT_EQ(words[4], 1u);    // N: the root
  EXPECT_EQ(words[5], 1u);    // samples follow
  EXPECT_EQ(words[6], 700u);  // frame time
  EXPECT_EQ(words[7], 0u);    // no step
  EXPECT_EQ(words[8], 1u);    // N
  float ms;
  std::memcpy(&ms, buffer.data + 4, 4);
  EXPECT_FLOAT_EQ(ms, 0.7f);
}

// After the frame start (at T) every read of the clock costs c = 1000
// microseconds. Opening a marker reads it twice (before and after filing);
// what passes between the two reads is the profiler's own time, taken off
// every later start, the step and the frame:
//   push A    reads T, T+c               own c,  A starts at T
//   100 pass
//   push B    reads T+2c+100, T+3c+100   own 2c, B starts at T+c+100
//   50 pass
//   pop B     reads T+4c+150, less own:  B = c + 50
//   pop A     reads T+5c+150, less own:  A = 3c + 150 (5c + 150 untaken)
//   frame end reads T+6c+150, less own:  frame = 4c + 150 (6c + 150 untaken)
TEST_F(ProfilerTest, OwnTimeIsTakenOffMarkersAndTheFrame) {
  const int64_t c = 1000;
  Profiler_Init(nullptr, 0);
  Profiler_SetEnabled(true);
  Profiler_BeginFrame();
  session_.SetReadCost(c);
  Profiler_Push(PROFILE_SECTION, kSection_DrawRoom);
  session_.Advance(100);
  Profiler_Push(PROFILE_SECTION, kSection_SpriteDraw);
  session_.Advance(50);
  Profiler_Pop();
  Profiler_Pop();
  Profiler_EndFrame();
  session_.SetReadCost(0);

  IBuffer buffer(16, BUFFER_GROW, 1);
  DebugWriter writer(&buffer);
  Profiler_WriteDebugData(writer);
  ASSERT_GE(writer.Position(), 20 + 3 * 20);
  float frameMs;
  std::memcpy(&frameMs, buffer.data + 4, 4);
  EXPECT_FLOAT_EQ(frameMs, (float)(4 * c + 150) / 1000.0f);
  uint32_t node[2][5];  // the records of A and B (after the root's)
  std::memcpy(node, buffer.data + 20 + 20, sizeof node);
  EXPECT_EQ(node[0][0], 600000u + kSection_DrawRoom);
  EXPECT_EQ(node[0][2], (uint32_t)(3 * c + 150));
  EXPECT_EQ(node[1][0], 600000u + kSection_SpriteDraw);
  EXPECT_EQ(node[1][2], (uint32_t)(c + 50));
  // The frame tick reads the own time of the frame before at the next start.
  EXPECT_EQ(Profiler_PreviousOwnTime(), 0);
  Profiler_BeginFrame();
  EXPECT_EQ(Profiler_PreviousOwnTime(), 2 * c);
}

// ---- the dump ----

const char* s_gamePath = "/games/demo/data.win";
const char* GamePath() { return s_gamePath; }
int32_t s_osType = 6;
int32_t OsType() { return s_osType; }

struct DumpCase {
  const char* name;
  const char* ops;
  int32_t os;
  size_t pathLength;  // 0: the short path
};

// Dump mode with an interval of 0: nothing is written until the end of the
// run, then the header and the merged, sorted entries as the model writes
// them.
TEST_F(ProfilerTest, DumpMatchesTheModel) {
  const DumpCase cases[] = {
      // One marker under two callers: one line with the sums of both nodes.
      {"merged callers",
       "F;S;P 6 12;P 6 4;A 30;O;O;P 6 8;P 6 4;A 52;O;O;A 7;T;A 3;E;A 900;F;S;P 6 8;P 6 4;A 11;O;A 1;O;T;E", 6, 0},
      // Unknown markers print "<?>"; an id is filed modulo 2^28.
      {"unknown names", "F;P 0 268435455;A 4;O;P 3 7;A 2;O;P 1 99;A 9;O;P 6 27;A 1;O;P 6 268435460;A 3;O;E", 6, 0},
      // No frame recorded: the averages and per-frame columns are 0.
      {"no frame", "", 6, 0},
      // An operating-system type past the table; a header line longer than
      // a line holds is cut.
      {"unknown platform, long path", "F;P 6 4;A 1;O;E", 19, 1500},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string longPath = "/" + std::string(c.pathLength, 'p');
    s_gamePath = c.pathLength ? longPath.c_str() : "/games/demo/data.win";
    s_osType = c.os;
    session_.Host(GamePath, OsType);
    const std::string path = game + "/profile.txt";
    std::remove(path.c_str());
    Profiler_Init(path.c_str(), 0);
    EXPECT_STREQ(Profiler_DumpPath(), path.c_str());
    RunOps(session_, c.ops);
    // Pops with nothing recording: markers opened before the dump started.
    if (std::string(c.name) == "no frame") {
      Profiler_Push(PROFILE_SECTION, kSection_HandleAlarm);
      session_.Advance(40);
      Profiler_Pop();
    }
    EXPECT_FALSE(Exists(path));
    Profiler_Finish();
    const std::string text = ReadText(path);
    ASSERT_FALSE(text.empty());
    std::string ops = c.ops;
    if (std::string(c.name) == "no frame") ops = "N;F;P 6 8;A 40;O;D;E";
    EXPECT_EQ(RunModel("{\"mode\":\"dump\",\"t0\":" + std::to_string(kStart) + ",\"ops\":" + Json(ops) +
                       ",\"path\":" + Json(s_gamePath) + ",\"os\":" + std::to_string(c.os) +
                       ",\"text\":" + Json(text) + "}"),
              "OK\n")
        << text;
    Profiler_Shutdown();
    s_gamePath = "/games/demo/data.win";
  }
}

// Periodic dumps: the first recorded frame end starts the interval, a frame
// end more than the interval later writes the file; an interval of 0 writes
// only at the end of the run.
TEST_F(ProfilerTest, DumpIntervalDecidesWhenFramesWriteTheFile) {
  struct Case {
    int32_t interval;
    int64_t perFrame;  // microseconds between frame ends
    int frames;
    bool writtenBeforeTheEnd;
  } cases[] = {
      {0, 5000000, 10, false},  // never before the end, however long
      {2, 1000000, 3, false},   // 2 s after the first end: not more than 2 s
      {2, 1000000, 4, true},    // 3 s after the first end
      {1, 1000001, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval) + " s, " + std::to_string(c.frames) + " frames");
    const std::string path = game + "/interval.txt";
    std::remove(path.c_str());
    Profiler_Init(path.c_str(), c.interval);
    for (int i = 0; i < c.frames; ++i) {
      Profiler_BeginFrame();
      session_.Advance(c.perFrame);
      Profiler_EndFrame();
    }
    EXPECT_EQ(Exists(path), c.writtenBeforeTheEnd);
    Profiler_Finish();
    EXPECT_TRUE(Exists(path));
    const std::string countLine = "Frame Count:" + std::string(30 - 12, ' ') + " " + std::to_string(c.frames) + "\n";
    EXPECT_NE(ReadText(path).find(countLine), std::string::npos)
        << ReadText(path);
    Profiler_Shutdown();
  }
}

// A bare file name is a file of the save area; a name with a folder is used
// as given. The file is replaced whole (no temporary left beside it).
TEST_F(ProfilerTest, BareDumpNameGoesIntoTheSaveArea) {
  Profiler_Init("bare_profile.txt", 0);
  EXPECT_EQ(std::string(Profiler_DumpPath()), save + "/bare_profile.txt");
  RunOps(session_, "F;A 5;E");
  Profiler_Finish();
  EXPECT_TRUE(Exists(save + "/bare_profile.txt"));
  EXPECT_FALSE(Exists(game + "/bare_profile.txt"));
  Profiler_Finish();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(save)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"bare_profile.txt"});
  Profiler_Shutdown();
}

// Before any start, and after shutdown, markers and frames do nothing.
TEST_F(ProfilerTest, NothingRecordsWithoutAStart) {
  harness::RunSettings settings;
  settings.Profiler(true);
  Profiler_Push(PROFILE_SECTION, kSection_HandleStep);
  Profiler_Pop();
  Profiler_BeginFrame();
  EXPECT_FALSE(g_ProfilerEnabled);
  Profiler_EndFrame();
  Profiler_Finish();
  IBuffer buffer(16, BUFFER_GROW, 1);
  DebugWriter writer(&buffer);
  Profiler_WriteDebugData(writer);
  EXPECT_EQ(writer.Position(), 4);
  EXPECT_EQ(buffer.data[0] | buffer.data[1] | buffer.data[2] | buffer.data[3], 0);
}

// The section guard opens its marker only while recording and closes it on
// every way out, an exception included.
TEST_F(ProfilerTest, SectionGuardClosesOnEveryWayOut) {
  Profiler_Init(nullptr, 0);
  Profiler_SetEnabled(true);
  Profiler_BeginFrame();
  auto timed = [&](bool fail) {
    ProfileSection outer(kSection_HandleOther);
    session_.Advance(10);
    if (fail) throw 1;
    ProfileSection inner(kSection_HandleMouse);
    session_.Advance(5);
  };
  timed(false);
  EXPECT_THROW(timed(true), int);
  {
    ProfileSection after(kSection_SoundTick);  // filed under the root again
    session_.Advance(1);
  }
  Profiler_EndFrame();
  const std::string ops = "N;F;P 6 10;A 10;P 6 9;A 5;O;O;P 6 10;A 10;O;P 6 17;A 1;O;E";
  EXPECT_EQ(RunModel("{\"mode\":\"block\",\"t0\":" + std::to_string(kStart) + ",\"kept\":true,\"stages\":[{\"ops\":" +
                     Json(ops) + ",\"hex\":\"" + Block() + "\"}]}"),
            "OK\n");
}

// A dump that cannot be written says so on the debug console and changes
// nothing; the next interval tries again and succeeds once it can.
TEST_F(ProfilerTest, ADumpThatCannotBeOpenedIsReportedAndTriedAgain) {
  testsupport::StringConsole console;
  harness::RunSettings settings;
  settings.DebugConsole(&console);
  WriteFile(game + "/blocker", "a file where the dump's folder would be");
  const std::string path = game + "/blocker/profile.txt";
  Profiler_Init(path.c_str(), 1);
  RunOps(session_, "F;A 10;E;A 2000000;F;A 10;E");
  EXPECT_EQ(console.text, "Dumping profile data to " + path + "\n...FAILED to open file\n");
  std::remove((game + "/blocker").c_str());
  RunOps(session_, "A 2000000;F;A 10;E");
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(console.text.rfind("Dumping profile data to " + path + "\n"), console.text.size() - path.size() - 25);
}

}  // namespace
