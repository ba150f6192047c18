#include "world/camera_builtins.h"

#include <cmath>
#include <string>

#include "core/crt_compat.h"
#include "graphics/graphics_builtin_args.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/camera.h"
#include "world/room_services.h"

namespace {

#define CAMERA_BUILTIN(fn) void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// The name of the built-in being run, for its messages.
std::string CurrentName() { return g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "camera"; }

// Whether the call has exactly `wanted` arguments; otherwise the misuse is
// reported ("NAME() - wrong number of arguments") and the built-in gives up.
bool CountIs(int argc, int wanted) {
  if (argc == wanted) return true;
  Error_Show((CurrentName() + "() - wrong number of arguments").c_str(), false);
  return false;
}

// The camera the first argument names, or null.
CCamera* CameraArg(RValue* args) { return g_CameraManager.GetCamera(Arg_Int32(args, 0)); }

// The camera of a call with exactly `wanted` arguments whose first names a
// camera, the result preset to -1; null when the call does nothing more.
CCamera* Camera(RValue& result, int argc, RValue* args, int wanted) {
  SetReal(result, -1);
  if (!CountIs(argc, wanted)) return nullptr;
  return CameraArg(args);
}

// ---- creating, destroying, applying ----

CAMERA_BUILTIN(F_CameraCreate) {
  SetReal(result, -1);
  if (argc != 0) {
    Error_Show("camera_create() - doesn't take any arguments", false);
    return;
  }
  SetReal(result, g_CameraManager.CreateCamera()->id);
}

// x, y, width, height, then optionally angle, target, speeds and borders.
CAMERA_BUILTIN(F_CameraCreateView) {
  SetReal(result, -1);
  if (argc < 4) {
    Error_Show("camera_create_view() - must have at least 4 arguments", false);
    return;
  }
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const float width = Arg_Float(args, 2), height = Arg_Float(args, 3);
  const float angle = argc > 4 ? Arg_Float(args, 4) : 0.0f;
  const int32_t target = argc > 5 ? Arg_Int32(args, 5) : -1;
  const float speedX = argc > 6 ? Arg_Float(args, 6) : -1.0f;
  const float speedY = argc > 7 ? Arg_Float(args, 7) : -1.0f;
  const float borderX = argc > 8 ? Arg_Float(args, 8) : 0.0f;
  const float borderY = argc > 9 ? Arg_Float(args, 9) : 0.0f;
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewX = x;
  camera->viewY = y;
  camera->viewWidth = width;
  camera->viewHeight = height;
  camera->angle = angle;
  camera->target = target;
  camera->speedX = speedX;
  camera->speedY = speedY;
  camera->borderX = borderX;
  camera->borderY = borderY;
  // The matrices, not a script's request: the view-parameters flag stays clear.
  camera->Rebuild(x, y);
  SetReal(result, camera->id);
}

CAMERA_BUILTIN(F_CameraDestroy) {
  if (CCamera* camera = Camera(result, argc, args, 1)) g_CameraManager.DestroyCamera(camera->id);
}

// The camera becomes the active one and sets up the view and projection.
CAMERA_BUILTIN(F_CameraApply) {
  if (CCamera* camera = Camera(result, argc, args, 1)) {
    g_CameraManager.SetActiveCamera(camera->id);
    camera->Apply();
  }
}

CAMERA_BUILTIN(F_CameraGetActive) {
  const CCamera* camera = g_CameraManager.GetActiveCamera();
  SetReal(result, camera != nullptr ? camera->id : -1);
}

CAMERA_BUILTIN(F_CameraGetDefault) {
  SetReal(result, g_CameraManager.GetCamera(g_RoomDrawCamera) != nullptr ? g_RoomDrawCamera : -1);
}

// Writes no result. Its count is not checked: a call without the camera
// does nothing.
CAMERA_BUILTIN(F_CameraSetDefault) {
  if (argc < 1) return;
  if (CCamera* camera = CameraArg(args)) g_RoomDrawCamera = camera->id;
}

// ---- matrices ----

// The 16 entries of the first row of the array argument; false (with the
// misuse reported) when the argument holds no array or the row another
// number of entries.
bool MatrixArg(RValue* arg, Matrix* out) {
  const std::string name = CurrentName();
  if (arg->Kind() != KIND_ARRAY || arg->arr == nullptr) {
    Error_ShowRuntime((name + "() - array invalid (has it been created properly?)").c_str(), false);
    return false;
  }
  if (arg->arr->rowCount < 1 || arg->arr->rows[0].length != 16) {
    Error_ShowRuntime((name + "() - must be 16 entries in array").c_str(), false);
    return false;
  }
  for (int i = 0; i < 16; ++i) out->m[i] = KvGF(arg->arr->rows[0].elements, i);
  return true;
}

template <void (CCamera::*Set)(const Matrix&)>
CAMERA_BUILTIN(F_CameraSetMatrix) {
  CCamera* camera = Camera(result, argc, args, 2);
  Matrix matrix;
  if (camera != nullptr && MatrixArg(&args[1], &matrix)) (camera->*Set)(matrix);
}

template <Matrix CCamera::*Field>
CAMERA_BUILTIN(F_CameraGetMatrix) {
  if (CCamera* camera = Camera(result, argc, args, 1)) graphics_args::SetRealRow(result, (camera->*Field).m, 16);
}

// ---- view, follow and scripts ----

// A float field set from the second argument; the view rectangle's fields
// ask the next update to rebuild the matrices from it.
template <float CCamera::*Field, bool kViewParams>
CAMERA_BUILTIN(F_CameraSetFloat) {
  if (CCamera* camera = Camera(result, argc, args, 2)) {
    camera->*Field = Arg_Float(args, 1);
    if (kViewParams) camera->viewParamsSet = true;
  }
}

template <float CCamera::*First, float CCamera::*Second, bool kViewParams>
CAMERA_BUILTIN(F_CameraSetPair) {
  if (CCamera* camera = Camera(result, argc, args, 3)) {
    camera->*First = Arg_Float(args, 1);
    camera->*Second = Arg_Float(args, 2);
    if (kViewParams) camera->viewParamsSet = true;
  }
}

// A script, or the target (object index, instance id, or -1).
template <int32_t CCamera::*Field>
CAMERA_BUILTIN(F_CameraSetInt) {
  if (CCamera* camera = Camera(result, argc, args, 2)) camera->*Field = Arg_Int32(args, 1);
}

template <auto Field>
CAMERA_BUILTIN(F_CameraGet) {
  if (CCamera* camera = Camera(result, argc, args, 1)) SetReal(result, (double)(camera->*Field));
}

// ---- the current room's view slots ----

// The view slot of the first argument (0 for an index outside 0..7) in the
// current room; null without a room, when the result is left as it came.
CRoomView* ViewArg(RValue* args) {
  if (g_CurrentRoom == nullptr) return nullptr;
  int32_t slot = Arg_Int32(args, 0);
  if (slot < 0 || slot >= ROOM_SLOT_COUNT) slot = 0;
  return &g_CurrentRoom->views[slot];
}

// The setters' value: the nearest whole number, halves to the even one.
int32_t RoundedArg(RValue* args, int i) { return Crt_DoubleToInt32(std::nearbyint(Arg_Real(args, i))); }

template <int32_t CRoomView::*Field>
CAMERA_BUILTIN(F_ViewGet) {
  if (CRoomView* view = ViewArg(args)) SetReal(result, view->*Field);
}

template <int32_t CRoomView::*Field>
CAMERA_BUILTIN(F_ViewSet) {
  if (CRoomView* view = ViewArg(args)) view->*Field = RoundedArg(args, 1);
}

CAMERA_BUILTIN(F_ViewGetVisible) {
  if (CRoomView* view = ViewArg(args)) SetReal(result, view->visible ? 1 : 0);
}

CAMERA_BUILTIN(F_ViewSetVisible) {
  if (CRoomView* view = ViewArg(args)) view->visible = std::nearbyint(Arg_Real(args, 1)) > 0.5 ? 1 : 0;
}

#undef CAMERA_BUILTIN

using graphics_args::Fixed;

const BuiltinDef kCameraFunctions[] = {
    SelfChecked("camera_create", F_CameraCreate, 0),
    SelfChecked("camera_create_view", F_CameraCreateView, 4),
    SelfChecked("camera_destroy", F_CameraDestroy, 1),
    SelfChecked("camera_apply", F_CameraApply, 1),
    SelfChecked("camera_get_active", F_CameraGetActive, 0),
    SelfChecked("camera_get_default", F_CameraGetDefault, 0),
    SelfChecked("camera_set_default", F_CameraSetDefault, 1),
    SelfChecked("camera_set_view_mat", F_CameraSetMatrix<&CCamera::SetViewMat>, 2),
    SelfChecked("camera_set_proj_mat", F_CameraSetMatrix<&CCamera::SetProjMat>, 2),
    SelfChecked("camera_set_update_script", F_CameraSetInt<&CCamera::updateScript>, 2),
    SelfChecked("camera_set_begin_script", F_CameraSetInt<&CCamera::beginScript>, 2),
    SelfChecked("camera_set_end_script", F_CameraSetInt<&CCamera::endScript>, 2),
    SelfChecked("camera_set_view_pos", F_CameraSetPair<&CCamera::viewX, &CCamera::viewY, true>, 3),
    SelfChecked("camera_set_view_size", F_CameraSetPair<&CCamera::viewWidth, &CCamera::viewHeight, true>, 3),
    SelfChecked("camera_set_view_speed", F_CameraSetPair<&CCamera::speedX, &CCamera::speedY, false>, 3),
    SelfChecked("camera_set_view_border", F_CameraSetPair<&CCamera::borderX, &CCamera::borderY, false>, 3),
    SelfChecked("camera_set_view_angle", F_CameraSetFloat<&CCamera::angle, true>, 2),
    SelfChecked("camera_set_view_target", F_CameraSetInt<&CCamera::target>, 2),
    SelfChecked("camera_get_view_mat", F_CameraGetMatrix<&CCamera::view>, 1),
    SelfChecked("camera_get_proj_mat", F_CameraGetMatrix<&CCamera::proj>, 1),
    SelfChecked("camera_get_update_script", F_CameraGet<&CCamera::updateScript>, 1),
    SelfChecked("camera_get_begin_script", F_CameraGet<&CCamera::beginScript>, 1),
    SelfChecked("camera_get_end_script", F_CameraGet<&CCamera::endScript>, 1),
    SelfChecked("camera_get_view_x", F_CameraGet<&CCamera::viewX>, 1),
    SelfChecked("camera_get_view_y", F_CameraGet<&CCamera::viewY>, 1),
    SelfChecked("camera_get_view_width", F_CameraGet<&CCamera::viewWidth>, 1),
    SelfChecked("camera_get_view_height", F_CameraGet<&CCamera::viewHeight>, 1),
    SelfChecked("camera_get_view_speed_x", F_CameraGet<&CCamera::speedX>, 1),
    SelfChecked("camera_get_view_speed_y", F_CameraGet<&CCamera::speedY>, 1),
    SelfChecked("camera_get_view_border_x", F_CameraGet<&CCamera::borderX>, 1),
    SelfChecked("camera_get_view_border_y", F_CameraGet<&CCamera::borderY>, 1),
    SelfChecked("camera_get_view_angle", F_CameraGet<&CCamera::angle>, 1),
    SelfChecked("camera_get_view_target", F_CameraGet<&CCamera::target>, 1),
    Fixed("view_get_camera", F_ViewGet<&CRoomView::cameraId>, 1),
    Fixed("view_set_camera", F_ViewSet<&CRoomView::cameraId>, 2),
    Fixed("view_get_visible", F_ViewGetVisible, 1),
    Fixed("view_set_visible", F_ViewSetVisible, 2),
    Fixed("view_get_xport", F_ViewGet<&CRoomView::xport>, 1),
    Fixed("view_set_xport", F_ViewSet<&CRoomView::xport>, 2),
    Fixed("view_get_yport", F_ViewGet<&CRoomView::yport>, 1),
    Fixed("view_set_yport", F_ViewSet<&CRoomView::yport>, 2),
    Fixed("view_get_wport", F_ViewGet<&CRoomView::wport>, 1),
    Fixed("view_set_wport", F_ViewSet<&CRoomView::wport>, 2),
    Fixed("view_get_hport", F_ViewGet<&CRoomView::hport>, 1),
    Fixed("view_set_hport", F_ViewSet<&CRoomView::hport>, 2),
    Fixed("view_get_surface_id", F_ViewGet<&CRoomView::surfaceId>, 1),
    Fixed("view_set_surface_id", F_ViewSet<&CRoomView::surfaceId>, 2),
};
static_assert(sizeof kCameraFunctions / sizeof kCameraFunctions[0] == 47);

}  // namespace

void Camera_RegisterFunctions() { Builtins_Register(kCameraFunctions); }
