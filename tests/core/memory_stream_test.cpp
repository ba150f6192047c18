/*
 * Exercises a growable byte stream and the length-prefixed zlib blocks built on it. The basic
 * tests write values, move the position back and read them again, since reading and writing share
 * one position. The compression tests send a block through both directions, swap data with zlib
 * itself, and then feed in damaged blocks that must come back as null. Streams and texts returned
 * as pointers belong to the test, which releases them with delete or MM_Free. The last test loads
 * files through a fixture with game and save folders.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/memory_stream.h"
#include "save_area_fixture.h"

namespace {

// A fixed starting value makes the bytes the same on every run. Every seventh byte comes from the
// generator and the rest repeat a 0 to 63 ramp.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = (uint8_t)((i % 7 == 0) ? (x >> 16) : (i & 0x3F));  // partly compressible
  }
  return v;
}

// The caller deletes the result. Growth leaves spare room that GetSize counts, so the size is cut
// back to the write position before rewinding.
CStream* StreamOf(const std::vector<uint8_t>& bytes) {
  auto* s = new CStream(0);
  s->WriteBuffer(bytes.data(), (int32_t)bytes.size());
  s->m_size = s->m_position;  // exactly these bytes
  s->SetPosition(0);
  return s;
}

}  // namespace

TEST(CStreamBasics, GrowthDoublesAndKeepsZeroes) {
  CStream s(0);
  s.WriteInteger(1);
  EXPECT_EQ(s.GetSize(), 4);
  s.WriteInteger(2);
  EXPECT_EQ(s.GetSize(), 8);
  // The ninth byte doesn't fit in 8, so the room doubles to 16. GetSize reports that room, not the
  // 9 bytes written.
  s.WriteBuffer("x", 1);
  EXPECT_EQ(s.GetSize(), 16);
  for (int i = 9; i < 16; ++i) EXPECT_EQ(s.GetMemory()[i], 0);
  EXPECT_EQ(s.WriteBuffer("x", 0), 0);
  EXPECT_EQ(s.WriteBuffer(nullptr, 3), 0);
}

TEST(CStreamBasics, ValuesRoundTripLittleEndian) {
  CStream s(0);
  s.WriteInteger(-2);
  s.WriteInt64(0x0102030405060708LL);
  s.WriteReal(3.5);
  s.WriteBoolean(1);
  s.WriteBoolean(2);  // only exactly 1 is true
  s.WriteString("hello");
  s.WriteString(nullptr);
  const uint8_t* m = s.GetMemory();
  // -2 is stored as FE FF FF FF in bytes 0 to 3. The 64-bit value fills bytes 4 to 11, lowest byte
  // first, so 08 is at 4 and 01 at 11.
  EXPECT_EQ(m[0], 0xFE);
  EXPECT_EQ(m[4], 0x08);
  EXPECT_EQ(m[11], 0x01);

  s.SetPosition(0);
  EXPECT_EQ(s.ReadInteger(), -2);
  EXPECT_EQ(s.ReadInt64(), 0x0102030405060708LL);
  EXPECT_EQ(s.ReadReal(), 3.5);
  EXPECT_TRUE(s.ReadBoolean());
  EXPECT_FALSE(s.ReadBoolean());
  char* text = nullptr;
  EXPECT_EQ(s.ReadString(&text), 5);
  EXPECT_STREQ(text, "hello");
  MM_Free(text);
  EXPECT_EQ(s.ReadString(&text), 0);
  EXPECT_EQ(text, nullptr);
}

TEST(CStreamBasics, ReadsAtOrPastTheEndMoveNothing) {
  uint8_t bytes[6] = {5, 0, 0, 0, 'a', 'b'};
  CStream s(0);
  s.Attach(bytes, 6);
  // The array is on the stack, so the stream must be marked as not owning it.
  s.m_borrowed = true;
  char* text = nullptr;
  // A length of 5 with only 2 bytes left: the text takes what is there.
  EXPECT_EQ(s.ReadString(&text), 2);
  EXPECT_STREQ(text, "ab");
  MM_Free(text);
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.ReadInt64(), 0);
  EXPECT_EQ(s.GetPosition(), 6);

  s.SetPosition(3);  // fewer than 4 bytes left
  // A read of a whole integer is all or nothing: with 3 bytes left it gives 0 and the position
  // stays.
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.GetPosition(), 3);
  s.SetPosition(-5);  // a position before the start reads nothing
  EXPECT_EQ(s.ReadInteger(), 0);
  char out[4];
  EXPECT_EQ(s.ReadBuffer(out, 4), 0);

  // Origin 2 counts from the end (6 - 4 = 2) and origin 1 from the current position (2 + 1 = 3).
  // An unknown origin leaves the position alone and returns it.
  EXPECT_EQ(s.Seek(-4, 2), 2);
  EXPECT_EQ(s.Seek(1, 1), 3);
  EXPECT_EQ(s.Seek(0, 7), 3);

  // Damaged length 0xFFFFFFFF: never a 4 GB block, never past the data.
  uint8_t damaged[6] = {0xFF, 0xFF, 0xFF, 0xFF, 'z', 'q'};
  CStream d(0);
  d.Attach(damaged, 6);
  d.m_borrowed = true;
  text = d.ReadNewString();
  EXPECT_STREQ(text, "zq");
  MM_Free(text);
}

TEST(CStreamBasics, WritingIntoBorrowedDataTakesACopyWhenItGrows) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  CStream s(0);
  s.Attach(bytes, 4);
  s.m_borrowed = true;
  s.SetPosition(4);
  // Four more bytes at position 4 need room for 8, so the stream moves to memory of its own,
  // carries the old bytes over and drops the borrowed mark.
  s.WriteInteger(9);
  EXPECT_FALSE(s.m_borrowed);
  EXPECT_NE(s.GetMemory(), bytes);
  EXPECT_EQ(s.GetMemory()[0], 1);
  EXPECT_EQ(s.GetMemory()[4], 9);
}

TEST(CStreamBasics, CopyFromAndReadStream) {
  CStream src(0);
  src.WriteInteger(3);
  src.WriteBuffer("abcdef", 6);
  src.SetPosition(0);
  // ReadStream takes the length 3 first and then that many bytes, so the source ends at 4 + 3 = 7.
  CStream* inner = src.ReadStream();
  EXPECT_EQ(inner->GetSize(), 3);
  EXPECT_EQ(std::string((char*)inner->GetMemory(), 3), "abc");
  EXPECT_EQ(src.GetPosition(), 7);
  delete inner;

  CStream borrowed(0);
  // With true the new stream points into the source's memory, so src has to outlive it.
  EXPECT_EQ(borrowed.CopyFrom(&src, 100, true), src.GetSize() - 7);  // never past the source
  EXPECT_TRUE(borrowed.m_borrowed);
  EXPECT_EQ(borrowed.GetMemory(), src.GetMemory() + 7);

  CStream whole(0);
  src.SetPosition(2);
  // A count of 0 means the whole source from its start, whatever its position was, and leaves the
  // source at its end.
  EXPECT_EQ(whole.CopyFrom(&src, 0, false), src.GetSize());
  EXPECT_EQ(src.GetPosition(), src.GetSize());
}

TEST(CStreamBasics, HexTextBothWays) {
  CStream s(0);
  const uint8_t bytes[3] = {0x00, 0xAB, 0x10};
  s.WriteBuffer(bytes, 3);
  char* hex = nullptr;
  s.ToHexString(&hex);
  EXPECT_STREQ(hex, "00AB10");
  MM_Free(hex);

  CStream back(0);
  back.FromHexString("00ab10");
  EXPECT_EQ(back.GetSize(), 3);
  EXPECT_EQ(back.GetPosition(), 0);
  EXPECT_EQ(std::memcmp(back.GetMemory(), bytes, 3), 0);
  back.FromHexString("");  // changes nothing
  EXPECT_EQ(back.GetSize(), 3);
  // Pairs are taken from the front: "0g" is dropped whole, "12" gives 0x12, and the lone "F" has
  // no partner.
  back.FromHexString("0g12F");  // the bad pair and the odd last digit are skipped
  EXPECT_EQ(back.GetSize(), 1);
  EXPECT_EQ(back.GetMemory()[0], 0x12);

  CStream empty(0);
  // hex still holds the freed pointer here, so the null check proves that the call overwrites it.
  EXPECT_EQ(empty.ToHexString(&hex), 0);
  EXPECT_EQ(hex, nullptr);
}

TEST(Compression, RoundTripsOfManySizes) {
  for (size_t n : {0, 1, 100, 16383, 16384, 16385, 100000, 300001}) {
    std::vector<uint8_t> data = Pattern(n);
    CStream* src = StreamOf(data);
    // Compression must take all the bytes even from position 5, and put that position back
    // afterwards.
    src->SetPosition(5 < n ? 5 : 0);
    CStream dst(0);
    dst.WriteInteger(77);  // the block goes after what is there
    ZCompressStream(&dst, src);
    EXPECT_EQ(src->GetPosition(), 5 < n ? 5 : 0);
    dst.SetPosition(0);
    EXPECT_EQ(dst.ReadInteger(), 77);
    CStream* out = ZDecompressStream(&dst);
    ASSERT_NE(out, nullptr) << n;
    EXPECT_EQ(out->GetPosition(), 0);
    ASSERT_EQ((size_t)out->GetSize(), n);
    // An empty stream may have no memory, and memcmp must not be given a null pointer.
    if (n) {
      EXPECT_EQ(std::memcmp(out->GetMemory(), data.data(), n), 0);
    }
    delete out;
    delete src;
  }
}

TEST(Compression, InflatesZlibsOwnOutput) {
  std::vector<uint8_t> data = Pattern(70000);
  uLongf packedSize = compressBound(data.size());
  std::vector<uint8_t> packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, data.data(), data.size(), 9), Z_OK);

  CStream block(0);
  // The length word counts the three padding bytes too; inflating stops where the zlib data ends.
  block.WriteInteger((int32_t)packedSize + 3);
  block.WriteBuffer(packed.data(), (int32_t)packedSize);
  block.WriteBuffer("\0\0\0", 3);  // zero bytes after the zlib data are allowed
  block.SetPosition(0);
  CStream* out = ZDecompressStream(&block);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ((size_t)out->GetSize(), data.size());
  EXPECT_EQ(std::memcmp(out->GetMemory(), data.data(), data.size()), 0);
  delete out;

  // And our blocks are plain zlib streams that zlib's own uncompress reads.
  CStream* src = StreamOf(data);
  CStream dst(0);
  ZCompressStream(&dst, src);
  uint32_t len = 0;
  // The block starts with a four-byte length, so the zlib data begins at offset 4.
  std::memcpy(&len, dst.GetMemory(), 4);
  std::vector<uint8_t> back(data.size());
  uLongf backSize = back.size();
  ASSERT_EQ(uncompress(back.data(), &backSize, dst.GetMemory() + 4, len), Z_OK);
  EXPECT_EQ(back, data);
  delete src;
}

TEST(Compression, DamagedBlocksGiveNull) {
  std::vector<uint8_t> data = Pattern(5000);
  uLongf packedSize = compressBound(data.size());
  std::vector<uint8_t> packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, data.data(), data.size(), 6), Z_OK);

  // Cut short: the length says so, or the length claims more than there is.
  for (int32_t claimed : {(int32_t)packedSize / 2, (int32_t)packedSize + 1000}) {
    CStream block(0);
    block.WriteInteger(claimed);
    block.WriteBuffer(packed.data(), (int32_t)packedSize / 2);
    // Without this cut, spare room from growth would count as data and could satisfy the larger
    // claim.
    block.m_size = block.m_position;
    block.SetPosition(0);
    EXPECT_EQ(ZDecompressStream(&block), nullptr) << claimed;
  }
  // Not zlib data at all.
  CStream junk(0);
  // The first byte, 'g', is 0x67; its low four bits are 7, where a zlib header needs 8 for
  // deflate.
  junk.WriteInteger(8);
  junk.WriteBuffer("garbage!", 8);
  junk.SetPosition(0);
  EXPECT_EQ(ZDecompressStream(&junk), nullptr);
  // A zlib stream that asks for a preset dictionary.
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
  // The dictionary has to be set before the first deflate call, so that the header is marked as
  // needing it. Inflating then can't go on without the same dictionary.
  ASSERT_EQ(deflateSetDictionary(&zs, (const Bytef*)"dictionary", 10), Z_OK);
  uint8_t out[256];
  zs.next_in = (Bytef*)"dictionary words";
  zs.avail_in = 16;
  zs.next_out = out;
  zs.avail_out = sizeof out;
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  int32_t n = (int32_t)(sizeof out - zs.avail_out);
  deflateEnd(&zs);
  CStream dict(0);
  dict.WriteInteger(n);
  dict.WriteBuffer(out, n);
  dict.SetPosition(0);
  EXPECT_EQ(ZDecompressStream(&dict), nullptr);
}

TEST(Compression, ALengthWordBeyondTheDataIsRefusedEvenWhenTheZlibDataIsWhole) {
  std::vector<uint8_t> data = Pattern(3000);
  CStream* src = StreamOf(data);
  CStream dst(0);
  ZCompressStream(&dst, src);
  delete src;
  uint32_t len = 0;
  std::memcpy(&len, dst.GetMemory(), 4);
  // The whole zlib stream is there; only the length word lies, by one byte
  // and by far.
  for (uint32_t claimed : {len + 1, len + 100000, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    CStream block(0);
    // The cast keeps the bits, so 0xFFFFFFFF is written as -1.
    block.WriteInteger((int32_t)claimed);
    block.WriteBuffer(dst.GetMemory() + 4, (int32_t)len);
    block.m_size = block.m_position;
    block.SetPosition(0);
    EXPECT_EQ(ZDecompressStream(&block), nullptr) << claimed;
    // A refused block still uses up the stream: the position ends at the end of the data.
    EXPECT_EQ(block.GetPosition(), block.GetSize()) << claimed;
  }
}

TEST(Compression, AZeroLengthBlockInflatesToNothing) {
  CStream block(0);
  block.WriteInteger(0);
  block.WriteBuffer("not part of the block", 21);
  block.SetPosition(0);
  CStream* out = ZDecompressStream(&block);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetSize(), 0);
  // An empty block is a valid result, not null, and reading moves past the length word alone.
  EXPECT_EQ(block.GetPosition(), 4);
  delete out;
}

using StreamFiles = SaveAreaFixture;

TEST_F(StreamFiles, LoadFromFilePrefersTheSaveArea) {
  WriteFile(game + "/blob.bin", "GAME-DATA");
  CStream s(0);
  // Offset 5 skips "GAME-", leaving the four bytes "DATA".
  s.LoadFromFile("blob.bin", 5);
  ASSERT_EQ(s.GetSize(), 4);
  EXPECT_EQ(std::string((char*)s.GetMemory(), 4), "DATA");
  WriteFile(save + "/blob.bin", "SAVE");
  s.LoadFromFile("blob.bin", 0);
  EXPECT_EQ(std::string((char*)s.GetMemory(), (size_t)s.GetSize()), "SAVE");
  s.LoadFromFile("blob.bin", 50);  // past the end
  EXPECT_EQ(s.GetSize(), 0);
  // A failed load leaves an empty stream without memory, not the contents of an earlier load.
  s.LoadFromFile("missing.bin", 0);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetMemory(), nullptr);
}
