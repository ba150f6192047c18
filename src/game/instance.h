// CInstance: one instance of an object in the running game: construction
// with its defaults, the binding to its object, the change of object,
// destruction, the copy used by instance_copy and persistent instances, and
// the record of one instance in a game save.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/walk_hints.h"
#include "core/containers.h"
#include "game/instance_lists.h"
#include "script/script_instance.h"

class CObject;
class CCode;
class CPhysicsObject;
class CRoom;
struct IBuffer;

// The fields the interpreter reads (id, object index, the destroyed and
// deactivated flags, the with-list node) live in CScriptInstance.
class alignas(64) CInstance : public CScriptInstance {
 public:
  // The record starts on a cache line, so that what a step reads of every
  // instance (a step walks all instances several times) lies in few lines.
  // The first line below holds all that the image and motion passes read
  // (their flag tests read the line before it, in the base):
  CInstance* roomListNext = nullptr;  // links of the room's active or deactivated list
  float i_x = 0.0f, i_y = 0.0f;
  float i_hspeed = 0.0f, i_vspeed = 0.0f;
  float i_friction = 0.0f;
  float i_gravity = 0.0f;
  int32_t i_pathindex = -1;
  int32_t i_spriteindex = -1;
  float i_imageindex = 0.0f;
  float i_imagespeed = 1.0f;
  float i_xprevious = 0.0f, i_yprevious = 0.0f;
  float i_pathposition = 0.0f;
  float i_pathpositionprevious = 0.0f;
  // The next line: what the event passes and the image pass read besides,
  // and the rest of the motion fields.
  uint64_t creationStamp = 0;  // g_EventPassStamp at construction
  uint8_t i_timelinerunning = 0;
  uint8_t i_timelineloop = 0;
  uint8_t outsideRoom = 0;
  uint8_t bboxDirty = 0;
  uint8_t i_visible = 0;
  uint8_t i_solid = 0;
  uint8_t i_persistent = 0;
  uint8_t destroyDone = 0;     // the destroy event has been started
  uint8_t carriedOver = 0;     // persistent instance brought into a new room
  uint8_t createDone = 0;
  CObject* object = nullptr;
  CInstance* roomListPrev = nullptr;
  float i_direction = 0.0f;
  float i_speed = 0.0f;
  float i_gravitydir = 270.0f;
  // Everything else.
  CPhysicsObject* physicsObject = nullptr;
  void* skeleton = nullptr;    // skeleton-animation state, made on demand
  float i_imagescalex = 1.0f;
  float i_imagescaley = 1.0f;
  float i_imageangle = 0.0f;
  float i_imagealpha = 1.0f;
  uint32_t i_imageblend = 0xFFFFFF;
  int32_t i_maskindex = -1;
  uint8_t i_precise = 0;
  // Whether the mouse is over the instance: bit 0 over, bit 1 not over; bits
  // 2 and 3 mark which of the two changed at the last update.
  uint8_t mouseOverFlags = 0;
  float i_xstart = 0.0f, i_ystart = 0.0f;
  int32_t i_bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int32_t i_timer[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  float i_pathspeed = 0.0f;
  float i_pathscale = 1.0f;
  float i_pathorientation = 0.0f;
  int32_t i_pathend = 0;
  // Position the path was started from; 0 before any path has started.
  float i_pathxstart = 0.0f, i_pathystart = 0.0f;
  int32_t i_timelineindex = -1;
  float timelinePositionPrevious = 0.0f;
  float i_timelineposition = 0.0f;
  float i_timelinespeed = 1.0f;
  CCode* creationCode = nullptr;
  // After a change of object: the object whose lists still hold the instance
  // until the change is applied.
  CObject* previousObject = nullptr;
  int32_t layerId = -1;
  uint8_t onLayer = 0;
  float i_depth = 0.0f;
  float listDepth = 0.0f;  // the depth the instance was inserted into its room list with
  int32_t collisionPass = -1;
  uint8_t onDepthList = 0;  // queued on g_DepthChangedInstances
  // Whether the collision tree holds the instance, and the box it was filed
  // under (min x, min y, max x, max y).
  uint8_t inCollisionTree = 0;
  int32_t treeBox[4] = {0, 0, 0, 0};

  // Membership of the moved and changed-box lists of the collision index.
  struct CollisionLink {
    CInstance* next;
    CInstance* prev;
    void* owner;
  };
  CollisionLink movedLink = {nullptr, nullptr, nullptr};
  CollisionLink changedLink = {nullptr, nullptr, nullptr};

  // Makes an instance of the object at (x, y) and registers it in the global
  // object table. The caller puts it into the id map and the room's lists.
  CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists);
  // Leaves the object's lists, the object table and the collision index. The
  // caller takes it out of the id map and the room's lists first.
  ~CInstance() override;

