// The camera and view built-ins called by name: their registration, the
// matrices camera_create_view builds and camera_get_*_mat hands back checked
// against GLM's look-at and projections, what camera_apply derives from
// matrices a script set, the argument-count and array messages, cameras that
// do not exist, and the view slots of the current room with their rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "builtin_call.h"
#include "run_harness.h"
#include "world/camera.h"
#include "world/camera_builtins.h"
#include "world/room_services.h"

namespace {

using builtincall::Number;
using builtincall::Reals;

// Calls the camera and view built-ins by name, as a script would, and checks their answers against
// GLM matrices and against the engine's own state. Each test begins with an empty camera table and
// an 800 by 600 current room, which the fixture sets up and the view built-ins write into. Cameras
// live in the global manager, so a test can change one through a built-in and then look at the
// object itself. Applying a camera fills the global projection view, from which the rectangle and
// angle are read back. Reported errors are captured for the whole test.
class CameraBuiltinsTest : public testing::Test {
 protected:
  harness::ErrorCapture errors_;

  // The function table outlives a single test, so the built-ins are registered only when
  // camera_create is not found yet. Cameras are cleared here as well as in TearDown, so leftovers
  // from other tests in the same process do not shift the counts.
  void SetUp() override {
    int32_t id = -1;
    if (!Function_Find("camera_create", &id)) Camera_RegisterFunctions();
    g_CameraManager.Destroy();
    room_.width = 800;
    room_.height = 600;
    settings_.RoomDrawCamera(-1).CurrentRoom(&room_);
  }
  void TearDown() override { g_CameraManager.Destroy(); }

  // Declared before settings_ so that it is destroyed after it: the settings hold a pointer to
  // this room as the current one.
  CRoom room_;
  harness::RunSettings settings_;
};

// GLM's column-major storage is the engine's row-vector matrix element by
// element.
std::vector<double> Elements(const glm::mat4& m) {
  const float* p = glm::value_ptr(m);
  return std::vector<double>(p, p + 16);
}

// The tolerance is worked out for each element: a wanted 16000 may be off by 0.16, a wanted value
// of 1 or less by 0.00001. The size check ends only this helper, not the calling test, but it
// keeps the loop from reading past a short result.
void ExpectNearMatrix(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    // Relative to the largest element: the look-at's translation is 16000.
    EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::fabs(want[i]))) << "element " << i;
  }
}

// The 2-D camera of a view rectangle: from 16000 in front of its centre,
// the up vector turned by the angle, an orthographic projection of its size.
glm::mat4 View2D(float x, float y, float w, float h, float angle) {
  // For the rectangle 60, 30, 400, 200 the centre is (260, 130). An angle of 90 gives a = -90
  // degrees and so an up vector of about (-1, 0).
  const glm::vec3 centre(x + w * 0.5f, y + h * 0.5f, 0.0f);
  const float a = glm::radians(-angle);
  return glm::lookAtLH(centre - glm::vec3(0, 0, 16000), centre, glm::vec3(std::sin(a), std::cos(a), 0));
}
// The near and far planes at 1 and 32000 enclose the z = 0 plane, which lies 16000 from the eye.
// The size enters as a scale: a width of 400 gives 2 / 400 = 0.005 in the first element.
glm::mat4 Ortho(float w, float h) { return glm::orthoLH_ZO(-w / 2, w / 2, -h / 2, h / 2, 1.0f, 32000.0f); }

