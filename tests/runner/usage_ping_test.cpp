// The usage ping: its JSON text (every text escaped, so hostile names never
// break it), the compression, encoding and signature pipeline checked by
// Python's zlib, base64, urllib.parse.quote and hashlib.md5, and the request
// itself against a local HTTP server: sent once the command line names the
// address, never without it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "io/async_requests.h"
#include "io/http_back_end.h"
#include "io/http_requests.h"
#include "local_server.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "runner/usage_ping.h"

namespace {

std::string Python(const std::string& program, const std::string& input = "") {
  std::string out = oracle::RunPythonText(program, input);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

UsagePingFacts HostileFacts() {
  UsagePingFacts f;
  f.machineId = "0123456789abcdef";
  for (int i = 0; i < 16; i++) f.packageId[i] = (uint8_t)(i * 17), f.tailId[i] = (uint8_t)(255 - i);
  f.projectName = "My \"Game\"\\\n\t\x01 \xff end";
  f.version[0] = 2, f.version[1] = 3, f.version[2] = 7, f.version[3] = 606;
  f.osType = 6;
  f.osVersion = 0x050F0000;
  f.language = "en";
  f.region = "GB\"}";
  f.cpu = "CPU \\ 9000 \x7f";
  f.cpuCount = 8;
  f.memoryMB = 16000;
  f.memoryLoad = 42;
  f.displayWidth = 1920, f.displayHeight = 1080;
  f.dpiX = 96, f.dpiY = 95.5;
  f.captureDevices = 1;
  f.audioDevice = "Speakers \"front\"";
  f.padSlots = 4;
  f.pads = {{true, 15, 6}, {false, 0, 0}, {true, 10, 4}, {false, 0, 0}};
  return f;
}

// Python reads the text as JSON and gets back every value as given.
TEST(UsagePing, TextIsJsonWhateverTheNames) {
  const UsagePingFacts f = HostileFacts();
  const std::string text = UsagePing_Text(f);
  const std::string got = Python(
      "import json,sys,hashlib\n"
      "m=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "print(m['mID']==hashlib.md5(b'0123456789abcdef').hexdigest())\n"
      "print(m['mUS']==bytes(i*17 for i in range(16)).hex(), m['mTS']==bytes(255-i for i in range(16)).hex())\n"
      "for k in ['gN','gV','osT','osV','osL','osR','cpu','cpuN','w64','phyM','ldM','win','dpi','micN','aud','gpad']:\n"
      "  print(k, ascii(m[k]))\n",
      text);
  EXPECT_EQ(got,
            "True\nTrue True\n"
            "gN 'My \"Game\"\\\\\\n\\t\\x01 \\ufffd end'\n"
            "gV '2.3.7.606'\nosT '6'\nosV '0x050f0000'\nosL 'en'\nosR 'GB\"}'\n"
            "cpu 'CPU \\\\ 9000 \\x7f'\ncpuN '8'\nw64 '1'\nphyM '16000'\nldM '42'\n"
            "win '1920,1080'\ndpi '96.00,95.50'\nmicN '1'\naud 'Speakers \"front\"'\n"
            "gpad '4,0x00000014,(15,6),(10,4),'");
}

// The address: the Base64 of the deflated text, percent-encoded, and two
// bytes of the salted digest; Python builds the same from the same text.
TEST(UsagePing, UrlMatchesPythonsPipeline) {
  const std::string text = UsagePing_Text(HostileFacts());
  for (int k : {0, 5, 14}) {
    SCOPED_TRACE(k);
    const std::string url = UsagePing_Url("http://127.0.0.1:9", text, k);
    const std::string expected = Python(
        "import sys,zlib,base64,hashlib,urllib.parse\n"
        "t=sys.stdin.buffer.read()\n"
        "b=base64.b64encode(zlib.compress(t,9)).decode()\n"
        "d=hashlib.md5(('" + std::string(kUsagePingSaltBefore) + "'+b+'" + kUsagePingSaltAfter + "').encode()).digest()\n"
        "print('http://127.0.0.1:9/pingback?data='+urllib.parse.quote(b,safe='')+'&validate='+d[" +
            std::to_string(k) + ":" + std::to_string(k + 2) + "].hex())\n",
        text);
    EXPECT_EQ(url, expected);
    // And back: the data decodes to the very text.
    EXPECT_EQ(Python("import sys,zlib,base64,urllib.parse\n"
                     "q=urllib.parse.parse_qs(urllib.parse.urlparse(sys.stdin.read()).query)\n"
                     "sys.stdout.buffer.write(zlib.decompress(base64.b64decode(q['data'][0])))",
                     url),
              text);
  }
}

TEST(UsagePing, UrlEncodeKeepsOnlyUnreservedCharacters) {
  const std::string input = "aZ09-._~+/= %\xff";
  EXPECT_EQ(Url_Encode(input), Python("import sys,urllib.parse\n"
                                      "print(urllib.parse.quote(sys.stdin.buffer.read(),safe=''))",
                                      input));
  EXPECT_EQ(Url_Encode("+/="), "%2B%2F%3D");
}

// A Python server on 127.0.0.1 that prints its port, then the path of each
// request it receives.
const char* kCaptureServer = R"PY(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        print(self.path, flush=True)
        self.send_response(204)
        self.send_header('Content-Length', '0')
        self.end_headers()
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

class UsagePingRequest : public ::testing::Test {
 protected:
  local_server::ChildProcess server_;
  std::string base_;
  harness::RunSettings settings_;

  void SetUp() override {
    harness::ResetRun();
    Http_BackEnds().Choose(false);
    ASSERT_TRUE(server_.Start({"python3", "-c", kCaptureServer}));
    const std::string port = server_.ReadLine(10000);
    ASSERT_FALSE(port.empty());
    base_ = "http://127.0.0.1:" + port;
  }
  void TearDown() override {
    harness::ResetRun();
    Http_BackEnds().Choose(true);
  }
  // Lets the transfer run (bounded) and answers the path the server saw, or
  // "" when none came within the time.
  std::string SeenPath(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string path;
    while (path.empty() && std::chrono::steady_clock::now() < end) {
      HTTP_PollThreads();
      AsyncRequests_Deliver([](int32_t) {});
      path = server_.ReadLine(50);
    }
    for (int i = 0; i < 100 && HTTP_RunningCount() > 0; i++) {
      HTTP_PollThreads();
      AsyncRequests_Deliver([](int32_t) {});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return path;
  }
};

// With the package's switch on but no address on the command line nothing
// is sent; so too with an address but the switch off.
TEST_F(UsagePingRequest, NothingWithoutTheAddressOrTheSwitch) {
  settings_.UsagePing(1, nullptr);
  Run_UsagePing();
  std::string address = base_;
  settings_.UsagePing(0, address.data());
  Run_UsagePing();
  EXPECT_EQ(HTTP_RunningCount(), 0);
  EXPECT_EQ(SeenPath(1500), "");
}

// Named on the command line, the ping goes there once: Python decodes the
// data back to JSON and finds the signature among the digest's byte pairs.
TEST_F(UsagePingRequest, SentToTheNamedAddress) {
  std::string address = base_;
  settings_.UsagePing(1, address.data());
  Run_UsagePing();
  const std::string path = SeenPath(20000);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(Python("import sys,zlib,base64,hashlib,json,urllib.parse\n"
                   "u=urllib.parse.urlparse(sys.stdin.read().strip())\n"
                   "q=urllib.parse.parse_qs(u.query)\n"
                   "b=q['data'][0]\n"
                   "d=hashlib.md5(('" + std::string(kUsagePingSaltBefore) + "'+b+'" + kUsagePingSaltAfter +
                       "').encode()).digest()\n"
                   "m=json.loads(zlib.decompress(base64.b64decode(b)))\n"
                   "print(u.path, q['validate'][0] in [d[k:k+2].hex() for k in range(15)], sorted(m)[:3])",
                   path),
            "/pingback True ['aud', 'cpu', 'cpuN']");
}

}  // namespace
