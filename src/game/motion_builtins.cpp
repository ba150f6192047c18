// The motion and placement built-ins: they move the calling instance or test
// places for it. Built-ins called without an instance (self absent) do
// nothing and give 0.
#include <cmath>

#include "game/collision_queries.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/instance_moves.h"
#include "game/motion_builtins.h"
#include "game/motion_planning.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/mp_grid.h"
#include "world/paths.h"
#include "world/room_services.h"

namespace {

// Scripts cannot change this: move_random takes two arguments and this value goes with them on
// each call.
constexpr int32_t kRandomTries = 100;

// Replaces the whole result, so a handler can store 0 up front and overwrite it once it has an
// answer.
void SetNumber(RValue& result, double v) { result = RValue_MakeReal(v); }

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (self != nullptr) Move_Random(self, Arg_Int32(args, 0), Arg_Int32(args, 1), kRandomTries);
}

// The arguments are converted before self is tested, so conversion happens even without an
// instance. In that case the result is not written here and keeps what the caller put in it.
void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  if (self != nullptr) SetNumber(result, Query_PlaceFree(self, x, y) ? 1 : 0);
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  if (self != nullptr) SetNumber(result, Query_PlaceEmpty(self, x, y) ? 1 : 0);
}

// Storing 0 first covers the early returns: no calling instance, or a target of noone.
void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  int32_t target = Arg_Int32(args, 2);
  SetNumber(result, 0);
  if (self == nullptr) return;
  // self and other are turned into concrete instance ids before the query. When there is no other
  // instance, the target keeps its special value and is passed on as it is.
  if (target == INSTANCE_TARGET_SELF) target = self->i_id;
  if (target == INSTANCE_TARGET_OTHER && other != nullptr) target = other->i_id;
  if (target == INSTANCE_TARGET_NOONE) return;
  SetNumber(result, Query_PlaceMeeting(self, target, x, y) ? 1 : 0);
}

// Whether v lies within 0.001 of a multiple of snap (any v for snap <= 0).
bool OnGrid(double v, double snap) { return snap <= 0.0 || std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001; }

// Both coordinates must be on the grid, and a snap of 0 or less leaves its axis unchecked. With a
// snap of 16, x = 32.0005 rounds to 2 steps, or 32, and passes with a difference of 0.0005; x = 33
// also rounds to 32 but is off by 1 and fails.
void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  const double hsnap = Arg_Real(args, 0), vsnap = Arg_Real(args, 1);
  if (self != nullptr) SetNumber(result, OnGrid(self->i_x, hsnap) && OnGrid(self->i_y, vsnap) ? 1 : 0);
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (self != nullptr) Move_Snap(self, Arg_Float(args, 0), Arg_Float(args, 1));
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (self != nullptr) Move_TowardsPoint(self, Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2));
}

// One call does one of two opposite jobs, depending on where the instance stands now: from a free
// place it moves up to contact, and from an occupied one it moves out.
void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  const float direction = Arg_Float(args, 0);
  if (self == nullptr) return;
  if (Query_PlaceFree(self, self->i_x, self->i_y)) {
    Move_Contact(self, direction, -1.0f, false);
  } else {
    Move_Outside(self, direction, -1.0f, false);
  }
}

// The template flag is what separates the script names: the table binds false to the _solid form
// and true to the _all form, here and in the two templates below.
template <bool kAgainstAll>
void F_MoveContactTo(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (self != nullptr) Move_Contact(self, Arg_Float(args, 0), Arg_Float(args, 1), kAgainstAll);
}

template <bool kAgainstAll>
void F_MoveOutside(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (self != nullptr) Move_Outside(self, Arg_Float(args, 0), Arg_Float(args, 1), kAgainstAll);
}

template <bool kAgainstAll>
void F_MoveBounce(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (self != nullptr) Move_Bounce(self, Arg_Bool(args, 0), kAgainstAll);
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (self != nullptr) Move_Wrap(self, Arg_Bool(args, 0), Arg_Bool(args, 1), Arg_Float(args, 2));
}

// Direction and speed are each set outright, whereas motion_add passes the pair to AddMotion as
// one motion to combine with the current one.
void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  const float direction = Arg_Float(args, 0), speed = Arg_Float(args, 1);
  if (self == nullptr) return;
  self->SetDirection(direction);
  self->SetSpeed(speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  const float direction = Arg_Float(args, 0), speed = Arg_Float(args, 1);
  if (self != nullptr) self->AddMotion(direction, speed);
}

