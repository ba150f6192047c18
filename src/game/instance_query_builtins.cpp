// The collision and instance built-ins: which instance is where, finding and
// counting instances, creating, copying, destroying and changing them, and
// taking them out of play and back. Queries never report errors: a target
// that names nothing gives no instance.
#include <cmath>

#include "game/collision_index.h"
#include "game/collision_queries.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_commands.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "game/motion_builtins.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "script/builtin_table.h"
#include "script/kv_object.h"
#include "world/room_services.h"

namespace {

void SetNumber(RValue& result, double v) { result = RValue_MakeReal(v); }

// An instance result: its id, or `none` without one. With the script-object
// model on, built-ins that hand out instances give the instance itself (a
// value holding no instance when there is none).
void SetInstance(RValue& result, CInstance* instance, double none, bool asObject) {
  // In the object form `none` plays no part, so callers that pass -1 and callers that pass
  // INSTANCE_TARGET_NOONE give the same empty value there.
  if (asObject && g_GcEnabled) {
    result = RValue_MakeObject(instance);
  } else {
    SetNumber(result, instance != nullptr ? instance->i_id : none);
  }
}

// For built-ins that give an id whether or not the script-object model is on.
void SetInstanceId(RValue& result, CInstance* instance) {
  SetInstance(result, instance, INSTANCE_TARGET_NOONE, false);
}

// ---- collision built-ins (self and other are not resolved) ----

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  SetInstanceId(result, Query_CollisionPoint(self, Arg_Float(args, 0), Arg_Float(args, 1), Arg_Int32(args, 2),
                                             Arg_Bool(args, 3), Arg_Bool(args, 4)));
}

using ShapeQueryFn = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool);

// The query is a template argument, so each shape becomes a plain function with the signature the
// table needs. A query used here must take four coordinates, the target and two flags in this
// order.
template <ShapeQueryFn kQuery>
void F_CollisionShape(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  SetInstanceId(result, kQuery(self, Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3),
                               Arg_Int32(args, 4), Arg_Bool(args, 5), Arg_Bool(args, 6)));
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  // A circle is queried as an ellipse in its bounding square: centre (100, 50) with radius 10
  // gives the corners (90, 40) and (110, 60).
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1), r = Arg_Float(args, 2);
  SetInstanceId(result, Query_CollisionEllipse(self, x - r, y - r, x + r, y + r, Arg_Int32(args, 3),
                                               Arg_Bool(args, 4), Arg_Bool(args, 5)));
}

// ---- finding and counting ----

bool Alive(const CInstance* instance) { return !instance->i_marked && !instance->i_deactivated; }

// The n-th alive instance of the target's iteration (deactivated ones left out).
CInstance* FindNth(int32_t target, int32_t n, CInstance* self, CInstance* other) {
  // A negative n would be counted further down and not reach 0, so the walk is skipped.
  if (n < 0) return nullptr;
  CInstanceIterator it;
  it.Init(target, self, other, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) {
    // An instance marked as destroyed can still turn up in the iteration; it is passed over
    // without using up a number.
    if (!Alive(p)) continue;
    // Counts down over the alive instances: with n = 1 the first one lowers n to 0 and the second
    // is returned. Numbering therefore starts at 0, and an n past the end falls through to null.
    if (n-- == 0) return p;
  }
  return nullptr;
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetInstance(result, FindNth(Arg_Int32(args, 0), Arg_Int32(args, 1), self, other), INSTANCE_TARGET_NOONE, true);
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  // Existing means that there is an alive instance number 0, so the search stops at the first one.
  // An instance that is marked or deactivated does not count, even when its own id is the target.
  SetNumber(result, FindNth(Arg_Int32(args, 0), 0, self, other) != nullptr ? 1 : 0);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  const int32_t target = Arg_Int32(args, 0);
  // Self and other are answered here because the count below gets the target alone and could not
  // tell which instances they mean. The answer is 1 or 0, and an absent instance counts as 0.
  if (target == INSTANCE_TARGET_SELF || target == INSTANCE_TARGET_OTHER) {
    const CInstance* p = target == INSTANCE_TARGET_SELF ? self : other;
    SetNumber(result, p != nullptr && Alive(p) ? 1 : 0);
    return;
  }
  SetNumber(result, Query_CountInstances(target));
}

