// What the machine says about itself: the user's language and region, the
// screen density, the kernel's version, the processor, memory and network
// state. Every query answers; a fact the system does not give has a stated
// stand-in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The user's language as its ISO 639 code ("da", "cs", "haw") from the
// locale of messages (LC_ALL, else LC_MESSAGES, else LANG); "--" when the
// locale names none ("C", "POSIX", unset or malformed).
std::string SystemInfo_Language();
// The ISO 3166 country code of the same locale ("DK"); "" when it names none.
std::string SystemInfo_Region();
// The language and region of a locale name as the two above take them.
std::string SystemInfo_LanguageOf(const char* locale);
std::string SystemInfo_RegionOf(const char* locale);
// The primary screen's pixels per inch, horizontally and vertically; 96 when
// there is no display or it does not say.
double SystemInfo_DpiX();
double SystemInfo_DpiY();
// The kernel's release as major x 65536 + minor; -1 when it cannot be read.
int32_t SystemInfo_OSVersion();
// The same from a release text such as "6.8.0-45-generic"; -1 when it does
// not start with major.minor.
int32_t SystemInfo_VersionOf(const char* release);
// Whether an interface other than the loopback is up with an address.
bool SystemInfo_NetworkConnected();
// The processor's brand text ("" when it has none).
std::string SystemInfo_ProcessorBrand();
// The processor cores and logical processors.
void SystemInfo_ProcessorCounts(int32_t* cores, int32_t* logical);
// Physical memory available now in bytes, and the memory in use as a percentage.
void SystemInfo_Memory(uint64_t* available, int32_t* loadPercent);
