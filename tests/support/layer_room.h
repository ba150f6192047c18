// Room records for the tests of layers without instances: the pools made,
// the layer ids and switches put back as the test found them, and the
// sprites and backgrounds the test added gone.
#pragma once
#include <gtest/gtest.h>

#include "resources/background_table.h"
#include "resources/sprite_table.h"
#include "run_settings_builder.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace layertest {

class LayerRoomTest : public testing::Test {
 protected:
  void SetUp() override {
    Layer_InitPools();
    settings_.KeepLayerState();
  }
  void TearDown() override {
    room_.Clear();
    other_.Clear();
    Sprite_Reset();
    Background_Clear();
  }

  CRoom room_;
  CRoom other_;
  // What the test sets, and the layer state, put back before the rooms go.
  harness::RunSettings settings_;
};

}  // namespace layertest
