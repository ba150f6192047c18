// Room records for the tests of layers without instances: the pools made,
// and the layer ids and switches put back as the test found them.
#pragma once
#include <gtest/gtest.h>

#include "resources/sprite_table.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace layertest {

class LayerRoomTest : public testing::Test {
 protected:
  void SetUp() override {
    Layer_InitPools();
    saved_ = g_LayerState;
  }
  void TearDown() override {
    room_.Clear();
    other_.Clear();
    Sprite_Reset();
    g_LayerState = saved_;
  }

  LayerRunState saved_;
  CRoom room_;
  CRoom other_;
};

}  // namespace layertest
