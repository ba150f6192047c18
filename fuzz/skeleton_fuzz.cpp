// A skeleton sprite's texts: the atlas, then a zero byte, then the skeleton
// JSON read against that atlas (a text without a zero byte is tried as
// both). An atlas read is refused for a page without a size or a region
// outside its page; skeleton data is refused for what it cannot hold. What
// is read is then posed: every animation applied at a few times, the world
// transform, the vertices and bounds of every slot, as a drawing step does.
// Nothing reads outside the texts or fails a sanitizer check.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "resources/skeleton/skeleton.h"
#include "resources/skeleton/skeleton_data.h"

using namespace skeleton;

namespace {

void Pose(const SkeletonData& data) {
  Skeleton pose(&data);
  pose.SetToSetupPose();
  pose.UpdateWorldTransform();
  std::vector<Event> events;
  for (const Animation& animation : data.animations) {
    for (float time : {0.0f, 0.25f, 1.0f, 10.5f}) {
      Animation_Apply(animation, pose, time - 0.25f, time, true, &events, 1.0f);
      pose.UpdateWorldTransform();
    }
    if (events.size() > 4096) events.clear();
  }
  std::vector<float> vertices;
  for (const Slot& slot : pose.slots) {
    if (slot.attachment == nullptr) continue;
    vertices.clear();
    Vertices_World(*slot.attachment, pose, slot, &vertices);
  }
  SkeletonBounds bounds;
  bounds.Update(pose, true);
  // Two tracks mixing, as the sprite's animation state runs them.
  if (!data.animations.empty()) {
    AnimationStateData mixes(&data);
    mixes.SetMix(&data.animations.front(), &data.animations.back(), 0.5f);
    AnimationState state(&mixes);
    state.SetAnimation(0, &data.animations.front(), true);
    state.Update(0.3f);
    state.Apply(pose);
    state.SetAnimation(0, &data.animations.back(), false);
    state.Update(0.3f);
    state.Apply(pose);
    pose.UpdateWorldTransform();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InitRuntime();
  if (size > (1u << 22)) return 0;
  const std::string all((const char*)data, size);
  const size_t zero = all.find('\0');
  const std::string atlasText = zero == std::string::npos ? all : all.substr(0, zero);
  const std::string json = zero == std::string::npos ? all : all.substr(zero + 1);
  Atlas atlas;
  std::string error;
  // The page's image is not read here: a page without a size line gets one.
  const PageLoader loader = [](AtlasPage& page, const std::string&) {
    if (page.width <= 0 || page.height <= 0) page.width = 256, page.height = 128;
  };
  if (!Atlas_Read(atlasText.data(), atlasText.size(), "fuzz/", loader, &atlas, &error)) {
    fuzz::NoteRefusal("the atlas: " + error);
    atlas = Atlas{};
  }
  std::unique_ptr<SkeletonData> skeleton = SkeletonData_Read(json.data(), json.size(), atlas, &error);
  if (skeleton != nullptr) {
    Pose(*skeleton);
  } else {
    fuzz::NoteRefusal("the skeleton data: " + error);
  }
  fuzz::TakeErrors();
  return 0;
}
