/*
 * Checks the cache that stands between drawing code and the graphics device. Setters record
 * requested values and mark those that differ from what the device was last sent; a flush sends
 * the marked ones and clears the marks. Push and pop save and restore the requested values on a
 * fixed-size stack without touching the device. A recording device logs what arrives, so the tests
 * compare exact sequences of calls. A new cache has everything marked, which is why many tests
 * flush once before the part they examine.
 */
#include "graphics/gpu_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "core/buffer.h"
#include "run_settings_builder.h"
#include "string_console.h"

namespace {

// One call a flush made on the device: a render state (stage -1) or a
// sampler state.
struct Sent {
  int stage;
  int state;
  uint32_t value;
  // Lets whole logs be compared as vectors, so order and count matter as well as content.
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << "{" << s.stage << ", " << s.state << ", " << s.value << "}";
}

// Puts both kinds of call into one list, which is what makes the order between render and sampler
// states visible. Stage -1 cannot clash with a real stage, since those start at 0.
struct CountingDevice : IGpuStateDevice {
  std::vector<Sent> sent;
  void ApplyRenderState(int index, uint32_t value) override { sent.push_back({-1, index, value}); }
  void ApplySamplerState(int stage, int state, uint32_t value) override { sent.push_back({stage, state, value}); }
};

// The cache keeps float states as their bit pattern. A plain conversion to an integer would lose
// the fraction and give a different word.
uint32_t Word(float value) { return std::bit_cast<uint32_t>(value); }

// The defaults, written out from the table of render states.
const uint32_t kRenderDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, Word(0.0f), Word(1.0f),
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6};
// The same ten values apply to each of the stages. Word(16.0f) is the maximum mip, a float state,
// while the plain 16 is the maximum anisotropy, an integer.
const uint32_t kSamplerDefaults[kSamplerStatesPerStage] = {1, 1, 0, 0, 1, Word(0.0f), Word(16.0f), Word(0.0f), 16, 2};

class GpuStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.DebugConsole(&console_);
    cache_ = std::make_unique<CGPUState>(&device_);
  }

  // Flushes and returns what reached the device.
  std::vector<Sent> Flush() {
    // The log is emptied first, so the result holds this flush alone.
    device_.sent.clear();
    cache_->Flush();
    return device_.sent;
  }

  testsupport::StringConsole console_;
  // Declared before cache_, which holds a pointer to it, so the cache is destroyed first.
  CountingDevice device_;
  std::unique_ptr<CGPUState> cache_;
  harness::RunSettings settings_;
};

TEST_F(GpuStateTest, TheFirstFlushSendsEveryDefaultInIndexOrderRenderBeforeSampler) {
  std::vector<Sent> expected;
  for (int i = 0; i < kRenderStateCount; i++) expected.push_back({-1, i, kRenderDefaults[i]});
  for (int stage = 0; stage < kSamplerStages; stage++) {
    for (int state = 0; state < kSamplerStatesPerStage; state++) {
      expected.push_back({stage, state, kSamplerDefaults[state]});
    }
  }
  EXPECT_TRUE(cache_->AnyDirty());
  // 36 render states and 8 x 10 sampler states, 116 calls in all, with render state 0 among them.
  EXPECT_EQ(Flush(), expected);
  EXPECT_FALSE(cache_->AnyDirty());
  EXPECT_TRUE(Flush().empty());
}

TEST_F(GpuStateTest, OnlyChangedStatesAreSentInAscendingOrder) {
  Flush();
  // The sets are made out of order, and sampler before render, so that a flush sending in the
  // order of the calls would fail.
  cache_->SetSamplerState(7, kSamplerMipEnable, 0);
  cache_->SetRenderState(kRenderStencilRef, 9);
  cache_->SetSamplerState(0, kSamplerAddressV, 1);
  cache_->SetRenderState(kRenderFillMode, 2);
  cache_->SetRenderState(kRenderFogStart, Word(5.0f));
  EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, kRenderFillMode, 2},
                                        {-1, kRenderFogStart, Word(5.0f)},
                                        {-1, kRenderStencilRef, 9},
                                        {0, kSamplerAddressV, 1},
                                        {7, kSamplerMipEnable, 0}}));
  EXPECT_EQ(cache_->GetRenderState(kRenderFillMode), 2u);
  EXPECT_EQ(cache_->GetSamplerState(7, kSamplerMipEnable), 0u);
}

TEST_F(GpuStateTest, AChangeBackBeforeTheFlushLeavesNothingToSend) {
  Flush();
  cache_->SetRenderState(kRenderCullMode, 2);
  cache_->SetSamplerState(3, kSamplerMaxAniso, 4);
  EXPECT_TRUE(cache_->AnyDirty());
  // 0 is the value last sent. The mark follows the difference between requested and sent, so
  // returning to it clears the mark.
  cache_->SetRenderState(kRenderCullMode, 0);
  cache_->SetSamplerState(3, kSamplerMaxAniso, 16);
  EXPECT_FALSE(cache_->AnyDirty());
  EXPECT_EQ(cache_->RenderDirtyMask(), 0u);
  EXPECT_TRUE(Flush().empty());
}

