// Workshop items, cloud files and screenshots against the stand-in
// library: item notifications and request results as event 69 with their
// maps, installed folders readable but never writable, queries with their
// results list, downloads kept inside the save area, cloud reads and
// writes, publishing, and screenshot requests.
#include "core/file_layer.h"
#include "graphics/graphics_builtin_args.h"
#include "services/steam_workshop.h"
#include "steam_fixture.h"

namespace {

using SteamWorkshop = SteamTest;

// An installed item's folder may be read through the file layer from then
// on, but not written: it holds another user's content. A second notice
// for the same folder adds nothing; a notice for another app does nothing.
TEST_F(SteamWorkshop, InstalledFolderIsReadableNotWritable) {
  const std::string folder = root + "/workshop/content/480/901";
  WriteFile(folder + "/level.txt", "from another player");
  // The setup text scripts the library, here with item 901, state 4 and its folder; 480 is the app
  // the game runs as. In Steam's item state flags 4 means installed.
  Start("item 901 4 " + folder + "\n", 480);
  // Drops the start-up output, so the line searched for further down can only come from the
  // notices posted next.
  TakeOutput();
  Post(steamapi::kItemInstalled, steamapi::ItemInstalled_t{480, 901});
  // App 999 is not the running app 480, so this notice must leave no event; that is why one event
  // is expected from two posts.
  Post(steamapi::kItemInstalled, steamapi::ItemInstalled_t{999, 902});
  auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Fields(events[0].json, {"event_type", "published_file_id"}),
            "event_type 'ugc_item_installed'\npublished_file_id 901");
  // Reading and writing are checked against two separate lists. The item's folder must join the
  // list for opening and stay out of the one for saving, or a game could change the item.
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_OpenDialogFiles, (folder + "/level.txt").c_str()));
  EXPECT_FALSE(LoadSave_IsUnderAllowedFolder(g_SaveDialogFiles, (folder + "/level.txt").c_str()));
  EXPECT_NE(TakeOutput().find("Adding Workshop Item to whitelist: " + folder + "\n"), std::string::npos);
  // The game reads the file and cannot replace it.
  LoadSaveFile* reader = LoadSave_FOpen((folder + "/level.txt").c_str(), "r");
  ASSERT_NE(reader, nullptr);
  // The buffer starts zeroed and at most 31 of its 32 bytes are read, so the text stays terminated
  // for the comparison. The file holds 19 characters, hence the count of 19.
  char text[32] = {};
  EXPECT_EQ(LoadSave_FRead(text, 1, sizeof text - 1, reader), 19u);
  EXPECT_STREQ(text, "from another player");
  LoadSave_FClose(reader);
  LoadSaveFile* writer = LoadSave_FOpen((folder + "/level.txt").c_str(), "w");
  EXPECT_EQ(writer, nullptr);
  // The expectation above does not end the test. If a writer were handed out, this writes through
  // it, and the content check below then shows that the item really was changed.
  if (writer) {
    LoadSave_FPuts(writer, "overwritten");
    LoadSave_FClose(writer);
  }
  EXPECT_EQ(ReadFile(folder + "/level.txt"), "from another player");
  // The output was already taken after the first notice, so finding no line now means that this
  // repeat did not add the folder again.
  Post(steamapi::kItemInstalled, steamapi::ItemInstalled_t{480, 901});
  Step();
  EXPECT_EQ(TakeOutput().find("Adding Workshop Item"), std::string::npos);
}

// Subscribed items' folders are allowed at start-up; a legacy item's path
// names a file, whose folder is taken.
TEST_F(SteamWorkshop, SubscribedFoldersAtStartUp) {
  const std::string modern = root + "/ws/1", legacy = root + "/ws/2";
  WriteFile(modern + "/a.txt", "a");
  WriteFile(legacy + "/item.bin", "b");
  // Item 1 has state 4, installed; item 2 has 6, which is 4 plus 2 for a legacy item, and so its
  // path names item.bin itself. Item 3 is subscribed without an item line, so it brings no folder
  // but still counts among the three.
  Start("subscribed 1 2 3\nitem 1 4 " + modern + "\nitem 2 6 " + legacy + "/item.bin\n", 480);
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_OpenDialogFiles, (modern + "/a.txt").c_str()));
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_OpenDialogFiles, (legacy + "/item.bin").c_str()));
  // The save list is still null: start-up added the folders for reading and created no entry for
  // writing.
  EXPECT_EQ(g_SaveDialogFiles, nullptr);
  EXPECT_NE(TakeOutput().find("Found 3 subscribed items\n"), std::string::npos);
  const double list = CallReal("ds_list_create");
  EXPECT_EQ(CallReal("steam_ugc_get_subscribed_items", {Num(list)}), 3);
  // List positions start at 0, so position 1 holds the second id. Ids are stored as 64-bit
  // integers because a real number is exact only up to 53 bits.
  RValue second = Call("ds_list_find_value", {Num(list), Num(1)});
  EXPECT_EQ(second.Kind(), (uint32_t)KIND_INT64);
  EXPECT_EQ(second.v64, 2);
  EXPECT_EQ(CallReal("steam_ugc_num_subscribed_items"), 3);
}

