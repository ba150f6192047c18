/*
 * Turns a camera's view rectangle into view and projection matrices, and keeps the cameras in an
 * array of pointers sorted by id. Update moves the rectangle after a target and rebuilds the
 * matrices from it; Apply goes the other way, working the shown area out of the matrices before
 * handing them to graphics. Both matrix setters end in MatricesChanged, so the combined matrix,
 * its inverse and is2D follow each change. Targets and scripts are reached through hooks, which
 * have to be set first. Loading builds the cameras aside and replaces the live table only once
 * they have passed the checks.
 */
#include "world/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "core/saved_data_io.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/matrix_inverse.h"
#include "graphics/textured_quads.h"
#include "graphics/view_area.h"
#include "world/room_services.h"

ProjectionView g_ProjectionView;
CCameraManager g_CameraManager;
// An id and not a pointer, so after its camera is destroyed a lookup finds nothing instead of
// freed memory.
int32_t g_RoomDrawCamera = -1;

namespace {

CameraHooks s_hooks;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kFullTurn = 6.2831854820251465f;
constexpr float kNear = 1.0f;
constexpr float kFar = 32000.0f;
// Four-byte values of one saved camera: id, six matrices, nine view values,
// four targets and scripts, two flags.
constexpr int64_t kSavedCameraValues = 1 + 6 * 16 + 9 + 4 + 2;

void Identity(Matrix& m) { Matrix::BuildIdentity(m); }
void Zero(Matrix& m) { std::memset(m.m, 0, sizeof m.m); }

// The inverse of m, or m itself when it is singular.
Matrix InverseOrCopy(const Matrix& m) {
  Matrix inverse = m;
  Matrix_Invert(inverse);
  return inverse;
}

using savedata::PutF32;
using savedata::PutS32;


}  // namespace

// The follow rule on one axis: the new position of a view of size `size` at
// `at` that keeps `target` at least `border` inside it.
float Camera_FollowAxis(float at, float size, float target, float border) {
  // With borders this wide no position satisfies both sides, so the target is centred. Otherwise a
  // view at 0 of size 640 with border 100 stays put for a target at 300, and moves to 600 + 100 -
  // 640 = 60 for one at 600.
  if (2.0f * border >= size) return target - size * 0.5f;
  if (at > target - border) return target - border;
  if (target + border > at + size) return target + border - size;
  return at;
}

// The room clamp on one axis; a room smaller than the view gives a negative
// position.
float Camera_ClampAxis(float at, float size, float roomSize) {
  if (at < 0.0f) at = 0.0f;
  // The far edge is tested last and wins: size 640 in a room of 300 gives 300 - 640 = -340.
  if (size + at > roomSize) at = roomSize - size;
  return at;
}

// At most `speed` from `from` towards `to`; a negative speed is unlimited.
float Camera_LimitAxis(float from, float to, float speed) {
  if (speed < 0.0f) return to;
  // A speed of 0 holds the axis still, since a difference in either direction exceeds it. From 100
  // to 130 at speed 8 gives 108.
  if (from > to && from - to > speed) return from - speed;
  if (from < to && to - from > speed) return from + speed;
  return to;
}

void Camera_SetHooks(const CameraHooks& hooks) { s_hooks = hooks; }
const CameraHooks& Camera_Hooks() { return s_hooks; }

// ---- the camera record ----

void CCamera::Init() {
  id = -1;
  Identity(proj);
  Identity(view);
  Zero(viewProj);
  Identity(invProj);
  Identity(invView);
  Zero(invViewProj);
  viewX = viewY = viewWidth = viewHeight = 0.0f;
  speedX = speedY = borderX = borderY = angle = 0.0f;
  target = beginScript = endScript = updateScript = -1;
  is2D = true;
  viewParamsSet = false;
}

