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

// Decodes each case (decode(data, size, &width, &height) gives the pixels or
// null) and expects the oracle's size and pixels; release(pixels) frees
// them.
template <typename Decode, typename Release>
void ExpectDecodesAsTheOracle(const std::vector<Case>& cases, Decode decode, Release release) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t width = 0, height = 0;
    uint32_t* pixels = decode(c.file.data(), (int32_t)c.file.size(), &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(Hex(pixels, (size_t)width * height), Hex(c.pixels));
    release(pixels);
  }
}

}  // namespace image_oracle
