// Binary buffers: typed access with alignment, growth and wrapping, raw
// access, copies and the buffer table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "core/buffer.h"
#include "script/interpreter/vm_error.h"
#include "run_harness.h"

namespace {

// Runs every test between two checks: no fatal error was captured, and the memory in use is back
// to its level at the start. A test must therefore free each string and table buffer it obtains,
// or it fails in TearDown even when its own expectations hold.
class BufferTest : public ::testing::Test {
 protected:
  // The buffer table lives for the run: make it big enough for every test
  // before any test counts its memory.
  static void SetUpTestSuite() {
    uint8_t byte = 0;
    std::vector<int32_t> ids;
    // All 64 are held at once and freed only afterwards. Freeing each one straight away would hand
    // the same slot out again, and the table would stay small.
    for (int i = 0; i < 64; ++i) ids.push_back(Buffer_CreateFromMemory(&byte, 1, false));
    for (int32_t id : ids) Buffer_Free(id);
  }
  void SetUp() override {
    bytesAtStart_ = MemoryManager_BytesInUse();
  }
  void TearDown() override {
    // The streamed errors_[0] is evaluated only when the expectation fails, so it is not reached
    // with an empty vector.
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    // Swapping with an empty vector gives up the storage as well as the strings, which clear()
    // would not do, before the byte counts are compared.
    std::vector<std::string>().swap(errors_);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytesAtStart_);
  }
  harness::ErrorCapture capture_;
  // Refers to the list inside capture_, so capture_ has to stay declared before it.
  std::vector<std::string>& errors_ = capture_.Fatal();

 private:
  int64_t bytesAtStart_ = 0;
};

// Passes a real whatever the buffer type, which leaves the conversion to Write. Returns the
// write's status.
int32_t WriteNumber(IBuffer& b, int32_t type, double d) {
  RValue v = RValue_MakeReal(d);
  return b.Write(type, &v);
}

// Reads at the current position and widens the result to a double. A 64-bit integer arrives in v64
// and other numbers in val, so the kind decides which field is taken, and this happens before the
// value is released.
double ReadNumber(IBuffer& b, int32_t type, int32_t* status = nullptr) {
  RValue v = RValue_MakeUndefined();
  int32_t s = b.Read(type, &v);
  if (status) *status = s;
  double d = v.Kind() == KIND_INT64 ? (double)v.v64 : v.val;
  RValue_Release(&v);
  return d;
}

TEST_F(BufferTest, CreationNormalisesTheAlignment) {
  // The expected values match keeping the request's low nine bits and rounding up to a power of
  // two. 600 leaves 88 and gives 128, while 512 and 1024 leave 0 and give 1.
  struct Case {
    int32_t requested, alignment;
  } cases[] = {{0, 1}, {1, 1}, {3, 4}, {4, 4}, {8, 8}, {100, 128}, {511, 512}, {512, 1}, {600, 128}, {1024, 1}};
  for (const Case& c : cases) {
    Buffer_Standard b(10, BUFFER_FIXED, c.requested);
    EXPECT_EQ(b.alignment, c.alignment) << c.requested;
    EXPECT_EQ((uintptr_t)b.data % (uintptr_t)c.alignment, 0u);
    // A new fixed buffer counts all its zeroed bytes as used, not just those written later.
    EXPECT_EQ(b.usedSize, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.data[i], 0);
  }
}

