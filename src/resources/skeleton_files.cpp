// Skeleton sprites from ".json" and ".atlas" files.
#include "resources/skeleton_files.h"

#include "core/console.h"
#include "core/crt_compat.h"
#include "resources/skeleton_sprite.h"

std::unique_ptr<CSkeletonSprite> SkeletonSprite_LoadFile(const char* path) {
  if (path == nullptr) return nullptr;
  auto sprite = std::make_unique<CSkeletonSprite>();
  std::string error;
  if (!sprite->LoadFromFile(path, &error)) {
    // The sprite is refused (sprite_add answers -1): whoever runs the game is
    // told why, headless too.
    Console_ReportWarning(
        Crt_Format("Error: the skeleton sprite %s was not loaded: %s\n", path, error.empty() ? "damaged" : error.c_str())
            .c_str());
    return nullptr;
  }
  return sprite;
}

bool SkeletonSprite_IsUsableFile(const char* path) { return SkeletonSprite_LoadFile(path) != nullptr; }