// Notices of subscription come as events for this app only.
TEST_F(SteamWorkshop, SubscriptionNotices) {
  Start("", 480);
  // The id 0x123456789abc is 20015998343868 in decimal. It needs more than 32 bits, so an id cut
  // short on its way to the event would fail the comparison below.
  Post(steamapi::kRemoteStoragePublishedFileSubscribed,
       steamapi::RemoteStoragePublishedFileSubscribed_t{0x123456789abcull, 480});
  Post(steamapi::kRemoteStoragePublishedFileUnsubscribed, steamapi::RemoteStoragePublishedFileUnsubscribed_t{7, 480});
  // App 481 is not the running app, so three notices give two events.
  Post(steamapi::kRemoteStoragePublishedFileSubscribed, steamapi::RemoteStoragePublishedFileSubscribed_t{8, 481});
  const auto events = Step();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Fields(events[0].json, {"event_type", "published_file_id"}),
            "event_type 'ugc_item_subscribed'\npublished_file_id 20015998343868");
  EXPECT_EQ(Fields(events[1].json, {"event_type", "published_file_id"}),
            "event_type 'ugc_item_unsubscribed'\npublished_file_id 7");
}

// Each request answers its id and its result event carries it; an I/O
// failure gives result 0.
TEST_F(SteamWorkshop, RequestResultsCarryTheirIds) {
  Start("", 480);
  Step();
  const double create = CallReal("steam_ugc_create_item", {Num(480), Num(0)});
  RValue item = RValue_MakeInt64(5000);
  const double subscribe = CallReal("steam_ugc_subscribe_item", {item});
  // Of the four requests this one is expected back with result 0, the I/O failure case. Its event
  // still carries the request id, so a game can tell which request failed.
  const double unsubscribe = CallReal("steam_ugc_unsubscribe_item", {RValue_MakeInt64(6000)});
  RValue update = Call("steam_ugc_start_item_update", {Num(480), RValue_MakeInt64(5000)});
  EXPECT_EQ(update.Kind(), (uint32_t)KIND_INT64);
  // The update handle is 4294967296 + 5000 = 4294972296, beyond 32 bits. It has to come back as a
  // 64-bit integer and go into the submit call unchanged.
  EXPECT_EQ(update.v64, 0x100000000ll + 5000);
  const double submit = CallReal("steam_ugc_submit_item_update", {update, Str("first")});
  const auto events = Step();
  // Starting the item update answers at once with a handle and brings no event, so five calls give
  // four events, in the order of the requests.
  ASSERT_EQ(events.size(), 4u);
  // The id comes back as a real number; the cast to int makes it print as a whole number, where
  // std::to_string on a double would add six decimals.
  EXPECT_EQ(Fields(events[0].json, {"id", "event_type", "result", "legal_agreement_required", "published_file_id"}),
            "id " + std::to_string((int)create) +
                "\nevent_type 'ugc_create_item'\nresult 1\nlegal_agreement_required 1\npublished_file_id 5000");
  EXPECT_EQ(Fields(events[1].json, {"id", "event_type", "result", "published_file_id"}),
            "id " + std::to_string((int)subscribe) + "\nevent_type 'ugc_subscribe_item'\nresult 1\npublished_file_id 5000");
  EXPECT_EQ(Fields(events[2].json, {"id", "event_type", "result"}),
            "id " + std::to_string((int)unsubscribe) + "\nevent_type 'ugc_unsubscribe_item'\nresult 0");
  EXPECT_EQ(Fields(events[3].json, {"id", "event_type", "result", "legal_agreement_required"}),
            "id " + std::to_string((int)submit) + "\nevent_type 'ugc_update_item'\nresult 2\nlegal_agreement_required 0");
}

