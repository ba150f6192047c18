/*
 * Turns a description of a game package into one file image of tagged, length-prefixed chunks. A
 * Chunk is a little-endian byte buffer in which a word that cannot be known yet is written as zero
 * and noted as a fix-up. PackageWriter::finish() places the chunks, patches the fix-ups with file
 * offsets, string numbers or symbol values, and threads the reference chains through the code.
 * GamePackageBuilder gathers definitions and, in build(), turns names into numbers, hands out
 * variable slots, fills the chunks and passes them to its writer. The string table is shared by
 * the assembler and the chunks, so it is written last, and build() works once per builder.
 */
#include "package_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

namespace tools {

// ---------------------------------------------------------------------------
// Chunk

Chunk::Chunk(std::string tag) : tag_(std::move(tag)) {
  // The layout counts eight bytes for a chunk header, four for the tag and four for the size, so a
  // tag of another length would not fit it.
  if (tag_.size() != 4) throw PackageError("chunk tag '" + tag_ + "' is not four characters");
}

// The append methods from here to zeros() return the position at which their value begins, counted
// from the start of the chunk. Callers keep it to patch the value later or to attach a fix-up.
// Positions stay true because the buffer grows only at its end.
size_t Chunk::u8(uint8_t v) {
  data_.push_back(v);
  return data_.size() - 1;
}

// The low byte goes first whatever the byte order of the host: 0x1234 is stored as 34 12.
size_t Chunk::u16(uint16_t v) {
  size_t pos = data_.size();
  data_.push_back(static_cast<uint8_t>(v));
  data_.push_back(static_cast<uint8_t>(v >> 8));
  return pos;
}

size_t Chunk::u32(uint32_t v) {
  size_t pos = data_.size();
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return pos;
}

size_t Chunk::i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }

size_t Chunk::u64(uint64_t v) {
  size_t pos = data_.size();
  for (int i = 0; i < 8; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return pos;
}

size_t Chunk::i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }

// The bit pattern is copied with memcpy, because reading a float through an integer pointer is
// undefined in C++. It then goes out as an ordinary little-endian word.
size_t Chunk::f32(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}

size_t Chunk::f64(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  return u64(bits);
}

// The source must not lie in this chunk's own buffer, since the insertion may move that buffer.
// With n of 0 nothing is added and the result is the current size.
size_t Chunk::bytes(const void* p, size_t n) {
  size_t pos = data_.size();
  const auto* b = static_cast<const uint8_t*>(p);
  data_.insert(data_.end(), b, b + n);
  return pos;
}

size_t Chunk::zeros(size_t n) {
  size_t pos = data_.size();
  data_.resize(data_.size() + n, 0);
  return pos;
}

// Pads with zero bytes until the size is a multiple of n; a size of 10 becomes 12 for n of 4, and
// n of 0 or 1 does nothing. Unlike the append methods it returns the new size. The alignment
// counts from the start of the chunk's data, and finish() puts no padding between chunks, so it
// holds in the file only while the chunks before it have aligned sizes too.
size_t Chunk::align(size_t n) {
  if (n > 1)
    while (data_.size() % n) data_.push_back(0);
  return data_.size();
}

