// Skeleton sprites (sprites of type 2): CSkeletonSprite holds a sprite's
// skeleton data and atlas, read from the sprite's package body or from a
// ".json" file with its ".atlas" beside it; CSkeletonInstance is one
// instance's posed skeleton, its animation tracks and its bounding polygons,
// with posing per frame, drawing through the vertex batch, animation events,
// attachments made from sprite frames, bone values through maps, bounds
// queries and collision tests. The game layer fills the hooks: the steps per
// second, the instance being drawn, its skeleton state and its events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resources/skeleton/skeleton.h"

class CSprite;
class CSkeletonInstance;

// What the skeleton code asks of the game.
struct SkeletonHostHooks {
  // Steps per second: the frame timer's rate in newer packages, else the
  // room's speed, else 30.
  double (*framesPerSecond)() = nullptr;
  // The instance whose drawing runs, or null.
  void* (*currentDrawInstance)() = nullptr;
  // An instance's skeleton state, made on first use; null when its sprite is
  // not a skeleton sprite.
  CSkeletonInstance* (*instanceSkeleton)(void* instance) = nullptr;
  // Runs an instance's "other" event of that number.
  void (*performOtherEvent)(void* instance, int32_t number) = nullptr;
};
void SkeletonSprite_SetHooks(const SkeletonHostHooks& hooks);
const SkeletonHostHooks& SkeletonSprite_Hooks();

// Other-event numbers of the skeleton's events.
constexpr int32_t kSkeletonAnimationUpdateEvent = 58;
constexpr int32_t kSkeletonAnimationEvent = 59;

// The map id scripts see as event_data while an animation or gesture event
// is performed; -1 outside one.
extern int32_t g_EventDataMap;

// The frame count a skeleton sprite reports.
constexpr int32_t kSkeletonSpriteFrameCount = 0x7FFFFFFF;

// The byte-wise scrambling of the skeleton and atlas texts in a package: byte
// i of a text is stored XOR-ed with (i * 31 + 0x5B) & 0xFF. Applying it
// twice gives the text back.
void SkeletonText_Scramble(uint8_t* bytes, size_t length);

class CSkeletonSprite {
 public:
  CSkeletonSprite() = default;
  ~CSkeletonSprite() { Free(); }
  CSkeletonSprite(const CSkeletonSprite&) = delete;
  CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

  // The body of a sprite record after its skipped word: five words (skeleton
  // text length, atlas text length, image length, page width, page height)
  // and the bytes they measure, which must lie inside `size`.
  bool LoadFromPackage(const uint8_t* body, size_t size, std::string* error);
  // A ".json" path: reads "<folder><base>.atlas" and "<folder><base>.json"
  // through the file layer (the save area first, then the game's files).
  bool LoadFromFile(const char* path, std::string* error);
  bool IsValid() const { return data != nullptr && atlas != nullptr; }
  void Free();

  // Appends names to a list / slot maps to a list (the list must exist).
  void AnimationList(int32_t list) const;
  void SkinList(int32_t list) const;
  void SlotData(int32_t list) const;

  void Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale, float yscale,
            float angle, uint32_t colour, float alpha, void* instance);
  void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                float angle, uint32_t colour, float alpha);
  void DrawInstance(const CSkeletonInstance& state, const char* animation, const char* skin, double frame, float x,
                    float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
  void DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale, float yscale, float angle);
  // The drawing of a skeleton sprite by the sprite drawing entry points.
  void DrawForInstance(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                       float alpha);

  std::unique_ptr<skeleton::Atlas> atlas;
  std::unique_ptr<skeleton::SkeletonData> data;
  std::string name;  // for messages

 private:
  bool Build(const char* json, size_t jsonLength, const char* atlasText, size_t atlasLength, const std::string& folder,
             const uint8_t* pageImage, size_t pageImageLength, int32_t pageWidth, int32_t pageHeight,
             std::string* error);
};

class CSkeletonInstance {
 public:
  explicit CSkeletonInstance(const CSkeletonSprite* sprite);
  CSkeletonInstance(const CSkeletonInstance&) = delete;
  CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

  void Init(const skeleton::SkeletonData* data);
  void CopyFrom(const CSkeletonInstance& source);
  void Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle, void* instance);
  void DrawAttachments(uint32_t colour, float alpha) const;
  void DrawCollisionBoxes() const;

  int32_t GetFrameCount(int32_t track) const;
  double GetFrame(int32_t track) const;
  void SetFrame(int32_t track, double frame);
  void SetAnimation(const char* name, int32_t track);
  void SetMainAnimation(const char* name) { SetAnimation(name, 0); }
  void ClearTrack(int32_t track);
  void SetMix(const char* from, const char* to, float duration);
  void SetSkin(const char* name);
  void SetAttachment(const char* slot, const char* attachment, bool spriteMadeOnly);
  std::string GetAnimationName(int32_t track) const;
  std::string GetSkinName() const;
  std::string GetAttachmentName(const char* slot) const;
  double GetAnimationDuration(const char* name) const;
  int32_t GetAnimationFrames(const char* name) const;

  // Attachments, bones and bounds.
  const char* FindAttachment(const char* slot, const char* attachment) const;
  bool CreateAttachmentFromSprite(const char* name, CSprite* sprite, int32_t frame, float x, float y, float xscale,
                                  float yscale, float rotation);
  bool GetBoneData(const char* bone, int32_t map) const;
  bool GetBoneState(const char* bone, int32_t map) const;
  bool SetBoneData(const char* bone, int32_t map);
  bool SetBoneState(const char* bone, int32_t map);
  bool GetMinMax(float out[4]);
  int32_t GetBoundsCount();
  bool GetBounds(int32_t index, std::string* name, std::vector<float>* points);
  bool GetBoundingBox(int32_t rect[4], int32_t frame, float x, float y, float xscale, float yscale, float angle);

  // Collision tests: each first poses for the frame and placement.
  struct Placement {
    int32_t frame;
    float x, y, xscale, yscale, angle;
  };
  bool CollidePoint(const Placement& at, float px, float py);
  bool CollideLine(const Placement& at, float x1, float y1, float x2, float y2);
  bool CollideRectangle(const Placement& at, float left, float top, float right, float bottom);
  bool CollideEllipse(const Placement& at, float left, float top, float right, float bottom);
  // The other instance's sprite with its box {left, top, right, bottom},
  // frame, position, scale and angle (degrees).
  bool CollideSprite(const Placement& at, CSprite* sprite, const int32_t box[4], int32_t frame, float ox, float oy,
                     float oxs, float oys, float angle);
  bool CollideSkeleton(const Placement& at, CSkeletonInstance& other, const Placement& otherAt);

  bool HasSkeleton() const { return skeleton != nullptr; }

  int32_t frame = 0;
  bool drawCollisionBoxes = false;
  bool dirty = false;
  float baseScaleX = 1, baseScaleY = 1;
  std::vector<std::unique_ptr<skeleton::Attachment>> attachments;  // made from sprites
  std::unique_ptr<skeleton::Skeleton> skeleton;
  std::unique_ptr<skeleton::SkeletonBounds> bounds;
  const skeleton::Animation* currentAnimation = nullptr;
  std::unique_ptr<skeleton::AnimationStateData> stateData;
  std::unique_ptr<skeleton::AnimationState> state;
  const skeleton::SkeletonData* data = nullptr;
  const CSkeletonSprite* sprite = nullptr;

 private:
  void OnAnimationEvent(int32_t track, const skeleton::Event& event);
  void UpdateBounds();
  const skeleton::Attachment* SpriteAttachment(const std::string& name) const;
};
