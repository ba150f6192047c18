// Whole runs of a game that reads every kind of audio answer: under
// -headless (the loopback device, rendered by the frame clock), in a window
// with a device (OpenAL's null output, which plays in real time) and in a
// window on a machine without a device (which falls back to the loopback
// device and says so once). The answers are the same in all three, except
// those that the device's own clock decides in the window with one; two
// headless runs of the same recording log the same audio events byte for
// byte, and a voice ends at the frame its length says.
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::ReadFile;
using headless::RunResult;

// ---- A little assembly writer: values, calls and frame checkpoints ----

struct Value {
  std::string code;  // the assembly that pushes it
};
// push.i.e holds 16 bits: a larger number goes as a 32-bit word.
Value Int(int v) {
  const bool small = v >= -32768 && v <= 32767;
  return {(small ? "    push.i.e " : "    push.i ") + std::to_string(v) + "\n    conv.i.v\n"};
}
Value Real(const char* v) { return {"    push.d " + std::string(v) + "\n    conv.d.v\n"}; }
Value Text(const std::string& s) { return {"    push.s \"" + s + "\"\n    conv.s.v\n"}; }
Value Global(const std::string& name) { return {"    push.v global." + name + "\n"}; }
Value Call(const std::string& name, const std::vector<Value>& args = {}) {
  std::string code;
  for (auto it = args.rbegin(); it != args.rend(); ++it) code += it->code;
  return {code + "    call.i " + name + ", " + std::to_string(args.size()) + "\n"};
}
std::string Do(const Value& v) { return v.code + "    popz.v\n"; }
std::string Set(const std::string& name, const Value& v) { return v.code + "    pop.v.v global." + name + "\n"; }
// show_debug_message(TAG + " " + string(value)).
std::string Print(const std::string& tag, const Value& v) {
  return Text(tag + " ").code + Call("string", {v}).code + "    add.v.v\n" + Do(Call("show_debug_message", {{""}}));
}
// The body runs in the step of frame `frame` only.
std::string At(int frame, const std::string& body) {
  const std::string skip = "skip" + std::to_string(frame);
  return Global("f").code + Int(frame).code + "    set.v.v eq\n    bf " + skip + "\n" + body + skip + ":\n";
}

// The sounds: 0 a half-second WAV at volume 0.8, 1 a half-second Ogg
// streamed from memory, 2 none, 3 a one-second WAV that loops.
std::string Sounds(const fs::path& folder) {
  const std::string rate = "-r 44100 -c 1 -b 16 ";
  const std::string make = "sox -n " + rate + "'" + (folder / "blip.wav").string() +
                           "' synth 0.5 sine 600 vol 0.5 && sox -n -r 44100 -c 1 '" + (folder / "tone.ogg").string() +
                           "' synth 0.5 sine 300 vol 0.5 && sox -n " + rate + "'" + (folder / "loop.wav").string() +
                           "' synth 1 sine 200 vol 0.5";
  EXPECT_EQ(std::system((make + " 2>/dev/null").c_str()), 0) << make;
  return "options flags=0x4\nend\n"
         "audio file \"blip.wav\"\naudio file \"tone.ogg\"\naudio file \"loop.wav\"\n"
         "sound snd_blip kind=101 file=blip.wav volume=0.8 audio=0\n"
         "sound snd_tone kind=102 file=tone.ogg audio=1\n"
         "sound -\n"
         "sound snd_loop kind=101 file=loop.wav audio=2\n";
}

