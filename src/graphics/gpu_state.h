// The GPU state cache: the one place through which the engine changes the
// device's fixed-function render states and per-stage sampler states.
//
// Callers record the value they want (the requested value); the cache sends
// the device only what differs from the value last sent, and only when the
// pending vertex batch is drawn, so a change followed by a change back
// before the next flush costs nothing. A stack of 32 saved state sets serves
// gpu_push_state / gpu_pop_state and engine code that draws with its own
// states and restores the script's afterwards.
//
// Every state is a 32-bit word in the device's own numbering; the fog
// distances and the mip levels and bias hold the bit pattern of a float, and
// comparisons are on the raw words.
#pragma once

#include <cstdint>

struct IBuffer;

enum GpuRenderState : int {
  kRenderNone = 0,  // never set, never sent
  kRenderZTestEnable = 1,
  kRenderFillMode = 2,
  kRenderShadeMode = 3,
  kRenderZWriteEnable = 4,
  kRenderAlphaTestEnable = 5,
  kRenderSrcBlend = 6,
  kRenderDestBlend = 7,
  kRenderCullMode = 8,
  kRenderZFunc = 9,
  kRenderAlphaTestRef = 10,
  kRenderAlphaTestFunc = 11,
  kRenderBlendEnable = 12,
  kRenderFogEnable = 13,
  kRenderReserved14 = 14,
  kRenderFogColor = 15,
  kRenderFogTableMode = 16,
  kRenderFogStart = 17,  // float
  kRenderFogEnd = 18,    // float
  kRenderReserved19 = 19,
  kRenderRangeFogEnable = 20,
  kRenderLighting = 21,
  kRenderReserved22 = 22,
  kRenderFogVertexMode = 23,
  kRenderColorWriteEnable = 24,
  kRenderStencilEnable = 25,
  kRenderStencilFail = 26,
  kRenderStencilZFail = 27,
  kRenderStencilPass = 28,
  kRenderStencilFunc = 29,
  kRenderStencilRef = 30,
  kRenderStencilMask = 31,
  kRenderStencilWriteMask = 32,
  kRenderSepAlphaEnable = 33,
  kRenderSrcBlendAlpha = 34,
  kRenderDestBlendAlpha = 35,
  kRenderStateCount = 36,
};

enum GpuSamplerState : int {
  kSamplerMagFilter = 0,
  kSamplerMinFilter = 1,
  kSamplerAddressU = 2,
  kSamplerAddressV = 3,
  kSamplerMipFilter = 4,
  kSamplerMinMip = 5,   // float
  kSamplerMaxMip = 6,   // float
  kSamplerMipBias = 7,  // float
  kSamplerMaxAniso = 8,
  kSamplerMipEnable = 9,
  kSamplerStatesPerStage = 10,
};

constexpr int kSamplerStages = 8;
// Whether a number names a sampler stage (0 to 7); a negative one never does.
constexpr bool Gpu_IsSamplerStage(int32_t stage) { return (uint32_t)stage < (uint32_t)kSamplerStages; }
constexpr int kSamplerStateCount = kSamplerStages * kSamplerStatesPerStage;
constexpr int kGpuStateStackSize = 32;

// Where a flush sends the states that changed: the device translates them.
class IGpuStateDevice {
 public:
  virtual ~IGpuStateDevice() = default;
  virtual void ApplyRenderState(int index, uint32_t value) = 0;
  virtual void ApplySamplerState(int stage, int state, uint32_t value) = 0;
};

// The drawing settings kept beside the cache so that a choice can be read
// back and made again after a device reset (graphics/drawing_settings.h).
// Reset puts them back to these values.
struct GpuDrawingSettings {
  // Depth testing wanted while 3-D mode is on.
  uint8_t hidden = 1;
  // Per texture stage: linear filtering wanted, texture repeat wanted. After
  // a reset the repeat flags say "off" while the address states say "wrap":
  // only the setters change the flags.
  uint8_t interpolation[kSamplerStages] = {1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t repeat[kSamplerStages] = {};
  uint8_t fog = 0;
  // A device colour, 0xAARRGGBB.
  uint32_t fogColour = 0;
  float fogStart = 0.0f;
  float fogEnd = 1.0f;
};

class CGPUState {
 public:
  // Without a device the flushes only record the states as sent.
  explicit CGPUState(IGpuStateDevice* device = nullptr) : device_(device) { Reset(); }

  // The device the flushes send to; null for none.
  void SetDevice(IGpuStateDevice* device) { device_ = device; }

  // Every default into both the sent and the requested values, every state
  // marked dirty (the next flush sends everything), the stack emptied (its
  // entries are kept), the drawing settings back to theirs.
  void Reset();

  GpuDrawingSettings drawing;

  // Records a requested value. Indices outside the tables are ignored.
  void SetRenderState(int index, uint32_t value);
  void SetSamplerState(int stage, int state, uint32_t value);
  // The requested value; 0 for an index outside the tables.
  uint32_t GetRenderState(int index) const;
  uint32_t GetSamplerState(int stage, int state) const;

  // Saves the requested values; at full depth it says so on the debug
  // console and changes nothing.
  void Push();
  // Makes the last saved set the requested one (nothing is sent). On an empty
  // stack it says so and restores entry 0 again.
  void Pop();

  // Sends every dirty render state, then every dirty sampler state, each in
  // ascending index order, and records them as sent.
  void Flush();
  // Resends every render state and the sampler states of stage 0: the device
  // was changed behind the cache's back.
  void FlushAll();

  // The requested render states 1 to 35 as 35 little-endian words; returns 35.
  int32_t WriteRenderStates(IBuffer* buffer) const;

  // True while some render or sampler state waits to be sent: a batch of
  // vertices must be drawn before vertices that need the new states join it.
  bool AnyDirty() const { return (renderDirty_ | samplerDirty_[0] | samplerDirty_[1]) != 0; }
  uint64_t RenderDirtyMask() const { return renderDirty_; }
  // Bit k (k = stage x 10 + state) of the sampler mask.
  bool SamplerDirty(int stage, int state) const;
  int StackDepth() const { return stackDepth_; }

 private:
  struct StackEntry {
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kSamplerStateCount];
  };

  void RequestRender(int index, uint32_t value);
  void RequestSampler(int k, uint32_t value);

  IGpuStateDevice* device_ = nullptr;
  uint64_t renderDirty_ = 0;
  uint64_t samplerDirty_[2] = {};  // bits 0..63 and 64..79
  uint32_t sentRender_[kRenderStateCount] = {};
  uint32_t sentSampler_[kSamplerStateCount] = {};
  uint32_t requestedRender_[kRenderStateCount] = {};
  uint32_t requestedSampler_[kSamplerStateCount] = {};
  StackEntry stack_[kGpuStateStackSize] = {};
  int32_t stackDepth_ = 0;
};

// The render states of the window's device: the cache lasts the whole process
// on purpose, as the device does.
extern CGPUState g_RenderStates;