// Must run after view or proj changes. When both are replaced in turn, the first call combines the
// new view with the old projection, and the second call puts that right.
void CCamera::MatricesChanged() {
  Matrix::Multiply(viewProj, view, proj);
  invViewProj = InverseOrCopy(viewProj);
  // Exact comparisons: no perspective term, no mixing of axes in the projection, and no depth that
  // varies with x or y in the view. A turn within the screen plane still counts as 2-D, because
  // the view's x-y terms are not tested.
  is2D = proj.At(2, 3) == 0.0f && proj.At(1, 0) == 0.0f && proj.At(2, 0) == 0.0f && proj.At(0, 1) == 0.0f &&
         proj.At(2, 1) == 0.0f && proj.At(0, 2) == 0.0f && proj.At(1, 2) == 0.0f && view.At(0, 2) == 0.0f &&
         view.At(1, 2) == 0.0f;
}

void CCamera::SetViewMat(const Matrix& matrix) {
  view = matrix;
  invView = InverseOrCopy(matrix);
  MatricesChanged();
}

void CCamera::SetProjMat(const Matrix& matrix) {
  proj = matrix;
  invProj = InverseOrCopy(matrix);
  MatricesChanged();
}

void CCamera::Build2DView(float cx, float cy) {
  const float a = -angle * kDegreesToRadians;
  Matrix v, p;
  // The eye's distance of 16000 is half the far limit, so world depths from -15999 to 16000 fall
  // between the near and far planes. The up vector is (0, 1, 0) at angle 0 and (-1, 0, 0) at 90
  // degrees.
  Matrix::BuildLookAt(v, Vec3{cx, cy, -16000.0f}, Vec3{cx, cy, 0.0f}, Vec3{std::sin(a), std::cos(a), 0.0f});
  Matrix::BuildOrtho(p, viewWidth, viewHeight, kNear, kFar);
  SetViewMat(v);
  SetProjMat(p);
}

void CCamera::Build3DView(float cx, float cy) {
  const float a = -angle * kDegreesToRadians;
  Matrix v, p;
  Matrix::BuildLookAt(v, Vec3{cx, cy, -viewWidth}, Vec3{cx, cy, 0.0f}, Vec3{std::sin(a), std::cos(a), 0.0f});
  // The near plane at distance 1 is 1 wide, so at distance viewWidth the view is viewWidth wide.
  // For 640 by 480 the near plane is 1 by 0.75, which grows to 640 by 480 at z = 0.
  Matrix::BuildPerspective(p, 1.0f, -viewHeight / viewWidth, kNear, kFar);
  SetViewMat(v);
  SetProjMat(p);
}

// The current projection decides the kind, so a camera given a perspective matrix stays
// perspective through rebuilds. Position (x, y) is only used for the centre and is not stored;
// callers set viewX and viewY themselves.
void CCamera::Rebuild(float x, float y) {
  const float cx = x + viewWidth * 0.5f, cy = y + viewHeight * 0.5f;
  if (IsPerspective())
    Build3DView(cx, cy);
  else
    Build2DView(cx, cy);
}

void CCamera::Apply() {
  ProjectionView& pv = g_ProjectionView;
  if (IsPerspective()) {
    // A perspective view has no single world rectangle, so the whole room serves as the view area,
    // or 1 by 1 without a room.
    pv.x = pv.y = pv.angle = 0.0f;
    pv.width = g_CurrentRoom != nullptr ? (float)g_CurrentRoom->width : 1.0f;
    pv.height = g_CurrentRoom != nullptr ? (float)g_CurrentRoom->height : 1.0f;
  } else {
    // Clip space to world: the clip points (+-1, 0, 0) and (0, +-1, 0) are
    // twice the inverse's first and second rows apart.
    const Matrix& m = invViewProj;
    const float wx = 2.0f * m.At(0, 0), wy = 2.0f * m.At(0, 1), wz = 2.0f * m.At(0, 2);
    float hx = 2.0f * m.At(1, 0), hy = 2.0f * m.At(1, 1), hz = 2.0f * m.At(1, 2);
    const float wSquared = wx * wx + wy * wy + wz * wz;
    const float hSquared = hx * hx + hy * hy + hz * hz;
    pv.width = wSquared > 0.0f ? std::sqrt(wSquared) : 0.0f;
    pv.height = hSquared > 0.0f ? std::sqrt(hSquared) : 0.0f;
    // The last row of the inverse view is the eye's world position, which is the centre of the
    // view; half the size leads back to the corner.
    pv.x = invView.At(3, 0) - pv.width * 0.5f;
    pv.y = invView.At(3, 1) - pv.height * 0.5f;
    // The turn is the height vector's direction; a zero vector gives no
    // direction and counts as unturned.
    float turn = 0.0f;
    if (pv.height > 0.0f) {
      hx /= pv.height;
      hy /= pv.height;
      // Rounding can push hy just past 1, where acos would give NaN, hence the clamp. Since acos
      // covers only half a turn, the sign of hx picks the half: (1, 0) gives 90 degrees and (-1,
      // 0) gives 270.
      turn = std::acos(std::clamp(hy, -1.0f, 1.0f));
      if (hx < 0.0f) turn = kFullTurn - turn;
    }
    pv.angle = turn / kFullTurn * 360.0f;
  }
  GR_ViewArea_Set(pv.x, pv.y, pv.width, pv.height, pv.angle);
  Graphics_SetMatrix(kMatrixView, view);
  // The screen's y grows downward: the projection flips it.
  Matrix flipped = proj;
  // Works on a copy, so proj and the matrices derived from it keep the unflipped form. With row
  // vectors, column 1 produces the clip-space y.
  for (int r = 0; r < 4; ++r) flipped.At(r, 1) = -flipped.At(r, 1);
  Graphics_SetMatrix(kMatrixProjection, flipped);
}