TEST_F(BufferTest, TypedValuesRoundTrip) {
  // Values too large for their type keep their low bytes: 300 - 256 = 44 and 70000 - 65536 = 4464.
  // A bool is stored as 0 or 1, so 5 reads back as 1. The other values fit their types exactly.
  struct Case {
    int32_t type;
    double written, read;
    int32_t bytes;
  } cases[] = {
      {BUFFER_U8, 300, 44, 1},          {BUFFER_S8, -3, -3, 1},
      {BUFFER_U16, 70000, 4464, 2},     {BUFFER_S16, -2, -2, 2},
      {BUFFER_U32, 4294967295.0, 4294967295.0, 4},
      {BUFFER_S32, -100000, -100000, 4},
      {BUFFER_F32, 0.5, 0.5, 4},        {BUFFER_F64, 1.0 / 3, 1.0 / 3, 8},
      {BUFFER_BOOL, 5, 1, 1},           {BUFFER_U64, 1099511627776.0, 1099511627776.0, 8},
  };
  for (const Case& c : cases) {
    Buffer_Standard b(16, BUFFER_FIXED, 1);
    EXPECT_EQ(WriteNumber(b, c.type, c.written), BUFFER_OK) << c.type;
    EXPECT_EQ(b.position, c.bytes) << c.type;
    b.Seek(0, 0);
    EXPECT_EQ(ReadNumber(b, c.type), c.read) << c.type;
    RValue peeked = RValue_MakeUndefined();
    // Peek is given its offset directly and has to agree with the sequential read of the same
    // bytes.
    b.Peek(0, c.type, &peeked);
    EXPECT_EQ(peeked.Kind() == KIND_INT64 ? (double)peeked.v64 : peeked.val, c.read) << c.type;
  }
  // Little-endian storage.
  Buffer_Standard b(4, BUFFER_FIXED, 1);
  WriteNumber(b, BUFFER_S32, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST_F(BufferTest, U64ReadsBackAsA64BitInteger) {
  Buffer_Standard b(8, BUFFER_FIXED, 1);
  // The low half comes first. The combined value needs 57 bits, more than a double can hold
  // exactly, so it is compared through v64 and not through ReadNumber.
  EXPECT_EQ(b.WriteU64(0x89ABCDEFu, 0x01234567u), BUFFER_OK);
  b.Seek(0, 0);
  RValue v = RValue_MakeUndefined();
  EXPECT_EQ(b.Read(BUFFER_U64, &v), BUFFER_OK);
  EXPECT_EQ(v.Kind(), KIND_INT64);
  EXPECT_EQ(v.v64, 0x0123456789ABCDEFLL);
}

TEST_F(BufferTest, BoolByteReadsAsItsValue) {
  Buffer_Standard b(2, BUFFER_FIXED, 1);
  // The byte is set directly because a typed write would turn 7 into 1. Reading does not reduce it
  // to 0 or 1.
  b.data[0] = 7;
  EXPECT_EQ(ReadNumber(b, BUFFER_BOOL), 7);
  RValue t = RValue_MakeBool(true);
  EXPECT_EQ(b.Write(BUFFER_BOOL, &t), BUFFER_OK);
  EXPECT_EQ(b.data[1], 1);
}

TEST_F(BufferTest, TypedAccessIsAligned) {
  Buffer_Standard b(16, BUFFER_FIXED, 4);
  b.data[1] = b.data[2] = b.data[3] = 0xEE;
  WriteNumber(b, BUFFER_U8, 1);
  // The position is 1 after the byte, so the write first moves up to 4, the next multiple of the
  // alignment, and ends at 8.
  WriteNumber(b, BUFFER_U32, 2);
  EXPECT_EQ(b.position, 8);
  EXPECT_EQ(b.data[4], 2);
  EXPECT_EQ(b.data[1], 0xEE);  // padding is left as it was
  // Reads are aligned in the same way: from 1 the read moves to 4 and finds the value there.
  b.Seek(0, 1);
  EXPECT_EQ(ReadNumber(b, BUFFER_U32), 2);
}

TEST_F(BufferTest, WrapBufferKeepsTheAlignmentGridAcrossTurns) {
  Buffer_Standard b(10, BUFFER_WRAP, 4);
  std::vector<int32_t> positions;
  for (int i = 0; i < 5; ++i) {
    WriteNumber(b, BUFFER_U8, i);
    // The position is already past the byte just written, so one is subtracted to get where it
    // went.
    positions.push_back(b.position - 1);
  }
  // 0, 4, 8, then around: the grid continues at 12 = position 2, then 6.
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 4, 8, 2, 6}));
  // The size 10 is not a multiple of 4. After one turn the aligned positions are therefore those
  // that leave 2 when divided by 4, and phase holds that 2.
  EXPECT_EQ(b.phase, 2);
}

