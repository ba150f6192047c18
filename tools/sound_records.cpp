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

namespace {

// Count, entry offsets, then each entry on a 4-byte boundary: its byte count
// and the file's bytes. The chunk ends on a boundary too, so the chunk after
// it (the code chunk among them, whose instructions the loader wants on
// multiples of four) stays aligned whatever the files' sizes.
std::unique_ptr<Chunk> audio_chunk(const std::vector<std::vector<uint8_t>>& entries) {
  auto c = std::make_unique<Chunk>("AUDO");
  c->u32(static_cast<uint32_t>(entries.size()));
  std::vector<size_t> table(entries.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < entries.size(); ++i) {
    c->align(4);
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->u32(static_cast<uint32_t>(entries[i].size()));
    c->bytes(entries[i].data(), entries[i].size());
  }
  c->align(4);
  return c;
}

}  // namespace

std::unique_ptr<Chunk> GamePackageBuilder::build_audio_chunk() { return audio_chunk(audio_data_); }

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

// The group file is framed like a package holding only the sound data chunk.
std::vector<uint8_t> GamePackageBuilder::audio_group_file(const std::vector<std::vector<uint8_t>>& entries) {
  PackageWriter writer;
  writer.add_chunk(audio_chunk(entries));
  return writer.finish();
}

}  // namespace tools
