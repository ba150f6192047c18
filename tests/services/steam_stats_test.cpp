// Statistics, achievements and leaderboards against the stand-in library:
// nothing is sent before Steam delivered the stats, changes are stored once
// at the next step, float stats keep their fraction, lookups queue their
// scores, queued uploads keep their force flag, attached data is cut and
// padded as words, and the downloaded entries' JSON text is read by
// Python's json module, hostile names and all.
#include "core/buffer.h"
#include "core/json_text.h"
#include "services/steam_stats.h"
#include "steam_fixture.h"

namespace {

using SteamStats = SteamTest;

const std::vector<std::string> kStatCalls = {"SetStat", "SetAchievement", "ClearAchievement", "StoreStats",
                                             "GetStat", "GetAchievement", "UpdateAvgRateStat", "ResetAllStats"};

// Before Steam delivers the stats nothing is set or stored; afterwards a
// change is stored at the next step, once, and a refused store is retried.
TEST_F(SteamStats, NothingBeforeTheStatsArriveThenOneStorePerChange) {
  Start("achievement WIN 0\nstat_int kills 3\n", 480);
  TakeCalls();
  EXPECT_EQ(CallReal("steam_stats_ready"), 0);
  EXPECT_EQ(CallReal("steam_set_achievement", {Str("WIN")}), 0);
  EXPECT_EQ(CallReal("steam_get_stat_int", {Str("kills")}), 0);
  Step();
  EXPECT_TRUE(TakeCalls(kStatCalls).empty());
  EXPECT_NE(TakeOutput().find("Received stats and achievements from Steam\n"), std::string::npos);
  EXPECT_EQ(CallReal("steam_stats_ready"), 1);
  EXPECT_EQ(CallReal("steam_get_stat_int", {Str("kills")}), 3);
  EXPECT_EQ(CallReal("steam_set_achievement", {Str("WIN")}), 1);
  EXPECT_EQ(CallReal("steam_get_achievement", {Str("WIN")}), 1);
  EXPECT_EQ(CallReal("steam_set_achievement", {Str("UNKNOWN")}), 0);
  Step();
  Step();
  EXPECT_EQ(TakeCalls(kStatCalls), (std::vector<std::string>{"GetStat int kills", "SetAchievement WIN",
                                                            "GetAchievement WIN", "SetAchievement UNKNOWN",
                                                            "StoreStats"}));
  EXPECT_NE(TakeOutput().find("StoreStats - success\n"), std::string::npos);
}

TEST_F(SteamStats, RefusedStoreIsRetriedEachStep) {
  Start("store_ok 0\n", 480);
  Step();
  EXPECT_EQ(CallReal("steam_set_stat_int", {Str("kills"), Num(9.7)}), 1);
  TakeCalls();
  Step();
  Step();
  EXPECT_EQ(TakeCalls(kStatCalls), (std::vector<std::string>{"StoreStats", "StoreStats"}));
}

// Stats of another app, or a failed delivery, leave the stats unreceived.
TEST_F(SteamStats, StatsOfAnotherAppAreIgnored) {
  Start("stats_game_id 481\n", 480);
  Step();
  EXPECT_EQ(CallReal("steam_stats_ready"), 0);
}

// A float stat keeps its fraction (it used to be cut to an integer); an
// average-rate stat takes both numbers as reals.
TEST_F(SteamStats, FloatStatKeepsItsFraction) {
  Start("stat_float speed 1.5\n", 480);
  Step();
  TakeCalls();
  EXPECT_EQ(CallReal("steam_set_stat_float", {Str("speed"), Num(2.75)}), 1);
  EXPECT_EQ(CallReal("steam_get_stat_float", {Str("speed")}), 2.75);
  EXPECT_EQ(CallReal("steam_set_stat_avg_rate", {Str("rate"), Num(3.5), Num(0.25)}), 1);
  EXPECT_EQ(TakeCalls(kStatCalls), (std::vector<std::string>{"SetStat float speed 2.75", "GetStat float speed",
                                                            "UpdateAvgRateStat rate 3.5 0.25"}));
}

const std::vector<std::string> kBoardCalls = {"FindLeaderboard", "FindOrCreateLeaderboard", "UploadLeaderboardScore",
                                              "DownloadLeaderboardEntries"};

// The first upload to a board not yet looked up answers post id 1 at once,
// asks for the board, and sends the score when the board is found; the
// event carries the post id.
TEST_F(SteamStats, UploadWaitsForItsBoard) {
  Start("leaderboard best 77\n", 480);
  TakeCalls();
  EXPECT_EQ(CallReal("steam_upload_score", {Str("best"), Num(1500)}), 1);
  EXPECT_EQ(TakeCalls(kBoardCalls), std::vector<std::string>{"FindLeaderboard best"});
  EXPECT_TRUE(Step().empty());
  EXPECT_EQ(TakeCalls(kBoardCalls), std::vector<std::string>{"UploadLeaderboardScore 77 1 1500 0"});
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].number, 69);
  EXPECT_EQ(Fields(events[0].json, {"event_type", "lb_name", "success", "updated", "post_id", "score"}),
            "event_type 'leaderboard_upload'\nlb_name 'best'\nsuccess 1\nupdated 0\npost_id 1\nscore 1500");
}

