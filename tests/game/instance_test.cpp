// Instances: construction with the object's defaults, the binding to an
// object and its lists, the change of object with its deferred list update,
// destruction, instance copy and the game-save record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rvalue.h"
#include "core/buffer.h"
#include "object_world.h"
#include "game/instance.h"
#include "game/object.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/kv_object.h"

namespace {

// The fixture works with four instance variables, so slots 0 to 3 are valid in every test unless
// it changes the count. Create makes instances that belong to the room and its id map, while a
// plain new makes one that the test itself inserts or deletes.
class InstanceTest : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    // The count is set before any instance exists, because an instance takes its number of slots
    // from it.
    counts_.Instances(4);
  }

  // Counts the nodes instead of stopping at the first, so an instance listed twice shows up as 2.
  static int32_t Count(const SLinkedList<CInstance>& list, const CInstance* instance) {
    int32_t n = 0;
    for (auto* node = list.head; node != nullptr; node = node->next) n += node->value == instance;
    return n;
  }

  static std::string SlotText(CInstance* instance, int32_t slot) {
    // GetSlotRef creates the cell when the slot has none, so calling this also changes what
    // slotMap->Find returns afterwards.
    const char* text = RValue_GetStringPointer(instance->GetSlotRef(slot));
    // A null text becomes an empty string, because a std::string cannot be built from a null
    // pointer.
    return text != nullptr ? text : "";
  }

  harness::VariableCounts counts_;
};

