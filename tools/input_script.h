// Input recordings from readable key scripts: "pkgtool input" turns a text
// that says which keys are held for how many steps into the file the runner's
// -playback option reads (one record of every device's state a step).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Bytes of one step's record in a playback file.
constexpr size_t kPlaybackRecordBytes = 3034;

// The key code of a key name ("left", "enter", "a", "f1", "7" ...); -1 for a
// name that is no key. Numbers 1..255 are taken as codes.
int key_code(const std::string& name);

// The playback file of a key script (format in tools/README.md). Throws
// SourceError ("NAME:LINE: message") for a fault in the script.
std::vector<uint8_t> build_playback_from_script(const std::string& text, const std::string& source_name);

}  // namespace tools
