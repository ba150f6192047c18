// CInstance: one instance of an object in the running game, the instance-id
// map and the lists of instances whose object or activation changed this step.
#pragma once
#include <cstdint>

#include "core/containers.h"
#include "script/kv_object.h"

class CObject;
class CCode;
class CPhysicsObject;

class CInstance : public KvObjectBase {
 public:
  uint8_t bboxDirty = 0;
  uint8_t i_visible = 0;
  uint8_t i_solid = 0;
  uint8_t i_persistent = 0;
  uint8_t i_marked = 0;        // destroyed this step; removed at the end of the step
  uint8_t i_deactivated = 0;
  uint8_t destroyDone = 0;
  uint8_t carriedOver = 0;
  uint8_t createDone = 0;
  uint64_t creationStamp = 0;
  int32_t i_id = 0;
  int32_t i_objindex = 0;
  CObject* object = nullptr;
  CPhysicsObject* physicsObject = nullptr;
  void* skeleton = nullptr;
  int32_t i_spriteindex = -1;
  float i_imageindex = 0.0f;
  float i_imagespeed = 1.0f;
  float i_imagescalex = 1.0f;
  float i_imagescaley = 1.0f;
  float i_imageangle = 0.0f;
  float i_imagealpha = 1.0f;
  uint32_t i_imageblend = 0xFFFFFF;
  int32_t i_maskindex = -1;
  uint8_t i_precise = 0;
  float i_x = 0.0f, i_y = 0.0f;
  float i_xstart = 0.0f, i_ystart = 0.0f;
  float i_xprevious = 0.0f, i_yprevious = 0.0f;
  float i_direction = 0.0f;
  float i_speed = 0.0f;
  float i_friction = 0.0f;
  float i_gravitydir = 270.0f;
  float i_gravity = 0.0f;
  float i_hspeed = 0.0f, i_vspeed = 0.0f;
  int32_t i_bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int32_t i_timer[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t i_pathindex = -1;
  float i_pathposition = 0.0f;
  float i_pathpositionprevious = 0.0f;
  float i_pathspeed = 0.0f;
  float i_pathscale = 1.0f;
  float i_pathorientation = 0.0f;
  int32_t i_pathend = 0;
  float i_pathxstart = 0.0f, i_pathystart = 0.0f;
  int32_t i_timelineindex = -1;
  float timelinePositionPrevious = 0.0f;
  float i_timelineposition = 0.0f;
  float i_timelinespeed = 1.0f;
  uint8_t i_timelinerunning = 0;
  uint8_t i_timelineloop = 0;
  uint8_t outsideRoom = 0;
  CCode* creationCode = nullptr;
  CObject* previousObject = nullptr;
  int32_t layerId = -1;
  uint8_t onLayer = 0;
  CInstance* roomListNext = nullptr;  // links of the room's active or deactivated list
  CInstance* roomListPrev = nullptr;
  float i_depth = 0.0f;
  float listDepth = 0.0f;
  int32_t collisionPass = -1;

  // Node of the with-list of the interpreter's with-blocks; cleared, it points
  // at itself and has no owner.
  struct WithNode {
    WithNode* next;
    WithNode* prev;
    void* owner;
  } withNode;

  // Makes an instance of the object at (x, y) and registers it in the global
  // object table. The caller puts it into the id map and the room's lists.
  CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists);
  ~CInstance() override;

  // Binds the instance to an object (an index of -1 is stored as 0).
  void SetObjectIndex(int32_t objectIndex, bool addToObjectLists);
  // Whether the instance is of that object or of one of its descendants.
  bool BelongsToObject(int32_t objectIndex) const;
};

// Instance ids start here.
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// The instance-id map: a CHash of 512 buckets keyed by instance id.
extern CHash<CInstance> g_InstanceIdMap;

// The instance with that id, null for a negative or unknown id.
CInstance* Instance_GetById(int32_t id);

// Instances whose object changed and instances activated or deactivated during
// the current step, applied after each event pass.
extern List<CInstance> g_ObjectChangedInstances;
extern List<CInstance> g_ActivationChanges;

// Stamp of the event pass; instances remember the stamp they were made in.
extern uint64_t g_EventPassStamp;

// Built-in variable getters of the physics instance variables: false while
// the instance has no physics body or the room no physics world.
bool GV_PhyPositionX(CInstance* self, int32_t index, RValue* result);
bool GV_PhyPositionY(CInstance* self, int32_t index, RValue* result);
bool GV_PhyLinearVelocityX(CInstance* self, int32_t index, RValue* result);
bool GV_PhyLinearVelocityY(CInstance* self, int32_t index, RValue* result);
bool GV_PhySpeedX(CInstance* self, int32_t index, RValue* result);
bool GV_PhySpeedY(CInstance* self, int32_t index, RValue* result);
bool GV_PhyComX(CInstance* self, int32_t index, RValue* result);
bool GV_PhyComY(CInstance* self, int32_t index, RValue* result);