TEST_F(InstanceTest, NewInstanceTakesTheObjectsDefaults) {
  CObject* object = AddObject(2, -1, "obj_box");
  object->spriteIndex = 3;
  object->depth = 10;
  object->maskIndex = 6;
  // The visible flag is left out on purpose, so the instance must come out invisible although it
  // is solid and persistent.
  object->flags = OBJECT_SOLID | OBJECT_PERSISTENT;
  // The constructor copies the current event pass stamp into creationStamp, checked below as 41.
  state_.EventPassStamp(41);
  int32_t liveBefore = g_GlobalObjectCount;

  auto* instance = new CInstance(12.5f, -4.0f, 100007, 2, true);
  EXPECT_EQ(instance->i_id, 100007);
  EXPECT_EQ(instance->i_objindex, 2);
  EXPECT_EQ(instance->object, object);
  EXPECT_EQ(instance->i_spriteindex, 3);
  EXPECT_EQ(instance->i_maskindex, 6);
  EXPECT_FLOAT_EQ(instance->i_depth, 10.0f);
  EXPECT_TRUE(instance->i_solid);
  EXPECT_TRUE(instance->i_persistent);
  EXPECT_FALSE(instance->i_visible);
  EXPECT_TRUE(instance->bboxDirty);
  EXPECT_EQ(instance->creationStamp, 41u);
  EXPECT_FLOAT_EQ(instance->i_x, 12.5f);
  // The start and previous positions begin equal to the position, so a new instance shows no
  // movement before its first step.
  EXPECT_FLOAT_EQ(instance->i_xstart, 12.5f);
  EXPECT_FLOAT_EQ(instance->i_xprevious, 12.5f);
  EXPECT_FLOAT_EQ(instance->i_y, -4.0f);
  EXPECT_FLOAT_EQ(instance->i_ystart, -4.0f);
  EXPECT_FLOAT_EQ(instance->i_yprevious, -4.0f);
  EXPECT_FLOAT_EQ(instance->i_imagescalex, 1.0f);
  EXPECT_FLOAT_EQ(instance->i_imagescaley, 1.0f);
  EXPECT_FLOAT_EQ(instance->i_imagealpha, 1.0f);
  EXPECT_FLOAT_EQ(instance->i_imagespeed, 1.0f);
  EXPECT_EQ(instance->i_imageblend, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(instance->i_gravitydir, 270.0f);
  for (int32_t alarm : instance->i_timer) EXPECT_EQ(alarm, -1);
  EXPECT_EQ(instance->i_pathindex, -1);
  EXPECT_FLOAT_EQ(instance->i_pathscale, 1.0f);
  EXPECT_EQ(instance->i_timelineindex, -1);
  EXPECT_FLOAT_EQ(instance->i_timelinespeed, 1.0f);
  EXPECT_EQ(instance->layerId, -1);
  EXPECT_EQ(instance->collisionPass, -1);
  EXPECT_EQ(instance->objectKind, ObjKind_Instance);
  // The index is checked before it is used to read the table.
  ASSERT_GE(instance->tableIndex, 0);
  EXPECT_EQ(g_GlobalObjectTable[instance->tableIndex], instance);
  EXPECT_EQ(g_GlobalObjectCount, liveBefore + 1);
  EXPECT_EQ(Count(object->instances, instance), 1);

  // Destruction leaves the object's lists and the object table.
  int32_t slot = instance->tableIndex;
  // The table index was saved first, as the instance can no longer be read after this. Its entry
  // must then be null and the live count back where it was.
  delete instance;
  EXPECT_EQ(object->instances.Count(), 0);
  EXPECT_EQ(object->descendantInstances.Count(), 0);
  EXPECT_EQ(g_GlobalObjectTable[slot], nullptr);
  EXPECT_EQ(g_GlobalObjectCount, liveBefore);
}

TEST_F(InstanceTest, BindingToMissingObjects) {
  // Index -1 is stored as 0, but object 0 has not been added yet, so nothing is bound. Without an
  // object the box is not marked dirty either, unlike in the test above.
  auto* bare = new CInstance(0, 0, 100001, -1, true);
  EXPECT_EQ(bare->i_objindex, 0);  // -1 reads as 0
  EXPECT_EQ(bare->object, nullptr);
  EXPECT_FALSE(bare->bboxDirty);
  auto* missing = new CInstance(0, 0, 100002, 55, true);
  // A missing object other than -1 keeps its index, so only the null object pointer tells that the
  // binding failed.
  EXPECT_EQ(missing->i_objindex, 55);
  EXPECT_EQ(missing->object, nullptr);
  EXPECT_TRUE(missing->i_visible == 0 && missing->i_spriteindex == -1);
  // These instances were never put in the id map, so a plain delete is enough.
  delete bare;
  delete missing;

  // Without addToObjectLists the instance is bound but not listed.
  CObject* object = AddObject(0);
  auto* unlisted = new CInstance(0, 0, 100003, 0, false);
  EXPECT_EQ(unlisted->object, object);
  EXPECT_EQ(object->instances.Count(), 0);
  delete unlisted;
}

TEST_F(InstanceTest, ObjectListsCoverTheObjectAndItsAncestors) {
  AddObject(0, -1, "obj_base");
  AddObject(1, 0, "obj_mid");
  AddObject(2, 1, "obj_leaf");
  CInstance* leaf = Create(2);
  // The instances list holds exact matches only, while descendantInstances of an object also holds
  // the instances of its children at any depth, as well as its own.
  EXPECT_EQ(Count(Object_Get(2)->instances, leaf), 1);
  EXPECT_EQ(Count(Object_Get(1)->instances, leaf), 0);
  for (int32_t i : {0, 1, 2}) EXPECT_EQ(Count(Object_Get(i)->descendantInstances, leaf), 1) << i;

  // Rebinding moves it out of every old list into the new ones.
  leaf->SetObjectIndex(1, true);
  EXPECT_EQ(Object_Get(2)->descendantInstances.Count(), 0);
  EXPECT_EQ(Count(Object_Get(1)->instances, leaf), 1);
  // The base object is an ancestor both before and after the rebinding. A count of 1 shows that
  // the old node was removed and not just joined by a second one.
  EXPECT_EQ(Count(Object_Get(0)->descendantInstances, leaf), 1);
  EXPECT_TRUE(leaf->BelongsToObject(0));
  // Membership is followed from the object up to its parents, so an instance of the middle object
  // does not belong to the leaf.
  EXPECT_FALSE(leaf->BelongsToObject(2));
}

TEST_F(InstanceTest, SpriteChangeKeepsTheImageIndexInsideTheFrames) {
  AddObject(0);
  CInstance* instance = Create(0);
  instance->i_imageindex = 2.5f;
  // Cleared by hand so that the last check can only pass if the sprite change sets it again.
  instance->bboxDirty = 0;
  instance->SetSpriteIndex(4);  // no sprite record has frames: the index resets
  EXPECT_EQ(instance->i_spriteindex, 4);
  EXPECT_FLOAT_EQ(instance->i_imageindex, 0.0f);
  EXPECT_TRUE(instance->bboxDirty);
}

TEST_F(InstanceTest, ChangeOfObjectIsAppliedAfterThePass) {
  CObject* a = AddObject(0, -1, "obj_a");
  CObject* b = AddObject(1, -1, "obj_b");
  CObject* c = AddObject(2, -1, "obj_c");
  b->depth = 50;
  b->flags = OBJECT_SOLID;
  c->depth = -50;
  c->flags = OBJECT_COLLISIONS_ENABLED;  // not visible
  CInstance* first = Create(0);
  CInstance* second = Create(0, 10.0f);
  first->i_timer[3] = 7;

  first->ChangeObject(1);
  first->ChangeObject(2);  // a second change in the same step
  EXPECT_EQ(g_ObjectChangedInstances.count, 1);
  // The second change must not replace this with the middle object: the instance still sits in the
  // lists of obj_a, and those are the ones it has to leave when the change is applied.
  EXPECT_EQ(first->previousObject, a);
  EXPECT_EQ(first->object, c);
  EXPECT_EQ(first->i_objindex, 2);
  EXPECT_FLOAT_EQ(first->i_depth, -50.0f);
  // Solid came from obj_b in the first change and is taken back by obj_c, so the flags are
  // replaced and not merged.
  EXPECT_FALSE(first->i_solid);
  EXPECT_TRUE(first->i_visible == 0);
  EXPECT_EQ(first->i_timer[3], 7);  // its own state stays
  // The depth went to 50 and then to -50, yet the instance is queued once.
  EXPECT_EQ(g_DepthChangedInstances.count, 1);
  // Until applied, the instance is still in the first object's lists.
  EXPECT_EQ(Count(a->instances, first), 1);
  EXPECT_EQ(c->instances.Count(), 0);

  // Moves the instance straight from the lists of obj_a to those of obj_c. It was never listed
  // under obj_b, the object in between.
  first->ApplyObjectChange();
  EXPECT_EQ(first->previousObject, nullptr);
  EXPECT_EQ(Count(a->instances, first), 0);
  EXPECT_EQ(Count(a->descendantInstances, first), 0);
  EXPECT_EQ(Count(b->instances, first), 0);
  EXPECT_EQ(Count(c->instances, first), 1);
  // Re-inserted by its new depth.
  EXPECT_EQ(room.activeInstances.head, first);
  // Smaller depths come first, so -50 stands before 10. The count of 2 shows that the instance was
  // unlinked before it was put in again.
  EXPECT_EQ(room.activeInstances.tail, second);
  EXPECT_EQ(room.activeInstances.count, 2);

  // Newer packages keep the depth.
  settings_.PackageV2(true);
  // Emptied so that the count checked at the end can only come from the second instance.
  g_DepthChangedInstances.Clear();
  second->ChangeObject(1);
  // obj_b has depth 50, but the instance keeps its own 10 and no depth change is queued. The solid
  // flag is still taken from the new object.
  EXPECT_FLOAT_EQ(second->i_depth, 10.0f);
  EXPECT_TRUE(second->i_solid);
  EXPECT_EQ(g_DepthChangedInstances.count, 0);
}

TEST_F(InstanceTest, DestroyedBeforeItsChangeIsAppliedLeavesNoListNode) {
  CObject* a = AddObject(0, -1, "obj_a");
  AddObject(1, -1, "obj_b");
  auto* instance = new CInstance(0, 0, 100001, 0, true);
  instance->ChangeObject(1);
  ASSERT_EQ(g_ObjectChangedInstances.count, 1);
  // The destructor has to leave the lists of the previous object, where the instance still is, and
  // not those of the object it now points to. An entry left in the queue would point to freed
  // memory.
  delete instance;
  EXPECT_EQ(g_ObjectChangedInstances.count, 0);  // the queued change went with it
  EXPECT_EQ(a->instances.Count(), 0);
  EXPECT_EQ(a->descendantInstances.Count(), 0);
}

TEST_F(InstanceTest, CopyTakesTheSourcesStateButNotItsPathStart) {
  AddObject(0, -1, "obj_a");
  CObject* b = AddObject(1, -1, "obj_b");
  CInstance* source = Create(1);
  CInstance* target = Create(0);
  source->i_x = 30;
  source->i_vspeed = -2;
  source->i_imageangle = 45;
  source->i_timer[11] = 9;
  source->i_pathindex = 2;
  source->i_pathposition = 0.25f;
  source->i_pathxstart = 100;
  source->i_timelineindex = 4;
  source->i_timelinerunning = 1;
  source->layerId = 12;
  // A made-up edge with the dirty flag off: the value can only reach the target by being copied,
  // since a fresh computation would not give 77.
  source->i_bbox[2] = 77;
  source->bboxDirty = 0;
  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "hello");
  RValue_Assign(source->GetSlotRef(1), &text);
  // The slot holds its own reference to the string. Releasing the local one leaves the source as
  // the sole holder, which the count of 2 after the copy depends on.
  RValue_Free(&text);
  RValue number = RValue_MakeReal(5);
  RValue_Assign(source->GetSlotRef(3), &number);
  // This value, the carriedOver flag and the number in slot 2 mark the target's earlier state: the
  // first must survive the copy, the other two must not.
  target->i_pathxstart = -8;
  target->carriedOver = 1;
  RValue_Assign(target->GetSlotRef(2), &number);

  int32_t targetId = target->i_id;
  target->CopyFrom(source, true);
  EXPECT_EQ(target->i_id, source->i_id);
  EXPECT_FLOAT_EQ(target->i_x, 30);
  EXPECT_FLOAT_EQ(target->i_vspeed, -2);
  EXPECT_FLOAT_EQ(target->i_imageangle, 45);
  EXPECT_EQ(target->i_timer[11], 9);
  EXPECT_EQ(target->i_pathindex, 2);
  EXPECT_FLOAT_EQ(target->i_pathposition, 0.25f);
  EXPECT_FLOAT_EQ(target->i_pathxstart, -8);  // not copied
  EXPECT_EQ(target->i_timelineindex, 4);
  EXPECT_TRUE(target->i_timelinerunning);
  EXPECT_EQ(target->layerId, 12);
  EXPECT_EQ(target->i_bbox[2], 77);
  EXPECT_EQ(target->carriedOver, 0);
  EXPECT_EQ(target->object, b);
  EXPECT_EQ(Object_Get(0)->instances.Count(), 0);
  EXPECT_EQ(Count(b->instances, target), 1);
  // The variables: a copy of each (strings shared by count), nothing else.
  EXPECT_EQ(SlotText(target, 1), "hello");
  // Both slots point to the same string object, and its count of 2 stands for the source and the
  // target.
  EXPECT_EQ(target->GetSlotRef(1)->str, source->GetSlotRef(1)->str);
  EXPECT_EQ(source->GetSlotRef(1)->str->count, 2);
  EXPECT_DOUBLE_EQ(target->GetSlotRef(3)->val, 5);
  // Asked through Find and not GetSlotRef, which would create the missing cell.
  EXPECT_EQ(target->slotMap->Find(2), nullptr);
  // Writing to the target gives it another string and leaves the shared one untouched, so the
  // source still reads the old text.
  RValue_SetString(target->GetSlotRef(1), "changed");
  EXPECT_EQ(SlotText(source, 1), "hello");

  // The copy carries the source's id until its caller gives it its own.
  target->i_id = targetId;
}

