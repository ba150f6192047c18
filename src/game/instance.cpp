/*
 * Builds, rebinds, copies, saves and destroys game instances, keeping each one's object binding in
 * step with the object's instance lists, the collision index and the room's order. SetObjectIndex
 * binds at once, while ChangeObject works in two steps: it takes the new settings immediately and
 * leaves the object lists to ApplyObjectChange, with previousObject bridging the gap. The
 * destructor relies on the same two pointers to leave both objects' lists. Serialise and
 * Deserialise form an untagged pair whose field order must match exactly. Changes to sprite or
 * object mark the bounding box dirty instead of computing it on the spot.
 */
#include "game/instance.h"
#include "game/skeleton_instances.h"
#include "physics/physics_world.h"

#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/containers.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "core/buffer.h"
#include "resources/sprite_table.h"
#include "game/collision_index.h"
#include "game/instance_layers.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/object_model/js_object_model.h"
#include "world/room_services.h"

namespace {

// Releases every cell of an object's slot map and the map.
void FreeSlotMap(KvObjectBase* object) {
  // An instance without a map has nothing to release, so CopyFrom can call this unconditionally.
  if (object->slotMap == nullptr) return;
  int32_t position = -1;
  while (RValue** cell = object->slotMap->Next(position)) {
    if (*cell == nullptr) continue;
    // The value is released before its cell goes back to the pool; in the other order the cell
    // could be taken again while still holding it.
    RValue_Release(*cell);
    g_MapCellPool.Give(*cell);
  }
  delete object->slotMap;
  object->slotMap = nullptr;
  // Cell positions remembered by the object refer to the deleted map, so they are dropped with it.
  object->ForgetSlotCells();
}

// Whether the instance is linked into the list.
bool InChain(const RoomInstanceChain& chain, const CInstance* instance) {
  // The head has no previous link, hence the second test. A previous link alone doesn't tell which
  // chain holds the instance, so the caller must first rule out the deactivated list, as
  // ApplyObjectChange does.
  return instance->roomListPrev != nullptr || chain.head == instance;
}

// ---- game save fields ----

void WriteS32(IBuffer* buffer, int32_t v) {
  // Numbers pass through a double, which holds every 32-bit integer exactly.
  RValue value = RValue_MakeReal(v);
  buffer->Write(BUFFER_S32, &value);
}
void WriteU32(IBuffer* buffer, uint32_t v) {
  RValue value = RValue_MakeReal(v);
  buffer->Write(BUFFER_U32, &value);
}
void WriteF32(IBuffer* buffer, float v) {
  RValue value = RValue_MakeReal(v);
  buffer->Write(BUFFER_F32, &value);
}

// Reads one number; a read past the end clears ok (the value is then 0).
struct SaveReader {
  IBuffer* buffer;
  // Never set back to true, so after one failed read all later numbers are 0 and the caller can
  // test once after a long run of fields.
  bool ok = true;

  double Number(int32_t type) {
    RValue value = RValue_MakeUndefined();
    if (buffer->Read(type, &value) != BUFFER_OK) ok = false;
    // A value that is not a plain number also reads as 0, without clearing ok.
    double d = (ok && value.kind == KIND_NUMBER) ? value.val : 0.0;
    RValue_Free(&value);
    return d;
  }
  int32_t S32() { return Crt_DoubleToInt32(Number(BUFFER_S32)); }
  // Goes through 64 bits because the upper half of the range does not fit a signed 32-bit integer:
  // 4294967295 survives here but not in S32.
  uint32_t U32() { return (uint32_t)Crt_DoubleToInt64(Number(BUFFER_U32)); }
  float F32() { return (float)Number(BUFFER_F32); }
  // Flags are saved as four-byte integers; any non-zero value becomes 1.
  uint8_t Flag() { return S32() != 0 ? 1 : 0; }
};

}  // namespace

// ---- construction and destruction ----

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists)
    : CScriptInstance(g_InstanceVarCount, KIND_UNSET) {
  instance_ = this;
  creationStamp = g_EventPassStamp;
  // Runs before the position is set. That works because binding to an existing object just marks
  // the box dirty, and the later computation sees the final position.
  SetObjectIndex(objectIndex, addToObjectLists);
  // The instances of one object use the same variables: they share the
  // positions of their slot-map cells.
  slotLayout = SlotLayout_For(objectIndex);
  // Start and previous positions equal the current one, so a new instance does not appear to have
  // moved.
  i_x = i_xstart = i_xprevious = x;
  i_y = i_ystart = i_yprevious = y;
  i_id = id;
  GlobalObjectTable_Register(this);
  objectKind = ObjKind_Instance;
  // With the object model on, built-in instance variables are properties too.
  JS_AddBuiltinAccessors(this);
}

