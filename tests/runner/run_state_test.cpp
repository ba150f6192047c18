// The run state and its one reset: a game loaded and then reset leaves the
// state of a fresh process, and loads again; the general chunk parsed apart
// from applying it; the command line split into words.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "audio/sound_tables.h"
#include "data/data_run_state.h"
#include "data/ds_builtins.h"
#include "data/ds_tables.h"
#include "game/collision_index.h"
#include "game/event.h"
#include "game/object.h"
#include "game/timeline.h"
#include "graphics/graphics_services.h"
#include "graphics/shader_error.h"
#include "graphics/shader_table.h"
#include "input/input_services.h"
#include "io/async_requests.h"
#include "io/buffer_builtins.h"
#include "io/file_builtins.h"
#include "package_fixture.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/frame_tick.h"
#include "runner/options_chunk.h"
#include "runner/package_reader.h"
#include "runner/startup.h"
#include "resources/font_table.h"
#include "resources/resource_tables.h"
#include "sprite_fixture.h"
#include "world/mp_grid.h"
#include "world/paths.h"
#include "command_line_words.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "data/ds_services.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_handlers.h"
#include "script/object_model/js_object_model.h"
#include "script/value_compare.h"
#include "world/room_services.h"

namespace {

using pkgtest::LoaderTest;
using pkgtest::PutU32;

std::vector<uint8_t> Game() {
  tools::GamePackageBuilder b(15);
  tools::GeneralInfo& g = b.general();
  g.version = {2, 0, 0, 0};
  g.width = 800;
  g.height = 600;
  g.info_flags = 0x8000;
  g.config = "Cfg";
  g.display_name = "Shown";
  g.debugger_port = 7000;
  g.room_order = {0};
  g.game_speed = 30.0f;
  b.add_code("init", "exit.i\n");
  b.add_global_init("init");
  tools::ObjectDef wall;
  wall.name = "obj_wall";
  b.add_object(wall);
  tools::RoomDef room;
  room.name = "rm_first";
  b.add_room(room);
  return b.build();
}

class RunStateReset : public LoaderTest {};

TEST_F(RunStateReset, AResetAfterALoadLeavesAFreshProcessAndTheGameLoadsAgain) {
  const std::vector<uint8_t> bytes = Game();
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    std::string error;
    ASSERT_TRUE(Load(bytes, &error)) << error;
    ASSERT_TRUE(PrepareGame(&error)) << error;
    EXPECT_EQ(g_BytecodeVersion, 15);
    EXPECT_EQ(g_DefaultWindowWidth, 800);
    EXPECT_EQ(g_AppSurfaceWidth, 800);
    EXPECT_STREQ(g_GameDisplayName, "Shown");
    EXPECT_NE(g_Gen8Tail, nullptr);
    EXPECT_TRUE(g_GcEnabled);
    EXPECT_TRUE(Object_Exists(0));
    EXPECT_TRUE(Room_Exists(0));
    // What a running game changes.
    g_Score = 50;
    g_Lives = 2;
    g_Health = 10.0;
    g_ShowScore = 0;
    g_Fps = 25;
    g_TargetFps = 30;
    g_FrameCountThisSecond = 7;
    g_GameRunning = 1;
    g_TouchInput[3] = 9;
    g_FrameTimer.paused = 1;
    g_LastInstanceId += 40;
    g_InstancesPendingDestroy = 2;
    g_CurrentRoomIndex = 0;
    g_PendingMouseButtons[0] = 1;
    g_PendingMouseX = 12;
    MainWindow_PostQuit();
    g_CreateTexturesOnDemand = 1;
    g_RemoteDebuggerEnabled = 1;
    g_DebuggerAddressPort = 6510;
    // Options the options chunk's defaults leave alone, the running event and
    // the settings game code changes.
    g_OptionSwitches[26] = 1;
    g_UseCollisionTree = 1;
    g_OptCollisionTreeBoxes = 1;
    g_OptVersionMajor = 3;
    g_StartDrawColour = 0xFF;
    g_EventType = 8;
    g_PerformEventDepth = 2;
    g_ArgumentRelative = 1;
    g_MathEpsilon = 0.5;
    g_DsPrecision = 0.25;
    g_ChecksEnabled = 0;
    g_DateUseLocalTime = 0;

    TearDown();  // harness::ResetRun

    // The package and everything read from it are gone.
    EXPECT_EQ(Package_Image().base, nullptr);
    EXPECT_EQ(Package_Image().size, 0u);
    EXPECT_EQ(g_CodeEntryCount, 0);
    EXPECT_EQ(g_StringCount, 0);
    EXPECT_EQ(g_GlobalInitCodeCount, 0);
    EXPECT_FALSE(Object_Exists(0));
    EXPECT_FALSE(Room_Exists(0));
    EXPECT_EQ(g_RoomOrderCount, 0);
    EXPECT_EQ(Script_Count(), 0);
    EXPECT_EQ(g_GlobalObject, nullptr);
    EXPECT_FALSE(g_GcEnabled);
    EXPECT_EQ(g_PackageV2, 0);
    EXPECT_EQ(g_BytecodeV15, 0);
    // The general chunk's fields are back at a fresh process's values.
    EXPECT_EQ(g_BytecodeVersion, 0);
    EXPECT_EQ(g_GeneralChunkKind, 0);
    EXPECT_EQ(g_GameConfigName, nullptr);
    EXPECT_EQ(g_GameDisplayName, nullptr);
    EXPECT_EQ(g_Gen8Header, nullptr);
    EXPECT_EQ(g_Gen8Tail, nullptr);
    EXPECT_EQ(g_DefaultWindowWidth, 640);
    EXPECT_EQ(g_DefaultWindowHeight, 480);
    EXPECT_EQ(g_GameInfoFlags, 0u);
    EXPECT_EQ(g_GameOptionFlags, ~0ull);
    EXPECT_EQ(g_DebuggerPort, 6502u);
    EXPECT_EQ(g_LastTileId, 10000000);
    // The run state too.
    EXPECT_EQ(g_Score, 0);
    EXPECT_EQ(g_Lives, -1);
    EXPECT_EQ(g_Health, 100.0);
    EXPECT_EQ(g_ShowScore, 1);
    EXPECT_EQ(g_GameId, 0);
    EXPECT_EQ(g_AppSurface, APP_SURFACE_NONE);
    EXPECT_EQ(g_AppSurfaceWidth, -1);
    EXPECT_EQ(g_AppSurfaceHeight, -1);
    // The frame timing, the main loop, the rooms' counters, the gathered
    // input and the options.ini settings.
    EXPECT_EQ(g_Fps, 0);
    EXPECT_EQ(g_TargetFps, 60);
    EXPECT_EQ(g_FrameCountThisSecond, 0);
    EXPECT_EQ(g_GameRunning, 0);
    EXPECT_EQ(g_TouchInput[3], 0u);
    EXPECT_EQ(g_FrameTimer.paused, 0);
    EXPECT_EQ(g_LastInstanceId, 100000);
    EXPECT_EQ(g_InstancesPendingDestroy, 0);
    EXPECT_EQ(g_CurrentRoomIndex, -1);
    EXPECT_EQ(g_PendingMouseButtons[0], 0);
    EXPECT_EQ(g_PendingMouseX, 0);
    EXPECT_FALSE(MainWindow_TakeQuit());
    EXPECT_EQ(g_CreateTexturesOnDemand, 0);
    EXPECT_EQ(g_RemoteDebuggerEnabled, 0);
    EXPECT_EQ(g_DebuggerAddressPort, 0);
    EXPECT_EQ(g_OptionSwitches[26], 0);
    EXPECT_EQ(g_UseCollisionTree, 0);
    EXPECT_EQ(g_OptCollisionTreeBoxes, 0);
    EXPECT_EQ(g_OptVersionMajor, 0);
    EXPECT_EQ(g_StartDrawColour, 0u);
    EXPECT_EQ(g_EventType, 0);
    EXPECT_EQ(g_PerformEventDepth, 0);
    EXPECT_EQ(g_ArgumentRelative, 0);
    EXPECT_EQ(g_MathEpsilon, 1e-05);
    EXPECT_EQ(g_DsPrecision, 1e-8);
    EXPECT_EQ(g_ChecksEnabled, 1);
    EXPECT_EQ(g_DateUseLocalTime, 1);
    // The registry was emptied with it; the fixture registers its own again.
    SetUp();
  }
}

