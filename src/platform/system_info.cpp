/*
 * Answers questions about the machine and the user's settings from the environment, /proc, the
 * CPU, SDL and the network interfaces. Locale and version parsing take their text as a parameter,
 * and thin wrappers feed them the live values. Nothing is cached here, so each call looks again. A
 * question that can't be answered gets a fixed fallback, such as "--", -1 or 96 dpi, instead of an
 * error.
 */
#include "platform/system_info.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/dialogs.h"
#include "platform/sdl_library.h"

namespace {

const char* MessagesLocale() {
  // The order is the POSIX precedence for messages, and a variable that is set but empty counts as
  // unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

// The locale's language part ("da" of "da_DK.UTF-8@euro").
std::string LanguagePart(const char* locale) {
  std::string part;
  for (const char* p = locale ? locale : ""; *p && *p != '_' && *p != '.' && *p != '@'; ++p) part += *p;
  return part;
}

double Dpi(bool horizontal) {
  if (!Platform_HasDisplay()) return 96.0;
  const SdlLibrary* sdl = Sdl_Library();
  // Video is started only if it isn't already running, and it is left running afterwards.
  if (sdl == nullptr || (!sdl->WasInit(SDL_INIT_VIDEO) && sdl->InitSubSystem(SDL_INIT_VIDEO) != 0)) return 96.0;
  float diagonal = 0, h = 0, v = 0;
  if (sdl->GetDisplayDPI(0, &diagonal, &h, &v) != 0) return 96.0;
  const float dpi = horizontal ? h : v;
  // A display may report 0 for a size it doesn't know; the fallback keeps callers from scaling by
  // zero.
  return dpi > 0 ? dpi : 96.0;
}

// The value of a "Key: number kB" line of /proc/meminfo in bytes, or 0.
uint64_t MemInfo(const char* key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(in, line)) {
    // The colon must follow the key directly, so a longer key with the same beginning doesn't
    // match.
    if (line.compare(0, length, key) != 0 || line.size() <= length || line[length] != ':') continue;
    // strtoull skips the blanks before the number and stops at " kB": "MemTotal:  16384 kB" gives
    // 16384 * 1024 = 16777216.
    return std::strtoull(line.c_str() + length + 1, nullptr, 10) * 1024;
  }
  return 0;
}

}  // namespace

std::string SystemInfo_LanguageOf(const char* locale) {
  const std::string part = LanguagePart(locale);
  // Language codes have two or three letters, so "da_DK.UTF-8" gives "da", while "C", "POSIX" and
  // an empty locale give "--".
  if (part.size() < 2 || part.size() > 3) return "--";
  std::string code;
  for (char c : part) {
    if (!std::isalpha((unsigned char)c)) return "--";
    code += (char)std::tolower((unsigned char)c);
  }
  return code;
}

std::string SystemInfo_RegionOf(const char* locale) {
  const char* p = locale ? std::strchr(locale, '_') : nullptr;
  if (p == nullptr) return "";
  std::string code;
  // Reads from after the underscore up to the encoding or modifier: "da_DK.UTF-8" gives "DK". A
  // numeric region, as in "es_419", gives an empty string.
  for (++p; *p && *p != '.' && *p != '@'; ++p) {
    if (!std::isalpha((unsigned char)*p)) return "";
    code += (char)std::toupper((unsigned char)*p);
  }
  return code.size() == 2 ? code : "";
}

std::string SystemInfo_Language() { return SystemInfo_LanguageOf(MessagesLocale()); }
std::string SystemInfo_Region() { return SystemInfo_RegionOf(MessagesLocale()); }

double SystemInfo_DpiX() { return Dpi(true); }
double SystemInfo_DpiY() { return Dpi(false); }

int32_t SystemInfo_VersionOf(const char* release) {
  if (release == nullptr || !std::isdigit((unsigned char)release[0])) return -1;
  char* end = nullptr;
  const long major = std::strtol(release, &end, 10);
  if (*end != '.' || !std::isdigit((unsigned char)end[1])) return -1;
  const long minor = std::strtol(end + 1, nullptr, 10);
  // The major number goes in the high 16 bits and the minor in the low 16: "6.8.0" gives 6 * 65536
  // + 8 = 393224. These limits keep the largest result at 2147483647, which just fits in an
  // int32_t.
  if (major > 32767 || minor > 65535) return -1;
  return (int32_t)(major * 65536 + minor);
}

int32_t SystemInfo_OSVersion() {
  struct utsname name;
  if (uname(&name) != 0) return -1;
  return SystemInfo_VersionOf(name.release);
}

bool SystemInfo_NetworkConnected() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  for (struct ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
    // An interface can be listed without an address, so the null test must come before sa_family
    // is read.
    if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
    // One running interface with an IPv4 or IPv6 address is enough; whether anything can be
    // reached through it isn't tested.
    connected = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
  }
  freeifaddrs(list);
  return connected;
}

std::string SystemInfo_ProcessorBrand() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int top = __get_cpuid_max(0x80000000u, nullptr);
  // The brand text needs extended leaves up to 0x80000004; a processor without them gives an empty
  // string.
  if (top < 0x80000004u) return "";
  // Three leaves of 16 bytes fill 48 characters, and the 49th stays zero to end the string.
  char brand[49] = {};
  for (unsigned int leaf = 0; leaf < 3; ++leaf) {
    unsigned int r[4];
    __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
    std::memcpy(brand + 16 * leaf, r, 16);
  }
  return brand;
#else
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    return colon == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "";
#endif
}

void SystemInfo_ProcessorCounts(int32_t* cores, int32_t* logical) {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  *logical = online > 0 ? (int32_t)online : 1;
  // A core is a distinct (physical id, core id) pair of /proc/cpuinfo.
  std::set<std::pair<std::string, std::string>> found;
  std::ifstream in("/proc/cpuinfo");
  // Starts at "0" so that cores can still be told apart when no "physical id" line is present.
  std::string line, physical = "0";
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Skips the colon and the blank after it; a line that ends at the colon gives an empty value.
    const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (line.rfind("physical id", 0) == 0) physical = value;
    // Relies on "physical id" coming before "core id" within a processor's block. Core ids repeat
    // between packages, hence the pair: two packages with cores 0 to 3 give 8, and two threads of
    // one core insert the same pair once.
    if (line.rfind("core id", 0) == 0) found.insert({physical, value});
  }
  *cores = found.empty() ? *logical : (int32_t)found.size();
}

void SystemInfo_Memory(uint64_t* available, int32_t* loadPercent) {
  // With 16000 bytes in total and 4000 available, the load is 12000 * 100 / 16000 = 75, rounded
  // down. An unreadable total gives a load of 0.
  const uint64_t total = MemInfo("MemTotal");
  *available = MemInfo("MemAvailable");
  *loadPercent = total > 0 && *available <= total ? (int32_t)((total - *available) * 100 / total) : 0;
}
