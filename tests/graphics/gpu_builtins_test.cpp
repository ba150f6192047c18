// The GPU-state built-ins called by name: each setter read back through its
// getter, the array forms and their refusals, the blend-mode table, the fog
// colour as the device word, the push and pop of the whole state, the whole
// state through a ds_map and back, and the light read-back.
#include "graphics/gpu_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/console.h"
#include "data/ds_services.h"
#include "graphics/device_ops.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/light_builtins.h"
#include "resources/gpu_state_maps.h"
#include "run_harness.h"
#include "script/builtin_table.h"
#include "string_console.h"

namespace {

using Values = std::vector<double>;
using builtincall::Arg;

// The built-ins work on the process-wide g_RenderStates, so SetUp resets it before each test.
// Reports of misuse gather in errors_, while debug console text gathers in debug_, and the tests
// look at the two separately.
class GpuBuiltinsTest : public testing::Test {
 protected:
  void SetUp() override {
    int32_t id;
    // The function table outlives a single test, so the three groups are registered only while
    // this one name is still not found. Its presence stands for all three groups.
    if (!Function_Find("gpu_set_blendenable", &id)) {
      GR_RegisterGpuStateFunctions();
      GpuStateMap_RegisterFunctions();
      GR_RegisterLightFunctions();
    }
    g_RenderStates.Reset();
    settings_.DebugConsole(&debug_);
  }

  static RValue Call(const char* name, const std::vector<Arg>& args) { return builtincall::Call(name, args); }
  // Also used for setters, whose answer is a number too. A failed kind check names the built-in
  // but does not stop the test.
  static double Number(const char* name, const std::vector<Arg>& args = {}) {
    RValue result = Call(name, args);
    EXPECT_EQ(result.Kind(), KIND_NUMBER) << name;
    return result.val;
  }
  // Row 0 of an array answer.
  static Values Row(const char* name, const std::vector<Arg>& args = {}) {
    // An answer that is not an array, or has no rows, gives an empty row, so a comparison with
    // expected values fails instead of reading a null pointer.
    RValue result = Call(name, args);
    Values row;
    if (result.Kind() == KIND_ARRAY && result.arr != nullptr && result.arr->rowCount > 0) {
      for (int32_t i = 0; i < result.arr->rows[0].length; i++) row.push_back(result.arr->rows[0].elements[i].val);
    }
    // The numbers are copied out first, because the elements belong to the array that this frees.
    RValue_Free(&result);
    return row;
  }
  // Counts the message in all that was reported since the test began. A caller that wants the
  // effect of one call has to take the count before and after it.
  size_t Reported(const std::string& message) {
    const std::string text = errors_.Reports();
    size_t n = 0;
    for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1)) n++;
    return n;
  }

  harness::ErrorCapture errors_;
  // Declared before settings_, which is given its address in SetUp, so it is destroyed after
  // settings_.
  testsupport::StringConsole debug_;
  harness::RunSettings settings_;
};