void CCamera::Update() {
  if (updateScript != -1) {
    // The script replaces the follow rule and the rebuild altogether. No member is read after the
    // call, which matters because a script can destroy this camera.
    RunScript(updateScript);
    return;
  }
  if (target >= 0) {
    float tx = 0.0f, ty = 0.0f;
    // When the target can't be found the view and matrices stay as they are; the rebuild at the
    // end is skipped too.
    if (s_hooks.targetPosition == nullptr || !s_hooks.targetPosition(target, &tx, &ty)) return;
    float nx = Camera_FollowAxis(viewX, viewWidth, tx, borderX);
    float ny = Camera_FollowAxis(viewY, viewHeight, ty, borderY);
    if (g_CurrentRoom != nullptr) {
      nx = Camera_ClampAxis(nx, viewWidth, (float)g_CurrentRoom->width);
      ny = Camera_ClampAxis(ny, viewHeight, (float)g_CurrentRoom->height);
    }
    // The limit comes last, so it applies to the clamped goal. With the view at 0, size 640,
    // border 100, target 700 and speed 8, the goal is 160 and the view moves to 8.
    nx = Camera_LimitAxis(viewX, nx, speedX);
    ny = Camera_LimitAxis(viewY, ny, speedY);
    viewX = nx;
    viewY = ny;
    Rebuild(nx, ny);
    return;
  }
  if (viewParamsSet) Rebuild(viewX, viewY);
}

void CCamera::RunScript(int32_t script) {
  if (script == -1 || s_hooks.runScript == nullptr) return;
  s_hooks.runScript(script, id);
}

// DeSerialise reads the fields in this same order; a change here needs the same change there and
// in kSavedCameraValues.
void CCamera::Serialise(IBuffer* buffer) const {
  PutS32(buffer, id);
  for (const Matrix* m : {&proj, &view, &viewProj, &invProj, &invView, &invViewProj})
    for (float f : m->m) PutF32(buffer, f);
  for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle}) PutF32(buffer, f);
  for (int32_t i : {target, beginScript, endScript, updateScript}) PutS32(buffer, i);
  PutS32(buffer, is2D ? 1 : 0);
  PutS32(buffer, viewParamsSet ? 1 : 0);
}

// The derived matrices and is2D are taken as stored, not worked out again. On failure the camera
// may be partly overwritten, so the caller has to discard it.
bool CCamera::DeSerialise(IBuffer* buffer) {
  CheckedBufferReader in{buffer, {}};
  id = in.S32("a camera");
  for (Matrix* m : {&proj, &view, &viewProj, &invProj, &invView, &invViewProj})
    for (float& f : m->m) f = in.F32("a camera");
  for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle})
    *f = in.F32("a camera");
  for (int32_t* i : {&target, &beginScript, &endScript, &updateScript}) *i = in.S32("a camera");
  is2D = in.Flag("a camera") != 0;
  viewParamsSet = in.Flag("a camera") != 0;
  return in.ok();
}

