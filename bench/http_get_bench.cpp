// A 50 MB HTTP GET from a local server (Python's http.server on 127.0.0.1,
// tests/support/local_server.h), through the http machinery as http_get
// runs it (worker thread, poll, delivery of the text to the event map),
// against the curl command fetching the same URL to /dev/null. Prints the
// best of five of each and their ratio (ours / curl).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/file_system.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "io/http_back_end.h"
#include "io/http_requests.h"
#include "local_server.h"
#include "runner/wiring.h"

namespace {

constexpr size_t kBytes = 50u << 20;
bool s_Done = false;
size_t s_Received = 0;

int32_t OnDone(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
  s_Received = (size_t)record->received.load();
  *outMap = DsMap_CreateFromPairs(1, "result", 0.0, record->data ? (const char*)record->data : "");
  s_Done = true;
  return ASYNC_EVENT_HTTP;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double OursOnce(const std::string& url) {
  s_Done = false;
  const auto start = std::chrono::steady_clock::now();
  HTTP_Get(url.c_str(), OnDone, nullptr, nullptr);
  while (!s_Done) {
    HTTP_PollThreads();
    AsyncRequests_Deliver(nullptr);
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
