// Test-side reading of package images, written from the format tables and
// independent of the writer: the chunk walk, little-endian reads, strings, the
// instruction length and the reference-chain walk of the loader.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pkgview {

inline uint32_t u32(const std::vector<uint8_t>& b, size_t pos) {
  if (pos + 4 > b.size()) throw std::out_of_range("u32 read past the image");
  return static_cast<uint32_t>(b[pos]) | (static_cast<uint32_t>(b[pos + 1]) << 8) |
         (static_cast<uint32_t>(b[pos + 2]) << 16) | (static_cast<uint32_t>(b[pos + 3]) << 24);
}
inline int32_t i32(const std::vector<uint8_t>& b, size_t pos) { return static_cast<int32_t>(u32(b, pos)); }
inline uint16_t u16(const std::vector<uint8_t>& b, size_t pos) {
  if (pos + 2 > b.size()) throw std::out_of_range("u16 read past the image");
  return static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
}
inline uint64_t u64(const std::vector<uint8_t>& b, size_t pos) {
  return u32(b, pos) | (static_cast<uint64_t>(u32(b, pos + 4)) << 32);
}
inline float f32(const std::vector<uint8_t>& b, size_t pos) {
  uint32_t bits = u32(b, pos);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void put_u32(std::vector<uint8_t>& b, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(pos + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

// NUL-terminated text at a file offset.
inline std::string text_at(const std::vector<uint8_t>& b, uint32_t offset) {
  std::string s;
  for (size_t p = offset; p < b.size() && b[p]; ++p) s.push_back(static_cast<char>(b[p]));
  return s;
}

struct ChunkInfo {
  std::string tag;
  uint32_t header = 0;  // file offset of the tag
  uint32_t data = 0;    // file offset of the data
  uint32_t size = 0;
  bool found = false;
};

// The chunk walk of both loader passes: from offset 8 while below the file
// size; empty result when the size word does not match.
inline std::vector<ChunkInfo> chunks(const std::vector<uint8_t>& b) {
  std::vector<ChunkInfo> out;
  if (b.size() < 8 || u32(b, 4) != b.size() - 8) return out;
  uint64_t pos = 8;
  while (pos < b.size()) {
    ChunkInfo c;
    c.tag.assign(reinterpret_cast<const char*>(&b[pos]), 4);
    c.header = static_cast<uint32_t>(pos);
    c.data = static_cast<uint32_t>(pos + 8);
    c.size = u32(b, pos + 4);
    c.found = true;
    out.push_back(c);
    pos += 8 + static_cast<uint64_t>(c.size);
  }
  return out;
}

// The first chunk with the tag, walking whole chunk headers from offset 8
// without trusting the file's size word (tests damage images and look again);
// found is false when no such chunk lies in the image.
inline ChunkInfo locate(const std::vector<uint8_t>& b, const char* tag) {
  for (uint64_t pos = 8; pos + 8 <= b.size();) {
    const uint32_t size = u32(b, pos + 4);
    if (std::memcmp(b.data() + pos, tag, 4) == 0) {
      ChunkInfo c;
      c.tag.assign(tag, 4);
      c.header = static_cast<uint32_t>(pos);
      c.data = static_cast<uint32_t>(pos + 8);
      c.size = size;
      c.found = true;
      return c;
    }
    pos += 8 + static_cast<uint64_t>(size);
  }
  return {};
}

inline ChunkInfo find(const std::vector<uint8_t>& b, const std::string& tag) {
  for (const auto& c : chunks(b))
    if (c.tag == tag) return c;
  throw std::runtime_error("no chunk " + tag);
}

// Inline operand size of a type code, and the length of an instruction.
inline uint32_t operand_size(uint32_t type) {
  switch (type & 0xF) {
    case 0: case 3: return 8;
    case 1: case 2: case 4: case 5: case 6: case 7: return 4;
    default: return 0;
  }
}
inline uint32_t length(uint32_t word) { return 4 + ((word & 0x40000000u) ? operand_size((word >> 16) & 0xF) : 0); }

inline int32_t sign_extend(uint32_t v, int bits) {
  uint32_t m = 1u << (bits - 1);
  v &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
  return static_cast<int32_t>((v ^ m) - m);
}

enum class Chain { VariableCurrent, VariableOld, Function };

// Walks a chain the way the loader does and patches each operand word with
// id; returns the instruction positions visited.
inline std::vector<uint32_t> walk_chain(std::vector<uint8_t>& b, Chain kind, uint32_t first, uint32_t count,
                                        uint32_t id) {
  std::vector<uint32_t> visited;
  uint32_t p = first;
  for (uint32_t i = 0; i < count; ++i) {
    visited.push_back(p);
    uint32_t w = u32(b, p + 4);
    int32_t distance = 0;
    switch (kind) {
      case Chain::VariableCurrent:
        distance = sign_extend(w, 28);
        put_u32(b, p + 4, (w & 0xF0000000u) | (id & 0x0FFFFFFFu));
        break;
      case Chain::VariableOld:
        distance = sign_extend(w, 29);
        put_u32(b, p + 4, (w & 0xF0000000u) | (id & 0x0FFFFFFFu));
        break;
      case Chain::Function:
        distance = static_cast<int32_t>(w);
        put_u32(b, p + 4, id);
        break;
    }
    p = static_cast<uint32_t>(static_cast<int64_t>(p) + distance);
  }
  return visited;
}

// The rewrite of the older opcode numbering, from its table.
inline uint32_t rewrite_old_word(uint32_t w) {
  uint32_t b = w >> 24;
  uint32_t low = b & 0x1F;
  uint32_t mapped = 0;
  if (low == 0) mapped = 0;
  else if (low <= 16) mapped = low + 4;
  else if (low <= 22) mapped = 21;
  else if (low <= 30) mapped = low - 1;
  else mapped = 31;
  uint32_t out = ((b & 0xE0) | mapped) << 24 | (w & 0x00FFFFFFu);
  if (mapped == 21) out = (out & 0xFFFF00FFu) | (((b - 0x10) & 0xFF) << 8);
  return out;
}

}  // namespace pkgview
