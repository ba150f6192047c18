// The older sound system's music: one track at a time, an MP3 file decoded
// by libmpg123 and streamed onto an OpenAL source of its own. The sound
// tick keeps its buffers queued (MusicPlayer_Tick), about three quarters of
// a second ahead. It answers open, play (once or repeating), volume,
// status, seek to the start, stop and close.
#pragma once

#include <cstdint>
#include <string>

// Opens the file and starts playing it; false with the reason when it cannot
// be opened or decoded (nothing plays then).
bool MusicPlayer_Open(const char* path, bool loop, std::string* why);
void MusicPlayer_SetVolume(float volume);
// Playing or paused.
bool MusicPlayer_IsActive();
bool MusicPlayer_IsPlaying();
// Stops and closes the track.
void MusicPlayer_Stop();
// Keeps the queue full; restarts the track from the start when it repeats.
void MusicPlayer_Tick();
// The whole decoded length of the open track in frames and its rate (tests).
int64_t MusicPlayer_FramesDecoded();
int32_t MusicPlayer_Rate();
int32_t MusicPlayer_Channels();
