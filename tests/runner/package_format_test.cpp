// The package framing and chunk walk, the general chunk of each format
// version in both passes, the tables the pre-pass keeps, and the main pass's
// dispatch of chunks to their readers.
#include <gtest/gtest.h>

#include "audio/sound_tables.h"

#include "core/clock.h"
#include "core/console.h"
#include "runner/chunk_pass.h"
#include "package_fixture.h"
#include "game/game_clock.h"
#include "runner/entry.h"
#include "runner/startup.h"
#include "world/room_services.h"

namespace {

using pkgtest::ChunkData;
using pkgtest::LoaderTest;
using pkgtest::PutU32;
using pkgtest::U32;

using pkgtest::Frame;

// Frame puts an eight-byte file header in front of the chunks, and each chunk has a four-byte tag
// and a four-byte size of its own. The good image is therefore 8 + 11 + 8 + 9 = 36 bytes, and its
// size word at offset 4 counts what follows the header, 28.
TEST(PackageFraming, WalkVisitsEveryChunkAndRefusesBadFraming) {
  auto good = Frame({{"AAAA", {1, 2, 3}}, {"ZERO", {}}, {"BBBB", {9}}});
  std::vector<std::string> seen;
  std::vector<uint32_t> sizes;
  std::string error;
  ASSERT_TRUE(Package_WalkChunks(
      good.data(), good.size(),
      [&](const PackageChunk& c) {
        seen.push_back(c.name);
        sizes.push_back(c.size);
        return true;
      },
      &error));
  // The empty chunk is visited; the next one follows its header directly.
  EXPECT_EQ(seen, (std::vector<std::string>{"AAAA", "ZERO", "BBBB"}));
  EXPECT_EQ(sizes, (std::vector<uint32_t>{3, 0, 1}));

  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    const char* message;
  };
  auto wrongSize = good;
  PutU32(wrongSize, 4, (uint32_t)good.size());
  auto truncated = good;
  // The size word still gives the old length, so the file is refused as a whole before the walk
  // gets to the chunk that lost its byte.
  truncated.resize(good.size() - 1);
  auto pastEnd = Frame({{"AAAA", {1, 2, 3, 4}}});
  // Offset 12 is the first chunk's size: eight bytes of file header, then the four-byte tag.
  PutU32(pastEnd, 12, 5);  // the chunk claims one byte more than the file holds
  auto shortHeader = Frame({{"AAAA", {}}});
  shortHeader.insert(shortHeader.end(), {'B', 'B'});
  // The size word is brought up to date, 18 - 8 = 10, so that the file-level check passes and the
  // walk itself meets the two stray bytes. Left alone, this case would fail with the size word
  // message instead.
  PutU32(shortHeader, 4, (uint32_t)shortHeader.size() - 8);
  const Case cases[] = {
      {"size word off by 8", wrongSize, "size word"},
      {"truncated", truncated, "size word"},
      {"chunk past the end", pastEnd, "chunk AAAA"},
      {"header past the end", shortHeader, "chunk header"},
      {"too short", std::vector<uint8_t>{'F', 'O', 'R'}, "too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    int visits = 0;
    EXPECT_FALSE(Package_WalkChunks(
        c.image.data(), c.image.size(),
        [&](const PackageChunk&) {
          ++visits;
          return true;
        },
        &why));
    // Matching part of the message proves that the intended check refused the image, since a bare
    // false could come from another one.
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
  }
}

class GeneralChunk : public LoaderTest {};

struct VersionCase {
  int version;
  uint32_t major;
};

TEST_F(GeneralChunk, BothPassesReadTheFieldsOfEachFormatVersion) {
  // Version 14 is listed with major 1 and major 2 because the tail of the general chunk depends on
  // both numbers, not on the format version alone.
  const VersionCase cases[] = {{7, 1}, {8, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {14, 2}, {15, 2}, {16, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " major " + std::to_string(c.major));
    tools::GamePackageBuilder b(c.version);
    pkgtest::FillGeneral(b.general(), c.major);
    // Formats before 8 are expected to yield no room order, so the builder is given none for
    // version 7.
    if (c.version < 8) b.general().room_order.clear();
    std::string error;
    ASSERT_TRUE(PrePass(b.build(), &error)) << error;

    const int v = c.version;
    EXPECT_EQ(g_BytecodeVersion, v);
    EXPECT_EQ(g_Gen8DebugFlags, 1);
    EXPECT_STREQ(g_GameConfigName, "Cfg");
    EXPECT_STREQ(g_GameProjectName, "Proj");
    EXPECT_EQ(g_GameId, 77);
    if (v >= 10)
      EXPECT_STREQ(g_GameDisplayName, "Shown");
    else
      EXPECT_EQ(g_GameDisplayName, nullptr);
    // Where a version lacks a field, the global must hold its default: 640 by 480 here, and
    // further down all bits set for the option flags and 6502 for the debugger port.
    EXPECT_EQ(g_DefaultWindowWidth, v >= 8 ? 800 : 640);
    EXPECT_EQ(g_DefaultWindowHeight, v >= 8 ? 600 : 480);
    EXPECT_EQ(g_GameInfoFlags, v >= 8 ? 0x8001u : 0u);
    EXPECT_EQ(g_GcEnabled, v >= 8);
    EXPECT_EQ(g_GameOptionFlags, v >= 12 ? 5ull : ~0ull);
    EXPECT_EQ(g_SteamAppId, v >= 13 ? 1234u : 0u);
    EXPECT_EQ(g_DebuggerPort, v >= 14 ? 7000u : 6502u);
    // This flag follows the major version, not the format: 14 with major 1 gives 0, 14 with major
    // 2 gives 1.
    EXPECT_EQ(g_PackageV2, c.major >= 2 ? 1 : 0);
    EXPECT_EQ(g_BytecodeV15, v >= 15 ? 1 : 0);
    EXPECT_EQ(g_GeneralChunkKind, 800);

    // The main pass takes no bytes of its own; it goes on with the image the pre-pass was given,
    // so the two must run in this order.
    ASSERT_TRUE(MainPass(&error)) << error;
    EXPECT_EQ(g_LastInstanceId, 100123);
    EXPECT_EQ(g_LastTileId, 10000456);
    if (v >= 8) {
      ASSERT_EQ(g_RoomOrderCount, 2);
      EXPECT_EQ(g_RoomOrder[0], 3);
      EXPECT_EQ(g_RoomOrder[1], 1);
    } else {
      EXPECT_EQ(g_RoomOrderCount, 0);
    }
    // Both conditions count: 14 with major 1 has no tail, while 14 with major 2, 15 with 2 and 16
    // with 3 have one.
    const bool tail = v >= 14 && c.major >= 2;
    EXPECT_EQ(g_Gen8Tail != nullptr, tail);
    if (tail) {
      EXPECT_DOUBLE_EQ(g_GameSpeed, 30.0);
      // The speed from the tail must reach the frame timer as well as the global.
      EXPECT_DOUBLE_EQ(g_FrameTimer.targetFPS, 30.0);
      EXPECT_EQ(g_UsagePingEnabled, 1u);
    }
    // The loader keeps its state in globals, so the fixture is cycled by hand between cases. SetUp
    // has to come last, because gtest calls TearDown once more after the body.
    TearDown();
    SetUp();
  }
}

TEST_F(GeneralChunk, InAWindowClearsTheFullScreenBitAndGen7IsTheOlderKind) {
  tools::GamePackageBuilder b(15);
  b.general().tag = "GEN7";
  // Bit 0 is the full-screen bit and 0x1000 the one behind g_SteamEnabled. Clearing only the first
  // leaves 0x1000.
  b.general().info_flags = 0x1001;
  // This has to be set before the pre-pass, whose result already shows the bit cleared.
  settings_.ForceWindowed();
  std::string error;
  ASSERT_TRUE(PrePass(b.build(), &error)) << error;
  EXPECT_EQ(g_GameInfoFlags, 0x1000u);
  EXPECT_EQ(g_SteamEnabled, 1);  // info flag 0x1000
  EXPECT_EQ(g_GeneralChunkKind, 700);  // known before the built-ins are registered
  ASSERT_TRUE(MainPass(&error)) << error;
  // The flags are checked again because the main pass has a reader for the general chunk too and
  // must not bring the full-screen bit back.
  EXPECT_EQ(g_GameInfoFlags, 0x1000u);
  EXPECT_EQ(g_GeneralChunkKind, 700);
}

class PrePassTables : public LoaderTest {};

TEST_F(PrePassTables, KeepsTheCodeAndStringTablesAndLinksVariables) {
  // The two versions lay out the variable chunk differently and number the variables differently,
  // so both are linked and checked.
  for (int version : {14, 15}) {
    SCOPED_TRACE(version);
    tools::GamePackageBuilder b(version);
    b.general().version = {2, 0, 0, 0};
    // The declaration order matters: the loops below take record 0 as score, 1 as hp and 2 as
    // pkgtest_speed.
    b.declare_variable("score", tools::VarScope::Global);
    b.declare_variable("hp", tools::VarScope::Instance, 3);
    b.declare_variable("pkgtest_speed", tools::VarScope::Builtin);
    b.add_code("first", R"(
        push.v global.score
        pop.v.v self.hp
        push.v builtin.pkgtest_speed
        pop.v.v global.score
        push.v global.score
        pop.v.v global.score
        exit.i
    )");
    b.add_code("second", "push.s \"hello\"\npop.v.v self.hp\nexit.i\n");
    auto bytes = b.build();

    // Where the variable records' chains start, read before linking.
    const uint32_t vari = ChunkData(bytes, "VARI");
    // Version 15 has a 12-byte head and 20-byte records; version 14 has no head and 12-byte
    // records. In both, the last two words of a record are the reference count and the place of
    // the first reference, so they are addressed from the record's end: offsets 12 and 16 in
    // version 15, 4 and 8 in version 14.
    const uint32_t head = version >= 15 ? 12 : 0, record = version >= 15 ? 20 : 12;
    std::vector<std::pair<uint32_t, uint32_t>> chains;  // (first, count)
    for (uint32_t r = 0; r < 3; ++r) {
      uint32_t at = vari + head + r * record;
      chains.emplace_back(U32(bytes, at + record - 4), U32(bytes, at + record - 8));
    }
    std::string error;
    ASSERT_TRUE(PrePass(bytes, &error)) << error;

    EXPECT_EQ(g_HasCodeChunk, 1);
    ASSERT_EQ(g_CodeEntryCount, 2);
    // The chunk starts with the entry count, so the offsets begin four bytes in. The table must
    // hold them just as they stand in the file.
    const uint32_t code = ChunkData(image_, "CODE");
    EXPECT_EQ(g_CodeEntries[0], U32(image_, code + 4));
    EXPECT_EQ(g_CodeEntries[1], U32(image_, code + 8));
    ASSERT_GE(g_StringCount, 1);
    bool hello = false;
    // The table is searched because the position of a string is up to the builder, which has other
    // names to store too.
    for (int32_t i = 0; i < g_StringCount; ++i) {
      const char* text = Package_GetString(i);
      hello = hello || (text != nullptr && std::string(text) == "hello");
    }
    EXPECT_TRUE(hello);

    if (version >= 15) {
      EXPECT_EQ(g_GlobalVarCount, 1);
      // The highest instance slot declared is 3, so slots 0 to 3 need a count of 4.
      EXPECT_EQ(g_InstanceVarCount, 4);
    }
    // Every reference of each chain now carries its id in the low 28 bits and
    // keeps its top four bits.
    const int32_t speed = Variable_FindBuiltIn("pkgtest_speed");
    ASSERT_GE(speed, 0);
    for (size_t r = 0; r < chains.size(); ++r) {
      auto [first, count] = chains[r];
      ASSERT_GT(count, 0u);
      // A chain's first link points at the instruction, and the operand with the id is the word
      // after it, hence the 4.
      uint32_t word = U32(image_, first + 4);
      uint32_t id = word & 0x0FFFFFFFu;
      if (r == 2) {
        EXPECT_EQ(id, (uint32_t)speed);
      }
      if (version >= 15 && r == 0) {
        EXPECT_EQ(id, 100000u);  // global slot 0
      }
      if (version >= 15 && r == 1) {
        EXPECT_EQ(id, 100003u);  // instance slot 3
      }
      // Before version 15 the records carry no slot numbers to predict an id from, so only the
      // lower bound is checked.
      if (version < 15 && r != 2) {
        EXPECT_GE(id, 100000u);  // the shared name table
      }
      // An operand overwritten with the bare id would have these bits zero, which is what this
      // catches.
      EXPECT_NE(word & 0xF0000000u, 0u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(PrePassTables, InstanceCountZeroBecomesTwo) {
  tools::GamePackageBuilder b(15);
  // The arguments are the global, instance and local counts. Only the zero in the middle is
  // replaced; 5 and 1 must come through unchanged.
  b.set_variable_counts(5, 0, 1);
  b.add_code("c", "exit.i\n");
  std::string error;
  ASSERT_TRUE(PrePass(b.build(), &error)) << error;
  EXPECT_EQ(g_GlobalVarCount, 5);
  EXPECT_EQ(g_InstanceVarCount, 2);
  EXPECT_EQ(g_LocalVarCount, 1);
}

class MainChunkPass : public LoaderTest {};

// A small game: a script, a global initialiser, two objects, a room, a
// function call, chunks that carry nothing for the runner.
std::vector<uint8_t> SmallGame(bool unknownChunkInTheMiddle) {
  tools::GamePackageBuilder b(15);
  b.general().room_order = {0};
  b.general().version = {2, 0, 0, 0};
  // Code entries are numbered as they are added: this one is 0, init is 1 and create is 2. The
  // test of the global initialisers relies on init being 1.
  b.add_code("code_Script_hello", R"(
      push.s "hi"
      conv.s.v
      call.i show_debug_message, 1
      ret.v
  )");
  b.add_code("init", "exit.i\n");
  b.add_code("create", "exit.i\n");
  b.add_script("hello", "code_Script_hello");
  b.add_global_init("init");
  b.add_chunk("STAT").u32(0);
  // The stray chunk is added ahead of the objects and the room, so a test can tell whether reading
  // went on after it.
  if (unknownChunkInTheMiddle) b.add_chunk("ZZZZ").u32(1);
  b.add_chunk("DAFL");  // empty
  tools::ObjectDef wall;
  wall.name = "obj_wall";
  b.add_object(wall);
  tools::ObjectDef player;
  player.name = "obj_player";
  // The parent is given by name and must already make sense as object 0; the player becomes object
  // 1.
  player.parent = "obj_wall";
  player.events.push_back({tools::kEventCreate, 0, "create"});
  b.add_object(player);
  tools::RoomDef room;
  room.name = "rm_first";
  room.instances.push_back({.x = 10, .y = 20, .object = "obj_player"});
  b.add_room(room);
  return b.build();
}

TEST_F(MainChunkPass, HandsEachChunkToItsReader) {
  auto bytes = SmallGame(false);
  const uint32_t funcData = ChunkData(bytes, "FUNC");
  // The first function record follows the count word, and its third word is the place of the first
  // call: 4 + 8 = 12 bytes into the chunk. It is taken from the untouched bytes, since linking
  // rewrites the loaded image.
  const uint32_t callFirst = U32(bytes, funcData + 4 + 8);
  std::string error;
  ASSERT_TRUE(Load(bytes, &error)) << error;
  EXPECT_TRUE(errors_.empty());

  EXPECT_EQ(Script_Count(), 1);
  ASSERT_EQ(g_GlobalInitCodeCount, 1);
  EXPECT_EQ(g_GlobalInitCodes[0], 1u);
  EXPECT_TRUE(Object_Exists(0));
  EXPECT_TRUE(Object_Exists(1));
  EXPECT_EQ(Object_Find("obj_player"), 1);
  EXPECT_TRUE(Room_Exists(0));
  EXPECT_EQ(Room_Find("rm_first"), 0);
  ASSERT_NE(g_GlobalObject, nullptr);
  EXPECT_EQ(g_GlobalScope, g_GlobalObject);
  // The call's operand now holds the built-in's id.
  int32_t id = -1;
  ASSERT_TRUE(Function_Find("show_debug_message", &id));
  EXPECT_EQ((int32_t)U32(image_, callFirst + 4), id);
}

TEST_F(MainChunkPass, AnUnknownChunkFailsTheLoadButLaterChunksAreStillRead) {
  std::string error;
  // The pre-pass accepts the unknown tag, so the failure below belongs to the main pass alone.
  ASSERT_TRUE(PrePass(SmallGame(true), &error)) << error;
  EXPECT_FALSE(MainPass(&error));
  EXPECT_NE(error.find("unknown chunk ZZZZ"), std::string::npos) << error;
  EXPECT_TRUE(Object_Exists(1));
  EXPECT_TRUE(Room_Exists(0));
}

// Chunks the main pass passes over are never read, however damaged; a tag
// that is only one byte off a known one is unknown.
TEST_F(MainChunkPass, PassesOverTheChunksItHasNoReaderFor) {
  struct Case {
    const char* tag;
    bool known;
  };
  const Case cases[] = {{"AGRP", true}, {"DAFL", true}, {"PSPS", true},
                        {"HELP", true}, {"SOnD", false}, {"GEN9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    tools::GamePackageBuilder b(15);
    b.general().room_order = {0};
    tools::Chunk& junk = b.add_chunk(c.tag);
    // As a count and an offset these words would lead any reader far outside the package, so a
    // clean load shows that the chunk was left alone.
    junk.u32(0xFFFFFFFFu);
    junk.u32(0x7FFFFFFFu);
    tools::RoomDef room;
    room.name = "rm_only";
    b.add_room(room);
    std::string error;
    ASSERT_TRUE(PrePass(b.build(), &error)) << error;
    EXPECT_EQ(MainPass(&error), c.known) << error;
    if (!c.known) {
      EXPECT_NE(error.find(std::string("unknown chunk ") + c.tag), std::string::npos) << error;
    }
    // The room must be there in both outcomes, since an unknown tag does not stop the pass.
    EXPECT_TRUE(Room_Exists(0));
    TearDown();
    SetUp();
  }
}

// The sound chunks are read by the sound system the options choose; a
// record outside the package fails the load with its reason.
TEST_F(MainChunkPass, ReadsTheSoundChunksAndRefusesDamagedOnes) {
  struct Case {
    const char* tag;
    bool damaged;
  };
  for (const Case c : {Case{"SOND", false}, Case{"SOND", true}, Case{"AUDO", true}}) {
    SCOPED_TRACE(std::string(c.tag) + (c.damaged ? " damaged" : ""));
    tools::GamePackageBuilder b(15);
    b.general().room_order = {0};
    if (c.damaged) {
      tools::Chunk& junk = b.add_chunk(c.tag);
      // One record is announced, and its offset lies far past the end of the package.
      junk.u32(1);
      junk.u32(0x7FFFFFF0u);
    } else {
      b.add_audio_data({'R', 'I', 'F', 'F'});
      tools::SoundDef sound;
      sound.name = "snd_coin";
      sound.kind = 0;
      sound.audio = 0;
      b.add_sound(sound);
    }
    tools::RoomDef room;
    room.name = "rm_only";
    b.add_room(room);
    std::string error;
    ASSERT_TRUE(PrePass(b.build(), &error)) << error;
    EXPECT_EQ(MainPass(&error), !c.damaged) << error;
    if (c.damaged) {
      EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    } else {
      EXPECT_EQ(Sound_Find("snd_coin"), 0);
      ASSERT_NE(Sound_Data(0), nullptr);
      // The sound names audio entry 0, so a non-null pointer shows that the sound record was
      // joined to the bytes of the audio chunk.
      EXPECT_NE(Sound_Data(0)->waveData, nullptr);
    }
    TearDown();
    SetUp();
  }
}

// The extension chunk has a reader: a damaged one fails the load with its
// reason instead of being passed over.
TEST_F(MainChunkPass, DamagedExtensionChunkFailsTheLoad) {
  tools::GamePackageBuilder b(15);
  b.general().room_order = {0};
  tools::Chunk& junk = b.add_chunk("EXTN");
  // The same two words are harmless under a tag that is passed over; here a reader looks at them
  // and refuses.
  junk.u32(0xFFFFFFFFu);
  junk.u32(0x7FFFFFFFu);
  tools::RoomDef room;
  room.name = "rm_only";
  b.add_room(room);
  std::string error;
  ASSERT_TRUE(PrePass(b.build(), &error)) << error;
  EXPECT_FALSE(MainPass(&error));
  EXPECT_NE(error.find("extension chunk is damaged"), std::string::npos) << error;
}

// Makes a terminated copy of the first four characters, so a loop variable can be turned into a
// tag. The argument must have at least four characters.
uint32_t TagOf(const char* t) {
  const char text[5] = {t[0], t[1], t[2], t[3], 0};
  return Package_Tag(text);
}

// Every tag a pass reads has that pass's reader; the others have none.
TEST(ChunkReaderTable, OnlyTheMainPassChunksHaveReaders) {
  for (const char* tag : {"GEN8", "GEN7", "GENL", "SCPT", "GLOB", "OBJT", "ROOM", "OPTN", "LANG", "TPAG", "CODE",
                          "FUNC", "FONT", "SPRT", "BGND", "SHDR"}) {
    SCOPED_TRACE(tag);
    const ChunkReaderDef* def = Package_FindChunkReader(TagOf(tag));
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(ChunkPass_Reads(def->pass, ChunkPass::Main));
    EXPECT_NE(def->reader, nullptr);
  }
  for (const char* tag : {"STRG", "VARI", "STAT", "DAFL"}) {
    SCOPED_TRACE(tag);
    const ChunkReaderDef* def = Package_FindChunkReader(TagOf(tag));
    // An entry without a main reader differs from no entry at all: the first means the tag is
    // known and passed over, the second makes the load fail.
    ASSERT_NE(def, nullptr);
    EXPECT_FALSE(ChunkPass_Reads(def->pass, ChunkPass::Main));
    EXPECT_EQ(def->reader, nullptr);
  }
  EXPECT_EQ(Package_FindChunkReader(Package_Tag("ZZZZ")), nullptr);
}

// The pre-pass reads the general chunk and the code, string and variable
// tables through the same table, and no other chunk.
TEST(ChunkReaderTable, ThePrePassReadsTheGeneralChunkAndTheTables) {
  struct Case {
    const char* tag;
    bool pre;
  };
  const Case cases[] = {{"GEN8", true}, {"GEN7", true}, {"GENL", true}, {"CODE", true}, {"STRG", true},
                        {"VARI", true}, {"FUNC", false}, {"SCPT", false}, {"ROOM", false}, {"FONT", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const ChunkReaderDef* def = Package_FindChunkReader(TagOf(c.tag));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(ChunkPass_Reads(def->pass, ChunkPass::Pre), c.pre);
    // The pass bits and the reader pointer are separate fields that must agree; a pre-pass bit
    // with a null reader would announce a read that cannot happen.
    EXPECT_EQ(def->preReader != nullptr, c.pre);
  }
}

TEST_F(MainChunkPass, PrepareGameRunsTheStepsInOrder) {
  std::string error;
  ASSERT_TRUE(Load(SmallGame(false), &error)) << error;
  // Each step announces itself on the verbose console before it runs.
  TErrStreamConsole steps;
  bool prepared;
  {
    // The inner scope puts the console setting back before the checks. The console is declared
    // outside it, so it outlives the setting that points to it and its text can still be read.
    harness::RunSettings toSteps;
    toSteps.VerboseConsole(&steps);
    prepared = PrepareGame(&error);
  }
  EXPECT_TRUE(prepared) << error;
  ASSERT_NE(steps.text, nullptr);
  // The whole text is compared, so a step that is missing, added or moved fails the test.
  EXPECT_STREQ(steps.text,
               "Extension_Prepare() \nCode_Constant_Prepare() \nScript_Prepare() \nTimeLine_Prepare() \n"
               "Object_Prepare() \nPreparing 2 objects:\n\tObjects 0: obj_wall\n\tObjects 1: obj_player\n"
               "Room_Prepare() \nSound_Prepare() \nInitGraphics() \nSprite_InitTextures()\n"
               "Background_InitTextures()\nFinished PrepareGame() \n");
  EXPECT_NE(Object_Get(1), nullptr);
  // After preparation the parent is a pointer to the other object itself.
  EXPECT_EQ(Object_Get(1)->parent, Object_Get(0));
}

}  // namespace
