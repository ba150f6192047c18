// The dispatch of debugger requests on a connection whose replies the test
// keeps: the commands that act on the game, the status reply, batches, the
// picked-instance reply, unknown commands (no reply), requests that cannot
// be read whole (an error reply, the game state untouched), and steps and
// breakpoints, never answered whatever they hold. Then the output
// capture and the pending error text. Replies are read here field by field
// from the wire layout, not through the runner's writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/run_settings.h"
#include "runner/debugger/debug_link.h"
#include "script/debug_wire.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "debugger_link.h"
#include "interpreter_fakes.h"
#include "run_settings_builder.h"
#include "string_console.h"

namespace {

// Little-endian request bytes.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  Bytes& Text(const std::string& s) {
    U32((uint32_t)s.size() + 1);
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
};

// A request: marker, 44, total length, command, payload.
std::vector<uint8_t> Request(uint32_t command, const Bytes& payload = {}) {
  Bytes r;
  r.U32(0x47554244u).U32(44).U32((uint32_t)(16 + payload.b.size())).U32(command);
  r.b.insert(r.b.end(), payload.b.begin(), payload.b.end());
  return r.b;
}

// Reads a reply's fields; a read past the end fails the test.
struct Fields {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  uint32_t U32() {
    EXPECT_LE(at + 4, b.size()) << "the reply ends early";
    if (at + 4 > b.size()) return 0;
    const uint32_t v = (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
    at += 4;
    return v;
  }
  std::string Text() {
    const uint32_t n = U32();
    EXPECT_GE(n, 1u);
    EXPECT_LE(at + n, b.size());
    if (n == 0 || at + n > b.size()) return "";
    EXPECT_EQ(b[at + n - 1], 0) << "a text without its zero byte";
    std::string s((const char*)b.data() + at, n - 1);
    at += n;
    return s;
  }
};

class DebugRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reply_ = new Buffer_Standard(64, BUFFER_GROW, 1);
    connection_.reply = reply_;
    connection_.context = this;
    connection_.send = [](void* context, const uint8_t* bytes, int32_t size) {
      static_cast<DebugRequestsTest*>(context)->sent_.emplace_back(bytes, bytes + size);
    };
  }
  void TearDown() override { delete reply_; }

  void Send(const std::vector<uint8_t>& packet) {
    ProcessDebugPacket(&connection_, packet.data(), (int32_t)packet.size());
  }
  // The one reply sent, checked for its marker and total length; its command.
  uint32_t OneReply(Fields* fields) {
    EXPECT_EQ(sent_.size(), 1u);
    if (sent_.size() != 1) return 0;
    EXPECT_EQ(fields->U32(), 0x47554244u);
    EXPECT_EQ(fields->U32(), (uint32_t)sent_[0].size());
    return fields->U32();
  }

  IBuffer* reply_ = nullptr;
  DebugConnection connection_;
  std::vector<std::vector<uint8_t>> sent_;
  harness::RunSettings settings_;
  harness::DebuggerLink link_;
  harness::FakeDebugger debugger_;
};

// The status reply: paused flag, the echo word, the mean of the frame rates
// counted (truncated; 0 with no frame counted, where a division by zero would
// give 0x80000000), memory, a zero word pair and the captured output; flags
// bit 0 and bit 1 switch the frame wait off (3) and on again (0).
TEST_F(DebugRequestsTest, StatusReportsTheMeanFrameRateAndSwitchesTheFrameWait) {
  struct Case {
    float sum;
    int32_t frames;
    int32_t flags;
    int32_t mean;   // trunc(sum / frames), 0 without frames
    uint8_t sleep;  // the frame wait after the request
  };
  const Case cases[] = {
      {179.9f, 3, 3, 59, 0},  // 59.97 truncated
      {0.0f, 0, 0, 0, 1},     // nothing counted
      {120.0f, 2, 2, 60, 0},
      {61.0f, 2, 1, 30, 1},
      {1e30f, 1, 0, 0, 1},  // a mean no int32 holds
  };
  settings_.FrameSleep(true).GamePaused(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    sent_.clear();
    link_.FrameRates(c.sum, c.frames);
    Send(Request(1, Bytes().U32(0xCAFEF00Du).U32((uint32_t)c.flags)));
    Fields f{sent_.empty() ? std::vector<uint8_t>{} : sent_[0]};
    ASSERT_EQ(OneReply(&f), 1u);
    EXPECT_EQ(f.U32(), 1u);  // paused
    EXPECT_EQ(f.U32(), 0xCAFEF00Du);
    EXPECT_EQ((int32_t)f.U32(), c.mean);
    f.U32();  // memory in use
    EXPECT_EQ(f.U32(), 0u);
    EXPECT_EQ(f.U32(), 0u);
    EXPECT_EQ(f.Text(), "");
    EXPECT_EQ(g_FrameSleepEnabled, c.sleep);
    // The counters start again after each status reply.
    EXPECT_EQ(g_DebugControl.fpsFrames, 0);
    EXPECT_EQ(g_DebugControl.fpsSum, 0.0f);
  }
}

