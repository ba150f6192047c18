// Skeleton-animated sprites read from files: a ".json" skeleton with its
// atlas beside it. Adding a sprite from a ".json" name asks here first; when
// the skeleton is not usable the file is decoded as an image instead.
#pragma once

#include <memory>

class CSkeletonSprite;

// Whether the skeleton file and its atlas make a usable skeleton sprite.
bool SkeletonSprite_IsUsableFile(const char* path);
// The skeleton sprite of a ".json" path and the ".atlas" beside it (the save
// area first, then the game's files); null when either is missing or
// damaged (the reason is reported as a warning: on the debug console and,
// headless, where the game's problems go).
std::unique_ptr<CSkeletonSprite> SkeletonSprite_LoadFile(const char* path);
