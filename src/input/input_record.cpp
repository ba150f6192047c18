/*
 * Turns one step's InputFrame into a fixed-size byte record and back, and moves such records
 * between the step loop and one file. The options are set first and kept in s_Record; opening the
 * file turns them into the state of a run, after which each step either reads a record or writes
 * one. A record is decoded and checked in a local frame before the caller's frame is replaced. A
 * bad or cut record latches a stop, while the plain end of the file just yields no frame. Encoding
 * and decoding must visit the fields in the same order, since nothing in a record names them.
 */
#include "input/input_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/file_layer.h"
#include "input/input_state.h"

namespace {

// The options record, playback and file outlive a run; the other fields belong to one run and are
// set up again by InputRecord_Open.
struct RecordState {
  bool record = false;
  bool playback = false;
  std::string file;
  FILE* stream = nullptr;
  // Fixed when the run opens, so new options given during a run do not change where its input
  // comes from.
  bool playbackOn = false;
  // Set when playback stopped on a bad record: nothing more is read.
  bool stopped = false;
  // Counts accepted records only: a fault in the third record is reported as stopped after 2.
  int64_t recordsRead = 0;
};
RecordState s_Record;

// Little-endian fields at a moving place in a record.
struct Writer {
  uint8_t* at;
  void Int(int32_t v) {
    // The unsigned copy gives the two's complement bytes, lowest first: -2 is stored as FE FF FF
    // FF.
    const uint32_t u = (uint32_t)v;
    for (int32_t i = 0; i < 4; ++i) *at++ = (uint8_t)(u >> (8 * i));
  }
  void Unit(uint16_t v) {
    *at++ = (uint8_t)v;
    *at++ = (uint8_t)(v >> 8);
  }
  void Bytes(const uint8_t* v, size_t n) {
    std::memcpy(at, v, n);
    at += n;
  }
};

struct Reader {
  const uint8_t* at;
  int32_t Int() {
    uint32_t u = 0;
    // Each byte is widened to unsigned before the shift, as a byte promoted to int and shifted by
    // 24 could run into the sign bit.
    for (int32_t i = 0; i < 4; ++i) u |= (uint32_t)*at++ << (8 * i);
    return (int32_t)u;
  }
  uint16_t Unit() {
    const uint16_t v = (uint16_t)(at[0] | (at[1] << 8));
    at += 2;
    return v;
  }
  // Flags must be 0 or 1.
  bool Flags(uint8_t* v, size_t n) {
    // All n bytes are checked before the copy, so on failure neither v nor the reading place has
    // changed.
    for (size_t i = 0; i < n; ++i)
      if (at[i] > 1) return false;
    std::memcpy(v, at, n);
    at += n;
    return true;
  }
};

void Stop(const char* why) {
  Console_ReportProblem("Input playback of \"%s\" stopped after %lld records: %s\n", s_Record.file.c_str(),
                        (long long)s_Record.recordsRead, why);
  s_Record.stopped = true;
}

// No display is this large: a window or desktop position beyond it is no
// place the mouse can be, and room positions made from it would leave the
// 32-bit range.
constexpr int32_t kFarthestPosition = 1 << 24;

// Both ends are allowed: 16777216 fits and 16777217 does not.
bool PositionFits(int32_t v) { return v >= -kFarthestPosition && v <= kFarthestPosition; }

// The first half of a surrogate pair: the window hands both halves of a
// character over at once, so a step never ends on the first.
bool IsFirstHalf(uint16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }

}  // namespace

void InputRecord_SetOptions(bool record, bool playback, const char* file) {
  s_Record.record = record;
  s_Record.playback = playback;
  s_Record.file = file != nullptr ? file : "";
}

void InputRecord_Open() {
  InputRecord_Close();
  const bool wanted = s_Record.record || s_Record.playback;
  s_Record.playbackOn = wanted && s_Record.playback;
  s_Record.stopped = false;
  s_Record.recordsRead = 0;
  // playbackOn is already set here, so playback without a file name still keeps the devices out
  // and the run gets no input.
  if (!wanted || s_Record.file.empty()) return;
  s_Record.stream = LoadSave_OpenFile(s_Record.file.c_str(), s_Record.playbackOn ? "rb" : "w+b");
  if (s_Record.stream == nullptr) {
    Console_ReportProblem("Cannot open the input %s file \"%s\"\n", s_Record.playbackOn ? "playback" : "recording",
                          s_Record.file.c_str());
    return;
  }
  std::setvbuf(s_Record.stream, nullptr, _IONBF, 0);
}

bool InputRecord_CheckPlayback(std::string* why) {
  if (!s_Record.playback) return true;
  const std::string& name = s_Record.file;
  if (name.empty()) {
    *why = "Cannot play back input: no file was named";
    return false;
  }
  std::string problem;
  if (FILE* f = LoadSave_OpenFile(name.c_str(), "rb")) {
    // One byte read tells a readable file from a folder or a device that
    // refuses reads, and an empty file from one with records.
    uint8_t first = 0;
    // Cleared first, so that the message below describes this read and not an earlier failure.
    errno = 0;
    const size_t got = std::fread(&first, 1, 1, f);
    if (got == 0) problem = std::ferror(f) ? std::strerror(errno) : "the file is empty";
    std::fclose(f);
  } else {
    problem = std::strerror(errno);
  }
  if (problem.empty()) return true;
  *why = "Cannot play back input from \"" + name + "\": " + problem;
  return false;
}