  // Binds the instance to an object (an index of -1 is stored as 0); takes
  // the mask, depth, flags and sprite from it.
  void SetObjectIndex(int32_t objectIndex, bool addToObjectLists);
  // Sets the sprite and keeps the image index inside its frames.
  void SetSpriteIndex(int32_t sprite);
  // instance_change: the instance takes the new object's settings at once;
  // its object lists follow in ApplyObjectChange after the pass.
  void ChangeObject(int32_t objectIndex);
  void ApplyObjectChange();
  // Makes the instance's body in the room's physics world from its object's
  // physics properties, when the room has a world and the object uses
  // physics; otherwise the instance has no body.
  void CreatePhysicsBody(CRoom* room);
  // instance_copy and the carrying of persistent instances: copies the
  // source's state, id included.
  void CopyFrom(const CInstance* source, bool addToObjectLists);
  // One instance in a game save. Deserialise answers false when the buffer
  // ends early; what was read stays.
  void Serialise(IBuffer* buffer);
  bool Deserialise(IBuffer* buffer, bool addToObjectLists);
  void SetDeactivated(bool flag);
  // Recomputes the bounding box and clears bbox_dirty; with updateIndex the
  // collision index learns the new box.
  void Compute_BoundingBox(bool updateIndex);
  // A box that is dirty is recomputed (with the index update) first.
  const int32_t* Box();

  // ---- position, image and motion: each keeps the dependent fields and the
  // collision index in step ----
  // Most instances keep their place in most steps: only a change of place
  // reaches the box and the collision index.
  void SetPosition(float x, float y) {
    if (x == i_x && y == i_y) return;
    MoveTo(x, y);
  }
  void SetImageXScale(float value);
  void SetImageYScale(float value);
  void SetImageAngle(float value);
  void SetMaskIndex(int32_t mask);
  void SetDirection(float degrees);
  void SetSpeed(float value);
  void SetHSpeed(float value);
  void SetVSpeed(float value);
  void AddMotion(float direction, float speed);
  void ComputeHVFromSpeed();
  void ComputeSpeedFromHV();
  void ApplyFrictionAndGravity() {
    if (i_friction == 0.0f && i_gravity == 0.0f) return;
    ApplyForces();
  }
  // Narrowed depth; queues the instance once for the re-sort of its room list.
  void SetDepth(float value);
  // Alarm counters 0..11; others read -1 and are not written.
  int32_t GetAlarm(int32_t index) const;
  void SetAlarm(int32_t index, int32_t value);
  void SetPathPosition(float value);
  void SetPathPositionPrevious(float value);
  void SetPathSpeed(float value) { i_pathspeed = value; }
  void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
  // One path step; true when an end was passed with a non-zero path speed.
  bool AdvancePath() { return i_pathindex >= 0 && FollowPath(); }
  int32_t GetImageNumber() const;
  // The mask sprite, or the sprite when the mask is negative.
  int32_t CollisionSprite() const { return i_maskindex >= 0 ? i_maskindex : i_spriteindex; }

 private:
  // The out-of-line parts of SetPosition, ApplyFrictionAndGravity and
  // AdvancePath, for when there is something to do.
  void MoveTo(float x, float y);
  void ApplyForces();
  bool FollowPath();

 public:

  // ---- collision tests against shapes ----
  bool CollisionPoint(float x, float y, bool precise);
  bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
  bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
  bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);

  // Whether the instance is of that object or of one of its descendants.
  bool BelongsToObject(int32_t objectIndex) const;
};

// The bytes of an instance record that the step's passes over all instances
// read: they prefetch them a few instances ahead (WalkHints). The image pass
// reads its link, position, image, path and timeline fields; the motion
// pass its flags, link, position, motion and path fields; a pass that runs
// an event on each instance its flags, object, creation stamp and
// persistence (the event's code reads what it needs).
// (The record is not standard-layout, but its layout is fixed for the
// compiler.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr WalkHints::Range kInstanceImageBytes = {offsetof(CInstance, roomListNext),
                                                         offsetof(CInstance, i_timelinerunning) + 1};
inline constexpr WalkHints::Range kInstanceMotionBytes = {offsetof(CInstance, i_marked),
                                                          offsetof(CInstance, i_pathpositionprevious) + 4};
inline constexpr WalkHints::Range kInstanceEventBytes = {offsetof(CInstance, i_marked),
                                                         offsetof(CInstance, i_persistent) + 1};
#pragma GCC diagnostic pop

// What a change of the instance's place or box marks: the box is made again
// when next read, and the collision index learns of the change.
void Instance_BoxChanged(CInstance* instance);

// Whether two instances collide (never an instance with itself or a marked one).
bool Collision_Instance(CInstance* a, CInstance* b, bool precise);
// Whether the pixel lies in the ellipse inscribed in box (left, top, right, bottom).
bool Collision_PointInEllipse(const int32_t box[4], int32_t px, int32_t py);

// Shutdown: every instance in the id map is removed from it and deleted, the
// pending-change lists are emptied and the event-pass stamp starts again.
void Instance_FreeAll();

