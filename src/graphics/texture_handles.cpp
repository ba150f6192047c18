#include "graphics/texture_handles.h"

#include <climits>
#include <cstddef>
#include <unordered_map>
#include <vector>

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