void InputRecord_Close() {
  if (s_Record.stream != nullptr) std::fclose(s_Record.stream);
  s_Record.stream = nullptr;
}

bool InputRecord_PlaybackOn() { return s_Record.playbackOn; }

// record must have room for INPUT_RECORD_BYTES bytes; the writer keeps no bound of its own.
void InputRecord_EncodeFrame(const InputFrame& f, uint8_t* record) {
  Writer w{record};
  w.Unit(f.lastChar);
  // The whole array is written, units behind the NUL included, which keeps each record the same
  // length.
  for (uint16_t unit : f.typed) w.Unit(unit);
  w.Int(f.lastKey);
  w.Int(f.currentKey);
  w.Bytes(f.keyHeld, sizeof f.keyHeld);
  w.Bytes(f.keyReleased, sizeof f.keyReleased);
  w.Bytes(f.keyPressed, sizeof f.keyPressed);
  for (int32_t v : f.lastButton) w.Int(v);
  for (int32_t v : f.currentButton) w.Int(v);
  w.Bytes(f.buttonHeld, sizeof f.buttonHeld);
  w.Bytes(f.buttonReleased, sizeof f.buttonReleased);
  w.Bytes(f.buttonPressed, sizeof f.buttonPressed);
  w.Bytes(f.wheelUp, sizeof f.wheelUp);
  w.Bytes(f.wheelDown, sizeof f.wheelDown);
  w.Int(f.cursorX);
  w.Int(f.cursorY);
  w.Int(f.mouseX);
  w.Int(f.mouseY);
}

bool InputRecord_DecodeFrame(const uint8_t* record, InputFrame* frame, std::string* why) {
  InputFrame f;
  Reader r{record};
  f.lastChar = r.Unit();
  if (IsFirstHalf(f.lastChar)) {
    *why = "the last character is the first half of a pair";
    return false;
  }
  bool ended = false;
  // Reading goes on after the NUL is found, because the next field starts behind the full array.
  for (uint16_t& unit : f.typed) {
    unit = r.Unit();
    if (unit == 0) ended = true;
  }
  if (!ended) {
    *why = "the typed text has no end";
    return false;
  }
  f.lastKey = r.Int();
  f.currentKey = r.Int();
  // Only the current key is bounded; lastKey may be any number, as IO_SetKeyboardLastKey stores
  // any.
  if (f.currentKey < 0 || f.currentKey >= IO_KEY_COUNT) {
    *why = "the current key is not a key";
    return false;
  }
  if (!r.Flags(f.keyHeld, sizeof f.keyHeld) || !r.Flags(f.keyReleased, sizeof f.keyReleased) ||
      !r.Flags(f.keyPressed, sizeof f.keyPressed)) {
    *why = "a key flag is neither 0 nor 1";
    return false;
  }
  for (int32_t& v : f.lastButton) v = r.Int();
  for (int32_t& v : f.currentButton) v = r.Int();
  for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d) {
    // Buttons count from 1 and 0 means none, so both 0 and IO_MOUSE_BUTTONS are accepted.
    if (f.lastButton[d] < 0 || f.lastButton[d] > IO_MOUSE_BUTTONS || f.currentButton[d] < 0 ||
        f.currentButton[d] > IO_MOUSE_BUTTONS) {
      *why = "a mouse button is not a button";
      return false;
    }
  }
  if (!r.Flags(f.buttonHeld, sizeof f.buttonHeld) || !r.Flags(f.buttonReleased, sizeof f.buttonReleased) ||
      !r.Flags(f.buttonPressed, sizeof f.buttonPressed) || !r.Flags(f.wheelUp, sizeof f.wheelUp) ||
      !r.Flags(f.wheelDown, sizeof f.wheelDown)) {
    *why = "a button or wheel flag is neither 0 nor 1";
    return false;
  }
  f.cursorX = r.Int();
  f.cursorY = r.Int();
  f.mouseX = r.Int();
  f.mouseY = r.Int();
  for (int32_t v : {f.cursorX, f.cursorY, f.mouseX, f.mouseY}) {
    if (!PositionFits(v)) {
      *why = "a mouse position is off any display";
      return false;
    }
  }
  *frame = f;
  return true;
}

bool InputRecord_ReadFrame(InputFrame* frame) {
  if (s_Record.stream == nullptr || s_Record.stopped) return false;
  uint8_t record[INPUT_RECORD_BYTES];
  const size_t got = std::fread(record, 1, sizeof record, s_Record.stream);
  // Not one byte read counts as the end of the recording: no message is shown and stopped stays
  // false.
  if (got == 0) return false;
  if (got < sizeof record) {
    // A cut record is not a frame: half of it would mix two steps.
    Stop("the file ends inside a record");
    return false;
  }
  std::string why;
  if (!InputRecord_DecodeFrame(record, frame, &why)) {
    Stop(why.c_str());
    return false;
  }
  ++s_Record.recordsRead;
  return true;
}

void InputRecord_WriteFrame(const InputFrame& frame) {
  // With both options set the stream was opened for reading only, so playback has to rule out
  // writing here.
  if (!s_Record.record || s_Record.playbackOn || s_Record.stream == nullptr) return;
  uint8_t record[INPUT_RECORD_BYTES];
  InputRecord_EncodeFrame(frame, record);
  std::fwrite(record, 1, sizeof record, s_Record.stream);
  std::fflush(s_Record.stream);
}
