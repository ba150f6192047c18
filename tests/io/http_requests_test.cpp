// The http built-ins against real servers on 127.0.0.1: Python's http.server
// (framings, redirects, headers, errors, slow and held answers), nc for the
// raw bytes of a request, and openssl s_server with an authority made here
// for TLS. Expected bodies are the server's closed-form pattern; every wait
// is bounded in time.
#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "allocation_watch.h"
#include "core/buffer.h"
#include "io/http_back_end.h"
#include "io/http_requests.h"
#include "io_builtin_fixture.h"
#include "local_server.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "platform/http_transfer.h"

namespace {

// One delivered event 62: its keys as texts or numbers, and the response
// headers copied while the event ran (the map goes with the request).
struct SeenEvent {
  int32_t number = 0;
  std::map<std::string, std::string> text;
  std::map<std::string, double> number_;
  std::map<std::string, std::string> headers;

  // An absent key gives -999 rather than 0 or -1, because both of those are real values of
  // "status" and a missing key would pass as one.
  double Num(const std::string& key) const {
    auto it = number_.find(key);
    return it == number_.end() ? -999 : it->second;
  }
  std::string Text(const std::string& key) const {
    auto it = text.find(key);
    return it == text.end() ? "<absent>" : it->second;
  }
  // Progress events carry no "http_status", so its presence alone marks the last event of a
  // request. Finals and FinalOf both rest on this.
  bool Final() const { return number_.count("http_status") != 0; }
};

// Record is a plain function with no fixture to reach, so SetUp points this at the running test's
// vector and TearDown sets it back to null.
std::vector<SeenEvent>* s_Seen = nullptr;

// Splits a map by the kind of its values: texts go to text, the rest to numbers as reals. Entries
// whose key is not a text are skipped, and a null numbers drops the values that are not texts. An
// id without a map leaves both outputs as they were.
void CopyMap(int32_t id, std::map<std::string, std::string>* text, std::map<std::string, double>* numbers) {
  // Held for the lookup and the whole walk, as the entries are read in place.
  CDsLock lock;
  CDS_Map* map = DsMap_Get(id);
  if (map == nullptr) return;
  for (DsMapEntry* e = map->FindFirst(); e != nullptr; e = map->After(e)) {
    if (e->key.Kind() != KIND_STRING) continue;
    const std::string key(e->key.str->text, e->key.str->length);
    if (e->value.Kind() == KIND_STRING)
      (*text)[key] = std::string(e->value.str->text, e->value.str->length);
    else if (numbers != nullptr)
      (*numbers)[key] = RValue_ToReal(&e->value);
  }
}

void Record(int32_t number) {
  SeenEvent seen;
  seen.number = number;
  CopyMap(g_AsyncLoadMap, &seen.text, &seen.number_);
  // The value is itself the id of a second map, hence the second copy. The count check comes first
  // because operator[] would add a missing key with the value 0, and that entry would then look
  // like one the event had.
  if (seen.number_.count("response_headers")) CopyMap((int32_t)seen.number_["response_headers"], &seen.headers, nullptr);
  s_Seen->push_back(seen);
}

// Byte i is (i * 7) % 251 + 1: 1, 8, 15 and so on, with byte 36 giving 252 % 251 + 1 = 2. The
// values run from 1 to 251, so no zero byte ends a text early. The sequence repeats after 251
// bytes, which divides no power of two, so a block that is lost, doubled or moved changes the
// result.
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = (char)((i * 7) % 251 + 1);
  return bytes;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether something listens on 127.0.0.1:port, from the kernel's table
// (connecting would use up a one-connection listener such as nc).
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line))
    if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
  return false;
}