// The game: every answer on a line of its own starting "A ", at frames far
// from any sound's end (a device mixes on its own clock, and a window's
// first frames can be slow): playing at the frame after the plays, ended
// by frame 50 (49 frames of a game paced at 60 a second last longer than
// the sounds); the game ends at frame 90.
std::string AnswersGame(const fs::path& folder) {
  std::string frame1 = Print("A system", Call("audio_system"));
  for (int id : {0, 2, 99}) frame1 += Print("A exists " + std::to_string(id), Call("audio_exists", {Int(id)}));
  for (int id : {0, 3}) frame1 += Print("A name " + std::to_string(id), Call("audio_get_name", {Int(id)}));
  for (int id : {0, 1}) {
    const std::string n = std::to_string(id);
    frame1 += Print("A length " + n, Call("audio_sound_length", {Int(id)})) +
              Print("A type " + n, Call("audio_get_type", {Int(id)}));
  }
  frame1 += Print("A gain 0", Call("audio_sound_get_gain", {Int(0)})) +
            Print("A pitch 0", Call("audio_sound_get_pitch", {Int(0)})) +
            Print("A sound_exists 0", Call("sound_exists", {Int(0)})) +
            Print("A sound_get_name 0", Call("sound_get_name", {Int(0)}));
  // No capture device in any of the runs (none is loaded headless, and the
  // window runs name their drivers): no recorder to start.
  frame1 += Print("A recorders", Call("audio_get_recorder_count")) +
            Print("A recording", Call("audio_start_recording", {Int(0)}));
  frame1 += Set("v", Call("audio_play_sound", {Int(0), Int(1), Int(0)})) + Print("A voice", Global("v")) +
            Set("vo", Call("audio_play_sound", {Int(1), Int(1), Int(0)})) + Print("A ogg voice", Global("vo")) +
            Print("A voice length", Call("audio_sound_length", {Global("v")})) +
            Print("A voice name", Call("audio_get_name", {Global("v")}));
  frame1 += Set("e", Call("audio_emitter_create")) + Do(Call("audio_emitter_gain", {Global("e"), Real("0.5")})) +
            Do(Call("audio_emitter_pitch", {Global("e"), Int(2)})) +
            Set("ve", Call("audio_play_sound_on", {Global("e"), Int(3), Int(1), Int(1)})) +
            Print("A emitter voice", Global("ve")) + Do(Call("audio_sound_pitch", {Int(3), Real("1.5")})) +
            Print("A pitch 3", Call("audio_sound_get_pitch", {Int(3)})) +
            Do(Call("audio_sound_gain", {Global("ve"), Real("0.5"), Int(0)})) +
            Print("A emitter voice gain", Call("audio_sound_get_gain", {Global("ve")}));
  std::string frame2;
  for (const char* g : {"v", "vo", "ve"}) {
    frame2 += Print(std::string("A playing ") + g, Call("audio_is_playing", {Global(g)})) +
              Print(std::string("A exists ") + g, Call("audio_exists", {Global(g)}));
  }
  frame2 += Print("A playing 0", Call("audio_is_playing", {Int(0)}));
  std::string frame50;
  for (const char* g : {"v", "vo", "ve"}) {
    frame50 += Print(std::string("A playing ") + g, Call("audio_is_playing", {Global(g)})) +
               Print(std::string("A exists ") + g, Call("audio_exists", {Global(g)}));
  }
  frame50 += Print("A playing 0", Call("audio_is_playing", {Int(0)})) +
             Print("A playing 3", Call("audio_is_playing", {Int(3)}));
  // A queue of 0.1 s of 16-bit mono samples.
  frame50 += Set("b", Call("buffer_create", {Int(8820), Int(0), Int(1)})) +
             Do(Call("buffer_fill", {Global("b"), Int(0), Int(4), Int(1000), Int(8820)})) +
             Set("q", Call("audio_create_play_queue", {Int(4), Int(44100), Int(0)})) + Print("A queue", Global("q")) +
             Print("A buffer", Global("b")) +
             Print("A queued", Call("audio_queue_sound", {Global("q"), Global("b"), Int(0), Int(8820)})) +
             Set("vq", Call("audio_play_sound", {Global("q"), Int(1), Int(0)})) + Print("A queue voice", Global("vq"));
  const std::string frame90 = Print("A fade", Call("audio_sound_get_gain", {Int(3)})) +
                              Print("A playing queue", Call("audio_is_playing", {Global("vq")})) +
                              Do(Call("game_end"));
  const std::string step = Set("f", {Global("f").code + Int(1).code + "    add.v.v\n"}) + At(1, frame1) +
                           At(2, frame2) + At(5, Do(Call("audio_sound_gain", {Int(3), Int(0), Int(1000)}))) + At(35, Print("A fade", Call("audio_sound_get_gain", {Int(3)}))) +
                           At(50, frame50) + At(90, frame90) + "    exit.i\n";
  auto key = [](const char* k) {
    return Text(std::string("A queue event ") + k + " ").code +
           Call("string", {Call("ds_map_find_value", {{"    push.b.v async_load\n"}, Text(k)})}).code +
           "    add.v.v\n" + Do(Call("show_debug_message", {{""}}));
  };
  return "format 15\ngeneral\n  name \"AudioAnswers\"\n  rooms 0\nend\n" + Sounds(folder) +
         "code probe_create\n" + Set("f", Int(0)) + "    exit.i\nend\n" + "code probe_step\n" + step + "end\n" +
         "code probe_queue\n" + key("queue_id") + key("buffer_id") + key("queue_shutdown") + "    exit.i\nend\n" +
         "object obj_probe\n  event create 0 probe_create\n  event step 0 probe_step\n"
         "  event other 74 probe_queue\nend\n"
         "room rm_probe speed=60\n  instance 0 0 obj_probe\nend\n";
}