// ---- the camera table ----

void CCameraManager::Append(CCamera* camera) {
  // Capacity grows 1, 2, 4, 8. Appending keeps the ids ascending only because callers pass an id
  // above those already in the table.
  if (count == capacity) {
    int32_t grown = capacity > 0 ? capacity * 2 : 1;
    cameras = (CCamera**)MM_Realloc(cameras, sizeof(CCamera*) * (size_t)grown);
    capacity = grown;
  }
  cameras[count++] = camera;
}

CCamera* CCameraManager::CreateCamera() {
  auto* camera = new CCamera();
  camera->Init();
  camera->id = nextId++;
  Append(camera);
  return camera;
}

CCamera* CCameraManager::CreateCameraFromView(const CameraViewSource& v) {
  CCamera* camera = CreateCamera();
  camera->viewX = v.x;
  camera->viewY = v.y;
  camera->viewWidth = v.width;
  camera->viewHeight = v.height;
  camera->speedX = v.speedX;
  camera->speedY = v.speedY;
  camera->borderX = v.borderX;
  camera->borderY = v.borderY;
  camera->target = v.target;
  camera->angle = 0.0f;
  camera->Build2DView(v.x + v.width * 0.5f, v.y + v.height * 0.5f);
  return camera;
}

CCamera* CCameraManager::DuplicateCamera(int32_t id) {
  CCamera* source = GetCamera(id);
  if (source == nullptr) return nullptr;
  // Creating the copy may move the array, but source stays valid because the array holds pointers,
  // not the cameras themselves.
  CCamera* camera = CreateCamera();
  camera->viewX = source->viewX;
  camera->viewY = source->viewY;
  camera->viewWidth = source->viewWidth;
  camera->viewHeight = source->viewHeight;
  camera->speedX = source->speedX;
  camera->speedY = source->speedY;
  camera->borderX = source->borderX;
  camera->borderY = source->borderY;
  camera->angle = source->angle;
  camera->target = source->target;
  camera->beginScript = source->beginScript;
  camera->endScript = source->endScript;
  camera->updateScript = source->updateScript;
  camera->SetViewMat(source->view);
  camera->SetProjMat(source->proj);
  return camera;
}

int32_t CCameraManager::DestroyCamera(int32_t id) {
  int32_t index = FindIndex(id);
  if (index < 0) return -1;
  CCamera* camera = cameras[index];
  if (activeCamera == camera) activeCamera = nullptr;
  delete camera;
  // Closing the gap keeps the ids ascending for FindIndex. A lastFound left pointing at another
  // camera does no harm, since the id is compared before it is used.
  std::memmove(cameras + index, cameras + index + 1, sizeof(CCamera*) * (size_t)(count - index - 1));
  cameras[--count] = nullptr;
  return id;
}

int32_t CCameraManager::FindIndex(int32_t id) {
  if (lastFound >= 0 && lastFound < count && cameras[lastFound] != nullptr && cameras[lastFound]->id == id)
    return lastFound;
  for (int32_t i = 0; i < count; ++i) {
    CCamera* camera = cameras[i];
    if (camera == nullptr) continue;
    // Ids ascend, so the first larger one proves the id is absent.
    if (camera->id > id) break;
    if (camera->id == id) {
      lastFound = i;
      return i;
    }
  }
  return -1;
}

CCamera* CCameraManager::GetCamera(int32_t id) {
  int32_t index = FindIndex(id);
  return index >= 0 ? cameras[index] : nullptr;
}

void CCameraManager::SetActiveCamera(int32_t id) {
  if (id == -1) {
    activeCamera = nullptr;
    return;
  }
  if (CCamera* camera = GetCamera(id)) activeCamera = camera;
}

void CCameraManager::Clear() {
  for (int32_t i = 0; i < count; ++i) delete cameras[i];
  // The array itself is kept for reuse; Destroy is what frees it.
  if (cameras != nullptr) std::memset(cameras, 0, sizeof(CCamera*) * (size_t)capacity);
  count = 0;
  nextId = 0;
  activeCamera = nullptr;
  lastFound = 0;
}

