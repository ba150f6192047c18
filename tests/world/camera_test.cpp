// Cameras: their matrices and the view rectangle Apply derives from them
// against a numpy float32 model, the follow rule (borders, speeds, the room
// clamp) as a table of cases, the camera table's ids and look-ups, and the
// camera table of a saved game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "world/camera.h"
#include "world/room_services.h"

namespace {

// Each test starts with an empty camera table, no hooks and no room, and
// leaves the table empty, no hooks and the room as it found it.
class CameraTest : public testing::Test {
 protected:
  void SetUp() override {
    Reset();
    settings_.CurrentRoom(nullptr);
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    g_CameraManager.Destroy();
    Camera_SetHooks({});
  }

  harness::RunSettings settings_;
};

std::string Matrix16(const Matrix& m) {
  std::string out;
  char text[32];
  for (float f : m.m) {
    std::snprintf(text, sizeof text, " %.9g", f);
    out += text;
  }
  return out;
}

// The model: the look-at and the projections built from their definitions,
// the view-projection and its inverse, and the view rectangle read back from
// the inverse as Apply reads it. One camera a line: perspective flag, centre,
// size, angle; one answer a line: view, projection, then x y w h angle.
const char kCameraModel[] = R"(
import sys
import numpy as np
f = np.float32

def look_at(eye, target, up):
    z = (target - eye); z = z / np.sqrt(np.dot(z, z))
    u = up / np.sqrt(np.dot(up, up))
    x = np.cross(u, z); x = x / np.sqrt(np.dot(x, x))
    y = np.cross(z, x); y = y / np.sqrt(np.dot(y, y))
    m = np.zeros((4, 4), dtype=f)
    m[0:3, 0] = x; m[0:3, 1] = y; m[0:3, 2] = z
    m[3, 0] = -np.dot(x, eye); m[3, 1] = -np.dot(y, eye); m[3, 2] = -np.dot(z, eye); m[3, 3] = 1
    return m

def ortho(w, h, n, fa):
    m = np.zeros((4, 4), dtype=f)
    m[0, 0] = f(2) / w; m[1, 1] = f(2) / h; m[2, 2] = f(1) / (fa - n); m[3, 2] = n / (n - fa); m[3, 3] = 1
    return m

def perspective(w, h, n, fa):
    m = np.zeros((4, 4), dtype=f)
    m[0, 0] = f(2) * n / w; m[1, 1] = f(2) * n / h; m[2, 2] = fa / (fa - n); m[2, 3] = 1
    m[3, 2] = -n * fa / (fa - n)
    return m

for line in open(sys.argv[1]):
    p, cx, cy, w, h, angle = line.split()
    persp = p == "1"
    cx, cy, w, h, angle = f(cx), f(cy), f(w), f(h), f(angle)
    a = -angle * f(0.017453292)
    up = np.array([np.sin(a), np.cos(a), 0], dtype=f)
    if persp:
        view = look_at(np.array([cx, cy, -w], dtype=f), np.array([cx, cy, 0], dtype=f), up)
        proj = perspective(f(1), -h / w, f(1), f(32000))
    else:
        view = look_at(np.array([cx, cy, -16000], dtype=f), np.array([cx, cy, 0], dtype=f), up)
        proj = ortho(w, h, f(1), f(32000))
    inv = np.linalg.inv((view @ proj).astype(np.float64))
    inv_view = np.linalg.inv(view.astype(np.float64))
    wv = 2 * inv[0, 0:3]; hv = 2 * inv[1, 0:3]
    rw = np.sqrt(np.dot(wv, wv)); rh = np.sqrt(np.dot(hv, hv))
    turn = np.arccos(np.clip(hv[1] / rh, -1, 1))
    if hv[0] / rh < 0:
        turn = 2 * np.pi - turn
    rect = [inv_view[3, 0] - rw / 2, inv_view[3, 1] - rh / 2, rw, rh, turn / (2 * np.pi) * 360]
    print(" ".join("%.9g" % v for v in view.flatten()))
    print(" ".join("%.9g" % v for v in proj.flatten()))
    print(" ".join("%.9g" % v for v in rect))
)";

