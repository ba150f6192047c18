/*
 * Builds and sends one GET request describing the machine and the game. Run_UsagePing checks the
 * switch and the address, then has the facts gathered, written as JSON text, deflated,
 * Base64-encoded and signed with two bytes of an MD5 digest. UsagePing_Text and UsagePing_Url work
 * from their arguments alone, so equal input gives equal output.
 */
#include "runner/usage_ping.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/digest.h"
#include "core/json_text.h"
#include "core/random.h"
#include "game/general_settings.h"
#include "graphics/display_size.h"
#include "input/gamepad.h"
#include "io/http_requests.h"
#include "platform/system_info.h"
#include "runner/command_line.h"
#include "services/platform_constants.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out(2 * n, '\0');
  Digest_HexText(bytes, n, out.data());  // writes its NUL into the string's own terminator
  return out;
}

std::string Md5Hex(const std::string& text) {
  MD5Context ctx;
  MD5_Init(&ctx);
  MD5_Update(&ctx, reinterpret_cast<const uint8_t*>(text.data()), (uint32_t)text.size());
  MD5_Final(&ctx);
  return Hex(ctx.digest, 16);
}

// A member "key" : "value", with the value escaped.
std::string Member(const char* key, const std::string& value, bool last = false) {
  return std::string("\"") + key + "\" : \"" + Json_EscapeText(value.c_str()) + (last ? "\" " : "\", ");
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts longer results to 255 characters plus the NUL, so free-length texts go to
  // Member directly instead of through here.
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

}  // namespace

std::string UsagePing_Text(const UsagePingFacts& f) {
  std::string t = "{";
  t += Member("mID", Md5Hex(f.machineId));
  t += Member("mUS", Hex(f.packageId, 16));
  t += Member("mTS", Hex(f.tailId, 16));
  t += Member("gN", f.projectName);
  t += Member("gV", Format("%u.%u.%u.%u", f.version[0], f.version[1], f.version[2], f.version[3]));
  t += Member("osT", Format("%d", f.osType));
  // A whole number is sent as eight hex digits and anything else as a decimal: 10 becomes
  // 0x0000000a, 6.5 becomes 6.500000.
  if (f.osVersion != (double)(int64_t)f.osVersion)
    t += Member("osV", Format("%f", f.osVersion));
  else
    t += Member("osV", Format("0x%08x", (uint32_t)(int64_t)f.osVersion));
  t += Member("osL", f.language);
  t += Member("osR", f.region);
  t += Member("cpu", f.cpu);
  t += Member("cpuN", Format("%d", f.cpuCount));
  t += Member("w64", Format("%d", f.is64Bit));
  t += Member("phyM", Format("%llu", (unsigned long long)f.memoryMB));
  t += Member("ldM", Format("%d", f.memoryLoad));
  t += Member("mon", Format("%d", f.monitors));
  t += Member("win", Format("%d,%d", f.displayWidth, f.displayHeight));
  t += Member("dpi", Format("%.2f,%.2f", f.dpiX, f.dpiY));
  t += Member("micN", Format("%d", f.captureDevices));
  t += Member("aud", f.audioDevice);
  uint32_t mask = 0;
  std::string counts;
  for (const UsagePingFacts::Pad& pad : f.pads) {
    if (pad.connected) {
      mask |= 1;
      counts += Format("(%d,%d),", pad.buttons, pad.axes);
    }
    // The shift follows every slot, the last one included, so the last slot ends up in bit 1. With
    // slot 0 connected and slot 1 empty the mask goes 1, 2, 4 and is sent as 0x00000004, while the
    // counts list holds the connected pad alone.
    mask <<= 1;
  }
  t += Member("gpad", Format("%d,0x%08x,", f.padSlots, mask) + counts, true);
  t += "}";
  return t;
}

std::string Url_Encode(const std::string& text) {
  std::string out;
  // The bytes are read as unsigned so that 0xE9 prints as %E9; a negative char would widen to more
  // digits than the buffer holds.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += (char)c;
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    }
  }
  return out;
}