// Each setter, read back through its getter (and, where the two differ, the
// state it reaches in the cache).
TEST_F(GpuBuiltinsTest, SettersReadBackThroughTheirGetters) {
  struct Case {
    const char* setter;
    std::vector<Arg> args;
    const char* getter;
    std::vector<Arg> getterArgs;
    double expected;
  };
  // The blend mode is read back from the factors: 5, 2 is mode 1, while 2, 2 matches no mode and
  // gives -1. With separate alpha the alpha pair counts as well, so 5, 6, 5, 2 is -1 but 1, 4, 1,
  // 4 is 3. A plain texture setter reaches the other stages too, and a plain getter answers for
  // stage 0: after stage 3's filter is set to 0 the plain getter still gives 1.
  const Case cases[] = {
      {"gpu_set_blendenable", {1.0}, "gpu_get_blendenable", {}, 1},
      {"gpu_set_ztestenable", {7.0}, "gpu_get_ztestenable", {}, 1},
      {"gpu_set_zfunc", {5.0}, "gpu_get_zfunc", {}, 5},
      {"gpu_set_zwriteenable", {0.0}, "gpu_get_zwriteenable", {}, 0},
      {"gpu_set_cullmode", {3.0}, "gpu_get_cullmode", {}, 3},
      {"gpu_set_alphatestenable", {1.0}, "gpu_get_alphatestenable", {}, 1},
      {"gpu_set_alphatestref", {128.0}, "gpu_get_alphatestref", {}, 128},
      {"gpu_set_alphatestfunc", {6.0}, "gpu_get_alphatestfunc", {}, 6},
      {"gpu_set_blendmode", {1.0}, "gpu_get_blendmode", {}, 1},
      {"gpu_set_blendmode", {2.0}, "gpu_get_blendmode", {}, 2},
      {"gpu_set_blendmode", {3.0}, "gpu_get_blendmode", {}, 3},
      {"gpu_set_blendmode", {9.0}, "gpu_get_blendmode", {}, 0},
      {"gpu_set_blendmode_ext", {2.0, 2.0}, "gpu_get_blendmode", {}, -1},
      {"gpu_set_blendmode_ext", {Values{5, 2, 9}}, "gpu_get_blendmode", {}, 1},
      {"gpu_set_blendmode_ext_sepalpha", {5.0, 6.0, 5.0, 2.0}, "gpu_get_blendmode", {}, -1},
      {"gpu_set_blendmode_ext_sepalpha", {Values{1, 4, 1, 4}}, "gpu_get_blendmode", {}, 3},
      {"gpu_set_texfilter_ext", {3.0, 0.0}, "gpu_get_texfilter_ext", {3.0}, 0},
      {"gpu_set_texfilter_ext", {3.0, 0.0}, "gpu_get_tex_filter", {}, 1},
      {"gpu_set_tex_filter", {0.0}, "gpu_get_texfilter_ext", {7.0}, 0},
      {"gpu_set_texrepeat", {0.0}, "gpu_get_tex_repeat_ext", {5.0}, 0},
      {"gpu_set_tex_repeat_ext", {9.0, 0.0}, "gpu_get_texrepeat", {}, 1},
      {"gpu_set_tex_mip_filter", {2.0}, "gpu_get_tex_mip_filter_ext", {6.0}, 2},
      {"gpu_set_tex_mip_bias", {-0.5}, "gpu_get_tex_mip_bias", {}, -0.5},
      {"gpu_set_tex_min_mip_ext", {1.0, 3.25}, "gpu_get_tex_min_mip_ext", {1.0}, 3.25},
      {"gpu_set_tex_max_mip_ext", {2.0, 2.5}, "gpu_get_tex_max_mip_ext", {2.0}, 2.5},
      {"gpu_set_tex_max_mip_ext", {2.0, 2.5}, "gpu_get_tex_max_mip", {}, 16},
      {"gpu_set_tex_max_aniso", {4.0}, "gpu_get_tex_max_aniso_ext", {4.0}, 4},
      {"gpu_set_tex_mip_enable_ext", {0.0, 1.0}, "gpu_get_tex_mip_enable", {}, 1},
      // A stage outside 0 to 7 reads as the start value.
      {"gpu_set_tex_mip_enable", {1.0}, "gpu_get_tex_mip_enable_ext", {8.0}, -1},
      {"gpu_set_tex_mip_enable", {1.0}, "gpu_get_tex_mip_enable_ext", {-1.0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setter << " then " << c.getter);
    // Several rows expect a value the setter must leave alone, such as 16 for the plain maximum
    // mip, so nothing may carry over from the row before.
    g_RenderStates.Reset();
    EXPECT_EQ(Number(c.setter, c.args), -1);
    // Fractions such as 3.25 and -0.5 are exact in a float, so they survive being stored as a
    // 32-bit word and compare equal as doubles.
    EXPECT_DOUBLE_EQ(Number(c.getter, c.getterArgs), c.expected);
  }
  // The rows with stage 9, 8 and -1 are included here: a stage outside the range is passed over
  // without an error report.
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();
}

TEST_F(GpuBuiltinsTest, ArrayAnswersHoldTheStatesInTheirOrder) {
  // Four different factors, so that an answer with two of them swapped would show.
  Number("gpu_set_blendmode_ext_sepalpha", {Values{2, 3, 4, 5}});
  EXPECT_EQ(Row("gpu_get_blendmode_ext"), (Values{2, 3}));
  EXPECT_EQ(Row("gpu_get_blendmode_ext_sepalpha"), (Values{2, 3, 4, 5}));
  EXPECT_EQ(Number("gpu_get_blendmode_srcalpha"), 4);
  EXPECT_EQ(Number("gpu_get_blendmode_destalpha"), 5);
  Number("gpu_set_colourwriteenable", {1.0, 0.0, 1.0, 0.0});
  EXPECT_EQ(Row("gpu_get_colorwriteenable"), (Values{1, 0, 1, 0}));
  // The four flags are packed into one word with the first in the lowest bit: 1, 0, 1, 0 gives 1 +
  // 4 = 5.
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderColorWriteEnable), 5u);
  Number("gpu_set_colorwriteenable", {Values{0, 1, 0, 1}});
  EXPECT_EQ(Row("gpu_get_colourwriteenable"), (Values{0, 1, 0, 1}));
}