TEST_F(InstanceTest, ACopyFindsItsNewVariablesNotTheOnesItGaveBack) {
  // The target has looked its variables up before the copy (its cell index
  // holds them); afterwards every lookup finds the copy's own map cells.
  AddObject(0, -1, "obj_a");
  CInstance* source = Create(0);
  CInstance* target = Create(0);
  RValue five = RValue_MakeReal(5), seven = RValue_MakeReal(7);
  RValue_Assign(source->GetSlotRef(3), &five);
  RValue_Assign(target->GetSlotRef(3), &seven);
  // Slot 2 is filled in the target only. After the copy it must read as unset, not as the old 7.
  RValue_Assign(target->GetSlotRef(2), &seven);
  int32_t targetId = target->i_id;
  target->CopyFrom(source, true);
  for (int32_t slot : {3, 2}) {
    // GetSlotRef comes first because the copy has no cell for slot 2 until this call makes one.
    // The direct map lookup and FindMapSlot must then give the very same cell, not one left from
    // before the copy.
    RValue* cell = target->GetSlotRef(slot);
    ASSERT_NE(target->slotMap->Find(slot), nullptr) << slot;
    EXPECT_EQ(cell, *target->slotMap->Find(slot)) << slot;
    EXPECT_EQ(target->FindMapSlot(slot), cell) << slot;
  }
  EXPECT_DOUBLE_EQ(target->GetSlotRef(3)->val, 5);
  EXPECT_EQ(target->GetSlotRef(2)->Kind(), (uint32_t)KIND_UNSET);
  // Writes to the copy leave the source alone.
  RValue_Assign(target->GetSlotRef(3), &seven);
  EXPECT_DOUBLE_EQ(source->GetSlotRef(3)->val, 5);
  target->i_id = targetId;
}