TEST_F(CameraBuiltinsTest, RegistersTheFortySevenNamesInOrderWithTheirCounts) {
  // The order is part of the check, since the names must fill consecutive table slots. The count
  // of camera_create_view is its minimum of 4; further tests pass it five and ten arguments.
  const std::vector<std::pair<const char*, int>> names = {
      {"camera_create", 0}, {"camera_create_view", 4}, {"camera_destroy", 1}, {"camera_apply", 1},
      {"camera_get_active", 0}, {"camera_get_default", 0}, {"camera_set_default", 1},
      {"camera_set_view_mat", 2}, {"camera_set_proj_mat", 2}, {"camera_set_update_script", 2},
      {"camera_set_begin_script", 2}, {"camera_set_end_script", 2}, {"camera_set_view_pos", 3},
      {"camera_set_view_size", 3}, {"camera_set_view_speed", 3}, {"camera_set_view_border", 3},
      {"camera_set_view_angle", 2}, {"camera_set_view_target", 2}, {"camera_get_view_mat", 1},
      {"camera_get_proj_mat", 1}, {"camera_get_update_script", 1}, {"camera_get_begin_script", 1},
      {"camera_get_end_script", 1}, {"camera_get_view_x", 1}, {"camera_get_view_y", 1},
      {"camera_get_view_width", 1}, {"camera_get_view_height", 1}, {"camera_get_view_speed_x", 1},
      {"camera_get_view_speed_y", 1}, {"camera_get_view_border_x", 1}, {"camera_get_view_border_y", 1},
      {"camera_get_view_angle", 1}, {"camera_get_view_target", 1}, {"view_get_camera", 1}, {"view_set_camera", 2},
      {"view_get_visible", 1}, {"view_set_visible", 2}, {"view_get_xport", 1}, {"view_set_xport", 2},
      {"view_get_yport", 1}, {"view_set_yport", 2}, {"view_get_wport", 1}, {"view_set_wport", 2},
      {"view_get_hport", 1}, {"view_set_hport", 2}, {"view_get_surface_id", 1}, {"view_set_surface_id", 2},
  };
  ASSERT_EQ(names.size(), 47u);
  int32_t first = -1;
  // Has to stop the test on failure, because first would stay -1 and index the table out of range
  // below.
  ASSERT_TRUE(Function_Find("camera_create", &first));
  for (size_t i = 0; i < names.size(); ++i) {
    const BuiltinFunction& f = g_BuiltinFunctions[first + (int32_t)i];
    EXPECT_STREQ(f.name, names[i].first);
    EXPECT_EQ(f.argCount, names[i].second) << names[i].first;
  }
}

TEST_F(CameraBuiltinsTest, CreateViewBuildsTheMatricesOfItsRectangle) {
  // The angle is stored apart from the arguments because the first case leaves it out and expects
  // 0.
  struct Case {
    std::vector<builtincall::Arg> args;
    float angle;
  };
  const Case cases[] = {
      {{100.0, 50.0, 320.0, 240.0}, 0.0f},
      {{-40.0, 10.0, 200.0, 100.0, 30.0}, 30.0f},
      {{0.0, 0.0, 640.0, 360.0, -135.0, 3.0, 4.0, 5.0, 6.0, 7.0}, -135.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle);
    const double id = Number("camera_create_view", c.args);
    // A failed creation answers -1, and the checks below would then look up a camera that is not
    // there.
    ASSERT_GE(id, 0);
    const float x = (float)std::get<double>(c.args[0]), y = (float)std::get<double>(c.args[1]);
    const float w = (float)std::get<double>(c.args[2]), h = (float)std::get<double>(c.args[3]);
    ExpectNearMatrix(Reals("camera_get_view_mat", {id}), Elements(View2D(x, y, w, h, c.angle)));
    ExpectNearMatrix(Reals("camera_get_proj_mat", {id}), Elements(Ortho(w, h)));
    // Creation builds the matrices at once, so no rebuild is left pending for the next update,
    // unlike after the position and size setters.
    EXPECT_FALSE(g_CameraManager.GetCamera((int32_t)id)->viewParamsSet);
    // Applied, the matrices give the rectangle back.
    Number("camera_apply", {id});
    EXPECT_EQ(Number("camera_get_active", {}), id);
    EXPECT_NEAR(g_ProjectionView.x, x, 1e-2);
    EXPECT_NEAR(g_ProjectionView.y, y, 1e-2);
    EXPECT_NEAR(g_ProjectionView.width, w, 1e-2);
    EXPECT_NEAR(g_ProjectionView.height, h, 1e-2);
    // The up vector is turned by minus the angle, and the turn is read back
    // from it as it lies: a camera turned by a shows 360 - a.
    EXPECT_NEAR(std::fmod(g_ProjectionView.angle + c.angle + 720.0, 360.0), 0.0, 1e-2);
  }
  // Four arguments: no turn, no target, unlimited speeds, no borders.
  const double plain = Number("camera_create_view", {1.0, 2.0, 3.0, 4.0});
  // Width and height are simply the third and fourth arguments. For the target, the speeds and the
  // script, -1 stands for none or no limit.
  const std::pair<const char*, double> defaults[] = {
      {"camera_get_view_angle", 0},     {"camera_get_view_target", -1},  {"camera_get_view_speed_x", -1},
      {"camera_get_view_speed_y", -1},  {"camera_get_view_border_x", 0}, {"camera_get_view_border_y", 0},
      {"camera_get_view_width", 3},     {"camera_get_view_height", 4},   {"camera_get_update_script", -1},
  };
  for (const auto& [name, value] : defaults) EXPECT_EQ(Number(name, {plain}), value) << name;
  // All ten: each lands in its field.
  const double full = Number("camera_create_view", {0.0, 0.0, 640.0, 360.0, 15.0, 100001.0, 3.0, 4.0, 5.0, 6.0});
  // The six values all differ, so two arguments stored in each other's fields would show up.
  const std::pair<const char*, double> given[] = {
      {"camera_get_view_angle", 15},   {"camera_get_view_target", 100001}, {"camera_get_view_speed_x", 3},
      {"camera_get_view_speed_y", 4},  {"camera_get_view_border_x", 5},    {"camera_get_view_border_y", 6},
  };
  for (const auto& [name, value] : given) EXPECT_EQ(Number(name, {full}), value) << name;
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();
}

