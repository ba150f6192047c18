/*
 * Keeps the one listener and the table of emitters, and carries their state to OpenAL. Setters
 * store positions, velocities and emitter gains in s_Pos; the audio tick then sends the listener
 * with Update and runs Audio_EmittersTick to move the sources of playing voices. Master gain,
 * emitter pitch and falloff go to OpenAL at once, because the tick does not send them. Emitters
 * hold plain pointers to voices the engine owns and each such voice points back, so
 * Audio_EmittersDropVoices must run before the engine deletes its voices.
 */
#include "audio/audio_emitters.h"

#include <cmath>
#include <memory>

#include "audio/audio_engine.h"
#include "audio/sound_tables.h"
#include "core/console.h"
#include "platform/openal_device.h"

namespace {

struct Positional {
  // Null until Audio_ListenerReset runs, so every access goes through a null check.
  std::unique_ptr<CAudioListener> listener;
  // Grows 8 slots at a time; slots past the last created record stay empty.
  std::vector<std::unique_ptr<CAudioEmitter>> emitters;
  int32_t model = 1;
  // Copied into each emitter when its record is made, and handed by the engine to voices that play
  // off an emitter.
  uint32_t defaultListenerMask = 1;
};
Positional s_Pos;

constexpr size_t kEmitterGrowth = 8;

bool NewAudio() { return g_UseNewAudio != 0; }
// Gain, pitch and mask setters need a running engine; placing or creating an emitter needs only
// the new-audio flag.
bool On() { return Audio_IsOn() && g_UseNewAudio != 0; }

CAudioListener* ListenerFor(int32_t index) { return index == 0 ? s_Pos.listener.get() : nullptr; }

// Goes through Audio_Source, so asking for a voice's source can make a device that is still
// waiting.
uint32_t SourceOf(const CAudioVoice* voice) { return Audio_Source(voice->sourceSlot); }

// Whether the voice is an Ogg voice: its sound's kind, or its own flag when
// the sound is gone.
bool PlaysOgg(const CAudioVoice* voice) {
  const CAudioSound* sound = Audio_GetSound(voice->soundId);
  return sound != nullptr ? sound->IsOgg() : voice->ogg;
}

// Judged from the record alone, without asking OpenAL: a paused voice counts, a soft-stopped one
// does not.
bool Playing(const CAudioVoice* voice) { return voice->active && !voice->Stopping() && voice->sourceSlot >= 0; }

}  // namespace

// ---- Listener ----

void CAudioListener::Update() const {
  // A device not made yet takes the listener when it is (Audio_DeviceMade).
  if (!OpenAL_IsMade()) return;
  OpenAL_ListenerPosition(x, y, z);
  // Reading the error also clears it, so each of the three messages speaks of the call just before
  // it.
  if (const int32_t e = OpenAL_GetError()) g_DebugConsole->Output("Error setting listener position %d\n", e);
  OpenAL_ListenerVelocity(vx, vy, vz);
  if (const int32_t e = OpenAL_GetError()) g_DebugConsole->Output("Error setting listener velocity %d\n", e);
  OpenAL_ListenerOrientation(lookAtX, lookAtY, lookAtZ, upX, upY, upZ);
  if (const int32_t e = OpenAL_GetError()) g_DebugConsole->Output("Error setting listener orientation %d\n", e);
}

// Replaces the listener object, so a pointer taken earlier from Audio_Listener dangles after this.
void Audio_ListenerReset() {
  s_Pos.listener = std::make_unique<CAudioListener>();
  CAudioListener& l = *s_Pos.listener;
  // The struct's own defaults look along -z with up along +z, so both vectors have to be set here.
  l.lookAtX = 0, l.lookAtY = 0, l.lookAtZ = 1;
  l.upX = 0, l.upY = 1, l.upZ = 0;
  s_Pos.model = 1;
  s_Pos.defaultListenerMask = 1;
}

CAudioListener* Audio_Listener() { return s_Pos.listener.get(); }

// Only stores the values; Update sends them at the next tick. An index other than 0 is ignored.
void Audio_ListenerSetPosition(int32_t index, float x, float y, float z) {
  if (CAudioListener* l = ListenerFor(index)) l->x = x, l->y = y, l->z = z;
}

void Audio_ListenerSetVelocity(int32_t index, float x, float y, float z) {
  if (CAudioListener* l = ListenerFor(index)) l->vx = x, l->vy = y, l->vz = z;
}

void Audio_ListenerSetOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ) {
  CAudioListener* l = ListenerFor(index);
  if (l == nullptr) return;
  l->lookAtX = atX, l->lookAtY = atY, l->lookAtZ = atZ;
  l->upX = upX, l->upY = upY, l->upZ = upZ;
}

void Audio_MasterGain(int32_t index, float gain) {
  CAudioListener* l = ListenerFor(index);
  if (!On() || l == nullptr) return;
  // NaN counts as negative: the library refuses it.
  l->gain = gain >= 0 ? gain : 0.0f;
  OpenAL_ListenerGain(l->gain);
}

