/*
 * Implements the script functions that read and edit room definitions, and lists them in tables
 * for registration. A function converts its script arguments, looks up the room or view slot they
 * name and writes to it only if it exists. The setters convert their arguments before testing the
 * room, so the conversions take place whether or not there is one. RoomResource_RegisterFunctions
 * chooses which tables a package gets.
 */
#include "world/room_builtins.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/graphics_builtin_args.h"
#include "resources/background_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/room_services.h"

namespace {

// Gives the functions the signature that the tables need. The unnamed parameters are not used by
// the functions here.
#define ROOM_BUILTIN(fn) void fn(RValue& result, CInstance*, CInstance*, int, RValue* args)

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// The room definition of the first argument, or null.
CRoom* RoomArg(RValue* args) { return Room_Get(Arg_Int32(args, 0)); }

// Slot `slot` of a room's eight, or null outside them.
template <typename Slot>
Slot* SlotOf(Slot (&slots)[ROOM_SLOT_COUNT], int32_t slot) {
  // Taking the array by reference fixes its length in the type, so an array of another size does
  // not compile and this range test fits each caller.
  return slot >= 0 && slot < ROOM_SLOT_COUNT ? &slots[slot] : nullptr;
}

// The view slot the second argument names in the room of the first, or null.
CRoomView* ViewArg(RValue* args) {
  CRoom* room = RoomArg(args);
  const int32_t slot = Arg_Int32(args, 1);
  return room != nullptr ? SlotOf(room->views, slot) : nullptr;
}

// Replaces an owned text by a managed copy of the argument's.
void ReplaceText(char** text, const char* with) {
  // The old text is freed before the new one is copied, so with must not point into it. A null
  // argument leaves the field null.
  MM_Free(*text);
  *text = with != nullptr ? MM_CopyText(with) : nullptr;
}

ROOM_BUILTIN(F_RoomExists) { SetReal(result, Room_Exists(Arg_Int32(args, 0)) ? 1 : 0); }

ROOM_BUILTIN(F_RoomGetName) {
  // Whatever the result held is released before the string takes its place.
  RValue_Release(&result);
  RValue_SetString(&result, Room_GetName(Arg_Int32(args, 0)));
}

ROOM_BUILTIN(F_RoomSetWidth) {
  CRoom* room = RoomArg(args);
  const int32_t width = Arg_Int32(args, 1);
  if (room != nullptr) room->width = width;
}

ROOM_BUILTIN(F_RoomSetHeight) {
  CRoom* room = RoomArg(args);
  const int32_t height = Arg_Int32(args, 1);
  if (room != nullptr) room->height = height;
}

ROOM_BUILTIN(F_RoomSetCaption) {
  CRoom* room = RoomArg(args);
  const char* caption = Arg_Text(args, 1);
  if (room != nullptr) ReplaceText(&room->caption, caption);
}

ROOM_BUILTIN(F_RoomSetPersistent) {
  CRoom* room = RoomArg(args);
  const bool persistent = Arg_Bool(args, 1);
  if (room != nullptr) room->persistent = persistent ? 1 : 0;
}

// Only the text: the code the room runs stays as it is.
ROOM_BUILTIN(F_RoomSetCode) {
  CRoom* room = RoomArg(args);
  const char* text = Arg_Text(args, 1);
  if (room != nullptr) ReplaceText(&room->codeText, text);
}

ROOM_BUILTIN(F_RoomSetBackgroundColour) {
  CRoom* room = RoomArg(args);
  const uint32_t colour = Arg_UInt32(args, 1);
  const bool show = Arg_Bool(args, 2);
  if (room == nullptr) return;
  // The colour is stored even when show is false; only showColour decides whether it is to be
  // seen.
  room->colour = colour;
  room->showColour = show ? 1 : 0;
}

// room, slot, visible, foreground, background, x, y, htiled, vtiled, hspeed,
// vspeed, alpha; the scale becomes 1 and the blend stays.
ROOM_BUILTIN(F_RoomSetBackground) {
  CRoom* room = RoomArg(args);
  const int32_t slot = Arg_Int32(args, 1);
  // Filled completely before the slot is looked up, then copied over it in one assignment. Fields
  // not set here, such as the scale, come from the initial values of CRoomBackground.
  CRoomBackground b;
  b.visible = Arg_Bool(args, 2) ? 1 : 0;
  b.foreground = Arg_Bool(args, 3) ? 1 : 0;
  b.index = Arg_Int32(args, 4);
  b.x = Arg_Float(args, 5);
  b.y = Arg_Float(args, 6);
  b.htiled = Arg_Bool(args, 7) ? 1 : 0;
  b.vtiled = Arg_Bool(args, 8) ? 1 : 0;
  b.hspeed = Arg_Float(args, 9);
  b.vspeed = Arg_Float(args, 10);
  b.alpha = Arg_Float(args, 11);
  CRoomBackground* to = room != nullptr ? SlotOf(room->backgrounds, slot) : nullptr;
  if (to == nullptr) return;
  // The assignment replaces the whole slot, so the blend has to be carried over first or it would
  // be reset.
  b.blend = to->blend;
  *to = b;
}

// room, slot, visible, the view rectangle, the port, borders, speeds and the
// object followed; the angle stays.
ROOM_BUILTIN(F_RoomSetView) {
  CRoomView v;
  // Arguments 0 and 1 name the room and the slot and are read by ViewArg, so the view's own values
  // run from 2 to 15. That makes the 16 arguments in kRoomOlderViews.
  v.visible = Arg_Bool(args, 2) ? 1 : 0;
  v.xview = Arg_Float(args, 3);
  v.yview = Arg_Float(args, 4);
  v.wview = Arg_Float(args, 5);
  v.hview = Arg_Float(args, 6);
  v.xport = Arg_Int32(args, 7);
  v.yport = Arg_Int32(args, 8);
  v.wport = Arg_Int32(args, 9);
  v.hport = Arg_Int32(args, 10);
  v.hborder = Arg_Int32(args, 11);
  v.vborder = Arg_Int32(args, 12);
  v.hspeed = Arg_Int32(args, 13);
  v.vspeed = Arg_Int32(args, 14);
  v.object = Arg_Int32(args, 15);
  CRoomView* to = ViewArg(args);
  if (to == nullptr) return;
  // These three have no argument of their own. Without carrying them over, replacing the whole
  // slot would lose the view's angle, surface and camera.
  v.angle = to->angle;
  v.surfaceId = to->surfaceId;
  v.cameraId = to->cameraId;
  *to = v;
}

ROOM_BUILTIN(F_RoomSetViewport) {
  const bool visible = Arg_Bool(args, 2);
  int32_t port[4];
  for (int i = 0; i < 4; ++i) port[i] = Arg_Int32(args, 3 + i);
  CRoomView* to = ViewArg(args);
  if (to == nullptr) return;
  // Written field by field, unlike room_set_view, so the view rectangle, borders, speeds, followed
  // object and camera stay as they are.
  to->visible = visible ? 1 : 0;
  to->xport = port[0];
  to->yport = port[1];
  to->wport = port[2];
  to->hport = port[3];
}

// [visible, port x, port y, port width, port height], zeros for a missing
// room or slot.
ROOM_BUILTIN(F_RoomGetViewport) {
  double values[5] = {0, 0, 0, 0, 0};
  if (const CRoomView* v = ViewArg(args)) {
    values[0] = v->visible ? 1 : 0;
    values[1] = v->xport;
    values[2] = v->yport;
    values[3] = v->wport;
    values[4] = v->hport;
  }
  graphics_args::SetRealRow(result, values, 5);
}

ROOM_BUILTIN(F_RoomSetViewEnabled) {
  CRoom* room = RoomArg(args);
  const bool enabled = Arg_Bool(args, 1);
  if (room != nullptr) room->viewsEnabled = enabled ? 1 : 0;
}

ROOM_BUILTIN(F_RoomGetCamera) {
  const CRoomView* v = ViewArg(args);
  // The -1 stands for a missing room as well as for a slot outside the eight.
  SetReal(result, v != nullptr ? v->cameraId : -1);
}

ROOM_BUILTIN(F_RoomSetCamera) {
  const int32_t camera = Arg_Int32(args, 2);
  if (CRoomView* v = ViewArg(args)) v->cameraId = camera;
}

ROOM_BUILTIN(F_RoomAdd) { SetReal(result, Room_Add()); }

ROOM_BUILTIN(F_RoomDuplicate) { SetReal(result, Room_Duplicate(Arg_Int32(args, 0))); }

ROOM_BUILTIN(F_RoomAssign) {
  // Writes no result: a script learns of a failure through the reported error only.
  if (!Room_Assign(Arg_Int32(args, 0), Arg_Int32(args, 1))) Error_ShowRuntime("Error assigning a room.", false);
}

ROOM_BUILTIN(F_RoomInstanceAdd) {
  CRoom* room = RoomArg(args);
  const float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  const int32_t object = Arg_Int32(args, 3);
  // A missing room gives -1; otherwise the script receives what AddStoredInstance returns. The
  // object index is passed on unchecked by this function.
  SetReal(result, room != nullptr ? room->AddStoredInstance(x, y, object) : -1);
}

// Writes no result and changes nothing.
ROOM_BUILTIN(F_RoomInstanceClear) {}

// A stored tile of the background's rectangle; -1 (reported) for a
// background that does not exist, -1 for a missing room.
void AddTile(RValue& result, RValue* args, float xscale, float yscale, uint32_t colour) {
  int32_t v[8];
  // Arguments 1 to 8 become v[0] to v[7], with the background index first. Both tile functions
  // share this layout; the extended one reads its scales and alpha from 9 to 11 itself.
  for (int i = 0; i < 8; ++i) v[i] = Arg_Int32(args, 1 + i);
  // Set before the checks, so that each way out without a tile leaves -1. The background is tested
  // before the room, so a missing background is reported even if the room is missing too.
  SetReal(result, -1);
  if (!Background_Exists(v[0])) {
    Error_ShowRuntime("Background does not exist.", false);
    return;
  }
  if (CRoom* room = RoomArg(args))
    SetReal(result, room->AddTile(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], xscale, yscale, colour));
}

