// A 50 MB HTTP GET from a local server (Python's http.server on 127.0.0.1,
// tests/support/local_server.h) through the http_get built-in as a game
// calls it (worker thread, the poll of the step, the HTTP event whose
// "result" text the game reads), against the curl command fetching the same
// URL to /dev/null. Prints the best of five of each and their ratio (ours /
// curl).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_system.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "io/http_back_end.h"
#include "io/http_builtins.h"
#include "io/http_requests.h"
#include "local_server.h"
#include "runner/wiring.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"

namespace {

constexpr size_t kBytes = 50u << 20;
bool s_Done = false;
size_t s_Received = 0;

// The game's HTTP event: the length of the text it was given.
void OnAsyncEvent(int32_t number) {
  if (number != ASYNC_EVENT_HTTP) return;
  CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
  if (map == nullptr) return;
  RValue key = RValue_MakeUndefined();
  RValue_InitString(&key, "result");
  DsMapEntry* entry = map->Find(&key);
  RValue_Release(&key);
  // The progress events of the transfer have no "result".
  if (entry == nullptr) return;
  s_Received = entry->value.Kind() == KIND_STRING && entry->value.str != nullptr ? (size_t)entry->value.str->length : 0;
  s_Done = true;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double OursOnce(const std::string& url) {
  int32_t id = -1;
  if (!Function_Find("http_get", &id)) {
    std::fprintf(stderr, "no built-in http_get\n");
    std::exit(1);
  }
  s_Done = false;
  const auto start = std::chrono::steady_clock::now();
  RValue args[1] = {RValue_MakeUndefined()};
  RValue_InitString(&args[0], url.c_str());
  RValue result = RValue_MakeReal(0);
  Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, 1, args);
  RValue_Release(&args[0]);
  RValue_Release(&result);
  while (!s_Done) {
    HTTP_PollThreads();
    AsyncRequests_Deliver(OnAsyncEvent);
    if (!s_Done) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

double CurlOnce(const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "curl -s -o /dev/null '" + url + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "curl failed\n");
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main() {
  Runner_WireServices();
  Http_BackEnds().Choose(false);
  Http_RegisterFunctions();
  const std::string file = "/tmp/runner-http-bench.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'x');
    for (size_t i = 0; i < kBytes; i += block.size()) out << block;
  }
  local_server::HttpServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "the Python HTTP server did not start\n");
    return 1;
  }
  const std::string url = server.Base() + "/file?name=" + file;
  double ours = 1e9, curl = 1e9;
  for (int i = 0; i < 5; ++i) {
    ours = std::min(ours, OursOnce(url));
    curl = std::min(curl, CurlOnce(url));
  }
  std::printf("50 MB GET: ours %.3f s (%zu bytes), curl %.3f s, ratio %.2f\n", ours, s_Received, curl, ours / curl);
  std::remove(file.c_str());
  HTTP_ResetRunState();
  return 0;
}
