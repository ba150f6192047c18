// Skeleton sprites posed and drawn every frame: N instances of one skeleton
// of 30 bones (a chain of three ten-bone arms) with a region attachment on
// each, playing two animations mixed over 0.25 s, each keying every bone's
// rotation with Bézier curves. One iteration is one frame: every instance is
// posed for the next frame and its attachments are written to the vertex
// batch. Run with 50, 200 and 800 instances: the time per instance should
// stay flat (linear growth).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/gl/graphics_device.h"
#include "resources/skeleton_sprite.h"

namespace {

std::string SkeletonJson() {
  std::string bones = R"({"name": "root"})", slots, skin, walk, wave;
  for (int i = 1; i < 30; i++) {
    const std::string parent = (i % 10 == 1) ? "root" : "b" + std::to_string(i - 1);
    bones += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": ")" + parent + R"(", "x": 12, "rotation": )" +
             std::to_string(i * 7 % 40) + "}";
  }
  for (int i = 0; i < 30; i++) {
    const std::string b = i == 0 ? "root" : "b" + std::to_string(i);
    const std::string s = "s" + std::to_string(i);
    slots += std::string(i ? ", " : "") + R"({"name": ")" + s + R"(", "bone": ")" + b + R"(", "attachment": "r"})";
    skin += std::string(i ? ", " : "") + "\"" + s + R"(": {"r": {"width": 16, "height": 8, "x": 6}})";
    const std::string key = "\"" + b + R"(": {"rotate": [{"time": 0, "angle": 0, "curve": [0.25, 0, 0.75, 1]}, {"time": 0.5, "angle": )";
    walk += std::string(i ? ", " : "") + key + "30}, {\"time\": 1, \"angle\": 0}]}";
    wave += std::string(i ? ", " : "") + key + "-25}, {\"time\": 1, \"angle\": 10}]}";
  }
  return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(], "skins": {"default": {)" + skin +
         R"(}}, "animations": {"walk": {"bones": {)" + walk + R"(}}, "wave": {"bones": {)" + wave + "}}}}";
}

std::vector<uint8_t> Body() {
  std::string json = SkeletonJson();
  std::string atlas = "page.png\nsize: 64,64\nr\n xy: 0, 0\n size: 16, 8\n";
  std::vector<uint8_t> out;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
  };
  word((uint32_t)json.size()), word((uint32_t)atlas.size()), word(0), word(64), word(64);
  SkeletonText_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
  SkeletonText_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), atlas.begin(), atlas.end());
  return out;
}

void BM_SkeletonFrame(benchmark::State& st) {
  static CSkeletonSprite sprite;
  if (!sprite.IsValid()) {
    const std::vector<uint8_t> body = Body();
    std::string error;
    if (!sprite.LoadFromPackage(body.data(), body.size(), &error)) {
      st.SkipWithError(error.c_str());
      return;
    }
  }
  const int n = (int)st.range(0);
  std::vector<std::unique_ptr<CSkeletonInstance>> states;
  for (int i = 0; i < n; i++) {
    auto s = std::make_unique<CSkeletonInstance>(&sprite);
    s->SetMix("walk", "wave", 0.25f);
    s->SetMix("wave", "walk", 0.25f);
    states.push_back(std::move(s));
  }
  int32_t frame = 0;
  for (auto _ : st) {
    frame++;
    for (int i = 0; i < n; i++) {
      CSkeletonInstance& s = *states[(size_t)i];
      // Every instance switches animation twice a second, so a mix runs
      // about a quarter of the time.
      if ((frame + i) % 30 == 0) s.SetMainAnimation(((frame + i) / 30) % 2 ? "wave" : "walk");
      s.Pose(frame, (float)(i % 40) * 20, (float)(i / 40) * 20, 1, 1, 0, nullptr);
      s.DrawAttachments(0xFFFFFF, 1.0f);
    }
    // The batch is handed on as a frame's end would.
    GraphicsFlush();
  }
  st.SetComplexityN(n);
  st.counters["us_per_instance"] =
      benchmark::Counter((double)n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SkeletonFrame)->Arg(50)->Arg(200)->Arg(800)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace
