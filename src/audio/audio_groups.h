// Audio groups: group 0's sounds lie in the package and are ready at start;
// every other group's sound data lies in "audiogroup<n>.dat" beside the
// package and is read only when the game asks (audio_group_load). One loader
// thread per group then prepares its sounds while the game runs on; the
// audio tick notices the end, marks the group loaded and posts the
// asynchronous event (72, type "audiogroup_load"). Unloading soft-stops the
// group's voices and frees the file once none plays.
//
// The group file: a form tag and size (any values), then one chunk "AUDO"
// whose size must be above 0 and fit the file, holding the sound-data table
// with offsets counted from the file's start.
#pragma once

#include <cstdint>
#include <string>

struct PackageImage;
struct CAudioSound;

enum AudioGroupState : int32_t {
  AUDIOGROUP_UNLOADED = 0,
  AUDIOGROUP_LOADING = 1,
  AUDIOGROUP_LOADED = 2,
  AUDIOGROUP_UNLOADING = 3,
};

// Reads the AGRP chunk: a count, then per group an offset of an entry whose
// one word is the offset of the group's name. False with the reason when the
// chunk is damaged.
bool AudioGroup_Load(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
int32_t AudioGroups_Count();
// The group a sound belongs to: its own number when that names a group of
// the table, else 0.
int32_t AudioGroups_GroupOf(const CAudioSound* sound);
// Fills every group's sound list from the sound table.
void AudioGroups_AssignSounds();
bool AudioGroups_Load(int32_t group);
bool AudioGroups_Unload(int32_t group);
bool AudioGroups_IsLoaded(int32_t group);
double AudioGroups_GetProgress(int32_t group);
const char* AudioGroups_GetName(int32_t group);
int32_t AudioGroups_State(int32_t group);
void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds);
// The group pass of the audio tick.
void AudioGroups_Tick();
// Waits for every loader, then frees the groups (audio shutdown).
void AudioGroups_Destroy();

// How a loader thread is started: the standard one by default; tests put in
// one that fails to see the group come back unloaded. True when started.
using AudioGroupThreadStarter = bool (*)(void (*routine)(int32_t group), int32_t group);
void AudioGroups_SetThreadStarter(AudioGroupThreadStarter starter);