// A query with result 1 lists the items Steam gives (one refused here);
// the handle is released; a query with another result has no list.
TEST_F(SteamWorkshop, QueryResultsList) {
  // The refusal counts from 0, so position 1 is item 12. The event still reports 3 results while
  // its list holds two entries, 11 and 13: a game must go by the list's length, not by
  // num_results.
  Start("item 11 4 /x\nitem 12 4 /y\nitem 13 4 /z\nquery_refuse 1\n", 480);
  TakeCalls();
  // The script passes list kind 6, matching type 0, sort order 1 and page 1. The account and the
  // app ids are filled in for it, as the recorded call below shows: account 1, creator app 0,
  // consumer app 480.
  RValue query = Call("steam_ugc_create_query_user", {Num(6), Num(0), Num(1), Num(1)});
  EXPECT_EQ(query.Kind(), (uint32_t)KIND_INT64);
  EXPECT_EQ(CallReal("steam_ugc_query_set_search_text", {query, Str("castle")}), 1);
  // The library is asked, as its recorded call shows, and its refusal reaches the script as 0.
  EXPECT_EQ(CallReal("steam_ugc_query_set_ranked_by_trend_days", {query, Num(7)}), 0);
  const double id = CallReal("steam_ugc_send_query", {query});
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  // The results are a list of maps inside the event, so a small Python script prints one line per
  // item. The query handle and file ids are printed without int(), so a handle arriving as a real
  // would show as 700.0 and fail.
  EXPECT_EQ(Python("import json,sys\nm=json.loads(sys.stdin.read())\n"
                   "print(int(m['id']), m['event_type'], int(m['result']), int(m['num_results']),"
                   " int(m['total_matching']), m['ugc_query_handle'])\n"
                   "for d in m['results_list']: print(d['published_file_id'], d['title'], d['tags'],"
                   " int(d['file_size']), d['score'], int(d['account_id_owner']))",
                   events[0].json),
            std::to_string((int)id) + " ugc_query 1 3 13 700\n"
            "11 Item 11 maps,hard 1234 0.5 1\n"
            "13 Item 13 maps,hard 1234 0.5 1");
  // The order matters: the settings have to reach the handle before it is sent, and the release
  // comes last, because the results are read through that handle.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"GetSteamID", "CreateQueryUserUGCRequest 1 6 0 1 0 480 1",
                                                   "SetSearchText 700 castle", "SetRankedByTrendDays 700 7",
                                                   "SendQueryUGCRequest 700", "ReleaseQueryUGCRequest 700"}));
}

// An item is scripted although the query fails with result 2, so the missing list comes from the
// result and not from a lack of items.
TEST_F(SteamWorkshop, FailedQueryHasNoList) {
  Start("item 11 4 /x\nquery_result 2\n", 480);
  CallReal("steam_ugc_send_query", {RValue_MakeInt64(701)});
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Fields(events[0].json, {"result", "results_list", "ugc_query_handle"}),
            "result 2\nresults_list <absent>\nugc_query_handle 701");
}

// Details of a known item fill the event; the maps of install, update and
// progress info; tags only from texts.
TEST_F(SteamWorkshop, DetailsAndInfoMaps) {
  const std::string folder = root + "/ws/55";
  WriteFile(folder + "/x", "x");
  // State 12 is 4 for installed plus 8 for needing an update, and the update info below must split
  // it into those two flags, with downloading at 0.
  Start("item 55 12 " + folder + "\n", 480);
  CallReal("steam_ugc_request_item_details", {RValue_MakeInt64(55), Num(60)});
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  // The owner id 76561197960265729 is past the range where a double holds every whole number. As a
  // real it would round to 76561197960265728, so it has to travel as an integer or text.
  EXPECT_EQ(Fields(events[0].json, {"event_type", "result", "cached_data", "published_file_id", "title",
                                    "steam_id_owner", "time_created", "votes_up"}),
            "event_type 'ugc_item_details'\nresult 1\ncached_data 1\npublished_file_id 55\ntitle 'Item 55'\n"
            "steam_id_owner 76561197960265729\ntime_created 1600000000\nvotes_up 7");
  const double map = CallReal("ds_map_create");
  EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {RValue_MakeInt64(55), Num(map)}), 1);
  // 3000000000 is above the signed 32-bit limit of 2147483647, and the 8000000000 bytes below
  // exceed even the unsigned one, so a narrowed size would show here.
  EXPECT_EQ(CallReal("ds_map_find_value", {Num(map), Str("size_on_disk")}), 3000000000.0);
  EXPECT_EQ(CallText("ds_map_find_value", {Num(map), Str("folder")}), folder);
  EXPECT_EQ(CallReal("steam_ugc_get_item_update_info", {RValue_MakeInt64(55), Num(map)}), 1);
  EXPECT_EQ(CallReal("ds_map_find_value", {Num(map), Str("needs_update")}), 1);
  EXPECT_EQ(CallReal("ds_map_find_value", {Num(map), Str("is_installed")}), 1);
  EXPECT_EQ(CallReal("ds_map_find_value", {Num(map), Str("is_downloading")}), 0);
  EXPECT_EQ(CallReal("steam_ugc_get_item_update_progress", {RValue_MakeInt64(1), Num(map)}), 1);
  EXPECT_EQ(CallText("ds_map_find_value", {Num(map), Str("status_string")}), "UploadingContent");
  EXPECT_EQ(CallReal("ds_map_find_value", {Num(map), Str("bytes_total")}), 8000000000.0);
  // There is no map -1 to fill, yet the call still answers 1: the answer does not depend on the
  // map.
  EXPECT_EQ(CallReal("steam_ugc_get_item_update_progress", {RValue_MakeInt64(1), Num(-1)}), 1);
  TakeCalls();
  RValue numbers = Num(0);
  const double row[] = {1, 2};
  // Builds an array of two numbers. Tags must be texts, so the call answers 0 before anything
  // reaches the library; the record was emptied just above to prove it.
  graphics_args::SetRealRow(numbers, row, 2);
  EXPECT_EQ(CallReal("steam_ugc_set_item_tags", {RValue_MakeInt64(1), numbers}), 0);
  EXPECT_TRUE(TakeCalls().empty());
}

