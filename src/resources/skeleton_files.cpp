// Skeleton sprites from ".json" and ".atlas" files.
#include "resources/skeleton_files.h"

#include "resources/skeleton_sprite.h"

std::unique_ptr<CSkeletonSprite> SkeletonSprite_LoadFile(const char* path) {
  if (path == nullptr) return nullptr;
  auto sprite = std::make_unique<CSkeletonSprite>();
  std::string error;
  if (!sprite->LoadFromFile(path, &error)) return nullptr;
  return sprite;
}

bool SkeletonSprite_IsUsableFile(const char* path) { return SkeletonSprite_LoadFile(path) != nullptr; }
