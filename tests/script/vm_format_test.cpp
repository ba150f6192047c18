#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assembler.h"
#include "script/interpreter/vm_format.h"

namespace {

std::vector<uint8_t> Assemble(const std::string& text, tools::Encoding encoding = tools::Encoding::Current) {
  tools::AssemblerOptions options;
  options.encoding = encoding;
  return tools::assemble(text, options).bytes;
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t pos) { return VM_ReadWord(bytes.data() + pos); }

TEST(VmFormatWords, FieldsAreDecodedFromTheirBits) {
  struct Case {
    uint32_t word;
    uint8_t opcode;
    int32_t handler;
    bool operand;
    bool branch;
    int32_t t1, t2, immediate;
    int32_t length;
  };
  const Case cases[] = {
      // push self.x: operand flag, T1 = v, immediate -1, 4-byte reference word
      {0xC005FFFF, 0xC0, 0, true, false, 5, 0, -1, 8},
      {0xC0000000, 0xC0, 0, true, false, 0, 0, 0, 12},   // push.d: 8-byte operand
      {0xC0030000, 0xC0, 0, true, false, 3, 0, 0, 12},   // push.l
      {0xC0070003, 0xC0, 0, true, false, 7, 0, 3, 8},    // push.ds: 4 bytes like .s
      {0xC00FFFFD, 0xC0, 0, true, false, 15, 0, -3, 4},  // push.e: no inline operand
      {0x84020005, 0x84, 4, false, false, 2, 0, 5, 4},   // push.i.i 5
      {0x4552FFFB, 0x45, 5, true, false, 2, 5, -5, 8},   // pop.i.v global.x
      {0x14228000, 0x14, 20, false, false, 2, 2, -32768, 4},
      {0xB67FFFFE, 0xB6, 22, false, true, 15, 7, -2, 4},  // b -2: offset bits overlap the type nibbles
      {0xFF0FFFFF, 0xFF, 31, true, true, 15, 0, -1, 4},   // break -1 carries the operand flag with T1 = e
      {0xD9020002, 0xD9, 25, true, false, 2, 0, 2, 8},    // call.i id, 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    EXPECT_EQ(VM_WordOpcode(c.word), c.opcode);
    EXPECT_EQ(VM_WordHandler(c.word), c.handler);
    EXPECT_EQ(VM_WordHasOperand(c.word), c.operand);
    EXPECT_EQ(VM_WordIsBranch(c.word), c.branch);
    EXPECT_EQ(VM_WordT1(c.word), c.t1);
    EXPECT_EQ(VM_WordT2(c.word), c.t2);
    EXPECT_EQ(VM_WordImmediate(c.word), c.immediate);
    EXPECT_EQ(VM_InstructionLength(c.word), c.length);
  }
}

TEST(VmFormatWords, DataTypeSizesFollowTheTable) {
  const int32_t operand[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t item[16] = {8, 4, 4, 8, 4, 16, 4, 4, 0, 0, 0, 0, 0, 0, 0, 4};
  for (int32_t t = 0; t < 16; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Code_DataTypeSize(t), operand[t]);
    EXPECT_EQ(Code_DataTypeSize(t + 16), operand[t]);  // only the low four bits count
    EXPECT_EQ(VM_StackItemSize(t), item[t]);
  }
}

TEST(VmFormatWords, BranchTargetsCountWordsFromTheBranchItself) {
  EXPECT_EQ(VM_BranchTarget(0xB67FFFFE, 40), 32);  // offset -2
  EXPECT_EQ(VM_BranchTarget(0xB6000003, 40), 52);  // offset 3
  EXPECT_EQ(VM_BranchTarget(0xB6000000, 40), 40);  // offset 0 targets itself
  EXPECT_EQ(VM_WordBranchOffset(0xB8400000), -4194304);
  EXPECT_EQ(VM_WordBranchOffset(0xB83FFFFF), 4194303);
  // pushenv's object-value flag (bit 23) is not part of the offset
  EXPECT_EQ(VM_WordBranchOffset(0xBA800005), 5);
}

TEST(VmFormatWords, AssembledVariablePushIsEightBytes) {
  auto bytes = Assemble("push.v self.#100003\nexit.i");
  ASSERT_EQ(bytes.size(), 12u);
  uint32_t word = WordAt(bytes, 0);
  EXPECT_EQ(word, 0xC005FFFFu);
  uint32_t ref = WordAt(bytes, 4);
  EXPECT_TRUE(ref & VM_REF_PLAIN);
  EXPECT_TRUE(ref & VM_REF_IMMEDIATE);
  EXPECT_EQ(ref & VM_REF_ID_MASK, 100003u);
  EXPECT_EQ(VM_InstructionLength(word), 8);
}

TEST(VmFormatOldNumbering, EveryOldLowValueMapsToItsHandler) {
  const int32_t expected[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
  for (int32_t low = 0; low < 32; ++low) {
    SCOPED_TRACE(low);
    EXPECT_EQ(Code_OldHandlerIndex(low), expected[low]);
    // Flags are kept; the rest of the word is kept except for compares.
    uint32_t word = ((uint32_t)(0xA0 | low) << 24) | 0x00523456u;
    uint32_t out = Code_RemapOldWord(word);
    EXPECT_EQ(out >> 24, (uint32_t)(0xA0 | expected[low]));
    if (expected[low] != 21) {
      EXPECT_EQ(out & 0x00FFFFFFu, 0x00523456u);
    }
  }
}

TEST(VmFormatOldNumbering, ComparesGetTheirKindAndBranchesTheirNewByte) {
  // old 0x13: the third comparison becomes set with kind 3 in bits 15-8
  EXPECT_EQ(Code_RemapOldWord(0x13220000u), 0x15220300u);
  EXPECT_EQ(Code_RemapOldWord(0x11000000u), 0x15000100u);
  EXPECT_EQ(Code_RemapOldWord(0x16550000u), 0x15550600u);
  // old 0xB7 (b with the branch flags) becomes 0xB6; the offset is kept
  EXPECT_EQ(Code_RemapOldWord(0xB77FFFFEu), 0xB67FFFFEu);
}

TEST(VmFormatOldNumbering, BlockRewriteMatchesTheCurrentEncodingAndKeepsOperands) {
  const char* text = R"(
top:  push.d 2.5
      push.v self.#100000
      pop.v.i self.#100001
      push.i 7
      conv.i.v
      add.i.i
      set.i.i eq
      bt top
      call.i #5, 1
      pushenv done
      popenv exit
done: dup.v 0
      ret.v
      break -1
      exit.i
)";
  auto old = Assemble(text, tools::Encoding::Old);
  auto current = Assemble(text, tools::Encoding::Current);
  ASSERT_EQ(old.size(), current.size());
  EXPECT_TRUE(Code_RemapOldOpcodes(old.data(), (uint32_t)old.size()));
  EXPECT_EQ(old, current);
}

TEST(VmFormatOldNumbering, AnOperandPastTheEndStopsTheWalk) {
  auto bytes = Assemble("push.i 3\npush.d 1.0");  // 8 + 12 bytes
  bytes.resize(bytes.size() - 4);                  // cut the double short
  auto before = bytes;
  EXPECT_FALSE(Code_RemapOldOpcodes(bytes.data(), (uint32_t)bytes.size()));
  // the first instruction was rewritten, the cut one left alone
  EXPECT_EQ(WordAt(bytes, 0), Code_RemapOldWord(WordAt(before, 0)));
  EXPECT_EQ(WordAt(bytes, 8), WordAt(before, 8));
}

}  // namespace
