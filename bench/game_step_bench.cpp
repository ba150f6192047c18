// Cost of one game step over a room of 10,000 instances whose object has a
// step event: an empty one, and one of a few arithmetic instructions run by
// the interpreter; and, in a package with layers, the step with 1,000 depth
// changes moving instances between 20 layers against the same room on one
// layer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/function_registry.h"
#include "package_writer.h"
#include "runner/frame_tick.h"
#include "runner/game_step.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "script/variables.h"
#include "game/instance_variables.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "runner/package_format.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "runner/startup.h"
#include "script/code.h"
#include "runner/room_loader.h"
#include "world/room_services.h"

namespace {

constexpr int kVersion = 15;
constexpr int kInstances = 10000;
constexpr int kDepthChanges = 1000;

struct ChunkAt {
  uint32_t data = 0, size = 0;
  bool found = false;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t pos) {
  uint32_t v;
  std::memcpy(&v, b.data() + pos, 4);
  return v;
}

ChunkAt Find(const std::vector<uint8_t>& b, const char* tag) {
  for (size_t pos = 8; pos + 8 <= b.size();) {
    uint32_t size = U32(b, pos + 4);
    if (std::memcmp(b.data() + pos, tag, 4) == 0) return {(uint32_t)pos + 8, size, true};
    pos += 8 + size;
  }
  return {};
}

// Loads a one-room game whose object runs `stepCode` as its step event and
// fills the room with kInstances instances of it. False when loading failed.
// A null stepCode: the object has no step event at all (the cost of the
// passes themselves). With depths, instance i is made at depth
// (i % depths) * 10. createCode, when given, is the object's create event;
// the instance variables a and b are declared for it and the step event.
bool LoadGame(std::vector<uint8_t>& image, const char* stepCode, int depths = 0, const char* createCode = nullptr) {
  tools::GamePackageBuilder b(kVersion);
  b.name_builtins();
  b.declare_variable("a", tools::VarScope::Instance);
  b.declare_variable("b", tools::VarScope::Instance);
  Variable_InitBuiltIns();
  // A code entry the object does not use keeps the code chunk present.
  b.add_code("other", "exit.i\n");
  tools::ObjectDef object;
  object.name = "obj_busy";
  if (stepCode != nullptr) {
    b.add_code("step", std::string(stepCode) + "exit.i\n");
    tools::ObjectEventDef ev;
    ev.type = 3;
    ev.number = 0;
    ev.code = "step";
    object.events.push_back(ev);
  }
  if (createCode != nullptr) {
    b.add_code("create", std::string(createCode) + "exit.i\n");
    tools::ObjectEventDef ev;
    ev.type = tools::kEventCreate;
    ev.number = 0;
    ev.code = "create";
    object.events.push_back(ev);
  }
  b.add_object(object);
  tools::RoomDef room;
  room.name = "rm";
  b.add_room(room);
  b.general().room_order = {0};
  image = b.build();

  Package_SetImage(PackageImage{image.data(), image.size()});
  g_BytecodeV15 = 1;
  g_BytecodeVersion = kVersion;
  ChunkAt strg = Find(image, "STRG"), vari = Find(image, "VARI"), func = Find(image, "FUNC"),
          code = Find(image, "CODE"), objt = Find(image, "OBJT"), rm = Find(image, "ROOM"), gen = Find(image, "GEN8");
  if (!code.found || !objt.found || !rm.found || !gen.found) return false;
  if (strg.found) {
    g_StringCount = (int32_t)U32(image, strg.data);
    g_StringTable = reinterpret_cast<const uint32_t*>(image.data() + strg.data + 4);
  }
  const PackageImage package{image.data(), image.size(), kVersion};
  std::string why;
  if (vari.found && !Variable_LoadChunk(image.data() + vari.data, vari.size, package, &why)) return false;
  if (func.found && !Function_LoadChunk(image.data() + func.data, func.size, package, &why)) return false;
  g_HasCodeChunk = 1;
  g_CodeEntryCount = (int32_t)U32(image, code.data);
  g_CodeEntries = reinterpret_cast<const uint32_t*>(image.data() + code.data + 4);
  if (!Code_LoadChunk(image.data() + code.data, code.size, package, &why)) return false;
  Object_InitTable();
  if (!Object_LoadChunk(image.data() + objt.data, objt.size, package, &why)) return false;
  if (!Object_Prepare()) return false;
  if (!Room_Load(image.data() + rm.data, rm.size, package, &why)) return false;
  if (!Room_SetOrder(image.data() + gen.data, gen.size)) return false;
  g_NewRoom = -1;
  g_DrawEventEnabled = 1;
  Run_GameStart();
  if (g_CurrentRoom == nullptr) return false;
  for (int i = 0; i < kInstances; ++i) {
    const float depth = depths > 0 ? (float)((i % depths) * 10) : 0.0f;
    CInstance* made =
        Room_CreateInstance(g_CurrentRoom, (float)(i % 640), (float)(i / 640), 0, depths > 0 ? &depth : nullptr);
    if (createCode != nullptr) PerformInstanceEvent(made, made, EV_CREATE, 0);
  }
  return true;
}

void UnloadGame() {
  Run_GameEnd();
  Run_FreePersistentCarry();
  Rooms_Free();
  Object_FreeEventLists();
  Object_FreeTable();
  Code_FreeInstanceCodeTable();
  Package_ClearGlobals();
  Variable_FreeBuiltIns();
  g_PackageV2 = 0;
  g_HasCodeChunk = 0;
  g_CodeEntries = nullptr;
  g_CodeEntryCount = 0;
  g_StringTable = nullptr;
  g_StringCount = 0;
}

void StepRoom(benchmark::State& state, const char* stepCode, const char* createCode = nullptr) {
  std::vector<uint8_t> image;
  if (!LoadGame(image, stepCode, 0, createCode)) {
    state.SkipWithError("the game did not load");
    UnloadGame();
    return;
  }
  for (auto _ : state) {
    Run_GameStep();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
  UnloadGame();
}

void BM_GameStepNoStepEvent(benchmark::State& state) { StepRoom(state, nullptr); }
BENCHMARK(BM_GameStepNoStepEvent)->Unit(benchmark::kMillisecond);

void BM_GameStepEmptyStepEvent(benchmark::State& state) { StepRoom(state, ""); }
BENCHMARK(BM_GameStepEmptyStepEvent)->Unit(benchmark::kMillisecond);

// (3 + 4) * 2 - 5, discarded.
void BM_GameStepArithmeticStepEvent(benchmark::State& state) {
  StepRoom(state,
           "push.i.e 3\nconv.i.v\npush.i.e 4\nconv.i.v\nadd.v.v\npush.i.e 2\nconv.i.v\nmul.v.v\n"
           "push.i.e 5\nconv.i.v\nsub.v.v\npopz.v\n");
}
BENCHMARK(BM_GameStepArithmeticStepEvent)->Unit(benchmark::kMillisecond);

// Arithmetic on two instance variables set by the create event:
// a = (a + b) * 0.5; b = b - a.
void BM_GameStepInstanceVariablesStepEvent(benchmark::State& state) {
  StepRoom(state,
           "push.v self.a\npush.v self.b\nadd.v.v\npush.d 0.5\nmul.d.v\npop.v.v self.a\n"
           "push.v self.b\npush.v self.a\nsub.v.v\npop.v.v self.b\n",
           "push.i.e 3\nconv.i.v\npop.v.v self.a\npush.i.e 4\nconv.i.v\npop.v.v self.b\n");
}
BENCHMARK(BM_GameStepInstanceVariablesStepEvent)->Unit(benchmark::kMillisecond);

// The common "depth = -y" pattern while every instance moves down a pixel a
// step: every instance changes its depth in every step.
void BM_GameStepDepthFollowsY(benchmark::State& state) {
  StepRoom(state,
           "push.v self.y\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v self.y\n"
           "push.v self.y\nneg.v\npop.v.v self.depth\n");
}
BENCHMARK(BM_GameStepDepthFollowsY)->Unit(benchmark::kMillisecond);

// A package with layers: the instances spread over `depths` depths, one
// dynamic layer each. Every step first changes the depth of 1,000 instances
// (taken in turn) as the depth variable does, each by `step` to the next of
// `span` depths, then runs the game step.
void StepWithDepthChanges(benchmark::State& state, int depths, float step, int span) {
  g_PackageV2 = 1;
  std::vector<uint8_t> image;
  if (!LoadGame(image, nullptr, depths)) {
    state.SkipWithError("the game did not load");
    UnloadGame();
    return;
  }
  std::vector<CInstance*> all;
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext) all.push_back(p);
  size_t cursor = 0;
  for (auto _ : state) {
    for (int k = 0; k < kDepthChanges; ++k) {
      CInstance* p = all[cursor++ % all.size()];
      const int slot = ((int)(p->i_depth / step) + 1) % span;
      p->SetDepth((float)slot * step);
      Layer_UpdateInstanceDepth(g_CurrentRoom, p);
    }
    Run_GameStep();
    benchmark::ClobberMemory();
  }
  state.counters["layers"] = g_CurrentRoom->layers.list.count;
  state.SetItemsProcessed(state.iterations() * kDepthChanges);
  UnloadGame();
}

// 20 layers; each change moves the instance to the next layer.
void BM_DepthChangesAcross20Layers(benchmark::State& state) { StepWithDepthChanges(state, 20, 10.0f, 20); }
BENCHMARK(BM_DepthChangesAcross20Layers)->Unit(benchmark::kMillisecond);

// One layer at the start; each change moves the instance between depth 0
// and 10, so a second layer fills and empties.
void BM_DepthChangesOneLayerRoom(benchmark::State& state) { StepWithDepthChanges(state, 1, 10.0f, 2); }
BENCHMARK(BM_DepthChangesOneLayerRoom)->Unit(benchmark::kMillisecond);

// One layer throughout: the depth changes by a fraction, within the layer.
void BM_DepthChangesWithinOneLayer(benchmark::State& state) { StepWithDepthChanges(state, 1, 0.25f, 2); }
BENCHMARK(BM_DepthChangesWithinOneLayer)->Unit(benchmark::kMillisecond);

}  // namespace
