// Skeleton-animated sprites read from files: a ".json" skeleton with its
// atlas beside it. Adding a sprite from a ".json" name asks here first; when
// the skeleton is not usable the file is decoded as an image instead.
#pragma once

// Whether the skeleton file and its atlas make a usable skeleton sprite.
bool SkeletonSprite_IsUsableFile(const char* path);