// Overwrites bytes that are already there and does not grow the chunk; a place must first be
// reserved with u32(0) or zeros().
void Chunk::set_u32(size_t pos, uint32_t v) {
  if (pos + 4 > data_.size()) throw PackageError("set_u32 outside chunk " + tag_);
  for (int i = 0; i < 4; ++i) data_[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Chunk::set_u16(size_t pos, uint16_t v) {
  if (pos + 2 > data_.size()) throw PackageError("set_u16 outside chunk " + tag_);
  data_[pos] = static_cast<uint8_t>(v);
  data_[pos + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t Chunk::get_u32(size_t pos) const {
  if (pos + 4 > data_.size()) throw PackageError("get_u32 outside chunk " + tag_);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

// Notes that finish() shall overwrite the word at pos, which must already exist. What the other
// two arguments mean depends on the kind: text is a string, an anchor name or a symbol name, while
// value is a target position for SelfOffset, an addend for Anchor and a chain number for
// ChainFirst. Fix-ups are applied in the order they were added, so a later one at the same
// position wins.
void Chunk::add_fixup(FixupKind kind, size_t pos, std::string text, int64_t value) {
  if (pos + 4 > data_.size()) throw PackageError("fix-up outside chunk " + tag_);
  fixups_.push_back(Fixup{kind, pos, std::move(text), value});
}

// The word ends up holding the file offset of the first character, which lies four bytes into the
// string's record.
size_t Chunk::string_ref(const std::string& text) {
  size_t pos = u32(0);
  add_fixup(FixupKind::StringText, pos, text, 0);
  return pos;
}

// Here the word ends up at the start of the record, on the length word, and not on the text.
size_t Chunk::string_record_ref(const std::string& text) {
  size_t pos = u32(0);
  add_fixup(FixupKind::StringRecord, pos, text, 0);
  return pos;
}

// Stores the number of the string in the table instead of a file offset, so the value does not
// depend on where the string chunk lands.
size_t Chunk::string_index(const std::string& text) {
  size_t pos = u32(0);
  add_fixup(FixupKind::StringIndex, pos, text, 0);
  return pos;
}

// The target is a position in this chunk; finish() adds the file offset of the chunk's data. It
// may lie beyond the current end, which lets a caller point at something it is about to append.
size_t Chunk::self_ref(size_t target) {
  size_t pos = u32(0);
  add_fixup(FixupKind::SelfOffset, pos, {}, static_cast<int64_t>(target));
  return pos;
}

// The anchor may be set later or in a different chunk, because names are looked up only in
// finish(). The addend is signed and moves the result away from the anchor.
size_t Chunk::anchor_ref(const std::string& anchor, int64_t addend) {
  size_t pos = u32(0);
  add_fixup(FixupKind::Anchor, pos, anchor, addend);
  return pos;
}

// The name is looked up in finish(), so it may be defined after this call. build() defines
// "code:NAME" and "script:NAME", which gives other chunks a way to hold those numbers.
size_t Chunk::symbol(const std::string& name) {
  size_t pos = u32(0);
  add_fixup(FixupKind::Symbol, pos, name, 0);
  return pos;
}

// Takes the number that PackageWriter::add_chain() returned. The word becomes the lowest file
// position in that chain, or 0 when the chain has no references.
size_t Chunk::chain_first(int chain) {
  size_t pos = u32(0);
  add_fixup(FixupKind::ChainFirst, pos, {}, chain);
  return pos;
}

void Chunk::anchor(const std::string& name) { anchor_at(name, data_.size()); }

// This check sees just the one chunk. finish() repeats it over the whole package, because
// anchor_ref() names an anchor without naming its chunk.
void Chunk::anchor_at(const std::string& name, size_t pos) {
  if (!anchors_.emplace(name, pos).second) throw PackageError("anchor '" + name + "' defined twice");
}

// ---------------------------------------------------------------------------
// PackageWriter

uint32_t PackageWriter::add_string(const std::string& text) {
  // Strings are numbered in order of first addition and are not removed or reordered, so a number
  // handed out once stays right. Code assembled through string_resolver() already contains these
  // numbers, long before the table is written.
  auto it = string_index_.find(text);
  if (it != string_index_.end()) return it->second;
  uint32_t index = static_cast<uint32_t>(strings_.size());
  strings_.push_back(text);
  string_index_.emplace(text, index);
  return index;
}

// A lookup that does not add. finish() can use the result without testing it, because it has put
// the text of every string fix-up into the table beforehand.
std::optional<uint32_t> PackageWriter::find_string(const std::string& text) const {
  auto it = string_index_.find(text);
  if (it == string_index_.end()) return std::nullopt;
  return it->second;
}

Chunk& PackageWriter::add_chunk(const std::string& tag) { return add_chunk(std::make_unique<Chunk>(tag)); }

// The writer takes ownership. The reference stays valid while more chunks are added, since the
// list holds pointers and the Chunk itself does not move; ChunkPos entries in chains depend on
// that too.
Chunk& PackageWriter::add_chunk(std::unique_ptr<Chunk> chunk) {
  if (!chunk) throw PackageError("null chunk");
  chunks_.push_back(std::move(chunk));
  return *chunks_.back();
}

// The strings are complete only in finish(), so an empty pointer marks the place and its index is
// remembered. Loops over chunks_ therefore have to expect a null entry.
void PackageWriter::add_string_chunk() {
  if (string_chunk_slot_ >= 0) throw PackageError("the string chunk is placed twice");
  string_chunk_slot_ = static_cast<int>(chunks_.size());
  chunks_.push_back(nullptr);
}

// References may come in any order; finish() sorts them by file position. The returned number is
// what Chunk::chain_first() expects.
int PackageWriter::add_chain(ChainKind kind, std::vector<ChunkPos> references) {
  chains_.push_back(Chain{kind, std::move(references)});
  return static_cast<int>(chains_.size() - 1);
}

// Defining a name again replaces its value, whereas a repeated anchor is an error.
void PackageWriter::define_symbol(const std::string& name, uint32_t value) { symbols_[name] = value; }

namespace {

// Works on the finished image and does no range check of its own; the caller has to make sure that
// four bytes exist at pos.
void store_u32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t load_u32(const std::vector<uint8_t>& out, size_t pos) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(out[pos + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

}  // namespace

// The passes depend on each other: all strings must be known before the string chunk has a size,
// all sizes before chunks have offsets, and all offsets before fix-ups can be patched. Chains come
// last, as they change operand words inside code that has already been copied to the image.
std::vector<uint8_t> PackageWriter::finish() {
  // Every text named by a fix-up is in the table before it is written.
  for (const auto& c : chunks_) {
    // A null entry is the place kept by add_string_chunk(), which has no fix-ups yet.
    if (!c) continue;
    for (const auto& f : c->fixups())
      if (f.kind == Chunk::FixupKind::StringText || f.kind == Chunk::FixupKind::StringRecord ||
          f.kind == Chunk::FixupKind::StringIndex)
        add_string(f.text);
  }

  // The string chunk: count, one offset per string to its record, then the
  // records {u32 length, text, NUL}; padded to a multiple of four.
  auto strg = std::make_unique<Chunk>("STRG");
  // Positions of the records within the string chunk. They are kept after the chunk is built,
  // because the string fix-ups of all chunks are worked out from them.
  std::vector<size_t> record_pos(strings_.size());
  strg->u32(static_cast<uint32_t>(strings_.size()));
  std::vector<size_t> table_pos(strings_.size());
  // For the strings "ab" and "c" the count is at 0 and the table at 4 and 8. The first record
  // starts at 12 with its text at 16, the second starts at 19, and the chunk ends at 25, padded to
  // 28.
  for (size_t i = 0; i < strings_.size(); ++i) table_pos[i] = strg->u32(0);
  for (size_t i = 0; i < strings_.size(); ++i) {
    // The length leaves out the closing zero byte, so a text may itself contain zero bytes and
    // still be measured rightly.
    record_pos[i] = strg->u32(static_cast<uint32_t>(strings_[i].size()));
    strg->bytes(strings_[i].data(), strings_[i].size());
    strg->u8(0);
  }
  strg->align(4);
  // The table holds file offsets, so its entries go through fix-ups like those of any other chunk.
  for (size_t i = 0; i < strings_.size(); ++i) strg->add_fixup(Chunk::FixupKind::SelfOffset, table_pos[i], {}, static_cast<int64_t>(record_pos[i]));

  std::vector<const Chunk*> order;
  const Chunk* strg_ptr = strg.get();
  // The move changes only the owner; strg_ptr still points to the same chunk, which lives until
  // the function returns.
  std::unique_ptr<Chunk> strg_owner = std::move(strg);
  for (size_t i = 0; i < chunks_.size(); ++i) {
    // The kept slot holds no chunk of its own, so the string chunk built above takes its place.
    if (static_cast<int>(i) == string_chunk_slot_)
      order.push_back(strg_ptr);
    else
      order.push_back(chunks_[i].get());
  }
  // If nobody asked for a place, the string chunk goes last, and it is left out when there are no
  // strings at all.
  if (string_chunk_slot_ < 0 && !strings_.empty()) order.push_back(strg_ptr);

  // Layout.
  std::unordered_map<const Chunk*, uint64_t> data_start;
  // The first eight bytes are the outer tag and size. data_start points past a chunk's own header:
  // with a first chunk of 100 bytes, its data begins at 16, the next header at 116 and the next
  // data at 124.
  uint64_t pos = 8;
  for (const Chunk* c : order) {
    if (data_start.count(c)) throw PackageError("chunk " + c->tag() + " added twice");
    data_start[c] = pos + 8;
    pos += 8 + c->size();
  }
  // Offsets and sizes are stored as 32-bit words, so a larger image could not be addressed.
  if (pos > 0xFFFFFFFFull) throw PackageError("package larger than 4 GiB");

  // From here on anchors are file offsets, and a name may occur once in the whole package.
  std::map<std::string, uint64_t> anchors;
  for (const Chunk* c : order)
    for (const auto& [name, at] : c->anchors())
      if (!anchors.emplace(name, data_start[c] + at).second) throw PackageError("anchor '" + name + "' defined twice");

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(pos));
  const char form[4] = {'F', 'O', 'R', 'M'};
  out.insert(out.end(), form, form + 4);
  out.resize(8);
  // The outer size leaves out its own eight bytes of header.
  store_u32(out, 4, static_cast<uint32_t>(pos - 8));
  for (const Chunk* c : order) {
    // The copy has to follow the same order and sizes as the layout loop, or the offsets in
    // data_start would no longer fit the image.
    size_t at = out.size();
    out.insert(out.end(), c->tag().begin(), c->tag().end());
    out.resize(at + 8);
    store_u32(out, at + 4, static_cast<uint32_t>(c->size()));
    out.insert(out.end(), c->data().begin(), c->data().end());
  }

  // Turns the references of one chain into sorted file positions. Sorting makes each distance to
  // the next reference positive, which the threading below needs. The same routine serves the
  // ChainFirst fix-ups, so the stored first position and the threaded links agree.
  auto chain_positions = [&](const Chain& chain) {
    std::vector<uint64_t> positions;
    for (const auto& r : chain.refs) {
      // The pointer is looked up before it is used, so a chunk that was left out of the package
      // gives an error here and is not read.
      auto it = data_start.find(r.chunk);
      if (it == data_start.end()) throw PackageError("reference chain points into a chunk that is not in the package");
      // A reference covers eight bytes: the instruction word and the operand word after it, which
      // will carry the link.
      if (r.offset + 8 > r.chunk->size()) throw PackageError("reference outside its chunk " + r.chunk->tag());
      positions.push_back(it->second + r.offset);
    }
    // A position that occurs twice would have a distance of 0 to itself and end the chain early,
    // so it is refused after the sort has brought equal ones together.
    std::sort(positions.begin(), positions.end());
    if (std::adjacent_find(positions.begin(), positions.end()) != positions.end())
      throw PackageError("the same instruction is twice in a reference chain");
    return positions;
  };

  for (const Chunk* c : order) {
    const uint64_t base = data_start[c];
    for (const auto& f : c->fixups()) {
      uint64_t value = 0;
      switch (f.kind) {
        case Chunk::FixupKind::StringText:
          // The added 4 steps over the length word to the first character.
          value = data_start[strg_ptr] + record_pos[*find_string(f.text)] + 4;
          break;
        case Chunk::FixupKind::StringRecord:
          value = data_start[strg_ptr] + record_pos[*find_string(f.text)];
          break;
        case Chunk::FixupKind::StringIndex:
          value = *find_string(f.text);
          break;
        case Chunk::FixupKind::SelfOffset:
          // The stored value counts from the start of the chunk's data; base turns it into a file
          // offset.
          value = base + static_cast<uint64_t>(f.value);
          break;
        case Chunk::FixupKind::Anchor: {
          auto it = anchors.find(f.text);
          if (it == anchors.end()) throw PackageError("unknown anchor '" + f.text + "' in chunk " + c->tag());
          // Done in signed arithmetic so that a negative addend can reach in front of the anchor.
          value = static_cast<uint64_t>(static_cast<int64_t>(it->second) + f.value);
          break;
        }
        case Chunk::FixupKind::Symbol: {
          auto it = symbols_.find(f.text);
          if (it == symbols_.end()) throw PackageError("unknown symbol '" + f.text + "' in chunk " + c->tag());
          value = it->second;
          break;
        }
        case Chunk::FixupKind::ChainFirst: {
          // The chain number travels in the fix-up's signed value field, so both ends of its range
          // are checked before it is used as an index.
          if (f.value < 0 || static_cast<size_t>(f.value) >= chains_.size()) throw PackageError("unknown chain");
          auto positions = chain_positions(chains_[static_cast<size_t>(f.value)]);
          value = positions.empty() ? 0 : positions.front();
          break;
        }
      }
      store_u32(out, static_cast<size_t>(base + f.pos), static_cast<uint32_t>(value));
    }
  }

  // Thread each chain: the operand word of every reference holds the
  // distance from its instruction to the next one of the same chain.
  for (const auto& chain : chains_) {
    // With references at 100, 140 and 200, the operand words at 104, 144 and 204 receive 40, 60
    // and 0. The 0 marks the end of the chain.
    auto positions = chain_positions(chain);
    for (size_t i = 0; i < positions.size(); ++i) {
      const int64_t distance =
          i + 1 < positions.size() ? static_cast<int64_t>(positions[i + 1]) - static_cast<int64_t>(positions[i]) : 0;
      const size_t operand = static_cast<size_t>(positions[i] + 4);
      // The old word is read first because variable operands share it with bits that must survive;
      // only the low part is replaced.
      uint32_t w = load_u32(out, operand);
      switch (chain.kind) {
        case ChainKind::VariableCurrent:
          // The top four bits of the operand are kept and 28 bits take the distance. The limit is
          // half of that range, so the highest bit of the field stays clear.
          if (distance >= (1 << 27)) throw PackageError("variable reference distance does not fit 28 bits");
          w = (w & 0xF0000000u) | (static_cast<uint32_t>(distance) & 0x0FFFFFFFu);
          break;
        case ChainKind::VariableOld:
          // The older form keeps three bits and has 29 for the distance, again limited to half the
          // range.
          if (distance >= (1 << 28)) throw PackageError("variable reference distance does not fit 29 bits");
          w = (w & 0xE0000000u) | (static_cast<uint32_t>(distance) & 0x1FFFFFFFu);
          break;
        case ChainKind::Function:
          // A function operand has nothing to keep, so the distance fills the whole word. It must
          // still fit a signed 32-bit number.
          if (distance > std::numeric_limits<int32_t>::max())
            throw PackageError("function reference distance does not fit 32 bits");
          w = static_cast<uint32_t>(distance);
          break;
      }
      store_u32(out, operand, w);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// General chunk

uint32_t general_room_order_offset(int version) {
  // The room count follows the last field the version has. Version 10 adds a word at 0x64 and
  // moves it to 0x68, version 11 adds eight bytes and moves it to 0x70, and so on. A change here
  // has to match the conditional fields in write_general_chunk().
  if (version < 8) return 0x24;
  if (version < 10) return 0x64;
  if (version == 10) return 0x68;
  if (version == 11) return 0x70;
  if (version == 12) return 0x78;
  if (version == 13) return 0x7C;
  return 0x80;
}

void write_general_chunk(Chunk& c, int version, const GeneralInfo& info) {
  // The version is stored in a single byte at 0x01.
  if (version < 0 || version > 255) throw PackageError("format version must be 0..255");
  if (version < 8 && !info.room_order.empty())
    throw PackageError("below format version 8 the room order overlaps the header; it must be empty");
  // Field offsets below are relative to this position, so the routine also works on a chunk that
  // already holds data.
  const size_t base = c.size();
  const uint32_t room_at = general_room_order_offset(version);
  // The fields common to all versions end at 0x64, where the 64-bit value at 0x5C stops. Version 5
  // therefore still gets 0x64 bytes although its room count sits at 0x24, while version 13 gets
  // 0x7C + 4 = 0x80.
  const size_t header = std::max<size_t>(room_at + 4, 0x64);
  // The whole header is laid down as zeros and then filled in by offset. Fields that are not set,
  // such as an absent string, stay 0.
  c.zeros(header);
  auto at = [&](size_t off) { return base + off; };
  auto put_string = [&](size_t off, const std::optional<std::string>& s) {
    if (s) c.add_fixup(Chunk::FixupKind::StringText, at(off), *s, 0);
  };
  // Writes the low half first, which gives the same eight bytes as Chunk::u64() but at a place
  // that already exists.
  auto put_u64 = [&](size_t off, uint64_t v) {
    c.set_u32(at(off), static_cast<uint32_t>(v));
    c.set_u32(at(off + 4), static_cast<uint32_t>(v >> 32));
  };
  c.data()[at(0x00)] = info.debug;
  c.data()[at(0x01)] = static_cast<uint8_t>(version);
  put_string(0x08, info.config);
  c.set_u32(at(0x0C), info.last_instance_id);
  c.set_u32(at(0x10), info.last_tile_id);
  c.set_u32(at(0x14), info.game_id);
  std::memcpy(&c.data()[at(0x18)], info.guid.data(), 16);
  put_string(0x28, info.name);
  for (size_t i = 0; i < 4; ++i) c.set_u32(at(0x2C + 4 * i), info.version[i]);
  c.set_u32(at(0x3C), info.width);
  c.set_u32(at(0x40), info.height);
  c.set_u32(at(0x44), info.info_flags);
  c.set_u32(at(0x48), info.word48);
  std::memcpy(&c.data()[at(0x4C)], info.ping_guid.data(), 16);
  put_u64(0x5C, info.ping_value);
  // From here on each field exists only from a certain version on. In an older version the same
  // offset belongs to the room count or to what follows it, so writing it there would damage the
  // list.
  if (version >= 10) put_string(0x64, info.display_name);
  if (version >= 11) put_u64(0x68, info.value68);
  if (version >= 12) put_u64(0x70, info.option_flags);
  if (version >= 13) c.set_u32(at(0x78), info.steam_app_id);
  if (version >= 14) c.set_u32(at(0x7C), info.debugger_port);
  // Room order: below version 8 its count takes the place of the last word
  // of the identifier at 0x18.
  c.set_u32(at(room_at), static_cast<uint32_t>(info.room_order.size()));
  // The room numbers are appended directly behind the count, which is the last word of the header
  // from version 8 on. Below version 8 the header runs on past the count, which is why a list was
  // refused above. The count itself must be set after the identifier has been copied, since in
  // those versions the two overlap.
  for (uint32_t room : info.room_order) c.u32(room);
  // The tail needs both a new enough format version and a major version of 2 or more; otherwise
  // the chunk ends with the room list.
  if (version >= 14 && info.version[0] >= 2) {
    for (uint32_t w : info.tail_words) c.u32(w);
    c.f32(info.game_speed);
    c.u32(info.ping_enabled);
    c.bytes(info.tail_guid.data(), 16);
  }
}

// ---------------------------------------------------------------------------
// GamePackageBuilder

GamePackageBuilder::GamePackageBuilder(int format_version) : version_(format_version) {
  if (version_ < 0 || version_ > 255) throw PackageError("format version must be 0..255");
}

// The returned function keeps a pointer to this builder, so it must not be used after the builder
// is gone. It adds unknown texts to the writer's table and thereby hands the assembler the final
// string numbers.
std::function<uint32_t(const std::string&)> GamePackageBuilder::string_resolver() {
  return [this](const std::string& text) { return writer_.add_string(text); };
}

void GamePackageBuilder::declare_variable(const std::string& name, VarScope scope, std::optional<int> slot) {
  // Names must be unique across the scopes handled here, because build() finds a declared variable
  // by its name alone.
  if (scope == VarScope::Local) throw PackageError("locals are declared inside their code block (.local)");
  for (const auto& v : variables_)
    if (v.name == name) throw PackageError("variable '" + name + "' declared twice");
  if (slot && (*slot < 0 || *slot > 0x0FFFFFFF - 100000)) throw PackageError("bad slot for variable '" + name + "'");
  variables_.push_back(VarDecl{name, scope, slot});
}

// Declaring a function again has no effect. The order of first declaration is the order in the
// function chunk, ahead of functions that are only called.
void GamePackageBuilder::declare_function(const std::string& name) {
  if (std::find(functions_.begin(), functions_.end(), name) == functions_.end()) functions_.push_back(name);
}

// Replaces the three counts that build() would work out itself. They are written only from format
// version 15 on.
void GamePackageBuilder::set_variable_counts(uint32_t globals, uint32_t instances, uint32_t locals) {
  variable_counts_ = std::array<uint32_t, 3>{globals, instances, locals};
}

// Assembles the text with this package's encoding and string table, then hands the result to the
// overload below, which does the checks and appends the block. That is why blocks_.back() is the
// new block when the source text is attached.
void GamePackageBuilder::add_code(const std::string& name, std::string_view assembly, const CodeOptions& options) {
  AssemblerOptions a;
  a.encoding = encoding();
  a.string_index = string_resolver();
  a.source_name = options.source_name.empty() ? name : options.source_name;
  a.first_line = options.first_line;
  add_code(name, assemble(assembly, a), options.locals, options.args);
  if (options.source_text) blocks_.back().source = options.source_text;
}

void GamePackageBuilder::add_code(const std::string& name, AssembledCode code, std::optional<int> locals,
                                  std::optional<int> args) {
  // Bytes for a different encoding could not be mixed into this package, so the block is refused
  // before anything is stored.
  if (code.encoding != encoding())
    throw PackageError("code block '" + name + "' is not in the encoding of format version " + std::to_string(version_));
  // Texts that the assembler numbered itself go into this package's table;
  // they are only right when they are the first strings of the table.
  {
    // A block brings its own name and those of its extra entries. All of them share one name space
    // with the entries already present, since scripts, objects and rooms refer to code by entry
    // name.
    std::vector<std::string> names{name};
    for (const auto& e : code.entries) names.push_back(e.name);
    const auto existing = entries();
    for (size_t i = 0; i < names.size(); ++i) {
      // Looks only at the names before position i, so a name does not count as a repeat of itself.
      bool twice = std::find(names.begin(), names.begin() + static_cast<long>(i), names[i]) != names.begin() + static_cast<long>(i);
      for (const auto& e : existing) twice = twice || e.name == names[i];
      if (twice) throw PackageError("code entry '" + names[i] + "' defined twice");
    }
  }
  // The code already contains these numbers, so every text must get the same one here. A block
  // that numbered "a" as 0 and "b" as 1 passes if the table is empty or begins with those two, and
  // fails if another string already holds number 0.
  for (size_t i = 0; i < code.strings.size(); ++i)
    if (writer_.add_string(code.strings[i]) != i)
      throw PackageError("code block '" + name + "' was assembled without this package's string table");
  blocks_.push_back(Block{name, std::move(code), locals, args, std::nullopt});
}

std::vector<std::string> GamePackageBuilder::warnings() const {
  std::vector<std::string> all;
  for (const Block& b : blocks_) all.insert(all.end(), b.code.warnings.begin(), b.code.warnings.end());
  return all;
}

// The code entry is looked up in build(), so a script may be added before the code it names.
void GamePackageBuilder::add_script(const std::string& name, const std::string& code_entry) {
  scripts_.push_back(ScriptDecl{ScriptDecl::Kind::Code, name, code_entry});
}

void GamePackageBuilder::add_script_text(const std::string& name, const std::string& text) {
  scripts_.push_back(ScriptDecl{ScriptDecl::Kind::Text, name, text});
}

// An empty script still takes a number, which keeps the numbers of the scripts after it in place.
// Its table entry stays 0.
void GamePackageBuilder::add_empty_script() { scripts_.push_back(ScriptDecl{ScriptDecl::Kind::Empty, {}, {}}); }

void GamePackageBuilder::add_global_init(const std::string& code_entry) { global_init_.push_back(code_entry); }

// The reference can be filled after further chunks are added, because the list holds pointers.
// build() places these chunks directly behind the general chunk unless set_chunk_order() says
// otherwise.
Chunk& GamePackageBuilder::add_chunk(const std::string& tag) {
  extra_.push_back(std::make_unique<Chunk>(tag));
  return *extra_.back();
}

// The list decides contents as well as order: build() leaves out chunks it does not name. Whether
// each tag exists is checked there, not here.
void GamePackageBuilder::set_chunk_order(std::vector<std::string> tags) { order_ = std::move(tags); }

// The result is the object's number, which is its position in the list and in the chunk's offset
// table. Names that are not empty must be unique, as resolve_object() finds objects by name;
// unnamed objects may repeat.
int GamePackageBuilder::add_object(ObjectDef object) {
  if (!object.name.empty() && object_index(object.name) >= 0)
    throw PackageError("object '" + object.name + "' defined twice");
  objects_.push_back(std::move(object));
  return static_cast<int>(objects_.size() - 1);
}

// Takes up a number without a definition; the offset table will hold 0 for it. The add_empty
// methods for rooms, timelines, backgrounds, fonts and sprites do the same.
int GamePackageBuilder::add_empty_object() {
  objects_.emplace_back();
  return static_cast<int>(objects_.size() - 1);
}

int GamePackageBuilder::add_room(RoomDef room) {
  if (!room.name.empty() && room_index(room.name) >= 0) throw PackageError("room '" + room.name + "' defined twice");
  rooms_.push_back(std::move(room));
  return static_cast<int>(rooms_.size() - 1);
}

int GamePackageBuilder::add_empty_room() {
  rooms_.emplace_back();
  return static_cast<int>(rooms_.size() - 1);
}

// Like add_object(), but the search for a repeated name is done on the spot, passing over empty
// slots.
int GamePackageBuilder::add_timeline(TimelineDef timeline) {
  if (!timeline.name.empty())
    for (const auto& t : timelines_)
      if (t && t->name == timeline.name) throw PackageError("timeline '" + timeline.name + "' defined twice");
  timelines_.push_back(std::move(timeline));
  return static_cast<int>(timelines_.size() - 1);
}

int GamePackageBuilder::add_empty_timeline() {
  timelines_.emplace_back();
  return static_cast<int>(timelines_.size() - 1);
}

int GamePackageBuilder::add_background(BackgroundDef background) {
  if (!background.name.empty() && background_index(background.name) >= 0)
    throw PackageError("background '" + background.name + "' defined twice");
  backgrounds_.push_back(std::move(background));
  return static_cast<int>(backgrounds_.size() - 1);
}

int GamePackageBuilder::add_empty_background() {
  backgrounds_.emplace_back();
  return static_cast<int>(backgrounds_.size() - 1);
}

// Empty slots are passed over but still counted, so the result is the true position in the chunk.
// It is -1 when no definition has the name.
int GamePackageBuilder::background_index(const std::string& name) const {
  for (size_t i = 0; i < backgrounds_.size(); ++i)
    if (backgrounds_[i] && backgrounds_[i]->name == name) return static_cast<int>(i);
  return -1;
}

int GamePackageBuilder::add_font(FontDef font) {
  if (!font.name.empty())
    for (const auto& f : fonts_)
      if (f && f->name == font.name) throw PackageError("font '" + font.name + "' defined twice");
  fonts_.push_back(std::move(font));
  return static_cast<int>(fonts_.size() - 1);
}

int GamePackageBuilder::add_empty_font() {
  fonts_.emplace_back();
  return static_cast<int>(fonts_.size() - 1);
}

int GamePackageBuilder::object_index(const std::string& name) const {
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i] && objects_[i]->name == name) return static_cast<int>(i);
  return -1;
}

int GamePackageBuilder::room_index(const std::string& name) const {
  for (size_t i = 0; i < rooms_.size(); ++i)
    if (rooms_[i] && rooms_[i]->name == name) return static_cast<int>(i);
  return -1;
}

// A reference without a name already holds a number and is passed on as it is, without a range
// check. A name is turned into the object's number, and an unknown one stops the build with the
// place given in where.
int32_t GamePackageBuilder::resolve_object(const ObjectRef& ref, const std::string& where) const {
  if (!ref.name) return ref.index;
  int i = object_index(*ref.name);
  if (i < 0) throw PackageError(where + " names the unknown object '" + *ref.name + "'");
  return i;
}

// Works as resolve_object() does, but against the list of code entries, in which the extra entries
// of shared blocks have numbers of their own.
int32_t GamePackageBuilder::resolve_code(const CodeRef& ref, const std::string& where) const {
  if (!ref.name) return ref.index;
  int i = code_entry_index(*ref.name);
  if (i < 0) throw PackageError(where + " names the unknown code entry '" + *ref.name + "'");
  return i;
}

namespace {

// An action list with one action: {1, offset of the action record}, then the
// 56-byte action record, all zero but the code entry index at +32.
void write_single_action(Chunk& c, int32_t code) {
  c.u32(1);
  // The argument is worked out before self_ref() appends its word, so size + 4 is the position
  // just behind that word, where the record starts. With a size of 104 the word lies at 104 and
  // points to 108.
  c.self_ref(c.size() + 4);
  // The pieces add up to the fixed record size: 32 bytes before the code number, 4 for it and 20
  // behind it.
  c.zeros(32);
  c.i32(code);
  c.zeros(20);
}

}  // namespace

std::vector<uint8_t> raw_texture_block(uint32_t width, uint32_t height, uint32_t format,
                                       const std::vector<uint8_t>& pixels) {
  // A Chunk serves here as a plain byte buffer. Only its data is returned, without a chunk header,
  // so the four-letter mark has to be written as part of the contents. The result is 16 bytes
  // followed by the pixels as given.
  Chunk c("RAW ");
  c.bytes("RAW ", 4);
  c.u32(width);
  c.u32(height);
  c.u32(format);
  c.bytes(pixels.data(), pixels.size());
  return c.data();
}

// Returns the page's number, which texture-page items store. A page without data is refused
// because its entry has to point to an image.
int GamePackageBuilder::add_texture_page(TexturePageDef page) {
  if (!page.name.empty() && texture_page_index(page.name) >= 0)
    throw PackageError("texture page '" + page.name + "' defined twice");
  if (page.data.empty()) throw PackageError("texture page '" + page.name + "' has no image data");
  texture_pages_.push_back(std::move(page));
  return static_cast<int>(texture_pages_.size() - 1);
}

int GamePackageBuilder::add_texture_page_item(TexturePageItemDef item) {
  if (!item.name.empty() && texture_page_item_index(item.name) >= 0)
    throw PackageError("texture-page item '" + item.name + "' defined twice");
  texture_page_items_.push_back(std::move(item));
  return static_cast<int>(texture_page_items_.size() - 1);
}

// The item is checked when the chunk is built, so it may be added after the image that uses it.
void GamePackageBuilder::add_embedded_image(const std::string& name, const std::string& item) {
  embedded_images_.emplace_back(name, item);
}

int GamePackageBuilder::texture_page_index(const std::string& name) const {
  for (size_t i = 0; i < texture_pages_.size(); ++i)
    if (texture_pages_[i].name == name) return static_cast<int>(i);
  return -1;
}

int GamePackageBuilder::texture_page_item_index(const std::string& name) const {
  for (size_t i = 0; i < texture_page_items_.size(); ++i)
    if (texture_page_items_[i].name == name) return static_cast<int>(i);
  return -1;
}

// Count, item offsets, then the 22-byte items one after another.
std::unique_ptr<Chunk> GamePackageBuilder::build_texture_page_item_chunk() {
  auto c = std::make_unique<Chunk>("TPAG");
  c->u32(static_cast<uint32_t>(texture_page_items_.size()));
  std::vector<size_t> table(texture_page_items_.size());
  // The offset table is reserved as zeros first, as the records' positions are known only once
  // they are written. The other record chunks use the same pattern.
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < texture_page_items_.size(); ++i) {
    const TexturePageItemDef& t = texture_page_items_[i];
    const std::string where = "texture-page item '" + t.name + "'";
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    // The anchor marks where this item's record starts. Sprites, fonts, backgrounds and embedded
    // images refer to it with anchor_ref("tpag:NAME") and so receive the record's file offset,
    // even when their chunk comes earlier.
    if (!t.name.empty()) c->anchor("tpag:" + t.name);
    int32_t page = t.page.index;
    if (t.page.name) {
      page = texture_page_index(*t.page.name);
      if (page < 0) throw PackageError(where + " names the unknown texture page '" + *t.page.name + "'");
    }
    // The page number is stored in 16 bits, so one that does not fit is refused rather than cut
    // off.
    if (page < -32768 || page > 32767) throw PackageError(where + ": page " + std::to_string(page) + " is not 16-bit");
    // An item without a target size is drawn at its source size.
    const int16_t target_width = t.target_width.value_or(t.source_width);
    const int16_t target_height = t.target_height.value_or(t.source_height);
    // Eleven 16-bit values make the 22-byte record, with the page number last. A missing bounding
    // size is taken as the target position plus the target size: a target x of 2 and a width of 30
    // give a bounding width of 32.
    for (int16_t v : {t.source_x, t.source_y, t.source_width, t.source_height, t.target_x, t.target_y, target_width,
                      target_height, t.bounding_width.value_or(static_cast<int16_t>(t.target_x + target_width)),
                      t.bounding_height.value_or(static_cast<int16_t>(t.target_y + target_height)),
                      static_cast<int16_t>(page)})
      c->u16(static_cast<uint16_t>(v));
  }
  // An odd number of 22-byte records ends two bytes short of a multiple of four.
  c->align(4);
  return c;
}

// Count, entry offsets, the entries, then each page's image data (4-aligned).
std::unique_ptr<Chunk> GamePackageBuilder::build_texture_chunk() {
  // The layout depends on the major version in the general settings, so these must be set before
  // build().
  const bool v2 = general_.version[0] >= 2;
  auto c = std::make_unique<Chunk>("TXTR");
  c->u32(static_cast<uint32_t>(texture_pages_.size()));
  std::vector<size_t> table(texture_pages_.size()), data_fields(texture_pages_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < texture_pages_.size(); ++i) {
    const TexturePageDef& p = texture_pages_[i];
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->u32(p.flags);
    if (v2)
      c->u32(p.mip_levels);
    else if (p.mip_levels != 0)
      throw PackageError("texture page '" + p.name + "' gives mip levels, which need version major 2 or more");
    // The image offset is left open, because all entries are written before the first image.
    data_fields[i] = c->u32(0);
  }
  for (size_t i = 0; i < texture_pages_.size(); ++i) {
    // The padding comes before the position is taken, so the offset points to the first byte of
    // the image and not to the padding.
    c->align(4);
    c->add_fixup(Chunk::FixupKind::SelfOffset, data_fields[i], {}, static_cast<int64_t>(c->size()));
    c->bytes(texture_pages_[i].data.data(), texture_pages_[i].data.size());
  }
  c->align(4);
  return c;
}

// Version, count, then per image its name and the offset of its item.
std::unique_ptr<Chunk> GamePackageBuilder::build_embedded_image_chunk() {
  auto c = std::make_unique<Chunk>("EMBI");
  c->u32(embedded_version_);
  c->u32(static_cast<uint32_t>(embedded_images_.size()));
  for (const auto& [name, item] : embedded_images_) {
    // The missing item is caught here, where the message can name the image; otherwise finish()
    // would report only an unknown anchor.
    if (texture_page_item_index(item) < 0) throw PackageError("embedded image '" + name + "' names the unknown texture-page item '" + item + "'");
    c->string_ref(name);
    c->anchor_ref("tpag:" + item);
  }
  return c;
}

// Count, record offsets (0 for an empty slot), then the records.
std::unique_ptr<Chunk> GamePackageBuilder::build_background_chunk() {
  const bool v2 = general_.version[0] >= 2;
  auto c = std::make_unique<Chunk>("BGND");
  c->u32(static_cast<uint32_t>(backgrounds_.size()));
  std::vector<size_t> table(backgrounds_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < backgrounds_.size(); ++i) {
    // The table entry of an empty slot keeps its 0, and no record is written.
    if (!backgrounds_[i]) continue;
    const BackgroundDef& b = *backgrounds_[i];
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    if (b.name.empty())
      c->u32(0);
    else
      c->string_ref(b.name);
    c->u32(b.transparent);
    c->u32(b.smooth);
    c->u32(b.preload);
    if (!b.item) {
      c->u32(0);
    } else {
      if (texture_page_item_index(*b.item) < 0)
        throw PackageError("background '" + b.name + "' names the unknown texture-page item '" + *b.item + "'");
      c->anchor_ref("tpag:" + *b.item);
    }
    // Below major version 2 the record ends here. From 2 on a tileset version follows, and with a
    // value under 2 it is the last word of the record.
    if (!v2) continue;
    c->i32(b.tileset_version);
    if (b.tileset_version < 2) continue;
    for (uint32_t v : {b.tile_width, b.tile_height, b.border_x, b.border_y, b.columns, b.frames_per_tile,
                       b.tile_count, 0u})
      c->u32(v);
    c->i64(b.frame_time);
    // The ids are written as they stand in the list, without a count of their own in front.
    for (uint32_t id : b.tile_ids) c->u32(id);
  }
  return c;
}

// Count, record offsets, the records each followed by its glyphs, then the
// 512-byte code table.
std::unique_ptr<Chunk> GamePackageBuilder::build_font_chunk() {
  auto c = std::make_unique<Chunk>("FONT");
  c->u32(static_cast<uint32_t>(fonts_.size()));
  std::vector<size_t> table(fonts_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (!fonts_[i]) continue;
    const FontDef& f = *fonts_[i];
    const std::string where = "font '" + f.name + "'";
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->string_ref(f.name);
    c->string_ref(f.face_name);
    c->i32(f.size);
    c->u32(f.bold ? 1 : 0);
    c->u32(f.italic ? 1 : 0);
    // An absent value is stored as 0 and a given value n as n + 1, so that a given 0 can be told
    // from none.
    const uint32_t antialias = f.antialias ? static_cast<uint32_t>(*f.antialias) + 1 : 0;
    // Three values share the word: the first character in bits 0 to 15, the character set from bit
    // 16 and the smoothing value from bit 24. First 32, set 1 and a given smoothing of 3 make
    // 0x04010020.
    c->u32(f.first | static_cast<uint32_t>(f.charset) << 16 | (antialias & 0xFF) << 24);
    c->i32(f.last);
    if (f.item) {
      if (texture_page_item_index(*f.item) < 0)
        throw PackageError(where + " names the unknown texture-page item '" + *f.item + "'");
      c->anchor_ref("tpag:" + *f.item);
    } else {
      c->u32(0);
    }
    c->f32(f.scale_x);
    c->f32(f.scale_y);
    c->u32(static_cast<uint32_t>(f.glyphs.size()));
    // Each font has a glyph offset table of its own, filled in like the outer one while the glyphs
    // are written directly behind it.
    std::vector<size_t> glyphs(f.glyphs.size());
    for (auto& g : glyphs) g = c->u32(0);
    for (size_t g = 0; g < f.glyphs.size(); ++g) {
      const FontGlyphDef& glyph = f.glyphs[g];
      c->add_fixup(Chunk::FixupKind::SelfOffset, glyphs[g], {}, static_cast<int64_t>(c->size()));
      c->u16(glyph.code);
      for (int16_t v : {glyph.x, glyph.y, glyph.width, glyph.height, glyph.shift, glyph.offset})
        c->u16(static_cast<uint16_t>(v));
      // A last 16-bit zero brings the glyph record to 16 bytes.
      c->u16(0);
    }
  }
  // By default code i stands at position i. A table given by the caller replaces this wholly:
  // positions it does not fill become 0 and do not keep their default.
  std::vector<uint16_t> codes(256);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint16_t>(i);
  if (font_codes_) {
    if (font_codes_->size() > codes.size()) throw PackageError("the font code table holds at most 256 codes");
    std::fill(codes.begin(), codes.end(), 0);
    std::copy(font_codes_->begin(), font_codes_->end(), codes.begin());
  }
  for (uint16_t code : codes) c->u16(code);
  return c;
}

int GamePackageBuilder::add_sprite(SpriteDef sprite) {
  const std::string where = "sprite '" + sprite.name + "'";
  if (sprite.width < 0 || sprite.height < 0) throw PackageError(where + " has a negative size");
  for (const auto& mask : sprite.masks) {
    // Masks hold one element per pixel, row by row. build_sprite_chunk() reads them by position
    // without a check, so the size is settled here.
    if (mask.size() != static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height))
      throw PackageError(where + " has a mask of " + std::to_string(mask.size()) + " pixels, not width x height");
  }
  // Uses the major version as it stands at this call, so the general settings should be in place
  // before sprites are added.
  if (sprite.extended && sprite.type == 0 && general_.version[0] < 2 && !sprite.frames.empty())
    throw PackageError(where + ": the extended form carries frames only with version major 2 or more");
  sprites_.emplace_back(std::move(sprite));
  return static_cast<int>(sprites_.size() - 1);
}

int GamePackageBuilder::add_empty_sprite() {
  sprites_.emplace_back(std::nullopt);
  return static_cast<int>(sprites_.size() - 1);
}

// Count, record offsets, then the records with their frame items and masks.
std::unique_ptr<Chunk> GamePackageBuilder::build_sprite_chunk() {
  const bool v2 = general_.version[0] >= 2;
  auto c = std::make_unique<Chunk>("SPRT");
  c->u32(static_cast<uint32_t>(sprites_.size()));
  std::vector<size_t> table(sprites_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < sprites_.size(); ++i) {
    if (!sprites_[i]) continue;
    const SpriteDef& s = *sprites_[i];
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->string_ref(s.name);
    // The order is right, bottom, top after left. Missing edges cover the whole sprite, and the
    // right and bottom edges are inclusive: a width of 16 gives a right edge of 15.
    for (int32_t v : {s.width, s.height, s.bbox_left.value_or(0), s.bbox_right.value_or(s.width - 1),
                      s.bbox_bottom.value_or(s.height - 1), s.bbox_top.value_or(0)})
      c->i32(v);
    for (bool v : {s.transparent, s.smooth, s.preload}) c->u32(v ? 1 : 0);
    c->i32(s.bbox_mode);
    c->u32(s.precise ? 1 : 0);
    c->i32(s.x_origin);
    c->i32(s.y_origin);
    const uint32_t frame_count = static_cast<uint32_t>(s.frames.size());
    // The extended form begins with -1 where the plain form has its frame count, so the two can be
    // told apart at that word.
    if (s.extended) {
      c->i32(-1);
      c->u32(0);
      c->i32(s.type);
      if (v2) {
        c->f32(s.playback_speed);
        c->i32(s.playback_speed_type);
      }
      // Types other than 0 carry their own payload instead of frames and masks; the record ends
      // with it, and the loop goes on to the next sprite.
      if (s.type != 0) {
        c->u32(0);
        if (s.type == 1) {
          c->bytes(s.vector_payload.data(), s.vector_payload.size());
          c->align(4);
        } else if (s.type == 2) {
          // The lengths and page size, then the scrambled texts and the image.
          for (size_t length : {s.skeleton_json.size(), s.skeleton_atlas.size(), s.skeleton_image.size()})
            c->u32(static_cast<uint32_t>(length));
          c->i32(s.skeleton_page_width);
          c->i32(s.skeleton_page_height);
          for (const std::string* text : {&s.skeleton_json, &s.skeleton_atlas}) {
            // The texts are copied because the scrambling works in place and the definition must
            // stay as it was. The lengths written above stay right, since scrambling does not
            // change them, and the image goes out untouched.
            std::vector<uint8_t> bytes(text->begin(), text->end());
            scramble_skeleton_text(bytes.data(), bytes.size());
            c->bytes(bytes.data(), bytes.size());
          }
          c->bytes(s.skeleton_image.data(), s.skeleton_image.size());
          c->align(4);
        }
        continue;
      }
      // The frame count is still 0 here: packages of the newer kind give it
      // in the body.
      if (v2) c->u32(frame_count);
    } else {
      c->u32(frame_count);
      // From major version 2 on, a plain sprite without frames is followed by one more zero word.
      if (v2 && frame_count == 0) c->u32(0);
    }
    for (const std::string& frame : s.frames) {
      // An empty name stands for a frame without an item. It still takes its place in the list, as
      // an offset of 0, so the frame count written above stays true.
      if (frame.empty()) {
        c->u32(0);
        continue;
      }
      if (texture_page_item_index(frame) < 0)
        throw PackageError("sprite '" + s.name + "' names the unknown texture-page item '" + frame + "'");
      c->anchor_ref("tpag:" + frame);
    }
    c->u32(static_cast<uint32_t>(s.masks.size()));
    // Mask rows are packed to one bit per pixel and rounded up to whole bytes: a width of 10 takes
    // 2 bytes.
    const size_t row_bytes = (static_cast<size_t>(s.width) + 7) / 8;
    for (const auto& mask : s.masks) {
      for (int32_t y = 0; y < s.height; ++y) {
        std::vector<uint8_t> row(row_bytes, 0);
        for (int32_t x = 0; x < s.width; ++x) {
          // The leftmost pixel is the highest bit of its byte. Pixel 10 goes to byte 1 as 0x80 >>
          // 2 = 0x20.
          if (mask[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)])
            row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
        c->bytes(row.data(), row.size());
      }
    }
    // The packed masks can have any length in bytes, so the next record is brought back to a
    // multiple of four.
    c->align(4);
  }
  return c;
}

std::unique_ptr<Chunk> GamePackageBuilder::build_timeline_chunk() {
  auto c = std::make_unique<Chunk>("TMLN");
  c->u32(static_cast<uint32_t>(timelines_.size()));
  std::vector<size_t> table(timelines_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < timelines_.size(); ++i) {
    if (!timelines_[i]) continue;
    const TimelineDef& t = *timelines_[i];
    const std::string where = "timeline '" + t.name + "'";
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    if (t.name.empty())
      c->u32(0);
    else
      c->string_ref(t.name);
    c->u32(static_cast<uint32_t>(t.moments.size()));
    // The step and offset pairs have to stand together, so the action lists they point to are
    // written in a second pass.
    std::vector<size_t> lists(t.moments.size());
    for (size_t m = 0; m < t.moments.size(); ++m) {
      c->i32(t.moments[m].step);
      lists[m] = c->u32(0);
    }
    for (size_t m = 0; m < t.moments.size(); ++m) {
      c->add_fixup(Chunk::FixupKind::SelfOffset, lists[m], {}, static_cast<int64_t>(c->size()));
      write_single_action(*c, resolve_code(t.moments[m].code, where + " (moment code)"));
    }
  }
  return c;
}

std::unique_ptr<Chunk> GamePackageBuilder::build_object_chunk() {
  auto c = std::make_unique<Chunk>("OBJT");
  c->u32(static_cast<uint32_t>(objects_.size()));
  std::vector<size_t> table(objects_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (!objects_[i]) continue;
    const ObjectDef& o = *objects_[i];
    const std::string where = "object '" + o.name + "'";
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    if (o.name.empty())
      c->u32(0);
    else
      c->string_ref(o.name);
    c->i32(o.sprite);
    c->u32(o.visible);
    c->u32(o.solid);
    c->i32(o.depth);
    c->u32(o.persistent);
    c->i32(resolve_object(o.parent, where + " (parent)"));
    c->i32(o.mask);
    // The physics fields exist from format version 6 on, three of them only from version 9. The
    // point count stands before those three and the points behind them.
    if (version_ >= 6) {
      c->u32(o.uses_physics);
      c->u32(o.sensor);
      c->i32(o.shape);
      c->f32(o.density);
      c->f32(o.restitution);
      c->i32(o.group);
      c->f32(o.linear_damping);
      c->f32(o.angular_damping);
      c->u32(static_cast<uint32_t>(o.points.size()));
      if (version_ >= 9) {
        c->f32(o.friction);
        c->u32(o.awake);
        c->u32(o.kinematic);
      }
      for (const auto& [x, y] : o.points) {
        c->f32(x);
        c->f32(y);
      }
    } else if (!o.points.empty()) {
      throw PackageError(where + ": physics points need format version 6 or later");
    }
    // Checked beforehand, because the loops below pick events by type from 0 upward and an event
    // with a larger type would drop out without a word.
    for (const auto& e : o.events)
      if (e.type >= kEventTypeCount) throw PackageError(where + ": event type " + std::to_string(e.type) + " is not 0..13");
    c->u32(kEventTypeCount);
    std::vector<size_t> types(kEventTypeCount);
    for (auto& t : types) t = c->u32(0);
    // Every type gets a list, even an empty one with a count of 0, so the type number can serve as
    // an index into the table. Events of the same type keep the order in which they were added.
    for (uint32_t t = 0; t < kEventTypeCount; ++t) {
      c->add_fixup(Chunk::FixupKind::SelfOffset, types[t], {}, static_cast<int64_t>(c->size()));
      std::vector<const ObjectEventDef*> list;
      for (const auto& e : o.events)
        if (e.type == t) list.push_back(&e);
      c->u32(static_cast<uint32_t>(list.size()));
      std::vector<size_t> slots(list.size());
      for (auto& s : slots) s = c->u32(0);
      for (size_t k = 0; k < list.size(); ++k) {
        c->add_fixup(Chunk::FixupKind::SelfOffset, slots[k], {}, static_cast<int64_t>(c->size()));
        // The event number may be given as an object's name, in which case the object's number is
        // stored; a plain number is written unchanged.
        c->u32(static_cast<uint32_t>(resolve_object(list[k]->number, where + " (event number)")));
        write_single_action(*c, resolve_code(list[k]->code, where + " (event code)"));
      }
    }
  }
  return c;
}

namespace {

// A list at `field` of a room record: count, record offsets, then the
// records, each written by write_record(k).
template <typename WriteRecord>
void write_list(Chunk& c, size_t field, size_t count, WriteRecord&& write_record) {
  // The field must be a word already reserved in the same chunk. Each record's offset is taken
  // just before it is written, so records may differ in length and may contain lists of their own,
  // as room layers do.
  c.add_fixup(Chunk::FixupKind::SelfOffset, field, {}, static_cast<int64_t>(c.size()));
  c.u32(static_cast<uint32_t>(count));
  std::vector<size_t> slots(count);
  for (auto& s : slots) s = c.u32(0);
  for (size_t k = 0; k < count; ++k) {
    c.add_fixup(Chunk::FixupKind::SelfOffset, slots[k], {}, static_cast<int64_t>(c.size()));
    write_record(k);
  }
}

// The stored layer list of a room record at `field`: each layer record with
// its type data.
void write_room_layers(Chunk& c, size_t field, const std::vector<RoomLayerDef>& layers) {
  // An empty name becomes a zero offset and not a reference to an empty string.
  auto name_ref = [&c](const std::string& name) { name.empty() ? c.u32(0) : c.string_ref(name); };
  write_list(c, field, layers.size(), [&](size_t k) {
    const RoomLayerDef& l = layers[k];
    name_ref(l.name);
    for (int32_t w : {l.id, l.type, l.depth}) c.i32(w);
    for (float f : {l.x, l.y, l.hspeed, l.vspeed}) c.f32(f);
    c.u32(l.visible);
    // The fields above are common to all layers; the type decides what follows. A type other than
    // 1 to 4 gets the common part alone.
    if (l.type == 1) {
      for (uint32_t w : {(uint32_t)l.bg_visible, (uint32_t)l.foreground}) c.u32(w);
      c.i32(l.sprite);
      for (uint32_t w : {(uint32_t)l.htiled, (uint32_t)l.vtiled, (uint32_t)l.stretch, l.colour}) c.u32(w);
      c.f32(l.image_index);
      c.f32(l.image_speed);
      c.i32(l.speed_type);
    } else if (l.type == 2) {
      c.i32(static_cast<int32_t>(l.instance_ids.size()));
      for (int32_t id : l.instance_ids) c.i32(id);
    } else if (l.type == 3) {
      // Both list fields are reserved before either list is written, so they stand side by side in
      // the layer record and the lists follow them.
      const size_t tile_list = c.u32(0), sprite_list = c.u32(0);
      write_list(c, tile_list, l.tiles.size(), [&](size_t i) {
        const RoomTileDef& t = l.tiles[i];
        // A tile without an id is written with 0 here, whereas the room's own tile list numbers
        // such tiles itself.
        for (int32_t w : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id.value_or(0)}) c.i32(w);
        c.f32(t.xscale);
        c.f32(t.yscale);
        c.u32(t.colour);
      });
      write_list(c, sprite_list, l.sprites.size(), [&](size_t i) {
        const RoomLayerSpriteDef& s = l.sprites[i];
        name_ref(s.name);
        for (int32_t w : {s.sprite, s.x, s.y}) c.i32(w);
        for (float f : {s.xscale, s.yscale}) c.f32(f);
        c.u32(s.colour);
        c.f32(s.image_speed);
        c.i32(s.speed_type);
        for (float f : {s.image_index, s.angle}) c.f32(f);
      });
    } else if (l.type == 4) {
      for (int32_t w : {l.tile_set, l.tiles_wide, l.tiles_high}) c.i32(w);
      // Exactly width times height cells are written, with negative sizes taken as 0. A 3 by 2
      // layer with 4 given cells gets 6 words, the last two 0; surplus cells are left out.
      const size_t n = static_cast<size_t>(std::max(l.tiles_wide, 0)) * static_cast<size_t>(std::max(l.tiles_high, 0));
      for (size_t i = 0; i < n; ++i) c.u32(i < l.cells.size() ? l.cells[i] : 0);
    }
  });
}

}  // namespace

std::unique_ptr<Chunk> GamePackageBuilder::build_room_chunk() {
  auto c = std::make_unique<Chunk>("ROOM");
  c->u32(static_cast<uint32_t>(rooms_.size()));
  std::vector<size_t> table(rooms_.size());
  for (auto& t : table) t = c->u32(0);
  // Kept outside the loop so that tiles without an id are numbered on through all rooms and do not
  // start again in each.
  int32_t next_tile_id = 10000001;
  for (size_t i = 0; i < rooms_.size(); ++i) {
    if (!rooms_[i]) continue;
    const RoomDef& r = *rooms_[i];
    const std::string where = "room '" + r.name + "'";
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    if (r.name.empty())
      c->u32(0);
    else
      c->string_ref(r.name);
    if (r.caption)
      c->string_ref(*r.caption);
    else
      c->u32(0);
    c->i32(r.width);
    c->i32(r.height);
    c->i32(r.speed);
    c->u32(r.persistent);
    c->u32(r.colour);
    c->u32(r.show_colour);
    c->i32(resolve_code(r.code, where + " (creation code)"));
    // One word holds both values: flags 1 with record version 2 give 0x00020001. The cast to 16
    // bits keeps a negative version from spreading beyond its half.
    c->u32((r.flags & 0xFFFFu) | (static_cast<uint32_t>(static_cast<uint16_t>(r.record_version)) << 16));
    // These four offsets belong to the fixed part of the record, so they are reserved here and
    // filled by the lists below once the remaining fields are written.
    const size_t bg_list = c->u32(0), view_list = c->u32(0), inst_list = c->u32(0), tile_list = c->u32(0);
    c->u32(r.physics);
    c->zeros(16);
    c->f32(r.gravity_x);
    c->f32(r.gravity_y);
    c->f32(r.pixels_to_metres);
    // Only records of version 2 or more have this field. The 0 used otherwise is no real position,
    // and the same test guards the call at the end that uses it.
    const size_t layer_list = r.record_version >= 2 ? c->u32(0) : 0;

    auto list = [&](size_t field, size_t count, auto&& write_record) { write_list(*c, field, count, write_record); };
    list(bg_list, r.backgrounds.size(), [&](size_t k) {
      const auto& b = r.backgrounds[k];
      c->u32(b.visible);
      c->u32(b.foreground);
      c->i32(b.index);
      c->i32(b.x);
      c->i32(b.y);
      c->u32(b.htiled);
      c->u32(b.vtiled);
      c->i32(b.hspeed);
      c->i32(b.vspeed);
      c->u32(b.stretch);
    });
    list(view_list, r.views.size(), [&](size_t k) {
      const auto& v = r.views[k];
      c->u32(v.visible);
      for (int32_t w : {v.view_x, v.view_y, v.view_w, v.view_h, v.port_x, v.port_y, v.port_w, v.port_h, v.hborder,
                        v.vborder, v.hspeed, v.vspeed})
        c->i32(w);
      c->i32(resolve_object(v.follow, where + " (view)"));
    });
    list(inst_list, r.instances.size(), [&](size_t k) {
      const auto& n = r.instances[k];
      c->i32(n.x);
      c->i32(n.y);
      c->i32(resolve_object(n.object, where + " (instance)"));
      // A given id is kept; otherwise the next free number is taken. The counter then moves past
      // the id just used, so a given 500 makes the next automatic one at least 501. It belongs to
      // the builder and runs on through all rooms.
      const int32_t id = n.id ? *n.id : next_instance_id_;
      next_instance_id_ = std::max(next_instance_id_, id + 1);
      // build() uses this maximum for the last instance id in the general chunk, so the rooms have
      // to be written before that chunk.
      highest_instance_id_ = std::max(highest_instance_id_, id);
      c->i32(id);
      c->i32(resolve_code(n.code, where + " (instance creation code)"));
      c->f32(n.xscale);
      c->f32(n.yscale);
      c->u32(n.colour);
      c->f32(n.angle);
    });
    list(tile_list, r.tiles.size(), [&](size_t k) {
      const auto& t = r.tiles[k];
      for (int32_t w : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth}) c->i32(w);
      const int32_t id = t.id ? *t.id : next_tile_id;
      next_tile_id = std::max(next_tile_id, id + 1);
      c->i32(id);
      c->f32(t.xscale);
      c->f32(t.yscale);
      c->u32(t.colour);
    });
    // Layers store the instance ids they are given, without checking them against the room's
    // instances.
    if (r.record_version >= 2) write_room_layers(*c, layer_list, r.layers);
  }
  return c;
}

std::vector<GamePackageBuilder::Entry> GamePackageBuilder::entries() const {
  // This order defines the code entry numbers used in the whole package: each block's own entry at
  // start 0, followed by the extra entries that begin further inside the same bytes. Blocks are
  // only appended, so existing numbers do not shift.
  std::vector<Entry> list;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    list.push_back(Entry{blocks_[b].name, b, 0, blocks_[b].locals, blocks_[b].args});
    for (const auto& e : blocks_[b].code.entries) list.push_back(Entry{e.name, b, e.offset, e.locals, e.args});
  }
  return list;
}

int GamePackageBuilder::code_entry_index(const std::string& name) const {
  // The list is built anew for each search. The result is the number that scripts, events, rooms
  // and initialisers store, or -1 for an unknown name.
  auto list = entries();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

// These numbers are written into the kind and slot words of the variable records from format
// version 15 on. Built-in variables have no slot of their own and carry the same fixed number in
// both words.
constexpr int kKindGlobal = -5;
constexpr int kKindInstance = -1;
constexpr int kKindLocal = -7;
constexpr int kKindBuiltin = -6;
constexpr int kSlotBuiltin = -6;

// One entry of the variable chunk, together with the places in the code that use it. The places
// become the entry's reference chain.
struct VarRecord {
  std::string name;
  int kind = 0;
  int slot = 0;
  std::vector<ChunkPos> refs;
};

// Hands out the lowest slots that are still free. Fixed slots must be claimed before the first
// take(), or an automatic slot could fall on one of them. count() is the highest used slot plus
// one and not the number of slots: with 0 and 5 in use it is 6.
struct SlotAllocator {
  std::set<int> used;
  int next = 0;
  int take() {
    while (used.count(next)) ++next;
    used.insert(next);
    return next;
  }
  void claim(int slot) { used.insert(slot); }
  int count() const { return used.empty() ? 0 : *used.rbegin() + 1; }
};

}  // namespace

std::vector<uint8_t> GamePackageBuilder::build() {
  // A second run would find the extra chunks moved away and would add the other chunks to the same
  // writer again.
  if (built_) throw PackageError("build() may be called once");
  built_ = true;
  const bool v15 = version_ >= 15;
  const auto list = entries();

  // Entry names are unique; shared blocks need the newer code layout.
  {
    std::set<std::string> names;
    for (const auto& e : list)
      if (!names.insert(e.name).second) throw PackageError("code entry '" + e.name + "' defined twice");
    // Before version 15 each record carries its own bytes and has no start offset, so two entries
    // could not point into one block.
    if (!v15)
      for (const auto& b : blocks_)
        if (!b.code.entries.empty())
          throw PackageError("code block '" + b.name + "' shares its code (.entry); that needs format version 15 or later");
  }

  // Locals: per block, declared slots first, then in order of first use.
  std::vector<std::map<std::string, int>> block_locals(blocks_.size());
  std::vector<int> block_local_count(blocks_.size(), 0);
  for (size_t b = 0; b < blocks_.size(); ++b) {
    // A fresh allocator per block, so the local slots of each block start at 0.
    SlotAllocator slots;
    auto& names = block_locals[b];
    // Fixed slots are claimed in a first pass and the others filled around them. With a, b at slot
    // 0 and c declared, b keeps 0, a gets 1 and c gets 2.
    for (const auto& l : blocks_[b].code.locals) {
      if (names.count(l.name)) throw PackageError("local '" + l.name + "' declared twice in '" + blocks_[b].name + "'");
      if (l.slot) {
        if (slots.used.count(*l.slot))
          throw PackageError("local slot " + std::to_string(*l.slot) + " used twice in '" + blocks_[b].name + "'");
        slots.claim(*l.slot);
        names[l.name] = *l.slot;
      }
    }
    for (const auto& l : blocks_[b].code.locals)
      if (!l.slot) names[l.name] = slots.take();
    // Locals that are used but not declared come last. After this pass every local name in the
    // block's references has a slot, which resolve() counts on.
    for (const auto& r : blocks_[b].code.references)
      if (r.kind == CodeReference::Kind::Variable && r.scope == VarScope::Local && !names.count(r.name))
        names[r.name] = slots.take();
    // Serves as the number of locals for entries that do not state one.
    block_local_count[b] = slots.count();
  }

  // Package-level variables: declared ones keep their slot or get the next
  // free one of their kind; undeclared names get slots in order of first use.
  SlotAllocator global_slots, instance_slots;
  std::map<std::string, std::pair<VarScope, int>> declared;
  for (const auto& v : variables_) {
    // All fixed slots of both kinds are claimed before the next loop gives out automatic ones,
    // whatever the order of declaration.
    if (!v.slot || v.scope == VarScope::Builtin) continue;
    auto& alloc = v.scope == VarScope::Global ? global_slots : instance_slots;
    alloc.claim(*v.slot);
  }
  for (const auto& v : variables_) {
    int slot = kSlotBuiltin;
    // Built-in variables get the fixed marker and use up no slot, even if one was given.
    // Everything that is not global draws from the instance slots.
    if (v.scope != VarScope::Builtin) slot = v.slot ? *v.slot : (v.scope == VarScope::Global ? global_slots : instance_slots).take();
    declared[v.name] = {v.scope, slot};
  }

  std::vector<VarRecord> records;
  std::map<std::tuple<std::string, int, int>, size_t> record_index;
  // Finds or creates the record for a variable. From version 15 on name, kind and slot together
  // identify it, so locals of the same name in two blocks share a record only if their slots
  // agree; before that the name alone decides. The reference returned points into a growing
  // vector, so it must be used before the next call.
  auto record_for = [&](const std::string& name, int kind, int slot) -> VarRecord& {
    auto key = v15 ? std::make_tuple(name, kind, slot) : std::make_tuple(name, 0, 0);
    auto it = record_index.find(key);
    if (it != record_index.end()) return records[it->second];
    record_index[key] = records.size();
    records.push_back(VarRecord{name, v15 ? kind : 0, v15 ? slot : 0, {}});
    return records.back();
  };
  auto scope_kind_slot = [&](VarScope scope, int slot) -> std::pair<int, int> {
    switch (scope) {
      case VarScope::Global: return {kKindGlobal, slot};
      case VarScope::Instance: return {kKindInstance, slot};
      case VarScope::Local: return {kKindLocal, slot};
      case VarScope::Builtin: return {kKindBuiltin, kSlotBuiltin};
    }
    return {0, 0};
  };
  // Declared variables get their records first, in order of declaration, and appear in the chunk
  // even if no code uses them.
  for (const auto& v : variables_) {
    auto [kind, slot] = scope_kind_slot(declared[v.name].first, declared[v.name].second);
    record_for(v.name, kind, slot);
  }
  std::map<std::string, int> auto_globals, auto_instances;
  std::set<std::string> auto_builtins;
  // Resolves one reference to its record (also for the ordering pass).
  auto resolve = [&](size_t block, const CodeReference& r) -> VarRecord& {
    // Locals are settled first, so a package-level variable of the same name does not capture
    // them.
    if (r.scope == VarScope::Local) {
      auto [kind, slot] = scope_kind_slot(VarScope::Local, block_locals[block].at(r.name));
      return record_for(r.name, kind, slot);
    }
    // A declaration outranks the scope written at the reference: the kind and slot come from the
    // declared variable.
    auto d = declared.find(r.name);
    if (d != declared.end()) {
      auto [kind, slot] = scope_kind_slot(d->second.first, d->second.second);
      return record_for(r.name, kind, slot);
    }
    if (r.scope == VarScope::Builtin) return record_for(r.name, kKindBuiltin, kSlotBuiltin);
    // Only undeclared names are compared with the list of built-in ones, and only if the option is
    // on, so a declaration can claim such a name for the program.
    if (name_builtins_ && r.scope == VarScope::Instance) {
      const auto& known = builtin_variable_names();
      if (std::find(known.begin(), known.end(), r.name) != known.end())
        return record_for(r.name, kKindBuiltin, kSlotBuiltin);
    }
    if (r.scope == VarScope::Global) {
      // The first use takes the next free slot and later uses find it in the map. Globals and
      // instance variables have separate maps, so the same name can have a slot in each.
      auto it = auto_globals.find(r.name);
      int slot = it != auto_globals.end() ? it->second : (auto_globals[r.name] = global_slots.take());
      return record_for(r.name, kKindGlobal, slot);
    }
    auto it = auto_instances.find(r.name);
    int slot = it != auto_instances.end() ? it->second : (auto_instances[r.name] = instance_slots.take());
    return record_for(r.name, kKindInstance, slot);
  };

  // Functions: declared first, then in order of first call.
  std::vector<std::string> func_names = functions_;
  // Filled while the references are assigned. Functions that are declared but not called have no
  // entry in it.
  std::map<std::string, std::vector<ChunkPos>> func_refs;
  for (const auto& b : blocks_)
    for (const auto& r : b.code.references)
      if (r.kind == CodeReference::Kind::Function &&
          std::find(func_names.begin(), func_names.end(), r.name) == func_names.end())
        func_names.push_back(r.name);

  // CODE chunk.
  auto code = std::make_unique<Chunk>("CODE");
  std::vector<size_t> block_base(blocks_.size(), 0);
  std::vector<int> entry_locals(list.size(), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& e = list[i];
    // A stated number wins, even over a larger count found in the block; otherwise the count from
    // the slot pass is used. Both numbers are stored in 16 bits, which the check below protects.
    int locals = e.locals ? *e.locals : block_local_count[e.block];
    int args = e.args ? *e.args : 0;
    if (locals < 0 || locals > 0xFFFF || args < 0 || args > 0xFFFF)
      throw PackageError("code entry '" + e.name + "': locals and args must be 0..65535");
    entry_locals[i] = locals;
  }
  const bool has_code = !blocks_.empty();
  if (has_code) {
    code->u32(static_cast<uint32_t>(list.size()));
    std::vector<size_t> table(list.size());
    for (size_t i = 0; i < list.size(); ++i) table[i] = code->u32(0);
    // In this layout all code blocks come first and the records follow, so several records can
    // point to one block. Each record takes 20 bytes.
    if (v15) {
      for (size_t b = 0; b < blocks_.size(); ++b) {
        code->align(4);
        block_base[b] = code->bytes(blocks_[b].code.bytes.data(), blocks_[b].code.bytes.size());
      }
      code->align(4);
      for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        size_t record = code->string_ref(e.name);
        code->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(record));
        // The length is that of the whole block, also for an extra entry that starts in the
        // middle; e.start tells where it begins.
        code->u32(static_cast<uint32_t>(blocks_[e.block].code.bytes.size()));
        code->u16(static_cast<uint16_t>(entry_locals[i]));
        code->u16(static_cast<uint16_t>(e.args ? *e.args : 0));
        size_t field = code->size();
        // The distance is counted from this very field and is negative, because the code stands
        // before the records. A block at 40 and a field at 112 give -72. Being relative, it needs
        // no fix-up.
        code->i32(static_cast<int32_t>(static_cast<int64_t>(block_base[e.block]) - static_cast<int64_t>(field)));
        code->u32(e.start);
      }
    } else {
      // The older record holds name and length with the bytes directly behind them, and has no
      // room for locals and arguments. Entries and blocks match one to one here, as shared blocks
      // were refused above.
      for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        code->align(4);
        size_t record = code->string_ref(e.name);
        code->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(record));
        code->u32(static_cast<uint32_t>(blocks_[e.block].code.bytes.size()));
        block_base[e.block] = code->bytes(blocks_[e.block].code.bytes.data(), blocks_[e.block].code.bytes.size());
      }
    }
    // Lets other chunks refer to a code entry by Chunk::symbol("code:NAME").
    for (size_t i = 0; i < list.size(); ++i) writer_.define_symbol("code:" + list[i].name, static_cast<uint32_t>(i));
  }

  // Assign every reference to its record or function, in code order.
  for (size_t b = 0; b < blocks_.size(); ++b)
    for (const auto& r : blocks_[b].code.references) {
      // The reference counts from the start of its block, so the block must already have its place
      // in the chunk. The raw pointer stays good when the chunk later moves to the pool and the
      // writer, since only its owner changes.
      ChunkPos pos{code.get(), block_base[b] + r.offset};
      if (r.kind == CodeReference::Kind::Variable)
        resolve(b, r).refs.push_back(pos);
      else
        func_refs[r.name].push_back(pos);
    }

  std::unique_ptr<Chunk> vari, func;
  if (has_code) {
    vari = std::make_unique<Chunk>("VARI");
    if (v15) {
      // The slot counts are read only now, because resolving the references above may still have
      // handed out slots to undeclared names. The third count is the largest number of locals of
      // any entry.
      uint32_t max_locals = 0;
      for (int l : entry_locals) max_locals = std::max(max_locals, static_cast<uint32_t>(l));
      std::array<uint32_t, 3> counts{static_cast<uint32_t>(global_slots.count()),
                                     static_cast<uint32_t>(instance_slots.count()), max_locals};
      if (variable_counts_) counts = *variable_counts_;
      for (uint32_t n : counts) vari->u32(n);
    }
    for (const auto& r : records) {
      vari->string_ref(r.name);
      if (v15) {
        vari->i32(r.kind);
        vari->i32(r.slot);
      }
      vari->u32(static_cast<uint32_t>(r.refs.size()));
      // The count and the first position let the chain be followed from here through the operand
      // words in the code; a variable without references gets 0 for both.
      vari->chain_first(writer_.add_chain(v15 ? ChainKind::VariableCurrent : ChainKind::VariableOld, r.refs));
    }

    func = std::make_unique<Chunk>("FUNC");
    if (v15) func->u32(static_cast<uint32_t>(func_names.size()));
    for (const auto& name : func_names) {
      func->string_ref(name);
      // Looking up a function that is not called creates an empty list, which gives a count of 0
      // and a chain without a first position.
      auto& refs = func_refs[name];
      func->u32(static_cast<uint32_t>(refs.size()));
      func->chain_first(writer_.add_chain(ChainKind::Function, refs));
    }
    if (v15) {
      func->u32(static_cast<uint32_t>(list.size()));
      for (const auto& e : list) {
        // The map is ordered by name, so the pairs are turned round and sorted to list the locals
        // by slot. Entries that share a block each repeat its list.
        std::vector<std::pair<int, std::string>> locals;
        for (const auto& [name, slot] : block_locals[e.block]) locals.emplace_back(slot, name);
        std::sort(locals.begin(), locals.end());
        func->u32(static_cast<uint32_t>(locals.size()));
        func->string_ref(e.name);
        for (const auto& [slot, name] : locals) {
          func->u32(static_cast<uint32_t>(slot));
          func->string_ref(name);
        }
      }
    }
  }

  std::unique_ptr<Chunk> scpt;
  if (!scripts_.empty()) {
    scpt = std::make_unique<Chunk>("SCPT");
    scpt->u32(static_cast<uint32_t>(scripts_.size()));
    std::vector<size_t> table(scripts_.size());
    for (size_t i = 0; i < scripts_.size(); ++i) table[i] = scpt->u32(0);
    for (size_t i = 0; i < scripts_.size(); ++i) {
      const auto& s = scripts_[i];
      // Leaves the table entry at 0 and writes no record.
      if (s.kind == ScriptDecl::Kind::Empty) continue;
      size_t record = scpt->string_ref(s.name);
      scpt->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(record));
      if (s.kind == ScriptDecl::Kind::Code) {
        int index = code_entry_index(s.value);
        if (index < 0) throw PackageError("script '" + s.name + "' names the unknown code entry '" + s.value + "'");
        scpt->u32(static_cast<uint32_t>(index));
      } else {
        scpt->string_ref(s.value);
      }
      // The number is the position in the full list, empty scripts included, so it matches the
      // offset table.
      writer_.define_symbol("script:" + s.name, static_cast<uint32_t>(i));
    }
  }

  std::unique_ptr<Chunk> glob;
  if (!global_init_.empty()) {
    glob = std::make_unique<Chunk>("GLOB");
    glob->u32(static_cast<uint32_t>(global_init_.size()));
    for (const auto& name : global_init_) {
      int index = code_entry_index(name);
      if (index < 0) throw PackageError("global initialiser names the unknown code entry '" + name + "'");
      glob->u32(static_cast<uint32_t>(index));
    }
  }

  std::unique_ptr<Chunk> tmln, objt, room, sprt, font, tpag, txtr, embi, bgnd, shdr;
  std::unique_ptr<Chunk> path = paths_.empty() ? nullptr : build_path_chunk();
  std::unique_ptr<Chunk> sond, audo;
  // The two chunks are made together as soon as there is either a sound or audio data, so one may
  // be written with nothing in it.
  if (!sounds_.empty() || !audio_data_.empty()) {
    sond = build_sound_chunk();
    audo = build_audio_chunk();
  }
  std::unique_ptr<Chunk> agrp = audio_groups_.empty() ? nullptr : build_audio_group_chunk();
  std::unique_ptr<Chunk> extn = extensions_.empty() ? nullptr : build_extension_chunk();
  if (!shaders_.empty()) shdr = build_shader_chunk();
  if (!timelines_.empty()) tmln = build_timeline_chunk();
  if (!backgrounds_.empty()) bgnd = build_background_chunk();
  if (!sprites_.empty()) sprt = build_sprite_chunk();
  if (!fonts_.empty()) font = build_font_chunk();
  if (!texture_page_items_.empty()) tpag = build_texture_page_item_chunk();
  if (!texture_pages_.empty()) txtr = build_texture_chunk();
  if (!embedded_images_.empty()) embi = build_embedded_image_chunk();
  if (!objects_.empty()) objt = build_object_chunk();
  // Writing the rooms hands out instance ids, so it has to come before the general chunk, which
  // records the highest one.
  if (!rooms_.empty()) {
    room = build_room_chunk();
    // The general chunk's last instance id covers the rooms' instances.
    general_.last_instance_id = std::max<uint32_t>(general_.last_instance_id, static_cast<uint32_t>(highest_instance_id_));
  }

  // Built after the other chunks for that reason, though it stands first in the pool and thus in
  // the default order.
  auto gen = std::make_unique<Chunk>(general_.tag);
  write_general_chunk(*gen, version_, general_);

  // Chunk order.
  std::vector<std::unique_ptr<Chunk>> pool;
  // The order of these calls is the default order of the chunks in the file. With an explicit
  // order the pool is only searched by tag.
  pool.push_back(std::move(gen));
  for (auto& c : extra_) pool.push_back(std::move(c));
  extra_.clear();
  if (scpt) pool.push_back(std::move(scpt));
  if (glob) pool.push_back(std::move(glob));
  if (tmln) pool.push_back(std::move(tmln));
  if (bgnd) pool.push_back(std::move(bgnd));
  if (objt) pool.push_back(std::move(objt));
  if (room) pool.push_back(std::move(room));
  if (extn) pool.push_back(std::move(extn));
  if (sprt) pool.push_back(std::move(sprt));
  if (font) pool.push_back(std::move(font));
  if (path) pool.push_back(std::move(path));
  if (sond) pool.push_back(std::move(sond));
  if (agrp) pool.push_back(std::move(agrp));
  if (audo) pool.push_back(std::move(audo));
  // The texture reader rewrites the items: they come first.
  if (tpag) pool.push_back(std::move(tpag));
  if (txtr) pool.push_back(std::move(txtr));
  if (embi) pool.push_back(std::move(embi));
  if (shdr) pool.push_back(std::move(shdr));
  if (has_code) {
    pool.push_back(std::move(code));
    pool.push_back(std::move(vari));
    pool.push_back(std::move(func));
  }
  // Without an explicit order the string chunk goes to the end.
  if (!order_) {
    for (auto& c : pool) writer_.add_chunk(std::move(c));
    writer_.add_string_chunk();
  } else {
    for (const auto& tag : *order_) {
      if (tag == "STRG") {
        writer_.add_string_chunk();
        continue;
      }
      // Chunks already taken have left an empty pointer behind, so naming a tag twice finds a
      // second chunk with that tag or fails. Chunks left in the pool do not get into the package.
      // If the list omits the string chunk, finish() still appends it when there are strings.
      auto it = std::find_if(pool.begin(), pool.end(), [&](const auto& c) { return c && c->tag() == tag; });
      if (it == pool.end()) throw PackageError("chunk order names " + tag + ", which this package does not have");
      writer_.add_chunk(std::move(*it));
    }
    // A left-out code chunk that chains point into is reported by the writer.
  }
  return writer_.finish();
}

}  // namespace tools

