// The path chunk of GamePackageBuilder.
#include "package_writer.h"

namespace tools {

int GamePackageBuilder::add_path(PathDef path) {
  paths_.push_back(std::move(path));
  return static_cast<int>(paths_.size() - 1);
}

int GamePackageBuilder::add_empty_path() {
  paths_.push_back(std::nullopt);
  return static_cast<int>(paths_.size() - 1);
}

// Count, record offsets, then each record: name offset, kind, closed,
// precision, point count and the points {x, y, speed}.
std::unique_ptr<Chunk> GamePackageBuilder::build_path_chunk() {
  auto c = std::make_unique<Chunk>("PATH");
  c->u32(static_cast<uint32_t>(paths_.size()));
  std::vector<size_t> table(paths_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (!paths_[i]) continue;
    const PathDef& p = *paths_[i];
    if (p.name.empty()) throw PackageError("path " + std::to_string(i) + " has no name");
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->string_ref(p.name);
    c->u32(static_cast<uint32_t>(p.kind));
    c->u32(p.closed ? 1u : 0u);
    c->u32(static_cast<uint32_t>(p.precision));
    c->u32(static_cast<uint32_t>(p.points.size()));
    for (const PathPointDef& point : p.points) {
      c->f32(point.x);
      c->f32(point.y);
      c->f32(point.speed);
    }
  }
  return c;
}

}  // namespace tools