TEST_F(BufferTest, WrapWriteRunsAroundTheEnd) {
  Buffer_Standard b(6, BUFFER_WRAP, 1);
  b.Seek(0, 4);
  // Bytes 1 and 2 fill positions 4 and 5, and 3 and 4 go on at 0 and 1. The position ends at (4 +
  // 4) mod 6 = 2.
  WriteNumber(b, BUFFER_U32, 0x04030201);
  EXPECT_EQ(b.position, 2);
  EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + 6), (std::vector<uint8_t>{3, 4, 0, 0, 1, 2}));
  b.Seek(0, 4);
  EXPECT_EQ(ReadNumber(b, BUFFER_U32), 0x04030201);
  RValue peeked = RValue_MakeUndefined();
  b.Peek(10, BUFFER_U32, &peeked);  // 10 mod 6 = 4
  EXPECT_EQ(peeked.val, 0x04030201);
}

TEST_F(BufferTest, GrowBufferDoublesAndTracksTheUsedSize) {
  Buffer_Standard b(1, BUFFER_GROW, 1);
  EXPECT_EQ(WriteNumber(b, BUFFER_U32, 9), BUFFER_OK);
  // Doubling from 1 goes through 2 to 4, the first size that holds the four bytes.
  EXPECT_EQ(b.size, 4);
  EXPECT_EQ(b.WriteString("abc"), BUFFER_OK);
  // The text and its terminator take bytes 4 to 7, so one doubling is enough and the buffer is
  // exactly full.
  EXPECT_EQ(b.size, 8);
  EXPECT_EQ(b.usedSize, 8);
  b.Seek(0, 4);
  char* text = b.ReadString();
  EXPECT_STREQ(text, "abc");
  // ReadString returns a block that the caller has to free.
  MM_Free(text);
}

TEST_F(BufferTest, FixedBufferRefusesWhatDoesNotFit) {
  Buffer_Standard b(3, BUFFER_FIXED, 1);
  b.data[0] = 9;
  // A write that does not fit is refused whole: no leading bytes are stored and the position stays
  // put.
  EXPECT_EQ(WriteNumber(b, BUFFER_U32, 0x01010101), BUFFER_NO_ROOM);
  EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + 3), (std::vector<uint8_t>{9, 0, 0}));
  EXPECT_EQ(b.position, 0);

  // Seeking past the end is accepted; the next write there fails.
  Buffer_Standard ten(10, BUFFER_FIXED, 1);
  EXPECT_EQ(ten.Seek(0, 1000), 1000);
  EXPECT_EQ(WriteNumber(ten, BUFFER_U8, 1), BUFFER_NO_ROOM);
}

TEST_F(BufferTest, ReadsPastTheEndAndRefusedTypes) {
  Buffer_Standard b(4, BUFFER_FIXED, 1);
  int32_t status = 0;
  b.Seek(0, 2);
  // The read would need bytes 2 to 5 of a 4-byte buffer. It yields -3 as the value, reports the
  // same status as a refused type, and leaves the position alone.
  EXPECT_EQ(ReadNumber(b, BUFFER_U32, &status), -3);
  EXPECT_EQ(status, BUFFER_BAD_TYPE);
  EXPECT_EQ(b.position, 2);
  b.Seek(0, 4);
  EXPECT_EQ(ReadNumber(b, BUFFER_U8, &status), -3);
  EXPECT_EQ(status, BUFFER_BAD_TYPE);

  b.Seek(0, 0);
  EXPECT_EQ(ReadNumber(b, BUFFER_F16, &status), 0);
  EXPECT_EQ(status, BUFFER_BAD_TYPE);
  EXPECT_EQ(b.position, 2);  // the half float still moved the position
  EXPECT_EQ(WriteNumber(b, BUFFER_F16, 1), BUFFER_BAD_TYPE);
  EXPECT_EQ(WriteNumber(b, 99, 1), BUFFER_BAD_TYPE);
  // An unknown type gives 0 and not -3, so a caller has to look at the status to tell this from a
  // stored zero.
  EXPECT_EQ(ReadNumber(b, 99, &status), 0);
  EXPECT_EQ(status, BUFFER_BAD_TYPE);
}