std::vector<float> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<float> out;
  float v;
  while (in >> v) out.push_back(v);
  return out;
}

TEST_F(CameraTest, MatricesAndTheAppliedViewMatchTheModel) {
  struct Case {
    bool perspective;
    float x, y, w, h, angle;
  };
  const Case cases[] = {
      {false, 0, 0, 640, 480, 0},     {false, 100, 50, 320, 240, 0},  {false, -40, 300, 200, 100, 30},
      {false, 10, 20, 256, 512, 90},  {false, 500, 400, 300, 200, 200}, {false, 0, 0, 1024, 768, 359},
      {true, 0, 0, 640, 480, 0},      {true, 64, 32, 320, 200, 45},
  };
  std::vector<std::string> input;
  for (const Case& c : cases) {
    char line[128];
    std::snprintf(line, sizeof line, "%d %.9g %.9g %.9g %.9g %.9g", c.perspective ? 1 : 0, c.x + c.w * 0.5f,
                  c.y + c.h * 0.5f, c.w, c.h, c.angle);
    input.push_back(line);
  }
  const std::vector<std::string> model = oracle::Run(oracle::Python(), kCameraModel, input);
  ASSERT_EQ(model.size(), 3 * std::size(cases));

  CRoom room;
  room.width = 900;
  room.height = 700;
  settings_.CurrentRoom(&room);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(input[i]);
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = c.x;
    camera->viewY = c.y;
    camera->viewWidth = c.w;
    camera->viewHeight = c.h;
    camera->angle = c.angle;
    if (c.perspective)
      camera->Build3DView(c.x + c.w * 0.5f, c.y + c.h * 0.5f);
    else
      camera->Build2DView(c.x + c.w * 0.5f, c.y + c.h * 0.5f);
    EXPECT_EQ(camera->IsPerspective(), c.perspective);
    EXPECT_EQ(camera->is2D, !c.perspective && true);

    const std::vector<float> view = Numbers(model[3 * i]), proj = Numbers(model[3 * i + 1]);
    ASSERT_EQ(view.size(), 16u);
    ASSERT_EQ(proj.size(), 16u);
    for (int k = 0; k < 16; ++k) {
      EXPECT_NEAR(camera->view.m[k], view[k], 1e-3f + 1e-6f * std::fabs(view[k])) << "view " << k;
      EXPECT_NEAR(camera->proj.m[k], proj[k], 1e-7f + 1e-6f * std::fabs(proj[k])) << "projection " << k;
    }
    // The view-projection is their product, row vectors first through view.
    Matrix product;
    Matrix::Multiply(product, camera->view, camera->proj);
    EXPECT_EQ(Matrix16(camera->viewProj), Matrix16(product));

    camera->Apply();
    const ProjectionView& pv = g_ProjectionView;
    if (c.perspective) {
      // A perspective camera shows the whole room, unturned.
      EXPECT_EQ(pv.x, 0.0f);
      EXPECT_EQ(pv.y, 0.0f);
      EXPECT_EQ(pv.width, 900.0f);
      EXPECT_EQ(pv.height, 700.0f);
      EXPECT_EQ(pv.angle, 0.0f);
      continue;
    }
    const std::vector<float> rect = Numbers(model[3 * i + 2]);
    ASSERT_EQ(rect.size(), 5u);
    EXPECT_NEAR(pv.x, rect[0], 0.05f);
    EXPECT_NEAR(pv.y, rect[1], 0.05f);
    EXPECT_NEAR(pv.width, rect[2], 0.05f);
    EXPECT_NEAR(pv.height, rect[3], 0.05f);
    EXPECT_NEAR(std::fmod(pv.angle + 0.01f, 360.0f), std::fmod(rect[4] + 0.01f, 360.0f), 0.02f);
    // ...which is the rectangle the camera was built from, and its angle
    // measured the other way round (the view area takes only the sizes of
    // its sine and cosine).
    EXPECT_NEAR(pv.x, c.x, 0.05f);
    EXPECT_NEAR(pv.y, c.y, 0.05f);
    EXPECT_NEAR(pv.width, c.w, 0.05f);
    EXPECT_NEAR(pv.height, c.h, 0.05f);
    EXPECT_NEAR(std::fmod(pv.angle + 0.01f, 360.0f), std::fmod(360.01f - c.angle, 360.0f), 0.02f);
  }
}

