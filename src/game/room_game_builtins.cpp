/*
 * Script-callable handlers that read their arguments, pass them to the room, save, timing or
 * geometry code and, where there is an answer, store it in result as a real. Room moves, restarts
 * and game end go out as commands, and a file load as a queued name plus a request code in
 * g_NewRoom, while look-ups and geometry tests answer at once. The table at the end ties the
 * script names to the handlers, which are static and so reachable from scripts only through
 * RoomGame_RegisterFunctions.
 */
#include "game/room_game_builtins.h"

#include <cstdint>

#include "core/clock.h"
#include "core/memory_manager.h"
#include "core/run_settings.h"
#include "game/game_save.h"
#include "game/instance_commands.h"
#include "game/shape_geometry.h"
#include "game/run_state.h"
#include "script/builtin_table.h"
#include "world/room_services.h"

// Gives every handler the one signature the table needs. Both instances and the argument count are
// unnamed because no handler here uses them; bodies rely on the names result and args.
#define ROOM_BUILTIN(name) static void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

}  // namespace

// ---- room requests (acted on by the frame tick after the step) ----

ROOM_BUILTIN(F_RoomGoto) {
  (void)result;
  Command_GotoRoom(Arg_Int32(args, 0));
}
ROOM_BUILTIN(F_RoomGotoPrevious) {
  (void)result;
  (void)args;
  Command_PreviousRoom();
}
ROOM_BUILTIN(F_RoomGotoNext) {
  (void)result;
  (void)args;
  Command_NextRoom();
}
// Only looks up the neighbour and moves nowhere, unlike room_goto_previous.
ROOM_BUILTIN(F_RoomPrevious) {
  const int32_t room = Arg_Int32(args, 0);
  // The existence test comes first, so an unknown index gives -1 without reaching Room_Previous;
  // the first room has no predecessor and gives -1 too.
  SetReal(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}
ROOM_BUILTIN(F_RoomNext) {
  const int32_t room = Arg_Int32(args, 0);
  // Mirrors room_previous at the other end of the order: the last room gives -1.
  SetReal(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}
ROOM_BUILTIN(F_RoomRestart) {
  (void)result;
  (void)args;
  Command_RestartRoom();
}
ROOM_BUILTIN(F_GameEnd) {
  (void)result;
  (void)args;
  Command_EndGame();
}
ROOM_BUILTIN(F_GameRestart) {
  (void)result;
  (void)args;
  Command_RestartGame();
}

// ---- save and load ----

ROOM_BUILTIN(F_GameLoad) {
  (void)result;
  const char* name = Arg_Text(args, 0);
  // The earlier name is released before its pointer is overwritten, so with two loads queued in
  // one step the later name wins and the first does not leak.
  MM_Free(g_QueuedLoadFileName);
  g_QueuedLoadFileName = name != nullptr ? MM_CopyText(name) : nullptr;
  g_NewRoom = RoomRequest_LoadGame;
}
ROOM_BUILTIN(F_GameSave) {
  (void)result;
  Game_Save(Arg_Text(args, 0));
}
ROOM_BUILTIN(F_GameSaveBuffer) {
  (void)result;
  Game_SaveToBuffer(Arg_Int32(args, 0));
}
// Hands the buffer index on and sets no request itself, where the file form writes g_NewRoom
// directly.
ROOM_BUILTIN(F_GameLoadBuffer) {
  (void)result;
  Game_QueueLoad(Arg_Int32(args, 0));
}

// ---- transitions (none exist) and sleep ----

ROOM_BUILTIN(F_TransitionDefine) {
  (void)args;
  // The answer is fixed, whatever arguments the script passes.
  SetReal(result, -1);
}
ROOM_BUILTIN(F_TransitionExists) {
  (void)args;
  SetReal(result, -1);
}
ROOM_BUILTIN(F_Sleep) {
  (void)result;
  // Microseconds in 64 bits: a long wait must not wrap round to a negative
  // one (the wait itself stops at three seconds).
  Timing_Sleep((int64_t)Arg_Int32(args, 0) * 1000);
}

// ---- geometry ----

ROOM_BUILTIN(F_PointInRectangle) {
  // The array size, the loop bound and the table's argument count must agree: six here.
  float a[6];
  for (int i = 0; i < 6; ++i) a[i] = Arg_Float(args, i);
  SetReal(result, Geometry_PointInRectangle(a[0], a[1], a[2], a[3], a[4], a[5]) ? 1 : 0);
}
ROOM_BUILTIN(F_PointInTriangle) {
  float a[8];
  for (int i = 0; i < 8; ++i) a[i] = Arg_Float(args, i);
  SetReal(result, Geometry_PointInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) ? 1 : 0);
}
ROOM_BUILTIN(F_PointInCircle) {
  float a[5];
  for (int i = 0; i < 5; ++i) a[i] = Arg_Float(args, i);
  SetReal(result, Geometry_PointInCircle(a[0], a[1], a[2], a[3], a[4]) ? 1 : 0);
}
ROOM_BUILTIN(F_RectangleInRectangle) {
  float a[8];
  for (int i = 0; i < 8; ++i) a[i] = Arg_Float(args, i);
  // The overlap code goes back as it is (0, 1 or 2), not reduced to 1 or 0 as the point tests are.
  SetReal(result, Geometry_RectangleInRectangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
}
ROOM_BUILTIN(F_RectangleInTriangle) {
  float a[10];
  for (int i = 0; i < 10; ++i) a[i] = Arg_Float(args, i);
  SetReal(result, Geometry_RectangleInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]));
}
ROOM_BUILTIN(F_RectangleInCircle) {
  float a[7];
  for (int i = 0; i < 7; ++i) a[i] = Arg_Float(args, i);
  SetReal(result, Geometry_RectangleInCircle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
}

namespace {
// The numbers are the least and most arguments. Handlers index args without checking a count, so a
// row must cover the highest index read: rectangle_in_triangle reads 0 to 9 and is listed with 10.
const BuiltinDef kRoomGameFunctions[] = {
    {"room_goto", F_RoomGoto, 1, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0, 0},
    {"room_goto_next", F_RoomGotoNext, 0, 0},
    {"room_previous", F_RoomPrevious, 1, 1},
    {"room_next", F_RoomNext, 1, 1},
    {"room_restart", F_RoomRestart, 0, 0},
    {"game_end", F_GameEnd, 0, 0},
    {"game_restart", F_GameRestart, 0, 0},
    {"game_load", F_GameLoad, 1, 1},
    {"game_save", F_GameSave, 1, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1, 1},
    {"transition_define", F_TransitionDefine, 2, 2},
    {"transition_exists", F_TransitionExists, 1, 1},
    {"sleep", F_Sleep, 1, 1},
    {"point_in_rectangle", F_PointInRectangle, 6, 6},
    {"point_in_triangle", F_PointInTriangle, 8, 8},
    {"point_in_circle", F_PointInCircle, 5, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7, 7},
};
}  // namespace

void RoomGame_RegisterFunctions() { Builtins_Register(kRoomGameFunctions); }
