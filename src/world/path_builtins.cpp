// The path built-ins of the resource group: queries, creation and editing of
// path resources. A path id that names no path gives the neutral result and
// changes nothing; only the built-ins with messages of their own report.
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/paths.h"
#include "world/room_services.h"

namespace {

// The functions below share one shape: arguments are read from args, the path id in the first one
// is resolved afresh on each call, and the work is passed to a CPath member or a Path_ function.
// Numeric answers go back through this helper as reals, whatever type the getter returned. Most
// handlers that return nothing leave their result parameter unnamed, so the caller's value stays
// as it was. Scripts reach the handlers through the table at the end, which pairs each script name
// with a function and its argument counts.
void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }

// Gives null when the id names no path, so a caller has to test the pointer before using it. The
// pointer serves one call only and is looked up again the next time, since a script may delete the
// path in between.
CPath* PathArg(RValue* args) { return Path_Get(Arg_Int32(args, 0)); }

void F_PathExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, Path_Exists(Arg_Int32(args, 0)) ? 1 : 0);
}

void F_PathGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = Path_GetName(Arg_Int32(args, 0));
  // Whatever the result slot held is released before the string is stored, as overwriting the slot
  // alone would not give it up.
  RValue_Release(&result);
  RValue_SetString(&result, name);
}

// A query of the path: the getter's value, or `none` for no path.
template <auto kGetter, int kNone>
void F_PathQuery(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CPath* path = PathArg(args);
  // The cast lets getters with different return types share this template. The fallback is chosen
  // per table row: -1 for lengths, kinds and counts, but 0 for path_get_closed, so a missing path
  // reads as not closed.
  SetReal(result, path != nullptr ? (double)(path->*kGetter)() : kNone);
}

void F_PathGetTime(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CPath* path = PathArg(args);
  const float factor = Arg_Float(args, 1);
  // The factor scales only a real path's time: a time of 2 with factor 1.5 gives 3, while a
  // missing path gives -1 whatever the factor.
  SetReal(result, path != nullptr ? path->GetTime() * factor : -1);
}

// A component of control point n (0 outside the path), -1 for no path.
template <float PathControlPoint::*kField>
void F_PathGetPoint(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CPath* path = PathArg(args);
  const int32_t n = Arg_Int32(args, 1);
  // The index goes to GetPoint unchecked, so the handling of an n outside the path rests with that
  // method; -1 here means only that the path itself is missing.
  SetReal(result, path != nullptr ? (double)(path->GetPoint(n).*kField) : -1);
}

// A component of the position at fraction t, -1 for no path.
template <double (CPath::*kAt)(double) const>
void F_PathAt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CPath* path = PathArg(args);
  // The fraction is read as a float and then widened, so 0.1 reaches the path as about
  // 0.1000000015.
  const double t = Arg_Float(args, 1);
  SetReal(result, path != nullptr ? (path->*kAt)(t) : -1);
}

void F_PathSetKind(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const int32_t kind = Arg_Int32(args, 1);
  // The arguments are read before this test in all the setters, so they are converted even when
  // the path is missing.
  if (path != nullptr) path->SetKind(kind);
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const bool closed = Arg_Bool(args, 1);
  if (path != nullptr) path->SetClosed(closed);
}

void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const int32_t precision = Arg_Int32(args, 1);
  if (path != nullptr) path->SetPrecision(precision);
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Path_Add()); }

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t copy = Path_Duplicate(Arg_Int32(args, 0));
  // Only a negative id means failure; 0 passes as a valid copy. After a failure the script
  // receives 0, not the negative value.
  if (copy < 0) {
    Error_ShowRuntime("Trying to duplicate non-existing path.", false);
    SetReal(result, 0);
    return;
  }
  SetReal(result, copy);
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t dest = Arg_Int32(args, 0), src = Arg_Int32(args, 1);
  // The path written to comes first and the one copied from second. The message does not say which
  // of the two ids failed.
  if (!Path_Assign(dest, src)) Error_ShowRuntime("Error assigning a path.", false);
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const CPath* other = Path_Get(Arg_Int32(args, 1));
  if (path == nullptr) {
    Error_ShowRuntime("Appending to non-existing path.", false);
    Error_ShowRuntime("Appending a non-existing path.", false);
    return;
  }
  path->Append(other);
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (Path_Delete(Arg_Int32(args, 0))) {
    SetReal(result, 1);
    return;
  }
  Error_ShowRuntime("Trying to delete non-existing path.", false);
  SetReal(result, 0);
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  // There is no point index here, so x sits in argument 1; in the insert and change built-ins an
  // index takes that place and x moves to argument 2.
  const float x = Arg_Float(args, 1), y = Arg_Float(args, 2), speed = Arg_Float(args, 3);
  if (path != nullptr) path->AddPoint(x, y, speed);
}

