// Skeleton sprites for the tests of the game model: the sprite body the
// package writer lays out (five words, then the scrambled JSON and atlas
// texts and the page image), loaded into a sprite of the table.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_writer.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "sprite_fixture.h"

namespace testsprite {

// The body of a skeleton sprite: the text lengths, the image length, the page
// size, then the scrambled texts and the image.
inline std::vector<uint8_t> SkeletonBody(std::string json, std::string atlas, int32_t w, int32_t h) {
  std::vector<uint8_t> body;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) body.push_back((uint8_t)(v >> (8 * i)));
  };
  word((uint32_t)json.size()), word((uint32_t)atlas.size()), word(0), word((uint32_t)w), word((uint32_t)h);
  tools::scramble_skeleton_text(reinterpret_cast<uint8_t*>(json.data()), json.size());
  tools::scramble_skeleton_text(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
  body.insert(body.end(), json.begin(), json.end());
  body.insert(body.end(), atlas.begin(), atlas.end());
  return body;
}

// Makes sprite `index` a skeleton sprite of the JSON and atlas texts (a
// 16 x 16 page), as the package loader files one.
inline void Skeleton(int32_t index, const std::string& json, const std::string& atlas) {
  const std::vector<uint8_t> body = SkeletonBody(json, atlas, 16, 16);
  CSprite* sprite = Slot(index);
  sprite->skeleton = std::make_unique<CSkeletonSprite>();
  std::string error;
  ASSERT_TRUE(sprite->skeleton->LoadFromPackage(body.data(), body.size(), &error)) << error;
  sprite->type = SpriteType_Skeleton;
  sprite->frameCount = kSkeletonSpriteFrameCount;
}

}  // namespace testsprite