void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The query gets the point and the target but not the calling instance; the same holds for the
  // nearest and furthest queries below.
  SetInstanceId(result, Query_InstanceAtPoint(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Int32(args, 2)));
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetInstanceId(result, Query_Nearest(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Int32(args, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetInstanceId(result, Query_Furthest(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Int32(args, 2)));
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const int32_t target = Arg_Int32(args, 2);
  // The query is about the calling instance put at (x, y), so without one the answer is
  // INSTANCE_TARGET_NOONE.
  SetInstanceId(result, self != nullptr ? Query_InstancePlace(self, x, y, target) : nullptr);
}

// ---- creation, copy, destruction, change ----

void F_InstanceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  // The object index is the third argument, after the place. A failed creation gives -1 here and
  // with a depth, but INSTANCE_TARGET_NOONE with a layer.
  SetInstance(result, Command_CreateInstance(Arg_Int32(args, 2), x, y), -1, true);
}

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  // The script passes the depth before the object, while the command takes the object first and
  // the depth last, hence the crossed argument numbers.
  SetInstance(result, Command_CreateInstanceDepth(Arg_Int32(args, 3), x, y, Arg_Int32(args, 2)), -1, true);
}

// A text names the layer, any other value is a layer id.
void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const int32_t objectIndex = Arg_Int32(args, 3);
  // The kind is tested before the argument is converted, so the text conversion is used on strings
  // alone.
  CInstance* instance = args[2].kind == KIND_STRING
                            ? Command_CreateInstanceOnNamedLayer(objectIndex, x, y, Arg_Text(args, 2))
                            : Command_CreateInstanceOnLayer(objectIndex, x, y, Arg_Int32(args, 2));
  SetInstance(result, instance, INSTANCE_TARGET_NOONE, true);
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  const bool performEvents = Arg_Bool(args, 0);
  // Without a source instance or a room nothing is made and the result is left as it was.
  if (self == nullptr || g_CurrentRoom == nullptr) return;
  // The copy starts as a regular new instance of the same object at the same place, which gives it
  // an id of its own. That id is kept aside because CopyFrom replaces the instance's data.
  CInstance* copy = Room_CreateInstance(g_CurrentRoom, self->i_x, self->i_y, self->i_objindex);
  const int32_t id = copy->i_id;
  // The copy goes to its source's layer.
  Layer_RemoveInstance(g_CurrentRoom, copy);
  // The copy has to be off its first layer before this, since the copied data name the source's
  // layer and the first one could no longer be found through them.
  copy->CopyFrom(self, true);
  // Put back before the copy is added to a layer and handed to the other lists; otherwise two
  // instances would go by the same id.
  copy->i_id = id;
  Layer_AddInstance(g_CurrentRoom, copy);
  // The copy's box follows the copied sprite and scale.
  copy->bboxDirty = 1;
  Collision_InstanceChanged(copy);
  DepthChange_Add(copy);
  if (performEvents) {
    // The copy is both self and other in its create event. It is marked as done after the event,
    // and not at all when events are left out.
    PerformInstanceEvent(copy, copy, EV_CREATE, 0);
    copy->createDone = 1;
  }
  // A plain id, also with the script-object model on, unlike the creation built-ins above.
  SetNumber(result, id);
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
  // Without arguments the caller destroys itself with events. A target alone still performs them;
  // a false second argument is needed to leave them out.
  const int32_t target = argc > 0 ? Arg_Int32(args, 0) : INSTANCE_TARGET_SELF;
  const bool performEvents = argc > 1 ? Arg_Bool(args, 1) : true;
  CInstanceIterator it;
  it.Init(target, self, other, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) {
    // Tested as each instance is reached, not beforehand: the events of one destruction may
    // already have destroyed or deactivated a later one, which must not be destroyed again.
    if (!Alive(p)) continue;
    if (performEvents) {
      Command_DestroyInstance(p);
    } else {
      Command_DestroyInstanceNoEvents(p);
    }
  }
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  const int32_t objectIndex = Arg_Int32(args, 0);
  const bool performEvents = Arg_Bool(args, 1);
  // Changes the caller itself, so there is nothing to do without one.
  if (self != nullptr) Command_ChangeInstance(self, objectIndex, performEvents);
}

void F_InstanceSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  Command_SetSprite(self, Arg_Int32(args, 0));
}

void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t n = Arg_Int32(args, 0);
  // Walks the room's active list from its head, so the cost grows with n. Unlike FindNth it makes
  // no alive test: a position in the list counts whatever the state of the instance there. A
  // negative n, a missing room or a list that is too short ends in INSTANCE_TARGET_NOONE.
  CInstance* p = g_CurrentRoom != nullptr && n >= 0 ? g_CurrentRoom->activeInstances.head : nullptr;
  for (; p != nullptr && n > 0; --n) p = p->roomListNext;
  SetInstanceId(result, p);
}

