// Saved games of newer packages hold the camera table: a load brings back
// the cameras with their ids, the views of the loaded rooms name them, and
// cameras made afterwards take new ids; a refused load leaves the cameras as
// they were.
#include <gtest/gtest.h>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "game/game_save.h"
#include "view_room_world.h"
#include "world/camera.h"

namespace {

class GameSaveCamerasTest : public steptest::ViewRoomWorld {
 protected:
  CCamera* ViewCamera() { return g_CameraManager.GetCamera(g_CurrentRoom->views[0].cameraId); }

  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < g_CameraManager.count; ++i) ids.push_back(g_CameraManager.cameras[i]->id);
    return ids;
  }
};

TEST_F(GameSaveCamerasTest, ALoadRestoresTheCamerasAndTheirIds) {
  ASSERT_NE(ViewCamera(), nullptr);
  const int32_t viewCamera = ViewCamera()->id;
  ViewCamera()->viewX = 40;
  ViewCamera()->Build2DView(200, 120);
  const std::vector<int32_t> saved = Ids();

  const int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
  ASSERT_TRUE(Game_SaveToBuffer(id));
  // After the save: the view moves, and cameras come and go.
  ViewCamera()->viewX = 999;
  g_CameraManager.CreateCamera();
  g_CameraManager.DestroyCamera(g_RoomDrawCamera);

  IBuffer* buffer = Buffer_Get(id);
  buffer->position = 0;
  ASSERT_TRUE(Game_LoadFromBuffer(buffer));
  EXPECT_EQ(Ids(), saved);
  ASSERT_NE(ViewCamera(), nullptr);
  EXPECT_EQ(ViewCamera()->id, viewCamera);
  EXPECT_EQ(ViewCamera()->viewX, 40.0f);
  ViewCamera()->Apply();
  EXPECT_NEAR(g_ProjectionView.x, 40.0f, 1e-3f);
  // No later camera takes a saved id, nor the one made after the save.
  EXPECT_GT(g_CameraManager.CreateCamera()->id, saved.back() + 1);
  Buffer_Free(id);
}

TEST_F(GameSaveCamerasTest, ARefusedLoadLeavesTheCamerasAsTheyWere) {
  const int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
  ASSERT_TRUE(Game_SaveToBuffer(id));
  // The save cut short inside the rooms, after the cameras.
  IBuffer* whole = Buffer_Get(id);
  const int32_t size = whole->position - 40;
  auto* bytes = (uint8_t*)MM_Alloc((size_t)size);
  std::memcpy(bytes, whole->GetData(), (size_t)size);
  Buffer_Free(id);
  const int32_t cut = Buffer_CreateFromMemory(bytes, size, true);
  IBuffer* buffer = Buffer_Get(cut);
  g_CameraManager.CreateCamera();
  const std::vector<int32_t> before = Ids();
  const int32_t viewCamera = ViewCamera()->id;
  buffer->position = 0;
  EXPECT_FALSE(Game_LoadFromBuffer(buffer));
  EXPECT_EQ(Ids(), before);
  ASSERT_NE(ViewCamera(), nullptr);
  EXPECT_EQ(ViewCamera()->id, viewCamera);
  Buffer_Free(cut);
}

}  // namespace
