#include "graphics/texture_handles.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "graphics/texture_table.h"

namespace {

// Handle h names s_Items[h - base]; a forgotten handle's slot holds null and
// is not given out again, so an old handle never names a newer item while
// the package that gave it out is loaded.
std::vector<TPageEntry*> s_Items;
std::unordered_map<const TPageEntry*, int32_t> s_Handles;

}  // namespace

int32_t TextureItem_Handle(TPageEntry* item) {
  if (item == nullptr) return -1;
  const auto found = s_Handles.find(item);
  if (found != s_Handles.end()) return found->second;
  // Handles stay within the positive int32 range; past it an item gets none.
  if (s_Items.size() >= (size_t)(INT32_MAX - kTextureItemHandleBase)) return -1;
  const int32_t handle = kTextureItemHandleBase + (int32_t)s_Items.size();
  s_Items.push_back(item);
  s_Handles.emplace(item, handle);
  return handle;
}

TPageEntry* TextureItem_FromHandle(int32_t value) {
  if (!TextureItem_IsHandleValue(value)) return nullptr;
  const size_t index = (size_t)(value - kTextureItemHandleBase);
  return index < s_Items.size() ? s_Items[index] : nullptr;
}

void TextureItem_ForgetHandle(const TPageEntry* item) {
  const auto found = s_Handles.find(item);
  if (found == s_Handles.end()) return;
  s_Items[(size_t)(found->second - kTextureItemHandleBase)] = nullptr;
  s_Handles.erase(found);
}

void TextureItem_ForgetAllHandles() {
  s_Items.clear();
  s_Handles.clear();
}

void TextureItem_UVs(const TPageEntry* item, double out[8]) {
  const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  std::copy(whole, whole + 8, out);
  const TextureEntry* page = item != nullptr ? GR_Texture_GetEntry(item->texturePage) : nullptr;
  if (page == nullptr) return;
  // The page's reciprocals, in single precision as the quads use them.
  const float iw = page->inverseWidth, ih = page->inverseHeight;
  out[0] = (float)item->sourceX * iw;
  out[1] = (float)item->sourceY * ih;
  out[2] = (float)(item->sourceX + item->targetWidth) * iw;
  out[3] = (float)(item->sourceY + item->targetHeight) * ih;
  out[4] = item->targetX;
  out[5] = item->targetY;
  if (item->boundingWidth != 0) out[6] = (double)item->sourceWidth / item->boundingWidth;
  if (item->boundingHeight != 0) out[7] = (double)item->sourceHeight / item->boundingHeight;
}