// path_insert_point and path_change_point: path, n, x, y, speed.
template <void (CPath::*kEdit)(int32_t, float, float, float)>
void F_PathEditPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const int32_t n = Arg_Int32(args, 1);
  const float x = Arg_Float(args, 2), y = Arg_Float(args, 3), speed = Arg_Float(args, 4);
  // Insert and change differ only in the member called, so both must keep this exact parameter
  // list to fit the template.
  if (path != nullptr) (path->*kEdit)(n, x, y, speed);
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const int32_t n = Arg_Int32(args, 1);
  if (path != nullptr) path->DeletePoint(n);
}

// The edits of the whole path without arguments.
template <void (CPath::*kEdit)()>
void F_PathEdit(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  if (path != nullptr) (path->*kEdit)();
}

void F_PathRotate(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const float angle = Arg_Float(args, 1);
  if (path != nullptr) path->Rotate(angle);
}

// path_rescale and path_shift: path and two numbers.
template <void (CPath::*kEdit)(float, float)>
void F_PathEditPair(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPath* path = PathArg(args);
  const float a = Arg_Float(args, 1), b = Arg_Float(args, 2);
  if (path != nullptr) (path->*kEdit)(a, b);
}

// The two numbers in a row are its argument counts, and the handlers index args without checking a
// count, so they must cover the highest index read: path_insert_point reads argument 4 and
// therefore needs 5. The flag is set on the rows that create, change or delete paths and left off
// the queries. path_name and path_get_name share one handler.
const BuiltinDef kPathFunctions[] = {
    {"path_name", F_PathGetName, 1, 1},
    {"path_exists", F_PathExists, 1, 1},
    {"path_get_name", F_PathGetName, 1, 1},
    {"path_get_length", F_PathQuery<&CPath::GetLength, -1>, 1, 1},
    {"path_get_time", F_PathGetTime, 2, 2},
    {"path_get_kind", F_PathQuery<&CPath::GetKind, -1>, 1, 1},
    {"path_get_closed", F_PathQuery<&CPath::GetClosed, 0>, 1, 1},
    {"path_get_precision", F_PathQuery<&CPath::GetPrecision, -1>, 1, 1},
    {"path_get_number", F_PathQuery<&CPath::GetNumber, -1>, 1, 1},
    {"path_get_point_x", F_PathGetPoint<&PathControlPoint::x>, 2, 2},
    {"path_get_point_y", F_PathGetPoint<&PathControlPoint::y>, 2, 2},
    {"path_get_point_speed", F_PathGetPoint<&PathControlPoint::speed>, 2, 2},
    {"path_get_x", F_PathAt<&CPath::XPosition>, 2, 2},
    {"path_get_y", F_PathAt<&CPath::YPosition>, 2, 2},
    {"path_get_speed", F_PathAt<&CPath::SpeedAt>, 2, 2},
    {"path_set_kind", F_PathSetKind, 2, 2, BUILTIN_FLAG_1},
    {"path_set_closed", F_PathSetClosed, 2, 2, BUILTIN_FLAG_1},
    {"path_set_precision", F_PathSetPrecision, 2, 2, BUILTIN_FLAG_1},
    {"path_add", F_PathAdd, 0, 0, BUILTIN_FLAG_1},
    {"path_duplicate", F_PathDuplicate, 1, 1, BUILTIN_FLAG_1},
    {"path_assign", F_PathAssign, 2, 2, BUILTIN_FLAG_1},
    {"path_append", F_PathAppend, 2, 2, BUILTIN_FLAG_1},
    {"path_delete", F_PathDelete, 1, 1, BUILTIN_FLAG_1},
    {"path_add_point", F_PathAddPoint, 4, 4, BUILTIN_FLAG_1},
    {"path_insert_point", F_PathEditPoint<&CPath::InsertPoint>, 5, 5, BUILTIN_FLAG_1},
    {"path_change_point", F_PathEditPoint<&CPath::ChangePoint>, 5, 5, BUILTIN_FLAG_1},
    {"path_delete_point", F_PathDeletePoint, 2, 2, BUILTIN_FLAG_1},
    {"path_clear_points", F_PathEdit<&CPath::ClearPoints>, 1, 1, BUILTIN_FLAG_1},
    {"path_reverse", F_PathEdit<&CPath::Reverse>, 1, 1, BUILTIN_FLAG_1},
    {"path_mirror", F_PathEdit<&CPath::Mirror>, 1, 1, BUILTIN_FLAG_1},
    {"path_flip", F_PathEdit<&CPath::Flip>, 1, 1, BUILTIN_FLAG_1},
    {"path_rotate", F_PathRotate, 2, 2, BUILTIN_FLAG_1},
    {"path_rescale", F_PathEditPair<&CPath::Rescale>, 3, 3, BUILTIN_FLAG_1},
    {"path_shift", F_PathEditPair<&CPath::Shift>, 3, 3, BUILTIN_FLAG_1},
};

}  // namespace

// The handlers and the table are local to this source file, so this call is what makes them
// reachable by name. The table has static storage, so pointers into it stay valid for the whole
// run.
void Path_RegisterFunctions() { Builtins_Register(kPathFunctions); }