// The force flag reaches Steam for a known board and, now, for a board
// still being looked up too.
TEST_F(SteamStats, QueuedUploadKeepsItsForceFlag) {
  Start("leaderboard best 77\nleaderboard other 78\n", 480);
  TakeCalls();
  EXPECT_EQ(CallReal("steam_upload_score_ext", {Str("best"), Num(10), Num(1)}), 1);
  EXPECT_EQ(CallReal("steam_upload_score_ext", {Str("other"), Num(20), Num(0)}), 2);
  Step();
  EXPECT_EQ(CallReal("steam_upload_score_ext", {Str("best"), Num(30), Num(1)}), 3);
  EXPECT_EQ(TakeCalls(kBoardCalls),
            (std::vector<std::string>{"FindLeaderboard best", "FindLeaderboard other",
                                      "UploadLeaderboardScore 77 2 10 0", "UploadLeaderboardScore 78 1 20 0",
                                      "UploadLeaderboardScore 77 2 30 0"}));
}

// The attached data: the bytes up to the buffer's position, at most 256,
// as little-endian words with the last one filled up with zero bytes.
TEST_F(SteamStats, BufferDetailsAreCutAndPadded) {
  Start("leaderboard best 77\n", 480);
  CallReal("steam_create_leaderboard", {Str("best"), Num(2), Num(1)});
  Step();
  TakeCalls();
  const int32_t buffer = Buffer_Create(400, 1 /* grow */, 1);
  IBuffer* b = Buffer_Get(buffer);
  ASSERT_NE(b, nullptr);
  for (int32_t i = 0; i < 400; i++) b->data[i] = (uint8_t)(i + 1);
  struct Case {
    int32_t position;
    std::string words;
  } cases[] = {{10, "3 04030201 08070605 00000a09"}, {0, "0"}};
  for (const Case& c : cases) {
    b->position = c.position;
    CallReal("steam_upload_score_buffer", {Str("best"), Num(5), Num(buffer)});
    EXPECT_EQ(TakeCalls(kBoardCalls), std::vector<std::string>{"UploadLeaderboardScore 77 1 5 " + c.words});
  }
  b->position = 300;
  CallReal("steam_upload_score_buffer_ext", {Str("best"), Num(5), Num(buffer), Num(1)});
  const auto calls = TakeCalls(kBoardCalls);
  ASSERT_EQ(calls.size(), 1u);
  const std::string expected = Python(
      "import struct\nb=bytes((i+1)&255 for i in range(256))\n"
      "print('UploadLeaderboardScore 77 2 5 64 ' + ' '.join('%08x'%w for w in struct.unpack('<64I', b)))");
  EXPECT_EQ(calls[0], expected);
  EXPECT_NE(TakeOutput().find("requested upload of 300 bytes was truncated to max of 256 bytes\n"), std::string::npos);
  CallReal("steam_upload_score_buffer", {Str("best"), Num(5), Num(999)});
  EXPECT_EQ(TakeCalls(kBoardCalls), std::vector<std::string>{"UploadLeaderboardScore 77 1 5 0"});
  EXPECT_NE(TakeOutput().find("buffer index 999 does not exist - no data will be uploaded\n"), std::string::npos);
}