// Unscaled, with the same colour value that room_tile_add_ext makes from an alpha of 1.
ROOM_BUILTIN(F_RoomTileAdd) { AddTile(result, args, 1.0f, 1.0f, 0xFFFFFFFF); }

// The alpha, within 0..1, goes into the colour's top byte over a white blend.
ROOM_BUILTIN(F_RoomTileAddExt) {
  const float xscale = Arg_Float(args, 9), yscale = Arg_Float(args, 10);
  float alpha = Arg_Float(args, 11);
  // The negated test also turns NaN into 0. The clamping has to come before the conversion below,
  // because a float outside the range of uint32_t has no defined result there.
  if (!(alpha >= 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  // The fraction is cut off: an alpha of 0.5 gives 127.5, then 127 or 0x7F, and the colour
  // 0x7FFFFFFF.
  AddTile(result, args, xscale, yscale, ((uint32_t)(alpha * 255.0f) << 24) | 0xFFFFFF);
}

ROOM_BUILTIN(F_RoomTileClear) {
  if (CRoom* room = RoomArg(args)) room->ClearTiles();
}

#undef ROOM_BUILTIN

using graphics_args::Fixed;

// Two of the names share one function, so a change to F_RoomGetName affects both.
const BuiltinDef kRoomQueries[] = {
    Fixed("room_name", F_RoomGetName, 1),
    Fixed("room_exists", F_RoomExists, 1),
    Fixed("room_get_name", F_RoomGetName, 1),
};

// The number in a row has to cover the highest argument index its function reads:
// F_RoomSetBackground reads up to args[11], hence 12.
const BuiltinDef kRoomSetters[] = {
    Fixed("room_set_width", F_RoomSetWidth, 2, BUILTIN_FLAG_1),
    Fixed("room_set_height", F_RoomSetHeight, 2, BUILTIN_FLAG_1),
    Fixed("room_set_caption", F_RoomSetCaption, 2, BUILTIN_FLAG_1),
    Fixed("room_set_persistent", F_RoomSetPersistent, 2, BUILTIN_FLAG_1),
    Fixed("room_set_code", F_RoomSetCode, 2, BUILTIN_FLAG_1),
    Fixed("room_set_background_color", F_RoomSetBackgroundColour, 3, BUILTIN_FLAG_1),
    Fixed("room_set_background_colour", F_RoomSetBackgroundColour, 3, BUILTIN_FLAG_1),
    Fixed("room_set_background", F_RoomSetBackground, 12, BUILTIN_FLAG_1),
};

// Older packages set a whole view; newer ones the port, the rest being the
// view's camera.
const BuiltinDef kRoomOlderViews[] = {
    Fixed("room_set_view", F_RoomSetView, 16, BUILTIN_FLAG_1),
};
// Setting takes room, slot, visible and four port values, 7 in all; getting needs only the room
// and slot.
const BuiltinDef kRoomViewports[] = {
    Fixed("room_set_viewport", F_RoomSetViewport, 7, BUILTIN_FLAG_1),
    Fixed("room_get_viewport", F_RoomGetViewport, 2, BUILTIN_FLAG_1),
};

// Registered for both kinds of package. The 12 of room_tile_add_ext are the room, the eight tile
// values, two scales and the alpha.
const BuiltinDef kRoomDefinitions[] = {
    Fixed("room_set_view_enabled", F_RoomSetViewEnabled, 2, BUILTIN_FLAG_1),
    Fixed("room_add", F_RoomAdd, 0, BUILTIN_FLAG_1),
    Fixed("room_duplicate", F_RoomDuplicate, 1, BUILTIN_FLAG_1),
    Fixed("room_assign", F_RoomAssign, 2, BUILTIN_FLAG_1),
    Fixed("room_instance_add", F_RoomInstanceAdd, 4, BUILTIN_FLAG_1),
    Fixed("room_instance_clear", F_RoomInstanceClear, 1, BUILTIN_FLAG_1),
    Fixed("room_tile_add", F_RoomTileAdd, 9, BUILTIN_FLAG_1),
    Fixed("room_tile_add_ext", F_RoomTileAddExt, 12, BUILTIN_FLAG_1),
    Fixed("room_tile_clear", F_RoomTileClear, 1, BUILTIN_FLAG_1),
};

// Registered for the newer packages only, since room_set_view has no camera argument.
const BuiltinDef kRoomCameras[] = {
    Fixed("room_get_camera", F_RoomGetCamera, 2, BUILTIN_FLAG_1),
    Fixed("room_set_camera", F_RoomSetCamera, 3, BUILTIN_FLAG_1),
};

}  // namespace

// The two view tables exclude each other: with packageV2 set, room_set_view is not registered, and
// without it the viewport and camera names are not.
void RoomResource_RegisterFunctions(bool packageV2) {
  Builtins_Register(kRoomQueries);
  Builtins_Register(kRoomSetters);
  if (packageV2)
    Builtins_Register(kRoomViewports);
  else
    Builtins_Register(kRoomOlderViews);
  Builtins_Register(kRoomDefinitions);
  if (packageV2) Builtins_Register(kRoomCameras);
}
