// The shader chunk of GamePackageBuilder.
#include "package_writer.h"

namespace tools {

// The returned index is also the shader's slot in the chunk's offset table, so the order of calls
// fixes the numbering.
int GamePackageBuilder::add_shader(ShaderDef shader) {
  shaders_.push_back(std::move(shader));
  return static_cast<int>(shaders_.size() - 1);
}

// Reserves an index without a record: build_shader_chunk skips the slot and its offset word stays
// 0.
int GamePackageBuilder::add_empty_shader() {
  shaders_.push_back(std::nullopt);
  return static_cast<int>(shaders_.size() - 1);
}

// Count, record offsets, then each record followed by its blobs (4-aligned).
std::unique_ptr<Chunk> GamePackageBuilder::build_shader_chunk() {
  auto c = std::make_unique<Chunk>("SHDR");
  c->u32(static_cast<uint32_t>(shaders_.size()));
  std::vector<size_t> table(shaders_.size());
  for (auto& t : table) t = c->u32(0);
  auto text = [&](const std::optional<std::string>& value) {
    if (value)
      c->string_ref(*value);
    else
      c->u32(0);
  };
  for (size_t i = 0; i < shaders_.size(); ++i) {
    if (!shaders_[i]) continue;
    const ShaderDef& s = *shaders_[i];
    const std::string where = "shader '" + s.name + "'";
    // Version 1 carries 4 blobs and version 2 or above 6; no version, or one below 1, carries
    // none.
    const size_t blob_count = !s.version ? 0 : *s.version >= 2 ? 6 : *s.version >= 1 ? 4 : 0;
    // A filled blob the version has no room for is an error, not silently dropped: with version 1,
    // data in blobs[4] reports that blob 5 needs version 2.
    for (size_t b = blob_count; b < s.blobs.size(); ++b)
      if (!s.blobs[b].empty())
        throw PackageError(where + ": blob " + std::to_string(b + 1) + " needs version " + (b < 4 ? "1" : "2"));
    if ((s.type & 0x80000000u) != 0) throw PackageError(where + ": the type is 31 bits (bit 31 marks the version)");
    // Takes the chunk's current size as the record's start, so it has to run before the name is
    // written.
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    text(s.name.empty() ? std::nullopt : std::optional<std::string>(s.name));
    // Bit 31 tells the reader that a version word follows the attributes, which is why the type
    // itself may not use it.
    c->u32(s.type | (s.version ? 0x80000000u : 0u));
    for (const auto& source : s.sources) text(source);
    c->u32(static_cast<uint32_t>(s.attributes.size()));
    for (const auto& attribute : s.attributes) text(attribute);
    if (!s.version) continue;
    c->u32(*s.version);
    // Version 1: four {offset, size}; version 2 adds two {offset, size} whose
    // sizes the runtime does not read.
    std::vector<size_t> offsets(blob_count);
    // Blob sizes are known here but positions are not, so each offset starts as 0 and is patched
    // below. An empty blob keeps offset 0 and size 0.
    for (size_t b = 0; b < blob_count; ++b) {
      offsets[b] = c->u32(0);
      c->u32(static_cast<uint32_t>(s.blobs[b].size()));
    }
    for (size_t b = 0; b < blob_count; ++b) {
      if (s.blobs[b].empty()) continue;
      // Aligning comes first so that the recorded offset is the blob's first byte and not the
      // padding before it.
      c->align(4);
      c->add_fixup(Chunk::FixupKind::SelfOffset, offsets[b], {}, static_cast<int64_t>(c->size()));
      c->bytes(s.blobs[b].data(), s.blobs[b].size());
    }
    c->align(4);
  }
  return c;
}

}  // namespace tools