TEST_F(BufferTest, Seek) {
  // Base 0 counts from the start, 1 from the current position and 2 back from the end, so offset 3
  // gives 10 - 3 = 7. Results below 0 become 0. From the end, -4 would give 14 and is held at 10,
  // yet a relative seek may pass the end (1 + 30 = 31). An unknown base such as 9 leaves the
  // position at 5. A wrapping buffer reduces by its size: 1 - 3 = -2 becomes 8, and 8 + 25 = 33
  // becomes 3.
  struct Case {
    int32_t kind, start, base, offset, expected;
  } cases[] = {
      {BUFFER_FIXED, 1, 1, -3, 0},   {BUFFER_FIXED, 1, 1, 30, 31}, {BUFFER_FIXED, 5, 0, -2, 0},
      {BUFFER_FIXED, 5, 2, 3, 7},    {BUFFER_FIXED, 5, 2, 50, 0},  {BUFFER_FIXED, 5, 2, -4, 10},
      {BUFFER_FIXED, 5, 9, 3, 5},    {BUFFER_WRAP, 1, 1, -3, 8},   {BUFFER_WRAP, 8, 1, 25, 3},
  };
  for (const Case& c : cases) {
    Buffer_Standard b(10, c.kind, 1);
    b.position = c.start;
    EXPECT_EQ(b.Seek(c.base, c.offset), c.expected) << c.kind << " " << c.start << " " << c.base << " " << c.offset;
    EXPECT_EQ(b.position, c.expected);
  }
}

TEST_F(BufferTest, StringsStopAtTheUsedSize) {
  Buffer_Standard b(8, BUFFER_FIXED, 1);
  std::memcpy(b.data, "abcdefgh", 8);
  char* text = b.ReadString();  // no terminator: the text runs to the used size
  EXPECT_STREQ(text, "abcdefgh");
  MM_Free(text);
  // The position moves past a terminator even though none was there: eight characters plus one,
  // which is beyond the buffer's end.
  EXPECT_EQ(b.position, 9);

  Buffer_Standard nullText(4, BUFFER_FIXED, 1);
  // A null text is not an error: it is stored as the single byte 4 followed by a terminator.
  EXPECT_EQ(nullText.WriteString(nullptr), BUFFER_OK);
  EXPECT_EQ(nullText.data[0], 4);
  EXPECT_EQ(nullText.data[1], 0);
  EXPECT_EQ(nullText.scratch.Kind(), KIND_UNDEFINED);
}

