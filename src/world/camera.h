// Cameras: the view and projection through which a room, or a part of it, is
// drawn, the 2-D view rectangle that culling and the view code work with, and
// the rule for following an instance; and the camera table that scripts and
// the rooms' view slots address by id. Cameras exist in newer packages only.
//
// Matrices are core/matrix.h's: 16 floats, row vectors, translation in the
// last row, so view-projection = view x projection.
#pragma once
#include <cstdint>
#include <vector>

#include "core/matrix.h"

class CInstance;
struct IBuffer;

class CCamera {
 public:
  int32_t id = -1;
  Matrix proj, view, viewProj, invProj, invView, invViewProj;
  float viewX = 0.0f, viewY = 0.0f, viewWidth = 0.0f, viewHeight = 0.0f;
  // Greatest movement per update when following; negative: unlimited.
  float speedX = 0.0f, speedY = 0.0f;
  // Distance the followed instance keeps from the view's edges.
  float borderX = 0.0f, borderY = 0.0f;
  float angle = 0.0f;  // degrees
  // Followed object index, or instance id from 100000 on; negative: none.
  int32_t target = -1;
  int32_t beginScript = -1, endScript = -1, updateScript = -1;
  // Orthographic projection and no turn out of the screen plane.
  bool is2D = true;
  // The view rectangle was set by script: the next Update rebuilds the
  // matrices from it.
  bool viewParamsSet = false;

  // Identity projection, view and their inverses; the view-projection and its
  // inverse all zero; everything else as above.
  void Init();
  // Store the matrix, its inverse (a singular one keeps the copy as it is) and
  // the view-projection with its inverse, and work out is2D again.
  void SetViewMat(const Matrix& matrix);
  void SetProjMat(const Matrix& matrix);
  // Perspective when the projection's element _34 is not 0.
  bool IsPerspective() const { return proj.At(2, 3) != 0.0f; }
  // Look-at from (cx, cy, -16000) with an orthographic projection of the view
  // size / from (cx, cy, -view width) with a perspective one whose plane z = 0
  // shows the view rectangle. Both turn the up vector by the angle.
  void Build2DView(float cx, float cy);
  void Build3DView(float cx, float cy);
  // Whichever of the two the projection calls for, at the view rectangle's
  // centre when the view sits at (x, y).
  void Rebuild(float x, float y);
  // Derives the view rectangle from the matrices, makes it the view area and
  // hands the matrices to graphics.
  void Apply();
  // Once per visible view per step: the update script, or the follow rule, or
  // a rebuild after a script set the view rectangle.
  void Update();
  void RunScript(int32_t script);
  void BeginScript() { RunScript(beginScript); }
  void EndScript() { RunScript(endScript); }
  void Serialise(IBuffer* buffer) const;
  // False when the buffer ends inside the camera.
  bool DeSerialise(IBuffer* buffer);

 private:
  void MatricesChanged();
};

// The view rectangle the last applied camera showed.
struct ProjectionView {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, angle = 0.0f;
};
extern ProjectionView g_ProjectionView;

// The follow of a room's view (x, y, width, height and borders of a stored
// view record; the target is the object followed).
struct CameraViewSource {
  float x, y, width, height, speedX, speedY, borderX, borderY;
  int32_t target;
};

class CCameraManager {
 public:
  // Never reused: raised past every id that exists.
  int32_t nextId = 0;
  CCamera* activeCamera = nullptr;
  // What camera scripts run as, or null (made and deleted by the game model:
  // Camera_CreateScriptInstance in game/room_instances.h).
  CInstance* scriptInstance = nullptr;
  // Ascending id order.
  CCamera** cameras = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
  int32_t lastFound = 0;

  CCamera* CreateCamera();
  // A camera showing the view rectangle, following as the view says, with 2-D
  // matrices at its centre.
  CCamera* CreateCameraFromView(const CameraViewSource& view);
  // A new camera copying the view, follow, scripts and matrices of another;
  // null when the id has none.
  CCamera* DuplicateCamera(int32_t id);
  // -1 when the id has no camera; clears the active camera when it is this one.
  int32_t DestroyCamera(int32_t id);
  int32_t FindIndex(int32_t id);
  CCamera* GetCamera(int32_t id);
  // -1 clears the active camera; an id without a camera changes nothing.
  void SetActiveCamera(int32_t id);
  CCamera* GetActiveCamera() const { return activeCamera; }
  // Frees every camera; the ids start again at 0 (the script instance stays).
  void Clear();
  // Frees every camera and the array (exit).
  void Destroy();
  void Serialise(IBuffer* buffer) const;
  // Replaces every camera by those of the buffer. The stored ids are kept
  // (a stored -1 gets a fresh id) and the next id is raised past them. A
  // camera table that does not fit the rest of the buffer is refused (false)
  // before anything changes.
  bool DeSerialise(IBuffer* buffer);
  // The two halves of DeSerialise, for a load that checks everything before
  // it changes anything: the cameras of the buffer, checked (false, with
  // nothing kept, when the table is damaged or names an id twice), and the
  // table replaced by them (the vector is emptied).
  static bool ReadTable(IBuffer* buffer, std::vector<CCamera*>* loaded);
  void ReplaceWith(std::vector<CCamera*>* loaded);

 private:
  void Append(CCamera* camera);
};
extern CCameraManager g_CameraManager;

// The id of the default camera, through which a room without views is
// drawn; -1 before one exists.
extern int32_t g_RoomDrawCamera;
// The package loader's camera set-up: an empty table and a new default camera.
void Room_CreateDrawCamera();

// What the cameras need from the game model, which fills it at start-up
// (RoomInstances_InstallHooks, game/room_instances.h). While a hook is empty
// no target is found and no script runs.
struct CameraHooks {
  // The floored position of the live, active instance a target names (an
  // instance id from 100000 on, else the first instance of that object), its
  // bounding box brought up to date; false when there is none.
  bool (*targetPosition)(int32_t target, float* x, float* y) = nullptr;
  // Runs the script as the camera scripts' instance (or the global object),
  // with the camera's id as the event object.
  void (*runScript)(int32_t script, int32_t cameraId) = nullptr;
};
void Camera_SetHooks(const CameraHooks& hooks);
const CameraHooks& Camera_Hooks();

// The follow rule on one axis, as cameras and the older views use it: the
// new position of a view of `size` at `at` that keeps `target` at least
// `border` inside it (centred on it when the border is half the size or
// more); that position kept inside a room of roomSize (a room smaller than
// the view gives a negative position); and a move from `from` to `to` of at
// most `speed` (negative: unlimited).
float Camera_FollowAxis(float at, float size, float target, float border);
float Camera_ClampAxis(float at, float size, float roomSize);
float Camera_LimitAxis(float from, float to, float speed);

// Whether the active camera is 2-D (true when none is active).
bool Camera_ActiveIs2D();
// Lets graphics ask Camera_ActiveIs2D (start-up wiring).
void Camera_InstallGraphicsQuery();