// A batch carries each sub-command's number before its result, in request
// order; an unknown sub-command writes its number alone.
TEST_F(DebugRequestsTest, BatchAnswersEachSubCommandAfterItsNumber) {
  settings_.GamePaused(false);
  link_.FrameRates(90.0f, 3);
  Send(Request(19, Bytes().U32(2).U32(99).U32(1).U32(7).U32(0)));
  Fields f{sent_.empty() ? std::vector<uint8_t>{} : sent_[0]};
  ASSERT_EQ(OneReply(&f), 19u);
  EXPECT_EQ(f.U32(), 2u);
  EXPECT_EQ(f.U32(), 99u);
  EXPECT_EQ(f.U32(), 1u);  // the status follows at once
  EXPECT_EQ(f.U32(), 0u);  // not paused
  EXPECT_EQ(f.U32(), 7u);  // echo
  EXPECT_EQ(f.U32(), 30u);
}

// Requests that cannot be read whole are answered with the request's
// command and the error bit, and a reason; the game stays paused and no step
// starts.
TEST_F(DebugRequestsTest, UnreadableRequestsGetAnErrorReplyAndChangeNothing) {
  struct Case {
    const char* name;
    uint32_t command;
    Bytes payload;
  };
  const Case cases[] = {
      {"status without payload", 1, Bytes()},
      {"status without flags", 1, Bytes().U32(5)},
      {"batch without a count", 19, Bytes()},
      {"batch count -1", 19, Bytes().U32(0xFFFFFFFFu)},
      {"batch count past the packet", 19, Bytes().U32(0x40000000u).U32(1)},
      {"batch sub-command cut short", 19, Bytes().U32(2).U32(1).U32(0).U32(3).U32(1)},
  };
  settings_.FrameSleep(true).GamePaused(true);
  debugger_.Step(-1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    Send(Request(c.command, c.payload));
    Fields f{sent_.empty() ? std::vector<uint8_t>{} : sent_[0]};
    EXPECT_EQ(OneReply(&f), c.command | 0x80000000u);
    EXPECT_FALSE(f.Text().empty());
    EXPECT_EQ(f.at, sent_.empty() ? 0 : sent_[0].size());
    EXPECT_EQ(g_GamePaused, 1);
    EXPECT_EQ(g_StepMode, -1);
  }
}

// Steps and breakpoints get no reply whatever they hold, so the debugger's
// next request is answered next: a step without its mode word and a
// breakpoint request cut short change nothing, a handle that names no
// instruction is dropped, each with a line on the debug console; a step mode
// other than 0, 1 or 2 steps as mode 1.
TEST_F(DebugRequestsTest, StepsAndBreakpointsAreNeverAnswered) {
  struct Case {
    const char* name;
    uint32_t command;
    Bytes payload;
    int32_t stepMode;  // after the request; -1 none started
    const char* logged;
  };
  const Case cases[] = {
      {"step without a mode", 6, Bytes(), -1, "step request has no step mode"},
      {"step mode 7", 6, Bytes().U32(7), 1, ""},
      {"step mode 3", 6, Bytes().U32(3), 1, ""},
      {"step mode -1", 6, Bytes().U32(0xFFFFFFFFu), 1, ""},
      {"step mode 2", 6, Bytes().U32(2), 2, ""},
      {"breakpoints without a count", 9, Bytes(), -1, "breakpoint request could not be read whole"},
      {"breakpoint entry cut short", 9, Bytes().U32(1).U32(4), -1, "breakpoint request could not be read whole"},
      {"breakpoint handle naming nothing", 9, Bytes().U32(1).U32(0x44).U32(0xDEAD).U32(1), -1,
       "Breakpoint handle 0xdead00000044 names no instruction"},
  };
  static testsupport::StringConsole console;  // outlives the settings that name it
  settings_.DebugConsole(&console);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    console.text.clear();
    settings_.GamePaused(true);
    debugger_.Step(-1);
    Send(Request(c.command, c.payload));
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(g_StepMode, c.stepMode);
    EXPECT_EQ(g_GamePaused, c.stepMode >= 0 ? 0 : 1);
    if (*c.logged != '\0') {
      EXPECT_NE(console.text.find(c.logged), std::string::npos) << console.text;
    } else {
      EXPECT_EQ(console.text, "");
    }
  }
  // The status request sent next gets the next reply.
  sent_.clear();
  Send(Request(1, Bytes().U32(77).U32(0)));
  Fields f{sent_.empty() ? std::vector<uint8_t>{} : sent_[0]};
  ASSERT_EQ(OneReply(&f), 1u);
  f.U32();
  EXPECT_EQ(f.U32(), 77u);
}