std::string UsagePing_Url(const std::string& base, const std::string& text, int32_t k) {
  // Deflate at the best level in one call with the finishing flush.
  uLongf packedSize = compressBound((uLong)text.size());
  std::vector<uint8_t> packed(packedSize);
  // packedSize goes in as the buffer's capacity and comes back as the compressed length, which the
  // sizes below rely on.
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), (uLong)text.size(), 9) !=
      Z_OK)
    return "";
  // Base64 turns each started group of three bytes into four characters, plus the NUL: 10 bytes
  // need 4 * 4 + 1 = 17.
  std::vector<char> base64(4 * ((packedSize + 2) / 3) + 1);
  Base64_Encode(packed.data(), (uint32_t)packedSize, base64.data());
  const std::string encoded = base64.data();
  MD5Context ctx;
  MD5_Init(&ctx);
  // The digest covers the Base64 text before percent-encoding, so a receiver has to undo the URL
  // encoding before checking it.
  const std::string signed_ = std::string(kUsagePingSaltBefore) + encoded + kUsagePingSaltAfter;
  MD5_Update(&ctx, reinterpret_cast<const uint8_t*>(signed_.data()), (uint32_t)signed_.size());
  MD5_Final(&ctx);
  if (k < 0) k = 0;
  // Two bytes are read from k on, so 14 is the last start that stays inside the 16-byte digest.
  if (k > kUsagePingMaxDigestIndex) k = kUsagePingMaxDigestIndex;
  return base + "/pingback?data=" + Url_Encode(encoded) + "&validate=" + Hex(ctx.digest + k, 2);
}

UsagePingFacts UsagePing_GatherFacts() {
  UsagePingFacts f;
  std::ifstream id("/etc/machine-id");
  // A missing or empty file gives this fixed text, and its MD5 is what then gets sent.
  if (!std::getline(id, f.machineId) || f.machineId.empty()) f.machineId = "NOT SUPPORTED";
  std::memcpy(f.packageId, g_PingIdentifier, 16);
  std::memcpy(f.tailId, g_PingTailIdentifier, 16);
  f.projectName = g_GameProjectName ? g_GameProjectName : "";
  // The words at 0x2C, 0x30, 0x38 and 0x34: major, minor, build, release.
  if (g_Gen8Header != nullptr) {
    uint32_t v[4];
    std::memcpy(v, g_Gen8Header + 0x2C, sizeof v);
    // The last two words change places: the one at 0x38 goes to version[2] and the one at 0x34 to
    // version[3].
    f.version[0] = v[0], f.version[1] = v[1], f.version[2] = v[3], f.version[3] = v[2];
  }
  f.osType = Platform_GetOSType();
  f.osVersion = SystemInfo_OSVersion();
  f.language = SystemInfo_Language();
  f.region = SystemInfo_Region();
  f.cpu = SystemInfo_ProcessorBrand();
  int32_t cores = 0;
  SystemInfo_ProcessorCounts(&cores, &f.cpuCount);
  f.is64Bit = sizeof(void*) == 8 ? 1 : 0;
  uint64_t available = 0;
  SystemInfo_Memory(&available, &f.memoryLoad);
  f.memoryMB = available / (1024 * 1024);
  f.displayWidth = g_DisplayWidth;
  f.displayHeight = g_DisplayHeight;
  f.dpiX = SystemInfo_DpiX();
  f.dpiY = SystemInfo_DpiY();
  f.padSlots = Gamepad_Count();
  for (int32_t i = 0; i < f.padSlots; i++) {
    const CGamepad* pad = Gamepad_Slot(i);
    // A null slot still adds an entry, marked not connected, because the mask takes its bit
    // positions from the order of this list.
    f.pads.push_back({pad && pad->Connected(), pad ? pad->GetButtonCount() : 0, pad ? pad->GetAxisCount() : 0});
  }
  return f;
}

void Run_UsagePing() {
  const char* address = g_CommandLineOptions.usagePingAddress;
  // Returning here comes before any fact is gathered, so without the switch or an address nothing
  // about the machine is read.
  if (g_UsagePingEnabled == 0 || address == nullptr || address[0] == '\0') return;
  const std::string url =
      UsagePing_Url(address, UsagePing_Text(UsagePing_GatherFacts()), (int32_t)Random_Int(kUsagePingMaxDigestIndex + 1));
  if (!url.empty()) HTTP_Get(url.c_str(), nullptr, nullptr, nullptr);
}