// Calls a registered built-in; the arguments are released afterwards.
double CallReal(const char* name, std::initializer_list<const char*> texts = {}) {
  std::vector<RValue> args;
  for (const char* text : texts) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    args.push_back(v);
  }
  int32_t id = -1;
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  RValue result = RValue_MakeReal(0);
  if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)args.size(), args.data());
  for (RValue& a : args) RValue_Release(&a);
  double d = result.Kind() == KIND_NUMBER ? result.val : 0;
  RValue_Release(&result);
  return d;
}

// What game code leaves open in the file, buffer and request built-ins, the
// error report, the interpreter and the shader table is freed by the reset:
// the next run opens an ini file and a buffer group afresh, finds no buffer
// of the last run, numbers its requests from 0, has no error or exception
// pending, no step requested, no breakpoint patching code that is gone and
// no shader.
TEST_F(RunStateReset, TheResetClosesTheRunsFilesGroupsRequestsAndErrors) {
  harness::ErrorCapture errors;
  File_RegisterFunctions();
  Buffer_RegisterFunctions();
  CallReal("ini_open_from_string", {"[run]\nkey=1\n"});
  EXPECT_EQ(CallReal("ini_section_exists", {"run"}), 1);
  CallReal("buffer_async_group_begin", {"first"});
  CallReal("file_text_open_from_string", {"line"});
  AsyncEvent_PostMap(DsMap_Create(), 70);
  AsyncEvent_PostMap(DsMap_Create(), 70);
  ASSERT_NE(g_AsyncRequests, nullptr);
  EXPECT_EQ(g_NextAsyncId, 2);
  Error_CreateDialogRecord();
  g_ErrorOccurred = 1;
  g_ShaderErrorName = "sh_failed";
  g_ShaderErrorFragment = 1;
  ASSERT_NE(Shader_Create(), nullptr);
  ASSERT_EQ(g_ShaderCount, 1);
  const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
  ASSERT_NE(Buffer_Get(buffer), nullptr);
  ASSERT_TRUE(errors.Empty()) << errors.Reports();
  // An exception nobody caught, and the interpreter's flags and debugger
  // requests as a run leaves them.
  RValue thrown = RValue_MakeUndefined();
  RValue_InitString(&thrown, "uncaught");
  JS_Throw(&thrown);
  RValue_Release(&thrown);
  ASSERT_TRUE(g_JSExceptionPending);
  EXPECT_NE(errors.LastFatal().find("Unable to find a handler for exception uncaught"), std::string::npos);
  errors.Fatal().clear();
  harness::FakeState flags;
  flags.CodeErrorPending(true).NoInstanceFound(true).ArrayIndexError(true).BranchCount(4000);
  harness::FakeDebugger debugger;
  debugger.Step(1, nullptr, 12, 3).BreakPending(true).InstructionCount(500);
  uint8_t code[4] = {1, 2, 3, 4};
  VM_AddBreakpoint(code);
  ASSERT_EQ(VM_GetBreakpoint(0).address, code);

  TearDown();  // harness::ResetRun
  SetUp();
  File_RegisterFunctions();
  Buffer_RegisterFunctions();

  // The last run's buffers are deleted with their table.
  EXPECT_EQ(Buffer_Get(buffer), nullptr);
  EXPECT_EQ(Buffer_TableCapacity(), 0);
  EXPECT_FALSE(g_JSExceptionPending);
  EXPECT_FALSE(g_JSUnwinding);
  EXPECT_NE(g_JSException.Kind(), KIND_STRING);
  EXPECT_EQ(g_CodeErrorPending, 0);
  EXPECT_EQ(g_NoInstanceFound, 0);
  EXPECT_EQ(g_ArrayIndexError, 0);
  EXPECT_EQ(g_BranchCount, 0u);
  EXPECT_EQ(g_StepMode, -1);
  EXPECT_EQ(g_StepLine, -1);
  EXPECT_EQ(g_StepDepth, 0);
  EXPECT_EQ(g_StepBreakPending, 0);
  EXPECT_EQ(g_DebugInstructionCount, 0);
  EXPECT_EQ(VM_GetBreakpoint(0).address, nullptr);

  EXPECT_EQ(g_AsyncRequests, nullptr);
  EXPECT_EQ(g_NextAsyncId, 0);
  EXPECT_EQ(g_AsyncLoadMap, -1);
  EXPECT_EQ(g_ErrorDialog, nullptr);
  EXPECT_EQ(g_ErrorOccurred, 0);
  EXPECT_EQ(g_ShaderErrorName, nullptr);
  EXPECT_EQ(g_ShaderErrorFragment, 0);
  EXPECT_EQ(g_Shaders, nullptr);
  EXPECT_EQ(g_ShaderCount, 0);
  // No ini file is open any more, and a group may begin again.
  EXPECT_EQ(CallReal("ini_section_exists", {"run"}), 0);
  EXPECT_NE(errors.Reports().find("Trying to read from undefined INI file"), std::string::npos);
  CallReal("buffer_async_group_begin", {"second"});
  EXPECT_TRUE(errors.Fatal().empty()) << errors.LastFatal();
  // The first free text slot is 1 again: the reset closed the file in it.
  EXPECT_EQ(CallReal("file_text_open_from_string", {"line"}), 1);
  BufferAsync_Reset();
  FileSlots_Free();
}