// A download goes to the save area's prefix followed by the name; the event
// gives the name without it. A name that leaves the save area is refused.
TEST_F(SteamWorkshop, DownloadStaysInTheSaveArea) {
  Start("", 480);
  TakeCalls();
  const double id = CallReal("steam_ugc_download", {RValue_MakeInt64(31), Str("levels/shared.dat")});
  // The library receives the full path under the save area, while the event below gives back the
  // name as the script wrote it.
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"UGCDownloadToLocation 31 " + save + "/levels/shared.dat 0"});
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Fields(events[0].json, {"id", "event_type", "result", "original_filename", "dest_filename", "ugc_handle"}),
            "id " + std::to_string((int)id) +
                "\nevent_type 'ugc_download'\nresult 1\noriginal_filename 'shared_level.dat'\n"
                "dest_filename 'levels/shared.dat'\nugc_handle 31");
  // An absolute path is refused with -1 in place of a request id, and the empty record shows that
  // no download was started.
  EXPECT_EQ(CallReal("steam_ugc_download", {RValue_MakeInt64(31), Str("/etc/passwd")}), -1);
  EXPECT_TRUE(TakeCalls().empty());
}

// Cloud files: a write is read back up to its first 0 byte; sizes; a size
// beyond the text is cut to the text.
TEST_F(SteamWorkshop, CloudFiles) {
  Start("quota 5000 1200\n", 480);
  TakeCalls();
  // The size of 5 cuts the 11 characters of "hello world" to "hello". For long.txt the size of 100
  // exceeds the 3 characters given, so 3 bytes are stored and nothing past the text is read.
  EXPECT_EQ(CallReal("steam_file_write", {Str("save.txt"), Str("hello world"), Num(5)}), 1);
  EXPECT_EQ(CallReal("steam_file_exists", {Str("save.txt")}), 1);
  EXPECT_EQ(CallReal("steam_file_size", {Str("save.txt")}), 5);
  EXPECT_EQ(CallText("steam_file_read", {Str("save.txt")}), "hello");
  EXPECT_EQ(CallReal("steam_file_write", {Str("long.txt"), Str("abc"), Num(100)}), 1);
  EXPECT_EQ(CallReal("steam_file_size", {Str("long.txt")}), 3);
  // Both writes follow the same order: forget the file, write it, then set its sync platforms,
  // with ffffffff standing for all of them.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"FileForget save.txt", "FileWrite save.txt 5",
                                                   "SetSyncPlatforms save.txt ffffffff", "FileRead save.txt 5",
                                                   "FileForget long.txt", "FileWrite long.txt 3",
                                                   "SetSyncPlatforms long.txt ffffffff"}));
  // The length is given because a string built from the literal alone would stop at the 0 byte.
  // All 5 bytes are stored, yet reading them back as text yields "ab".
  WriteFile(game + "/notes.bin", std::string("ab\0cd", 5));
  EXPECT_EQ(CallReal("steam_file_write_file", {Str("notes"), Str("notes.bin")}), 1);
  EXPECT_EQ(CallReal("steam_file_size", {Str("notes")}), 5);
  EXPECT_EQ(CallText("steam_file_read", {Str("notes")}), "ab");
  EXPECT_EQ(CallText("steam_file_read", {Str("absent")}), "");
  EXPECT_EQ(CallReal("steam_get_quota_total"), 5000);
  EXPECT_EQ(CallReal("steam_get_quota_free"), 1200);
  EXPECT_EQ(CallReal("steam_file_delete", {Str("notes")}), 1);
  EXPECT_EQ(CallReal("steam_file_exists", {Str("notes")}), 0);
}

