/*
 * Draws two debug read-outs through the routines in AudioReadOutDrawer and keeps the switches that
 * turn them on. Both functions ask OpenAL for the live state of a source at each call and draw its
 * queued buffers as bars, with a marker for the play position in the front one. The switches live
 * in a word owned by the caller, while the number of the chosen sync group is kept here.
 */
#include "audio/audio_read_out.h"

#include <cstdio>

#include "audio/audio_engine.h"
#include "audio/audio_sync_groups.h"
#include "audio/ogg_audio.h"
#include "platform/openal_device.h"

namespace {

constexpr uint32_t kSourceOutline = 0x0FF00000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kMarker = 0xFF0000FF;

int32_t* s_Switches = nullptr;
// -1 means that no group is chosen, and Audio_DrawSyncGroupDebug then draws nothing.
int32_t s_SyncShown = -1;

// Formats into a fixed buffer, so text beyond 511 characters is cut off.
template <typename... Args>
int32_t Print(const AudioReadOutDrawer& draw, float x, float y, uint32_t outline, uint32_t colour, const char* format,
              Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return draw.print(x, y, outline, colour, text);
}

}  // namespace

// The column widths are measured from runs of M, so the columns follow the overlay's font. The row
// position advances only for a source that is drawn, which keeps the rows together without gaps.
void Audio_DrawSourcesDebug(const AudioReadOutDrawer& draw, int32_t lineHeight) {
  const int32_t w3 = draw.textWidth("MMM");
  const int32_t w5 = draw.textWidth("MMMMM");
  const int32_t w8 = draw.textWidth("MMMMMMMM");
  float y = 100;
  for (int32_t slot = 0; slot < Audio_SourceCount(); ++slot) {
    const uint32_t source = Audio_Source(slot);
    if (source == 0 || OpenAL_SourceState(source) != AlState::Playing) continue;
    const int32_t queued = OpenAL_GetSourceI(source, AlParam::BuffersQueued);
    const int32_t processed = OpenAL_GetSourceI(source, AlParam::BuffersProcessed);
    const int32_t buffer = OpenAL_GetSourceI(source, AlParam::Buffer);
    const float gain = OpenAL_GetSourceF(source, AlParam::Gain);
    const int32_t offset = OpenAL_GetSourceI(source, AlParam::SampleOffset);
    // The zeros stand when no buffer details come back; a size of 0 then suppresses the marker and
    // its division.
    int32_t size = 0, bits = 0, channels = 0, rate = 0;
    OpenAL_BufferInfo((uint32_t)buffer, &size, &bits, &channels, &rate);
    float x = 10;
    Print(draw, x, y, kSourceOutline, kWhite, "%d", (int)source);
    x += (float)w8;
    Print(draw, x, y, kSourceOutline, kWhite, "%d", buffer);
    x += (float)w8;
    Print(draw, x, y, kSourceOutline, kWhite, "%d", processed);
    x += (float)w3;
    Print(draw, x, y, kSourceOutline, kWhite, "%d", queued);
    x += (float)w3;
    // Shown as a whole number with 65536 for full gain, so 0.5 prints as 32768.
    Print(draw, x, y, kSourceOutline, kWhite, "%d", (int)(gain * 65536));
    x += (float)w5;
    Print(draw, x, y, kSourceOutline, kWhite, "%08x", offset);
    x += (float)w8;
    for (int32_t j = 0; j < queued; ++j) {
      draw.rect(x, y, 100, (float)lineHeight, kWhite);
      Print(draw, x + 40, y, kBlack, kMarker, "%d", j);
      if (j == 0 && size > 0) {
        // Turns the sample offset into bytes and scales it to the 100 wide bar: offset 1000 in a
        // 16-bit stereo buffer of 16000 bytes gives 4000 bytes, so the marker stands at 25.
        const float at = (float)offset * 100.0f * (float)(bits / 8) * (float)channels / (float)size;
        draw.rect(x + at, y, 1, (float)lineHeight, kMarker);
      }
      // The bar's width of 100 plus a gap of 5.
      x += 105;
    }
    y += (float)lineHeight;
  }
}