float Audio_GetMasterGain(int32_t index) {
  const CAudioListener* l = ListenerFor(index);
  return l != nullptr ? l->gain : 0.0f;
}

int32_t Audio_GetListenerCount() { return 1; }

// ---- Emitters ----

void CAudioEmitter::AddVoice(CAudioVoice* voice) {
  // The voice takes the emitter's mask here, before it starts, because Audio_StartVoice passes the
  // mask on to the Ogg stream.
  voice->emitter = this;
  voice->listenerMask = listenerMask;
  for (CAudioVoice*& entry : voices) {
    // An entry is free when it is empty or its voice has ended, so the list grows only when all
    // its voices are active.
    if (entry == nullptr || !entry->active || entry == voice) {
      entry = voice;
      return;
    }
  }
  voices.push_back(voice);
}

// Empties the entry instead of erasing it, so the other entries keep their places and a loop over
// the list stays valid.
int32_t CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
  for (size_t i = 0; i < voices.size(); ++i) {
    if (voices[i] != voice) continue;
    voice->emitter = nullptr;
    voices[i] = nullptr;
    return (int32_t)i;
  }
  return -1;
}

CAudioEmitter* Audio_GetEmitter(int32_t index) {
  if (index < 0 || index >= (int32_t)s_Pos.emitters.size()) return nullptr;
  return s_Pos.emitters[(size_t)index].get();
}

int32_t Audio_EmitterTableSize() { return (int32_t)s_Pos.emitters.size(); }

// Hands out the first inactive slot, so indexes of freed emitters are used again. With 8 active
// emitters the table grows to 16 slots and the answer is 8.
int32_t Audio_CreateEmitter() {
  if (!NewAudio()) return -1;
  for (size_t i = 0; i < s_Pos.emitters.size(); ++i) {
    std::unique_ptr<CAudioEmitter>& slot = s_Pos.emitters[i];
    if (slot == nullptr) {
      slot = std::make_unique<CAudioEmitter>();
      slot->listenerMask = s_Pos.defaultListenerMask;
    }
    // A freed record comes back as it was left.
    if (!slot->active) {
      slot->active = true;
      return (int32_t)i;
    }
  }
  const size_t index = s_Pos.emitters.size();
  s_Pos.emitters.resize(index + kEmitterGrowth);
  s_Pos.emitters[index] = std::make_unique<CAudioEmitter>();
  s_Pos.emitters[index]->listenerMask = s_Pos.defaultListenerMask;
  s_Pos.emitters[index]->active = true;
  return (int32_t)index;
}

// Stops the voices softly, which leaves the list as it is during the loop. Each voice comes off
// the list later, when the engine releases it. The record itself stays for Audio_CreateEmitter to
// hand out again.
void Audio_FreeEmitter(int32_t index) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  if (!NewAudio() || e == nullptr) return;
  for (CAudioVoice* voice : e->voices) {
    if (voice != nullptr && Playing(voice)) Audio_StopSound(voice->voiceId);
  }
  e->active = false;
}

bool Audio_EmitterExists(int32_t index) {
  const CAudioEmitter* e = Audio_GetEmitter(index);
  return e != nullptr && e->active;
}

void Audio_SetEmitterPosition(int32_t index, float x, float y, float z) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  if (NewAudio() && e != nullptr) e->x = x, e->y = y, e->z = z;
}

void Audio_SetEmitterVelocity(int32_t index, float x, float y, float z) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  if (NewAudio() && e != nullptr) e->vx = x, e->vy = y, e->vz = z;
}

void Audio_GetEmitterPosition(int32_t index, float* x, float* y, float* z) {
  const CAudioEmitter* e = NewAudio() ? Audio_GetEmitter(index) : nullptr;
  *x = e != nullptr ? e->x : 0;
  *y = e != nullptr ? e->y : 0;
  *z = e != nullptr ? e->z : 0;
}

void Audio_GetEmitterVelocity(int32_t index, float* x, float* y, float* z) {
  const CAudioEmitter* e = NewAudio() ? Audio_GetEmitter(index) : nullptr;
  *x = e != nullptr ? e->vx : 0;
  *y = e != nullptr ? e->vy : 0;
  *z = e != nullptr ? e->vz : 0;
}

void Audio_SetEmitterGain(int32_t index, float gain) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  // NaN needs its own test, since NaN < 0 is false.
  if (!On() || e == nullptr || std::isnan(gain) || gain < 0) return;
  // Playing voices follow at the next tick, when the engine recomputes each source's gain with
  // this factor.
  e->gain = gain;
}

float Audio_GetEmitterGain(int32_t index) {
  const CAudioEmitter* e = Audio_GetEmitter(index);
  return e != nullptr ? e->gain : 0.0f;
}

