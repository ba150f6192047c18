/*
 * Builds package images in memory and reads them back at fixed offsets with the reader of
 * package_view.h, so the writer is not checked against itself. The first tests drive the plain
 * writer: chunks are filled, names and strings are referenced before their positions are known,
 * and finish() lays out the image and resolves them. The later ones go through the package
 * builder, which assembles code, assigns variable slots and links references into chains. Those
 * chains are walked and patched as a loader would do it, in both the old and the current layout.
 * Many faults surface only in finish() or build(), so the tests separate the calls that must
 * succeed from the one that must throw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_view.h"
#include "package_writer.h"

using tools::Chunk;
using tools::ChainKind;
using tools::ChunkPos;
using tools::GamePackageBuilder;
using tools::PackageError;
using tools::PackageWriter;
using tools::VarScope;

namespace {

// ---------------------------------------------------------------------------
// Framing, strings and fix-ups of the plain writer

TEST(PackageFraming, FormSizeAndChunksFollowEachOtherWithoutGaps) {
  // The plain writer adds no padding: after the three bytes of ODD_ the next header is at an odd
  // offset. With 8 bytes for the outer header and 8 for each chunk header, the headers land at 8,
  // 20, 28 and 39, and the image ends at 55.
  PackageWriter w;
  w.add_chunk("AAAA").u32(0x11223344);
  w.add_chunk("EMPT");
  Chunk& odd = w.add_chunk("ODD_");
  odd.u8(1);
  odd.u8(2);
  odd.u8(3);
  w.add_chunk("LAST").u64(5);
  auto image = w.finish();

  ASSERT_GE(image.size(), 8u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "FORM");
  // The size word leaves out the outer tag and the size word itself, hence the 8.
  EXPECT_EQ(pkgview::u32(image, 4), image.size() - 8);
  auto chunks = pkgview::chunks(image);
  ASSERT_EQ(chunks.size(), 4u);  // no strings: no string chunk
  const char* tags[] = {"AAAA", "EMPT", "ODD_", "LAST"};
  const uint32_t sizes[] = {4, 0, 3, 8};
  uint32_t expect_at = 8;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(chunks[i].tag, tags[i]);
    EXPECT_EQ(chunks[i].size, sizes[i]);
    EXPECT_EQ(chunks[i].header, expect_at);
    expect_at += 8 + sizes[i];
  }
  // Ending exactly at the image size shows that no bytes trail the last chunk.
  EXPECT_EQ(expect_at, image.size());
  EXPECT_EQ(pkgview::u32(image, chunks[0].data), 0x11223344u);
  EXPECT_EQ(image[chunks[2].data + 2], 3);
}

// Strings are numbered in the order they are first mentioned, whether added directly or through a
// reference: "first" is 0, "second" 1 and the empty text 2. The string chunk is placed before
// TAIL, and references from the earlier chunk still resolve.
TEST(PackageStrings, TableEntriesAreLengthThenTextAndReferencesPointAtTheText) {
  PackageWriter w;
  EXPECT_EQ(w.add_string("first"), 0u);
  Chunk& c = w.add_chunk("REFS");
  // Three kinds of reference are tested: string_ref gives the offset of the text,
  // string_record_ref the offset of the length word 4 bytes before it, and string_index the
  // position in the table.
  c.string_ref("second");
  c.string_ref("first");
  c.string_record_ref("second");
  c.string_index("second");
  c.string_index("");
  w.add_string_chunk();
  w.add_chunk("TAIL").u32(7);
  EXPECT_EQ(w.add_string("first"), 0u);  // the same text is stored once
  auto image = w.finish();

  auto chunks = pkgview::chunks(image);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[1].tag, "STRG");
  EXPECT_EQ(chunks[1].size % 4, 0u);
  const auto s = chunks[1];
  const uint32_t count = pkgview::u32(image, s.data);
  ASSERT_EQ(count, 3u);
  const char* texts[] = {"first", "second", ""};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry = pkgview::u32(image, s.data + 4 + 4 * i);
    EXPECT_EQ(pkgview::u32(image, entry), std::string(texts[i]).size());
    EXPECT_EQ(pkgview::text_at(image, entry + 4), texts[i]);
    // The text is followed by a zero byte that the length word does not count.
    EXPECT_EQ(image[entry + 4 + std::string(texts[i]).size()], 0);
  }
  // The offset table follows the count word, so entry 0 is at 4 and entry 1 at 8.
  const uint32_t second_entry = pkgview::u32(image, s.data + 8);
  const uint32_t first_entry = pkgview::u32(image, s.data + 4);
  const uint32_t r = chunks[0].data;
  EXPECT_EQ(pkgview::u32(image, r + 0), second_entry + 4);
  EXPECT_EQ(pkgview::u32(image, r + 4), first_entry + 4);
  EXPECT_EQ(pkgview::u32(image, r + 8), second_entry);
  EXPECT_EQ(pkgview::u32(image, r + 12), 1u);
  EXPECT_EQ(pkgview::u32(image, r + 16), 2u);
}

// A reference is enough to make the writer append a string chunk of its own, after the chunks
// added by hand.
TEST(PackageStrings, StringChunkGoesLastWhenNotPlaced) {
  PackageWriter w;
  w.add_chunk("ONE_").string_ref("x");
  w.add_chunk("TWO_");
  auto chunks = pkgview::chunks(w.finish());
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[2].tag, "STRG");
}

// An anchor marks the current end of its chunk's data, here 4 bytes into AAAA and 12 into BBBB.
// The references to "b_end" and "answer" come before their definitions, so they can be filled in
// only at finish(). An anchor becomes a file offset plus the given addend, while a symbol is
// stored as the plain number.
TEST(PackageFixups, SelfAnchorAndSymbolReferencesResolveToFileOffsets) {
  PackageWriter w;
  Chunk& a = w.add_chunk("AAAA");
  a.u32(0xAAAAAAAA);
  a.anchor("a_second");
  a.u32(0xBBBBBBBB);
  a.self_ref(0);
  Chunk& b = w.add_chunk("BBBB");
  b.anchor_ref("a_second");
  b.anchor_ref("b_end", -4);
  b.symbol("answer");
  b.anchor("b_end");
  w.define_symbol("answer", 42);
  auto image = w.finish();
  auto chunks = pkgview::chunks(image);
  EXPECT_EQ(pkgview::u32(image, chunks[0].data + 8), chunks[0].data);
  EXPECT_EQ(pkgview::u32(image, chunks[1].data), chunks[0].data + 4);
  // b_end lies behind three words, at 12, and the addend of -4 brings the reference back to 8.
  EXPECT_EQ(pkgview::u32(image, chunks[1].data + 4), chunks[1].data + 12 - 4);
  EXPECT_EQ(pkgview::u32(image, chunks[1].data + 8), 42u);
}

// Missing names are found at finish(), because until then a later call could still define them.
// Anchors share one set of names across the chunks, so using "x" in two of them is a fault as
// well. A tag of the wrong length is refused as soon as the chunk is constructed.
TEST(PackageFixups, UnknownNamesAndBadTagsAreErrors) {
  {
    PackageWriter w;
    w.add_chunk("AAAA").anchor_ref("missing");
    EXPECT_THROW(w.finish(), PackageError);
  }
  {
    PackageWriter w;
    w.add_chunk("AAAA").symbol("missing");
    EXPECT_THROW(w.finish(), PackageError);
  }
  {
    PackageWriter w;
    w.add_chunk("AAAA").anchor("x");
    w.add_chunk("BBBB").anchor("x");
    EXPECT_THROW(w.finish(), PackageError);
  }
  EXPECT_THROW(Chunk("TOOLONG"), PackageError);
}

// ---------------------------------------------------------------------------
// Reference chains, walked as the loader walks them

struct ChainCase {
  ChainKind kind;
  // The reader has its own chain kinds, so the walk does not depend on the writer's idea of the
  // layout.
  pkgview::Chain walk;
  std::vector<uint32_t> top_words;  // operand words as the assembler left them
  uint32_t id;
  // The flag bits of the operand joined with the id: 100007 is 0x186A7, so 0xA0000000 becomes
  // 0xA00186A7.
  std::vector<uint32_t> patched;
};

// A chain is threaded through the code itself: each operand holds the distance to the next
// reference below its flag bits, and a table holds the position of the first. Variable operands
// keep the top four bits in the current layout and the top three in the old one. The third operand
// of the current case, 0x30000000, uses the lowest of those four bits.
TEST(PackageChains, LoaderWalkVisitsEveryReferenceAndKeepsTheFlags) {
  const ChainCase cases[] = {
      {ChainKind::VariableCurrent, pkgview::Chain::VariableCurrent, {0xA0000000, 0x80000000, 0x30000000}, 100007,
       {0xA00186A7, 0x800186A7, 0x300186A7}},
      {ChainKind::VariableOld, pkgview::Chain::VariableOld, {0xA0000000, 0x00000000, 0xE0000000}, 100002,
       {0xA00186A2, 0x000186A2, 0xE00186A2}},
      {ChainKind::Function, pkgview::Chain::Function, {0, 0, 0}, 123, {123, 123, 123}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    PackageWriter w;
    Chunk& code = w.add_chunk("CODE");
    // Three 8-byte instructions with 12 bytes of other code between the
    // first two, and the third in a later chunk.
    code.u32(0xC005FFFF);
    code.u32(c.top_words[0]);
    code.zeros(12);
    code.u32(0xC005FFFF);
    code.u32(c.top_words[1]);
    Chunk& more = w.add_chunk("MORE");
    more.u32(0xC005FFFF);
    more.u32(c.top_words[2]);
    // References added out of order: the writer chains them by position.
    int chain = w.add_chain(c.kind, {ChunkPos{&more, 0}, ChunkPos{&code, 0}, ChunkPos{&code, 20}});
    Chunk& table = w.add_chunk("TABL");
    // Only the handle is written here; the position of the first reference is filled in when the
    // package is finished.
    table.chain_first(chain);
    auto image = w.finish();
    auto chunks = pkgview::chunks(image);
    const uint32_t first = pkgview::u32(image, chunks[2].data);
    EXPECT_EQ(first, chunks[0].data);
    // Unpatched distances: code word 0 -> 20 -> into MORE.
    EXPECT_EQ(pkgview::u32(image, first + 4) & (c.kind == ChainKind::VariableOld ? 0x1FFFFFFFu : 0x0FFFFFFFu), 20u);
    // The walk overwrites each operand with the id as it goes, so the distance has to be checked
    // before this call and the patched words after it. It also needs the reference count, given
    // here as 3.
    auto visited = pkgview::walk_chain(image, c.walk, first, 3, c.id);
    EXPECT_EQ(visited, (std::vector<uint32_t>{chunks[0].data, chunks[0].data + 20, chunks[1].data}));
    EXPECT_EQ(pkgview::u32(image, chunks[0].data + 4), c.patched[0]);
    // The second instruction starts at 20 (8 bytes of the first plus 12 of filler), and its
    // operand is 4 bytes further on.
    EXPECT_EQ(pkgview::u32(image, chunks[0].data + 24), c.patched[1]);
    EXPECT_EQ(pkgview::u32(image, chunks[1].data + 4), c.patched[2]);
  }
}

// An empty chain stores 0 as its first position, which no instruction can have because the file
// header is there.
TEST(PackageChains, EmptyChainHasFirstZeroAndOneReferenceCarriesDistanceZero) {
  PackageWriter w;
  Chunk& code = w.add_chunk("CODE");
  code.u32(0xC005FFFF);
  code.u32(0xA0000000);
  Chunk& table = w.add_chunk("TABL");
  table.chain_first(w.add_chain(ChainKind::VariableCurrent, {}));
  table.chain_first(w.add_chain(ChainKind::Function, {ChunkPos{&code, 0}}));
  auto image = w.finish();
  auto chunks = pkgview::chunks(image);
  EXPECT_EQ(pkgview::u32(image, chunks[1].data), 0u);
  EXPECT_EQ(pkgview::u32(image, chunks[1].data + 4), chunks[0].data);
  // The operand was written as 0xA0000000 and reads 0 afterwards: a function chain replaces the
  // whole word and keeps no flag bits.
  EXPECT_EQ(pkgview::u32(image, chunks[0].data + 4), 0u);
}

// The stray chunk is not owned by the writer, so it has no file position to link to. add_chain
// accepts it, and the fault comes at finish().
TEST(PackageChains, ChainIntoAChunkOutsideThePackageIsAnError) {
  PackageWriter w;
  Chunk stray("STRY");
  stray.zeros(8);
  w.add_chunk("TABL").chain_first(w.add_chain(ChainKind::Function, {ChunkPos{&stray, 0}}));
  EXPECT_THROW(w.finish(), PackageError);
}

// ---------------------------------------------------------------------------
// General chunk

struct GeneralCase {
  int version;
  // Offset of the room count inside the chunk; the room numbers follow it.
  uint32_t room_at;
};

// From version 10 on, new fields are inserted before the room count and push it back: the display
// name (4 bytes) at 10, two 8-byte values at 11 and 12, then one word each at 13 and 14. That
// takes it from 0x64 through 0x68, 0x70, 0x78 and 0x7C to 0x80, where it stays.
TEST(GeneralChunk, FieldsAndRoomOrderSitWhereEachVersionPutsThem) {
  const GeneralCase cases[] = {{8, 0x64}, {9, 0x64}, {10, 0x68}, {11, 0x70},
                               {12, 0x78}, {13, 0x7C}, {14, 0x80}, {15, 0x80}, {17, 0x80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    PackageWriter w;
    Chunk& gen = w.add_chunk("GEN8");
    tools::GeneralInfo g;
    g.debug = 1;
    g.config = "Cfg";
    g.last_instance_id = 100123;
    g.last_tile_id = 10000456;
    g.game_id = 777;
    g.guid[0] = 0x11;
    g.guid[15] = 0xFF;
    g.name = "Proj";
    // The major number is 1 on purpose: with 2, versions 14 and up would add a tail after the
    // rooms and the size check below would fail.
    g.version = {1, 2, 3, 4};
    g.width = 800;
    g.height = 600;
    g.info_flags = 0x8001;
    g.word48 = 0x48;
    g.ping_guid[0] = 0x4C;
    g.ping_value = 0x0000000500000006ull;
    g.display_name = "Shown";
    g.value68 = 0x68;
    g.option_flags = 0x0000000100000004ull;
    g.steam_app_id = 480;
    g.debugger_port = 6510;
    g.room_order = {3, 1, 2};
    tools::write_general_chunk(gen, c.version, g);
    auto image = w.finish();
    const uint32_t d = pkgview::find(image, "GEN8").data;
    // Besides everything before the rooms, the size covers the count word and three room numbers,
    // 4 + 12 bytes.
    EXPECT_EQ(pkgview::find(image, "GEN8").size, c.room_at + 4 + 12);
    EXPECT_EQ(image[d + 0], 1);
    EXPECT_EQ(image[d + 1], c.version);
    EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, d + 0x08)), "Cfg");
    EXPECT_EQ(pkgview::u32(image, d + 0x0C), 100123u);
    EXPECT_EQ(pkgview::u32(image, d + 0x10), 10000456u);
    EXPECT_EQ(pkgview::u32(image, d + 0x14), 777u);
    EXPECT_EQ(image[d + 0x18], 0x11);
    // The 16 bytes of the guid run from 0x18 to 0x27; checking the first and the last shows both
    // ends.
    EXPECT_EQ(image[d + 0x27], 0xFF);
    EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, d + 0x28)), "Proj");
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(pkgview::u32(image, d + 0x2C + 4 * k), k + 1);
    EXPECT_EQ(pkgview::u32(image, d + 0x3C), 800u);
    EXPECT_EQ(pkgview::u32(image, d + 0x40), 600u);
    EXPECT_EQ(pkgview::u32(image, d + 0x44), 0x8001u);
    EXPECT_EQ(pkgview::u32(image, d + 0x48), 0x48u);
    EXPECT_EQ(image[d + 0x4C], 0x4C);
    EXPECT_EQ(pkgview::u64(image, d + 0x5C), 0x0000000500000006ull);
    // Each of these fields is read only from the version that has it; in an older one the same
    // offset already belongs to a later part, such as the room count at 0x64 in version 9.
    if (c.version >= 10) {
      EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, d + 0x64)), "Shown");
    }
    if (c.version >= 11) {
      EXPECT_EQ(pkgview::u64(image, d + 0x68), 0x68u);
    }
    if (c.version >= 12) {
      EXPECT_EQ(pkgview::u64(image, d + 0x70), 0x0000000100000004ull);
    }
    if (c.version >= 13) {
      EXPECT_EQ(pkgview::u32(image, d + 0x78), 480u);
    }
    if (c.version >= 14) {
      EXPECT_EQ(pkgview::u32(image, d + 0x7C), 6510u);
    }
    EXPECT_EQ(pkgview::u32(image, d + c.room_at), 3u);
    // The rooms come out in the order given, 3, 1, 2, and are not sorted.
    EXPECT_EQ(pkgview::u32(image, d + c.room_at + 4), 3u);
    EXPECT_EQ(pkgview::u32(image, d + c.room_at + 8), 1u);
    EXPECT_EQ(pkgview::u32(image, d + c.room_at + 12), 2u);
  }
}

// Both conditions are needed for the tail, so version 13 with major 2 and version 14 with major 1
// must end right after the rooms.
TEST(GeneralChunk, TailFollowsTheRoomOrderFromVersion14WithMajorTwo) {
  for (int version : {13, 14, 16}) {
    for (uint32_t major : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(major));
      PackageWriter w;
      tools::GeneralInfo g;
      g.version = {major, 0, 0, 0};
      g.room_order = {0};
      g.tail_words[9] = 99;
      g.game_speed = 30.0f;
      g.ping_enabled = 1;
      g.tail_guid[15] = 0xEE;
      tools::write_general_chunk(w.add_chunk("GEN8"), version, g);
      auto image = w.finish();
      auto gen = pkgview::find(image, "GEN8");
      // Skips the room count and the single room number, 4 bytes each.
      const uint32_t after_rooms = tools::general_room_order_offset(version) + 8;
      if (version >= 14 && major >= 2) {
        // The tail is ten words, the game speed, the ping switch and a 16-byte guid. Its parts
        // start at 0, 40, 44 and 48, so the last guid byte is at 63.
        ASSERT_EQ(gen.size, after_rooms + 40 + 4 + 4 + 16);
        EXPECT_EQ(pkgview::u32(image, gen.data + after_rooms + 36), 99u);
        EXPECT_EQ(pkgview::f32(image, gen.data + after_rooms + 40), 30.0f);
        EXPECT_EQ(pkgview::u32(image, gen.data + after_rooms + 44), 1u);
        EXPECT_EQ(image[gen.data + after_rooms + 63], 0xEE);
      } else {
        EXPECT_EQ(gen.size, after_rooms);
      }
    }
  }
}

// The guid is filled with 0x77 so that its end is visible: the byte at 0x23 still holds it, and
// the word right after is the zero room count. A config that is not set is stored as 0 instead of
// a reference to an empty string.
TEST(GeneralChunk, BeforeVersion8TheRoomCountIsAt0x24AndAbsentStringsAreZero) {
  PackageWriter w;
  tools::GeneralInfo g;
  g.config.reset();
  g.guid.fill(0x77);
  tools::write_general_chunk(w.add_chunk("GEN7"), 7, g);
  auto image = w.finish();
  auto gen = pkgview::find(image, "GEN7");
  EXPECT_EQ(gen.size, 0x64u);
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x24), 0u);
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x08), 0u);
  EXPECT_EQ(image[gen.data + 0x23], 0x77);

  PackageWriter w2;
  g.room_order = {1};
  // This old layout takes no room order, and the fault is raised while the chunk is written,
  // before any finish().
  EXPECT_THROW(tools::write_general_chunk(w2.add_chunk("GEN7"), 7, g), PackageError);
}

// ---------------------------------------------------------------------------
// Whole packages from the builder

struct VarRecord {
  std::string name;
  // The scope as a negative number: -1 instance, -5 global, -6 built-in and -7 local.
  int32_t kind;
  // Index within the scope, or -6 for a built-in variable.
  int32_t slot;
  uint32_t count;
  // File position of the first instruction that refers to the variable, or 0 when the count is 0.
  uint32_t first;
};

// Reads a variable chunk of the current layout: three count words, then records of 20 bytes up to
// the chunk's end. The caller's array must have room for three counts, which are the global,
// instance and local numbers in that order.
std::vector<VarRecord> read_vari_current(const std::vector<uint8_t>& image, uint32_t counts[3]) {
  auto c = pkgview::find(image, "VARI");
  for (int i = 0; i < 3; ++i) counts[i] = pkgview::u32(image, c.data + 4 * static_cast<uint32_t>(i));
  std::vector<VarRecord> out;
  for (uint32_t p = c.data + 12; p + 20 <= c.data + c.size; p += 20)
    out.push_back({pkgview::text_at(image, pkgview::u32(image, p)), pkgview::i32(image, p + 4), pkgview::i32(image, p + 8),
                   pkgview::u32(image, p + 12), pkgview::u32(image, p + 16)});
  return out;
}

// The kind is part of the search because one name may exist in several scopes. The result points
// into the given vector, so that must outlive it, and is null when nothing matches. Only the first
// match is returned, which is not enough for locals that share a name.
const VarRecord* find_var(const std::vector<VarRecord>& records, const std::string& name, int kind) {
  for (const auto& r : records)
    if (r.name == name && r.kind == kind) return &r;
  return nullptr;
}

// Follows one package through all the linked chunks. The two code texts are chosen to cover the
// cases together: declared and undeclared variables, an entry inside another's block, a local name
// with two slots, and functions called from one or two places.
TEST(GamePackage, CurrentLayoutCodeRecordsVariablesAndFunctionsLinkAsTheLoaderExpects) {
  GamePackageBuilder b(15);
  b.declare_variable("score", VarScope::Global, 4);
  b.declare_variable("x", VarScope::Builtin);
  b.add_code("main", R"(
    push.v self.hp          ; 0   instance hp
    push.v global.score     ; 8   declared global, slot 4
    add.v.v                 ; 16
    pop.v.v self.hp         ; 20
    push.v self.x           ; 28  declared built-in
    call.i show, 1          ; 36
    popz.v                  ; 44
    push.v local.i          ; 48  local, slot 0
    push.l.v j              ; 56  local, slot 1
    call.i show, 0          ; 64
    exit.i                  ; 72
    .entry inner args=2
    push.v global.lives     ; 76  undeclared global: next free slot 0
    pop.v.v local.i noconfig ; 84
    ret.v                   ; 92
)");
  b.add_code("second", R"(
    .local i 2
    push.v local.i          ; 0  same name, another slot: its own record
    push.v self.hp          ; 8
    call.i other_fn, 0      ; 16
    exit.i
)",
             [] {
               // A lambda builds the options inline. The text names only slot 2, so without the
               // explicit 5 the locals count would not show that the option is used.
               tools::CodeOptions o;
               o.locals = 5;
               o.args = 1;
               return o;
             }());
  b.add_script("scr_main", "main");
  b.add_empty_script();
  b.add_script("scr_inner", "inner");
  b.add_global_init("second");
  auto image = b.build();

  // CODE: three entries; main and inner share one block.
  auto code = pkgview::find(image, "CODE");
  ASSERT_EQ(pkgview::u32(image, code.data), 3u);
  struct Rec {
    std::string name;
    uint32_t length;
    uint16_t locals, args;
    uint32_t block, start;
  };
  std::vector<Rec> recs;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t r = pkgview::u32(image, code.data + 4 + 4 * i);
    // The code position is stored relative to its own field at r + 12 and read as signed, so the
    // block may lie before the record as well as after it.
    recs.push_back({pkgview::text_at(image, pkgview::u32(image, r)), pkgview::u32(image, r + 4), pkgview::u16(image, r + 8),
                    pkgview::u16(image, r + 10),
                    static_cast<uint32_t>(static_cast<int64_t>(r) + 12 + pkgview::i32(image, r + 12)),
                    pkgview::u32(image, r + 16)});
  }
  EXPECT_EQ(recs[0].name, "main");
  EXPECT_EQ(recs[1].name, "inner");
  EXPECT_EQ(recs[2].name, "second");
  EXPECT_EQ(recs[0].length, 96u);
  // An inner entry reports the length of the whole shared block, not what remains after its start:
  // the last instruction is at 92 and takes 4 bytes, which makes 96 for both.
  EXPECT_EQ(recs[1].length, 96u);
  EXPECT_EQ(recs[2].length, 28u);
  EXPECT_EQ(recs[0].block, recs[1].block);
  EXPECT_EQ(recs[0].start, 0u);
  EXPECT_EQ(recs[1].start, 76u);
  EXPECT_EQ(recs[2].start, 0u);
  EXPECT_EQ(recs[0].locals, 2u);  // i and j
  // The inner entry uses only i, but it shares main's block and gets the same locals count.
  EXPECT_EQ(recs[1].locals, 2u);
  EXPECT_EQ(recs[0].args, 0u);
  EXPECT_EQ(recs[1].args, 2u);
  EXPECT_EQ(recs[2].locals, 5u);
  EXPECT_EQ(recs[2].args, 1u);
  EXPECT_EQ(recs[0].block % 4, 0u);
  EXPECT_EQ(pkgview::u32(image, recs[0].block), 0xC005FFFFu);
  // The exit after three 8-byte instructions, at 24.
  EXPECT_EQ(pkgview::u32(image, recs[2].block + 24), 0x9D020000u);

  // VARI: header counts and records.
  uint32_t counts[3];
  auto vars = read_vari_current(image, counts);
  // The global count is the highest slot plus one, so two globals in slots 0 and 4 make 5.
  EXPECT_EQ(counts[0], 5u);  // global slots 0 (lives) .. 4 (score)
  EXPECT_EQ(counts[1], 1u);  // hp
  EXPECT_EQ(counts[2], 5u);  // the largest locals count of an entry
  const VarRecord* score = find_var(vars, "score", -5);
  const VarRecord* x = find_var(vars, "x", -6);
  const VarRecord* hp = find_var(vars, "hp", -1);
  const VarRecord* lives = find_var(vars, "lives", -5);
  const VarRecord* j = find_var(vars, "j", -7);
  // Stops the test before a missing record is dereferenced below.
  ASSERT_TRUE(score && x && hp && lives && j);
  EXPECT_EQ(score->slot, 4);
  EXPECT_EQ(x->slot, -6);
  EXPECT_EQ(hp->slot, 0);
  EXPECT_EQ(lives->slot, 0);
  EXPECT_EQ(j->slot, 1);
  // Collected by hand because the name has two records: locals are told apart by slot as well as
  // by name.
  std::vector<const VarRecord*> locals_i;
  for (const auto& r : vars)
    if (r.name == "i") locals_i.push_back(&r);
  ASSERT_EQ(locals_i.size(), 2u);
  EXPECT_EQ(locals_i[0]->kind, -7);
  EXPECT_EQ(locals_i[0]->slot, 0);
  EXPECT_EQ(locals_i[1]->slot, 2);
  // The references are counted across code blocks: two in main, at 0 and 20, and one in second, at
  // 8.
  EXPECT_EQ(hp->count, 3u);

  // Walk every chain like the loader and patch the ids; then every operand
  // holds its id with the flags the assembler gave it.
  auto patched = image;
  std::map<uint32_t, uint32_t> expect_operand;  // instruction position -> patched operand
  for (const auto& r : vars) {
    // Ids are chosen as a loader might choose them: an arbitrary 12 for the built-in, and slot +
    // 100000 for the others, so score in slot 4 gets 0x186A4.
    uint32_t id = r.slot == -6 ? 12u : static_cast<uint32_t>(r.slot) + 100000;
    auto visited = pkgview::walk_chain(patched, pkgview::Chain::VariableCurrent, r.first, r.count, id);
    EXPECT_EQ(visited.size(), r.count);
    for (uint32_t p : visited) expect_operand[p] = (pkgview::u32(image, p + 4) & 0xF0000000u) | id;
  }
  const uint32_t m = recs[0].block, s = recs[2].block;
  // hp, i and lives all have slot 0 and so share the operand 0xA00186A0; the positions are what
  // tell them apart. The store marked noconfig at 84 differs in its flags, 0xB where the others
  // have 0xA.
  const std::map<uint32_t, uint32_t> want = {
      {m + 0, 0xA00186A0},  {m + 8, 0xA00186A4},  {m + 20, 0xA00186A0}, {m + 28, 0xA000000C},
      {m + 48, 0xA00186A0}, {m + 56, 0xA00186A1}, {m + 76, 0xA00186A0}, {m + 84, 0xB00186A0},
      {s + 0, 0xA00186A2},  {s + 8, 0xA00186A0},
  };
  // Equal sizes mean that no chain reached an instruction beyond the ten listed.
  EXPECT_EQ(expect_operand.size(), want.size());
  for (const auto& [pos, word] : want) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(pkgview::u32(patched, pos + 4), word);
  }

  // FUNC: count, records, then the local-name table.
  auto func = pkgview::find(image, "FUNC");
  ASSERT_EQ(pkgview::u32(image, func.data), 2u);
  std::map<std::string, std::pair<uint32_t, uint32_t>> funcs;
  for (uint32_t i = 0; i < 2; ++i) {
    // A record is 12 bytes: the name, the number of calls and the position of the first call.
    uint32_t p = func.data + 4 + 12 * i;
    funcs[pkgview::text_at(image, pkgview::u32(image, p))] = {pkgview::u32(image, p + 4), pkgview::u32(image, p + 8)};
  }
  ASSERT_TRUE(funcs.count("show") && funcs.count("other_fn"));
  EXPECT_EQ(funcs["show"].first, 2u);
  // Calls at 36 and 64 form one chain, and the id lands in the operand 4 bytes after each, at 40
  // and 68.
  auto visited = pkgview::walk_chain(patched, pkgview::Chain::Function, funcs["show"].second, 2, 7);
  EXPECT_EQ(visited, (std::vector<uint32_t>{m + 36, m + 64}));
  EXPECT_EQ(pkgview::u32(patched, m + 40), 7u);
  EXPECT_EQ(pkgview::u32(patched, m + 68), 7u);
  visited = pkgview::walk_chain(patched, pkgview::Chain::Function, funcs["other_fn"].second, 1, 100001);
  EXPECT_EQ(pkgview::u32(patched, s + 20), 100001u);

  // The local names start behind the count word and the two function records, 4 + 24 bytes in.
  uint32_t p = func.data + 4 + 24;
  ASSERT_EQ(pkgview::u32(image, p), 3u);
  p += 4;
  struct LocalTable {
    std::string entry;
    std::vector<std::pair<uint32_t, std::string>> locals;
  };
  std::vector<LocalTable> tables;
  for (int e = 0; e < 3; ++e) {
    LocalTable t;
    // Each entry's table is a count and the entry's name, then pairs of slot and local name. The
    // tables vary in length, so the position has to be carried from one to the next.
    uint32_t n = pkgview::u32(image, p);
    t.entry = pkgview::text_at(image, pkgview::u32(image, p + 4));
    p += 8;
    for (uint32_t k = 0; k < n; ++k, p += 8)
      t.locals.emplace_back(pkgview::u32(image, p), pkgview::text_at(image, pkgview::u32(image, p + 4)));
    tables.push_back(t);
  }
  // The tables must end exactly where the chunk does.
  EXPECT_EQ(p, func.data + func.size);
  EXPECT_EQ(tables[0].entry, "main");
  EXPECT_EQ(tables[0].locals, (std::vector<std::pair<uint32_t, std::string>>{{0, "i"}, {1, "j"}}));
  EXPECT_EQ(tables[1].entry, "inner");
  // Only the named local is listed, under slot 2, although the entry reserves five locals.
  EXPECT_EQ(tables[2].locals, (std::vector<std::pair<uint32_t, std::string>>{{2, "i"}}));

  // SCPT: count, offsets (0 for an empty index), {name, code entry index}.
  auto scpt = pkgview::find(image, "SCPT");
  ASSERT_EQ(pkgview::u32(image, scpt.data), 3u);
  uint32_t s0 = pkgview::u32(image, scpt.data + 4);
  EXPECT_EQ(pkgview::u32(image, scpt.data + 8), 0u);
  uint32_t s2 = pkgview::u32(image, scpt.data + 12);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, s0)), "scr_main");
  EXPECT_EQ(pkgview::u32(image, s0 + 4), 0u);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, s2)), "scr_inner");
  // Inner entries take a number of their own in the code list, which makes inner 1 and moves
  // second to 2; the global init entry below relies on the same numbering.
  EXPECT_EQ(pkgview::u32(image, s2 + 4), 1u);

  // GLOB: count, then code entry indices.
  auto glob = pkgview::find(image, "GLOB");
  EXPECT_EQ(glob.size, 8u);
  EXPECT_EQ(pkgview::u32(image, glob.data), 1u);
  EXPECT_EQ(pkgview::u32(image, glob.data + 4), 2u);

  // Default order, and the general chunk says version 15.
  std::vector<std::string> tags;
  for (const auto& c : pkgview::chunks(image)) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "SCPT", "GLOB", "CODE", "VARI", "FUNC", "STRG"}));
  EXPECT_EQ(image[pkgview::find(image, "GEN8").data + 1], 15);
}

TEST(GamePackage, OldFormatCodeIsAssembledInTheOldNumbering) {
  GamePackageBuilder b(14);
  // The format version picks the instruction encoding, and code is assembled as it is added, so an
  // instruction the old encoding lacks fails in add_code and not at build().
  EXPECT_EQ(b.encoding(), tools::Encoding::Old);
  EXPECT_THROW(b.add_code("a", "push.v self.x\npopz.v\nexit.i"), tools::SourceError);  // no popz there
}

// In the old layout the code follows its record's name and length directly, with no separate
// block. The jump at 20 goes to 40, a distance of 20 bytes or five words, which is the 5 in the
// low bits of its word.
TEST(GamePackage, OldLayoutHasInlineCodeTwelveByteRecordsAndOldOpcodes) {
  GamePackageBuilder b(14);
  b.add_code("a", R"(
    push.v self.x        ; 0
    push.v global.x      ; 8  same name: one record in the old layout
    set.v.v lt           ; 16
    bf skip              ; 20
    call.i f, 0          ; 24
    push.v self.x        ; 32
skip:
    exit.i               ; 40
)");
  b.add_code("b", "call.i f, 0\nexit.i");
  auto image = b.build();
  auto code = pkgview::find(image, "CODE");
  ASSERT_EQ(pkgview::u32(image, code.data), 2u);
  uint32_t ra = pkgview::u32(image, code.data + 4);
  uint32_t rb = pkgview::u32(image, code.data + 8);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, ra)), "a");
  EXPECT_EQ(pkgview::u32(image, ra + 4), 44u);
  const uint32_t a = ra + 8, bb = rb + 8;
  EXPECT_EQ(pkgview::u32(image, a + 16), 0x11550000u);  // old set lt
  EXPECT_EQ(pkgview::u32(image, a + 20), 0xB9000005u);  // old bf
  EXPECT_EQ(pkgview::u32(image, a + 24), 0xDA020000u);  // old call
  EXPECT_EQ(pkgview::u32(image, a + 40), 0x9E020000u);  // old exit
  EXPECT_EQ(pkgview::u32(image, bb + 8), 0x9E020000u);

  auto vari = pkgview::find(image, "VARI");
  // One 12-byte record fills the chunk: there are no count words, and neither scope nor slot is
  // stored, so self.x and global.x cannot be told apart and share a chain of three.
  ASSERT_EQ(vari.size, 12u);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, vari.data)), "x");
  EXPECT_EQ(pkgview::u32(image, vari.data + 4), 3u);
  auto patched = image;
  auto visited = pkgview::walk_chain(patched, pkgview::Chain::VariableOld, pkgview::u32(image, vari.data + 8), 3, 100003);
  EXPECT_EQ(visited, (std::vector<uint32_t>{a, a + 8, a + 32}));
  for (uint32_t p : visited) EXPECT_EQ(pkgview::u32(patched, p + 4), 0xA00186A3u);

  auto func = pkgview::find(image, "FUNC");
  ASSERT_EQ(func.size, 12u);  // no count word and no local-name table
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, func.data)), "f");
  EXPECT_EQ(pkgview::u32(image, func.data + 4), 2u);
  visited = pkgview::walk_chain(patched, pkgview::Chain::Function, pkgview::u32(image, func.data + 8), 2, 55);
  // The chain runs on from the call in the first entry to the one at the start of the second.
  EXPECT_EQ(visited, (std::vector<uint32_t>{a + 24, bb}));

  // The rewrite of the old numbering walks each entry by instruction length
  // and turns it into the current encoding of the same text.
  std::vector<uint32_t> rewritten;
  // Stepping by instruction length skips the operand words, so the 44 bytes yield seven
  // instruction words. The jump keeps its distance of 5 because the rewrite changes no lengths.
  for (uint32_t p = 0; p < 44; p += pkgview::length(pkgview::u32(image, a + p)))
    rewritten.push_back(pkgview::rewrite_old_word(pkgview::u32(image, a + p)));
  EXPECT_EQ(rewritten,
            (std::vector<uint32_t>{0xC005FFFF, 0xC005FFFB, 0x15550100, 0xB8000005, 0xD9020000, 0xC005FFFF, 0x9D020000}));
}

// A declaration alone creates the record. An unused variable still counts towards the instance
// slots, while its reference count and first position are both 0.
TEST(GamePackage, DeclaredButUnusedNamesGetRecordsWithNoReferences) {
  GamePackageBuilder b(15);
  b.declare_variable("unused", VarScope::Instance);
  b.declare_function("never_called");
  b.add_code("c", "exit.i");
  auto image = b.build();
  uint32_t counts[3];
  auto vars = read_vari_current(image, counts);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].count, 0u);
  EXPECT_EQ(vars[0].first, 0u);
  EXPECT_EQ(counts[1], 1u);
  auto func = pkgview::find(image, "FUNC");
  EXPECT_EQ(pkgview::u32(image, func.data), 1u);
  EXPECT_EQ(pkgview::u32(image, func.data + 8), 0u);
  EXPECT_EQ(pkgview::u32(image, func.data + 12), 0u);
}

// Explicit counts win over the computed ones: the code uses an instance variable, yet the instance
// count stays at the 0 that was set.
TEST(GamePackage, VariableCountsCanBeOverridden) {
  GamePackageBuilder b(15);
  b.set_variable_counts(9, 0, 3);
  b.add_code("c", "push.v self.a\npopz.v\nexit.i");
  auto image = b.build();
  uint32_t counts[3];
  read_vari_current(image, counts);
  EXPECT_EQ(counts[0], 9u);
  EXPECT_EQ(counts[1], 0u);
  EXPECT_EQ(counts[2], 3u);
}

// A script may carry its source text in place of a code entry, and the second word of its record
// is then a string reference. Chunks added by hand can name a code entry through a "code:" symbol,
// which resolves to its index, here 0.
TEST(GamePackage, ScriptsWithTextAndRawChunksWithReferences) {
  GamePackageBuilder b(15);
  b.add_code("main", "exit.i");
  b.add_script_text("legacy", "return 1;");
  Chunk& extra = b.add_chunk("OBJT");
  extra.u32(1);
  extra.symbol("code:main");
  extra.string_ref("obj_player");
  auto image = b.build();
  auto scpt = pkgview::find(image, "SCPT");
  uint32_t r = pkgview::u32(image, scpt.data + 4);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, r + 4)), "return 1;");
  auto objt = pkgview::find(image, "OBJT");
  EXPECT_EQ(pkgview::u32(image, objt.data + 4), 0u);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, objt.data + 8)), "obj_player");
  EXPECT_EQ(pkgview::chunks(image)[1].tag, "OBJT");  // extra chunks follow the general chunk
}

// An explicit order also works as a filter: XTRA exists but is not listed, so it is dropped. The
// string chunk is not listed either, yet it is still appended because the other chunks refer to
// strings.
TEST(GamePackage, ChunkOrderIsFollowedAndUnlistedChunksAreLeftOut) {
  GamePackageBuilder b(15);
  b.add_code("main", "exit.i");
  b.add_script("s", "main");
  b.set_chunk_order({"FUNC", "CODE", "VARI", "SCPT", "GEN8"});
  b.add_chunk("XTRA");
  auto image = b.build();
  std::vector<std::string> tags;
  for (const auto& c : pkgview::chunks(image)) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"FUNC", "CODE", "VARI", "SCPT", "GEN8", "STRG"}));
}

TEST(GamePackage, InconsistentInputsAreErrors) {
  {
    // Entry names are unique across the package, inner ones included, so an inner x clashes with
    // the earlier code and an inner z with its own outer entry. Each clash is reported when the
    // code is added.
    GamePackageBuilder b(15);
    b.add_code("x", "exit.i");
    EXPECT_THROW(b.add_code("x", "exit.i"), PackageError);
    EXPECT_THROW(b.add_code("y", ".entry x\nexit.i"), PackageError);
    EXPECT_THROW(b.add_code("z", ".entry z\nexit.i"), PackageError);
  }
  {
    // Code stored inline in its record cannot be shared by two entries. add_code accepts the text,
    // and the old layout is refused at build().
    GamePackageBuilder b(14);
    b.add_code("x", "exit.i\n.entry y\nexit.i");
    EXPECT_THROW(b.build(), PackageError);
  }
  {
    // Scripts refer to code by name and are resolved at build(), so the code may be added after
    // them; a name still unknown then is a fault.
    GamePackageBuilder b(15);
    b.add_code("x", "exit.i");
    b.add_script("s", "missing");
    EXPECT_THROW(b.build(), PackageError);
  }
  {
    GamePackageBuilder b(15);
    b.add_code("x", "exit.i");
    b.add_global_init("missing");
    EXPECT_THROW(b.build(), PackageError);
  }
  {
    // An order may leave chunks out, but it may not list one that does not exist.
    GamePackageBuilder b(15);
    b.add_code("x", "exit.i");
    b.set_chunk_order({"GEN8", "MISS"});
    EXPECT_THROW(b.build(), PackageError);
  }
  {
    GamePackageBuilder b(15);
    b.add_code("x", "push.v self.a\nexit.i");
    b.set_chunk_order({"GEN8", "VARI"});  // chains into a code chunk that is left out
    EXPECT_THROW(b.build(), PackageError);
  }
  {
    // Two different names for local slot 1 in one entry contradict each other, which shows only
    // when the package is built.
    GamePackageBuilder b(15);
    b.add_code("x", ".local a 1\n.local b 1\nexit.i");
    EXPECT_THROW(b.build(), PackageError);
  }
  {
    // A name cannot be declared again in another scope, and locals cannot be declared for the
    // package at all, since their slots belong to a code entry.
    GamePackageBuilder b(15);
    b.declare_variable("v", VarScope::Global);
    EXPECT_THROW(b.declare_variable("v", VarScope::Instance), PackageError);
    EXPECT_THROW(b.declare_variable("w", VarScope::Local), PackageError);
  }
  {
    // Code assembled beforehand must match the encoding of the package, which for version 15 is
    // not the old one.
    GamePackageBuilder b(15);
    tools::AssemblerOptions o;
    o.encoding = tools::Encoding::Old;
    EXPECT_THROW(b.add_code("x", tools::assemble("exit.i", o)), PackageError);
  }
}

}  // namespace