TEST_F(InstanceTest, GameSaveRecordRoundTrip) {
  AddObject(0, -1, "obj_a");
  CObject* b = AddObject(1, -1, "obj_b");
  CInstance* source = Create(1);
  source->i_x = 10.5f;
  source->i_y = 20.75f;
  source->i_speed = 3;
  source->i_imageblend = 0x123456;
  source->i_timer[0] = 12;
  source->i_pathend = 3;
  source->i_pathystart = 44;
  source->i_timelineposition = 7.5f;
  source->outsideRoom = 1;
  source->layerId = 9;
  source->bboxDirty = 1;  // recomputed before it is written
  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "saved");
  RValue_Assign(source->GetSlotRef(2), &text);
  RValue_Free(&text);

  // The buffer starts far smaller than the record and has to grow while it is written. Alignment 1
  // adds no padding between the fields.
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  source->Serialise(&buffer);
  EXPECT_FALSE(source->bboxDirty);
  // Without a sprite the box is the truncated position, so 10.5 and 20.75 give 10 and 20.
  EXPECT_EQ(source->i_bbox[0], 10);
  EXPECT_EQ(source->i_bbox[3], 20);
  int32_t written = buffer.position;

  CInstance* loaded = Create(0);
  int32_t loadedId = loaded->i_id;
  buffer.Seek(0, 0);
  ASSERT_TRUE(loaded->Deserialise(&buffer, true));
  // The load must use exactly as many bytes as the save wrote, which catches a field handled on
  // one side only.
  EXPECT_EQ(buffer.position, written);
  EXPECT_EQ(loaded->i_id, source->i_id);
  loaded->i_id = loadedId;  // the room's id map still files it under its own
  // The loaded instance was created with object 0. The record binds it to obj_b and moves it
  // between the lists.
  EXPECT_EQ(loaded->object, b);
  EXPECT_EQ(Count(b->instances, loaded), 1);
  EXPECT_EQ(Object_Get(0)->instances.Count(), 0);
  EXPECT_FLOAT_EQ(loaded->i_x, 10.5f);
  EXPECT_FLOAT_EQ(loaded->i_y, 20.75f);
  EXPECT_FLOAT_EQ(loaded->i_speed, 3);
  EXPECT_EQ(loaded->i_imageblend, 0x123456u);
  EXPECT_EQ(loaded->i_timer[0], 12);
  EXPECT_EQ(loaded->i_timer[1], -1);
  EXPECT_EQ(loaded->i_bbox[0], 10);
  EXPECT_EQ(loaded->i_bbox[1], 20);
  EXPECT_EQ(loaded->i_bbox[2], 10);
  EXPECT_EQ(loaded->i_pathend, 3);
  EXPECT_FLOAT_EQ(loaded->i_pathystart, 44);
  EXPECT_FLOAT_EQ(loaded->i_timelineposition, 7.5f);
  EXPECT_TRUE(loaded->outsideRoom);
  EXPECT_EQ(loaded->layerId, 9);
  EXPECT_EQ(SlotText(loaded, 2), "saved");

  // A deactivated instance is bound but not listed.
  source->i_deactivated = 1;
  Buffer_Standard second(16, BUFFER_GROW, 1);
  source->Serialise(&second);
  CInstance* hidden = Create(0);
  int32_t hiddenId = hidden->i_id;
  second.Seek(0, 0);
  // The call is the same as for the active record, so it is the saved deactivated flag that keeps
  // this instance out of the lists of obj_b.
  ASSERT_TRUE(hidden->Deserialise(&second, true));
  hidden->i_id = hiddenId;
  EXPECT_EQ(hidden->object, b);
  EXPECT_EQ(Count(b->instances, hidden), 0);
  hidden->i_deactivated = 0;  // the room's lists still hold it as active

  // Every cut-short record is refused without reading outside the buffer.
  for (int32_t cut : {0, 3, 40, 150, written - 1}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> bytes(buffer.data, buffer.data + cut);
    // The extra byte keeps the vector from being empty when the cut is 0. The buffer is still told
    // a size of cut, so this byte lies outside it.
    bytes.push_back(0);
    Buffer_Standard shortBuffer(bytes.data(), cut, BUFFER_FIXED, 1, false);
    // A fresh instance is used for each cut, since a refused load may already have changed some
    // fields. The id and the deactivated flag are put back for the same reason, as the room still
    // holds the instance as active under its own id.
    CInstance* partial = Create(0);
    int32_t partialId = partial->i_id;
    EXPECT_FALSE(partial->Deserialise(&shortBuffer, true));
    partial->i_id = partialId;
    partial->i_deactivated = 0;
  }
}