TEST_F(CameraTest, NewCamerasAndTheIs2DRule) {
  CCamera* camera = g_CameraManager.CreateCamera();
  EXPECT_EQ(camera->id, 0);
  // Identity view and projection, an all-zero view-projection until a matrix
  // is set.
  Matrix identity, zero{};
  Matrix::BuildIdentity(identity);
  EXPECT_EQ(Matrix16(camera->view), Matrix16(identity));
  EXPECT_EQ(Matrix16(camera->proj), Matrix16(identity));
  EXPECT_EQ(Matrix16(camera->viewProj), Matrix16(zero));
  EXPECT_EQ(Matrix16(camera->invViewProj), Matrix16(zero));
  EXPECT_TRUE(camera->is2D);
  EXPECT_EQ(camera->target, -1);

  // Each projection element of the rule, and the view's two, makes a camera
  // not 2-D on its own.
  struct Element {
    bool projection;
    int row, column;
  };
  for (const Element e : {Element{true, 2, 3}, Element{true, 1, 0}, Element{true, 2, 0}, Element{true, 0, 1},
                          Element{true, 2, 1}, Element{true, 0, 2}, Element{true, 1, 2}, Element{false, 0, 2},
                          Element{false, 1, 2}}) {
    SCOPED_TRACE(std::to_string(e.projection) + " " + std::to_string(e.row) + std::to_string(e.column));
    Matrix m = identity;
    m.At(e.row, e.column) = 0.5f;
    camera->SetViewMat(identity);
    camera->SetProjMat(identity);
    EXPECT_TRUE(camera->is2D);
    if (e.projection)
      camera->SetProjMat(m);
    else
      camera->SetViewMat(m);
    EXPECT_FALSE(camera->is2D);
  }
  // Elements outside the rule keep it 2-D; a singular matrix keeps its copy
  // in the inverse slot.
  Matrix singular = identity;
  singular.At(0, 0) = 0.0f;
  singular.At(3, 0) = 7.0f;
  camera->SetViewMat(identity);
  camera->SetProjMat(singular);
  EXPECT_TRUE(camera->is2D);
  EXPECT_EQ(Matrix16(camera->invProj), Matrix16(singular));

  // The active camera answers graphics' 2-D question.
  EXPECT_TRUE(Camera_ActiveIs2D());
  Matrix perspective;
  Matrix::BuildPerspective(perspective, 1, 1, 1, 100);
  camera->SetProjMat(perspective);
  g_CameraManager.SetActiveCamera(camera->id);
  EXPECT_FALSE(Camera_ActiveIs2D());
  g_CameraManager.SetActiveCamera(-1);
  EXPECT_TRUE(Camera_ActiveIs2D());
}

