/*
 * Checks growable text buffers through their public text, capacity and length fields. The typed
 * tests run the same contract against both buffer kinds: a zero state with no block, growth with a
 * terminator after the text, and reserved room that the caller fills. The last two tests cover
 * formatted appends, which only one kind is tested for here.
 */
#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

template <typename Buffer>
class TextBufferTest : public testing::Test {};
using BufferKinds = testing::Types<CTextBuilder, CStringBuffer>;
TYPED_TEST_SUITE(TextBufferTest, BufferKinds);

TYPED_TEST(TextBufferTest, FreshBufferIsZero) {
  TypeParam b;
  EXPECT_EQ(b.text, nullptr);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.length, 0);
  b.Append(nullptr);
  EXPECT_EQ(b.text, nullptr);
}

TYPED_TEST(TextBufferTest, AppendsManyPiecesAndKeepsThemAll) {
  TypeParam b;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const char letter[2] = {(char)('a' + i % 26), 0};
    b.Append(letter);
    expected += letter;
    // Strictly less, so the index read on the next line, the terminator's, lies inside the block.
    ASSERT_LT(b.length, b.capacity);
    ASSERT_EQ(b.text[b.length], 0);
  }
  EXPECT_EQ(b.length, 100);
  EXPECT_EQ(std::string(b.text), expected);
}

TYPED_TEST(TextBufferTest, GrowsByHalfAndNeverShrinks) {
  TypeParam b;
  b.Append("0123456789");  // 11 bytes asked from nothing: 1.5 × 11
  // 16.5 is cut to 16, and below 28.5 to 28.
  EXPECT_EQ(b.capacity, 16);
  b.Append("abcdefgh");  // 9 more asked: max(1.5 × 16, 1.5 × (9 + 10))
  EXPECT_EQ(b.capacity, 28);
  EXPECT_STREQ(b.text, "0123456789abcdefgh");
  const int32_t before = b.capacity;
  // Emptying by hand keeps the block, so the next append starts again at its first byte.
  b.length = 0;
  b.Append("x");
  EXPECT_EQ(b.capacity, before);
  b.Free();
  EXPECT_EQ(b.text, nullptr);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.length, 0);
}

TYPED_TEST(TextBufferTest, ReserveGivesRoomForTheRequestAndTheTerminator) {
  // Small requests on an empty buffer, where half again the request is not
  // enough, still get their room.
  for (int32_t n : {1, 2, 3, 7, 1000}) {
    SCOPED_TRACE(n);
    TypeParam b;
    b.Append("ab");
    char* w = b.Reserve(n);
    EXPECT_EQ(w, b.text + 2);
    EXPECT_GE(b.capacity - b.length - 1, n);
    std::memset(w, 'z', (size_t)n);
    w[n] = 0;
    // Reserve only hands out the write position; the caller stores the terminator and advances the
    // length.
    b.length += n;
    EXPECT_EQ(std::string(b.text), "ab" + std::string((size_t)n, 'z'));
  }
  TypeParam empty;
  char* w = empty.Reserve(1);
  w[0] = 'q';
  w[1] = 0;
  EXPECT_STREQ(empty.text, "q");
}

TEST(TextBuilder, PrintfAppends) {
  CTextBuilder b;
  b.Printf("%s=%d", "x", 42);
  b.Printf(", %.2f", 1.5);
  EXPECT_STREQ(b.text, "x=42, 1.50");
  EXPECT_EQ(b.length, (int32_t)std::strlen("x=42, 1.50"));
}

TEST(TextBuilder, PrintfLongerThanTheRoomGrowsAndWritesEverything) {
  CTextBuilder b;
  b.Append("head:");
  const std::string big(5000, 'k');
  b.Printf("[%s]", big.c_str());
  EXPECT_EQ(std::string(b.text), "head:[" + big + "]");
  // 5 bytes of "head:", then 5000 letters and two brackets.
  EXPECT_EQ(b.length, 5 + 5002);
  EXPECT_LT(b.length, b.capacity);
  b.Printf("%d", 7);
  EXPECT_EQ(b.text[b.length - 1], '7');
}

}  // namespace