namespace tools {

void write_options_chunk(Chunk& c, const OptionsDef& o) {
  // An absent text is stored as a zero offset, which keeps it apart from a text that is present
  // but empty.
  auto text = [&c](const std::optional<std::string>& t) {
    if (t) c.string_ref(*t); else c.u32(0);
  };
  // Both layouts carry the same settings. The new one begins with -1 and keeps all switches in one
  // 64-bit word, while the old one spends a full word on each switch and mixes them with the other
  // values in a fixed order.
  if (o.new_layout) {
    c.i32(-1);
    c.u32(o.layout_version);
    c.u64(o.flags);
    for (uint32_t v : {o.value_a, o.window_colour, o.colour_depth, o.resolution, o.frequency, o.value_b, o.value_c})
      c.u32(v);
    c.zeros(8);
    text(o.text);
    c.u32(o.value_d);
  } else {
    // Writes one bit of the flags as a word of 0 or 1. With flags of 0x21 the words for switches 0
    // and 5 become 1. The order of the calls below is the file layout, so they must not be
    // regrouped by bit number.
    auto sw = [&](int bit) { c.u32(static_cast<uint32_t>((o.flags >> bit) & 1)); };
    sw(0); sw(1); sw(2); sw(3); sw(4);       // 0x00..0x10
    c.u32(o.value_a);                        // 0x14
    sw(5); sw(6);                            // 0x18, 0x1C
    c.u32(o.window_colour);                  // 0x20
    sw(7);                                   // 0x24
    c.u32(o.colour_depth); c.u32(o.resolution); c.u32(o.frequency);  // 0x28..0x30
    sw(8);                                   // 0x34
    c.u32(o.value_b);                        // 0x38
    sw(9); sw(10); sw(11); sw(12); sw(13); sw(14);  // 0x3C..0x50
    c.u32(o.value_c);                        // 0x54
    sw(15); sw(16);                          // 0x58, 0x5C
    c.zeros(8);                              // 0x60
    text(o.text);                            // 0x68
    sw(17);                                  // 0x6C
    c.u32(o.value_d);                        // 0x70
    sw(18);                                  // 0x74
    // Stands in the place between switches 18 and 20. Bit 19 is not written in this layout, so
    // setting it has no effect here.
    c.u32(0);                                // 0x78
    sw(20); sw(21); sw(22); sw(23);          // 0x7C..0x88
  }
  // The constants follow in the same form after either layout.
  c.u32(static_cast<uint32_t>(o.constants.size()));
  for (const auto& [name, value] : o.constants) {
    c.string_ref(name);
    c.string_ref(value);
  }
}

void write_language_chunk(Chunk& c, const LanguageDef& t) {
  c.u32(0);
  c.u32(static_cast<uint32_t>(t.languages.size()));
  c.u32(static_cast<uint32_t>(t.keys.size()));
  for (const auto& key : t.keys) c.string_ref(key);
  for (const auto& language : t.languages) {
    // Texts belong to keys by position alone and no count is stored per language, so a list of
    // another length would shift everything behind it.
    if (language.texts.size() != t.keys.size())
      throw PackageError("language '" + language.name + "' has " + std::to_string(language.texts.size()) +
                         " texts for " + std::to_string(t.keys.size()) + " keys");
    c.string_ref(language.name);
    c.string_ref(language.region);
    for (const auto& text : language.texts) c.string_ref(text);
  }
}

// The chunk is added like any extra chunk, so by default it follows the general chunk in the order
// of the calls. Each call adds another one. The same holds for add_languages() below.
void GamePackageBuilder::add_options(const OptionsDef& options) { write_options_chunk(add_chunk("OPTN"), options); }

void GamePackageBuilder::add_languages(const LanguageDef& table) { write_language_chunk(add_chunk("LANG"), table); }

// Combines each byte with a value that depends only on its position: 0x5B for the first, 0x7A for
// the second, and so on modulo 256. Since this is an exclusive or, running it a second time
// restores the text. It works in place and keeps the length.
void scramble_skeleton_text(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) bytes[i] ^= static_cast<uint8_t>((i * 31 + 0x5B) & 0xFF);
}

// The list is built on the first call and kept for the life of the program, so the reference may
// be stored. build() uses it to recognise undeclared instance variables as built-in; a name
// missing here would get an ordinary instance slot instead.
const std::vector<std::string>& builtin_variable_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {
        "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed",
        "friction", "gravity", "gravity_direction", "object_index", "id", "alarm", "solid", "visible",
        "persistent", "depth", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom", "sprite_index",
        "image_index", "image_single", "image_number", "sprite_width", "sprite_height", "sprite_xoffset",
        "sprite_yoffset", "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend",
        "image_speed", "mask_index", "path_index", "path_position", "path_positionprevious", "path_speed",
        "path_scale", "path_orientation", "path_endaction", "timeline_index", "timeline_position",
        "timeline_speed", "timeline_running", "timeline_loop", "async_load", "event_data", "iap_data",
        "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
        "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
        "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
        "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
        "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y",
        "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "layer",
        "argument_relative", "argument"};
    // Adds argument0 to argument15, which stand beside the plain "argument" in the list above.
    for (int i = 0; i < 16; ++i) n.push_back("argument" + std::to_string(i));
    for (const char* name : {"argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined"})
      n.push_back(name);
    return n;
  }();
  return names;
}

}  // namespace tools