TEST_F(CameraTest, TheTableKeepsIdsInOrderAndNeverReusesThem) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_CameraManager.CreateCamera()->id, i);
  EXPECT_EQ(g_CameraManager.capacity, 8);  // doubled from 1
  EXPECT_EQ(g_CameraManager.DestroyCamera(2), 2);
  EXPECT_EQ(g_CameraManager.DestroyCamera(2), -1);
  EXPECT_EQ(g_CameraManager.CreateCamera()->id, 5);
  EXPECT_EQ(g_CameraManager.FindIndex(3), 2);  // the gap closed
  EXPECT_EQ(g_CameraManager.FindIndex(5), 4);
  EXPECT_EQ(g_CameraManager.FindIndex(-7), -1);
  EXPECT_EQ(g_CameraManager.FindIndex(2), -1);
  EXPECT_EQ(g_CameraManager.GetCamera(99), nullptr);

  // The active camera: an unknown id leaves it, -1 and its destruction clear it.
  g_CameraManager.SetActiveCamera(4);
  ASSERT_NE(g_CameraManager.GetActiveCamera(), nullptr);
  EXPECT_EQ(g_CameraManager.GetActiveCamera()->id, 4);
  g_CameraManager.SetActiveCamera(42);
  EXPECT_EQ(g_CameraManager.GetActiveCamera()->id, 4);
  g_CameraManager.DestroyCamera(4);
  EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);

  // A duplicate copies the view, follow, scripts and matrices under a new id.
  CCamera* source = g_CameraManager.GetCamera(1);
  source->viewX = 12;
  source->viewWidth = 300;
  source->viewHeight = 200;
  source->speedX = 4;
  source->borderY = 9;
  source->angle = 30;
  source->target = 100005;
  source->endScript = 3;
  source->viewParamsSet = true;
  source->Build2DView(50, 60);
  CCamera* copy = g_CameraManager.DuplicateCamera(1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->id, 6);
  EXPECT_EQ(copy->viewX, 12.0f);
  EXPECT_EQ(copy->speedX, 4.0f);
  EXPECT_EQ(copy->borderY, 9.0f);
  EXPECT_EQ(copy->angle, 30.0f);
  EXPECT_EQ(copy->target, 100005);
  EXPECT_EQ(copy->endScript, 3);
  EXPECT_FALSE(copy->viewParamsSet);
  EXPECT_EQ(Matrix16(copy->view), Matrix16(source->view));
  EXPECT_EQ(Matrix16(copy->viewProj), Matrix16(source->viewProj));
  EXPECT_EQ(g_CameraManager.DuplicateCamera(77), nullptr);

  // A view record's camera: its rectangle, follow and 2-D matrices.
  CCamera* fromView = g_CameraManager.CreateCameraFromView({16, 32, 320, 240, -1, 3, 40, 20, 7});
  EXPECT_EQ(fromView->id, 7);
  EXPECT_EQ(fromView->target, 7);
  EXPECT_EQ(fromView->speedY, 3.0f);
  EXPECT_EQ(fromView->borderX, 40.0f);
  fromView->Apply();
  EXPECT_NEAR(g_ProjectionView.x, 16.0f, 1e-3f);
  EXPECT_NEAR(g_ProjectionView.y, 32.0f, 1e-3f);
  EXPECT_NEAR(g_ProjectionView.width, 320.0f, 1e-3f);

  g_CameraManager.Clear();
  EXPECT_EQ(g_CameraManager.count, 0);
  EXPECT_EQ(g_CameraManager.CreateCamera()->id, 0);
}

// ---- following ----

struct FollowTarget {
  bool present = true;
  float x = 0, y = 0;
  int calls = 0;
};
FollowTarget g_Target;

bool TargetAt(int32_t, float* x, float* y) {
  ++g_Target.calls;
  if (!g_Target.present) return false;
  *x = g_Target.x;
  *y = g_Target.y;
  return true;
}

int g_ScriptRuns = 0;
int32_t g_ScriptCamera = -2;
void CountScript(int32_t, int32_t camera) {
  ++g_ScriptRuns;
  g_ScriptCamera = camera;
}