// Commands 0, 5 and anything past 19 are answered with nothing and change
// nothing.
TEST_F(DebugRequestsTest, UnknownCommandsAreNotAnswered) {
  settings_.GamePaused(true).RoomRequest(RoomRequest_None);
  for (uint32_t command : {0u, 5u, 20u, 99u, 0x80000001u}) {
    Send(Request(command, Bytes().U32(1).U32(2)));
    EXPECT_TRUE(sent_.empty()) << command;
    EXPECT_EQ(g_GamePaused, 1);
    EXPECT_EQ(g_NewRoom, RoomRequest_None);
  }
}

// Pause, resume and restart act without a reply; the picked-instance
// request answers the picked id (-1 for none) under command 15.
TEST_F(DebugRequestsTest, PauseResumeRestartAndThePickedInstance) {
  VMBuffer code{};
  settings_.GamePaused(false).RoomRequest(RoomRequest_None);
  debugger_.Step(1, &code, 12, 0);
  Send(Request(3));
  EXPECT_EQ(g_GamePaused, 1);
  EXPECT_EQ(g_StepCode, nullptr);
  EXPECT_EQ(g_StepLine, -1);
  debugger_.Step(1, &code, 12, 0);
  Send(Request(4));
  EXPECT_EQ(g_GamePaused, 0);
  EXPECT_EQ(g_StepCode, nullptr);
  EXPECT_EQ(g_StepLine, -1);
  EXPECT_EQ(g_StepMode, 1);  // resuming keeps a step in progress
  Send(Request(14));
  EXPECT_EQ(g_NewRoom, RoomRequest_Restart);
  EXPECT_TRUE(sent_.empty());

  for (int32_t picked : {100123, -1}) {
    sent_.clear();
    link_.PickedInstance(picked);
    Send(Request(15));
    Fields f{sent_.empty() ? std::vector<uint8_t>{} : sent_[0]};
    ASSERT_EQ(OneReply(&f), 15u);
    EXPECT_EQ((int32_t)f.U32(), picked);
    EXPECT_EQ(f.at, sent_[0].size());
  }
}

// The capture keeps lines only once the server listens; a line that would
// take the text past 32766 bytes is dropped whole while a shorter later one
// that fits is kept; a reply empties it. Without a block the output is the
// empty text (length word 1 and a zero byte).
TEST_F(DebugRequestsTest, OutputCaptureKeepsWholeLinesWithinItsBlock) {
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  auto written = [&buffer] {
    buffer.Seek(0, 0);
    buffer.usedSize = 0;
    DebugWriter w(&buffer);
    Debug_WriteCapturedOutput(w);
    std::vector<uint8_t> b(buffer.data, buffer.data + w.Position());
    Fields f{b};
    std::string text = f.Text();
    EXPECT_EQ(f.at, b.size());
    return text;
  };
  Debug_CaptureOutput("before the server\n");
  EXPECT_EQ(written(), "");
  EXPECT_EQ(Debug_CaptureBlockSize(), 0);

  link_.ServerStarted();
  const std::string big(32760, 'a');
  Debug_CaptureOutput(big.c_str());
  Debug_CaptureOutput("1234567");  // 32767: dropped
  Debug_CaptureOutput("123456");   // 32766: kept
  Debug_CaptureOutput("x");        // 32767: dropped
  EXPECT_EQ(Debug_CaptureBlockSize(), 32768);
  EXPECT_EQ(written(), big + "123456");
  EXPECT_EQ(written(), "");
  Debug_CaptureOutput("line one\n");
  Debug_CaptureOutput("line two\n");
  EXPECT_EQ(written(), "line one\nline two\n");
}

// The pending error goes out once, then the empty text.
TEST_F(DebugRequestsTest, PendingErrorIsWrittenOnce) {
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  char text[] = "ERROR in action number 1";
  link_.PendingError(text);
  DebugWriter w(&buffer);
  Debug_WritePendingError(w);
  Debug_WritePendingError(w);
  std::vector<uint8_t> b(buffer.data, buffer.data + w.Position());
  Fields f{b};
  EXPECT_EQ(f.Text(), "ERROR in action number 1");
  EXPECT_EQ(f.Text(), "");
  EXPECT_EQ(f.at, b.size());
}

// A debugger that leaves turns the frame wait back on; the pause lifted
// forgets the step's code and line.
TEST_F(DebugRequestsTest, DisconnectRestoresTheFrameWaitAndUnpausing) {
  VMBuffer code{};
  settings_.FrameSleep(false).GamePaused(true);
  link_.Connected(true);
  debugger_.Step(1, &code, 9, 0);
  Debug_SetPaused(false);
  EXPECT_EQ(g_GamePaused, 0);
  EXPECT_EQ(g_StepCode, nullptr);
  EXPECT_EQ(g_StepLine, -1);
  Debug_SetConnected(false);
  EXPECT_FALSE(Debug_IsConnected());
  EXPECT_EQ(g_FrameSleepEnabled, 1);
  Debug_SetPaused(true);
  EXPECT_EQ(g_GamePaused, 1);
}

}  // namespace
