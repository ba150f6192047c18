/*
 * Finds how much video memory the machine has, in bytes. The kernel's count under the given DRM
 * directory is tried first, and the NVX extension of the GL driver answers when no card there
 * gives one. Each source writes its output only on success, so a failed one leaves the next a
 * clean start.
 */
#include "graphics/video_memory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "graphics/display_modes.h"
#include "graphics/gl/graphics_device.h"

namespace {

namespace fs = std::filesystem;

// GL_NVX_gpu_memory_info: the dedicated memory in kilobytes.
constexpr unsigned int kGpuMemoryDedicatedNvx = 0x9047;

// A whole decimal number of bytes on the file's first line, else false.
bool ReadByteCount(const fs::path& file, uint64_t* bytes) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  while (!line.empty() && std::isspace((unsigned char)line.back())) line.pop_back();
  // 19 digits are at most 9999999999999999999, which fits in 64 bits, so the sum below cannot
  // wrap.
  if (line.empty() || line.size() > 19) return false;
  uint64_t value = 0;
  for (char c : line) {
    if (!std::isdigit((unsigned char)c)) return false;
    value = value * 10 + (uint64_t)(c - '0');
  }
  if (value == 0) return false;
  *bytes = value;
  return true;
}

bool FromSysfs(const char* drmRoot, uint64_t* bytes) {
  std::error_code error;
  std::vector<std::string> cards;
  // With the error code, a missing directory ends the loop instead of throwing.
  for (fs::directory_iterator it(drmRoot, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // card0, card1 ...; not the connectors (card0-HDMI-A-1).
    if (name.rfind("card", 0) == 0 && name.size() > 4 &&
        std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isdigit((unsigned char)c) != 0; })) {
      cards.push_back(name);
    }
  }
  // Shorter names first puts card2 before card10, which plain text order would not.
  std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& card : cards) {
    if (ReadByteCount(fs::path(drmRoot) / card / "device" / "mem_info_vram_total", bytes)) return true;
  }
  return false;
}

bool FromDriver(uint64_t* bytes) {
  if (!Graphics_HasDevice() || !GlFunctions_HasExtension("GL_NVX_gpu_memory_info")) return false;
  int kilobytes = 0;
  g_GraphicsDevice.gl->GetIntegerv(kGpuMemoryDedicatedNvx, &kilobytes);
  // Stays 0 when the query writes nothing, which counts as no answer.
  if (kilobytes <= 0) return false;
  *bytes = (uint64_t)kilobytes * 1024u;
  return true;
}

}  // namespace

int32_t Graphics_GetVideoMemory(int32_t adapter, uint64_t* size, const char* drmRoot) {
  *size = 0;
  // While the adapter list is empty, any index from 0 up is accepted.
  if (adapter < 0 || (!g_Adapters.empty() && (size_t)adapter >= g_Adapters.size())) return 1;
  uint64_t bytes = 0;
  if (!FromSysfs(drmRoot, &bytes) && !FromDriver(&bytes)) return 1;
  *size = bytes;
  return 0;
}
