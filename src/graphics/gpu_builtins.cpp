/*
 * Script functions that set and read the GPU state, most of it held as 32-bit words in
 * g_RenderStates. A setter puts -1 in the result, checks its argument count, converts the values
 * and writes them; a getter puts in a start value, checks the count and replaces it with the
 * stored state. Float states travel as their bit patterns, so both sides must agree on which
 * states are floats. The same state can also be walked and written through text keys, which go
 * straight to the stored words.
 */
#include "graphics/gpu_builtins.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "graphics/drawing_settings.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_builtin_args.h"
#include "script/error_report.h"

namespace {

using namespace graphics_args;

// The bit pattern, not the rounded number: 1.0 gives 0x3F800000. Copying the bytes avoids the
// undefined behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void Report(const char* message) { Error_ShowRuntime(message, false); }

uint32_t Render(int index) { return g_RenderStates.GetRenderState(index); }
void SetRender(int index, uint32_t value) { g_RenderStates.SetRenderState(index, value); }

// ---- The arguments of the setters that also take one array ----

// The values a setter works on: its arguments, or row 0 of a single array
// argument. Null when neither form fits; *wrongArray then says whether a
// single array was given with the wrong number of values.
RValue* ValuesOf(int argc, RValue* args, int wanted, bool atLeast, bool* wrongArray) {
  *wrongArray = false;
  // Separate arguments are tried first and handed on as they stand; their types are left to the
  // conversions in the setter.
  if (argc == wanted) return args;
  if (argc != 1 || args[0].Kind() != KIND_ARRAY) return nullptr;
  const RefArray* array = args[0].arr;
  // A null array or one without rows counts as length 0, so it ends in the array message rather
  // than the count message.
  const int32_t length = array != nullptr && array->rowCount > 0 ? array->rows[0].length : 0;
  // The pointer leads into the array's own storage, so the setter must use the values before the
  // script can change the array. With atLeast, a row of 3 serves a setter that wants 2 and the
  // third value is ignored.
  if (atLeast ? length >= wanted : length == wanted) return array->rows[0].elements;
  *wrongArray = true;
  return nullptr;
}

// Runs `set` on the values, or reports the count or the array message.
template <typename Set>
void WithValues(int argc, RValue* args, int wanted, bool atLeast, const char* countMessage, const char* arrayMessage,
                Set set) {
  bool wrongArray;
  RValue* values = ValuesOf(argc, args, wanted, atLeast, &wrongArray);
  // On a null the setter is not run, so a bad call leaves every state as it was.
  if (values == nullptr) {
    Report(wrongArray ? arrayMessage : countMessage);
    return;
  }
  set(values);
}

// Shared by both argument forms of gpu_set_blendmode_ext. Clearing the separate-alpha state undoes
// what an earlier gpu_set_blendmode_ext_sepalpha turned on.
void SetBlendPairs(uint32_t source, uint32_t destination) {
  GR_Draw_SetBlendModeExt(source, destination);
  SetRender(kRenderSepAlphaEnable, 0);
}

// ---- Setters: result -1 ----

// A single-argument render-state setter: `read` gives the value.
template <int State, bool AsBool>
void SetSingle(RValue& result, int argc, RValue* args, const char* message) {
  // Written before the count check, so a refused call returns -1 as well.
  result = RValue_MakeReal(-1.0);
  if (argc != 1) {
    Report(message);
    return;
  }
  // With AsBool the stored word is 0 or 1. Otherwise the integer is stored as given, without a
  // range check, and a negative one wraps: -1 becomes 0xFFFFFFFF.
  SetRender(State, AsBool ? (Arg_Bool(args, 0) ? 1u : 0u) : (uint32_t)Arg_Int32(args, 0));
}

// Stored as an integer rather than a truth value. A 2 stays 2 in the state, and
// gpu_get_blendenable reports any word but 0 as 1.
GRAPHICS_BUILTIN(F_GpuSetBlendEnable) {
  SetSingle<kRenderBlendEnable, false>(
      result, argc, args, "gpu_set_blendenable() - wrong number of parameters (takes a single true\ffalse parameter)");
}
GRAPHICS_BUILTIN(F_GpuSetZTestEnable) {
  SetSingle<kRenderZTestEnable, false>(
      result, argc, args, "gpu_set_ztestenable() - wrong number of parameters (takes a single true\ffalse parameter)");
}
GRAPHICS_BUILTIN(F_GpuSetZFunc) {
  SetSingle<kRenderZFunc, false>(result, argc, args, "gpu_set_zfunc() - should be passed a single parameter");
}
// Read as a truth value, unlike the blend and depth-test switches, so the state word is 0 or 1.
GRAPHICS_BUILTIN(F_GpuSetZWriteEnable) {
  SetSingle<kRenderZWriteEnable, true>(
      result, argc, args, "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\ffalse parameter)");
}
GRAPHICS_BUILTIN(F_GpuSetCullMode) {
  SetSingle<kRenderCullMode, false>(result, argc, args, "gpu_set_cullmode() - should be passed a single parameter");
}
GRAPHICS_BUILTIN(F_GpuSetAlphaTestEnable) {
  SetSingle<kRenderAlphaTestEnable, true>(
      result, argc, args,
      "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\ffalse parameter)");
}
// The reference is not clamped here. The adapted fragment programs compare it with alpha scaled to
// 0..255, so a useful value lies in that range.
GRAPHICS_BUILTIN(F_GpuSetAlphaTestRef) {
  SetSingle<kRenderAlphaTestRef, false>(result, argc, args,
                                        "gpu_set_alphatestref() - should be passed a single parameter");
}
// The comparisons run from 1 (never) to 8 (always); the shader function that applies them lets a
// fragment pass on any other number.
GRAPHICS_BUILTIN(F_GpuSetAlphaTestFunc) {
  SetSingle<kRenderAlphaTestFunc, false>(result, argc, args,
                                         "gpu_set_alphatestfunc() - should be passed a single parameter");
}

GRAPHICS_BUILTIN(F_GpuSetBlendMode) {
  result = RValue_MakeReal(-1.0);
  if (argc != 1) {
    Report("gpu_set_blendmode() - should be passed a single parameter");
    return;
  }
  // The mode number is turned into blend factors by the drawing settings, so gpu_get_blendmode has
  // to work back from the factors.
  GR_Draw_SetBlendMode(Arg_Int32(args, 0));
  SetRender(kRenderSepAlphaEnable, 0);
}

GRAPHICS_BUILTIN(F_GpuSetBlendModeExt) {
  result = RValue_MakeReal(-1.0);
  // The one setter here that takes an array longer than it needs: [5, 6, 1] is used as 5 and 6.
  WithValues(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
             "gpu_set_blendmode_ext() - invalid array (must be 2 values)",
             [](RValue* v) { SetBlendPairs((uint32_t)Arg_Int32(v, 0), (uint32_t)Arg_Int32(v, 1)); });
}

GRAPHICS_BUILTIN(F_GpuSetBlendModeExtSepAlpha) {
  result = RValue_MakeReal(-1.0);
  WithValues(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
             "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", [](RValue* v) {
               // The four factors go straight into the render states, in the order colour source,
               // colour destination, alpha source, alpha destination. An array must hold exactly
               // four values.
               SetRender(kRenderSrcBlend, (uint32_t)Arg_Int32(v, 0));
               SetRender(kRenderDestBlend, (uint32_t)Arg_Int32(v, 1));
               SetRender(kRenderSrcBlendAlpha, (uint32_t)Arg_Int32(v, 2));
               SetRender(kRenderDestBlendAlpha, (uint32_t)Arg_Int32(v, 3));
               // Marks the alpha factors as their own pair. The two other blend setters write 0
               // here, so whichever blend setter ran last decides.
               SetRender(kRenderSepAlphaEnable, 1);
             });
}

GRAPHICS_BUILTIN(F_GpuSetColourWriteEnable) {
  result = RValue_MakeReal(-1.0);
  WithValues(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
             "gpu_set_colourwriteenable() - invalid array (must be 4 values)", [](RValue* v) {
               // Each value counts as on when its integer is not 0, so the channels need not be
               // given as exactly 1.
               GR_Draw_SetColourWriteEnable(Arg_Int32(v, 0) != 0, Arg_Int32(v, 1) != 0, Arg_Int32(v, 2) != 0,
                                            Arg_Int32(v, 3) != 0);
             });
}

GRAPHICS_BUILTIN(F_GpuSetFog) {
  result = RValue_MakeReal(-1.0);
  WithValues(argc, args, 4, false,
             "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
             "gpu_set_fog() - invalid array (must be 4 values)", [](RValue* v) {
               const int32_t enable = Arg_Int32(v, 0);
               SetRender(kRenderFogEnable, (uint32_t)enable);
               // Switching fog off leaves its colour, start and end as they were, so they are
               // still there when the enable state alone is set again by key.
               if (enable == 0) return;
               // Bits above the low 24 are dropped, red and blue change places and the top byte is
               // forced to 0xFF: a script colour of 0x0000FF is stored as 0xFFFF0000.
               SetRender(kRenderFogColor, 0xFF000000u | Colour_SwapRedBlue(Arg_UInt32(v, 1) & 0xFFFFFFu));
               // Start and end are floats kept in integer words; gpu_get_fog turns them back with
               // BitsFloat.
               SetRender(kRenderFogStart, FloatBits(Arg_Float(v, 2)));
               SetRender(kRenderFogEnd, FloatBits(Arg_Float(v, 3)));
             });
}

// ---- Sampler setters: every stage, or one stage ----

void SetAllStages(int state, uint32_t value) {
  // Writes the value to each stage separately, so a later call for one stage overrides it there
  // and leaves the others alone.
  for (int stage = 0; stage < kSamplerStages; stage++) g_RenderStates.SetSamplerState(stage, state, value);
}

// Magnification and minification are switched together. The mip filter is a state of its own with
// its own setter.
GRAPHICS_BUILTIN(F_GpuSetTexFilter) {
  result = RValue_MakeReal(-1.0);
  if (argc != 1) return Report("gpu_set_texfilter() - should be passed a single parameter");
  const uint32_t linear = Arg_Bool(args, 0) ? 1u : 0u;
  SetAllStages(kSamplerMagFilter, linear);
  SetAllStages(kSamplerMinFilter, linear);
}
GRAPHICS_BUILTIN(F_GpuSetTexFilterExt) {
  result = RValue_MakeReal(-1.0);
  if (argc != 2) return Report("gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)");
  const int32_t stage = Arg_Int32(args, 0);
  const uint32_t linear = Arg_Bool(args, 1) ? 1u : 0u;
  // A stage out of range changes nothing, and no message is given here.
  if (!Gpu_IsSamplerStage(stage)) return;
  g_RenderStates.SetSamplerState(stage, kSamplerMagFilter, linear);
  g_RenderStates.SetSamplerState(stage, kSamplerMinFilter, linear);
}
GRAPHICS_BUILTIN(F_GpuSetTexRepeat) {
  result = RValue_MakeReal(-1.0);
  if (argc != 1) return Report("gpu_set_texrepeat() - should be passed a single parameter");
  // The address mode runs opposite to the argument: repeat on is stored as 0, off as 1. The getter
  // has to invert it again.
  const uint32_t address = Arg_Bool(args, 0) ? 0u : 1u;
  SetAllStages(kSamplerAddressU, address);
  SetAllStages(kSamplerAddressV, address);
}
GRAPHICS_BUILTIN(F_GpuSetTexRepeatExt) {
  result = RValue_MakeReal(-1.0);
  if (argc != 2) return Report("gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)");
  const int32_t stage = Arg_Int32(args, 0);
  // The same inverted mapping as in the form for all stages; the two must stay in step, since one
  // getter table reads both.
  const uint32_t address = Arg_Bool(args, 1) ? 0u : 1u;
  if (!Gpu_IsSamplerStage(stage)) return;
  // Both directions get the same mode, which is why the getter can look at U alone.
  g_RenderStates.SetSamplerState(stage, kSamplerAddressU, address);
  g_RenderStates.SetSamplerState(stage, kSamplerAddressV, address);
}

// One sampler state of all stages or of one stage, read as an integer or a
// float.
struct SamplerSetter {
  // The index within a stage's sampler states, not a stage number.
  int state;
  // Must match how the getter and the key table read the same state, since nothing in the stored
  // word tells a float from an integer.
  bool isFloat;
  // Shown on a wrong count by the form without a stage; the next message belongs to the form with
  // one.
  const char* allMessage;
  const char* stageMessage;
};

// The index differs between the callers: the value is argument 0 for all stages, but argument 1
// when a stage comes first. A bias of 0.5 is stored as 0x3F000000, a mip filter of 2 simply as 2.
uint32_t SamplerValue(const SamplerSetter& s, RValue* args, int i) {
  return s.isFloat ? FloatBits(Arg_Float(args, i)) : (uint32_t)Arg_Int32(args, i);
}

// The table entry is a template argument, so each entry yields a routine of its own with the plain
// signature that registration needs; a routine pointer could not carry the entry along.
template <const SamplerSetter& S>
void F_GpuSetSamplerAll(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(-1.0);
  if (argc != 1) return Report(S.allMessage);
  SetAllStages(S.state, SamplerValue(S, args, 0));
}
template <const SamplerSetter& S>
void F_GpuSetSamplerStage(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(-1.0);
  if (argc != 2) return Report(S.stageMessage);
  const int32_t stage = Arg_Int32(args, 0);
  // The value is converted before the stage is checked, so the conversion runs even when the write
  // is then skipped.
  const uint32_t value = SamplerValue(S, args, 1);
  if (Gpu_IsSamplerStage(stage)) g_RenderStates.SetSamplerState(stage, S.state, value);
}

// Each of these entries feeds two routines, one for all stages and one for a single stage. They
// must be constants with static storage to serve as template arguments.
constexpr SamplerSetter kMipFilter = {
    kSamplerMipFilter, false, "gpu_set_texmipfilter() - should be passed a single parameter",
    "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"};
// Marked as float, as are the two mip limits below: a fraction such as 0.5 would be lost in the
// integer form.
constexpr SamplerSetter kMipBias = {
    kSamplerMipBias, true, "gpu_set_texmipbias() - should be passed a single parameter",
    "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"};
constexpr SamplerSetter kMinMip = {
    kSamplerMinMip, true, "gpu_set_texminmip() - should be passed a single parameter",
    "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"};
constexpr SamplerSetter kMaxMip = {
    kSamplerMaxMip, true, "gpu_set_texmaxmip() - should be passed a single parameter",
    "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"};
// Kept as the integer given, not reduced to 0 or 1, and the getter hands the same number back.
constexpr SamplerSetter kMipEnable = {
    kSamplerMipEnable, false, "gpu_set_texmipenable() - should be passed a single parameter",
    "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"};

// Shared by both anisotropy setters. It goes to the debug console, so a value out of range is
// logged and ignored instead of being raised as a script error the way a wrong count is.
constexpr const char kAnisoRange[] = "gpu_set_tex_max_aniso() - value must be between 1 and 16\n";

GRAPHICS_BUILTIN(F_GpuSetTexMaxAniso) {
  result = RValue_MakeReal(-1.0);
  if (argc != 1) return Report("gpu_set_texmaxaniso() - should be passed a single parameter");
  const int32_t value = Arg_Int32(args, 0);
  // Both ends are allowed: 1 and 16 are stored, while 0 and 17 are refused and the old value
  // stays.
  if (value < 1 || value > 16) {
    g_DebugConsole->Output(kAnisoRange);
    return;
  }
  SetAllStages(kSamplerMaxAniso, (uint32_t)value);
}
GRAPHICS_BUILTIN(F_GpuSetTexMaxAnisoExt) {
  result = RValue_MakeReal(-1.0);
  if (argc != 2) {
    return Report("gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)");
  }
  const int32_t stage = Arg_Int32(args, 0);
  const int32_t value = Arg_Int32(args, 1);
  // The value is checked before the stage.
  if (value < 1 || value > 16) {
    g_DebugConsole->Output(kAnisoRange);
    return;
  }
  // Reached with a valid value only; a stage out of range is then dropped without a message here.
  if (Gpu_IsSamplerStage(stage)) g_RenderStates.SetSamplerState(stage, kSamplerMaxAniso, (uint32_t)value);
}

// ---- Getters ----

void SetNumber(RValue& result, double value) { result = RValue_MakeReal(value); }

// A getter without arguments: the start value, the message on a wrong count,
// else the answer.
template <typename Answer>
void GetNone(RValue& result, int argc, double start, const char* message, Answer answer) {
  // The start value is what the script gets on a wrong count. It also stands when the answer
  // leaves the result alone, as gpu_get_blendmode does for factors it has no mode for.
  SetNumber(result, start);
  if (argc != 0) return Report(message);
  answer();
}

// Any word but 0 reads as 1, since the setter and the key form can store other numbers.
GRAPHICS_BUILTIN(F_GpuGetBlendEnable) {
  GetNone(result, argc, 0, "gpu_get_blendenable() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderBlendEnable) != 0 ? 1 : 0); });
}
GRAPHICS_BUILTIN(F_GpuGetZTestEnable) {
  GetNone(result, argc, 0, "gpu_get_ztestenable() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderZTestEnable) != 0 ? 1 : 0); });
}
// The stored word is handed out as an unsigned number, without a check that it names a known
// comparison.
GRAPHICS_BUILTIN(F_GpuGetZFunc) {
  GetNone(result, argc, 0, "gpu_get_zfunc() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderZFunc)); });
}
GRAPHICS_BUILTIN(F_GpuGetZWriteEnable) {
  GetNone(result, argc, 0, "gpu_get_zwriteenable() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderZWriteEnable) != 0 ? 1 : 0); });
}
GRAPHICS_BUILTIN(F_GpuGetFog) {
  // Built without GetNone, so the row is made whatever the argument count is. The order is enable,
  // colour, start, end, as in the setter; the colour is the stored word, its top byte included.
  const double values[4] = {Render(kRenderFogEnable) != 0 ? 1.0 : 0.0, (double)Render(kRenderFogColor),
                            BitsFloat(Render(kRenderFogStart)), BitsFloat(Render(kRenderFogEnd))};
  graphics_args::SetRealRow(result, values, 4);
}
GRAPHICS_BUILTIN(F_GpuGetCullMode) {
  GetNone(result, argc, 0, "gpu_get_cullmode() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderCullMode)); });
}
GRAPHICS_BUILTIN(F_GpuGetBlendMode) {
  GetNone(result, argc, -1, "gpu_get_blendmode() - shouldn't take any arguments", [&] {
    const uint32_t source = Render(kRenderSrcBlend), destination = Render(kRenderDestBlend);
    // Modes are named only when the colour and alpha factors agree. If they differ the result
    // stays at the start value of -1. The separate-alpha switch itself is not looked at.
    if (source != Render(kRenderSrcBlendAlpha) || destination != Render(kRenderDestBlendAlpha)) return;
    struct Mode {
      uint32_t source, destination;
      int mode;
    };
    // Factor pairs and the mode each stands for. Source 5 with destination 2 gives mode 1; a pair
    // not listed, such as 2 with 2, leaves -1. The pairs must stay distinct, because the loop does
    // not stop at a match and a later row would win.
    constexpr Mode kModes[] = {{5, 6, 0}, {5, 2, 1}, {5, 4, 2}, {1, 4, 3}};
    for (const Mode& m : kModes) {
      if (m.source == source && m.destination == destination) SetNumber(result, m.mode);
    }
  });
}
GRAPHICS_BUILTIN(F_GpuGetBlendModeExt) {
  GetNone(result, argc, -1, "gpu_get_blendmode_ext() - shouldn't take any arguments", [&] {
    // The row has the form gpu_set_blendmode_ext takes as its single array, so a script can save
    // the factors and hand them back.
    const double values[2] = {(double)Render(kRenderSrcBlend), (double)Render(kRenderDestBlend)};
    graphics_args::SetRealRow(result, values, 2);
  });
}
GRAPHICS_BUILTIN(F_GpuGetBlendModeExtSepAlpha) {
  GetNone(result, argc, -1, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments", [&] {
    // Same order as the setter's four values, so the row can be passed straight back to
    // gpu_set_blendmode_ext_sepalpha.
    const double values[4] = {(double)Render(kRenderSrcBlend), (double)Render(kRenderDestBlend),
                              (double)Render(kRenderSrcBlendAlpha), (double)Render(kRenderDestBlendAlpha)};
    graphics_args::SetRealRow(result, values, 4);
  });
}
GRAPHICS_BUILTIN(F_GpuGetBlendModeSrc) {
  GetNone(result, argc, 0, "gpu_get_blendmode_src() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderSrcBlend)); });
}
GRAPHICS_BUILTIN(F_GpuGetBlendModeDest) {
  GetNone(result, argc, 0, "gpu_get_blendmode_dest() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderDestBlend)); });
}
GRAPHICS_BUILTIN(F_GpuGetBlendModeSrcAlpha) {
  GetNone(result, argc, 0, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderSrcBlendAlpha)); });
}
GRAPHICS_BUILTIN(F_GpuGetBlendModeDestAlpha) {
  GetNone(result, argc, 0, "gpu_get_blendmode_destalpha() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderDestBlendAlpha)); });
}
GRAPHICS_BUILTIN(F_GpuGetColourWriteEnable) {
  GetNone(result, argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments", [&] {
    // One word holds all four switches, one bit each from the lowest up: a mask of 5 gives 1, 0,
    // 1, 0. The row of four is also a form the setter accepts.
    const uint32_t mask = Render(kRenderColorWriteEnable);
    const double values[4] = {(mask & 1) ? 1.0 : 0.0, (mask & 2) ? 1.0 : 0.0, (mask & 4) ? 1.0 : 0.0,
                              (mask & 8) ? 1.0 : 0.0};
    graphics_args::SetRealRow(result, values, 4);
  });
}
GRAPHICS_BUILTIN(F_GpuGetAlphaTestEnable) {
  GetNone(result, argc, 0, "gpu_get_alphatestenable() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderAlphaTestEnable) != 0 ? 1 : 0); });
}
// The raw word again, so the value is whatever was stored, not limited to 0..255.
GRAPHICS_BUILTIN(F_GpuGetAlphaTestRef) {
  GetNone(result, argc, 0, "gpu_get_alphatestref() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderAlphaTestRef)); });
}
GRAPHICS_BUILTIN(F_GpuGetAlphaTestFunc) {
  GetNone(result, argc, 0, "gpu_get_alphatestfunc() - shouldn't take any arguments",
          [&] { SetNumber(result, Render(kRenderAlphaTestFunc)); });
}

// The sampler getters: stage 0 without arguments, or the stage given.
struct SamplerGetter {
  // Shown when the form without a stage is given arguments; the next one when the other form does
  // not get exactly one.
  const char* noneMessage;
  const char* stageMessage;
  // The result on a wrong count or an invalid stage.
  double start;
  // Reads one stage and turns the stored word into the script's number. It is a plain function
  // pointer, so the lambdas in the table must not capture anything.
  double (*answer)(int stage);
};

uint32_t Sampler(int stage, int state) { return g_RenderStates.GetSamplerState(stage, state); }

template <const SamplerGetter& G>
void F_GpuGetSampler(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
  // Stage 0 speaks for all of them. After a per-stage setter the other stages may differ, and this
  // form does not show it.
  GetNone(result, argc, G.start, G.noneMessage, [&] { SetNumber(result, G.answer(0)); });
}
template <const SamplerGetter& G>
void F_GpuGetSamplerStage(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // GetNone cannot serve here because it refuses any argument, so the same order of start value,
  // count check and answer is written out.
  SetNumber(result, G.start);
  if (argc != 1) return Report(G.stageMessage);
  const int32_t stage = Arg_Int32(args, 0);
  // For a stage out of range the start value stays as the answer.
  if (Gpu_IsSamplerStage(stage)) SetNumber(result, G.answer(stage));
}

// Looks at the magnification filter alone, which is enough after the filter setters because they
// write both. The key form can set the two apart, and then the minification filter goes unseen.
constexpr SamplerGetter kGetTexFilter = {
    "gpu_get_texfilter() - shouldn't take any arguments",
    "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index", 0,
    [](int stage) { return Sampler(stage, kSamplerMagFilter) == 1 ? 1.0 : 0.0; }};
// Undoes the setter's inversion: address mode 0 means repeat and reads as 1. Only the U direction
// is looked at.
constexpr SamplerGetter kGetTexRepeat = {
    "gpu_get_texrepeat() - shouldn't take any arguments",
    "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index", 0,
    [](int stage) { return Sampler(stage, kSamplerAddressU) == 0 ? 1.0 : 0.0; }};
// The word is widened as unsigned and cannot be negative, so the start value of -1 tells a refused
// call from a real filter number.
constexpr SamplerGetter kGetMipFilter = {
    "gpu_get_texmipfilter() - shouldn't take any arguments",
    "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index", -1,
    [](int stage) { return (double)Sampler(stage, kSamplerMipFilter); }};
// The word has to go back through BitsFloat: a stored 0x3F000000 is 0.5, while a plain cast would
// give 1056964608.
constexpr SamplerGetter kGetMipBias = {
    "gpu_get_texmipbias() - shouldn't take any parameters",
    "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index", -1,
    [](int stage) { return (double)BitsFloat(Sampler(stage, kSamplerMipBias)); }};
constexpr SamplerGetter kGetMinMip = {
    "gpu_get_texminmip() - shouldn't take any parameters",
    "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index", -1,
    [](int stage) { return (double)BitsFloat(Sampler(stage, kSamplerMinMip)); }};
constexpr SamplerGetter kGetMaxMip = {"gpu_get_texmaxmip() - shouldn't take any parameters",
                                      "gpu_get_texmaxmip_ext() - should take stage index", -1,
                                      [](int stage) { return (double)BitsFloat(Sampler(stage, kSamplerMaxMip)); }};
// The setters keep this within 1..16, but the key form writes it unchecked, so the getter can
// return other numbers.
constexpr SamplerGetter kGetMaxAniso = {"gpu_get_texmaxaniso() - shouldn't take any parameters",
                                        "gpu_get_texmaxaniso_ext() - should take stage index", -1,
                                        [](int stage) { return (double)Sampler(stage, kSamplerMaxAniso); }};
constexpr SamplerGetter kGetMipEnable = {"gpu_get_texmipenable() - shouldn't take any parameters",
                                         "gpu_get_texmipenable_ext() - should take stage index", -1,
                                         [](int stage) { return (double)Sampler(stage, kSamplerMipEnable); }};

// ---- The state stack ----

GRAPHICS_BUILTIN(F_GpuPushState) { g_RenderStates.Push(); }
// Neither stack function looks at its arguments or writes a result.
GRAPHICS_BUILTIN(F_GpuPopState) { g_RenderStates.Pop(); }

// Every name has the flag 1; each routine checks its own count.
constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return SelfChecked(name, routine, count, BUILTIN_FLAG_1);
}

// The count is -1 for the setters that take either separate values or one array, since no single
// number fits both. Alternative spellings (color and colour, texfilter and tex_filter) point at
// the same routine, so a change to one reaches both.
const BuiltinDef kGpuStateFunctions[] = {
    Entry("gpu_set_blendenable", F_GpuSetBlendEnable, 1),
    Entry("gpu_set_ztestenable", F_GpuSetZTestEnable, 1),
    Entry("gpu_set_zfunc", F_GpuSetZFunc, 1),
    Entry("gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1),
    Entry("gpu_set_fog", F_GpuSetFog, -1),
    Entry("gpu_set_cullmode", F_GpuSetCullMode, 1),
    Entry("gpu_set_blendmode", F_GpuSetBlendMode, 1),
    Entry("gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1),
    Entry("gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1),
    Entry("gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1),
    Entry("gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1),
    Entry("gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1),
    Entry("gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1),
    Entry("gpu_set_alphatestfunc", F_GpuSetAlphaTestFunc, 1),
    Entry("gpu_set_texfilter", F_GpuSetTexFilter, 1),
    Entry("gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2),
    Entry("gpu_set_texrepeat", F_GpuSetTexRepeat, 1),
    Entry("gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2),
    Entry("gpu_set_tex_filter", F_GpuSetTexFilter, 1),
    Entry("gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2),
    Entry("gpu_set_tex_repeat", F_GpuSetTexRepeat, 1),
    Entry("gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2),
    Entry("gpu_set_tex_mip_filter", F_GpuSetSamplerAll<kMipFilter>, 1),
    Entry("gpu_set_tex_mip_filter_ext", F_GpuSetSamplerStage<kMipFilter>, 2),
    Entry("gpu_set_tex_mip_bias", F_GpuSetSamplerAll<kMipBias>, 1),
    Entry("gpu_set_tex_mip_bias_ext", F_GpuSetSamplerStage<kMipBias>, 2),
    Entry("gpu_set_tex_min_mip", F_GpuSetSamplerAll<kMinMip>, 1),
    Entry("gpu_set_tex_min_mip_ext", F_GpuSetSamplerStage<kMinMip>, 2),
    Entry("gpu_set_tex_max_mip", F_GpuSetSamplerAll<kMaxMip>, 1),
    Entry("gpu_set_tex_max_mip_ext", F_GpuSetSamplerStage<kMaxMip>, 2),
    Entry("gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1),
    Entry("gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2),
    Entry("gpu_set_tex_mip_enable", F_GpuSetSamplerAll<kMipEnable>, 1),
    Entry("gpu_set_tex_mip_enable_ext", F_GpuSetSamplerStage<kMipEnable>, 2),
    Entry("gpu_get_blendenable", F_GpuGetBlendEnable, 0),
    Entry("gpu_get_ztestenable", F_GpuGetZTestEnable, 0),
    Entry("gpu_get_zfunc", F_GpuGetZFunc, 0),
    Entry("gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0),
    Entry("gpu_get_fog", F_GpuGetFog, 0),
    Entry("gpu_get_cullmode", F_GpuGetCullMode, 0),
    Entry("gpu_get_blendmode", F_GpuGetBlendMode, 0),
    Entry("gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0),
    Entry("gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0),
    Entry("gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0),
    Entry("gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0),
    Entry("gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0),
    Entry("gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0),
    Entry("gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0),
    Entry("gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0),
    Entry("gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0),
    Entry("gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0),
    Entry("gpu_get_alphatestfunc", F_GpuGetAlphaTestFunc, 0),
    Entry("gpu_get_texfilter", F_GpuGetSampler<kGetTexFilter>, 0),
    Entry("gpu_get_texfilter_ext", F_GpuGetSamplerStage<kGetTexFilter>, 1),
    Entry("gpu_get_texrepeat", F_GpuGetSampler<kGetTexRepeat>, 0),
    Entry("gpu_get_texrepeat_ext", F_GpuGetSamplerStage<kGetTexRepeat>, 1),
    Entry("gpu_get_tex_filter", F_GpuGetSampler<kGetTexFilter>, 0),
    Entry("gpu_get_tex_filter_ext", F_GpuGetSamplerStage<kGetTexFilter>, 1),
    Entry("gpu_get_tex_repeat", F_GpuGetSampler<kGetTexRepeat>, 0),
    Entry("gpu_get_tex_repeat_ext", F_GpuGetSamplerStage<kGetTexRepeat>, 1),
    Entry("gpu_get_tex_mip_filter", F_GpuGetSampler<kGetMipFilter>, 0),
    Entry("gpu_get_tex_mip_filter_ext", F_GpuGetSamplerStage<kGetMipFilter>, 1),
    Entry("gpu_get_tex_mip_bias", F_GpuGetSampler<kGetMipBias>, 0),
    Entry("gpu_get_tex_mip_bias_ext", F_GpuGetSamplerStage<kGetMipBias>, 1),
    Entry("gpu_get_tex_min_mip", F_GpuGetSampler<kGetMinMip>, 0),
    Entry("gpu_get_tex_min_mip_ext", F_GpuGetSamplerStage<kGetMinMip>, 1),
    Entry("gpu_get_tex_max_mip", F_GpuGetSampler<kGetMaxMip>, 0),
    Entry("gpu_get_tex_max_mip_ext", F_GpuGetSamplerStage<kGetMaxMip>, 1),
    Entry("gpu_get_tex_max_aniso", F_GpuGetSampler<kGetMaxAniso>, 0),
    Entry("gpu_get_tex_max_aniso_ext", F_GpuGetSamplerStage<kGetMaxAniso>, 1),
    Entry("gpu_get_tex_mip_enable", F_GpuGetSampler<kGetMipEnable>, 0),
    Entry("gpu_get_tex_mip_enable_ext", F_GpuGetSamplerStage<kGetMipEnable>, 1),
    Entry("gpu_push_state", F_GpuPushState, 0),
    Entry("gpu_pop_state", F_GpuPopState, 0),
};

// ---- The key form of the whole state ----

struct StateKey {
  // The whole key for a render state. For a sampler state it is the part before the stage number,
  // as in "addressu3".
  const char* name;
  int index;  // the render state, or the sampler state of each stage
  // Decides the conversion in both directions, in KeyNumber and KeyWord.
  bool isFloat;
};

// The order here is the order in which the visitor sees the keys. A render state missing from the
// table is neither given out nor accepted by key.
constexpr StateKey kRenderKeys[] = {
    {"blendenable", kRenderBlendEnable, false},
    {"ztestenable", kRenderZTestEnable, false},
    {"zfunc", kRenderZFunc, false},
    {"zwriteenable", kRenderZWriteEnable, false},
    {"fogenable", kRenderFogEnable, false},
    {"fogcolor", kRenderFogColor, false},
    {"fogstart", kRenderFogStart, true},
    {"fogend", kRenderFogEnd, true},
    {"cullmode", kRenderCullMode, false},
    {"srcblend", kRenderSrcBlend, false},
    {"destblend", kRenderDestBlend, false},
    {"srcblendalpha", kRenderSrcBlendAlpha, false},
    {"destblendalpha", kRenderDestBlendAlpha, false},
    {"sepalphaenable", kRenderSepAlphaEnable, false},
    {"colorwriteenable", kRenderColorWriteEnable, false},
    {"alphatestenable", kRenderAlphaTestEnable, false},
    {"alphatestref", kRenderAlphaTestRef, false},
    {"alphatestfunc", kRenderAlphaTestFunc, false},
};

// No name may be the beginning of another: the lookup stops at the first name that begins the key,
// so a longer one further down could not be reached. The key "mipmip" carries the kSamplerMinMip
// state.
constexpr StateKey kSamplerKeys[] = {
    {"magfilter", kSamplerMagFilter, false}, {"minfilter", kSamplerMinFilter, false},
    {"mipfilter", kSamplerMipFilter, false}, {"addressu", kSamplerAddressU, false},
    {"addressv", kSamplerAddressV, false},   {"mipmip", kSamplerMinMip, true},
    {"maxmip", kSamplerMaxMip, true},        {"mipbias", kSamplerMipBias, true},
    {"maxaniso", kSamplerMaxAniso, false},   {"mipenable", kSamplerMipEnable, false},
};

// Both forms fit a double exactly, so a number given out here and passed back through KeyWord
// restores the same integer word or float value.
double KeyNumber(const StateKey& key, uint32_t word) { return key.isFloat ? (double)BitsFloat(word) : (double)word; }
// Integer states come back as the unsigned numbers gpu_get_state gave out
// (the fog colour is above the int32 range), so they are read as unsigned.
uint32_t KeyWord(const StateKey& key, RValue* value) {
  // A fog colour of 0xFFFF0000 arrives as 4294901760, above the int32 limit of 2147483647.
  return key.isFloat ? FloatBits(Arg_Float(value, 0)) : Arg_UInt32(value, 0);
}

}  // namespace

void GR_RegisterGpuStateFunctions() { Builtins_Register(kGpuStateFunctions); }

// Render states come first, then each sampler state for every stage before the next state begins:
// magfilter0, magfilter1 and so on.
void GR_GpuState_VisitKeys(void (*visit)(const char* key, double value, void* context), void* context) {
  for (const StateKey& key : kRenderKeys) visit(key.name, KeyNumber(key, Render(key.index)), context);
  for (const StateKey& key : kSamplerKeys) {
    for (int stage = 0; stage < kSamplerStages; stage++) {
      // One short-lived buffer per call: a visitor that keeps the key must copy it. The longest
      // sampler name has 9 letters, so 32 bytes leave ample room for the stage number.
      char name[32];
      std::snprintf(name, sizeof name, "%s%d", key.name, stage);
      visit(name, KeyNumber(key, Sampler(stage, key.index)), context);
    }
  }
}

// Writes one state from its key and returns true if it was stored. A null key, an unknown name or
// an invalid stage returns false and changes nothing.
bool GR_GpuState_SetFromKey(const char* key, RValue* value) {
  if (key == nullptr) return false;
  for (const StateKey& k : kRenderKeys) {
    if (std::strcmp(key, k.name) != 0) continue;
    // Goes straight to the stored word, without the extra work of the named setters: a fog colour
    // is taken as stored, with no red and blue swap, and a blend factor does not touch the
    // separate-alpha switch.
    SetRender(k.index, KeyWord(k, value));
    return true;
  }
  for (const StateKey& k : kSamplerKeys) {
    const size_t length = std::strlen(k.name);
    // Compares the beginning only, since the stage number follows: "addressu3" matches "addressu"
    // and leaves "3" to be read.
    if (std::strncmp(key, k.name, length) != 0) continue;
    // The rest reads as the C library reads a number: no digits read as 0.
    const int32_t stage = Crt_StrToLong(key + length, nullptr, 10);
    // Gives up instead of trying the remaining names, because no other name begins the same key.
    if (!Gpu_IsSamplerStage(stage)) return false;
    g_RenderStates.SetSamplerState(stage, k.index, KeyWord(k, value));
    return true;
  }
  return false;
}