// Measures from the point to the nearest edge of the instance's box, not to its position. The box
// is read as left, top, right, bottom.
void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  const double x = Arg_Real(args, 0), y = Arg_Real(args, 1);
  if (self == nullptr) return;
  const int32_t* box = self->Box();
  // Each axis counts only the part that lies outside the box, so a point inside or on the edge
  // gives 0. For a box of 10, 20, 30, 40 and the point (34, 17), dx is 4 and dy is -3, which makes
  // the distance 5.
  const double dx = x < box[0] ? x - box[0] : x > box[2] ? x - box[2] : 0.0;
  const double dy = y < box[1] ? y - box[1] : y > box[3] ? y - box[3] : 0.0;
  SetNumber(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  const int32_t target = Arg_Int32(args, 0);
  // The search starts from the value Move_BoxDistance gives for no instance. That value is also
  // the answer when self is absent or the target matches nothing.
  float best = Move_BoxDistance(nullptr, self);
  if (self != nullptr) {
    CInstanceIterator it;
    it.Init(target, self, other, false);
    // The smallest distance wins. fmin returns its other operand when one is NaN, so a NaN
    // distance cannot replace a number already found.
    for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) best = std::fmin(best, Move_BoxDistance(p, self));
  }
  SetNumber(result, best);
}

void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  const int32_t path = Arg_Int32(args, 0), endAction = Arg_Int32(args, 2);
  const float speed = Arg_Float(args, 1);
  const bool absolute = Arg_Bool(args, 3);
  // The script's fourth argument asks for an absolute path, while StartPath takes the opposite
  // sense, hence the negation.
  if (self != nullptr) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
  // Ending a path goes through StartPath too, with -1 in place of a path index and a speed of 0.
  if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// ---- motion planning ----

constexpr int32_t kAllInstances = -3;

// The path argument must name a path before anything is planned.
CPath* PathArgument(RValue* args, int index) {
  // The position differs between callers: the mp_linear_path and mp_potential_path families pass
  // the path first, mp_grid_path passes it second.
  CPath* path = Path_Get(Arg_Int32(args, index));
  // Reporting the error does not stop the caller. It gets null back and must return by itself,
  // with the 0 it has already stored as the result.
  if (path == nullptr) Error_ShowRuntime("Trying to assign to a non-existing path.", false);
  return path;
}

// mp_linear_step and mp_potential_step (check all as the fourth argument) and
// their _object forms (an object or instance as the fourth, checking all).
template <bool (*kStep)(CInstance*, float, float, float, int32_t, bool), bool kObject>
void F_MpStep(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1), speed = Arg_Float(args, 2);
  // The fourth argument has two meanings. In mp_linear_step it is the check-all flag and the
  // target is fixed at -3; in mp_linear_step_object it is the target and the flag is forced to
  // true.
  const int32_t object = kObject ? Arg_Int32(args, 3) : kAllInstances;
  const bool checkAll = kObject || Arg_Bool(args, 3);
  SetNumber(result, 0);
  if (self != nullptr) SetNumber(result, kStep(self, x, y, speed, object, checkAll) ? 1 : 0);
}

template <bool kObject>
void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  // The 0 is stored before the path is looked up, so a missing path and a missing instance both
  // report failure.
  SetNumber(result, 0);
  CPath* path = PathArgument(args, 0);
  if (path == nullptr) return;
  const float x = Arg_Float(args, 1), y = Arg_Float(args, 2), stepSize = Arg_Float(args, 3);
  const int32_t object = kObject ? Arg_Int32(args, 4) : kAllInstances;
  // Argument 4 is read either as the target or as the flag, never as both, because kObject
  // short-circuits this test.
  const bool checkAll = kObject || Arg_Bool(args, 4);
  if (self != nullptr) SetNumber(result, Motion_LinearPath(self, path, x, y, stepSize, object, checkAll) ? 1 : 0);
}

template <bool kObject>
void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  SetNumber(result, 0);
  CPath* path = PathArgument(args, 0);
  if (path == nullptr) return;
  const float x = Arg_Float(args, 1), y = Arg_Float(args, 2), stepSize = Arg_Float(args, 3);
  // The extra factor moves the target or flag to argument 5, one place later than in
  // mp_linear_path.
  const float factor = Arg_Float(args, 4);
  const int32_t object = kObject ? Arg_Int32(args, 5) : kAllInstances;
  const bool checkAll = kObject || Arg_Bool(args, 5);
  if (self != nullptr)
    SetNumber(result, Motion_PotentialPath(self, path, x, y, stepSize, factor, object, checkAll) ? 1 : 0);
}

// Needs no instance: the four settings go straight to the motion planner rather than to the
// caller.
void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Motion_PotentialSettings(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Bool(args, 3));
}

// The result is the value MPGrid_Create returns; scripts hand it back as the first argument of the
// other mp_grid calls.
void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetNumber(result, MPGrid_Create(Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3),
                                  Arg_Int32(args, 4), Arg_Int32(args, 5)));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Destroy(Arg_Int32(args, 0)); }
void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_ClearAll(Arg_Int32(args, 0)); }
void F_MpGridDraw(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Draw(Arg_Int32(args, 0)); }

// mp_grid_clear_cell and mp_grid_add_cell: grid, h, v.
template <void (*kSet)(int32_t, int32_t, int32_t)>
void F_MpGridCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The setter is a template argument, so clearing and adding share the same argument order and
  // cannot drift apart.
  kSet(Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2));
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetNumber(result, MPGrid_GetCell(Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2)));
}