// Entries with names that broke the text before (control characters, a
// quotation mark, a backslash, bytes that are not UTF-8) come out as JSON
// that Python reads back to the same names; attached words come as Base64.
TEST_F(SteamStats, DownloadedEntriesAreJsonForAnyName) {
  Start("leaderboard best 77\n"
        "friend 11 1 Quote\" Back\\slash\n"
        "friend 12 1 Line\\x0abreak\\x01\\x1f\\x09tab\\x7f\n"
        "friend 13 1 Bad\\xffbyte\\xc3\n"
        "friend 14 1 Zoë 🎮\n"
        "entry 77 11 1 900 1 -2\n"
        "entry 77 12 2 800\n"
        "entry 77 13 3 700 305419896\n"
        "entry 77 14 4 600\n",
        480);
  const double id = CallReal("steam_download_scores", {Str("best"), Num(1), Num(10)});
  // The board is found at the first step, its entries arrive at the next.
  EXPECT_TRUE(Step().empty());
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Fields(events[0].json, {"event_type", "id", "status", "lb_name", "num_entries"}),
            "event_type 'leaderboard_download'\nid " + std::to_string((int)id) +
                "\nstatus 0\nlb_name 'best'\nnum_entries 4");
  const std::string check = Python(
      "import json,sys,base64,struct\n"
      "m=json.loads(sys.stdin.read())\n"
      "t=json.loads(m['entries'])\n"
      "for e in t['entries']:\n"
      "  d=e.get('data')\n"
      "  w=list(struct.unpack('<%di'%(len(base64.b64decode(d))//4), base64.b64decode(d))) if d else None\n"
      "  print(ascii(e['name']), e['score'], e['rank'], w)\n",
      events[0].json);
  EXPECT_EQ(check,
            "'Quote\" Back\\\\slash' 900 1 [1, -2]\n"
            "'Line\\nbreak\\x01\\x1f\\ttab\\x7f' 800 2 None\n"
            "'Bad\\ufffdbyte\\ufffd' 700 3 [305419896]\n"
            "'Zo\\xeb \\U0001f3ae' 600 4 None");
}

TEST_F(SteamStats, JsonEscapeMatchesPython) {
  const std::string names[] = {"plain", "a\"b\\c", std::string("nul\x01\x02\x1f", 6), "tab\tnl\nret\r\b\f",
                               "del\x7f", "é日本🎮", "\xe0\x80\xaf overlong", "\xed\xa0\x80 surrogate"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string text = "\"" + Json_EscapeText(name.c_str()) + "\"";
    EXPECT_EQ(Python("import json,sys\nprint(ascii(json.loads(sys.stdin.read())))", text),
              Python("import sys\nprint(ascii(sys.stdin.buffer.read().decode('utf-8','replace')))", name));
  }
}

// At most 100 entries are kept from a download.
TEST_F(SteamStats, DownloadKeepsAHundredEntries) {
  Start("leaderboard big 5\nentries 5 150\n", 480);
  CallReal("steam_download_scores_around_user", {Str("big"), Num(-10), Num(200)});
  Step();
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Python("import json,sys\nm=json.loads(sys.stdin.read())\n"
                   "print(int(m['num_entries']), len(json.loads(m['entries'])['entries']))",
                   events[0].json),
            "100 100");
  EXPECT_EQ(TakeCalls({"DownloadLeaderboardEntries"}),
            std::vector<std::string>{"DownloadLeaderboardEntries 5 1 -10 200"});
}

// A board Steam does not know: the queued download ends with status -1 and
// numbers where the texts would be; the queued upload vanishes; the next
// use looks the board up again.
TEST_F(SteamStats, MissingBoardEndsItsQueuedWork) {
  Start("", 480);
  CallReal("steam_upload_score", {Str("ghost"), Num(1)});
  const double id = CallReal("steam_download_friends_scores", {Str("ghost")});
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Fields(events[0].json, {"event_type", "id", "status", "lb_name", "num_entries", "entries"}),
            "event_type 'leaderboard_download'\nid " + std::to_string((int)id) +
                "\nstatus -1\nlb_name 0\nnum_entries 0\nentries 0");
  EXPECT_TRUE(Step().empty());
  EXPECT_NE(TakeOutput().find("Failed to find leaderboard \"ghost\"\n"), std::string::npos);
  TakeCalls();
  CallReal("steam_upload_score", {Str("ghost"), Num(1)});
  EXPECT_EQ(TakeCalls(kBoardCalls), std::vector<std::string>{"FindLeaderboard ghost"});
}

// A lookup that fails with an I/O failure is sent again.
TEST_F(SteamStats, LookupIsRetriedAfterIoFailure) {
  Start("leaderboard best 77\nfind_io_failures 2\n", 480);
  TakeCalls();
  CallReal("steam_upload_score", {Str("best"), Num(3)});
  Step();
  Step();
  Step();
  EXPECT_EQ(TakeCalls(kBoardCalls),
            (std::vector<std::string>{"FindLeaderboard best", "FindLeaderboard best", "FindLeaderboard best",
                                      "UploadLeaderboardScore 77 1 3 0"}));
}

// Not logged on: create answers 0, uploads and downloads -1, nothing sent.
TEST_F(SteamStats, NotLoggedOnSendsNothing) {
  Start("logged_on 0\n", 480);
  TakeCalls();
  EXPECT_EQ(CallReal("steam_create_leaderboard", {Str("b"), Num(1), Num(1)}), 0);
  EXPECT_EQ(CallReal("steam_upload_score", {Str("b"), Num(1)}), -1);
  EXPECT_EQ(CallReal("steam_download_scores", {Str("b"), Num(1), Num(2)}), -1);
  EXPECT_TRUE(TakeCalls(kBoardCalls).empty());
}

}  // namespace
