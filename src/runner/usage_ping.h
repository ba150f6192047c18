// The usage ping: one HTTP GET per process describing the machine, the game
// and its runtime, as a JSON text compressed, Base64-encoded and signed.
//
// Off unless the user asks for it: the package must carry the ping switch
// and the command line must name the address with "-usageping ADDRESS"
// (docs/usage_ping.md lists what the request holds). Every text that goes into the
// JSON is escaped as JSON requires.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the ping reports.
struct UsagePingFacts {
  std::string machineId;  // the machine's identifier text; MD5 of it is sent
  uint8_t packageId[16] = {};
  uint8_t tailId[16] = {};
  std::string projectName;
  uint32_t version[4] = {};  // major, minor, release, build
  int32_t osType = 0;
  double osVersion = 0;
  std::string language, region;
  std::string cpu;
  int32_t cpuCount = 0;
  int32_t is64Bit = 1;
  uint64_t memoryMB = 0;
  int32_t memoryLoad = 0;
  int32_t monitors = 1;
  int32_t displayWidth = 0, displayHeight = 0;
  double dpiX = 0, dpiY = 0;
  int32_t captureDevices = 0;
  std::string audioDevice;
  int32_t padSlots = 0;
  // Per slot: connected, button count, axis count.
  struct Pad {
    bool connected;
    int32_t buttons, axes;
  };
  std::vector<Pad> pads;
};

// The two salt words around the Base64 text in the validation digest, and
// the largest digest byte index the signature starts at.
inline constexpr const char* kUsagePingSaltBefore = "rnPg1";
inline constexpr const char* kUsagePingSaltAfter = "rnPg2";
inline constexpr int32_t kUsagePingMaxDigestIndex = 14;

std::string UsagePing_Text(const UsagePingFacts& facts);
// The request address: base + "/pingback?data=" + the encoded text +
// "&validate=" + digest bytes k and k + 1 as four hex digits.
std::string UsagePing_Url(const std::string& base, const std::string& text, int32_t k);
// Letters, digits and "-._~" stay; every other byte becomes "%XX".
std::string Url_Encode(const std::string& text);
// The facts of this machine and the loaded game.
UsagePingFacts UsagePing_GatherFacts();

// Called once by the game step when the general chunk has its tail; sends
// only with the package's switch on and an address on the command line.
void Run_UsagePing();
