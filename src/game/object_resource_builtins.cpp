/*
 * Script functions that look up an object record by index and read or change one of its fields, or
 * add, delete, re-parent and clear events of records. Queries answer a fallback for a missing
 * object and the plain setters ignore it, while bad parent and delete requests are reported as
 * non-fatal errors. After a parent change or a cleared event the code calls
 * Object_BuildEventLists, since the event rows and collision pairs are derived from both. Three
 * tables tie the functions to script names, and one registration call enters them in a fixed
 * order, dropping the depth pair for newer packages.
 */
#include "game/object_resource_builtins.h"

#include "core/console.h"
#include "game/event.h"
#include "game/object.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, Object_Exists(Arg_Int32(args, 0)) ? 1 : 0);
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // A script can tell two cases apart: an index without an object gives "<undefined>", while an
  // object whose name is null gives an empty string.
  const char* name = Object_GetName(Arg_Int32(args, 0));
  RValue_Release(&result);
  RValue_SetString(&result, name != nullptr ? name : "");
}

// A field of the object, or the fallback when there is no such object.
template <typename Field>
void ObjectField(RValue& result, RValue* args, double fallback, Field field) {
  const CObject* object = Object_Get(Arg_Int32(args, 0));
  // The field callback runs only when the object exists. An int32_t fits a double exactly, so no
  // value is rounded. With the fallback -1, an absent object looks the same as one whose sprite,
  // mask or parent is -1.
  SetReal(result, object != nullptr ? (double)field(*object) : fallback);
}

void F_ObjectGetSprite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, -1, [](const CObject& o) { return o.spriteIndex; });
}
void F_ObjectGetDepth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, -1, [](const CObject& o) { return o.depth; });
}
void F_ObjectGetMask(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, -1, [](const CObject& o) { return o.maskIndex; });
}
void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, -1, [](const CObject& o) { return o.parentIndex; });
}
void F_ObjectGetSolid(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, 0, [](const CObject& o) { return (o.flags & OBJECT_SOLID) != 0 ? 1 : 0; });
}
void F_ObjectGetVisible(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, 0, [](const CObject& o) { return (o.flags & OBJECT_VISIBLE) != 0 ? 1 : 0; });
}
void F_ObjectGetPersistent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, 0, [](const CObject& o) { return (o.flags & OBJECT_PERSISTENT) != 0 ? 1 : 0; });
}
void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ObjectField(result, args, 0, [](const CObject& o) { return o.usesPhysics != 0 ? 1 : 0; });
}

void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CObject* object = Object_Get(Arg_Int32(args, 0));
  const int32_t ancestor = Arg_Int32(args, 1);
  // The null test comes first, so a missing object answers 0 and HasAncestor is not called on
  // null.
  SetReal(result, object != nullptr && object->HasAncestor(ancestor) ? 1 : 0);
}

// Sets an integer field of the object when it exists.
template <typename Field>
void SetObjectField(RValue* args, Field field) {
  CObject* object = Object_Get(Arg_Int32(args, 0));
  const int32_t value = Arg_Int32(args, 1);
  if (object != nullptr) field(*object) = value;
}

void F_ObjectSetSprite(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The explicit int32_t& return type matters: a deduced one would be a plain copy, and
  // SetObjectField could not assign through it.
  SetObjectField(args, [](CObject& o) -> int32_t& { return o.spriteIndex; });
}
void F_ObjectSetDepth(RValue&, CInstance*, CInstance*, int, RValue* args) {
  SetObjectField(args, [](CObject& o) -> int32_t& { return o.depth; });
}
void F_ObjectSetMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
  SetObjectField(args, [](CObject& o) -> int32_t& { return o.maskIndex; });
}

// Sets or clears a flag bit of the object when it exists.
void SetObjectFlag(RValue* args, uint32_t bit) {
  CObject* object = Object_Get(Arg_Int32(args, 0));
  const bool on = Arg_Bool(args, 1);
  if (object == nullptr) return;
  if (on) {
    // Other bits stay as they are. A new object starts with flags 18 (visible 2, collisions
    // enabled 16): setting solid gives 19, clearing visible from 18 gives 16.
    object->flags |= bit;
  } else {
    object->flags &= ~bit;
  }
}

void F_ObjectSetSolid(RValue&, CInstance*, CInstance*, int, RValue* args) { SetObjectFlag(args, OBJECT_SOLID); }
void F_ObjectSetVisible(RValue&, CInstance*, CInstance*, int, RValue* args) { SetObjectFlag(args, OBJECT_VISIBLE); }
void F_ObjectSetPersistent(RValue&, CInstance*, CInstance*, int, RValue* args) {
  SetObjectFlag(args, OBJECT_PERSISTENT);
}
void F_ObjectSetCollisions(RValue&, CInstance*, CInstance*, int, RValue* args) {
  SetObjectFlag(args, OBJECT_COLLISIONS_ENABLED);
}