// mp_grid_clear_rectangle and mp_grid_add_rectangle: grid, x1, y1, x2, y2.
template <void (*kSet)(int32_t, int32_t, int32_t, int32_t, int32_t)>
void F_MpGridRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
  kSet(Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3), Arg_Int32(args, 4));
}

// self and other are passed to the iterator so that a target relative to the caller can be
// resolved. Neither is tested for null here.
void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
  const int32_t grid = Arg_Int32(args, 0), target = Arg_Int32(args, 1);
  const bool precise = Arg_Bool(args, 2);
  CInstanceIterator it;
  it.Init(target, self, other, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) {
    // Marked and deactivated instances are kept off the grid, whatever the iterator yields. The
    // grid is looked up by its index again for each instance added.
    if (!p->i_marked && !p->i_deactivated) MPGrid_AddInstances(grid, p, precise);
  }
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetNumber(result, 0);
  // Argument 0 is the grid, so the path is argument 1. It is checked before the grid is used at
  // all, and a bad path therefore leaves the result at 0 without a search.
  CPath* path = PathArgument(args, 1);
  if (path == nullptr) return;
  // The four integers are the start and goal in the order the script gave them, and the last
  // argument is the flag for diagonal moves.
  const bool found = MPGrid_Path(Arg_Int32(args, 0), path, Arg_Int32(args, 2), Arg_Int32(args, 3),
                                 Arg_Int32(args, 4), Arg_Int32(args, 5), Arg_Bool(args, 6));
  SetNumber(result, found ? 1 : 0);
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int, RValue* args) {
  MPGrid_ToDSGrid(Arg_Int32(args, 0), Arg_Int32(args, 1));
}

// Handlers ignore the argument count they receive and read fixed positions, so the two numbers in
// a row must match what its handler reads: 7 for mp_grid_path, which reads arguments 0 to 6.
// Changing a handler's arguments means changing its row as well. move_bounce and move_bounce_solid
// share one handler, so a change to either affects both.
const BuiltinDef kMotionFunctions[] = {
    {"move_random", F_MoveRandom, 2, 2},
    {"place_free", F_PlaceFree, 2, 2},
    {"place_empty", F_PlaceEmpty, 2, 2},
    {"place_meeting", F_PlaceMeeting, 3, 3},
    {"place_snapped", F_PlaceSnapped, 2, 2},
    {"move_snap", F_MoveSnap, 2, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3, 3},
    {"move_contact", F_MoveContact, 1, 1},
    {"move_contact_solid", F_MoveContactTo<false>, 2, 2},
    {"move_contact_all", F_MoveContactTo<true>, 2, 2},
    {"move_outside_solid", F_MoveOutside<false>, 2, 2},
    {"move_outside_all", F_MoveOutside<true>, 2, 2},
    {"move_bounce", F_MoveBounce<false>, 1, 1},
    {"move_bounce_solid", F_MoveBounce<false>, 1, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1, 1},
    {"move_wrap", F_MoveWrap, 3, 3},
    {"motion_set", F_MotionSet, 2, 2},
    {"motion_add", F_MotionAdd, 2, 2},
    {"distance_to_point", F_DistanceToPoint, 2, 2},
    {"distance_to_object", F_DistanceToObject, 1, 1},
    {"path_start", F_PathStart, 4, 4},
    {"path_end", F_PathEnd, 0, 0},
    {"mp_linear_step", F_MpStep<Motion_LinearStep, false>, 4, 4},
    {"mp_linear_step_object", F_MpStep<Motion_LinearStep, true>, 4, 4},
    {"mp_potential_step", F_MpStep<Motion_PotentialStep, false>, 4, 4},
    {"mp_potential_step_object", F_MpStep<Motion_PotentialStep, true>, 4, 4},
    {"mp_potential_settings", F_MpPotentialSettings, 4, 4},
    {"mp_linear_path", F_MpLinearPath<false>, 5, 5},
    {"mp_linear_path_object", F_MpLinearPath<true>, 5, 5},
    {"mp_potential_path", F_MpPotentialPath<false>, 6, 6},
    {"mp_potential_path_object", F_MpPotentialPath<true>, 6, 6},
    {"mp_grid_create", F_MpGridCreate, 6, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1, 1},
    {"mp_grid_clear_cell", F_MpGridCell<MPGrid_ClearCell>, 3, 3},
    {"mp_grid_clear_rectangle", F_MpGridRectangle<MPGrid_ClearRectangle>, 5, 5},
    {"mp_grid_add_cell", F_MpGridCell<MPGrid_AddCell>, 3, 3},
    {"mp_grid_get_cell", F_MpGridGetCell, 3, 3},
    {"mp_grid_add_rectangle", F_MpGridRectangle<MPGrid_AddRectangle>, 5, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3, 3},
    {"mp_grid_path", F_MpGridPath, 7, 7},
    {"mp_grid_draw", F_MpGridDraw, 1, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2, 2},
};

}  // namespace

// The array is passed itself, not as a pointer and count, so new rows are registered without a
// change here.
void Motion_RegisterFunctions() { Builtins_Register(kMotionFunctions); }
