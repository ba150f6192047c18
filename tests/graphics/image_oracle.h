// Image files made and read by a Python program for the decoder tests: each
// output line is "name width height file-hex pixels-hex", the pixels as the
// image library reads the file, blue, green, red, alpha per pixel.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace image_oracle {

struct Case {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> file;
  std::vector<uint8_t> pixels;
};

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)std::stoul(hex.substr(2 * i, 2), nullptr, 16);
  return bytes;
}

inline std::vector<Case> ReadCases(const std::string& output) {
  std::vector<Case> cases;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Case c;
    std::string file, pixels;
    if (!(words >> c.name >> c.width >> c.height >> file >> pixels)) {
      ADD_FAILURE() << "an oracle line that does not read: " << line;
      continue;
    }
    c.file = FromHex(file);
    c.pixels = FromHex(pixels);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Pixels as hex, so that a mismatch shows where it lies.
inline std::string Hex(const uint8_t* bytes, size_t count) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i && i % 4 == 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}
inline std::string Hex(const uint32_t* pixels, size_t count) { return Hex((const uint8_t*)pixels, count * 4); }
inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

}  // namespace image_oracle
