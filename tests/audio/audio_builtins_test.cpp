// The audio_ built-ins: their order and argument counts, and what the rows of
// the listener and the emitters read and answer.
#include <gtest/gtest.h>

#include "audio/audio_builtins.h"
#include "audio/legacy_sound_builtins.h"
#include "audio/audio_emitters.h"
#include "audio_fixture.h"
#include "builtin_call.h"
#include "run_harness.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "string_console.h"

namespace {

using namespace audio_test;
using builtincall::Number;

// A number or text of the map's key, as the map holds it.
RValue MapValue(int32_t map, const char* key) {
  // The value is returned as it stands in the entry. Callers read a string from it before they
  // destroy the map and do not free it themselves. A missing map or key gives the real -12345, so
  // a check for KIND_STRING fails cleanly.
  RValue k;
  RValue_InitString(&k, key);
  const CDS_Map* m = DsMap_Get(map);
  const DsMapEntry* entry = m != nullptr ? m->Find(&k) : nullptr;
  RValue_Free(&k);
  return entry != nullptr ? entry->value : RValue_MakeReal(-12345);
}

// Loads a package with one half-second WAV sound of constant level, which the tests address as
// sound 0.
class AudioBuiltins : public LoopbackEngine {
 protected:
  testsupport::StringConsole console_;
  void SetUp() override {
    LoopbackEngine::SetUp();
    int32_t id = -1;
    // The function table outlives a single test, so the rows are registered just once, with the
    // first row standing for the whole set.
    if (!Function_Find("audio_listener_position", &id)) Audio_RegisterFunctions();
    Load(MakePackage({{"snd_level", AUDIO_KIND_WAV, "", 1.0f, 0}}, {Wav(Level(kRate / 2, 8000))}));
  }
};

TEST_F(AudioBuiltins, RowsAreRegisteredInOrderWithTheirCounts) {
  // The long list is checked in separate runs because two rows in it, the listener query and
  // playing in a sync group, accept a range of argument counts and are checked by hand between the
  // runs.
  builtincall::ExpectRun(Audio_RegisterFunctions, {
      {"audio_listener_position", 3}, {"audio_listener_velocity", 3}, {"audio_listener_orientation", 6},
      {"audio_emitter_position", 4}, {"audio_emitter_velocity", 4}, {"audio_system", 0},
      {"audio_emitter_create", 0}, {"audio_emitter_free", 1}, {"audio_play_sound", 3}, {"audio_play_sound_on", 4},
      {"audio_play_sound_at", 9}, {"audio_falloff_set_model", 1}, {"audio_stop_sound", 1},
      {"audio_pause_sound", 1}, {"audio_resume_sound", 1}, {"audio_pause_all", 0}, {"audio_resume_all", 0},
      {"audio_is_playing", 1}, {"audio_is_paused", 1}, {"audio_exists", 1}, {"audio_master_gain", 1},
      {"audio_emitter_exists", 1}, {"audio_get_type", 1}, {"audio_emitter_gain", 2}, {"audio_emitter_pitch", 2},
      {"audio_emitter_falloff", 4}, {"audio_channel_num", 1}, {"audio_play_music", 2}, {"audio_stop_music", 0},
      {"audio_pause_music", 0}, {"audio_resume_music", 0}, {"audio_music_is_playing", 0},
      {"audio_music_gain", 2}, {"audio_sound_gain", 3}, {"audio_sound_pitch", 2}, {"audio_stop_all", 0},
      {"audio_sound_length", 1}, {"audio_emitter_get_gain", 1}, {"audio_emitter_get_pitch", 1},
      {"audio_emitter_get_x", 1}, {"audio_emitter_get_y", 1}, {"audio_emitter_get_z", 1},
      {"audio_emitter_get_vx", 1}, {"audio_emitter_get_vy", 1}, {"audio_emitter_get_vz", 1},
      {"audio_listener_set_position", 4}, {"audio_listener_set_velocity", 4},
      {"audio_listener_set_orientation", 7}, {"audio_listener_get_data", 1}, {"audio_set_master_gain", 2},
      {"audio_get_master_gain", 1}, {"audio_sound_get_gain", 1}, {"audio_sound_get_pitch", 1},
      {"audio_get_name", 1}, {"audio_sound_set_track_position", 2}, {"audio_sound_get_track_position", 1},
      {"audio_group_load", 1}, {"audio_group_unload", 1}, {"audio_group_is_loaded", 1},
      {"audio_group_load_progress", 1}, {"audio_group_name", 1}, {"audio_group_stop_all", 1},
      {"audio_group_set_gain", 3}, {"audio_create_buffer_sound", 6}, {"audio_free_buffer_sound", 1},
      {"audio_create_play_queue", 3}, {"audio_free_play_queue", 1}, {"audio_queue_sound", 4},
      {"audio_start_recording", 1}, {"audio_stop_recording", 1}, {"audio_get_recorder_count", 0},
      {"audio_get_recorder_info", 1}, {"audio_sound_get_listener_mask", 1}, {"audio_sound_set_listener_mask", 2},
      {"audio_emitter_get_listener_mask", 1}, {"audio_emitter_set_listener_mask", 2},
      {"audio_get_listener_mask", 0}, {"audio_set_listener_mask", 1}});
  // The listener query takes its listener when given one.
  int32_t info = -1, count = -1, mask = -1;
  ASSERT_TRUE(Function_Find("audio_get_listener_info", &info));
  ASSERT_TRUE(Function_Find("audio_get_listener_count", &count));
  ASSERT_TRUE(Function_Find("audio_set_listener_mask", &mask));
  // Ids follow registration order, so these neighbours tie the hand-checked row to the end of the
  // run above and the start of the run below.
  EXPECT_EQ(info, mask + 1);
  EXPECT_EQ(count, info + 1);
  EXPECT_EQ(g_BuiltinFunctions[info].minArgs, 0);
  EXPECT_EQ(g_BuiltinFunctions[info].maxArgs, 1);
  EXPECT_EQ(g_BuiltinFunctions[info].flag, BUILTIN_FLAG_1);
  builtincall::ExpectRun(Audio_RegisterFunctions, {
      {"audio_get_listener_count", 0}, {"audio_create_sync_group", 1}, {"audio_destroy_sync_group", 1}});
  // Playing in a sync group is registered with four arguments and takes two
  // to four.
  int32_t play = -1, registered = -1;
  ASSERT_TRUE(Function_Find("audio_play_in_sync_group", &play));
  // Two rows, creating and destroying a sync group, lie between the listener count and this one:
  // count + 1 and count + 2, which puts it at count + 3.
  EXPECT_EQ(play, count + 3);
  // The reported count is the registered 4, while the limits checked on a call are held separately
  // in minArgs and maxArgs.
  Function_GetInfo(play, nullptr, nullptr, &registered, nullptr);
  EXPECT_EQ(registered, 4);
  EXPECT_EQ(g_BuiltinFunctions[play].minArgs, 2);
  EXPECT_EQ(g_BuiltinFunctions[play].maxArgs, 4);
  builtincall::ExpectRun(Audio_RegisterFunctions, {
      {"audio_start_sync_group", 1}, {"audio_pause_sync_group", 1},
      {"audio_resume_sync_group", 1}, {"audio_stop_sync_group", 1}, {"audio_sync_group_get_track_pos", 1},
      {"audio_sync_group_debug", 1}, {"audio_sync_group_is_playing", 1}, {"audio_create_stream", 1},
      {"audio_destroy_stream", 1}, {"audio_debug", 1}});
  // The audio groups' rows carry no flag; the listener's carry flag 1.
  int32_t load = -1;
  ASSERT_TRUE(Function_Find("audio_group_load", &load));
  EXPECT_EQ(g_BuiltinFunctions[load].flag, BUILTIN_FLAG_NONE);
  // info - 1 is audio_set_listener_mask, as the order check above established.
  EXPECT_EQ(g_BuiltinFunctions[info - 1].flag, BUILTIN_FLAG_1);
}

TEST_F(AudioBuiltins, LegacyAndCdRowsComeFirstInTheirOrder) {
  builtincall::ExpectRun(LegacySound_RegisterFunctions, {
      {"sound_play", 1}, {"sound_loop", 1}, {"sound_stop", 1}, {"sound_stop_all", 0}, {"sound_isplaying", 1},
      {"sound_volume", 2}, {"sound_fade", 3}, {"sound_pan", 2}, {"sound_background_tempo", 1},
      {"sound_global_volume", 1}, {"sound_set_search_directory", 1}, {"sound_effect_set", 2},
      {"sound_effect_chorus", 8}, {"sound_effect_compressor", 7}, {"sound_effect_echo", 6},
      {"sound_effect_flanger", 8}, {"sound_effect_gargle", 3}, {"sound_effect_equalizer", 4},
      {"sound_effect_reverb", 5}, {"sound_3d_set_sound_position", 4}, {"sound_3d_set_sound_velocity", 4},
      {"sound_3d_set_sound_distance", 3}, {"sound_3d_set_sound_cone", 7}, {"cd_init", 0}, {"cd_present", 0},
      {"cd_number", 0}, {"cd_playing", 0}, {"cd_paused", 0}, {"cd_track", 0}, {"cd_length", 0},
      {"cd_track_length", 1}, {"cd_position", 0}, {"cd_track_position", 0}, {"cd_play", 2}, {"cd_stop", 0},
      {"cd_pause", 0}, {"cd_resume", 0}, {"cd_set_position", 1}, {"cd_set_track_position", 1},
      {"cd_open_door", 0}, {"cd_close_door", 0}, {"MCI_command", 1}});
  // In a package of the audio engine the legacy rows do nothing, except the
  // three 3-D rows, which look their sound up and report it missing.
  harness::ErrorCapture capture;
  Number("sound_play", {0.0});
  EXPECT_EQ(capture.ReportCount("Sound does not exist."), 0u);
  Number("sound_3d_set_sound_cone", {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 0.5});
  EXPECT_EQ(capture.ReportCount("Sound does not exist."), 1u);
  EXPECT_EQ(Number("sound_isplaying", {0.0}), 0);
  // No drive: no disc, every query 0, MCI answers nothing.
  EXPECT_EQ(Number("cd_present", {}), 0);
  EXPECT_EQ(Number("cd_number", {}), 0);
  EXPECT_EQ(Number("cd_paused", {}), 0);
  EXPECT_EQ(Number("cd_track_length", {1.0}), 0);
  RValue reply = builtincall::Call("MCI_command", {std::string("status cdaudio mode")});
  // Asserted before the text is read, since str is meaningful for a string value alone. The reply
  // belongs to the caller and is freed here.
  ASSERT_EQ(reply.Kind(), KIND_STRING);
  EXPECT_STREQ(reply.str->text, "");
  RValue_Free(&reply);
}

TEST_F(AudioBuiltins, GroupBufferQueueAndSyncRowsReachTheEngine) {
  // Group 0 counts as loaded without any load call, at 100 percent, so asking to load it answers
  // 0. Group 5 does not exist and gets a placeholder name rather than an empty result.
  EXPECT_EQ(Number("audio_group_is_loaded", {0.0}), 1);
  EXPECT_EQ(Number("audio_group_load_progress", {0.0}), 100);
  RValue name = builtincall::Call("audio_group_name", {5.0});
  ASSERT_EQ(name.Kind(), KIND_STRING);
  EXPECT_STREQ(name.str->text, "<undefined>");
  RValue_Free(&name);
  EXPECT_EQ(Number("audio_group_load", {0.0}), 0);
  const double queue = Number("audio_create_play_queue", {4.0, 22050.0, 0.0});
  EXPECT_EQ(queue, AUDIO_QUEUE_BASE);
  // The first free answers 1 and the second 0, as the queue is already gone by then.
  EXPECT_EQ(Number("audio_free_play_queue", {queue}), 1);
  EXPECT_EQ(Number("audio_free_play_queue", {queue}), 0);
  const double group = Number("audio_create_sync_group", {1.0});
  ASSERT_GE(group, 0);
  // A WAV sound cannot join, whether the call gives two, three or four
  // arguments (past the group and the sound they are not read); five are
  // refused before the row is reached, with the result left at 0.
  {
    harness::ErrorCapture capture;
    const std::vector<builtincall::Arg> calls[] = {
        {group, 0.0}, {group, 0.0, 1.0}, {group, 0.0, 1.0, 2.0}};
    for (const std::vector<builtincall::Arg>& args : calls) {
      // The two failure answers differ: -1 comes from the row itself, while 0 means that the call
      // was turned away before reaching it.
      EXPECT_EQ(Number("audio_play_in_sync_group", args), -1) << args.size() << " arguments";
    }
    // No report so far shows that two, three and four arguments all passed the count check, so
    // their -1 is the row's own refusal of the sound.
    EXPECT_EQ(capture.ReportCount("audio_play_in_sync_group() - wrong number of arguments"), 0u);
    EXPECT_EQ(Number("audio_play_in_sync_group", {group, 0.0, 1.0, 2.0, 3.0}), 0);
    EXPECT_EQ(capture.ReportCount("audio_play_in_sync_group() - wrong number of arguments"), 1u);
  }
  // The position of a group that never played is 0.
  EXPECT_EQ(Number("audio_sync_group_get_track_pos", {group}), 0);
  EXPECT_EQ(Number("audio_sync_group_is_playing", {group}), 0);
  Number("audio_destroy_sync_group", {group});
  // A destroyed group answers -1, which keeps it apart from the 0 of a group that exists but has
  // not played.
  EXPECT_EQ(Number("audio_sync_group_get_track_pos", {group}), -1);
  // Nothing is recording in this test, so there is no recorder to stop.
  EXPECT_EQ(Number("audio_stop_recording", {0.0}), -1);
}

TEST_F(AudioBuiltins, ListenerRowsAnswerWithMapsForListenerZeroOnly) {
  // An omitted listener must give the same answer as listener 0. Each call makes a new map, which
  // the loop destroys before the next pass.
  for (const std::vector<builtincall::Arg>& args : {std::vector<builtincall::Arg>{}, {0.0}}) {
    const int32_t map = (int32_t)Number("audio_get_listener_info", args);
    ASSERT_GE(map, 0);
    const RValue name = MapValue(map, "name");
    ASSERT_EQ(name.Kind(), KIND_STRING);
    EXPECT_STREQ(name.str->text, "default");
    // This is the default mask, so it has to be checked before the mask is set to 6 at the end.
    EXPECT_EQ(MapValue(map, "mask").val, 1);
    EXPECT_EQ(MapValue(map, "index").val, 0);
    DsMap_Destroy(map);
  }
  EXPECT_EQ(Number("audio_get_listener_info", {1.0}), -1);
  EXPECT_EQ(Number("audio_get_listener_count", {}), 1);
  Number("audio_listener_set_position", {0.0, 10.0, 20.0, 30.0});
  // Listener 1 does not exist; this call must change nothing, which is why x is still expected to
  // be 10 and not 99 below.
  Number("audio_listener_set_position", {1.0, 99.0, 99.0, 99.0});
  // The first three numbers are the look-at vector and the last three the up vector. This row
  // takes no listener index, yet its values come back in the data of listener 0.
  Number("audio_listener_orientation", {1.0, 0.0, 0.0, 0.0, 0.0, 1.0});
  const int32_t data = (int32_t)Number("audio_listener_get_data", {0.0});
  ASSERT_GE(data, 0);
  EXPECT_EQ(MapValue(data, "x").val, 10);
  EXPECT_EQ(MapValue(data, "z").val, 30);
  EXPECT_EQ(MapValue(data, "lookat_x").val, 1);
  EXPECT_EQ(MapValue(data, "up_z").val, 1);
  // No velocity was set in this test, so its components are still 0.
  EXPECT_EQ(MapValue(data, "vy").val, 0);
  DsMap_Destroy(data);
  EXPECT_EQ(Number("audio_listener_get_data", {1.0}), -1);
  Number("audio_set_master_gain", {0.0, 0.25});
  // 0.25 is exact in binary floating point, so plain equality holds even if the gain is stored in
  // single precision.
  EXPECT_EQ(Number("audio_get_master_gain", {0.0}), 0.25);
  Number("audio_set_listener_mask", {6.0});
  EXPECT_EQ(Number("audio_get_listener_mask", {}), 6);
}

TEST_F(AudioBuiltins, EmitterRowsPlaceAndPlay) {
  const double e = Number("audio_emitter_create", {});
  ASSERT_GE(e, 0);
  EXPECT_EQ(Number("audio_emitter_exists", {e}), 1);
  Number("audio_emitter_position", {e, 1.0, 2.0, 3.0});
  Number("audio_emitter_velocity", {e, 4.0, 5.0, 6.0});
  EXPECT_EQ(Number("audio_emitter_get_y", {e}), 2);
  EXPECT_EQ(Number("audio_emitter_get_vz", {e}), 6);
  Number("audio_emitter_gain", {e, 0.5});
  EXPECT_EQ(Number("audio_emitter_get_gain", {e}), 0.5);
  // Set before the sound is played, because the voice is expected to carry the emitter's mask of 3
  // further down.
  Number("audio_emitter_set_listener_mask", {e, 3.0});
  // audio_play_sound_on reads emitter, sound, loop, priority.
  const double voice = Number("audio_play_sound_on", {e, 0.0, 1.0, 5.0});
  ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID);
  // The voice is examined while it is playing; freeing the emitter below ends it, so the pointer
  // must not be used after that.
  const CAudioVoice* v = Audio_FindVoice((int32_t)voice);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->loop);
  EXPECT_EQ(v->priority, 5);
  EXPECT_EQ(Number("audio_sound_get_listener_mask", {voice}), 3);
  // Follows the emitter's gain of 0.5 all the way to the OpenAL source, not just to the engine's
  // own record of it.
  EXPECT_FLOAT_EQ(OpenAL_GetSourceF(Audio_Source(v->sourceSlot), AlParam::Gain), 0.5f);
  EXPECT_EQ(Number("audio_is_playing", {voice}), 1);
  // Freeing an emitter also stops the voice playing on it, and a later attempt to play on the
  // freed id answers -1.
  Number("audio_emitter_free", {e});
  EXPECT_EQ(Number("audio_emitter_exists", {e}), 0);
  EXPECT_EQ(Number("audio_is_playing", {voice}), 0);
  EXPECT_EQ(Number("audio_play_sound_on", {e, 0.0, 0.0, 1.0}), -1);
  EXPECT_EQ(Number("audio_system", {}), 1);
  // The console is attached this late so that its text holds nothing but the deprecation line,
  // which is compared whole.
  settings_.DebugConsole(&console_);
  EXPECT_EQ(Number("audio_music_is_playing", {}), 0);
  EXPECT_EQ(console_.text, "audio_music_is_playing :: deprecated function\n");
}

}  // namespace