// Both object pointers are handled since a pending change leaves the instance listed under the old
// object while it already points to the new one. RemoveInstance is thus also called on an object
// that has not listed this instance yet.
CInstance::~CInstance() {
  // The body goes first, with its joints (its world forgets it).
  delete physicsObject;
  physicsObject = nullptr;
  // A change of object not yet applied leaves the instance in the lists of
  // the object it had before.
  if (previousObject != nullptr) {
    previousObject->RemoveInstance(this);
    previousObject = nullptr;
  }
  if (object != nullptr) {
    object->RemoveInstance(this);
    object = nullptr;
  }
  Instance_FreeSkeleton(this);
  GlobalObjectTable_Unregister(this);
  Collision_RemoveInstance(this);
  // A change queued for this instance must not be applied after it is gone.
  InstanceLists_ForgetPending(this);
}

// ---- object binding ----

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToObjectLists) {
  i_objindex = objectIndex;
  if (object != nullptr) {
    // Leaves the old object's lists before the pointer is replaced; afterwards nothing here would
    // know which lists held the instance.
    object->RemoveInstance(this);
    object = nullptr;
  }
  if (i_objindex == -1) i_objindex = 0;
  // The lookup uses the index as passed, not the stored one: for -1 the field reads 0, but object
  // 0 is not bound. Without a record the method stops, and mask, depth, flags and sprite keep
  // their values.
  CObject* record = Object_Get(objectIndex);
  if (record == nullptr) return;
  object = record;
  if (addToObjectLists) record->AddInstance(this);
  i_maskindex = record->maskIndex;
  i_depth = (float)record->depth;
  i_solid = (record->flags & OBJECT_SOLID) != 0;
  i_visible = (record->flags & OBJECT_VISIBLE) != 0;
  i_persistent = (record->flags & OBJECT_PERSISTENT) != 0;
  SetSpriteIndex(record->spriteIndex);
  bboxDirty = 1;
  Collision_InstanceChanged(this);
}

void CInstance::SetSpriteIndex(int32_t sprite) {
  i_spriteindex = sprite;
  int32_t frames = Sprite_GetFrameCount(sprite);
  // With 4 frames an image index of 3 stays and 5 goes back to 0; it does not wrap to 1. A frame
  // count of 0 resets any index from 0 up.
  if (Crt_DoubleToInt32(i_imageindex) >= frames) i_imageindex = 0.0f;
  bboxDirty = 1;
  Collision_InstanceChanged(this);
}

void CInstance::ChangeObject(int32_t objectIndex) {
  // Queued once however often the object changes before the pass ends.
  g_ObjectChangedInstances.AddUnique(this);
  // Keeps the first object through repeated changes: after A to B to C it is still A, whose lists
  // hold the instance, and ApplyObjectChange moves it straight from A to C.
  if (previousObject == nullptr) previousObject = object;
  i_objindex = objectIndex;
  object = Object_Get(objectIndex);
  // With no record for the index the old settings and body stay, but the change remains queued, so
  // the instance still leaves its old object's lists.
  if (object == nullptr) return;
  i_maskindex = object->maskIndex;
  // With g_PackageV2 set, the instance keeps its own depth through the change.
  if (!g_PackageV2) {
    i_depth = (float)object->depth;
    DepthChange_Add(this);
  }
  i_solid = (object->flags & OBJECT_SOLID) != 0;
  i_visible = (object->flags & OBJECT_VISIBLE) != 0;
  i_persistent = (object->flags & OBJECT_PERSISTENT) != 0;
  SetSpriteIndex(object->spriteIndex);
  // The body was made from the old object's physics settings: it goes (its
  // world forgets it and its joints), and the new object makes its own when
  // it uses physics.
  delete physicsObject;
  physicsObject = nullptr;
  CreatePhysicsBody(g_CurrentRoom);
  bboxDirty = 1;
  Collision_InstanceChanged(this);
}