// Publishing shares the file (and the preview), then publishes once every
// share succeeded; a second publish meanwhile is refused.
TEST_F(SteamWorkshop, PublishSharesThenPublishes) {
  Start("", 480);
  EXPECT_EQ(CallReal("steam_file_write", {Str("map.dat"), Str("m"), Num(1)}), 1);
  // The preview was never written to the cloud, so publishing is refused before any share begins,
  // and the next publish is not blocked by it.
  EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("map.dat"), Str("nopreview.png"), Str("T"), Str("D")}), 0);
  EXPECT_NE(TakeOutput().find("Write file \"nopreview.png\" to remote storage first\n"), std::string::npos);
  TakeCalls();
  EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("map.dat"), Str(""), Str("Title"), Str("Desc")}), 1);
  // No step has run since the first publish, so its share is still unanswered and this one is
  // turned away.
  EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("map.dat"), Str(""), Str("Title"), Str("Desc")}), 0);
  EXPECT_NE(TakeOutput().find("Workshop publish already in progress...\n"), std::string::npos);
  // Two steps, because the publish starts only after the share's result has come in, and then has
  // to wait for a result of its own.
  Step();
  Step();
  EXPECT_EQ(TakeCalls({"FileShare", "PublishWorkshopFile"}),
            (std::vector<std::string>{"FileShare map.dat", "PublishWorkshopFile map.dat (none) 480 Title Desc 0 -1 0"}));
  EXPECT_NE(TakeOutput().find("workshop publish success\n"), std::string::npos);
  // A finished publish frees the state, so the same file may be published again.
  EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("map.dat"), Str(""), Str("Title"), Str("Desc")}), 1);
}

TEST_F(SteamWorkshop, FailedShareNeverPublishes) {
  Start("share_result 2\n", 480);
  CallReal("steam_file_write", {Str("map.dat"), Str("m"), Num(1)});
  CallReal("steam_file_write", {Str("shot.png"), Str("p"), Num(1)});
  EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("map.dat"), Str("shot.png"), Str("T"), Str("D")}), 1);
  Step();
  Step();
  // Both files are shared, the main one before the preview, but with result 2 for the shares no
  // publish call follows.
  EXPECT_EQ(TakeCalls({"FileShare", "PublishWorkshopFile"}),
            (std::vector<std::string>{"FileShare map.dat", "FileShare shot.png"}));
  // Idle again: another publish may start.
  EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("map.dat"), Str(""), Str("T"), Str("D")}), 1);
}

// Two presses of the screenshot key count once; a screenshot file is found
// among the game's files.
TEST_F(SteamWorkshop, Screenshots) {
  // 4000000000 fits an unsigned 32-bit handle but not a signed one, where it would turn into
  // -294967296; the script must see the positive value.
  Start("screenshot_handle 4000000000\n", 480);
  EXPECT_EQ(CallReal("steam_is_screenshot_requested"), 0);
  Post(steamapi::kScreenshotRequested, steamapi::ScreenshotRequested_t{0});
  Post(steamapi::kScreenshotRequested, steamapi::ScreenshotRequested_t{0});
  Step();
  // Asking also clears the request, so the second question answers 0 even though two notices were
  // posted.
  EXPECT_EQ(CallReal("steam_is_screenshot_requested"), 1);
  EXPECT_EQ(CallReal("steam_is_screenshot_requested"), 0);
  WriteFile(game + "/shot.png", "png");
  TakeCalls();
  EXPECT_EQ(CallReal("steam_send_screenshot", {Str("shot.png"), Num(640), Num(480)}), 4000000000.0);
  // The library gets the resolved path rather than the script's short name, and no thumbnail.
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"AddScreenshotToLibrary " + Resolve(false, "shot.png") + " (none) 640 480"});
  EXPECT_EQ(CallReal("steam_send_screenshot", {Str("missing.png"), Num(1), Num(1)}), -1);
  EXPECT_NE(TakeOutput().find("steam_send_screenshot: failed to find file missing.png\n"), std::string::npos);
}

}  // namespace
