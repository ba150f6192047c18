// The audio read-outs of the debug overlay: the playing sources of the
// voice pool with their queued buffers as bars, and one sync group with its
// sounds. They draw through the overlay's text and rectangle routines, which
// the runner passes in; audio_debug and audio_sync_group_debug switch them
// on through the overlay's switches word, which the runner hands over.
#pragma once

#include <cstdint>

struct AudioReadOutDrawer {
  int32_t (*textWidth)(const char* text);
  // Outlined text; the advance.
  int32_t (*print)(float x, float y, uint32_t outline, uint32_t colour, const char* text);
  void (*rect)(float x, float y, float width, float height, uint32_t colour);
};

// Every playing source of the pool, one row each from y 100.
void Audio_DrawSourcesDebug(const AudioReadOutDrawer& draw, int32_t lineHeight);
// The sync group chosen by audio_sync_group_debug.
void Audio_DrawSyncGroupDebug(const AudioReadOutDrawer& draw, int32_t lineHeight);

// The overlay's switches word (null: the switches do nothing).
void Audio_SetOverlaySwitches(int32_t* switches);
// Whether the sources read-out is switched on (-audiodebug at the start).
bool Audio_VoicesShown();
// audio_debug: the switches become 16 (the sources read-out) or 0.
void Audio_DebugOverlay(bool on);
// audio_sync_group_debug: the switches become 32 and the group is shown, or
// 0 for group -1.
void Audio_SyncGroupDebug(int32_t group);
int32_t Audio_SyncGroupShown();