void CInstance::ApplyObjectChange() {
  if (previousObject != nullptr) previousObject->RemoveInstance(this);
  // Cleared so that the next ChangeObject records its starting object afresh.
  previousObject = nullptr;
  if (object != nullptr) object->AddInstance(this);
  // An active instance is taken out and inserted again because its depth may have changed with the
  // object. A deactivated one sits in another list and must not be linked into this one.
  if (!i_deactivated && g_CurrentRoom != nullptr && InChain(g_CurrentRoom->activeInstances, this)) {
    InstanceChain_Unlink(&g_CurrentRoom->activeInstances, this);
    InstanceChain_InsertByDepth(&g_CurrentRoom->activeInstances, this);
  }
}

void CInstance::SetDeactivated(bool flag) {
  i_deactivated = flag ? 1 : 0;
  // Deactivated instances wait at the tail of their layer's list.
  Layer_RepositionInstance(g_CurrentRoom, this);
  // Out of play is out of the collision tree; back in play, the next search
  // files the instance again under its current box.
  if (flag)
    Collision_UpdateInstance(this, i_bbox);
  else
    Collision_InstanceChanged(this);
}

bool CInstance::BelongsToObject(int32_t objectIndex) const {
  // The index is compared first, so an exact match needs no object record. After ChangeObject this
  // already answers for the new object, although the lists still follow the old one.
  if (i_objindex == objectIndex) return true;
  const CObject* record = object != nullptr ? object : Object_Get(i_objindex);
  return record != nullptr && record->HasAncestor(objectIndex);
}

// ---- copy ----

void CInstance::CopyFrom(const CInstance* source, bool addToObjectLists) {
  // Unlisted before the source's object replaces the pointer, for the same reason as in
  // SetObjectIndex.
  if (object != nullptr) {
    object->RemoveInstance(this);
    object = nullptr;
  }
  carriedOver = 0;
  // The id map is not touched here: source and copy carry the same id until the caller gives one
  // of them another or drops the source.
  i_id = source->i_id;
  i_spriteindex = source->i_spriteindex;
  i_imageindex = source->i_imageindex;
  i_imagespeed = source->i_imagespeed;
  i_imagescalex = source->i_imagescalex;
  i_imagescaley = source->i_imagescaley;
  i_imageangle = source->i_imageangle;
  i_imagealpha = source->i_imagealpha;
  i_imageblend = source->i_imageblend;
  i_maskindex = source->i_maskindex;
  i_depth = source->i_depth;
  i_precise = source->i_precise;
  i_x = source->i_x;
  i_y = source->i_y;
  i_xstart = source->i_xstart;
  i_ystart = source->i_ystart;
  i_xprevious = source->i_xprevious;
  i_yprevious = source->i_yprevious;
  i_direction = source->i_direction;
  i_speed = source->i_speed;
  i_friction = source->i_friction;
  i_gravitydir = source->i_gravitydir;
  i_gravity = source->i_gravity;
  i_hspeed = source->i_hspeed;
  i_vspeed = source->i_vspeed;
  bboxDirty = source->bboxDirty;
  if (bboxDirty) Collision_InstanceChanged(this);
  // The box travels with its dirty flag, so a clean box can be used as it is and a dirty one is
  // recomputed when next read.
  std::memcpy(i_bbox, source->i_bbox, sizeof i_bbox);
  i_visible = source->i_visible;
  i_solid = source->i_solid;
  i_persistent = source->i_persistent;
  i_objindex = source->i_objindex;
  object = source->object;
  // If the source has a change of object pending, the copy joins the new object's lists directly;
  // previousObject is not copied.
  if (addToObjectLists && object != nullptr) object->AddInstance(this);
  std::memcpy(i_timer, source->i_timer, sizeof i_timer);
  if (Properties() != nullptr && source->propertyList != nullptr) Properties()->CopyFrom(source->propertyList);
  // Variables in the slot map: a new map with a copy of every value.
  FreeSlotMap(this);
  if (source->slotMap != nullptr) {
    slotMap = new CHashMap<int32_t, RValue*>(8);
    mapWord = 0;
    int32_t position = -1;
    int32_t key = 0;
    while (RValue** cell = source->slotMap->Next(position, &key)) {
      if (*cell == nullptr) continue;
      RValue* copy = g_MapCellPool.Take();
      // Puts the pool cell into a defined state before a value is copied into it.
      RValue_SetReleased(copy);
      RValue_Copy(copy, *cell);
      // Keys carry over unchanged, so a variable has the same slot number in both instances, while
      // the cells are separate and can change independently.
      slotMap->Insert(key, copy);
    }
  }
  // Variables in a slot array likewise.
  if (slots != nullptr && source->slots != nullptr) {
    // The smaller count bounds the copy: with 10 slots here and 8 in the source, the first 8 are
    // assigned and the last 2 keep their values.
    int32_t n = slotCount < source->slotCount ? slotCount : source->slotCount;
    for (int32_t i = 0; i < n; ++i) RValue_Assign(&slots[i], &source->slots[i]);
  }
  // A marked copy waits for the removal as its source does.
  if (source->i_marked && !i_marked) ++g_InstancesPendingDestroy;
  i_marked = source->i_marked;
  i_deactivated = source->i_deactivated;
  i_pathindex = source->i_pathindex;
  i_pathposition = source->i_pathposition;
  i_pathpositionprevious = source->i_pathpositionprevious;
  i_pathspeed = source->i_pathspeed;
  i_pathscale = source->i_pathscale;
  i_pathorientation = source->i_pathorientation;
  i_pathend = source->i_pathend;
  i_timelineindex = source->i_timelineindex;
  timelinePositionPrevious = source->timelinePositionPrevious;
  i_timelineposition = source->i_timelineposition;
  i_timelinespeed = source->i_timelinespeed;
  i_timelinerunning = source->i_timelinerunning;
  i_timelineloop = source->i_timelineloop;
  creationCode = source->creationCode;
  outsideRoom = source->outsideRoom;
  Instance_CopySkeleton(this, source);
  // The layer's id is copied but onLayer is not, so the copy is not thereby entered in the layer's
  // list.
  layerId = source->layerId;
}

// ---- game save ----

void CInstance::Serialise(IBuffer* buffer) {
  // Brings the box up to date first, since its four sides are part of the record.
  if (bboxDirty) Compute_BoundingBox(true);
  WriteS32(buffer, i_id);
  WriteS32(buffer, i_deactivated);
  WriteS32(buffer, i_objindex);
  WriteS32(buffer, i_spriteindex);
  for (float v : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha}) {
    WriteF32(buffer, v);
  }
  WriteU32(buffer, i_imageblend);
  WriteS32(buffer, i_maskindex);
  WriteF32(buffer, i_depth);
  WriteS32(buffer, i_precise);
  for (float v : {i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                  i_gravitydir, i_gravity, i_hspeed, i_vspeed}) {
    WriteF32(buffer, v);
  }
  // Saved as left, right, top, bottom, whereas the array holds left, top, right, bottom.
  // Deserialise reads in the same swapped order.
  for (int32_t v : {i_bbox[0], i_bbox[2], i_bbox[1], i_bbox[3]}) WriteS32(buffer, v);
  WriteS32(buffer, i_visible);
  WriteS32(buffer, i_solid);
  WriteS32(buffer, i_persistent);
  for (int32_t alarm : i_timer) WriteS32(buffer, alarm);
  WriteS32(buffer, i_marked);
  WriteS32(buffer, i_pathindex);
  for (float v : {i_pathposition, i_pathpositionprevious, i_pathspeed, i_pathscale, i_pathorientation}) {
    WriteF32(buffer, v);
  }
  WriteS32(buffer, i_pathend);
  WriteF32(buffer, i_pathxstart);
  WriteF32(buffer, i_pathystart);
  WriteS32(buffer, i_timelineindex);
  WriteF32(buffer, timelinePositionPrevious);
  WriteF32(buffer, i_timelineposition);
  WriteF32(buffer, i_timelinespeed);
  WriteS32(buffer, i_timelinerunning);
  WriteS32(buffer, i_timelineloop);
  WriteS32(buffer, outsideRoom);
  WriteS32(buffer, layerId);
  if (Properties() != nullptr) Properties()->Serialise(buffer);
  if (slotCount > 0) {
    // The reader takes this number as the count of values that follow. It matches the loop because
    // the constructor passes g_InstanceVarCount to the base as the slot count.
    WriteS32(buffer, g_InstanceVarCount);
    for (int32_t i = 0; i < slotCount; ++i) RValue_Serialise(GetSlotRef(i), buffer);
  }
}

