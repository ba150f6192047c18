// The buffer built-ins: typed values against Python's struct layout,
// alignment, wrap, peek and poke, fill, digests and Base64 against hashlib
// and base64, the buffer table, storage held by other parts, and the
// asynchronous save and load groups.
#include <algorithm>
#include <random>

#include "allocation_watch.h"
#include "core/buffer.h"
#include "io/ds_value_access.h"
#include "io/io_builtin_fixture.h"
#include "data/ds_services.h"

namespace {

// Adds two shorthands to the I/O fixture. The tests go through the built-ins by name with
// CallReal, Call and CallText, and use Buffer_Get where they need the storage itself.
class BufferBuiltinTest : public IoBuiltinTest {
 protected:
  // Shows the full size of the buffer, not just the part written so far. The id must name a live
  // buffer, since the result of Buffer_Get is used unchecked.
  std::string Bytes(int32_t id) {
    IBuffer* b = Buffer_Get(id);
    return Hex(b->GetData(), (size_t)b->size);
  }
  // Goes through the built-in, so a buffer with a nonzero inUseCount is refused here as well; the
  // count must be back at 0 first.
  void Delete(int32_t id) { CallReal("buffer_delete", {Num(id)}); }
};

// The fixture starts from an empty table, as a fresh run has it.
TEST_F(BufferBuiltinTest, TableHandsOutTheLowestFreeIdAndDoubles) {
  // The literal ids and capacities below hold only if no earlier buffer occupies a slot, so the
  // test stops here otherwise.
  ASSERT_EQ(Buffer_TableCapacity(), 0);
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back((int32_t)CallReal("buffer_create", {Num(4), Num(BUFFER_GROW), Num(1)}));
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
  // Leaves a hole between the live ids 0 and 2; the next create must fill it with 1 instead of
  // going on to 3.
  Delete(1);
  EXPECT_EQ(CallReal("buffer_create", {Num(4), Num(BUFFER_GROW), Num(1)}), 1);
  EXPECT_EQ(Buffer_TableCapacity(), 32);
  // Makes ids 3 to 32. With 0, 1 and 2 that is 33 live buffers, one more than the 32 slots, so the
  // last create doubles the table to 64.
  for (int i = 3; i < 33; ++i) ids.push_back((int32_t)CallReal("buffer_create", {Num(1), Num(0), Num(1)}));
  EXPECT_EQ(ids.back(), 32);
  EXPECT_EQ(Buffer_TableCapacity(), 64);
  for (int i = 0; i < 33; ++i) Delete(i);
  EXPECT_EQ(CallReal("buffer_exists", {Num(0)}), 0);
}

// Each call has one bad argument and is otherwise valid, so the refusal can be put down to that
// argument.
TEST_F(BufferBuiltinTest, CreateRefusesBadSizesAlignmentsAndKinds) {
  EXPECT_EQ(CallReal("buffer_create", {Num(0), Num(BUFFER_GROW), Num(1)}), -1);
  EXPECT_TRUE(ErrorSays("buffer_create: Illegal size"));
  EXPECT_EQ(CallReal("buffer_create", {Num(8), Num(BUFFER_GROW), Num(1025)}), -1);
  EXPECT_TRUE(ErrorSays("buffer_create: Illegal alignment size"));
  // An unknown kind goes to the fatal list. Its size of exactly 1 also shows that the two refusals
  // above were ordinary errors and added nothing there.
  EXPECT_EQ(CallReal("buffer_create", {Num(8), Num(5), Num(1)}), -1);
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0],
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
            "buffer_vbuffer");
}