// The tables a run fills start empty in the next run: what run 1 made is
// freed by the reset (the sanitizer build sees no leak), and run 2 numbers
// its own from 0 again. Data structures outlive rooms and game restarts, but
// not the run.
TEST_F(RunStateReset, TheResetEmptiesTheTablesARunFilled) {
  struct Case {
    const char* what;
    std::function<void()> make;   // fills the table in run 1
    std::function<bool()> empty;  // whether a run finds the table as a fresh process has it
  };
  const Case cases[] = {
      {"ds maps", [] { CallReal("ds_map_create"); }, [] { return g_DsMaps.count == 0 && g_DsMaps.slots == nullptr; }},
      {"ds lists",
       [] {
         const int32_t list = (int32_t)CallReal("ds_list_create");
         RValue text = RValue_MakeUndefined();
         RValue_InitString(&text, "held by the list");
         g_DsLists.Get(list)->Add(&text);
         RValue_Release(&text);
       },
       [] { return g_DsLists.count == 0 && g_DsLists.slots == nullptr; }},
      {"ds stacks", [] { CallReal("ds_stack_create"); }, [] { return g_DsStacks.count == 0; }},
      {"ds queues", [] { CallReal("ds_queue_create"); }, [] { return g_DsQueues.count == 0; }},
      {"ds priorities", [] { CallReal("ds_priority_create"); }, [] { return g_DsPriorities.count == 0; }},
      {"ds grids", [] { DsGrid_Create(3, 2); }, [] { return g_DsGrids.count == 0; }},
      {"timelines", [] { TimeLine_Insert("tl_first", new CTimeLine()); }, [] { return TimeLine_Count() == 0; }},
      {"paths", [] { Path_Add(); }, [] { return Path_Count() == 0; }},
      {"motion-planning grids", [] { MPGrid_Create(0, 0, 2, 2, 8, 8); }, [] { return MPGrid_Get(0) == nullptr; }},
      {"sprite names", [] { Sprite_AddNamed("spr_first"); }, [] { return Sprite_Count() == 0; }},
      {"sprites", [] { testsprite::Make(0, testsprite::Shape{.frames = 1, .width = 2, .height = 2}); }, [] { return Sprite_Get(0) == nullptr; }},
      {"font names", [] { Font_AddNamed("fnt_first"); }, [] { return Font_Count() == 0; }},
      {"sound names", [] { Sound_AddNamed("snd_first"); }, [] { return Sound_Count() == 0 && Audio_Count() == 0; }},
      {"collision index",
       [] {
         Collision_RebuildTree();
         g_CollisionPassNumber = 5;
       },
       [] { return g_InstanceTree == nullptr && g_CollisionPassNumber == 0; }},
  };
  harness::ErrorCapture errors;
  DS_RegisterFunctions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_FALSE(c.empty());
  }
  ASSERT_TRUE(errors.Empty()) << errors.Reports();

  TearDown();  // harness::ResetRun
  SetUp();
  DS_RegisterFunctions();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.empty());
  }
  // Run 2 numbers its structures from 0.
  EXPECT_EQ(CallReal("ds_map_create"), 0);
  EXPECT_EQ(CallReal("ds_list_create"), 0);
  EXPECT_TRUE(errors.Empty()) << errors.Reports();
}