// The batcher asks one question before it appends vertices; a change of a
// sampler state alone must answer it too.
TEST_F(GpuStateTest, ASamplerChangeAloneMakesTheCacheDirty) {
  Flush();
  cache_->SetSamplerState(5, kSamplerAddressU, 1);
  EXPECT_EQ(cache_->RenderDirtyMask(), 0u);
  EXPECT_TRUE(cache_->SamplerDirty(5, kSamplerAddressU));
  EXPECT_TRUE(cache_->AnyDirty());
  cache_->SetSamplerState(7, kSamplerMipEnable, 1);  // the last bit of the sampler mask
  // One of the two marks goes away. The other, bit 7 * 10 + 9 = 79, must still keep the cache
  // dirty.
  cache_->SetSamplerState(5, kSamplerAddressU, 0);
  EXPECT_TRUE(cache_->AnyDirty());
  EXPECT_EQ(Flush(), (std::vector<Sent>{{7, kSamplerMipEnable, 1}}));
}

TEST_F(GpuStateTest, FloatStatesCompareAsRawWords) {
  Flush();
  cache_->SetRenderState(kRenderFogStart, Word(-0.0f));  // equal to 0.0 as a float, not as a word
  // The same word as the start value, so this set must not appear in the flush.
  cache_->SetSamplerState(2, kSamplerMaxMip, Word(16.0f));
  EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, kRenderFogStart, 0x80000000u}}));
}

// A set equal to the requested value leaves the masks alone, so a state that
// Reset marked for resending stays marked.
TEST_F(GpuStateTest, SettingTheRequestedValueKeepsAForcedResend) {
  // 3 is already the requested value, but nothing has been sent yet. Treating the set as a return
  // to the sent value would clear the mark, and the device would never get the state.
  cache_->SetRenderState(kRenderFillMode, 3);
  EXPECT_EQ(cache_->RenderDirtyMask() >> kRenderFillMode & 1, 1u);
  // The first flush sends the render states in index order, so the position in the log equals the
  // state's index.
  EXPECT_EQ(Flush()[kRenderFillMode], (Sent{-1, kRenderFillMode, 3}));
}

TEST_F(GpuStateTest, IndicesOutsideTheTablesReadZeroAndAreIgnoredWhenSet) {
  Flush();
  struct Case {
    int stage, state;
  };
  // 36 is the first index past the table, and 64 is also too large as a shift count for a 64-bit
  // mask.
  for (int index : {-1, 36, 64, 1 << 30}) {
    cache_->SetRenderState(index, 7);
    EXPECT_EQ(cache_->GetRenderState(index), 0u) << index;
  }
  // Stage and state need separate checks: with ten states a stage, stage 0 state 10 would land on
  // stage 1 state 0 if only the combined index were tested.
  for (const Case& c : {Case{8, 0}, Case{0, 10}, Case{-1, 0}, Case{0, -1}, Case{7, 10}}) {
    cache_->SetSamplerState(c.stage, c.state, 7);
    EXPECT_EQ(cache_->GetSamplerState(c.stage, c.state), 0u) << c.stage << "," << c.state;
  }
  EXPECT_FALSE(cache_->AnyDirty());
  EXPECT_EQ(cache_->GetRenderState(35), 6u);
  EXPECT_EQ(cache_->GetSamplerState(7, 9), 2u);
}

TEST_F(GpuStateTest, FlushAllResendsRenderStatesAndStageZeroOnly) {
  cache_->SetSamplerState(1, kSamplerMagFilter, 0);
  // Stage 1's change reaches the device here, so FlushAll has no reason to send it again. Stage
  // 4's change below is still pending and must go out.
  Flush();
  cache_->SetSamplerState(4, kSamplerMinFilter, 0);
  device_.sent.clear();
  cache_->FlushAll();
  std::vector<Sent> expected;
  for (int i = 0; i < kRenderStateCount; i++) expected.push_back({-1, i, kRenderDefaults[i]});
  for (int state = 0; state < kSamplerStatesPerStage; state++) expected.push_back({0, state, kSamplerDefaults[state]});
  expected.push_back({4, kSamplerMinFilter, 0});
  // 36 render states, the ten of stage 0 and the one pending change: 47 calls.
  EXPECT_EQ(device_.sent, expected);
  EXPECT_FALSE(cache_->AnyDirty());
}