// The fog colour goes in as a script colour and comes back as the device
// word; turning fog off leaves colour and distances as they were.
TEST_F(GpuBuiltinsTest, FogColourReadsBackAsTheDeviceWord) {
  Number("gpu_set_fog", {1.0, 255.0, 0.0, 100.0});
  // Script colour 255 has red in the low byte. The device word has red above green and blue and
  // full alpha, so it becomes 0xFFFF0000, which is 4294901760 when read as unsigned.
  EXPECT_EQ(Row("gpu_get_fog"), (Values{1, 4294901760.0, 0, 100}));
  Number("gpu_set_fog", {Values{0, 0xFF0000, 5, 6}});
  // Only the enable flag changed: the blue and the distances 5 and 6 passed along with a 0 flag
  // were not taken.
  EXPECT_EQ(Row("gpu_get_fog"), (Values{0, 4294901760.0, 0, 100}));
  Number("gpu_set_fog", {Values{1, 0xFF0000, 2.5, 6}});
  // With the flag on, the same blue is taken and becomes 0xFF0000FF, which is 4278190335.
  EXPECT_EQ(Row("gpu_get_fog"), (Values{1, 4278190335.0, 2.5, 6}));
}

// Wrong counts and arrays of the wrong size are reported with the built-in's
// own message and change nothing.
TEST_F(GpuBuiltinsTest, MisuseIsReportedAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* message;
  };
  // The messages are compared as exact text, and the name in one can differ from the name called,
  // as gpu_set_tex_max_mip_ext reports under gpu_set_texmaxmip_ext. For gpu_set_blendmode_ext an
  // array of one value is refused, though the read-back test above passes it three; the sepalpha
  // form refuses five.
  const Case cases[] = {
      {"gpu_set_blendmode_ext", {Values{1}}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
      {"gpu_set_blendmode_ext", {1.0}, "gpu_set_blendmode_ext() - should be passed two parameters"},
      {"gpu_set_blendmode_ext_sepalpha",
       {Values{1, 2, 3, 4, 5}},
       "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
      {"gpu_set_colourwriteenable", {1.0, 1.0}, "gpu_set_colourwriteenable() - should be passed four parameters"},
      {"gpu_set_fog", {Values{1, 2, 3}}, "gpu_set_fog() - invalid array (must be 4 values)"},
      {"gpu_set_zfunc", {}, "gpu_set_zfunc() - should be passed a single parameter"},
      {"gpu_set_blendenable",
       {1.0, 2.0},
       "gpu_set_blendenable() - wrong number of parameters (takes a single true\ffalse parameter)"},
      {"gpu_set_tex_max_mip_ext",
       {1.0},
       "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
      {"gpu_get_zfunc", {1.0}, "gpu_get_zfunc() - shouldn't take any arguments"},
      {"gpu_get_texfilter_ext", {}, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
      {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
      {"gpu_set_state", {-1.0}, "gpu_set_state() - ds_map index is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_RenderStates.Reset();
    // The reports pile up over the loop, so the row is judged by the increase, which must be
    // exactly one.
    const size_t before = Reported(c.message);
    Call(c.name, c.args);
    EXPECT_EQ(Reported(c.message), before + 1);
    for (int state = 1; state < kRenderStateCount; state++) {
      // A newly built cache holds the start values, so it serves as the reference for what Reset
      // left in place before the refused call.
      CGPUState fresh;
      EXPECT_EQ(g_RenderStates.GetRenderState(state), fresh.GetRenderState(state)) << "render state " << state;
    }
  }
  // The anisotropy range is checked first, on the debug console, before the
  // stage is looked at.
  Number("gpu_set_tex_max_aniso", {0.0});
  Number("gpu_set_tex_max_aniso_ext", {9.0, 17.0});
  // The _ext call prints the plain setter's name, so the same line is expected twice. Stage 9 is
  // out of range as well, yet adds no text of its own.
  EXPECT_EQ(debug_.text, std::string("gpu_set_tex_max_aniso() - value must be between 1 and 16\n") +
                             "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
  EXPECT_EQ(Number("gpu_get_tex_max_aniso"), CGPUState().GetSamplerState(0, kSamplerMaxAniso));
}

TEST_F(GpuBuiltinsTest, PopRestoresWhatPushSaved) {
  Number("gpu_set_blendmode", {1.0});
  // A sampler state away from stage 0 goes along with the render states, so that a push saving
  // only one of the two tables would fail here.
  Number("gpu_set_tex_mip_bias_ext", {4.0, 1.5});
  Call("gpu_push_state", {});
  Number("gpu_set_blendmode", {3.0});
  Number("gpu_set_tex_mip_bias_ext", {4.0, -2.0});
  EXPECT_EQ(Number("gpu_get_blendmode"), 3);
  Call("gpu_pop_state", {});
  EXPECT_EQ(Number("gpu_get_blendmode"), 1);
  EXPECT_EQ(Number("gpu_get_tex_mip_bias_ext", {4.0}), 1.5);
}

// The value under a key of a map, or NaN when the key is absent.
double MapValue(int32_t map, const char* key) {
  RValue k;
  // The key value holds a string and has to be freed. The entry found belongs to the map, so it
  // can still be read after that.
  RValue_InitString(&k, key);
  const DsMapEntry* entry = DsMap_Get(map)->Find(&k);
  RValue_Free(&k);
  // NaN equals nothing, so a missing key fails any EXPECT_EQ, where 0 or -1 could pass for a
  // stored value.
  return entry != nullptr ? entry->value.val : std::nan("");
}

TEST_F(GpuBuiltinsTest, StateMapHoldsEveryKeyAndRestoresEveryState) {
  Number("gpu_set_blendmode_ext_sepalpha", {2.0, 3.0, 4.0, 5.0});
  Number("gpu_set_fog", {1.0, 255.0, 10.0, 20.5});
  Number("gpu_set_tex_max_mip_ext", {7.0, 3.5});
  Number("gpu_set_texrepeat_ext", {2.0, 0.0});
  const int32_t map = (int32_t)Number("gpu_get_state");
  ASSERT_NE(DsMap_Get(map), nullptr);
  // 18 render state keys and 10 sampler keys for each of the 8 stages: 18 + 80 = 98.
  EXPECT_EQ(DsMap_Get(map)->Size(), 98);
  EXPECT_EQ(MapValue(map, "srcblendalpha"), 4);
  EXPECT_EQ(MapValue(map, "fogcolor"), 4294901760.0);
  // Float states are stored in the map as their numbers, not as the raw words the cache keeps.
  EXPECT_EQ(MapValue(map, "fogend"), 20.5);
  EXPECT_EQ(MapValue(map, "maxmip7"), 3.5);
  // Turning repeat off is stored as address mode 1. Stage 3 was not touched and keeps 0.
  EXPECT_EQ(MapValue(map, "addressu2"), 1);
  EXPECT_EQ(MapValue(map, "addressu3"), 0);
  EXPECT_TRUE(std::isnan(MapValue(map, "magfilter8")));

  // Every state changed, then the map put back: every one restored.
  uint32_t render[kRenderStateCount], sampler[kSamplerStages][kSamplerStatesPerStage];
  // The snapshot must be taken before the states are overwritten below, since it is what the
  // restored values are compared with.
  for (int i = 0; i < kRenderStateCount; i++) render[i] = g_RenderStates.GetRenderState(i);
  for (int s = 0; s < kSamplerStages; s++)
    for (int k = 0; k < kSamplerStatesPerStage; k++) sampler[s][k] = g_RenderStates.GetSamplerState(s, k);
  // 0x1234 and 0x4321 match none of the saved values, so a state that compares equal afterwards
  // must have come from the map.
  for (int i = 1; i < kRenderStateCount; i++) g_RenderStates.SetRenderState(i, 0x1234);
  for (int s = 0; s < kSamplerStages; s++)
    for (int k = 0; k < kSamplerStatesPerStage; k++) g_RenderStates.SetSamplerState(s, k, 0x4321);
  EXPECT_EQ(Number("gpu_set_state", {(double)map}), -1);
  // The render states that have a key in the map, by index. The others cannot come back from it
  // and are not compared.
  const int kKeyed[] = {12, 1, 9, 4, 13, 15, 17, 18, 8, 6, 7, 34, 35, 33, 24, 5, 10, 11};
  for (int i : kKeyed) EXPECT_EQ(g_RenderStates.GetRenderState(i), render[i]) << "render state " << i;
  for (int s = 0; s < kSamplerStages; s++)
    for (int k = 0; k < kSamplerStatesPerStage; k++)
      EXPECT_EQ(g_RenderStates.GetSamplerState(s, k), sampler[s][k]) << "stage " << s << " state " << k;
  // Setting the state from the map does not consume it, so the map made by gpu_get_state is
  // destroyed here.
  DsMap_Destroy(map);
}

// Keys are matched by name; a sampler key's stage is read as a number from
// what follows the name, none reading as 0; other keys are passed over.
TEST_F(GpuBuiltinsTest, StateMapKeysNameTheirStages) {
  const int32_t map = DsMap_Create();
  DsMap_AddReal(map, "maxmip3", 2.5);
  // Stage 12 does not exist, so this must change nothing. If only the first digit were read, stage
  // 1 would change and the loop below would catch it.
  DsMap_AddReal(map, "magfilter12", 0);
  DsMap_AddReal(map, "magfilter", 0);
  DsMap_AddReal(map, "cullmode", 2);
  // Matching is case-sensitive: this 3 must not replace the 2 under the lower-case key, whichever
  // of them is visited first.
  DsMap_AddReal(map, "CULLMODE", 3);
  DsMap_AddReal(map, "nothing", 3);
  Number("gpu_set_state", {(double)map});
  EXPECT_EQ(Number("gpu_get_tex_max_mip_ext", {3.0}), 2.5);
  EXPECT_EQ(Number("gpu_get_tex_max_mip_ext", {2.0}), 16);
  EXPECT_EQ(g_RenderStates.GetSamplerState(0, kSamplerMagFilter), 0u);
  for (int s = 1; s < kSamplerStages; s++) {
    EXPECT_EQ(g_RenderStates.GetSamplerState(s, kSamplerMagFilter), CGPUState().GetSamplerState(s, kSamplerMagFilter));
  }
  EXPECT_EQ(Number("gpu_get_cullmode"), 2);
  DsMap_Destroy(map);
}

TEST_F(GpuBuiltinsTest, LightsReadBackAsDefined) {
  Call("draw_light_define_point", {2.0, 10.0, 20.0, 30.0, 400.0, (double)0x0080FF});
  Call("draw_light_enable", {2.0, 1.0});
  // The colour keeps its byte order and only gains full alpha, unlike the fog colour, where red
  // and blue change places.
  EXPECT_EQ(Row("draw_light_get", {2.0}), (Values{1, 1, 10, 20, 30, 400, (double)0xFF0080FFu}));
  Call("draw_light_define_direction", {3.0, 0.0, 0.0, 2.0, (double)0x000000});
  // The direction 0, 0, 2 comes back at unit length as 0, 0, 1. Light 2, an enabled point light,
  // begins with 1, 1; this directional light was defined but not enabled and begins with 0, 0.
  EXPECT_EQ(Row("draw_light_get", {3.0}), (Values{0, 0, 0, 0, 1, 0, (double)0xFF000000u}));
  Call("draw_light_define_ambient", {(double)0x102030});
  // The ambient colour comes back exactly as given, without the alpha byte that a light's colour
  // gains.
  EXPECT_EQ(Number("draw_light_get_ambient"), (double)0x102030);
  Call("draw_set_lighting", {1.0});
  EXPECT_EQ(Number("draw_get_lighting"), 1);

  // An index outside 0 to 7 is reported and sets no result.
  RValue result = Call("draw_light_get", {8.0});
  EXPECT_EQ(result.Kind(), KIND_NUMBER);
  EXPECT_EQ(result.val, 0);
  EXPECT_EQ(Reported("draw_light_get() - light index out of range"), 1u);
  Call("draw_light_enable", {-1.0, 1.0});
  EXPECT_EQ(Reported("Light index out of range - must be between 0 and 7 (inclusive)"), 1u);
}

}  // namespace