// A parent that would make the object its own ancestor is refused, so every
// walk up the parents ends.
void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  const int32_t parent = Arg_Int32(args, 1);
  CObject* object = Object_Get(index);
  // Self-parenting is dropped silently here because the cycle test below would miss it: an object
  // is not among its own ancestors.
  if (index == parent || object == nullptr) return;
  if (parent < 0) {
    Object_SetParent(object, -1);
    Object_BuildEventLists();
    return;
  }
  const CObject* parentObject = Object_Get(parent);
  if (parentObject == nullptr) {
    Error_ShowRuntime("Setting a non-existing parent.", false);
    return;
  }
  // Example: object 5 has parent 2. Making 5 the parent of 2 finds index 2 among the ancestors of
  // 5 and is refused, with the old parent kept.
  if (parentObject->HasAncestor(index)) {
    Error_ShowRuntime("Creating a cycle in the parent relation.", false);
    return;
  }
  // Object_SetParent moves the instances between the ancestors' lists but leaves the event lists
  // to its caller, so the rebuild has to follow it.
  Object_SetParent(object, parent);
  Object_BuildEventLists();
}

void F_ObjectAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Object_Add()); }

void F_ObjectDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  if (!Object_Exists(index)) {
    Error_ShowRuntime("Trying to delete non-existing object.", false);
    SetReal(result, 0);
    return;
  }
  // The index stops existing at once, so a second delete in the same step reports an error and
  // answers 0. The record itself lives until Object_ReleaseDeleted, which lets code still walking
  // its lists finish.
  Object_Delete(index);
  SetReal(result, 1);
}

// The object's own event loses its code; an event it inherits is left alone.
void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CObject* object = Object_Get(Arg_Int32(args, 0));
  const int32_t type = Arg_Int32(args, 1);
  const int32_t number = Arg_Int32(args, 2);
  if (object == nullptr) return;
  // GetEvent looks at the object's own events. It raises a fatal error for a type above 13 or a
  // negative number, so such arguments do not end in the quiet return below; a missing object
  // returns before that.
  CEvent* event = object->GetEvent(type, number);
  if (event == nullptr) return;
  event->Clear();
  Object_BuildEventLists();
}

// Kept so that scripts calling it with its four arguments still run: it writes a console line and
// changes nothing.
void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int, RValue*) {
  g_DebugConsole->Output("object_event_add :: deprecated function\n");
}

const BuiltinDef kObjectQueries[] = {
    {"object_name", F_ObjectGetName, 1, 1},
    {"object_exists", F_ObjectExists, 1, 1},
    {"object_get_name", F_ObjectGetName, 1, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1, 1},
    {"object_get_solid", F_ObjectGetSolid, 1, 1},
    {"object_get_visible", F_ObjectGetVisible, 1, 1},
};
const BuiltinDef kObjectDepth[] = {
    {"object_get_depth", F_ObjectGetDepth, 1, 1},
    {"object_set_depth", F_ObjectSetDepth, 2, 2, BUILTIN_FLAG_1},
};
const BuiltinDef kObjectChanges[] = {
    {"object_get_persistent", F_ObjectGetPersistent, 1, 1},
    {"object_get_mask", F_ObjectGetMask, 1, 1},
    {"object_get_parent", F_ObjectGetParent, 1, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2, 2, BUILTIN_FLAG_1},
    {"object_set_solid", F_ObjectSetSolid, 2, 2, BUILTIN_FLAG_1},
    {"object_set_visible", F_ObjectSetVisible, 2, 2, BUILTIN_FLAG_1},
    {"object_set_persistent", F_ObjectSetPersistent, 2, 2, BUILTIN_FLAG_1},
    {"object_set_mask", F_ObjectSetMask, 2, 2, BUILTIN_FLAG_1},
    {"object_set_parent", F_ObjectSetParent, 2, 2, BUILTIN_FLAG_1},
    {"object_set_collisions", F_ObjectSetCollisions, 2, 2, BUILTIN_FLAG_1},
    {"object_add", F_ObjectAdd, 0, 0, BUILTIN_FLAG_1},
    {"object_delete", F_ObjectDelete, 1, 1, BUILTIN_FLAG_1},
    {"object_event_clear", F_ObjectEventClear, 3, 3, BUILTIN_FLAG_1},
    {"object_event_add", F_ObjectEventAdd, 4, 4, BUILTIN_FLAG_1},
};

}  // namespace

void ObjectResource_RegisterFunctions(bool packageV2) {
  // The depth table sits between the other two because it is conditional; merging it into a
  // neighbour would register the pair for newer packages too.
  Builtins_Register(kObjectQueries);
  if (!packageV2) Builtins_Register(kObjectDepth);
  Builtins_Register(kObjectChanges);
}