// Counts only the sleeps, so the real wait is a little longer than timeoutMs by the time spent
// reading the table.
bool WaitUntilListening(int port, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (Listening(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Takes the place of the thread starter and throws what std::thread throws when the system has no
// thread to give. The function it is handed is never run.
std::thread RefuseThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class HttpRequests : public IoBuiltinTest {
 protected:
  std::vector<SeenEvent> seen;
  local_server::HttpServer server;

  void SetUp() override {
    IoBuiltinTest::SetUp();
    s_Seen = &seen;
    Http_BackEnds().Choose(false);
    ASSERT_STREQ(Http_BackEnds().Rows()[0].name, "curl");
  }
  // The order matters: the reset ends the transfers still running before the back end is changed
  // and before s_Seen stops pointing at the vector. The authorities are put back because the TLS
  // test's choice would otherwise last into later tests.
  void TearDown() override {
    harness::ResetRun();
    Http_BackEnds().Choose(true);
    HttpTransfer_SetTrustedAuthorities(nullptr);
    s_Seen = nullptr;
    IoBuiltinTest::TearDown();
  }

  void StartServer() { ASSERT_TRUE(server.Start()) << "the Python HTTP server did not start"; }
  std::string Url(const std::string& path) const { return server.Base() + path; }

  // Runs the step's HTTP poll and asynchronous pass until done() holds, at
  // most the time given; false when it never did.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested after each delivery, so it sees the events just recorded. The steady
    // clock keeps the limit right if the system time is changed meanwhile.
    while (std::chrono::steady_clock::now() < end) {
      HTTP_PollThreads();
      AsyncRequests_Deliver(Record);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  size_t Finals() const {
    size_t n = 0;
    for (const SeenEvent& e : seen) n += e.Final() ? 1 : 0;
    return n;
  }
  // Counts all final events in seen, not just new ones. A test that sends several requests in turn
  // has to clear seen between them, or an earlier final event satisfies the wait at once.
  bool PumpFinals(size_t count, int timeoutMs = 20000) {
    return PumpUntil([&] { return Finals() >= count; }, timeoutMs);
  }
  // The pointer leads into seen, so it holds only until the next event is recorded or seen is
  // cleared; fetch it again after pumping.
  const SeenEvent* FinalOf(double id) const {
    for (const SeenEvent& e : seen)
      if (e.Final() && e.Num("id") == id) return &e;
    return nullptr;
  }
  // Gives -1 once the request has left the list, so a check that the state is not "queued" also
  // passes for a request that has already finished.
  static int32_t StateOf(double id) {
    for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r; r = r->next)
      if (r->id == (int32_t)id) return r->state;
    return -1;
  }
};

TEST_F(HttpRequests, GetDeliversTheWholeBodyOfEveryFramingAndFollowsRedirects) {
  StartServer();
  struct Case {
    std::string path;
    std::string body;
    double httpStatus;
  };
  // The same pattern is fetched with and without an announced length and in chunks, so a mistake
  // in one framing shows against the others. Chunks of 7000 do not divide 250000 evenly, which
  // leaves a shorter last one.
  const std::vector<Case> cases = {
      {"/text", "hello world", 200},
      {"/bytes?n=300000", Pattern(300000), 200},  // beyond the first block
      {"/nolength?n=300000", Pattern(300000), 200},
      {"/chunked?n=250000&size=7000", Pattern(250000), 200},
      {"/redirect?hops=3", "hello world", 200},
      {"/missing", "not here", 404},
  };
  std::vector<double> ids;
  // All six are started before the first pump and may end in any order, so the results are looked
  // up by id and not by position.
  for (const Case& c : cases) ids.push_back(CallReal("http_get", {Str(Url(c.path).c_str())}));
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << "ids follow one another";
  ASSERT_TRUE(PumpFinals(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    const SeenEvent* e = FinalOf(ids[i]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, ASYNC_EVENT_HTTP);
    EXPECT_EQ(e->Text("url"), Url(cases[i].path));
    EXPECT_EQ(e->Num("http_status"), cases[i].httpStatus);
    // Zero also for the 404: status tells whether the transfer was completed, and the server's
    // verdict is only in http_status.
    EXPECT_EQ(e->Num("status"), 0);
    EXPECT_EQ(e->Text("result").size(), cases[i].body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of thousands of
    // bytes; the size check before it gives the useful figure.
    EXPECT_TRUE(e->Text("result") == cases[i].body);
  }
}

// Bodies of many megabytes, announced and not, become the event's text
// whole; the text ends at the first zero byte. The model is the file Python
// wrote.
TEST_F(HttpRequests, LargeBodiesBecomeTheWholeTextUpToTheirFirstZeroByte) {
  StartServer();
  const std::string file = ::testing::TempDir() + "http_large_body.bin";
  // The 251 values 1 to 251 repeated 100000 times make 25100000 bytes, cut to 20000000. The single
  // zero is at index 15000000, so exactly 15000000 bytes come before it and the event's text must
  // have that length.
  Python("data = bytearray(bytes(range(1, 252)) * 100000)[:20000000]\n"
         "data[15000000] = 0\n"
         "open('" + file + "', 'wb').write(data)\nprint('ok')");
  const std::string bytes = ReadAll(file);
  ASSERT_EQ(bytes.size(), 20000000u);
  const double announced = CallReal("http_get", {Str(Url("/file?name=" + file).c_str())});
  const double chunked = CallReal("http_get", {Str(Url("/chunked?n=9000000&size=65536").c_str())});
  ASSERT_TRUE(PumpFinals(2, 60000));
  std::filesystem::remove(file);
  const SeenEvent* e = FinalOf(announced);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Num("status"), 0);
  EXPECT_EQ(e->Text("result").size(), 15000000u);
  EXPECT_TRUE(e->Text("result") == bytes.substr(0, 15000000));
  e = FinalOf(chunked);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text("result").size(), 9000000u);
  EXPECT_TRUE(e->Text("result") == Pattern(9000000));
}

// A map holds one value for each key, so a repeated header needs a rule: the first one stays. In
// "x: y" the separator occurs again inside the value, which shows that only the first one splits
// the line.
TEST_F(HttpRequests, ResponseHeadersKeepTheFirstOfEqualNamesAndTheTextAfterTheSeparator) {
  StartServer();
  const double id = CallReal("http_get", {Str(Url("/headers").c_str())});
  ASSERT_TRUE(PumpFinals(1));
  const SeenEvent* e = FinalOf(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->headers.at("Set-Cookie"), "a=1");
  EXPECT_EQ(e->headers.at("X-Note"), "x: y");
  EXPECT_EQ(e->headers.at("Content-Length"), "1");
  for (const auto& [key, value] : e->headers) {
    // The status line comes with the headers but must not become an entry of the map.
    EXPECT_EQ(key.find("HTTP/"), std::string::npos) << key;
  }
}

TEST_F(HttpRequests, ASlowBodyReportsItsProgressBeforeItsEnd) {
  StartServer();
  const double id = CallReal("http_get", {Str(Url("/slow?n=40000&parts=4&delay=0.3").c_str())});
  ASSERT_TRUE(PumpFinals(1));
  std::vector<double> sizes;
  for (const SeenEvent& e : seen) {
    // Only the events before the final one are progress; the final one is checked on its own at
    // the end.
    if (e.Final()) break;
    EXPECT_EQ(e.Num("id"), id);
    EXPECT_EQ(e.Num("status"), 1);
    EXPECT_EQ(e.Num("contentLength"), 40000);
    EXPECT_EQ(e.Text("url"), Url("/slow?n=40000&parts=4&delay=0.3"));
    sizes.push_back(e.Num("sizeDownloaded"));
  }
  ASSERT_FALSE(sizes.empty()) << "no progress event while the body arrived";
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  // A first report below 40000 proves that it came while the body was still arriving. Equal
  // neighbours are allowed by the order check, since two passes may see the same count.
  EXPECT_LT(sizes.front(), 40000);
  EXPECT_TRUE(seen.back().Final());
  EXPECT_EQ(seen.back().Text("result"), Pattern(40000));
}

// A response whose headers come well before its body is being received from
// its headers on: progress events come while no body byte has arrived, with
// the final response's announced length (not a followed redirect's).
TEST_F(HttpRequests, ProgressStartsOnceTheHeadersAreInBeforeTheFirstBodyByte) {
  StartServer();
  struct Case {
    const char* key;
    std::string path;
  };
  // In the second path %2F, %3F and %3D stand for "/", "?" and "=", so the whole of
  // /late/redirected?n=5000 travels as the one value of "to". Each key is also the last part of
  // the late path, the name by which the body is released.
  const Case cases[] = {{"direct", "/late/direct?n=5000"},
                        {"redirected", "/redirect?hops=2&to=%2Flate%2Fredirected%3Fn%3D5000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    seen.clear();
    const double id = CallReal("http_get", {Str(Url(c.path).c_str())});
    // The server holds the body back until it is released.
    const bool early = PumpUntil([&] { return !seen.empty(); }, 10000);
    // Released before the assertion, so that a failure does not leave the server holding an
    // answer.
    server.Release(c.key);
    ASSERT_TRUE(early) << "no progress event while only the headers had come";
    const SeenEvent& first = seen.front();
    EXPECT_FALSE(first.Final());
    EXPECT_EQ(first.Num("id"), id);
    EXPECT_EQ(first.Num("status"), 1);
    EXPECT_EQ(first.Num("contentLength"), 5000);
    // The length is already known from the headers while the count is still zero; this pair of
    // values is what tells this event from later progress.
    EXPECT_EQ(first.Num("sizeDownloaded"), 0);
    ASSERT_TRUE(PumpFinals(1));
    const SeenEvent* final = FinalOf(id);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->Num("http_status"), 200);
    EXPECT_EQ(final->Text("result"), Pattern(5000));
  }
}

TEST_F(HttpRequests, EightRunAtOnceAndEveryFreedPlaceTakesTheOldestWaitingRequest) {
  StartServer();
  std::vector<double> ids;
  // Eleven requests for eight places: 0 to 7 start and 8 to 10 wait. The server holds each answer
  // until its key is released, so the test alone decides when a place becomes free.
  for (int k = 0; k < 11; ++k) ids.push_back(CallReal("http_get", {Str(Url("/hold/" + std::to_string(k)).c_str())}));
  EXPECT_EQ(HTTP_RunningCount(), 8);
  for (int k = 8; k < 11; ++k) EXPECT_EQ(StateOf(ids[k]), REQ_STATE_QUEUED_GET) << k;
  // One ends: the oldest waiting one starts.
  server.Release("3");
  ASSERT_TRUE(PumpFinals(1));
  EXPECT_NE(FinalOf(ids[3]), nullptr);
  // Eight again, not seven: by the time the final event has been seen, the freed place is already
  // taken by request 8, while 9 and 10 still wait.
  EXPECT_EQ(HTTP_RunningCount(), 8);
  EXPECT_NE(StateOf(ids[8]), REQ_STATE_QUEUED_GET);
  EXPECT_EQ(StateOf(ids[9]), REQ_STATE_QUEUED_GET);
  EXPECT_EQ(StateOf(ids[10]), REQ_STATE_QUEUED_GET);
  // Two end in the same pass: both waiting ones start.
  server.Release("0");
  server.Release("1");
  ASSERT_TRUE(PumpUntil([&] { return FinalOf(ids[0]) && FinalOf(ids[1]); }));
  EXPECT_NE(StateOf(ids[9]), REQ_STATE_QUEUED_GET);
  EXPECT_NE(StateOf(ids[10]), REQ_STATE_QUEUED_GET);
  // Goes over all the keys, including 0, 1 and 3 that were released before, so that nothing stays
  // held.
  for (int k = 0; k < 11; ++k) server.Release(std::to_string(k));
  ASSERT_TRUE(PumpFinals(11));
  for (int k = 0; k < 11; ++k) EXPECT_EQ(FinalOf(ids[k])->Text("result"), "held " + std::to_string(k));
  EXPECT_EQ(HTTP_RunningCount(), 0);
}

TEST_F(HttpRequests, GetFileReplacesTheFileOnlyWithAWholeSuccessfulBody) {
  StartServer();
  const std::string target = save + "/dl/page.bin";
  WriteFile(target, "old");
  struct Case {
    std::string path;
    std::string afterwards;
    double status;
  };
  // The successful case has to come last, because the two before it expect the old contents to be
  // still there. The second case claims 5000 bytes and sends 100, so the transfer starts well and
  // breaks off later.
  const std::vector<Case> cases = {
      {"/missing", "old", -1},                   // an error page is not the file
      {"/short?claim=5000&send=100", "old", -1},  // a cut body is not the file
      {"/bytes?n=70000", Pattern(70000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    seen.clear();
    const double id = CallReal("http_get_file", {Str(Url(c.path).c_str()), Str("dl/page.bin")});
    ASSERT_TRUE(PumpFinals(1));
    const SeenEvent* e = FinalOf(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Num("status"), c.status);
    // For a file request the result is the full path in the save area, not the body, and it is
    // given on failure too.
    EXPECT_EQ(e->Text("result"), target);
    EXPECT_TRUE(ReadAll(target) == c.afterwards);
    // Nothing but the file is left in its folder.
    std::vector<std::string> names;
    DIR* dir = opendir((save + "/dl").c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* d = readdir(dir))
      if (std::string(d->d_name) != "." && std::string(d->d_name) != "..") names.push_back(d->d_name);
    closedir(dir);
    // Also catches a partly received file left beside the target after a failed download.
    EXPECT_EQ(names, std::vector<std::string>{"page.bin"});
  }
  // The folders of a new file are made.
  seen.clear();
  CallReal("http_get_file", {Str(Url("/text").c_str()), Str("deep/er/x.txt")});
  ASSERT_TRUE(PumpFinals(1));
  EXPECT_EQ(seen.back().Num("status"), 0);
  EXPECT_EQ(ReadAll(save + "/deep/er/x.txt"), "hello world");
}

TEST_F(HttpRequests, AServersClaimedLengthNeverSizesTheBlock) {
  StartServer();
  // Far beyond what is kept in memory: refused at once, nothing received.
  size_t largest = allocation_watch::LargestBlockDuring([&] {
    CallReal("http_get", {Str(Url("/short?claim=100000000000&send=10").c_str())});
    ASSERT_TRUE(PumpFinals(1));
  });
  EXPECT_EQ(seen.back().Num("status"), -1);
  EXPECT_EQ(seen.back().Text("result"), "");
  // A claim within the bound with ten bytes behind it: the ten arrive, and
  // no block of the claimed size is made.
  seen.clear();
  largest = std::max(largest, allocation_watch::LargestBlockDuring([&] {
    // Here the cut body still ends with status 0 and its ten bytes as text, unlike a file request,
    // where a cut body gives -1 and keeps the old file.
    CallReal("http_get", {Str(Url("/short?claim=400000000&send=10").c_str())});
    ASSERT_TRUE(PumpFinals(1));
  }));
  EXPECT_EQ(seen.back().Text("result"), Pattern(10));
  EXPECT_EQ(seen.back().Num("status"), 0);
  if (allocation_watch::Watching()) {
    // The limit is 67108864 bytes, far below the 400000000 claimed, so a block sized by the claim
    // would go over it while ordinary growth stays under. Without a working watch the figure means
    // nothing, hence the condition.
    EXPECT_LT(largest, (size_t)64 << 20);
  }
}

TEST_F(HttpRequests, PostAndGeneralRequestsSendExactlyTheirBytes) {
  if (!oracle::Installed("nc")) GTEST_SKIP() << "nc is not installed";
  struct Case {
    std::string what;
    // Makes the request and returns its id. It runs only once nc is listening, since the address
    // is not known before.
    std::function<double(const std::string& url)> send;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"post",
       [&](const std::string& url) { return CallReal("http_post_string", {Str(url.c_str()), Str("a=1&b=2")}); },
       {"POST /form?x=1 HTTP/1.1\r\n", "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
        "\r\nContent-Length: 7\r\n"},
       {"Expect:"},
       "a=1&b=2"},
      {"put from a buffer, the header's length, an injected line left out",
       [&](const std::string& url) {
         const double map = CallReal("ds_map_create");
         CallReal("ds_map_add", {Num(map), Str("X-One"), Str("1")});
         // The line break inside the value would start a header line of its own. The whole entry
         // must go, so neither its name nor the injected text may appear in the request.
         CallReal("ds_map_add", {Num(map), Str("X-Bad"), Str("a\r\nInjected: yes")});
         // The buffer holds seven bytes, "abcdef" and its closing zero, but this header asks for
         // three, so the body sent is "abc".
         CallReal("ds_map_add", {Num(map), Str("Content-Length"), Str("3")});
         const double buffer = CallReal("buffer_create", {Num(8), Num(1), Num(1)});
         CallReal("buffer_write", {Num(buffer), Num(11), Str("abcdef")});  // a text: position 7
         return CallReal("http_request", {Str(url.c_str()), Str("PUT"), Num(map), Num(buffer)});
       },
       {"PUT /form?x=1 HTTP/1.1\r\n", "\r\nX-One: 1\r\n", "\r\nContent-Length: 3\r\n"},
       {"Injected", "X-Bad"},
       "abc"},
      {"delete with a text body",
       [&](const std::string& url) {
         const double map = CallReal("ds_map_create");
         return CallReal("http_request", {Str(url.c_str()), Str("DELETE"), Num(map), Str("gone")});
       },
       {"DELETE /form?x=1 HTTP/1.1\r\n", "\r\nContent-Length: 4\r\n"},
       {},
       "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    const int port = local_server::FreeLoopbackPort();
    const std::string captured = root + "/request.bin";
    local_server::ChildProcess nc;
    ASSERT_TRUE(nc.Start({"nc", "-N", "-l", "127.0.0.1", std::to_string(port)}, captured));
    // Needed because nc takes a moment to open its port, and a request sent earlier would be
    // refused.
    ASSERT_TRUE(WaitUntilListening(port, 5000));
    // The answer is handed over before any request exists, since nc knows nothing of HTTP and just
    // passes its input on to whoever connects. With -N, the end of that input also closes the
    // sending side of the connection.
    nc.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    nc.CloseInput();
    const double id = c.send("http://127.0.0.1:" + std::to_string(port) + "/form?x=1");
    ASSERT_TRUE(PumpFinals(1));
    // The captured file is read only after nc has ended, when everything it received has been
    // written.
    EXPECT_TRUE(nc.WaitForExit(5000));
    EXPECT_EQ(FinalOf(id)->Text("result"), "ok");
    const std::string request = ReadAll(captured);
    for (const std::string& text : c.present) {
      EXPECT_NE(request.find(text), std::string::npos) << text << request;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(request.find(text), std::string::npos) << text << request;
    }
    const size_t headEnd = request.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << request;
    // Takes everything after the first empty line and compares it whole, so a missing byte or an
    // extra one, such as the text's closing zero, fails.
    EXPECT_EQ(request.substr(headEnd + 4), c.body);
  }
}

TEST_F(HttpRequests, AnEmptyBufferReceivesTheResponseAndCannotBeDeletedMeanwhile) {
  StartServer();
  const double buffer = CallReal("buffer_create", {Num(1), Num(1), Num(1)});  // grow
  const double map = CallReal("ds_map_create");
  // Nothing has been written to the buffer, so it serves as the place for the response and not as
  // a body to send, as the filled one in the PUT case is.
  const double held = CallReal("http_request", {Str(Url("/hold/b").c_str()), Str("GET"), Num(map), Num(buffer)});
  CallReal("buffer_delete", {Num(buffer)});
  EXPECT_TRUE(ErrorSays("Cannot delete buffer, it's in use"));
  server.Release("b");
  ASSERT_TRUE(PumpFinals(1));
  // The held answer is "held b", six bytes. With a buffer the result is this count and not the
  // text.
  EXPECT_EQ(FinalOf(held)->Num("result"), 6);
  // The buffer's position is left at the end of the written bytes.
  EXPECT_EQ(CallReal("buffer_tell", {Num(buffer)}), 6);
  // Puts the position back to the start, so that the second request finds the buffer as the first
  // one did.
  CallReal("buffer_seek", {Num(buffer), Num(0), Num(0)});
  seen.clear();
  const double id = CallReal("http_request", {Str(Url("/bytes?n=5000").c_str()), Str("GET"), Num(map), Num(buffer)});
  ASSERT_TRUE(PumpFinals(1));
  const SeenEvent* e = FinalOf(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Num("result"), 5000);
  EXPECT_EQ(e->Num("sizeDownloaded"), 5000);
  EXPECT_EQ(e->Num("contentLength"), 5000);
  EXPECT_EQ(e->Num("status"), 0);
  IBuffer* b = Buffer_Get((int32_t)buffer);
  ASSERT_NE(b, nullptr);
  // At least, not exactly: the buffer began with one byte and grows as needed, so it may end up
  // larger than the body.
  ASSERT_GE(b->size, 5000);
  EXPECT_TRUE(std::string((const char*)b->data, 5000) == Pattern(5000));
  CallReal("buffer_delete", {Num(buffer)});
  EXPECT_EQ(Buffer_Get((int32_t)buffer), nullptr) << "free to delete once the request is done";
}

// The scheme must be lower-case http or https, and a method with a space or a line break is
// refused because it would alter the request line. Four refusals lie between the two good
// requests, yet their ids follow directly, so a refusal uses none up.
TEST_F(HttpRequests, RefusedUrlsAndMethodsStartNothingAndTakeNoId) {
  StartServer();
  const double map = CallReal("ds_map_create");
  const double first = CallReal("http_get", {Str(Url("/text").c_str())});
  EXPECT_EQ(CallReal("http_get", {Str("ftp://127.0.0.1/x")}), -1);
  EXPECT_EQ(CallReal("http_get", {Str("HTTP://127.0.0.1/x")}), -1);
  EXPECT_EQ(CallReal("http_request", {Str(Url("/text").c_str()), Str("GE T"), Num(map), Str("")}), -1);
  EXPECT_EQ(CallReal("http_request", {Str(Url("/text").c_str()), Str("GET\r\nX: y"), Num(map), Str("")}), -1);
  EXPECT_EQ(CallReal("http_get", {Str(Url("/text").c_str())}), first + 1);
  ASSERT_TRUE(PumpFinals(2));
}

TEST_F(HttpRequests, ARequestWithoutAThreadStillTakesItsIdAndEndsInItsEvent) {
  StartServer();
  const HttpThreadStarter previous = HTTP_SetThreadStarter(RefuseThread);
  const double a = CallReal("http_get", {Str(Url("/text").c_str())});
  const double b = CallReal("http_get", {Str(Url("/text").c_str())});
  // Put back at once, before anything can end the test early, because the starter is shared by
  // every later request in the process.
  HTTP_SetThreadStarter(previous);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(HTTP_RunningCount(), 0);
  ASSERT_TRUE(PumpFinals(2));
  for (double id : {a, b}) {
    // Scripts wait for the event, so a request that never got a thread must still end in one, with
    // status -1 and an empty text.
    ASSERT_NE(FinalOf(id), nullptr);
    EXPECT_EQ(FinalOf(id)->Num("status"), -1);
    EXPECT_EQ(FinalOf(id)->Text("result"), "");
  }
}

TEST_F(HttpRequests, ARefusedConnectionEndsInAFailedEventWithTheStatusItHad) {
  // The port is free and nothing is started on it, so the connection is refused.
  const int port = local_server::FreeLoopbackPort();
  const double id = CallReal("http_get", {Str(("http://127.0.0.1:" + std::to_string(port) + "/").c_str())});
  ASSERT_TRUE(PumpFinals(1));
  EXPECT_EQ(FinalOf(id)->Num("status"), -1);
  // No server answered, yet this reads 200, so only status tells that the request failed.
  EXPECT_EQ(FinalOf(id)->Num("http_status"), 200);
  EXPECT_EQ(FinalOf(id)->Text("result"), "");
}

TEST_F(HttpRequests, TlsIsVerifiedAgainstTheTrustedAuthorities) {
  if (!oracle::Installed("openssl")) GTEST_SKIP() << "openssl is not installed";
  const std::string dir = root + "/tls";
  const std::string make =
      "set -e; mkdir -p '" + dir + "'; cd '" + dir + "';"
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestAuthority;"
      "openssl req -newkey rsa:2048 -nodes -keyout good.key -out good.csr -subj /CN=127.0.0.1;"
      "printf 'subjectAltName=IP:127.0.0.1\\n' > ext;"
      "openssl x509 -req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out good.pem -days 2 -extfile ext;"
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1;"
      "printf 'subjectAltName=DNS:elsewhere.test\\n' > ext2;"
      "openssl req -newkey rsa:2048 -nodes -keyout named.key -out named.csr -subj /CN=elsewhere.test;"
      "openssl x509 -req -in named.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out named.pem -days 2 -extfile ext2"
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(("(" + make + ") >/dev/null 2>&1").c_str()), 0);
  struct Case {
    std::string what;
    std::string certificate;
    bool trustAuthority;
    double status;
  };
  // Each refused case differs from the accepted one in a single point (the authority, the
  // signature or the name), so a check that is skipped shows up as exactly one wrong status.
  const std::vector<Case> cases = {
      {"signed by the trusted authority", "good", true, 0},
      {"the same without the authority", "good", false, -1},
      {"self-signed", "stranger", true, -1},
      {"for another name", "named", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    HttpTransfer_SetTrustedAuthorities(c.trustAuthority ? (dir + "/ca.pem").c_str() : nullptr);
    const int port = local_server::FreeLoopbackPort();
    local_server::ChildProcess tls;
    ASSERT_TRUE(tls.Start({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                           dir + "/" + c.certificate + ".pem", "-key", dir + "/" + c.certificate + ".key", "-www"},
                          dir + "/s_server.out"));
    ASSERT_TRUE(WaitUntilListening(port, 10000));
    const double id = CallReal("http_get", {Str(("https://127.0.0.1:" + std::to_string(port) + "/").c_str())});
    ASSERT_TRUE(PumpFinals(1));
    EXPECT_EQ(FinalOf(id)->Num("status"), c.status);
    if (c.status == 0) {
      EXPECT_EQ(FinalOf(id)->Num("http_status"), 200);
      // The -www page of openssl names s_server, which shows that the body came through the
      // encrypted connection.
      EXPECT_NE(FinalOf(id)->Text("result").find("s_server"), std::string::npos);
    } else {
      EXPECT_EQ(FinalOf(id)->Text("result"), "");
    }
  }
}

TEST_F(HttpRequests, AResetCancelsRunningTransfersAndWaitsForThem) {
  StartServer();
  // These keys are never released, so the answers would not come by themselves and only a cancel
  // can end the transfers.
  for (int k = 0; k < 3; ++k) CallReal("http_get", {Str(Url("/hold/r" + std::to_string(k)).c_str())});
  CallReal("http_get_file", {Str(Url("/hold/rf").c_str()), Str("held.bin")});
  // Four is below the limit of eight, so all of them are running and none is merely queued when
  // the reset comes.
  EXPECT_EQ(HTTP_RunningCount(), 4);
  const auto start = std::chrono::steady_clock::now();
  harness::ResetRun();
  EXPECT_EQ(HTTP_RunningCount(), 0);
  // A generous bound: it tells a real cancel from a reset that sits out the held answers.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(std::filesystem::exists(save + "/held.bin"));
}

}  // namespace