TEST_F(CameraBuiltinsTest, MatricesAScriptSetsComeBackAndDecideHowTheCameraApplies) {
  const double id = Number("camera_create", {});
  // A turned 2-D camera from GLM: applied, its rectangle and angle are read
  // back from the inverse view-projection.
  const glm::mat4 view = View2D(60, 30, 400, 200, 90);
  // The size must be that of the view rectangle: Apply takes width and height from the projection,
  // and the corner from the view's centre less half of them.
  const glm::mat4 proj = Ortho(400, 200);
  Number("camera_set_view_mat", {id, Elements(view)});
  Number("camera_set_proj_mat", {id, Elements(proj)});
  ExpectNearMatrix(Reals("camera_get_view_mat", {id}), Elements(view));
  ExpectNearMatrix(Reals("camera_get_proj_mat", {id}), Elements(proj));
  CCamera* camera = g_CameraManager.GetCamera((int32_t)id);
  ASSERT_NE(camera, nullptr);
  // GLM multiplies column vectors, so its proj * view holds the same elements as the engine's view
  // times projection for row vectors. Both products must already be up to date here, before any
  // apply.
  ExpectNearMatrix(std::vector<double>(camera->viewProj.m, camera->viewProj.m + 16), Elements(proj * view));
  ExpectNearMatrix(std::vector<double>(camera->invViewProj.m, camera->invViewProj.m + 16),
                   Elements(glm::inverse(proj * view)));
  EXPECT_TRUE(camera->is2D);
  Number("camera_apply", {id});
  EXPECT_NEAR(g_ProjectionView.x, 60, 1e-2);
  EXPECT_NEAR(g_ProjectionView.y, 30, 1e-2);
  EXPECT_NEAR(g_ProjectionView.width, 400, 1e-2);
  EXPECT_NEAR(g_ProjectionView.height, 200, 1e-2);
  // The camera was turned by 90, and the angle read back runs the other way: 360 - 90 = 270.
  EXPECT_NEAR(g_ProjectionView.angle, 270, 1e-2);

  // A perspective projection: not 2-D, and applied it shows the whole room.
  const glm::mat4 perspective = glm::frustumLH_ZO(-0.5f, 0.5f, -0.3f, 0.3f, 1.0f, 32000.0f);
  // Replacing just the projection is enough to change the camera's kind; the turned view matrix
  // set earlier stays in place.
  Number("camera_set_proj_mat", {id, Elements(perspective)});
  ExpectNearMatrix(Reals("camera_get_proj_mat", {id}), Elements(perspective));
  EXPECT_FALSE(camera->is2D);
  Number("camera_apply", {id});
  EXPECT_EQ(g_ProjectionView.x, 0.0f);
  // 800 by 600 is the room's size from SetUp, not anything taken from the matrices.
  EXPECT_EQ(g_ProjectionView.width, 800.0f);
  EXPECT_EQ(g_ProjectionView.height, 600.0f);

  // Set by script, the rectangle asks the next update to rebuild the
  // matrices; this one is perspective, so it rebuilds in 3-D.
  Number("camera_set_view_pos", {id, 10.0, 10.0});
  Number("camera_set_view_size", {id, 320.0, 160.0});
  EXPECT_TRUE(camera->viewParamsSet);
  // Called directly, as no game loop runs here. With no target and no update script, Update
  // rebuilds from the rectangle because the flag is set.
  camera->Update();
  // The centre of the new rectangle: 10 + 320 / 2 = 170 and 10 + 160 / 2 = 90. The eye then stands
  // 320 in front of it, the view's width, and the up vector is unturned because the camera's angle
  // is still 0.
  const glm::vec3 centre(170, 90, 0);
  ExpectNearMatrix(Reals("camera_get_view_mat", {id}),
                   Elements(glm::lookAtLH(centre - glm::vec3(0, 0, 320), centre, glm::vec3(0, 1, 0))));
  // The frustum is 1 wide and 160 / 320 = 0.5 high. Bottom and top are exchanged, 0.25 and -0.25,
  // because the rebuilt projection flips y.
  ExpectNearMatrix(Reals("camera_get_proj_mat", {id}),
                   Elements(glm::frustumLH_ZO(-0.5f, 0.5f, 0.25f, -0.25f, 1.0f, 32000.0f)));
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();
}