TEST_F(CameraTest, FollowKeepsTheTargetInsideTheBordersWithinTheRoomAtTheSpeed) {
  struct Case {
    const char* name;
    float x, y, w, h, border, speed;
    int32_t roomW, roomH;
    float tx, ty;
    float nx, ny;
  };
  const Case cases[] = {
      {"border twice the size: centred", 0, 0, 100, 100, 50, -1, 1000, 1000, 500, 400, 450, 350},
      {"inside the borders: still", 100, 100, 200, 100, 32, -1, 1000, 1000, 200, 150, 100, 100},
      {"past the right and bottom borders", 0, 0, 200, 100, 32, -1, 1000, 1000, 190, 90, 22, 22},
      {"past the left and top borders", 100, 100, 200, 100, 32, -1, 1000, 1000, 110, 120, 78, 88},
      {"clamped at the room's far edges", 0, 0, 200, 100, 50, -1, 300, 200, 290, 190, 100, 100},
      {"clamped at 0", 100, 100, 200, 100, 50, -1, 1000, 1000, 10, 10, 0, 0},
      {"view wider than the room", 0, 0, 200, 100, 10, -1, 150, 80, 60, 40, -50, -20},
      {"speed limits the move", 0, 0, 200, 100, 32, 5, 1000, 1000, 400, 300, 5, 5},
      {"speed limits the move back", 300, 300, 200, 100, 32, 7, 1000, 1000, 10, 10, 293, 293},
      {"speed 0 never moves", 0, 0, 200, 100, 32, 0, 1000, 1000, 400, 300, 0, 0},
  };
  Camera_SetHooks({TargetAt, CountScript});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRoom room;
    room.width = c.roomW;
    room.height = c.roomH;
    settings_.CurrentRoom(&room);
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = c.x;
    camera->viewY = c.y;
    camera->viewWidth = c.w;
    camera->viewHeight = c.h;
    camera->borderX = camera->borderY = c.border;
    camera->speedX = camera->speedY = c.speed;
    camera->target = 3;
    g_Target = {true, c.tx, c.ty, 0};
    camera->Update();
    EXPECT_EQ(camera->viewX, c.nx);
    EXPECT_EQ(camera->viewY, c.ny);
    // The matrices follow: applied, the camera shows the new rectangle.
    camera->Apply();
    EXPECT_NEAR(g_ProjectionView.x, c.nx, 1e-2f);
    EXPECT_NEAR(g_ProjectionView.y, c.ny, 1e-2f);
    settings_.CurrentRoom(nullptr);
  }
}

TEST_F(CameraTest, UpdateRunsTheScriptOrRebuildsOrLeavesTheCameraAlone) {
  Camera_SetHooks({TargetAt, CountScript});
  CRoom room;
  settings_.CurrentRoom(&room);
  CCamera* camera = g_CameraManager.CreateCameraFromView({0, 0, 100, 100, -1, -1, 10, 10, 4});
  const std::string before = Matrix16(camera->view);

  // No instance for the target: nothing moves.
  g_Target = {false, 500, 500, 0};
  camera->Update();
  EXPECT_EQ(g_Target.calls, 1);
  EXPECT_EQ(camera->viewX, 0.0f);
  EXPECT_EQ(Matrix16(camera->view), before);

  // An update script runs instead of the follow.
  g_ScriptRuns = 0;
  camera->updateScript = 8;
  g_Target = {true, 500, 500, 0};
  camera->Update();
  EXPECT_EQ(g_ScriptRuns, 1);
  EXPECT_EQ(g_ScriptCamera, camera->id);
  EXPECT_EQ(g_Target.calls, 0);

  // Without a target, a rectangle set by script is built into the matrices.
  camera->updateScript = -1;
  camera->target = -1;
  camera->viewX = 40;
  camera->Update();
  EXPECT_EQ(Matrix16(camera->view), before);  // the flag is not set
  camera->viewParamsSet = true;
  camera->Update();
  camera->Apply();
  EXPECT_NEAR(g_ProjectionView.x, 40.0f, 1e-3f);

  // The begin and end scripts; -1 runs nothing.
  g_ScriptRuns = 0;
  camera->beginScript = 2;
  camera->BeginScript();
  camera->EndScript();
  EXPECT_EQ(g_ScriptRuns, 1);
}

// ---- the saved camera table ----

int32_t NewBuffer() { return Buffer_Create(64, BUFFER_GROW, 1); }