// A size beyond the largest buffer is refused at once: -1 (the size left
// alone for a resize) and one line naming the built-in and the size, never a
// smaller buffer than asked or a wrapped size.
TEST_F(BufferBuiltinTest, SizesBeyondTheLargestBufferAreRefusedWithALine) {
  // The target of the resize cases; its 64 bytes must survive every case, those of buffer_create
  // included.
  const int32_t kept = (int32_t)CallReal("buffer_create", {Num(64), Num(BUFFER_FIXED), Num(1)});
  ASSERT_GE(kept, 0);
  // 4294967312 is 2^32 + 16: cut to 32 bits it would be a valid size of 16, so a missing range
  // check would show up as a small buffer.
  const struct {
    const char* name;
    double size;
    const char* line;
  } cases[] = {
      {"buffer_create", 2147483647.0, "buffer_create: a size of 2147483647 bytes is beyond the largest buffer"},
      {"buffer_create", 4294967312.0, "buffer_create: a size of 4294967312 bytes is beyond the largest buffer"},
      {"buffer_create", 1e13, "buffer_create: a size of 10000000000000 bytes is beyond the largest buffer"},
      {"buffer_resize", 2147482624.0, "buffer_resize: a size of 2147482624 bytes is beyond the largest buffer"},
      {"buffer_resize", 1e13, "buffer_resize: a size of 10000000000000 bytes is beyond the largest buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    // The count is taken before the call, so the check below demands exactly one new line and
    // ignores earlier ones.
    const size_t before = capture_.ReportCount(c.line);
    // The size is the first argument of buffer_create but the second of buffer_resize, after the
    // id.
    const double answer = std::string(c.name) == "buffer_create"
                              ? CallReal(c.name, {Num(c.size), Num(BUFFER_FIXED), Num(1)})
                              : CallReal(c.name, {Num(kept), Num(c.size)});
    if (std::string(c.name) == "buffer_create") EXPECT_EQ(answer, -1);
    EXPECT_EQ(capture_.ReportCount(c.line), before + 1);
    EXPECT_EQ(Buffer_Get(kept)->size, 64);
  }
  // Ids are handed out lowest first, so a buffer made by any of the refused creates would have
  // taken the id after kept.
  EXPECT_EQ(CallReal("buffer_exists", {Num(kept + 1)}), 0);
  EXPECT_TRUE(fatal.empty());
}

// Indices, offsets and sizes outside the 32-bit range do not wrap onto valid
// data: 2^32 is not element 0 and 2^32 + 16 is not 16. Each is read as the
// most negative int32, which every index, offset and size refuses, and the
// list, grid and buffer stay whole.
TEST_F(BufferBuiltinTest, NumbersOutsideThe32BitRangeLeaveTheDataWhole) {
  // The values sit where a wrapped index would land: 10 at list element 0 and 7 in grid cell (0,
  // 0).
  const int32_t list = (int32_t)CallReal("ds_list_create");
  for (int i = 0; i < 4; ++i) CallReal("ds_list_add", {Num(list), Num(10 + i)});
  const int32_t grid = (int32_t)CallReal("ds_grid_create", {Num(2), Num(2)});
  CallReal("ds_grid_set", {Num(grid), Num(0), Num(0), Num(7)});
  const int32_t buffer = (int32_t)CallReal("buffer_create", {Num(64), Num(BUFFER_FIXED), Num(1)});
  // Byte i holds i + 1, so none is zero and the poke of 0 below would show at offset 0 as well as
  // at offset 16.
  for (int i = 0; i < 64; ++i) CallReal("buffer_poke", {Num(buffer), Num(i), Num(BUFFER_U8), Num(i + 1)});
  // Moves away from the start, so that the later check for position 0 proves the seek acted and
  // did not merely do nothing.
  CallReal("buffer_seek", {Num(buffer), Num(0), Num(5)});
  const std::string bytes = Bytes(buffer);

  // In their low 32 bits the first and third are 0 and the second is 16, all valid places in the
  // data above.
  for (const double n : {4294967296.0, 4294967312.0, -4294967296.0, 1e13}) {
    SCOPED_TRACE(n);
    CallReal("ds_list_delete", {Num(list), Num(n)});
    RValue found = Call("ds_list_find_value", {Num(list), Num(n)});
    // What a refused lookup returns is left open; it just must not be the element that a wrapped
    // index would find.
    EXPECT_FALSE(found.Kind() == KIND_NUMBER && found.val == 10);
    RValue_Release(&found);
    RValue cell = Call("ds_grid_get", {Num(grid), Num(n), Num(0)});
    EXPECT_FALSE(cell.Kind() == KIND_NUMBER && cell.val == 7);
    RValue_Release(&cell);
    // With 2^32 + 16 cut to 16, this would shrink the buffer from 64 bytes to 16.
    CallReal("buffer_resize", {Num(buffer), Num(n)});
    CallReal("buffer_poke", {Num(buffer), Num(n), Num(BUFFER_U8), Num(0)});
    // From the start, an offset out of range is the most negative one: the
    // place is the start, never the wrapped low bits (16 for 2^32 + 16).
    CallReal("buffer_seek", {Num(buffer), Num(0), Num(n)});
    EXPECT_EQ(CallReal("buffer_tell", {Num(buffer)}), 0);
    // Back to 5, so that the next number is again tried from a position other than the start.
    CallReal("buffer_seek", {Num(buffer), Num(0), Num(5)});

    EXPECT_EQ(CallReal("ds_list_size", {Num(list)}), 4);
    EXPECT_EQ(CallReal("ds_list_find_value", {Num(list), Num(0)}), 10);
    EXPECT_EQ(CallReal("ds_grid_get", {Num(grid), Num(0), Num(0)}), 7);
    EXPECT_EQ(Buffer_Get(buffer)->size, 64);
    EXPECT_EQ(Bytes(buffer), bytes);
  }
  // Drops whatever the refused calls reported, since their wording is not part of this test.
  harness::ClearErrors();
  fatal.clear();
}

// Every data type written in turn into an aligned grow buffer: the bytes are
// the little-endian struct layout with each value moved to the next multiple
// of the alignment, and every value reads back.
TEST_F(BufferBuiltinTest, TypedWritesMatchTheStructLayoutWithAlignment) {
  struct Value {
    int32_t type;
    const char* format;  // struct format, "s" for the texts
    const char* python;  // the value as Python writes it
    double number;
    const char* text;
  } values[] = {
      {BUFFER_U8, "B", "200", 200, nullptr},
      {BUFFER_S8, "b", "-5", -5, nullptr},
      {BUFFER_U16, "H", "65000", 65000, nullptr},
      {BUFFER_S16, "h", "-1234", -1234, nullptr},
      {BUFFER_U32, "I", "4000000000", 4000000000.0, nullptr},
      {BUFFER_S32, "i", "-7", -7, nullptr},
      {BUFFER_F32, "f", "1.5", 1.5, nullptr},
      {BUFFER_F64, "d", "-2.25e100", -2.25e100, nullptr},
      {BUFFER_BOOL, "B", "1", 1, nullptr},
      {BUFFER_STRING, "s", "b'abc\\x00'", 0, "abc"},
      {BUFFER_U64, "Q", "2**53 + 1", 0, nullptr},
      {BUFFER_TEXT, "s", "b'xy'", 0, "xy"},
  };
  // With alignment 1 no padding arises; 4 and 8 force gaps after the shorter values.
  for (int32_t alignment : {1, 4, 8}) {
    // One byte holds just the first BUFFER_U8, so the writes after it depend on the buffer
    // growing.
    int32_t id = (int32_t)CallReal("buffer_create", {Num(1), Num(BUFFER_GROW), Num(alignment)});
    std::string program = "import struct\nout = bytearray()\n";
    for (const Value& v : values) {
      // 2^53 + 1 is the first whole number a double cannot hold. It is passed as an int64, and a
      // detour through a double would turn it into 2^53.
      RValue value = v.text ? Str(v.text) : (v.type == BUFFER_U64 ? RValue_MakeInt64((INT64_C(1) << 53) + 1)
                                                                  : Num(v.number));
      EXPECT_EQ(CallReal("buffer_write", {Num(id), Num(v.type), value}), 0) << v.format;
      // The padding goes before each value: with alignment 4 and one byte written, -1 % 4 = 3 zero
      // bytes follow and the next value starts at offset 4. Nothing is padded after the last
      // value.
      program += "out += bytes((-len(out)) % " + std::to_string(alignment) + ")\n";
      // The '<' also switches off struct's own alignment, so the gaps come from the line above
      // alone. Texts are appended as byte literals, with the terminating zero for BUFFER_STRING
      // but not for BUFFER_TEXT.
      program += std::string(v.format[0] == 's' ? "out += " : "out += struct.pack('<") +
                 (v.format[0] == 's' ? "" : std::string(v.format) + "', ") + v.python +
                 (v.format[0] == 's' ? "\n" : ")\n");
    }
    program += "print(out.hex())\n";
    std::string expected = Python(program);
    IBuffer* b = Buffer_Get(id);
    // Compares usedSize bytes, unlike Bytes(), because a grow buffer can have more storage than
    // was written.
    EXPECT_EQ(Hex(b->GetData(), (size_t)b->usedSize), expected) << "alignment " << alignment;

    // The reads name no offset, so they must start at 0 and follow the order of the writes.
    // BUFFER_TEXT has to stay last in the table, as its read takes everything that is left.
    CallReal("buffer_seek", {Num(id), Num(0), Num(0)});
    for (const Value& v : values) {
      RValue r = Call("buffer_read", {Num(id), Num(v.type)});
      if (v.text) {
        ASSERT_EQ(r.Kind(), (uint32_t)KIND_STRING);
        // A text without terminator reads on to the end of the data.
        EXPECT_STREQ(r.str->text, v.text);
      } else if (v.type == BUFFER_U64) {
        // The kind is checked before v64 is used; the value has to come back as an integer to keep
        // its lowest bit.
        ASSERT_EQ(r.Kind(), (uint32_t)KIND_INT64);
        EXPECT_EQ(r.v64, (INT64_C(1) << 53) + 1);
      } else {
        // Exact comparison works because 1.5 has an exact 32-bit float form; a value such as 0.1
        // would come back from BUFFER_F32 changed.
        EXPECT_EQ(r.val, v.number) << v.format;
      }
      RValue_Release(&r);
    }
    Delete(id);
  }
}

// Peek and poke ignore the position and the alignment; in a wrap buffer
// they run round the end.
TEST_F(BufferBuiltinTest, PokeAndPeekWrapRoundTheEnd) {
  // The alignment of 4 is there to be ignored: the offsets 7 and 2 used below are not multiples of
  // it.
  int32_t id = (int32_t)CallReal("buffer_create", {Num(10), Num(BUFFER_WRAP), Num(4)});
  CallReal("buffer_poke", {Num(id), Num(27), Num(BUFFER_U32), Num(0x11223344)});   // 27 mod 10 = 7: bytes 7,8,9,0
  // Overwrites bytes 7 to 9 of the previous value and leaves its top byte, 0x11, at offset 0.
  CallReal("buffer_poke", {Num(id), Num(2), Num(BUFFER_F64), Num(0.1)});           // bytes 2..9 then nothing wraps
  CallReal("buffer_poke", {Num(id), Num(-1), Num(BUFFER_U8), Num(9)});             // negative: nothing
  std::string expected = Python(
      "import struct\nb = bytearray(10)\n"
      "for i, x in enumerate(struct.pack('<I', 0x11223344)): b[(7 + i) % 10] = x\n"
      "for i, x in enumerate(struct.pack('<d', 0.1)): b[(2 + i) % 10] = x\n"
      "print(b.hex())\n");
  EXPECT_EQ(Bytes(id), expected);
  EXPECT_EQ(CallReal("buffer_peek", {Num(id), Num(2), Num(BUFFER_F64)}), 0.1);
  // 19 mod 10 = 9, so the low byte comes from offset 9 and the high byte from offset 0, where 0x11
  // is left. With 0x3F as the top byte of 0.1 the result is 0x113F.
  EXPECT_EQ(CallReal("buffer_peek", {Num(id), Num(19), Num(BUFFER_U16)}), (double)(0x11 << 8 | Buffer_Get(id)->data[9]));
  EXPECT_EQ(CallReal("buffer_tell", {Num(id)}), 0);
  Delete(id);

  int32_t fixed = (int32_t)CallReal("buffer_create", {Num(4), Num(BUFFER_FIXED), Num(1)});
  // Four bytes from offset 1 would need offset 4, one past the end. The value is dropped whole,
  // with no partial write of the three bytes that fit.
  CallReal("buffer_poke", {Num(fixed), Num(1), Num(BUFFER_U32), Num(7)});  // does not fit: nothing
  EXPECT_EQ(Bytes(fixed), "00000000");
  EXPECT_EQ(CallReal("buffer_peek", {Num(fixed), Num(1), Num(BUFFER_U32)}), 0);
  Delete(fixed);
}

// Covers the answers of buffer_write: 0 for success, -2 when the value does not fit, and -4 when a
// fast buffer is given a type it does not take.
TEST_F(BufferBuiltinTest, ReadsPastTheEndAndFastBuffers) {
  int32_t id = (int32_t)CallReal("buffer_create", {Num(2), Num(BUFFER_FIXED), Num(1)});
  EXPECT_EQ(CallReal("buffer_write", {Num(id), Num(BUFFER_U32), Num(1)}), -2);
  // The failed write must not be mistaken for data: the read has too few bytes as well, answers 0
  // and reports it.
  EXPECT_EQ(CallReal("buffer_read", {Num(id), Num(BUFFER_U32)}), 0);
  EXPECT_TRUE(ErrorSays("Attempting to read from outside the buffer, returning 0"));
  EXPECT_EQ(CallReal("buffer_read", {Num(99), Num(BUFFER_U8)}), 0);
  EXPECT_TRUE(ErrorSays("Illegal Buffer Index"));
  Delete(id);

  // Created with alignment 8 on purpose: the two byte writes below must still land at offsets 0
  // and 1.
  int32_t fast = (int32_t)CallReal("buffer_create", {Num(2), Num(BUFFER_FAST), Num(8)});
  EXPECT_EQ(CallReal("buffer_write", {Num(fast), Num(BUFFER_U16), Num(1)}), -4);
  // 258 does not fit a byte and keeps its low eight bits: 258 - 256 = 2, the 02 in the final
  // check.
  EXPECT_EQ(CallReal("buffer_write", {Num(fast), Num(BUFFER_U8), Num(258)}), 0);
  EXPECT_EQ(CallReal("buffer_write", {Num(fast), Num(BUFFER_U8), Num(7)}), 0);  // no alignment
  EXPECT_EQ(CallReal("buffer_write", {Num(fast), Num(BUFFER_U8), Num(7)}), -2);
  EXPECT_EQ(Bytes(fast), "0207");
  Delete(fast);
}

TEST_F(BufferBuiltinTest, FillWritesValuesOnTheGridAndZeroesThePadding) {
  // In the third case the fill covers bytes 2 to 9. Bytes 2 and 3 are zeroed up to the grid of 4,
  // 0x0506 goes to 4 and again to 8, the gap at 6 and 7 is zeroed, and bytes 10 and 11 stay ff.
  struct Case {
    const char* what;
    int32_t size, alignment, offset, type, count;
    double value;
    const char* expected;
  } cases[] = {
      {"u32 over 6 bytes: one value, the rest zeroed", 8, 1, 0, BUFFER_U32, 6, 0x01020304, "040302010000ffff"},
      {"u8 on a grid of 4", 12, 4, 0, BUFFER_U8, -1, 9, "090000000900000009000000"},
      {"unaligned start pads first", 12, 4, 2, BUFFER_U16, 8, 0x0506, "ffff0000060500000605ffff"},
      {"whole buffer of u16", 6, 2, 0, BUFFER_U16, -1, 1, "010001000100"},
  };
  for (const Case& c : cases) {
    int32_t id = (int32_t)CallReal("buffer_create", {Num(c.size), Num(BUFFER_FIXED), Num(c.alignment)});
    // Presetting 0xFF tells the bytes that the fill zeroed as padding from those it never touched.
    std::memset(Buffer_Get(id)->GetData(), 0xFF, (size_t)c.size);
    // The built-in takes the value before the count, and a count of -1 fills to the end of the
    // buffer.
    CallReal("buffer_fill", {Num(id), Num(c.offset), Num(c.type), Num(c.value), Num(c.count)});
    EXPECT_EQ(Bytes(id), c.expected) << c.what;
    Delete(id);
  }
}

TEST_F(BufferBuiltinTest, DigestsAndBase64MatchHashlibAndBase64) {
  // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back((char)(random() & 0xFF));
  // The regions reach past both ends. Clamped, (250, 500) is the last 50 bytes and (-5, 3) the
  // first 3. Wrapped, (290, 20) is bytes 290 to 299 followed by 0 to 9, and (-10, 650) starts at
  // 290 and goes round more than twice.
  struct Region {
    int32_t kind, offset, size;
  } regions[] = {{BUFFER_FIXED, 0, -1}, {BUFFER_FIXED, 17, 100}, {BUFFER_FIXED, 250, 500},
                 {BUFFER_FIXED, -5, 3}, {BUFFER_WRAP, 290, 20},  {BUFFER_WRAP, -10, 650}};
  std::string program = "import hashlib, base64\nb = bytes.fromhex('" + Hex((const uint8_t*)bytes.data(), 300) +
                        "')\n"
                        "def clamp(o, s):\n"
                        "  s = len(b) if s < 0 else s\n"
                        "  o = max(0, min(o, len(b) - 1))\n"
                        "  return b[o:o + min(s, len(b) - o)]\n"
                        "def wrap(o, s):\n"
                        "  s = len(b) if s < 0 else s\n"
                        "  return bytes(b[(o + i) % len(b)] for i in range(s))\n"
                        "for k, o, s in [";
  for (const Region& r : regions)
    program += "(" + std::to_string(r.kind) + "," + std::to_string(r.offset) + "," + std::to_string(r.size) + "),";
  program +=
      "]:\n"
      "  d = wrap(o, s) if k == 2 else clamp(o, s)\n"
      "  e = base64.b64encode(clamp(o, s))\n"
      "  print(hashlib.md5(d).hexdigest(), hashlib.sha1(d).hexdigest(), e.decode(), base64.b64decode(e).hex())\n";
  std::string expected = Python(program);
  std::string actual;
  for (const Region& r : regions) {
    int32_t id = (int32_t)CallReal("buffer_create", {Num(300), Num(r.kind), Num(1)});
    std::memcpy(Buffer_Get(id)->GetData(), bytes.data(), bytes.size());
    // Base64 clamps the region even in a wrap buffer, while the digests run round the end: for
    // (290, 20) the digests cover 20 bytes but the text just the last 10.
    std::string b64 = CallText("buffer_base64_encode", {Num(id), Num(r.offset), Num(r.size)});
    int32_t decoded = (int32_t)CallReal("buffer_base64_decode", {Str(b64.c_str())});
    // Rows are separated by a newline with none after the last, to match the text that Python()
    // returns.
    if (!actual.empty()) actual += "\n";
    actual += CallText("buffer_md5", {Num(id), Num(r.offset), Num(r.size)}) + " " +
              CallText("buffer_sha1", {Num(id), Num(r.offset), Num(r.size)}) + " " + b64 + " " + Bytes(decoded);
    Delete(decoded);
    Delete(id);
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(BufferBuiltinTest, SaveAndLoadGoThroughTheSaveArea) {
  int32_t id = (int32_t)CallReal("buffer_create", {Num(4), Num(BUFFER_GROW), Num(1)});
  CallReal("buffer_write", {Num(id), Num(BUFFER_S32), Num(-2)});
  // -2 is stored as fe ff ff ff; offset 1 and size 2 pick two ff bytes. The target lies in a
  // subfolder that the test has not made itself.
  CallReal("buffer_save_ext", {Num(id), Str("sub/part.bin"), Num(1), Num(2)});
  EXPECT_EQ(ReadFile(save + "/sub/part.bin"), std::string("\xff\xff", 2));
  CallReal("buffer_save", {Num(id), Str("whole.bin")});
  // Placed in the game folder and not in the save area, so the load below shows that buffer_load
  // also finds shipped files.
  WriteFile(game + "/shipped.bin", "shipped");

  int32_t loaded = (int32_t)CallReal("buffer_load", {Str("whole.bin")});
  EXPECT_EQ(Bytes(loaded), "feffffff");
  int32_t shipped = (int32_t)CallReal("buffer_load", {Str("shipped.bin")});
  EXPECT_EQ(Bytes(shipped), Hex((const uint8_t*)"shipped", 7));
  EXPECT_EQ(CallReal("buffer_load", {Str("https://example.com/x")}), -1);
  EXPECT_TRUE(ErrorSays("Cannot load buffer file"));
  // Takes 3 bytes from file offset 2, the "ipp" of "shipped", and puts them at buffer offset 1;
  // byte 0 keeps its fe.
  CallReal("buffer_load_partial", {Num(loaded), Str("shipped.bin"), Num(2), Num(3), Num(1)});
  EXPECT_EQ(Bytes(loaded), "fe697070");
  for (int32_t b : {id, loaded, shipped}) Delete(b);
}

// A save is written from the buffer itself: saving a large buffer, whole or
// a part of it, never takes a block of its size.
TEST_F(BufferBuiltinTest, ASaveWritesFromTheBufferWithoutACopy) {
  constexpr int32_t kSize = 4 << 20;
  const int32_t id = (int32_t)CallReal("buffer_create", {Num(kSize), Num(BUFFER_FIXED), Num(1)});
  CallReal("buffer_fill", {Num(id), Num(0), Num(BUFFER_U8), Num(7), Num(kSize)});
  // A different last byte reveals a save that is cut short or shifted, which a uniform fill would
  // hide.
  CallReal("buffer_poke", {Num(id), Num(kSize - 1), Num(BUFFER_U8), Num(9)});
  // Only the two saves run under the watch; the files are read back afterwards because those reads
  // need blocks as large as the file.
  const size_t largest = allocation_watch::LargestBlockDuring([&] {
    CallReal("buffer_save", {Num(id), Str("whole.bin")});
    // Asks for 100 bytes where 3 remain, so the region must be clipped to the end of the buffer.
    CallReal("buffer_save_ext", {Num(id), Str("tail.bin"), Num(kSize - 3), Num(100)});
  });
  const std::string whole = ReadFile(save + "/whole.bin");
  ASSERT_EQ(whole.size(), (size_t)kSize);
  EXPECT_EQ(whole.find_first_not_of('\x07'), (size_t)kSize - 1);
  EXPECT_EQ(ReadFile(save + "/tail.bin"), "\x07\x07\x09");
  // Without an active watch the measured figure means nothing, so the limit is checked only when
  // there is one. A quarter of the size, 1 MiB, leaves room for small working blocks.
  if (allocation_watch::Watching()) {
    EXPECT_LT(largest, (size_t)kSize / 4);
  }
  Delete(id);
}

// Storage that another part reads directly never moves or goes away.
TEST_F(BufferBuiltinTest, BufferInUseIsNeitherDeletedNorMoved) {
  int32_t id = (int32_t)CallReal("buffer_create", {Num(2), Num(BUFFER_GROW), Num(1)});
  IBuffer* b = Buffer_Get(id);
  // Set by hand to stand for another part holding the storage; it must return to 0 before the
  // final Delete.
  b->inUseCount = 1;
  uint8_t* storage = b->GetData();
  CallReal("buffer_delete", {Num(id)});
  EXPECT_TRUE(ErrorSays("Cannot delete buffer, it's in use"));
  ASSERT_EQ(Buffer_Get(id), b);
  CallReal("buffer_resize", {Num(id), Num(100)});
  EXPECT_TRUE(ErrorSays("in use"));
  // A grow buffer would normally enlarge itself from 2 bytes to take the 8. While it is held, it
  // answers -2 as a full fixed buffer does.
  EXPECT_EQ(CallReal("buffer_write", {Num(id), Num(BUFFER_F64), Num(1)}), -2);  // would have to grow
  WriteFile(save + "/default/big.bin", std::string(50, 'x'));
  int32_t request = (int32_t)CallReal("buffer_load_async", {Num(id), Str("big.bin"), Num(0), Num(-1)});
  std::vector<double> statuses;
  // The load is accepted as a request and carried out here; the 50-byte file would need larger
  // storage, so pointer and size are compared after this pass.
  AsyncRequests_Deliver([](int32_t) {});
  EXPECT_GE(request, 0);
  EXPECT_EQ(b->GetData(), storage);
  EXPECT_EQ(b->size, 2);
  b->inUseCount = 0;
  Delete(id);
}

// Records what each delivered event saw in async_load.
struct SeenEvent {
  int32_t number;
  double id, status;
};
// Global because the delivery callback receives nothing but the event number. Tests that read it
// clear it first.
std::vector<SeenEvent> g_Seen;

// Copies the values out while the event runs, since async_load is gone once delivery returns. A
// missing map or key gives -99, which cannot be confused with a status of 0 or 1.
void RecordEvent(int32_t number) {
  CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
  auto get = [map](const char* key) {
    RValue k = RValue_MakeUndefined();
    RValue_InitString(&k, key);
    DsMapEntry* e = map ? map->Find(&k) : nullptr;
    RValue_Release(&k);
    return e ? e->value.val : -99.0;
  };
  g_Seen.push_back({number, get("id"), get("status")});
}

TEST_F(BufferBuiltinTest, AsyncSaveOutsideAGroupReportsInTheNextPass) {
  g_Seen.clear();
  int32_t id = (int32_t)CallReal("buffer_create", {Num(3), Num(BUFFER_FIXED), Num(1)});
  // From offset 1 of a 3-byte buffer just 2 of the 100 bytes exist. Outside a group the file goes
  // to the "default" folder of the save area.
  double request = CallReal("buffer_save_async", {Num(id), Str("slot.sav"), Num(1), Num(100)});
  EXPECT_GE(request, 0);
  // The call only queues the save; the file must not appear before the delivery pass.
  EXPECT_FALSE(Exists(save + "/default/slot.sav"));
  AsyncRequests_Deliver(RecordEvent);
  ASSERT_EQ(g_Seen.size(), 1u);
  EXPECT_EQ(g_Seen[0].number, 72);
  EXPECT_EQ(g_Seen[0].id, request);
  EXPECT_EQ(g_Seen[0].status, 1);
  EXPECT_EQ(ReadFile(save + "/default/slot.sav"), std::string(2, '\0'));  // clipped to the buffer
  EXPECT_EQ(g_AsyncLoadMap, -1);
  Delete(id);
}

TEST_F(BufferBuiltinTest, GroupsMakeOneRequestAndRefuseMixing) {
  g_Seen.clear();
  int32_t id = (int32_t)CallReal("buffer_create", {Num(4), Num(BUFFER_FIXED), Num(1)});
  CallReal("buffer_async_group_begin", {Str("slot1")});
  // Inside a group the single calls answer -1, because the one request id is given out by
  // buffer_async_group_end.
  EXPECT_EQ(CallReal("buffer_save_async", {Num(id), Str("a.sav"), Num(0), Num(4)}), -1);
  EXPECT_EQ(CallReal("buffer_save_async", {Num(id), Str("b.sav"), Num(0), Num(4)}), -1);
  double request = CallReal("buffer_async_group_end");
  AsyncRequests_Deliver(RecordEvent);
  ASSERT_EQ(g_Seen.size(), 1u);
  EXPECT_EQ(g_Seen[0].id, request);
  // The group name takes the place of "default" as the folder of both files.
  EXPECT_TRUE(Exists(save + "/slot1/a.sav") && Exists(save + "/slot1/b.sav"));

  // A load of a shipped file and a saved file in one group is refused, in
  // either order.
  WriteFile(game + "/bundled.dat", "b");
  for (bool shippedFirst : {true, false}) {
    fatal.clear();
    CallReal("buffer_async_group_begin", {Str("mixed")});
    // slot1/a.sav is the file saved by the first group, so this part relies on the delivery above
    // having run.
    CallReal("buffer_load_async", {Num(id), Str(shippedFirst ? "bundled.dat" : "slot1/a.sav"), Num(0), Num(-1)});
    CallReal("buffer_load_async", {Num(id), Str(shippedFirst ? "slot1/a.sav" : "bundled.dat"), Num(0), Num(-1)});
    EXPECT_EQ(CallReal("buffer_async_group_end"), -1);
    EXPECT_EQ(fatal, (std::vector<std::string>{"Do not mix buffer loads from bundle and savedata in one group."}));
  }
  fatal.clear();
  // The refused name opens no group, which is why the matching end call then adds the second
  // message.
  CallReal("buffer_async_group_begin", {Str("bad name")});
  CallReal("buffer_async_group_end");
  EXPECT_EQ(fatal, (std::vector<std::string>{"Group name should not contain whitespace or slash characters.",
                                             "no matching buffer_group_begin"}));
  fatal.clear();
  Delete(id);
}

TEST_F(BufferBuiltinTest, AsyncLoadGrowsAFixedBufferToTheFile) {
  g_Seen.clear();
  WriteFile(save + "/default/ten.bin", "0123456789");
  // Four bytes against a file of ten: a load with size -1 must enlarge even a fixed buffer.
  int32_t id = (int32_t)CallReal("buffer_create", {Num(4), Num(BUFFER_FIXED), Num(1)});
  double request = CallReal("buffer_load_async", {Num(id), Str("ten.bin"), Num(0), Num(-1)});
  // A missing file is not refused at the call; it gets its own request, which later reports status
  // 0. It shares the buffer with the good load and must leave that load's result intact.
  double missing = CallReal("buffer_load_async", {Num(id), Str("nowhere.bin"), Num(0), Num(-1)});
  AsyncRequests_Deliver(RecordEvent);
  ASSERT_EQ(g_Seen.size(), 2u);
  // Requests are linked at the head: the later one is delivered first.
  EXPECT_EQ(g_Seen[0].id, missing);
  EXPECT_EQ(g_Seen[0].status, 0);
  EXPECT_EQ(g_Seen[1].id, request);
  EXPECT_EQ(g_Seen[1].status, 1);
  EXPECT_EQ(Bytes(id), Hex((const uint8_t*)"0123456789", 10));
  Delete(id);
}

TEST_F(BufferBuiltinTest, TemporaryLocationStaysInsideTheSaveArea) {
  EXPECT_EQ(CallReal("buffer_async_group_option", {Str("temprloc"), Str(root.c_str())}), 0);
  EXPECT_FALSE(LoadSave_IsUnderAllowedFolder(g_SaveDialogFiles, (root + "/x").c_str()));
  // This path begins with the save folder's text but climbs out of it, so a plain prefix
  // comparison would wrongly accept it.
  EXPECT_EQ(CallReal("buffer_async_group_option", {Str("temprloc"), Str((save + "/../../..").c_str())}), 0);
  EXPECT_EQ(CallReal("buffer_async_group_option", {Str("temprloc"), Str(game.c_str())}), 0);
  // After three refusals no folder has been recorded at all.
  EXPECT_EQ(g_SaveDialogFiles, nullptr);
  // Writes a file there first, so that the folder exists when it is named as the temporary
  // location.
  WriteFile(save + "/tmp/keep", "");
  CallReal("buffer_async_group_option", {Str("temprloc"), Str((save + "/tmp").c_str())});
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_SaveDialogFiles, (save + "/tmp/x").c_str()));
  EXPECT_EQ(CallReal("buffer_async_group_option", {Str("subtitle"), Str("t")}), 1);
}

}  // namespace