// 33 pushes, each after a different alpha reference: the last is refused and
// the 32 pops give back the saved values newest first, without sending.
TEST_F(GpuStateTest, PushesBeyondThirtyTwoAreRefusedAndPopsRestoreInReverse) {
  Flush();
  // The bound is inclusive, giving pushes for 0 to 32. The last finds the stack full, so the
  // values 132 and 32.0 are set but not saved.
  for (uint32_t i = 0; i <= kGpuStateStackSize; i++) {
    cache_->SetRenderState(kRenderAlphaTestRef, 100 + i);
    // Stages are reused every eight pushes. Push 9, for example, saves a bias of 9.0 on stage 1.
    cache_->SetSamplerState(i % kSamplerStages, kSamplerMipBias, Word((float)i));
    cache_->Push();
  }
  EXPECT_EQ(console_.text, "GPU state stack has run out of space\n");
  EXPECT_EQ(cache_->StackDepth(), kGpuStateStackSize);
  Flush();
  for (int i = kGpuStateStackSize - 1; i >= 0; i--) {
    cache_->Pop();
    EXPECT_EQ(cache_->StackDepth(), i);
    EXPECT_EQ(cache_->GetRenderState(kRenderAlphaTestRef), 100u + i);
    EXPECT_EQ(cache_->GetSamplerState(i % kSamplerStages, kSamplerMipBias), Word((float)i));
  }
  // The device last received 132 for this state, so the 100 left by the final pop is now sent, and
  // it comes first because it is the only render state that changed.
  EXPECT_EQ(Flush().front(), (Sent{-1, kRenderAlphaTestRef, 100}));
}

TEST_F(GpuStateTest, APopRestoringTheSentValuesLeavesNothingDirty) {
  Flush();
  cache_->Push();
  cache_->SetRenderState(kRenderBlendEnable, 0);
  cache_->SetSamplerState(6, kSamplerAddressU, 1);
  // Popping has to compare the restored values with the sent ones again. Leaving the marks from
  // the two sets would resend values the device already has.
  cache_->Pop();
  EXPECT_FALSE(cache_->AnyDirty());
  EXPECT_EQ(cache_->GetRenderState(kRenderBlendEnable), 1u);
  EXPECT_TRUE(Flush().empty());
}

TEST_F(GpuStateTest, APopOnAnEmptyStackSaysSoAndRestoresEntryZero) {
  Flush();
  // Nothing pushed yet: entry 0 holds zeros.
  cache_->Pop();
  EXPECT_EQ(console_.text, "Attempting to drop below bottom of GPU state stack\n");
  EXPECT_EQ(cache_->StackDepth(), 0);
  // Zero from the unwritten entry, not the start value of 3.
  EXPECT_EQ(cache_->GetRenderState(kRenderFillMode), 0u);
  EXPECT_EQ(cache_->GetSamplerState(7, kSamplerMaxAniso), 0u);

  cache_->SetRenderState(kRenderFillMode, 1);
  cache_->Push();
  // The entry keeps its contents after being popped, so the extra pop below can find fill mode 1
  // in it again.
  cache_->Pop();
  cache_->SetRenderState(kRenderFillMode, 2);
  console_.text.clear();
  cache_->Pop();
  EXPECT_EQ(console_.text, "Attempting to drop below bottom of GPU state stack\n");
  EXPECT_EQ(cache_->GetRenderState(kRenderFillMode), 1u);
}

TEST_F(GpuStateTest, ResetEmptiesTheStackButKeepsItsEntries) {
  cache_->SetRenderState(kRenderLighting, 1);
  cache_->Push();
  cache_->Reset();
  EXPECT_EQ(cache_->StackDepth(), 0);
  EXPECT_EQ(cache_->GetRenderState(kRenderLighting), 0u);
  cache_->Pop();  // below the bottom: entry 0 again
  EXPECT_EQ(cache_->GetRenderState(kRenderLighting), 1u);
}

TEST_F(GpuStateTest, WriteRenderStatesGivesStatesOneTo35AsLittleEndianWords) {
  // Four different bytes, so the byte order can be read from the result.
  cache_->SetRenderState(kRenderStencilRef, 0x01020304);
  IBuffer buffer(256, BUFFER_FIXED, 1);
  EXPECT_EQ(cache_->WriteRenderStates(&buffer), 35);
  // 35 states of 4 bytes each. State 0 is left out, so state n starts at byte 4 * (n - 1).
  EXPECT_EQ(buffer.position, 140);
  const uint8_t* data = buffer.GetData();
  const uint8_t* stencilRef = data + 4 * (kRenderStencilRef - 1);
  EXPECT_EQ(std::vector<uint8_t>(stencilRef, stencilRef + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  for (int i = 1; i < kRenderStateCount; i++) {
    if (i == kRenderStencilRef) continue;
    const uint8_t* w = data + 4 * (i - 1);
    // The word is put together byte by byte, so the check does not depend on the host's byte
    // order. The top byte is widened to unsigned first because shifting 0xFF by 24 would not fit
    // an int.
    EXPECT_EQ(uint32_t(w[0] | w[1] << 8 | w[2] << 16 | (uint32_t)w[3] << 24), kRenderDefaults[i]) << i;
  }
}

}  // namespace
