/*
 * Checks the MD5, SHA-1 and Base64 routines against published test vectors. The digest helpers
 * feed a message in pieces of a chosen size and return the result as hexadecimal text, so one
 * expected string serves for any division of the input. A digest must be the same however the
 * input was split, which exercises the buffering of partial blocks. The Base64 tests fill their
 * buffers with a marker first, so that missing terminators and writes past the capacity show up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/digest.h"

namespace {

// The high half of each byte comes first, so 0xd4 becomes "d4", and small bytes keep their leading
// zero.
std::string Hex(const uint8_t* d, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

// The piece size must not be 0, or the loop would never advance. The last piece is cut to what is
// left, and an empty text makes no update call at all.
std::string MD5Of(const std::string& text, size_t piece) {
  MD5Context c;
  MD5_Init(&c);
  for (size_t i = 0; i < text.size(); i += piece)
    MD5_Update(&c, (const uint8_t*)text.data() + i, (uint32_t)std::min(piece, text.size() - i));
  MD5_Final(&c);
  return Hex(c.digest, 16);
}

// Repeating the text lets a long message be hashed without building it in memory; the context
// carries on across repetitions.
std::string SHA1Of(const std::string& text, size_t piece, size_t repeat = 1) {
  SHA1Context c;
  SHA1_Reset(&c);
  for (size_t r = 0; r < repeat; ++r)
    for (size_t i = 0; i < text.size(); i += piece)
      SHA1_Input(&c, (const uint8_t*)text.data() + i, (uint32_t)std::min(piece, text.size() - i));
  // This finishes the hash and has to come before the digest is read. Returning a word instead of
  // hex digits makes a failure show up as a mismatch in the caller.
  if (!SHA1_Result(&c)) return "corrupted";
  uint8_t d[20];
  SHA1_GetDigest(&c, d);
  return Hex(d, 20);
}

}  // namespace

TEST(MD5, Rfc1321TestSuiteInPiecesOfAnySize) {
  struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Blocks are 64 bytes, so the sizes lie around that boundary. With the 80-byte message and
  // pieces of 55, the second call first completes a block with 9 bytes and then keeps 16 for
  // later. A size of 1000 passes each message in one call.
  for (auto& c : cases)
    for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 1000}) EXPECT_EQ(MD5Of(c.text, piece), c.digest) << c.text << " " << piece;
}

TEST(SHA1, Fips180VectorsInPiecesOfAnySize) {
  const std::string abc = "abc";
  // At 56 bytes, the end marker and the 8-byte length no longer fit into the first block, so
  // padding needs a second one.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  for (size_t piece : {1, 7, 55, 56, 64, 200}) {
    EXPECT_EQ(SHA1Of(abc, piece), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SHA1Of(two, piece), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  }
  EXPECT_EQ(SHA1Of("", 1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // 1000 characters fed 1000 times give the vector of one million letters.
  EXPECT_EQ(SHA1Of(std::string(1000, 'a'), 1000, 1000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // RFC 3174 test 4: "01234567" repeated 80 times (640 bytes).
  EXPECT_EQ(SHA1Of("0123456701234567012345670123456701234567012345670123456701234567", 64, 10),
            "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

TEST(SHA1, InputAfterTheResultCorruptsTheContext) {
  SHA1Context c;
  SHA1_Reset(&c);
  SHA1_Input(&c, (const uint8_t*)"abc", 3);
  ASSERT_TRUE(SHA1_Result(&c));
  EXPECT_TRUE(SHA1_Result(&c));  // finishing twice changes nothing
  uint8_t d[20];
  SHA1_GetDigest(&c, d);
  EXPECT_EQ(Hex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  SHA1_Input(&c, (const uint8_t*)"", 0);  // nothing: still fine
  EXPECT_TRUE(SHA1_Result(&c));
  // A finished hash cannot take more data: a single byte marks the context as corrupted, and
  // asking for the result then fails.
  SHA1_Input(&c, (const uint8_t*)"d", 1);
  EXPECT_FALSE(SHA1_Result(&c));
}

TEST(Base64, Rfc4648Vectors) {
  struct {
    const char* raw;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) {
    size_t n = std::strlen(c.raw);
    char out[32];
    std::memset(out, 'X', sizeof out);
    Base64_Encode((const uint8_t*)c.raw, (uint32_t)n, out);
    EXPECT_STREQ(out, c.encoded);

    uint8_t back[32];
    std::memset(back, 'X', sizeof back);
    // Three bytes per four characters plus 4 spare, so "Zg==" gets 7 and the terminator still
    // fits.
    int32_t cap = (int32_t)(std::strlen(c.encoded) * 3 / 4 + 4);
    EXPECT_EQ(Base64_Decode(c.encoded, cap, back, true), (int32_t)n);
    EXPECT_EQ(std::string((char*)back, n), c.raw);
    EXPECT_EQ(back[n], 0);
  }
  // The bits regroup into 62, 63, 62, 63, which are '+' and '/' in turn.
  const uint8_t all[3] = {0xFB, 0xFF, 0xBF};  // the last two alphabet characters
  char out[8];
  Base64_Encode(all, 3, out);
  EXPECT_STREQ(out, "+/+/");
}

TEST(Base64, DecodingLimitsAndWhereTheDataEnds) {
  uint8_t out[16];
  std::memset(out, 'X', sizeof out);
  // Capacity 2: one byte and no terminator.
  EXPECT_EQ(Base64_Decode("Zm9v", 2, out, true), 1);
  EXPECT_EQ(out[0], 'f');
  EXPECT_EQ(out[1], 'X');

  // Padding or any character outside the alphabet, white space too, ends
  // the data; what follows it is not read.
  struct {
    const char* text;
    const char* decoded;
  } cases[] = {{"aG k=", "h"},          {"aGk=", "hi"},        {"Zm9v\r\nYmFy\n", "foo"}, {"Zm 9v\tYg==", "f"},
               {" Zm9v", ""},           {"Zm9v\tYmFy", "foo"}, {"Zg==Zm9v", "f"},         {"Zm9v*YmFy", "foo"},
               {"Zm9v\xC3\xA9YmFy", "foo"}, {"Z", ""}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::memset(out, 'X', sizeof out);
    // Each character carries 6 bits and only whole bytes are written. In "aG k=" two characters
    // precede the space: 12 bits give 'h' and the other 4 are dropped. A single "Z" gives no byte.
    int32_t n = Base64_Decode(c.text, 16, out, true);
    EXPECT_EQ(n, (int32_t)std::strlen(c.decoded));
    EXPECT_STREQ((char*)out, c.decoded);
  }
}
