// The sound tables as the rest of the runtime sees them (the older sound
// system's and the audio engine's), and the CD-audio queries. The tables start
// empty until the sounds are loaded from the package; entries can be added by
// name (the package loader, and tests of asset-name look-ups).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Which of the two systems plays sounds: the audio engine (the options
// chunk's switch) or the older sound system.
struct AudioSwitches {
  uint8_t useNewAudio = 0;
};
extern AudioSwitches g_AudioSwitches;
inline uint8_t& g_UseNewAudio = g_AudioSwitches.useNewAudio;

// A sound of the older system: its kind (0 normal, 1 background music, 2
// 3-D, 3 multimedia), its file, and the slot that plays it once prepared.
class CSound {
 public:
  int32_t kind = 0;
  uint8_t preload = 0;
  std::string extension;           // ".wav", ".mp3"; empty for none
  std::string fileName;
  std::vector<uint8_t> stream;     // a sound file loaded at run time
  int32_t effects = 0;
  double volume = 1.0;
  double pan = 0.0;
  int32_t slot = -1;               // -1 while not prepared
  const uint8_t* waveData = nullptr;  // the AUDO entry: byte count, bytes
  int32_t audioIndex = -1;
  // Releases the sound's voice / makes it again from the sound's file or
  // data, through the audio back end in use.
  void Discard();
  void Restore();
};

// Older sound system.
int32_t Sound_Count();
bool Sound_Exists(int32_t index);
const char* Sound_GetName(int32_t index);  // "<undefined>" for an empty slot
int32_t Sound_Find(const char* name);      // first match, or -1
int32_t Sound_AddNamed(const char* name);
// The sound of a slot, null for an empty or missing one.
CSound* Sound_Data(int32_t index);
// A new sound loaded from the file: its index, -1 when it cannot be loaded.
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
// Whether the sound was replaced by one loaded from the file.
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
// Whether the sound existed; its slot is then empty.
bool Sound_Delete(int32_t index);

// Audio engine. Ids from AUDIO_VOICE_BASE on are voices (playing or paused
// sounds), smaller ids sound indexes.
constexpr int32_t AUDIO_VOICE_BASE = 400000;
int32_t Audio_Count();
// A voice that plays or is paused, or a filled sound slot.
bool Audio_Exists(int32_t id);
// The sound's name (a voice's sound's name); "<undefined>" when there is none
// or the audio engine is not used.
const char* Audio_GetName(int32_t id);
int32_t Audio_FindSound(const char* name); // last match wins, or -1
// Lets constant look-ups find old-system sounds and sounds by name.
void SoundTables_RegisterNameFinders();
int32_t Audio_AddNamed(const char* name);
// Appends a slot to the audio names: the name, or an empty slot for null.
int32_t Audio_AddSlot(const char* name);
// Empties the audio names only (the sound chunk's reader fills them anew).
void SoundTables_ClearAudioNames();

// Empties both tables: the audio's reset (the chunk pass and
// Runner_ResetRunState). The engine switch is the options' (Options_Reset).
void SoundTables_Clear();