// A game that logs its audio every frame ("E" lines): the voices' playing
// state and track positions, a voice for each press of Space (from the
// recording), the queue's event and the recording events, each with its
// frame. Ends at frame 70.
std::string EventLogGame(const fs::path& folder) {
  auto fixed = [](const Value& v) { return Call("string_format", {v, Int(0), Int(6)}); };
  auto join = [](std::initializer_list<Value> parts) {
    std::string code = Text("E").code;
    for (const Value& part : parts) code += Text(" ").code + "    add.v.v\n" + Call("string", {part}).code + "    add.v.v\n";
    return code + Do(Call("show_debug_message", {{""}}));
  };
  const std::string frame1 =
      Set("v", Call("audio_play_sound", {Int(0), Int(1), Int(0)})) +
      Set("vo", Call("audio_play_sound", {Int(1), Int(1), Int(0)})) + Set("e", Call("audio_emitter_create")) +
      Do(Call("audio_emitter_pitch", {Global("e"), Int(2)})) +
      Set("ve", Call("audio_play_sound_on", {Global("e"), Int(3), Int(1), Int(1)})) +
      Do(Call("audio_sound_pitch", {Int(3), Real("1.5")})) +
      join({Text("recorders"), Call("audio_get_recorder_count"), Call("audio_start_recording", {Int(0)})});
  const std::string frame10 =
      Set("b", Call("buffer_create", {Int(8820), Int(0), Int(1)})) +
      Do(Call("buffer_fill", {Global("b"), Int(0), Int(4), Int(1000), Int(8820)})) +
      Set("q", Call("audio_create_play_queue", {Int(4), Int(44100), Int(0)})) +
      Do(Call("audio_queue_sound", {Global("q"), Global("b"), Int(0), Int(8820)})) +
      Do(Call("audio_play_sound", {Global("q"), Int(1), Int(0)}));
  const std::string every =
      join({Global("f"), Call("audio_is_playing", {Global("v")}),
            fixed(Call("audio_sound_get_track_position", {Global("v")})), Call("audio_is_playing", {Global("vo")}),
            fixed(Call("audio_sound_get_track_position", {Global("vo")})),
            fixed(Call("audio_sound_get_track_position", {Global("ve")}))});
  const std::string key = Call("keyboard_check_pressed", {Int(32)}).code + "    push.i.e 0\n    conv.i.v\n" +
                          "    set.v.v ne\n    bf nokey\n" +
                          join({Text("key"), Global("f"), Call("audio_play_sound", {Int(0), Int(1), Int(0)})}) +
                          "nokey:\n";
  const std::string step = Set("f", {Global("f").code + Int(1).code + "    add.v.v\n"}) + At(1, frame1) +
                           At(10, frame10) + every + key + At(70, Do(Call("game_end"))) + "    exit.i\n";
  const std::string queue = join({Text("queue"), Global("f"),
                                  Call("ds_map_find_value", {{"    push.b.v async_load\n"}, Text("buffer_id")})});
  const std::string recorded = join({Text("recorded"), Global("f"),
                                     Call("ds_map_find_value", {{"    push.b.v async_load\n"}, Text("data_len")})});
  return "format 15\ngeneral\n  name \"AudioLog\"\n  rooms 0\nend\n" + Sounds(folder) + "code log_create\n" +
         Set("f", Int(0)) + "    exit.i\nend\ncode log_step\n" + step + "end\ncode log_queue\n" + queue +
         "    exit.i\nend\ncode log_recorded\n" + recorded +
         "    exit.i\nend\nobject obj_log\n  event create 0 log_create\n  event step 0 log_step\n"
         "  event other 74 log_queue\n  event other 73 log_recorded\nend\nroom rm_log speed=60\n  instance 0 0 obj_log\nend\n";
}