bool CInstance::Deserialise(IBuffer* buffer, bool addToObjectLists) {
  SaveReader in{buffer};
  i_id = in.S32();
  // Read ahead of the binding because a deactivated instance must stay out of the object's lists.
  i_deactivated = in.Flag();
  int32_t objectIndex = in.S32();
  // Binding comes before the remaining fields: it fills in the object's mask, depth, flags and
  // sprite, which the saved values then overwrite. Done later, it would undo them.
  SetObjectIndex(objectIndex, addToObjectLists && !i_deactivated);
  // Assigned directly, not through SetSpriteIndex, so the image index is taken from the save as it
  // stands.
  i_spriteindex = in.S32();
  i_imageindex = in.F32();
  i_imagespeed = in.F32();
  i_imagescalex = in.F32();
  i_imagescaley = in.F32();
  i_imageangle = in.F32();
  i_imagealpha = in.F32();
  i_imageblend = in.U32();
  i_maskindex = in.S32();
  i_depth = in.F32();
  i_precise = in.Flag();
  for (float* v : {&i_x, &i_y, &i_xstart, &i_ystart, &i_xprevious, &i_yprevious, &i_direction, &i_speed,
                   &i_friction, &i_gravitydir, &i_gravity, &i_hspeed, &i_vspeed}) {
    *v = in.F32();
  }
  i_bbox[0] = in.S32();
  i_bbox[2] = in.S32();
  i_bbox[1] = in.S32();
  i_bbox[3] = in.S32();
  i_visible = in.Flag();
  i_solid = in.Flag();
  i_persistent = in.Flag();
  for (int32_t& alarm : i_timer) alarm = in.S32();
  i_marked = in.Flag();
  i_pathindex = in.S32();
  i_pathposition = in.F32();
  i_pathpositionprevious = in.F32();
  i_pathspeed = in.F32();
  i_pathscale = in.F32();
  i_pathorientation = in.F32();
  i_pathend = in.S32();
  i_pathxstart = in.F32();
  i_pathystart = in.F32();
  i_timelineindex = in.S32();
  timelinePositionPrevious = in.F32();
  i_timelineposition = in.F32();
  i_timelinespeed = in.F32();
  i_timelinerunning = in.Flag();
  i_timelineloop = in.Flag();
  outsideRoom = in.Flag();
  layerId = in.S32();
  // One test covers the whole fixed part. On failure the fields past the end of the buffer are
  // already 0, so the instance is not left as it was.
  if (!in.ok) return false;
  if (Properties() != nullptr && !Properties()->Deserialise(buffer)) return false;
  if (slotCount > 0) {
    int32_t saved = in.S32();
    if (!in.ok) return false;
    if (saved != g_InstanceVarCount) {
      g_DebugConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
    }
    // Runs over the saved count, not this instance's, to leave the buffer at the end of the
    // record. With 12 saved and 10 slots, values 10 and 11 are read and freed; with 8 saved, the
    // last 2 slots keep what they had.
    for (int32_t i = 0; i < saved; ++i) {
      RValue value = RValue_MakeUndefined();
      if (!RValue_Deserialise(&value, buffer)) return false;
      // Values beyond this package's slots have nowhere to go.
      if (i < slotCount) {
        RValue* cell = GetSlotRef(i);
        // The old value is freed, then the cell takes over the new one; value is therefore not
        // freed on this path.
        RValue_Free(cell);
        *cell = value;
      } else {
        RValue_Free(&value);
      }
    }
  }
  return true;
}

// ---- shutdown ----

void Instance_FreeAll() {
  for (;;) {
    // A fresh iterator each round, because the node it stands on is deleted below and the previous
    // position would no longer be valid.
    CHashIterator<CInstance> it(&g_InstanceIdMap);
    if (it.Done()) break;
    CInstance* instance = it.Value();
    // The map gives up the node but keeps its hands off the instance, which is deleted next; this
    // way the destructor runs once, with the id already gone from the map.
    g_InstanceIdMap.DeleteNode(it.node, CONTAINER_KEEP_VALUE);
    delete instance;
  }
  g_InstanceIdMap.Clear();
  // Emptied after the loop, as the destructors still use the pending lists through
  // InstanceLists_ForgetPending.
  InstanceLists_ClearPending();
  g_EventPassStamp = 0;
}

