// Sync groups: several Ogg sounds played in lockstep. Each group has a
// thread that decodes every sound of the group in 16 KB blocks, mixes them
// sample by sample (each at its sound's gain, ramped across a block) into one
// 16-bit stream, and plays that on an OpenAL source of the group's own, so
// the layers cannot drift apart. Shorter sounds wrap at the group's clock.
#pragma once

#include <cstdint>

struct CAudioSound;

constexpr int32_t AUDIO_SYNC_GROUP_CAPACITY = 32;

// The group's index, or -1 when the audio engine is not running.
int32_t Audio_CreateSyncGroup(bool looping);
void Audio_DestroySyncGroup(int32_t group);
// The sound's index in the group, 0 for a group that does not exist, -1 when
// the sound cannot join (not Ogg, not loaded, missing, or the group full).
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
// Seconds since the last start (the group's clock), -1 for no group.
double Audio_GetSyncGroupPos(int32_t group);
// The sync-group pass of the audio tick: hands the sounds' gains to the
// threads, prints their messages and destroys aborted groups.
void AudioSyncGroups_Tick();
// One pass of every group's work, for groups stepped by the mix
// (Audio_StreamsStepped) instead of by their threads.
void AudioSyncGroups_Step();
// Stops every thread and frees every group (audio shutdown).
void AudioSyncGroups_Clear();
// Restarts of a group's source after it ran dry (tests, read-out).
int32_t AudioSyncGroups_Fails(int32_t group);
// The group's own OpenAL source, 0 for no group (tests).
uint32_t AudioSyncGroups_Source(int32_t group);

// ---- Streams: Ogg files named at run time (ids from 300000) ----
// The save area's file first, then the game's; -1 when neither exists.
int32_t Audio_CreateStream(const char* fileName);
// 1 when the id names a stream (destroyed already or not), else -1. A
// destroyed stream is no longer found; its record goes once no voice plays it.
int32_t Audio_DestroyStream(int32_t id);
// The stream of an id, null when there is none or it was destroyed.
CAudioSound* AudioStreams_Get(int32_t id);

// What the read-out shows of a group and its sounds.
struct SyncGroupSoundInfo {
  const CAudioSound* sound = nullptr;
  int64_t sampleCount = 0;  // of the sound's open stream
};
struct SyncGroupInfo {
  int32_t soundCount = 0;
  int32_t fails = 0;
  uint32_t source = 0;
  int64_t mixedSamples = 0;
  SyncGroupSoundInfo sounds[AUDIO_SYNC_GROUP_CAPACITY];
};
bool AudioSyncGroups_Info(int32_t group, SyncGroupInfo* out);
int32_t AudioSyncGroups_UsedSlots();