// ---- positions ----

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Turns the answer round: any instance at the point makes the position not empty.
  SetNumber(result, Query_AnyAtPoint(Arg_Float(args, 0), Arg_Float(args, 1), INSTANCE_TARGET_ALL) ? 0 : 1);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  int32_t target = Arg_Int32(args, 2);
  // The query does not get self or other, so these targets are replaced by the ids of the
  // instances they stand for. Without such an instance the target goes on unchanged.
  if (target == INSTANCE_TARGET_SELF && self != nullptr) target = self->i_id;
  if (target == INSTANCE_TARGET_OTHER && other != nullptr) target = other->i_id;
  // Gives a boolean value, where the existence and emptiness built-ins give the numbers 1 and 0.
  result = RValue_MakeBool(Query_PositionMeeting(x, y, target));
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Command_DestroyAtPosition(Arg_Float(args, 0), Arg_Float(args, 1));
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Command_ChangeAtPosition(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Int32(args, 2), Arg_Bool(args, 3));
}

// ---- activation ----

void F_DeactivateAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  Activation_DeactivateAll(self, Arg_Bool(args, 0));
}

void F_DeactivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
  // Self and other go along because the target may name them; activating by object does the same.
  Activation_DeactivateObject(Arg_Int32(args, 0), self, other);
}

void F_DeactivateRegion(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  Activation_DeactivateRegion(self, Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3),
                              Arg_Bool(args, 4), Arg_Bool(args, 5));
}

void F_ActivateAll(RValue&, CInstance*, CInstance*, int, RValue*) { Activation_ActivateAll(); }

void F_ActivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
  Activation_ActivateObject(Arg_Int32(args, 0), self, other);
}

void F_ActivateRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // One argument fewer than deactivating a region: there is one flag instead of two, and the
  // caller is not passed.
  Activation_ActivateRegion(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3),
                            Arg_Bool(args, 4));
}

// The two numbers are the least and the greatest argument count. The functions read their
// arguments without checking how many there are, so these must match what each one reads.
// instance_destroy alone takes a varying count, and it is the one function here that looks at
// argc. The three shapes given by four coordinates share one template.
const BuiltinDef kInstanceFunctions[] = {
    {"collision_point", F_CollisionPoint, 5, 5},
    {"collision_rectangle", F_CollisionShape<Query_CollisionRectangle>, 7, 7},
    {"collision_ellipse", F_CollisionShape<Query_CollisionEllipse>, 7, 7},
    {"collision_circle", F_CollisionCircle, 6, 6},
    {"collision_line", F_CollisionShape<Query_CollisionLine>, 7, 7},
    {"instance_find", F_InstanceFind, 2, 2},
    {"instance_exists", F_InstanceExists, 1, 1},
    {"instance_number", F_InstanceNumber, 1, 1},
    {"instance_position", F_InstancePosition, 3, 3},
    {"instance_nearest", F_InstanceNearest, 3, 3},
    {"instance_furthest", F_InstanceFurthest, 3, 3},
    {"instance_place", F_InstancePlace, 3, 3},
    {"instance_create", F_InstanceCreate, 3, 3},
    {"instance_create_depth", F_InstanceCreateDepth, 4, 4},
    {"instance_create_layer", F_InstanceCreateLayer, 4, 4},
    {"instance_copy", F_InstanceCopy, 1, 1},
    // Self, or a target and whether to perform the events.
    {"instance_destroy", F_InstanceDestroy, 0, 2},
    {"instance_change", F_InstanceChange, 2, 2},
    {"instance_sprite", F_InstanceSprite, 1, 1},
    {"instance_id_get", F_InstanceIdGet, 1, 1},
    {"position_empty", F_PositionEmpty, 2, 2},
    {"position_meeting", F_PositionMeeting, 3, 3},
    {"position_destroy", F_PositionDestroy, 2, 2},
    {"position_change", F_PositionChange, 4, 4},
    {"instance_deactivate_all", F_DeactivateAll, 1, 1},
    {"instance_deactivate_object", F_DeactivateObject, 1, 1},
    {"instance_deactivate_region", F_DeactivateRegion, 6, 6},
    {"instance_activate_all", F_ActivateAll, 0, 0},
    {"instance_activate_object", F_ActivateObject, 1, 1},
    {"instance_activate_region", F_ActivateRegion, 5, 5},
};

}  // namespace

// The table's entries are found by their script names, so a new built-in needs a row above and no
// change here.
void InstanceQuery_RegisterFunctions() { Builtins_Register(kInstanceFunctions); }
