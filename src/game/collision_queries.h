// The collision-query engine: which instance is at a point, in a rectangle,
// in an ellipse, along a line or at a place, the nearest and furthest
// instance, instance counts, and the free and empty tests of places. Each
// query either scans instance lists or searches the collision tree; the
// choice depends on the target and on the tree option. Also the activation
// and deactivation of instances (all, by object, by region).
//
// Targets: -3 every instance of the current room, 100000 and above one
// instance id, 0 .. 99999 an object with its descendants. Other negative
// values name nothing here; the built-ins turn self and other into ids first
// where they say so. Marked and deactivated candidates are never results.
#pragma once
#include <cstdint>

#include "core/containers.h"

class CInstance;
class CObject;

enum : int32_t {
  QUERY_NONE = -1,  // the target names no object: no result
  QUERY_TREE = 1,
  QUERY_LISTS = 2,
};

// Chooses between the list scan and the tree search for the target; the
// object looked up (when one was) goes to *object.
int32_t Query_ChooseSearch(int32_t target, CObject** object);

CInstance* Query_CollisionPoint(CInstance* caller, float x, float y, int32_t target, bool precise, bool notme);
CInstance* Query_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme);
// The ellipse inscribed in the rectangle.
CInstance* Query_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notme);
CInstance* Query_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notme);
// The first instance of the target containing the point (precise); the
// caller may be the result.
CInstance* Query_InstanceAtPoint(float x, float y, int32_t target);
bool Query_AnyAtPoint(float x, float y, int32_t target);
// By squared distance from (x, y) to the instances' positions; ties go to
// the earlier instance in list order. An id target gives null.
CInstance* Query_Nearest(float x, float y, int32_t target);
CInstance* Query_Furthest(float x, float y, int32_t target);
int32_t Query_CountInstances(int32_t target);
// The first instance of the target that would collide with the caller placed
// at (x, y); the caller goes back to where it was.
CInstance* Query_InstancePlace(CInstance* caller, float x, float y, int32_t target);
bool Query_PlaceMeeting(CInstance* caller, int32_t target, float x, float y);
// True when no instance (empty) / no solid instance (free) would collide with
// the caller placed at (x, y).
bool Query_PlaceEmpty(CInstance* caller, float x, float y);
bool Query_PlaceFree(CInstance* caller, float x, float y);
// position_meeting's test: tree mode cuts the point to whole numbers.
bool Query_PositionMeeting(float x, float y, int32_t target);

// ---- activation ----

// Marks the instance as out of play / back in play and queues it for the
// room's lists (g_ActivationChanges).
void Activation_Deactivate(CInstance* instance);
void Activation_Activate(CInstance* instance);
// Snapshots of the instances that are not marked and are active /
// deactivated, from both of the room's lists (a flag changed in this pass
// leaves the instance on its old list). With a callback each is handed to it
// and the snapshot stays empty; the snapshot list is reused by the next call.
using ActivationVisit = void (*)(CInstance* instance);
List<CInstance>& Activation_CollectActive(ActivationVisit visit);
List<CInstance>& Activation_CollectDeactivated(ActivationVisit visit);
// Whether the instance lies outside the region (its box when it has a sprite
// or a mask, else its position).
bool Activation_OutsideRegion(CInstance* instance, float left, float top, float right, float bottom);
void Activation_DeactivateAll(CInstance* self, bool notme);
void Activation_DeactivateObject(int32_t target, CInstance* self, CInstance* other);
void Activation_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                                 bool notme);
void Activation_ActivateAll();
void Activation_ActivateObject(int32_t target, CInstance* self, CInstance* other);
void Activation_ActivateRegion(float left, float top, float width, float height, bool inside);