std::vector<std::string> Answers(const std::string& output) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(output)) {
    if (line.rfind("A ", 0) == 0) out.push_back(line);
  }
  return out;
}

// The answers that the game's frames decide. A device mixes on the wall
// clock: whether a voice still plays (or exists) at a frame, and when the
// queue's stretch has played, depend there on how fast the machine runs the
// frames, not on the frames.
std::vector<std::string> FrameClockAnswers(const std::vector<std::string>& answers) {
  std::vector<std::string> out;
  for (const std::string& line : answers) {
    if (line.rfind("A playing ", 0) == 0 || line.rfind("A exists v", 0) == 0 || line.rfind("A queue event ", 0) == 0)
      continue;
    out.push_back(line);
  }
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class AudioRunTest : public headless::HeadlessProcessTest {
 protected:
  // The package run in a window under Xvfb, with `environment` before the
  // runner; its -output file (start-up lines included). The debug console's
  // file is left in window_dbg.txt.
  std::string RunInWindow(const fs::path& package, const std::string& environment) {
    const fs::path out = root_ / "window_out.txt";
    fs::remove(out);
    const std::string session = environment + " '" + std::string(RUNNER_BINARY) + "' -game '" + package.string() +
                                "' -output '" + out.string() + "' -debugoutput '" + (root_ / "window_dbg.txt").string() +
                                "'\necho $? >'" + (root_ / "window_rc.txt").string() + "'\n";
    const int status = RunXSession(session);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root_ / "stderr.txt");
    EXPECT_EQ(ReadFile(root_ / "window_rc.txt"), "0\n") << ReadFile(root_ / "stderr.txt");
    return ReadFile(out);
  }
};

// What the hidden-style checks read: every audio answer the same under
// -headless as in a window with a device, and as in a window without one.
TEST_F(AudioRunTest, HeadlessAndWindowRunsGiveTheSameAnswers) {
  const fs::path package = BuildPackage(AnswersGame(root_));
  const RunResult headless = RunPackage(package, true);
  ASSERT_EQ(headless.exitCode, 0) << headless.output << headless.stderrText;
  EXPECT_NE(headless.output.find("Audio back end: loopback"), std::string::npos) << headless.output;
  // The device is closed as the process ends: the library has nothing to
  // say on standard error.
  EXPECT_EQ(headless.stderrText, "");
  const std::vector<std::string> expected = {
      "A system 1",
      "A exists 0 1",
      "A exists 2 0",
      "A exists 99 0",
      "A name 0 snd_blip",
      "A name 3 snd_loop",
      "A length 0 0.50",
      "A type 0 0",
      "A length 1 0.50",
      "A type 1 0",
      "A gain 0 0.80",
      "A pitch 0 1",
      "A sound_exists 0 1",
      "A sound_get_name 0 snd_blip",
      "A recorders 0",
      "A recording -1",
      "A voice 400001",
      "A ogg voice 400002",
      "A voice length 0.50",
      "A voice name snd_blip",
      "A emitter voice 400003",
      "A pitch 3 1.50",
      "A emitter voice gain 0.50",
      "A playing v 1",
      "A exists v 1",
      "A playing vo 1",
      "A exists vo 1",
      "A playing ve 1",
      "A exists ve 1",
      "A playing 0 1",
      // 30 of the fade's 1000 / 16 = 62 ticks: 1 - 30 / 62.
      "A fade 0.52",
      // The blip's voice has played its last sample: it no longer exists,
      // though its record waits for a later play to take it.
      "A playing v 0",
      "A exists v 0",
      "A playing vo 0",
      "A exists vo 0",
      "A playing ve 1",
      "A exists ve 1",
      "A playing 0 0",
      "A playing 3 1",
      "A queue 200000",
      "A buffer 0",
      // Queueing takes a voice (and an id), playing the queue a new id.
      "A queued 400004",
      "A queue voice 400005",
      "A queue event queue_id 200000",
      "A queue event buffer_id 0",
      "A queue event queue_shutdown 0",
      "A fade 0.00",
      "A playing queue 0",
  };
  const std::vector<std::string> answers = Answers(headless.output);
  EXPECT_EQ(answers, expected) << headless.output;

  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";

  // A window with a device: OpenAL's null output plays in real time, so
  // only the answers the frames decide are compared.
  const std::string device = RunInWindow(package, "ALSOFT_DRIVERS=null");
  EXPECT_NE(device.find("Audio back end: OpenAL"), std::string::npos) << device;
  EXPECT_EQ(FrameClockAnswers(Answers(device)), FrameClockAnswers(answers)) << device;

  // A window without a device: the loopback device, said once.
  const std::string none = RunInWindow(package, "ALSOFT_DRIVERS=no_such_driver");
  EXPECT_NE(none.find("Audio back end: loopback"), std::string::npos) << none;
  const std::string console = ReadFile(root_ / "window_dbg.txt");
  EXPECT_EQ(Count(console, "No audio device (no audio output device): the sound is mixed but not heard\n"), 1u)
      << console;
  EXPECT_EQ(Count(console, "No audio"), 1u) << console;
  EXPECT_EQ(Answers(none), answers) << none;
}

