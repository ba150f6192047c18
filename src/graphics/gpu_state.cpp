#include "graphics/gpu_state.h"

#include <bit>
#include <cstring>

#include "core/buffer.h"
#include "core/console.h"

CGPUState g_RenderStates;

namespace {

constexpr uint32_t FloatWord(float value) { return std::bit_cast<uint32_t>(value); }

constexpr uint32_t kRenderDefaults[kRenderStateCount] = {
    0,                 // none
    0,                 // ztestenable
    3,                 // fillmode: solid
    2,                 // shademode: Gouraud
    1,                 // zwriteenable
    0,                 // alphatestenable
    5,                 // srcblend: source alpha
    6,                 // destblend: inverse source alpha
    0,                 // cullmode: none
    4,                 // zfunc: less or equal
    0,                 // alphatestref
    5,                 // alphatestfunc: greater
    1,                 // blendenable
    0,                 // fogenable
    0,                 // reserved
    0,                 // fogcolor
    1,                 // fogtablemode: exponential
    FloatWord(0.0f),   // fogstart
    FloatWord(1.0f),   // fogend
    0,                 // reserved
    0,                 // rangefogenable
    0,                 // lighting
    0,                 // reserved
    3,                 // fogvertexmode: linear
    15,                // colorwriteenable: red, green, blue, alpha
    0,                 // stencilenable
    1,                 // stencilfail: keep
    1,                 // stencilzfail: keep
    1,                 // stencilpass: keep
    8,                 // stencilfunc: always
    0,                 // stencilref
    0xFFFFFFFFu,       // stencilmask
    0xFFFFFFFFu,       // stencilwritemask
    0,                 // sepalphaenable
    5,                 // srcblendalpha: source alpha
    6,                 // destblendalpha: inverse source alpha
};

constexpr uint32_t kSamplerDefaults[kSamplerStatesPerStage] = {
    1,                 // magfilter: linear
    1,                 // minfilter: linear
    0,                 // addressu: wrap
    0,                 // addressv: wrap
    1,                 // mipfilter
    FloatWord(0.0f),   // lowest mip level
    FloatWord(16.0f),  // highest mip level
    FloatWord(0.0f),   // mip bias
    16,                // maxaniso
    2,                 // mipenable
};

constexpr uint64_t kAllRenderBits = (uint64_t{1} << kRenderStateCount) - 1;
constexpr uint64_t kHighSamplerBits = (uint64_t{1} << (kSamplerStateCount - 64)) - 1;

bool InTables(int stage, int state) {
  return Gpu_IsSamplerStage(stage) && (unsigned)state < (unsigned)kSamplerStatesPerStage;
}

// The dirty bit follows the comparison with the value last sent, so a change
// back before the flush leaves nothing to send. A value already requested
// leaves the masks alone: a state marked for a full resend stays marked.
void Request(uint32_t& requested, uint32_t sent, uint64_t& mask, uint64_t bit, uint32_t value) {
  if (value == requested) return;
  if (value != sent) {
    mask |= bit;
  } else {
    mask &= ~bit;
  }
  requested = value;
}

}  // namespace

void CGPUState::Reset() {
  std::memcpy(sentRender_, kRenderDefaults, sizeof sentRender_);
  std::memcpy(requestedRender_, kRenderDefaults, sizeof requestedRender_);
  for (int stage = 0; stage < kSamplerStages; stage++) {
    std::memcpy(&sentSampler_[stage * kSamplerStatesPerStage], kSamplerDefaults, sizeof kSamplerDefaults);
    std::memcpy(&requestedSampler_[stage * kSamplerStatesPerStage], kSamplerDefaults, sizeof kSamplerDefaults);
  }
  renderDirty_ = kAllRenderBits;
  samplerDirty_[0] = ~uint64_t{0};
  samplerDirty_[1] = kHighSamplerBits;
  stackDepth_ = 0;
  drawing = GpuDrawingSettings();
}

void CGPUState::RequestRender(int index, uint32_t value) {
  Request(requestedRender_[index], sentRender_[index], renderDirty_, uint64_t{1} << index, value);
}

void CGPUState::RequestSampler(int k, uint32_t value) {
  Request(requestedSampler_[k], sentSampler_[k], samplerDirty_[k >> 6], uint64_t{1} << (k & 63), value);
}

void CGPUState::SetRenderState(int index, uint32_t value) {
  if ((unsigned)index >= (unsigned)kRenderStateCount) return;
  RequestRender(index, value);
}

void CGPUState::SetSamplerState(int stage, int state, uint32_t value) {
  if (!InTables(stage, state)) return;
  RequestSampler(stage * kSamplerStatesPerStage + state, value);
}

uint32_t CGPUState::GetRenderState(int index) const {
  if ((unsigned)index >= (unsigned)kRenderStateCount) return 0;
  return requestedRender_[index];
}

uint32_t CGPUState::GetSamplerState(int stage, int state) const {
  if (!InTables(stage, state)) return 0;
  return requestedSampler_[stage * kSamplerStatesPerStage + state];
}

bool CGPUState::SamplerDirty(int stage, int state) const {
  if (!InTables(stage, state)) return false;
  const int k = stage * kSamplerStatesPerStage + state;
  return (samplerDirty_[k >> 6] >> (k & 63)) & 1;
}

void CGPUState::Push() {
  if (stackDepth_ >= kGpuStateStackSize) {
    g_DebugConsole->Output("GPU state stack has run out of space\n");
    return;
  }
  StackEntry& entry = stack_[stackDepth_++];
  std::memcpy(entry.render, requestedRender_, sizeof entry.render);
  std::memcpy(entry.sampler, requestedSampler_, sizeof entry.sampler);
}

void CGPUState::Pop() {
  if (stackDepth_ > 0) {
    stackDepth_--;
  } else {
    g_DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
  }
  const StackEntry& entry = stack_[stackDepth_];
  for (int i = 0; i < kRenderStateCount; i++) RequestRender(i, entry.render[i]);
  for (int k = 0; k < kSamplerStateCount; k++) RequestSampler(k, entry.sampler[k]);
}

void CGPUState::Flush() {
  for (uint64_t bits = renderDirty_; bits != 0; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    if (device_ != nullptr) device_->ApplyRenderState(i, requestedRender_[i]);
    sentRender_[i] = requestedRender_[i];
  }
  renderDirty_ = 0;
  for (int word = 0; word < 2; word++) {
    for (uint64_t bits = samplerDirty_[word]; bits != 0; bits &= bits - 1) {
      const int k = word * 64 + std::countr_zero(bits);
      if (device_ != nullptr) {
        device_->ApplySamplerState(k / kSamplerStatesPerStage, k % kSamplerStatesPerStage, requestedSampler_[k]);
      }
      sentSampler_[k] = requestedSampler_[k];
    }
    samplerDirty_[word] = 0;
  }
}

void CGPUState::FlushAll() {
  renderDirty_ = kAllRenderBits;
  samplerDirty_[0] |= (uint64_t{1} << kSamplerStatesPerStage) - 1;
  Flush();
}

int32_t CGPUState::WriteRenderStates(IBuffer* buffer) const {
  buffer->WriteBytes(&requestedRender_[1], 4, kRenderStateCount - 1);
  return kRenderStateCount - 1;
}
