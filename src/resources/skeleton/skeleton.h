// The posed skeleton, animations applied to it, the animation state with its
// tracks and mixing, and the bounding polygons of a pose.
#pragma once

#include <array>

#include "resources/skeleton/skeleton_data.h"

namespace skeleton {

struct Bone {
  const BoneData* data = nullptr;
  int32_t parent = -1;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  // The local values the last world-transform update used ("applied"):
  // constraints change these, never the animated ones above.
  float ax = 0, ay = 0, appliedRotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
  // False once a constraint has changed the world transform directly: the
  // applied values are then worked back from it before use.
  bool appliedValid = true;
  bool active = true;  // false for a skin-required bone the skin does not list
  bool sorted = false;  // while the update order is built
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

struct IkConstraint {
  const IkConstraintData* data = nullptr;
  float mix = 1, softness = 0;
  int32_t bendDirection = 1;
  bool compress = false, stretch = false;
  bool active = true;
};

struct TransformConstraint {
  const TransformConstraintData* data = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  bool active = true;
};

struct PathConstraint {
  const PathConstraintData* data = nullptr;
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
  bool active = true;
};

class Skeleton {
 public:
  explicit Skeleton(const SkeletonData* data);

  const SkeletonData* data;
  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::vector<int32_t> drawOrder;
  std::vector<IkConstraint> ik;
  std::vector<TransformConstraint> transforms;
  std::vector<PathConstraint> paths;
  const Skin* skin = nullptr;
  Colour colour;
  float x = 0, y = 0;
  bool flipX = false, flipY = false;
  // Screen y grows downwards: world y values change sign before placing.
  bool yDown = false;

  // Bones and constraints in the update order: each constraint after the
  // bones it reads, before the bones it changes. Remade on a skin change.
  void UpdateCache();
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

 private:
  enum class Step : uint8_t { Bone, Ik, Transform, Path };
  std::vector<std::pair<Step, int32_t>> cache_;
  std::vector<int32_t> cacheReset_;  // bones whose applied values restart from local each update
  std::vector<std::vector<int32_t>> children_;
  std::vector<uint8_t> inCache_;  // per bone: added to cache_
  std::vector<int32_t> scratch_;
  void SortBone(int32_t bone);
  void SortReset(int32_t parent);
  void SortPathBones(const Attachment* attachment, int32_t slotBone);
};

// A bone's world transform from the local values given (which become its
// applied values), its parent's world transform and its inheritance mode.
void Bone_UpdateWorld(Bone& bone, const Bone* parent, float x, float y, float rotation, float scaleX, float scaleY,
                      float shearX, float shearY);
// The applied local values worked back from the world transform.
void Bone_UpdateApplied(Bone& bone, const Bone* parent);
// Constraint solvers (skeleton_constraints.cpp), in skeleton space.
void Ik_Apply(Skeleton& skeleton, const IkConstraint& constraint);
void Ik_ApplyOne(Skeleton& skeleton, Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                 float alpha);
void Ik_ApplyTwo(Skeleton& skeleton, Bone& parent, Bone& child, float targetX, float targetY, int32_t bendDirection,
                 bool stretch, float softness, float alpha);
void Transform_Apply(Skeleton& skeleton, const TransformConstraint& constraint);
void Path_Apply(Skeleton& skeleton, const PathConstraint& constraint);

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

// Clipping by a clipping attachment's world polygon, from its slot to its
// end slot in draw order.
class SkeletonClipper {
 public:
  // Takes the polygon (x, y pairs, either winding) and cuts it into
  // counter-clockwise triangles; a self-crossing polygon keeps the ears found.
  void Start(const std::vector<float>& polygon, int32_t endSlot);
  void End();
  bool Active() const { return active_; }
  int32_t EndSlot() const { return end_; }
  // The triangles (vertex indexes into xy and uvs, 3 each) cut to the
  // polygon: out gets x, y, u, v for each kept vertex, 3 vertices a triangle.
  void ClipTriangles(const std::vector<float>& xy, const float* uvs, const uint16_t* triangles, size_t count,
                     std::vector<float>* out) const;
  const std::vector<std::array<float, 6>>& Triangles() const { return triangles_; }

 private:
  bool active_ = false;
  int32_t end_ = -1;
  std::vector<std::array<float, 6>> triangles_;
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
