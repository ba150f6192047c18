// The queued load: one load at a time, a second request refused without
// losing or deleting a buffer, the buffer a file load made deleted once its
// load is applied, and a queued buffer deleted by game code before the step.
#include <gtest/gtest.h>

#include "builtin_call.h"
#include "core/buffer.h"
#include "game/game_save.h"
#include "game/room_game_builtins.h"
#include "runner/startup.h"
#include "save_area_fixture.h"

namespace {

int LiveBuffers() {
  int n = 0;
  for (int32_t id = 0; id < Buffer_TableCapacity(); ++id) n += Buffer_Get(id) != nullptr ? 1 : 0;
  return n;
}

class GameLoadQueueTest : public SaveAreaFixture {
 protected:
  void TearDown() override {
    GameSave_Reset();
    SaveAreaFixture::TearDown();
  }
  // A buffer of game code (which holds no saved game).
  static int32_t NewBuffer() { return Buffer_Create(16, BUFFER_GROW, 1); }
};

TEST_F(GameLoadQueueTest, ASecondBufferLoadIsRefusedAndNeitherBufferIsDeleted) {
  const int32_t first = NewBuffer();
  const int32_t second = NewBuffer();
  EXPECT_FALSE(Game_QueueLoad(-5));  // no such buffer
  EXPECT_EQ(g_GameSave.queuedBuffer, -1);
  EXPECT_TRUE(Game_QueueLoad(first));
  EXPECT_FALSE(Game_QueueLoad(second));
  EXPECT_EQ(g_GameSave.queuedBuffer, first);
  // The queued buffer holds no saved game: the load is refused.
  EXPECT_FALSE(Run_ApplyQueuedLoad());
  EXPECT_NE(Buffer_Get(first), nullptr);  // game code's buffers stay theirs
  EXPECT_NE(Buffer_Get(second), nullptr);
  // The queue is free again.
  EXPECT_TRUE(Game_QueueLoad(second));
  Buffer_Free(first);
  Buffer_Free(second);
}

TEST_F(GameLoadQueueTest, FileLoadsKeepOneBufferAndFreeItOnceApplied) {
  WriteFile(save + "/a.sav", "not a saved game");
  WriteFile(game + "/b.sav", "nor this");
  const int before = LiveBuffers();

  Game_Load("a.sav");
  EXPECT_EQ(LiveBuffers(), before + 1);
  const int32_t queued = g_GameSave.queuedBuffer;
  ASSERT_GE(queued, 0);
  EXPECT_EQ(g_GameSave.queuedFileBuffer, queued);
  // Refused while the first is queued: no second buffer is made or kept.
  Game_Load("b.sav");
  EXPECT_EQ(LiveBuffers(), before + 1);
  EXPECT_EQ(g_GameSave.queuedBuffer, queued);

  EXPECT_FALSE(Run_ApplyQueuedLoad());
  EXPECT_EQ(LiveBuffers(), before);
  EXPECT_EQ(g_GameSave.queuedFileBuffer, -1);

  // The game's own files are read when the save area has none.
  Game_Load("b.sav");
  EXPECT_EQ(LiveBuffers(), before + 1);
  EXPECT_FALSE(Run_ApplyQueuedLoad());
  EXPECT_EQ(LiveBuffers(), before);

  // Nothing is queued for a missing file or no name.
  Game_Load("missing.sav");
  Game_Load(nullptr);
  EXPECT_EQ(g_GameSave.queuedBuffer, -1);
  EXPECT_EQ(LiveBuffers(), before);
  EXPECT_TRUE(Run_ApplyQueuedLoad());  // nothing to apply
}

TEST_F(GameLoadQueueTest, ABufferDeletedBeforeTheStepIsNotRead) {
  const int32_t id = NewBuffer();
  ASSERT_TRUE(Game_QueueLoad(id));
  Buffer_Free(id);
  EXPECT_FALSE(Run_ApplyQueuedLoad());
  EXPECT_EQ(g_GameSave.queuedBuffer, -1);
}

// The run-state reset between passes forgets a queued load: the buffer a file
// load made is deleted and the queued name is gone, so the next pass starts
// with nothing to load.
TEST_F(GameLoadQueueTest, TheRunStateResetForgetsAQueuedFileLoad) {
  WriteFile(save + "/a.sav", "queued");
  const int before = LiveBuffers();
  Game_Load("a.sav");
  // game_load queues the name for the next step.
  int32_t id = -1;
  if (!Function_Find("game_load", &id)) RoomGame_RegisterFunctions();
  RValue result = builtincall::Call("game_load", {std::string("a.sav")});
  RValue_Free(&result);
  ASSERT_NE(g_QueuedLoadFileName, nullptr);
  ASSERT_EQ(LiveBuffers(), before + 1);
  Runner_ResetRunState();
  EXPECT_EQ(LiveBuffers(), before);
  EXPECT_EQ(g_GameSave.queuedBuffer, -1);
  EXPECT_EQ(g_GameSave.queuedFileBuffer, -1);
  EXPECT_EQ(g_QueuedLoadFileName, nullptr);
  EXPECT_TRUE(Game_QueueLoad(NewBuffer()));  // the queue is free
  Buffer_Free(g_GameSave.queuedBuffer);
}

}  // namespace