TEST_F(CameraTest, ASavedTableComesBackWithItsIdsAndRaisesTheNextId) {
  for (int i = 0; i < 4; ++i) g_CameraManager.CreateCamera();
  g_CameraManager.DestroyCamera(1);
  CCamera* shown = g_CameraManager.GetCamera(3);
  shown->viewWidth = 320;
  shown->viewHeight = 200;
  shown->angle = 15;
  shown->speedX = 2;
  shown->target = 100009;
  shown->updateScript = 4;
  shown->viewParamsSet = true;
  shown->Build2DView(160, 100);
  const std::string matrices = Matrix16(shown->view) + Matrix16(shown->invViewProj);

  const int32_t id = NewBuffer();
  IBuffer* buffer = Buffer_Get(id);
  g_CameraManager.Serialise(buffer);
  const int32_t end = buffer->position;

  // A fresh table (as a new run has it) reads the save back.
  g_CameraManager.Destroy();
  g_CameraManager.CreateCamera();
  buffer->position = 0;
  ASSERT_TRUE(g_CameraManager.DeSerialise(buffer));
  EXPECT_EQ(buffer->position, end);
  ASSERT_EQ(g_CameraManager.count, 3);
  EXPECT_EQ(g_CameraManager.cameras[0]->id, 0);
  EXPECT_EQ(g_CameraManager.cameras[1]->id, 2);
  EXPECT_EQ(g_CameraManager.cameras[2]->id, 3);
  CCamera* back = g_CameraManager.GetCamera(3);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->viewWidth, 320.0f);
  EXPECT_EQ(back->angle, 15.0f);
  EXPECT_EQ(back->speedX, 2.0f);
  EXPECT_EQ(back->target, 100009);
  EXPECT_EQ(back->updateScript, 4);
  EXPECT_TRUE(back->viewParamsSet);
  EXPECT_TRUE(back->is2D);
  EXPECT_EQ(Matrix16(back->view) + Matrix16(back->invViewProj), matrices);
  // The counter passed the restored ids: a new camera takes none of them.
  EXPECT_EQ(g_CameraManager.CreateCamera()->id, 4);
  Buffer_Free(id);
}

// Writes a camera table by hand: the slots' stored ids (none: an empty slot).
int32_t HandWrittenTable(const std::vector<int32_t>& ids, int32_t count) {
  const int32_t id = NewBuffer();
  IBuffer* buffer = Buffer_Get(id);
  auto put = [buffer](int32_t type, double v) {
    RValue value = RValue_MakeReal(v);
    buffer->Write(type, &value);
  };
  put(BUFFER_S32, count);
  for (int32_t stored : ids) {
    put(BUFFER_S32, stored == -2 ? 0 : 1);
    if (stored == -2) continue;
    put(BUFFER_S32, stored);
    for (int k = 0; k < 6 * 16 + 9; ++k) put(BUFFER_F32, 0.0);
    for (int k = 0; k < 4; ++k) put(BUFFER_S32, -1);
    put(BUFFER_S32, 1);
    put(BUFFER_S32, 0);
  }
  buffer->position = 0;
  return id;
}

TEST_F(CameraTest, ALoadedTableGivesFreshIdsAndRefusesDamage) {
  struct Case {
    const char* name;
    std::vector<int32_t> ids;  // -2: an empty slot
    int32_t count;             // the count word written
    bool loads;
    std::vector<int32_t> after;  // the ids in the table afterwards
  };
  const Case cases[] = {
      {"stored -1 gets an id past the others", {-1, 5, -2, 9}, 4, true, {5, 9, 10}},
      {"all -1 take the next ids", {-1, -1}, 2, true, {3, 4}},
      {"an id named twice", {6, 6}, 2, false, {0, 1, 2}},
      {"an id below -1", {-5}, 1, false, {0, 1, 2}},
      {"a count past the end", {4}, 1000000, false, {0, 1, 2}},
      {"a negative count", {}, -3, false, {0, 1, 2}},
      {"a camera cut short", {4}, 2, false, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_CameraManager.Destroy();
    for (int i = 0; i < 3; ++i) g_CameraManager.CreateCamera();
    const int32_t id = HandWrittenTable(c.ids, c.count);
    EXPECT_EQ(g_CameraManager.DeSerialise(Buffer_Get(id)), c.loads);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < g_CameraManager.count; ++i) ids.push_back(g_CameraManager.cameras[i]->id);
    EXPECT_EQ(ids, c.after);
    Buffer_Free(id);
  }
}

}  // namespace