TEST_F(BufferTest, RawBytes) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  // The alignment of 8 has no effect on raw access: the write below starts at 1, where the seek
  // left it.
  Buffer_Standard fixed(4, BUFFER_FIXED, 8);
  fixed.Seek(0, 1);
  EXPECT_EQ(fixed.WriteBytes(bytes, 1, 6), 3);  // what fits
  EXPECT_EQ(fixed.position, 4);
  EXPECT_EQ(fixed.WriteBytes(bytes, 1, 1), 0);
  uint8_t out[8] = {0};
  fixed.Seek(0, 0);
  // Two times four asks for eight bytes and only four exist. The result counts bytes, not
  // elements.
  EXPECT_EQ(fixed.ReadBytes(out, 2, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 2, 3}));

  Buffer_Standard grow(2, BUFFER_GROW, 1);
  // Cleared by hand so that the used size checked below comes from the write alone: 1 + 6 = 7.
  grow.usedSize = 0;
  grow.Seek(0, 1);
  EXPECT_EQ(grow.WriteBytes(bytes, 2, 3), 6);
  EXPECT_EQ(grow.size, 7);  // exactly what the write needs
  EXPECT_EQ(grow.usedSize, 7);

  Buffer_Standard wrap(4, BUFFER_WRAP, 1);
  wrap.Seek(0, 3);
  // Byte 1 lands at position 3, then 2 and 3 at 0 and 1, which leaves the position at (3 + 3) mod
  // 4 = 2.
  EXPECT_EQ(wrap.WriteBytes(bytes, 1, 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(wrap.data, wrap.data + 4), (std::vector<uint8_t>{2, 3, 0, 1}));
  EXPECT_EQ(wrap.position, 2);
  wrap.Seek(0, 3);
  EXPECT_EQ(wrap.ReadBytes(out, 1, 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(BufferTest, CopyBetweenBuffers) {
  Buffer_Standard source(6, BUFFER_FIXED, 1);
  for (int i = 0; i < 6; ++i) source.data[i] = (uint8_t)(i + 1);

  Buffer_Standard fixed(4, BUFFER_FIXED, 1);
  // The arguments are source offset, length, destination and destination offset. The result is the
  // position after the last byte written, or -1 when nothing can be copied, as with the offset at
  // the very end below.
  EXPECT_EQ(source.Copy(1, 10, &fixed, 2), 4);  // cut at the destination's end
  EXPECT_EQ(std::vector<uint8_t>(fixed.data, fixed.data + 4), (std::vector<uint8_t>{0, 0, 2, 3}));
  EXPECT_EQ(source.Copy(0, 1, &fixed, 4), -1);

  Buffer_Standard grow(2, BUFFER_GROW, 1);
  // A length of -1 takes the whole source. The copy ends at 3 + 6 = 9, and the destination grows
  // to exactly that.
  EXPECT_EQ(source.Copy(0, -1, &grow, 3), 9);
  EXPECT_EQ(grow.size, 9);
  EXPECT_EQ(grow.data[8], 6);

  Buffer_Standard wrap(4, BUFFER_WRAP, 1);
  // Six bytes go around a ring of four, so 5 and 6 overwrite 1 and 2 at positions 3 and 0. The end
  // is (3 + 6) mod 4 = 1.
  EXPECT_EQ(source.Copy(0, 6, &wrap, 3), 1);
  EXPECT_EQ(std::vector<uint8_t>(wrap.data, wrap.data + 4), (std::vector<uint8_t>{6, 3, 4, 5}));

  // A wrapping source runs around its end.
  Buffer_Standard ring(4, BUFFER_WRAP, 1);
  for (int i = 0; i < 4; ++i) ring.data[i] = (uint8_t)(10 + i);
  Buffer_Standard into(6, BUFFER_FIXED, 1);
  EXPECT_EQ(ring.Copy(3, 3, &into, 0), 3);
  EXPECT_EQ(std::vector<uint8_t>(into.data, into.data + 3), (std::vector<uint8_t>{13, 10, 11}));

  // Into itself, growing.
  Buffer_Standard self(3, BUFFER_GROW, 1);
  for (int i = 0; i < 3; ++i) self.data[i] = (uint8_t)(i + 1);
  // The ranges overlap at byte 2. Copying forwards byte by byte would overwrite the 3 before it
  // was read and end in 1, so the source has to be preserved while the buffer grows.
  EXPECT_EQ(self.Copy(0, 3, &self, 2), 5);
  EXPECT_EQ(std::vector<uint8_t>(self.data, self.data + 5), (std::vector<uint8_t>{1, 2, 1, 2, 3}));
}

// The same rules between plain blocks, which never grow.
TEST_F(BufferTest, CopyBetweenPlainBlocks) {
  uint8_t source[6] = {1, 2, 3, 4, 5, 6};
  uint8_t dest[4] = {0, 0, 0, 0};
  // The first flag makes the destination wrap, which gives the same bytes and end position as the
  // copy into the wrapping buffer above.
  EXPECT_EQ(Buffer_CopyMemoryWrapped(dest, 4, source, 6, 0, 6, 3, true, false), 1);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{6, 3, 4, 5}));
  uint8_t fixed[4] = {0, 0, 0, 0};
  // From offset 4, -1 means the remaining two bytes. They fill positions 1 and 2, so the end is 3.
  EXPECT_EQ(Buffer_CopyMemoryWrapped(fixed, 4, source, 6, 4, -1, 1, false, false), 3);
  EXPECT_EQ(std::vector<uint8_t>(fixed, fixed + 4), (std::vector<uint8_t>{0, 5, 6, 0}));
  EXPECT_EQ(Buffer_CopyMemoryWrapped(fixed, 4, source, 6, 0, 2, 4, false, false), -1);
  EXPECT_EQ(Buffer_CopyMemoryWrapped(nullptr, 4, source, 6, 0, 2, 0, false, false), -1);
}

TEST_F(BufferTest, ResizeKeepsTheContents) {
  Buffer_Standard b(4, BUFFER_FIXED, 4);
  WriteNumber(b, BUFFER_U32, 0x11223344);
  // Shrinking cuts the used size to 2 and takes the position, 4 after the write, back to 0.
  b.Resize(2);
  EXPECT_EQ(b.size, 2);
  EXPECT_EQ(b.position, 0);
  EXPECT_EQ(b.usedSize, 2);
  b.Resize(8);
  EXPECT_EQ(b.data[0], 0x44);
  EXPECT_EQ(b.data[1], 0x33);
  // This byte held 0x22 before the shrink. Growing again gives cleared bytes and does not bring
  // the old contents back.
  EXPECT_EQ(b.data[2], 0);
}

TEST_F(BufferTest, TableOverCallerMemory) {
  uint8_t packet[4] = {1, 0, 0, 0};
  int32_t id = Buffer_CreateFromMemory(packet, 4, false);
  IBuffer* b = Buffer_Get(id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, BUFFER_FIXED);
  EXPECT_EQ(b->alignment, 1);
  // The buffer works directly on the caller's bytes, so packet has to outlive it.
  EXPECT_EQ(b->data, packet);
  EXPECT_EQ(ReadNumber(*b, BUFFER_S32), 1);

  void* owned = MM_Alloc(16);
  // Passing true hands the block over, so it must come from MM_Alloc and must not be freed here as
  // well.
  int32_t second = Buffer_CreateFromMemory(owned, 16, true);
  EXPECT_NE(second, id);
  Buffer_Free(id);
  EXPECT_EQ(Buffer_Get(id), nullptr);
  EXPECT_EQ(Buffer_CreateFromMemory(packet, 4, false), id);  // the lowest free slot again
  Buffer_Free(id);
  Buffer_Free(second);  // frees the owned block
  EXPECT_EQ(Buffer_Get(-1), nullptr);
  EXPECT_EQ(Buffer_Get(1 << 20), nullptr);
  Buffer_Free(12345);  // no buffer: nothing happens
}

TEST_F(BufferTest, TableGrowsPastItsFirstSlots) {
  uint8_t byte = 0;
  std::vector<int32_t> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(Buffer_CreateFromMemory(&byte, 1, false));
  // Lookups start only after the last creation, so an id that lost its buffer while later ones
  // were added would show up.
  for (int i = 0; i < 40; ++i) EXPECT_NE(Buffer_Get(ids[i]), nullptr);
  for (int32_t id : ids) Buffer_Free(id);
}

}  // namespace
