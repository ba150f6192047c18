// Recording the frame input of every step to a file, and playing a run back
// from such a file instead of the live devices. The file is a plain sequence
// of records, one per step, of INPUT_RECORD_BYTES each: the fields of
// InputFrame in their order, integers little-endian, no padding.
#pragma once
#include <cstdint>
#include <string>

struct InputFrame;

constexpr int32_t INPUT_RECORD_BYTES = 3034;

// The options of the command line: record to or play back from file (the
// last of -record and -playback names the one file; playback wins when both
// were given). Kept until changed.
void InputRecord_SetOptions(bool record, bool playback, const char* file);
// Opens the file for the run (a file left open by an earlier run is closed
// first). A recording truncates the file; a file that cannot be opened
// records nothing, or plays back no input at all.
void InputRecord_Open();
void InputRecord_Close();
// Whether playback, when asked for, has a file with something to play: false,
// with *why saying so, for a file that is missing, unreadable or empty (a run
// fed from it would wait for input that never comes).
bool InputRecord_CheckPlayback(std::string* why);
// Whether the run takes its input from the file rather than the devices
// (true from the start of the run to its end, also after the file ended).
bool InputRecord_PlaybackOn();
// Reads the next record into frame. False, with frame untouched, when the
// file has ended or playback stopped: a record that is cut short or holds
// values no frame can have stops playback with a message on the console, and
// input then stays as the last whole record left it.
bool InputRecord_ReadFrame(InputFrame* frame);
// Appends frame when recording; the file is flushed after each record.
void InputRecord_WriteFrame(const InputFrame& frame);

// The record of one frame, and back. DecodeFrame is false, with frame
// untouched and *why saying what is wrong, for a record whose values no
// frame can hold.
void InputRecord_EncodeFrame(const InputFrame& frame, uint8_t* record);
bool InputRecord_DecodeFrame(const uint8_t* record, InputFrame* frame, std::string* why);
