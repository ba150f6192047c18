// The sound chunk and the sound data chunk of GamePackageBuilder.
#include "package_writer.h"

namespace tools {

int GamePackageBuilder::add_sound(SoundDef sound) {
  sounds_.push_back(std::move(sound));
  return static_cast<int>(sounds_.size() - 1);
}

int GamePackageBuilder::add_empty_sound() {
  sounds_.push_back(std::nullopt);
  return static_cast<int>(sounds_.size() - 1);
}

int GamePackageBuilder::add_audio_data(std::vector<uint8_t> bytes) {
  audio_data_.push_back(std::move(bytes));
  return static_cast<int>(audio_data_.size() - 1);
}

// Count, record offsets, then each record's nine words: name, kind,
// extension (0 for none), file name, effects, volume, pan, group or preload
// flag, sound data index.
std::unique_ptr<Chunk> GamePackageBuilder::build_sound_chunk() {
  auto c = std::make_unique<Chunk>("SOND");
  c->u32(static_cast<uint32_t>(sounds_.size()));
  std::vector<size_t> table(sounds_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < sounds_.size(); ++i) {
    if (!sounds_[i]) continue;
    const SoundDef& s = *sounds_[i];
    if (s.name.empty()) throw PackageError("sound " + std::to_string(i) + " has no name");
    // A sound of another audio group names an entry of that group's file.
    const bool inPackage = audio_groups_.empty() || s.group_or_preload == 0;
    if (inPackage && s.audio >= static_cast<int32_t>(audio_data_.size())) {
      throw PackageError("sound " + s.name + " names sound data " + std::to_string(s.audio) + ", past the " +
                         std::to_string(audio_data_.size()) + " entries");
    }
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->string_ref(s.name);
    c->i32(s.kind);
    if (s.extension.empty()) {
      c->u32(0);
    } else {
      c->string_ref(s.extension);
    }
    c->string_ref(s.file.empty() ? s.name : s.file);
    c->i32(s.effects);
    c->f32(s.volume);
    c->f32(s.pan);
    c->i32(s.group_or_preload);
    c->i32(s.audio);
  }
  return c;
}

// Count, entry offsets, then each entry on a 4-byte boundary: its byte count
// and the file's bytes.
std::unique_ptr<Chunk> GamePackageBuilder::build_audio_chunk() {
  auto c = std::make_unique<Chunk>("AUDO");
  c->u32(static_cast<uint32_t>(audio_data_.size()));
  std::vector<size_t> table(audio_data_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < audio_data_.size(); ++i) {
    c->align(4);
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->u32(static_cast<uint32_t>(audio_data_[i].size()));
    c->bytes(audio_data_[i].data(), audio_data_[i].size());
  }
  return c;
}

int GamePackageBuilder::add_audio_group(std::string name) {
  audio_groups_.push_back(std::move(name));
  return static_cast<int>(audio_groups_.size() - 1);
}

// Count, entry offsets, then each entry's one word: its name's offset.
std::unique_ptr<Chunk> GamePackageBuilder::build_audio_group_chunk() {
  auto c = std::make_unique<Chunk>("AGRP");
  c->u32(static_cast<uint32_t>(audio_groups_.size()));
  std::vector<size_t> table(audio_groups_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < audio_groups_.size(); ++i) {
    if (audio_groups_[i].empty()) throw PackageError("audio group " + std::to_string(i) + " has no name");
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->string_ref(audio_groups_[i]);
  }
  return c;
}

std::vector<uint8_t> GamePackageBuilder::audio_group_file(const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> out;
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto set = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  out.insert(out.end(), {'F', 'O', 'R', 'M'});
  put(0);
  out.insert(out.end(), {'A', 'U', 'D', 'O'});
  put(0);
  put(static_cast<uint32_t>(entries.size()));
  const size_t table = out.size();
  for (size_t i = 0; i < entries.size(); ++i) put(0);
  for (size_t i = 0; i < entries.size(); ++i) {
    while (out.size() % 4) out.push_back(0);
    set(table + 4 * i, static_cast<uint32_t>(out.size()));
    put(static_cast<uint32_t>(entries[i].size()));
    out.insert(out.end(), entries[i].begin(), entries[i].end());
  }
  set(4, static_cast<uint32_t>(out.size() - 8));
  set(12, static_cast<uint32_t>(out.size() - 16));
  return out;
}

}  // namespace tools
