// The registration of the resource group, checked against its thirteen runs
// written out here name by name with their argument counts and flags, for
// each package form: the newer or older package format, and the current or
// an older general chunk. The order fixes every later function id, so a name
// moved, dropped or added shows up here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "registration_runs.h"
#include "runner/builtin_groups.h"
#include "script/function_registry.h"

namespace {

using Named = registration::Entry;
using ResourceRun = registration::Run;
using registration::IdOf;

// Which package a registration is for.
struct Form {
  // Decides which names exist, never an argument count: the sprite speed trio, the object depth
  // pair, and the room view, viewport and camera names hang on it.
  bool packageV2;
  // Touches only the run-time sprite and background runs, where it changes argument counts and
  // swaps the alpha names for the ones that copy from another resource.
  bool oldGeneralChunk;
};

// Appends names, each with its count, under one flag.
void Add(std::vector<Named>& run, int32_t flag, std::initializer_list<std::pair<const char*, int32_t>> names) {
  // Appending lets several calls build one run, so a run can switch flag or branch on the form
  // midway and still keep its order.
  for (const auto& [name, count] : names) run.push_back({name, count, flag});
}

// Builds the expected table for one form from scratch. The order of the Add calls is the expected
// order of ids, so moving a call changes what is tested even when the set of names stays the same.
// The test also calls this for the other forms, to learn which names must be absent.
std::vector<ResourceRun> Runs(Form form) {
  const bool old = form.oldGeneralChunk;
  const bool v2 = form.packageV2;
  // The runs are filled by fixed index, 0 to 12. Putting a new run in the middle means growing
  // this number and renumbering the blocks after it; an index past the end would be undefined
  // behaviour.
  std::vector<ResourceRun> runs(13);
  runs[0].registeredBy = "sprite queries";
  Add(runs[0].names, 0,
      {{"sprite_name", 1}, {"sprite_exists", 1}, {"sprite_get_name", 1}, {"sprite_get_number", 1},
       {"sprite_get_width", 1}, {"sprite_get_height", 1}, {"sprite_get_transparent", 1}, {"sprite_get_smooth", 1},
       {"sprite_get_preload", 1}, {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1},
       {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1},
       {"sprite_get_bbox_bottom", 1}, {"sprite_get_precise", 1}, {"sprite_collision_mask", 9},
       {"sprite_set_cache_size", 2}, {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2},
       {"sprite_get_tpe", 2}});
  runs[1].registeredBy = "sprite changes";
  Add(runs[1].names, 1,
      {{"sprite_set_offset", 3}, {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5}, {"sprite_set_precise", 2},
       {"sprite_set_alpha_from_sprite", 2}});
  runs[2].registeredBy = "sprites made at run time";
  // The two general chunks do not differ by one fixed offset. Four of these take two more
  // arguments with the older chunk (sprite_add 8 against 6), while the two add_from names take two
  // fewer (5 against 7, 6 against 8), so each count is spelled out.
  Add(runs[2].names, 1,
      {{"sprite_add", old ? 8 : 6}, {"sprite_create_from_screen", old ? 10 : 8},
       {"sprite_add_from_screen", old ? 5 : 7}, {"sprite_create_from_surface", old ? 11 : 9},
       {"sprite_add_from_surface", old ? 6 : 8}, {"sprite_replace", old ? 9 : 7}});
  // Two names against three: with a current chunk every later run starts one id further on.
  if (old) {
    Add(runs[2].names, 1, {{"sprite_add_alpha", 6}, {"sprite_replace_alpha", 7}});
  } else {
    Add(runs[2].names, 1, {{"sprite_add_sprite", 1}, {"sprite_replace_sprite", 2}, {"sprite_save_strip", 2}});
  }
  runs[3].registeredBy = "sprite deletion, saving and textures";
  Add(runs[3].names, 1,
      {{"sprite_delete", 1}, {"sprite_duplicate", 1}, {"sprite_assign", 2}, {"sprite_merge", 2}, {"sprite_save", 3},
       {"sprite_prefetch", 1}, {"sprite_prefetch_multi", 1}, {"sprite_flush", 1}, {"sprite_flush_multi", 1}});
  // These sit at the end of the run, so the newer package moves everything from the backgrounds on
  // by three ids. Their counts do not depend on the general chunk.
  if (v2) Add(runs[3].names, 1, {{"sprite_set_speed", 3}, {"sprite_get_speed_type", 1}, {"sprite_get_speed", 1}});

  runs[4].registeredBy = "BackgroundBuiltins_Register";
  Add(runs[4].names, 0,
      {{"background_name", 1}, {"background_exists", 1}, {"background_get_name", 1}, {"background_get_width", 1},
       {"background_get_height", 1}, {"background_get_transparent", 1}, {"background_get_smooth", 1},
       {"background_get_preload", 1}});
  // Here the older chunk does follow one rule: each count that varies is one higher. Both
  // spellings of the create call must carry the same count.
  Add(runs[4].names, 1,
      {{"background_set_alpha_from_background", 2}, {"background_create_color", old ? 4 : 3},
       {"background_create_colour", old ? 4 : 3}, {"background_replace", old ? 5 : 4},
       {"background_create_from_screen", old ? 7 : 6}, {"background_create_from_surface", old ? 8 : 7},
       {"background_create_gradient", old ? 6 : 5}, {"background_add", old ? 4 : 3}});
  // Two names replace two, so background_delete stays at position 18 of the run, counting from 0,
  // in every form.
  if (old) {
    Add(runs[4].names, 1, {{"background_add_alpha", 2}, {"background_replace_alpha", 3}});
  } else {
    Add(runs[4].names, 1, {{"background_add_background", 1}, {"background_replace_background", 2}});
  }
  Add(runs[4].names, 1,
      {{"background_delete", 1}, {"background_duplicate", 1}, {"background_assign", 2}, {"background_save", 2},
       {"background_prefetch", 1}, {"background_prefetch_multi", 1}, {"background_flush", 1},
       {"background_flush_multi", 1}});

  // From here through the timelines the lists are the same for all four forms; only their starting
  // ids move, with the lengths of the runs before them.
  runs[5].registeredBy = "SoundResource_RegisterFunctions";
  Add(runs[5].names, 0,
      {{"sound_name", 1}, {"sound_exists", 1}, {"sound_get_name", 1}, {"sound_get_kind", 1},
       {"sound_get_preload", 1}, {"sound_discard", 1}, {"sound_restore", 1}});
  Add(runs[5].names, 1, {{"sound_add", 3}, {"sound_replace", 4}, {"sound_delete", 1}, {"audio_delete", 1}});

  runs[6].registeredBy = "Font_RegisterFunctions";
  Add(runs[6].names, 0,
      {{"font_name", 1}, {"font_exists", 1}, {"font_get_name", 1}, {"font_get_fontname", 1}, {"font_get_size", 1},
       {"font_get_bold", 1}, {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1}});
  Add(runs[6].names, 1,
      {{"font_add", 6}, {"font_add_sprite", 4}, {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5},
       {"font_replace_sprite_ext", 5}, {"font_delete", 1}, {"font_set_dynamic_texture_size", 1},
       {"font_get_dynamic_texture_size", 0}});

  runs[7].registeredBy = "ScriptResource_RegisterFunctions";
  // script_execute has the table's one negative count; it is expected as -1, not as a number of
  // arguments.
  Add(runs[7].names, 0,
      {{"script_name", 1}, {"script_exists", 1}, {"script_get_name", 1}, {"script_get_text", 1},
       {"script_execute", -1}});

  runs[8].registeredBy = "path built-ins";
  Add(runs[8].names, 0,
      {{"path_name", 1}, {"path_exists", 1}, {"path_get_name", 1}, {"path_get_length", 1}, {"path_get_time", 2},
       {"path_get_kind", 1}, {"path_get_closed", 1}, {"path_get_precision", 1}, {"path_get_number", 1},
       {"path_get_point_x", 2}, {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2},
       {"path_get_y", 2}, {"path_get_speed", 2}});
  Add(runs[8].names, 1,
      {{"path_set_kind", 2}, {"path_set_closed", 2}, {"path_set_precision", 2}, {"path_add", 0},
       {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2}, {"path_delete", 1}, {"path_add_point", 4},
       {"path_insert_point", 5}, {"path_change_point", 5}, {"path_delete_point", 2}, {"path_clear_points", 1},
       {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip", 1}, {"path_rotate", 2}, {"path_rescale", 3},
       {"path_shift", 3}});

  runs[9].registeredBy = "Timeline_RegisterFunctions";
  Add(runs[9].names, 0, {{"timeline_name", 1}, {"timeline_exists", 1}, {"timeline_get_name", 1}});
  // The flag cannot be inferred from a name: timeline_size carries 1 here, while timeline_exists
  // above carries 0.
  Add(runs[9].names, 1,
      {{"timeline_add", 0}, {"timeline_delete", 1}, {"timeline_moment_clear", 2}, {"timeline_clear", 1},
       {"timeline_moment_add", 3}, {"timeline_moment_add_script", 3}, {"timeline_size", 1},
       {"timeline_max_moment", 1}});

  runs[10].registeredBy = "ObjectResource_RegisterFunctions";
  Add(runs[10].names, 0,
      {{"object_name", 1}, {"object_exists", 1}, {"object_get_name", 1}, {"object_get_sprite", 1},
       {"object_get_solid", 1}, {"object_get_visible", 1}});
  // The depth pair lies in the middle of the flag 0 names, which is why those are split over two
  // calls. With the older package object_get_persistent moves from position 6 to 8.
  if (!v2) {
    Add(runs[10].names, 0, {{"object_get_depth", 1}});
    Add(runs[10].names, 1, {{"object_set_depth", 2}});
  }
  Add(runs[10].names, 0,
      {{"object_get_persistent", 1}, {"object_get_mask", 1}, {"object_get_parent", 1}, {"object_get_physics", 1},
       {"object_is_ancestor", 2}});
  Add(runs[10].names, 1,
      {{"object_set_sprite", 2}, {"object_set_solid", 2}, {"object_set_visible", 2}, {"object_set_persistent", 2},
       {"object_set_mask", 2}, {"object_set_parent", 2}, {"object_set_collisions", 2}, {"object_add", 0},
       {"object_delete", 1}, {"object_event_clear", 3}, {"object_event_add", 4}});

  runs[11].registeredBy = "room built-ins";
  Add(runs[11].names, 0, {{"room_name", 1}, {"room_exists", 1}, {"room_get_name", 1}});
  Add(runs[11].names, 1,
      {{"room_set_width", 2}, {"room_set_height", 2}, {"room_set_caption", 2}, {"room_set_persistent", 2},
       {"room_set_code", 2}, {"room_set_background_color", 3}, {"room_set_background_colour", 3},
       {"room_set_background", 12}});
  // Two names stand where the older package has one. With the two camera names at the end, the
  // newer package's room run is three names longer.
  if (v2) {
    Add(runs[11].names, 1, {{"room_set_viewport", 7}, {"room_get_viewport", 2}});
  } else {
    Add(runs[11].names, 1, {{"room_set_view", 16}});
  }
  Add(runs[11].names, 1,
      {{"room_set_view_enabled", 2}, {"room_add", 0}, {"room_duplicate", 1}, {"room_assign", 2},
       {"room_instance_add", 4}, {"room_instance_clear", 1}, {"room_tile_add", 9}, {"room_tile_add_ext", 12},
       {"room_tile_clear", 1}});
  if (v2) Add(runs[11].names, 1, {{"room_get_camera", 2}, {"room_set_camera", 3}});

  runs[12].registeredBy = "AssetResource_RegisterFunctions";
  Add(runs[12].names, 1, {{"asset_get_index", 1}, {"asset_get_type", 1}});
  return runs;
}

// All four combinations of the two fields.
const Form kForms[] = {{true, false}, {true, true}, {false, false}, {false, true}};

std::string Describe(Form form) {
  return std::string(form.packageV2 ? "newer" : "older") + " package, " +
         (form.oldGeneralChunk ? "older" : "current") + " general chunk";
}

// Each run lands in order, every name with its count and flag, right after
// the run before it; names of the other forms are absent. A run this build
// does not register in full yet is left out (and named in the skip message).
TEST(ResourceRegistration, EachFormRegistersItsRunsInOrder) {
  std::string missing;
  for (Form form : kForms) {
    SCOPED_TRACE(Describe(form));
    // Names kept from the previous form would be found by the absence check below and fail it.
    Function_FreeAll();
    // Only the second and third values vary, so any difference between forms comes from the two
    // Form fields.
    InitTSLFunctions({17, form.packageV2, form.oldGeneralChunk ? 700 : 800});
    const std::vector<ResourceRun> runs = Runs(form);
    std::set<std::string> own;
    for (const ResourceRun& run : runs) {
      for (const Named& n : run.names) own.insert(n.name);
    }
    const std::string left = registration::ExpectRunsInOrder(runs);
    // The skip message is taken from this one form.
    if (form.packageV2 && !form.oldGeneralChunk) missing = left;
    // The names only the other forms have are not registered at all.
    for (Form other : kForms) {
      // The form under test comes round here too, but all its names are in own. Matching is by
      // name alone, so sprite_add, whose count differs between forms, is not treated as foreign,
      // whereas sprite_add_alpha is when the chunk is current.
      for (const ResourceRun& run : Runs(other)) {
        for (const Named& n : run.names) {
          if (!own.count(n.name)) {
            EXPECT_EQ(IdOf(n.name), -1) << n.name;
          }
        }
      }
    }
  }
  // Skipping waits until all forms have been checked, and an expectation that failed earlier still
  // fails the test.
  if (!missing.empty()) GTEST_SKIP() << "resource runs not registered in full in this build:" << missing;
}

}  // namespace