void Audio_SetEmitterPitch(int32_t index, float pitch) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  if (!On() || e == nullptr || std::isnan(pitch) || pitch < 0) return;
  e->pitch = pitch;
  for (CAudioVoice* voice : e->voices) {
    if (voice == nullptr || !Playing(voice)) continue;
    const CAudioSound* sound = Audio_GetSound(voice->soundId);
    // The tick never writes pitch, so it is pushed now: a sound at 1.5 on an emitter at 2 plays at
    // 3.
    if (sound != nullptr) OpenAL_SourceF(SourceOf(voice), AlParam::Pitch, sound->pitch * e->pitch);
  }
}

float Audio_GetEmitterPitch(int32_t index) {
  const CAudioEmitter* e = Audio_GetEmitter(index);
  return e != nullptr ? e->pitch : 1.0f;
}

void Audio_SetEmitterFalloff(int32_t index, float referenceDistance, float maxDistance, float falloff) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  if (!NewAudio() || e == nullptr) return;
  e->referenceDistance = referenceDistance;
  e->maxDistance = maxDistance;
  e->falloff = falloff;
  // New voices read the three stored values when they start; those already playing must be told
  // here.
  for (CAudioVoice* voice : e->voices) {
    if (voice == nullptr || !Audio_VoiceIsPlaying(voice)) continue;
    const uint32_t source = SourceOf(voice);
    OpenAL_SourceF(source, AlParam::MaxDistance, maxDistance);
    OpenAL_SourceF(source, AlParam::ReferenceDistance, referenceDistance);
    OpenAL_SourceF(source, AlParam::RolloffFactor, falloff);
    if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error updating emitter\n");
  }
}

void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  // Reaches voices added from now on; those already on the emitter keep the mask they were given.
  if (On() && e != nullptr) e->listenerMask = mask;
}

uint32_t Audio_GetEmitterListenerMask(int32_t index) {
  const CAudioEmitter* e = Audio_GetEmitter(index);
  return e != nullptr ? e->listenerMask : 1u;
}

// Goes over active emitters only. An Ogg voice counts as playing as long as its record is active;
// for others the source's state decides, and paused counts as playing.
void Audio_EmittersTick() {
  for (const std::unique_ptr<CAudioEmitter>& e : s_Pos.emitters) {
    if (e == nullptr || !e->active) continue;
    for (CAudioVoice*& voice : e->voices) {
      if (voice == nullptr) continue;
      const uint32_t source = SourceOf(voice);
      bool playing = false;
      if (voice->active) {
        if (PlaysOgg(voice)) {
          playing = true;
        } else {
          const AlState state = OpenAL_SourceState(source);
          playing = state == AlState::Playing || state == AlState::Paused;
        }
      }
      if (playing) {
        OpenAL_Source3F(source, AlParam::Position, e->x, e->y, e->z);
        OpenAL_Source3F(source, AlParam::Velocity, e->vx, e->vy, e->vz);
        if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error updating emitter\n");
        continue;
      }
      // The voice has ended: the record is freed for reuse, and both links go together, since
      // voice is a reference to the list entry.
      voice->active = false;
      voice->stopCountdown = 0;
      voice->hardStopped = false;
      voice->emitter = nullptr;
      voice = nullptr;
    }
  }
}

// Inactive emitters are covered too, because a freed one can still list voices that are fading out
// their stop.
void Audio_EmittersDropVoices() {
  for (const std::unique_ptr<CAudioEmitter>& e : s_Pos.emitters) {
    if (e == nullptr) continue;
    for (CAudioVoice* voice : e->voices) {
      if (voice != nullptr) voice->emitter = nullptr;
    }
    e->voices.clear();
  }
}

void Audio_EmittersClear() {
  // The voices must lose their back pointers first, or they would point at deleted records.
  Audio_EmittersDropVoices();
  s_Pos.emitters.clear();
}

// ---- Distance model and listener masks ----

void Audio_FalloffSetModel(int32_t model) {
  if (!Audio_IsOn()) return;
  // A refused model leaves the present one in force, both here and in OpenAL.
  if (model < 0 || model > 6) {
    g_DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
    return;
  }
  s_Pos.model = model;
  OpenAL_SetDistanceModel(model);
}

int32_t Audio_FalloffModel() { return s_Pos.model; }

uint32_t Audio_GetListenerMask() { return s_Pos.defaultListenerMask; }
void Audio_SetListenerMask(uint32_t mask) { s_Pos.defaultListenerMask = mask; }

// Answers mask 1 when audio is off, the id names a sound, or no such voice is live.
uint32_t Audio_GetVoiceListenerMask(int32_t voiceId) {
  if (!On()) return 1;
  const CAudioVoice* voice = voiceId >= AUDIO_VOICE_BASE ? Audio_FindVoice(voiceId) : nullptr;
  return voice != nullptr ? voice->listenerMask : 1u;
}

void Audio_SetVoiceListenerMask(int32_t voiceId, uint32_t mask) {
  if (!On() || voiceId < AUDIO_VOICE_BASE) return;
  if (CAudioVoice* voice = Audio_FindVoice(voiceId)) voice->listenerMask = mask;
}
