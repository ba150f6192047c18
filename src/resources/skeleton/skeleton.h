// The posed skeleton, animations applied to it, the animation state with its
// tracks and mixing, and the bounding polygons of a pose.
#pragma once

#include "resources/skeleton/skeleton_data.h"

namespace skeleton {

struct Bone {
  const BoneData* data = nullptr;
  int32_t parent = -1;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  float appliedRotation = 0;
  // World transform: a point (px, py) of the bone goes to
  // (a px + b py + worldX, c px + d py + worldY).
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
  float worldSignX = 1, worldSignY = 1;
};

struct Slot {
  const SlotData* data = nullptr;
  int32_t bone = 0;
  Colour colour, dark;
  const Attachment* attachment = nullptr;
  std::vector<float> deform;  // empty: the attachment's own vertices
};

class Skeleton {
 public:
  explicit Skeleton(const SkeletonData* data);

  const SkeletonData* data;
  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::vector<int32_t> drawOrder;
  const Skin* skin = nullptr;
  Colour colour;
  float x = 0, y = 0;
  bool flipX = false, flipY = false;
  // Screen y grows downwards: world y values change sign before placing.
  bool yDown = false;

  void UpdateWorldTransform();
  void SetToSetupPose() { SetBonesToSetupPose(), SetSlotsToSetupPose(); }
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  // A skin by name; false (and nothing changes) when no skin has it.
  bool SetSkin(const std::string& name);
  void SetSkin(const Skin* newSkin);
  // The attachment stored under the key for the slot: the current skin, then
  // the default skin.
  const Attachment* GetAttachment(int32_t slot, const std::string& key) const;
  void SetAttachment(int32_t slot, const Attachment* attachment);
  int32_t FindBone(const std::string& name) const { return data->FindBone(name); }
  int32_t FindSlot(const std::string& name) const { return data->FindSlot(name); }
};

// The world vertices of a region attachment on its slot's bone: BL, UL, UR,
// BR, x then y.
void Region_WorldVertices(const Attachment& a, const Bone& bone, float out[8]);
// The world vertices of a mesh or bounding box: 2 per vertex.
void Vertices_World(const Attachment& a, const Skeleton& skeleton, const Slot& slot, std::vector<float>* out);

// Applies an animation at `time` (events between lastTime and time appended
// to events when given) blending every property by alpha.
void Animation_Apply(const Animation& animation, Skeleton& skeleton, float lastTime, float time, bool loop,
                     std::vector<Event>* events, float alpha);

struct AnimationStateData {
  explicit AnimationStateData(const SkeletonData* d) : data(d) {}
  const SkeletonData* data;
  std::map<std::pair<const Animation*, const Animation*>, float> mixes;
  void SetMix(const Animation* from, const Animation* to, float duration) { mixes[{from, to}] = duration; }
  float GetMix(const Animation* from, const Animation* to) const {
    auto it = mixes.find({from, to});
    return it == mixes.end() ? 0.0f : it->second;
  }
};

struct TrackEntry {
  const Animation* animation = nullptr;
  bool loop = true;
  float time = 0, lastTime = -1;
  std::unique_ptr<TrackEntry> mixingFrom;
  float mixTime = 0, mixDuration = 0;
};

class AnimationState {
 public:
  explicit AnimationState(const AnimationStateData* d) : data(d) {}
  const AnimationStateData* data;
  std::vector<std::unique_ptr<TrackEntry>> tracks;
  // Keyed events as they fire: the track index and the event.
  std::function<void(int32_t track, const Event& event)> listener;

  TrackEntry* SetAnimation(int32_t track, const Animation* animation, bool loop);
  void ClearTrack(int32_t track);
  TrackEntry* Current(int32_t track) const {
    return track >= 0 && (size_t)track < tracks.size() ? tracks[(size_t)track].get() : nullptr;
  }
  void Update(float delta);
  void Apply(Skeleton& skeleton);
};

class SkeletonBounds {
 public:
  std::vector<std::vector<float>> polygons;  // x, y pairs
  std::vector<const Attachment*> boxes;      // the attachment of each polygon
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // The polygons of every slot showing a bounding box, in slot order.
  void Update(const Skeleton& skeleton, bool withBox);
  // Even-odd rule over one polygon.
  static bool PolygonContains(const std::vector<float>& polygon, float x, float y);
  static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);
  // The first polygon containing the point, or -1.
  int32_t ContainsPoint(float x, float y) const;
  int32_t IntersectsSegment(float x1, float y1, float x2, float y2) const;
};

}  // namespace skeleton
