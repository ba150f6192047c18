// Skeleton files, not built yet: no skeleton file is usable and nothing is
// read here; a ".json" sprite file is then decoded as an image.
#include "resources/skeleton_files.h"

bool SkeletonSprite_IsUsableFile(const char*) { return false; }