void CCameraManager::Destroy() {
  Clear();
  MM_Free(cameras);
  cameras = nullptr;
  capacity = 0;
}

void CCameraManager::Serialise(IBuffer* buffer) const {
  PutS32(buffer, count);
  for (int32_t i = 0; i < count; ++i) {
    PutS32(buffer, cameras[i] != nullptr ? 1 : 0);
    if (cameras[i] != nullptr) cameras[i]->Serialise(buffer);
  }
}

bool CCameraManager::ReadTable(IBuffer* buffer, std::vector<CCamera*>* loaded) {
  auto refuse = [loaded] {
    for (CCamera* camera : *loaded) delete camera;
    loaded->clear();
    return false;
  };
  CheckedBufferReader in{buffer, {}};
  // Each slot is at least its flag.
  const int32_t slots = in.Count("camera count", 4);
  for (int32_t i = 0; i < slots && in.ok(); ++i) {
    if (in.S32("the cameras") == 0) continue;
    // A camera takes 112 values of 4 bytes, so fewer than 448 bytes left means the table is cut
    // short; this is found before allocating.
    if (!in.ok() || in.Remaining() < kSavedCameraValues * 4) return refuse();
    auto* camera = new CCamera();
    camera->Init();
    // Listed before it is read, so that refuse also frees a camera whose reading fails.
    loaded->push_back(camera);
    // Later cameras take ids past the stored ones: the largest id leaves none.
    if (!camera->DeSerialise(buffer) || camera->id < -1 || camera->id == INT32_MAX) return refuse();
  }
  if (!in.ok()) return refuse();
  // The table is searched in ascending id order and an id names one camera.
  std::stable_sort(loaded->begin(), loaded->end(), [](const CCamera* a, const CCamera* b) { return a->id < b->id; });
  // Sorting puts equal ids side by side: 3, 1, 3 becomes 1, 3, 3 and is refused. Several -1 ids
  // are allowed, as ReplaceWith numbers them.
  for (size_t i = 1; i < loaded->size(); ++i)
    if ((*loaded)[i]->id != -1 && (*loaded)[i]->id == (*loaded)[i - 1]->id) return refuse();
  return true;
}

// Expects the sorted vector from ReadTable and takes ownership of its cameras. Going through
// DestroyCamera also clears the active camera if it was in the table.
void CCameraManager::ReplaceWith(std::vector<CCamera*>* loaded) {
  for (int32_t i = count - 1; i >= 0; --i)
    if (cameras[i] != nullptr) DestroyCamera(cameras[i]->id);
  count = 0;
  lastFound = 0;
  // Later cameras must not take a restored id: the next id passes them all,
  // and cameras stored without an id get fresh ones after them.
  const int32_t highest = loaded->empty() ? -1 : loaded->back()->id;
  // The next id is raised but not lowered: with 7 next, a highest stored id of 4 leaves 7, while 9
  // makes it 10 and cameras stored with -1 become 10, 11 and so on.
  if (highest >= nextId) nextId = highest + 1;
  for (CCamera* camera : *loaded)
    if (camera->id != -1) Append(camera);
  for (CCamera* camera : *loaded)
    if (camera->id == -1) {
      camera->id = nextId++;
      Append(camera);
    }
  loaded->clear();
}

bool CCameraManager::DeSerialise(IBuffer* buffer) {
  std::vector<CCamera*> loaded;
  if (!ReadTable(buffer, &loaded)) return false;
  ReplaceWith(&loaded);
  return true;
}

void Room_CreateDrawCamera() {
  // Clear restarts the ids, so the default camera gets id 0.
  g_CameraManager.Clear();
  g_RoomDrawCamera = g_CameraManager.CreateCamera()->id;
}

bool Camera_ActiveIs2D() {
  CCamera* camera = g_CameraManager.GetActiveCamera();
  return camera == nullptr || camera->is2D;
}

// Passes the function and not its present answer, so a later change of active camera is seen when
// it is called.
void Camera_InstallGraphicsQuery() { GR_Quads_SetActiveCameraIs2DQuery(Camera_ActiveIs2D); }