TEST_F(CameraBuiltinsTest, MisuseIsReportedAndChangesNothing) {
  const double id = Number("camera_create_view", {0.0, 0.0, 100.0, 100.0});
  // Kept for an exact comparison at the end: a rejected setter must not have touched a single
  // element.
  const std::vector<double> before = Reals("camera_get_view_mat", {id});
  RValue notArray = RValue_MakeReal(5);
  struct Case {
    const char* name;
    std::vector<builtincall::Arg> args;
    const char* message;
  };
  // The array lengths 15 and 17 lie on either side of the required 16, so both a short and a long
  // array are refused.
  const Case cases[] = {
      {"camera_create", {1.0}, "camera_create() - doesn't take any arguments"},
      {"camera_create_view", {1.0, 2.0, 3.0}, "camera_create_view() - must have at least 4 arguments"},
      {"camera_destroy", {id, 1.0}, "camera_destroy() - wrong number of arguments"},
      {"camera_get_view_x", {}, "camera_get_view_x() - wrong number of arguments"},
      {"camera_set_view_pos", {id, 1.0}, "camera_set_view_pos() - wrong number of arguments"},
      {"camera_set_view_mat", {id, notArray}, "camera_set_view_mat() - array invalid (has it been created properly?)"},
      {"camera_set_view_mat", {id, std::vector<double>(15, 1.0)}, "camera_set_view_mat() - must be 16 entries in array"},
      {"camera_set_proj_mat", {id, std::vector<double>(17, 1.0)}, "camera_set_proj_mat() - must be 16 entries in array"},
  };
  const int32_t cameras = g_CameraManager.count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this, a message left by an earlier case could satisfy the search below; two cases
    // even share the same ending.
    harness::ClearErrors();
    EXPECT_EQ(Number(c.name, c.args), -1);
    EXPECT_NE(errors_.Reports().find(c.message), std::string::npos) << errors_.Reports();
  }
  // Neither the refused camera_create may add a camera nor the refused camera_destroy remove one.
  EXPECT_EQ(g_CameraManager.count, cameras);
  EXPECT_EQ(Reals("camera_get_view_mat", {id}), before);
  ExpectNearMatrix(Reals("camera_get_proj_mat", {id}), Elements(Ortho(100, 100)));
  // Misuse is reported as an ordinary error, so the fatal list stays empty.
  EXPECT_TRUE(errors_.Fatal().empty());
}

TEST_F(CameraBuiltinsTest, ACameraThatDoesNotExistAnswersMinusOne) {
  // Uses an id that was valid and active before it was destroyed, which also tests that
  // destruction clears the active camera. Ids are not handed out again, so the camera made later
  // in this test cannot take it over.
  const double gone = Number("camera_create", {});
  Number("camera_apply", {gone});
  Number("camera_destroy", {gone});
  // The active camera went with it.
  EXPECT_EQ(Number("camera_get_active", {}), -1);
  for (const char* name : {"camera_get_view_x", "camera_get_view_width", "camera_get_view_height",
                           "camera_get_view_angle", "camera_get_view_target", "camera_get_begin_script"})
    EXPECT_EQ(Number(name, {gone}), -1) << name;
  // Taken as a raw value because a missing camera gives a plain number where an existing one gives
  // an array of 16. The caller owns the result and frees it.
  RValue mat = builtincall::Call("camera_get_view_mat", {gone});
  EXPECT_EQ(mat.Kind(), KIND_NUMBER);
  EXPECT_EQ(mat.val, -1);
  RValue_Free(&mat);
  // The setters leave nothing behind.
  Number("camera_set_view_pos", {gone, 5.0, 5.0});
  // A setter given an unknown id must not create a camera for it.
  EXPECT_EQ(g_CameraManager.count, 0);

  // The default camera: only one that exists is taken, and the setter
  // writes no result.
  EXPECT_EQ(Number("camera_get_default", {}), -1);
  const double made = Number("camera_create", {});
  EXPECT_EQ(Number("camera_set_default", {made}), 0);
  EXPECT_EQ(Number("camera_get_default", {}), made);
  // The missing id is ignored, so the previous default stays instead of being cleared.
  Number("camera_set_default", {gone});
  EXPECT_EQ(Number("camera_get_default", {}), made);
}