TEST_F(InstanceTest, SavedSlotCountMismatchWarnsAndGoesOn) {
  AddObject(0);
  CInstance* source = Create(0);
  RValue number = RValue_MakeReal(8);
  // Slot 3 lies beyond the two slots of the smaller package below, so its saved value has no place
  // to go there.
  RValue_Assign(source->GetSlotRef(3), &number);
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  source->Serialise(&buffer);

  // A package with fewer instance variables reads what fits.
  counts_.Instances(2);
  CInstance* loaded = Create(0);
  int32_t loadedId = loaded->i_id;
  buffer.Seek(0, 0);
  EXPECT_TRUE(loaded->Deserialise(&buffer, true));
  // The instance keeps the slot count of the running package and does not take over the saved
  // four.
  EXPECT_EQ(loaded->slotCount, 2);
  loaded->i_id = loadedId;
}

TEST_F(InstanceTest, FreeAllEmptiesTheIdMap) {
  AddObject(0);
  for (int32_t i = 0; i < 3; ++i) {
    auto* instance = new CInstance(0, 0, 100001 + i * 512, 0, true);  // one bucket
    g_InstanceIdMap.Insert(instance->i_id, instance);
  }
  // An id in a different bucket, so the cleanup has to go through more than the one chain filled
  // above.
  auto* other = new CInstance(0, 0, 100002, 0, true);
  g_InstanceIdMap.Insert(other->i_id, other);
  EXPECT_EQ(Instance_GetById(100001 + 512), g_InstanceIdMap.Find(100001 + 512));
  // Frees the instances as well as emptying the map, so the test deletes none of them and must not
  // use its pointers afterwards. The empty object list shows that each one also left its object.
  Instance_FreeAll();
  EXPECT_EQ(g_InstanceIdMap.Count(), 0);
  EXPECT_EQ(Object_Get(0)->instances.Count(), 0);
}

}  // namespace
