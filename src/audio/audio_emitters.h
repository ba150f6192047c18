// Positional sound: the one listener (index 0, "default") with the master
// gain, the emitters the game places and moves, the global distance model and
// the listener masks. Positions reach OpenAL at the audio tick, not at once.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct CAudioVoice;

struct CAudioListener {
  float x = 0, y = 0, z = 0;
  float vx = 0, vy = 0, vz = 0;
  float lookAtX = 0, lookAtY = 0, lookAtZ = -1;
  float upX = 0, upY = 0, upZ = 1;
  float gain = 1.0f;
  // Sends position, velocity and orientation to OpenAL.
  void Update() const;
};

struct CAudioEmitter {
  float x = 0, y = 0, z = 0;
  float vx = 0, vy = 0, vz = 0;
  bool active = false;
  float referenceDistance = 100.0f;
  float maxDistance = 100000.0f;
  float falloff = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  uint32_t listenerMask = 1;
  // Voices that play on the emitter; entries may be null.
  std::vector<CAudioVoice*> voices;

  void AddVoice(CAudioVoice* voice);
  // The entry the voice had, -1 when it was not on the list.
  int32_t RemoveVoice(CAudioVoice* voice);
};

// ---- Listener and master gain ----
// (Re)creates the listener with the start-up orientation (look-at 0,0,1;
// up 0,1,0) and master gain 1; the engine's start-up runs it.
void Audio_ListenerReset();
CAudioListener* Audio_Listener();
void Audio_ListenerSetPosition(int32_t index, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t index, float x, float y, float z);
void Audio_ListenerSetOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ);
void Audio_MasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerCount();

// ---- Emitters ----
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
// The record of an index (active or not), null outside the table or for an
// empty slot.
CAudioEmitter* Audio_GetEmitter(int32_t index);
int32_t Audio_EmitterTableSize();
void Audio_SetEmitterPosition(int32_t index, float x, float y, float z);
void Audio_SetEmitterVelocity(int32_t index, float x, float y, float z);
void Audio_GetEmitterPosition(int32_t index, float* x, float* y, float* z);
void Audio_GetEmitterVelocity(int32_t index, float* x, float* y, float* z);
void Audio_SetEmitterGain(int32_t index, float gain);
float Audio_GetEmitterGain(int32_t index);
void Audio_SetEmitterPitch(int32_t index, float pitch);
float Audio_GetEmitterPitch(int32_t index);
void Audio_SetEmitterFalloff(int32_t index, float referenceDistance, float maxDistance, float falloff);
void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask);
uint32_t Audio_GetEmitterListenerMask(int32_t index);
// The emitter pass of the tick: moves the voices that still play, drops the
// finished ones from their emitter.
void Audio_EmittersTick();
// Empties every emitter's voice list (the voices are about to be deleted).
void Audio_EmittersDropVoices();
// Deletes every emitter record (audio shutdown).
void Audio_EmittersClear();

// ---- Distance model and listener masks ----
void Audio_FalloffSetModel(int32_t model);
int32_t Audio_FalloffModel();
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);
uint32_t Audio_GetVoiceListenerMask(int32_t voiceId);
void Audio_SetVoiceListenerMask(int32_t voiceId, uint32_t mask);