TEST_F(CameraBuiltinsTest, ScriptsTargetsAndFollowValuesAreKept) {
  const double id = Number("camera_create", {});
  const std::pair<const char*, const char*> pairs[] = {
      {"camera_set_update_script", "camera_get_update_script"},
      {"camera_set_begin_script", "camera_get_begin_script"},
      {"camera_set_end_script", "camera_get_end_script"},
      {"camera_set_view_target", "camera_get_view_target"},
      {"camera_set_view_angle", "camera_get_view_angle"},
  };
  // Goes up by one for each pair, from 3 for the update script to 7 for the angle, so a getter
  // that reads another pair's field gives a different number.
  double value = 3;
  for (const auto& [set, get] : pairs) {
    // These setters answer -1 even when they succeed, so the result cannot tell success from
    // failure; the getter on the next line does.
    EXPECT_EQ(Number(set, {id, value}), -1) << set;
    EXPECT_EQ(Number(get, {id}), value) << get;
    ++value;
  }
  // 2.5 shows that speeds keep their fraction, and -1 that the value for no limit is stored
  // unchanged.
  Number("camera_set_view_speed", {id, 2.5, -1.0});
  Number("camera_set_view_border", {id, 8.0, 9.0});
  EXPECT_EQ(Number("camera_get_view_speed_x", {id}), 2.5);
  EXPECT_EQ(Number("camera_get_view_speed_y", {id}), -1);
  EXPECT_EQ(Number("camera_get_view_border_x", {id}), 8);
  EXPECT_EQ(Number("camera_get_view_border_y", {id}), 9);
  // Speeds, borders and scripts do not ask for a rebuild; the angle does.
  EXPECT_TRUE(g_CameraManager.GetCamera((int32_t)id)->viewParamsSet);
}

TEST_F(CameraBuiltinsTest, ViewBuiltinsRoundIntoTheCurrentRoomsSlots) {
  // What is read back differs from what was set wherever rounding or the yes-or-no nature of
  // visibility steps in, hence two numbers.
  struct Case {
    const char* set;
    const char* get;
    double value;
    double read;
  };
  // Halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and -1.5 becomes -2. For
  // visibility 1.5 rounds to 2 and still reads as 1, while 0.5 rounds to 0 and hides the view.
  const Case cases[] = {
      {"view_set_visible", "view_get_visible", 0.6, 1},  // rounds to 1
      {"view_set_visible", "view_get_visible", 0.5, 0},  // half to even: 0
      {"view_set_visible", "view_get_visible", 1.5, 1},
      {"view_set_xport", "view_get_xport", 2.5, 2},
      {"view_set_xport", "view_get_xport", 3.5, 4},
      {"view_set_yport", "view_get_yport", -1.5, -2},
      {"view_set_wport", "view_get_wport", 320.4, 320},
      {"view_set_hport", "view_get_hport", 240.6, 241},
      {"view_set_camera", "view_get_camera", 7, 7},
      {"view_set_surface_id", "view_get_surface_id", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.set << " " << c.value);
    Number(c.set, {3.0, c.value});
    EXPECT_EQ(Number(c.get, {3.0}), c.read);
  }
  // Looks into the room itself, so a setter and getter that agreed on some other storage would not
  // pass. The 4 is left from the last xport case, 3.5.
  EXPECT_EQ(room_.views[3].xport, 4);
  EXPECT_EQ(room_.views[3].cameraId, 7);
  // A slot outside 0..7 is slot 0.
  Number("view_set_xport", {9.0, 55.0});
  // The index is not clamped to the nearest slot: 9 goes to slot 0, not 7. Reading through -1 and
  // 9 then finds the same 55.
  EXPECT_EQ(room_.views[0].xport, 55);
  EXPECT_EQ(Number("view_get_xport", {-1.0}), 55);
  EXPECT_EQ(Number("view_get_xport", {9.0}), 55);
}

}  // namespace
