// GamePackageBuilder's debug-information file: the line tables and source
// texts of the code entries and the names of the rooms' creation codes.
#include <cstring>
#include <string>
#include <vector>

#include "package_writer.h"

namespace tools {

namespace {

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// A text with its terminating zero, padded to a multiple of four.
void put_text(std::vector<uint8_t>& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  while (b.size() % 4 != 0) b.push_back(0);
}

// The text made for a block without one: line k reads "line k".
std::string made_source(const std::vector<LineMark>& marks) {
  int last = 0;
  for (const LineMark& m : marks) last = m.line > last ? m.line : last;
  std::string text;
  for (int k = 1; k <= last; ++k) text += "line " + std::to_string(k) + "\n";
  return text;
}

// Byte position of the start of line n (1 and up) in text; npos when the
// text has fewer lines.
size_t line_start(const std::string& text, int n) {
  size_t at = 0;
  for (int k = 1; k < n; ++k) {
    at = text.find('\n', at);
    if (at == std::string::npos) return std::string::npos;
    ++at;
  }
  return at < text.size() || n == 1 ? at : std::string::npos;
}

// A chunk {tag, size, data} at the end of the image.
void put_chunk(std::vector<uint8_t>& image, const char* tag, const std::vector<uint8_t>& data) {
  image.insert(image.end(), tag, tag + 4);
  put_u32(image, static_cast<uint32_t>(data.size()));
  image.insert(image.end(), data.begin(), data.end());
}

}  // namespace

void GamePackageBuilder::set_code_source(const std::string& entry, std::string text) {
  const int index = code_entry_index(entry);
  if (index < 0) throw PackageError("source names the unknown code entry '" + entry + "'");
  blocks_[entries()[static_cast<size_t>(index)].block].source = std::move(text);
}

std::vector<uint8_t> GamePackageBuilder::build_debug_info() const {
  const std::vector<Entry> list = entries();
  const uint32_t n = static_cast<uint32_t>(list.size());

  // Per block: its source text (none when it has neither text nor marks)
  // and its line table.
  struct BlockInfo {
    bool present = false;
    std::string text;
    std::vector<uint32_t> pairs;
  };
  std::vector<BlockInfo> info(blocks_.size());
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    BlockInfo& bi = info[b];
    if (!block.source && block.code.lines.empty()) continue;
    bi.present = true;
    bi.text = block.source ? *block.source : made_source(block.code.lines);
    for (const LineMark& m : block.code.lines) {
      const size_t at = line_start(bi.text, m.line);
      if (at == std::string::npos)
        throw PackageError("code block '" + block.name + "' marks line " + std::to_string(m.line) +
                           ", past the end of its source text");
      bi.pairs.push_back(m.offset);
      bi.pairs.push_back(static_cast<uint32_t>(at));
    }
  }

  std::vector<uint8_t> image = {'F', 'O', 'R', 'M', 0, 0, 0, 0};

  // DBGI: the table, a shared empty record (entries without information),
  // then one line table per block.
  {
    const uint32_t base = static_cast<uint32_t>(image.size()) + 8;
    std::vector<uint8_t> d;
    put_u32(d, n);
    d.resize(4 + 4 * static_cast<size_t>(n));
    const uint32_t empty = base + static_cast<uint32_t>(d.size());
    put_u32(d, 0);
    std::vector<uint32_t> at(blocks_.size(), empty);
    for (size_t b = 0; b < blocks_.size(); ++b) {
      if (!info[b].present) continue;
      at[b] = base + static_cast<uint32_t>(d.size());
      put_u32(d, static_cast<uint32_t>(info[b].pairs.size()));
      for (uint32_t w : info[b].pairs) put_u32(d, w);
    }
    for (uint32_t i = 0; i < n; ++i) set_u32(d, 4 + 4 * static_cast<size_t>(i), at[list[i].block]);
    put_chunk(image, "DBGI", d);
  }

  // SCPT: the table, a shared zero word (no text), then per block a word
  // holding the offset of its text, followed by the text.
  {
    const uint32_t base = static_cast<uint32_t>(image.size()) + 8;
    std::vector<uint8_t> d;
    put_u32(d, n);
    d.resize(4 + 4 * static_cast<size_t>(n));
    const uint32_t none = base + static_cast<uint32_t>(d.size());
    put_u32(d, 0);
    std::vector<uint32_t> at(blocks_.size(), none);
    for (size_t b = 0; b < blocks_.size(); ++b) {
      if (!info[b].present) continue;
      at[b] = base + static_cast<uint32_t>(d.size());
      put_u32(d, base + static_cast<uint32_t>(d.size()) + 4);
      put_text(d, info[b].text);
    }
    for (uint32_t i = 0; i < n; ++i) set_u32(d, 4 + 4 * static_cast<size_t>(i), at[list[i].block]);
    put_chunk(image, "SCPT", d);
  }

  // INST: per room instance with creation code, over all rooms in order, a
  // record whose first word is the offset of the code entry's name.
  {
    std::vector<std::string> names;
    for (const auto& room : rooms_) {
      if (!room) continue;
      for (const RoomInstanceDef& inst : room->instances) {
        const int32_t code = resolve_code(inst.code, "room " + room->name);
        if (code < 0 || code >= static_cast<int32_t>(n)) continue;
        names.push_back(list[static_cast<size_t>(code)].name);
      }
    }
    const uint32_t base = static_cast<uint32_t>(image.size()) + 8;
    std::vector<uint8_t> d;
    put_u32(d, static_cast<uint32_t>(names.size()));
    d.resize(4 + 4 * names.size());
    for (size_t k = 0; k < names.size(); ++k) {
      const uint32_t record = base + static_cast<uint32_t>(d.size());
      set_u32(d, 4 + 4 * k, record);
      put_u32(d, record + 4);
      put_text(d, names[k]);
    }
    put_chunk(image, "INST", d);
  }

  set_u32(image, 4, static_cast<uint32_t>(image.size()) - 8);
  return image;
}

}  // namespace tools