// The general chunk as its parser reads it: every field, and nothing set
// until it is applied; damaged chunks refused with their message.
TEST(GeneralChunkParse, ReadsEveryFieldAndSetsNothing) {
  tools::GamePackageBuilder b(15);
  pkgtest::FillGeneral(b.general(), 2);
  b.general().version[3] = 5;
  std::vector<uint8_t> bytes = b.build();
  const pkgview::ChunkInfo gen = pkgview::locate(bytes, "GEN8");
  ASSERT_TRUE(gen.found);
  const PackageImage image{bytes.data(), bytes.size(), 0};

  GeneralChunk parsed;
  std::string error;
  ASSERT_TRUE(Package_ParseGeneral(bytes.data() + gen.data, gen.size, image, &parsed, &error)) << error;
  EXPECT_EQ(parsed.debugFlags, 1);
  EXPECT_EQ(parsed.version, 15);
  EXPECT_STREQ(parsed.configName, "Cfg");
  EXPECT_STREQ(parsed.projectName, "Proj");
  EXPECT_STREQ(parsed.displayName, "Shown");
  EXPECT_EQ(parsed.gameId, 77);
  EXPECT_EQ(parsed.lastInstanceId, 100123);
  EXPECT_EQ(parsed.lastTileId, 10000456);
  EXPECT_EQ(parsed.versionParts[0], 2u);
  EXPECT_EQ(parsed.versionParts[1], 0u);
  EXPECT_EQ(parsed.versionParts[3], 5u);
  EXPECT_EQ(parsed.windowWidth, 800);
  EXPECT_EQ(parsed.windowHeight, 600);
  EXPECT_EQ(parsed.infoFlags, 0x8001u);
  EXPECT_EQ(parsed.optionFlags, 5u);
  EXPECT_EQ(parsed.steamAppId, 1234u);
  EXPECT_EQ(parsed.debuggerPort, 7000u);
  ASSERT_EQ(parsed.roomOrderCount, 2u);
  EXPECT_EQ(pkgview::u32(bytes, gen.data + (parsed.roomOrder - (bytes.data() + gen.data))), 3u);
  ASSERT_NE(parsed.tail, nullptr);
  EXPECT_EQ(parsed.gameSpeed, 30.0f);
  EXPECT_EQ(parsed.usagePingEnabled, 1u);
  // Parsing applies nothing.
  EXPECT_EQ(g_BytecodeVersion, 0);
  EXPECT_EQ(g_GameConfigName, nullptr);
  EXPECT_EQ(g_DefaultWindowWidth, 640);
  EXPECT_EQ(g_Gen8Tail, nullptr);

  // Damaged forms of the same chunk.
  const uint32_t order = Package_RoomOrderOffset(15);
  struct Case {
    const char* what;
    uint32_t at;     // offset in the chunk to overwrite, or UINT32_MAX
    uint32_t value;
    uint32_t size;   // the chunk size handed to the parser
    const char* message;
  };
  const Case cases[] = {
      {"too short for its version", UINT32_MAX, 0, order, "too few for format version 15"},
      {"config text outside the file", 0x08, (uint32_t)bytes.size() + 10, gen.size, "names a text outside the file"},
      {"room order past the chunk", order, 0x40000000u, gen.size, "room order runs past its general chunk"},
      {"tail cut short", UINT32_MAX, 0, order + 4 + 8 + 40 + 23, "ends before the game speed"},
      {"speed not a number", order + 4 + 8 + 40, 0x7FC00000u, gen.size, "game speed is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = bytes;
    if (c.at != UINT32_MAX) PutU32(damaged, gen.data + c.at, c.value);
    const PackageImage damagedImage{damaged.data(), damaged.size(), 0};
    std::string why;
    EXPECT_FALSE(Package_ParseGeneral(damaged.data() + gen.data, c.size, damagedImage, &parsed, &why));
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
  }
}

TEST(CommandLineWords, SplitAtBlanksWithQuotesGrouping) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"a  b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"\"y \"\" z", {"xy", "", "z"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\x01word\x1f", {"word"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(harness::SplitCommandLine(c.line), c.words);
  }
  EXPECT_TRUE(harness::SplitCommandLine(nullptr).empty());
  const std::vector<std::string> longWord = harness::SplitCommandLine(std::string(5000, 'x').c_str());
  ASSERT_EQ(longWord.size(), 1u);
  EXPECT_EQ(longWord[0].size(), (size_t)CMD_ARG_BUFFER_SIZE - 1);
}

}  // namespace