// -noaudio alone turns sound off: the null form, and the new-audio switch
// cleared, so the sound built-ins answer from the older system's table,
// which holds none of the package's sounds.
TEST_F(AudioRunTest, NoAudioChoosesTheNullFormAndTheOlderSystemsAnswers) {
  const RunResult r = Run("-noaudio -game '" + BuildPackage(AnswersGame(root_)).string() + "'", true);
  ASSERT_EQ(r.exitCode, 0) << r.output << r.stderrText;
  EXPECT_NE(r.output.find("Audio back end: null"), std::string::npos) << r.output;
  const std::vector<std::string> answers = Answers(r.output);
  for (const char* line : {"A sound_exists 0 0", "A sound_get_name 0 <undefined>"}) {
    EXPECT_NE(std::find(answers.begin(), answers.end(), line), answers.end()) << line << "\n" << r.output;
  }
}

// Two headless runs of one recording log the same audio events, byte for
// byte; a voice plays until the frame that renders its last sample: the
// half-second sounds played at frame 1 (rendered from frame 2's tick on,
// 735 frames a frame) have played 29 frames' worth at frame 30 and are over
// at frame 31, and the positions are the frames rendered over the rate.
TEST_F(AudioRunTest, TwoHeadlessRunsOfOneRecordingLogTheSameAudio) {
  const fs::path package = BuildPackage(EventLogGame(root_));
  const fs::path script = root_ / "keys.txt";
  std::ofstream(script) << "5 -\n1 space\n20 -\n1 space\n60 -\n";
  const fs::path recording = root_ / "keys.rec";
  const std::string cmd = std::string("'") + RUNNER_PKGTOOL + "' input '" + script.string() + "' -o '" +
                          recording.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> logs;
  for (int run = 0; run < 2; ++run) {
    const RunResult r = Run("-game '" + package.string() + "' -playback '" + recording.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.output << r.stderrText;
    std::string log;
    for (const std::string& line : Lines(r.output)) {
      if (line.rfind("E ", 0) == 0) log += line + "\n";
    }
    logs.push_back(log);
  }
  EXPECT_EQ(logs[0], logs[1]);
  const std::vector<std::string> lines = Lines(logs[0]);
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  // Frame 30: 29 x 735 frames rendered, 0.483333 s; the loop at pitch
  // 1.5 x 2 is 3 x 21315 frames in, 19845 past its second wrap.
  EXPECT_TRUE(has("E 30 1 0.483333 1 0.483333 0.450000")) << logs[0];
  EXPECT_TRUE(has("E 31 0 0.000000 0 0.000000 0.500000")) << logs[0];
  // The presses at frames 6 and 27 take the next voice ids (the queue took
  // two between them); the queue's 4410 samples, rendered from frame 11's
  // tick on (after 9 x 735), end in the tick of frame 16 (15 x 735 >= 11025),
  // whose asynchronous events follow the step.
  EXPECT_TRUE(has("E key 6 400004")) << logs[0];
  EXPECT_TRUE(has("E key 27 400007")) << logs[0];
  EXPECT_TRUE(has("E queue 16 0")) << logs[0];
  // A headless run loads no capture driver: no recorder, so recording
  // cannot start and posts no event.
  EXPECT_TRUE(has("E recorders 0 -1")) << logs[0];
  EXPECT_EQ(Count(logs[0], "E recorded"), 0u) << logs[0];
}

}  // namespace