void Audio_DrawSyncGroupDebug(const AudioReadOutDrawer& draw, int32_t lineHeight) {
  if (s_SyncShown == -1) return;
  const int32_t used = AudioSyncGroups_UsedSlots();
  static SyncGroupInfo info;
  // The static object keeps its contents between calls, so it is reset before it is filled again.
  info = SyncGroupInfo{};
  if (!AudioSyncGroups_Info(s_SyncShown, &info)) {
    Print(draw, 10, 100, kBlack, kWhite, "Audio Sync Count %d", used);
    return;
  }
  float y = 100;
  Print(draw, 10, y, kBlack, kWhite, "Audio Sync Count %d Debug %d, %d channels, %d fails", used, s_SyncShown,
        info.soundCount, info.fails);
  y += 28;
  const int32_t queued = OpenAL_GetSourceI(info.source, AlParam::BuffersQueued);
  const int32_t offset = OpenAL_GetSourceI(info.source, AlParam::SampleOffset);
  const AlState state = OpenAL_SourceState(info.source);
  // A missing sound or an unknown channel count is taken as mono.
  const int32_t firstChannels = info.soundCount > 0 && info.sounds[0].sound != nullptr
                                    ? (info.sounds[0].sound->channels > 0 ? info.sounds[0].sound->channels : 1)
                                    : 1;
  for (int32_t j = 0; j < queued; ++j) {
    const float x = 10 + 105.0f * (float)j;
    draw.rect(x, y, 100, (float)lineHeight, kWhite);
    // Two bytes per sample and channel, measured against 16384: offset 2048 in stereo is 8192
    // bytes, half of that, so the marker stands at 50.
    if (j == 0) draw.rect(x + 100.0f * (2.0f * (float)firstChannels * (float)offset / 16384.0f), y, 1,
                          (float)lineHeight, kMarker);
  }
  y += (float)lineHeight;
  Print(draw, 10, y, kBlack, kWhite, "%d buffers queued", queued);
  y += 28;
  for (int32_t i = 0; i < info.soundCount; ++i) {
    const CAudioSound* sound = info.sounds[i].sound;
    // At least 1, because the mixed position is taken modulo this count below.
    const int64_t count = info.sounds[i].sampleCount > 0 ? info.sounds[i].sampleCount : 1;
    uint32_t colour = sound != nullptr && sound->gain > 0.01f ? 0xFF00FF00 : 0xFF0000FF;
    // The gain chooses the colour only while the source plays; each of the other states overrides
    // it.
    if (state == AlState::Initial) colour = 0xFF00FFFF;
    if (state == AlState::Paused) colour = 0xFFFF0000;
    if (state == AlState::Stopped) colour = 0xFFFF00FF;
    const int64_t total = state == AlState::Initial || sound == nullptr ? 0 : sound->sampleCount;
    Print(draw, 10, y, kBlack, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
          sound != nullptr ? sound->fileName.c_str() : "NULL", (long long)total,
          sound != nullptr ? sound->channels : 1, sound != nullptr && sound->sampleRate > 0 ? sound->sampleRate : 44100,
          (long long)count, (long long)(info.mixedSamples % count));
    y += (float)lineHeight;
  }
}

// Only the pointer is kept, so the word must outlive its use here; null turns the switches off
// again.
void Audio_SetOverlaySwitches(int32_t* switches) { s_Switches = switches; }

bool Audio_VoicesShown() { return s_Switches != nullptr && (*s_Switches & 16) != 0; }

void Audio_DebugOverlay(bool on) {
  // Writes the whole word, so this also switches the sync group read-out off.
  if (s_Switches != nullptr) *s_Switches = on ? 16 : 0;
}

void Audio_SyncGroupDebug(int32_t group) {
  // Replaces the whole word as well: choosing a group ends the sources read-out, and -1 ends both.
  if (s_Switches != nullptr) *s_Switches = group == -1 ? 0 : 32;
  s_SyncShown = group;
}

int32_t Audio_SyncGroupShown() { return s_SyncShown; }
