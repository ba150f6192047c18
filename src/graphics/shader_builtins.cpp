/*
 * Connects script calls to the device's shader and texture operations. Each handler reads its
 * script arguments, turns handles into shaders or textures, and passes plain values on to the
 * device layer. Selecting a shader records a request and applies it if it is pending. The uniform
 * setters convert their arguments first, then call Settle, then write to the current shader, so a
 * rejected array leaves queued drawing and selection alone. The table at the end binds the
 * handlers to their script names.
 */
#include "graphics/shader_builtins.h"

#include <algorithm>
#include <vector>

#include "graphics/device_ops.h"
#include "graphics/device_textures.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/graphics_services.h"
#include "graphics/shader_program.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetReal(RValue& result, double value) { result = RValue_MakeReal(value); }

// The shader an argument names, or null after "Illegal shader handle".
CShader* ShaderArgument(RValue* args, int i) {
  CShader* shader = Shader_Get(Arg_Int32(args, i));
  // Callers test for null and leave without writing a result.
  if (shader == nullptr) Error_ShowRuntime("Illegal shader handle", false);
  return shader;
}

// Before a uniform is set: what was drawn so far is drawn with the uniforms
// it had, and a shader asked for is put in place.
void Settle() {
  GraphicsFlush();
  // The setters write to the current shader, not the requested one, so without this step the
  // values would go to the previously selected shader.
  if (g_ShaderPending) Shader_Apply();
}

GRAPHICS_BUILTIN(F_ShaderSet) {
  const int32_t index = Arg_Int32(args, 0);
  CShader* shader = nullptr;
  // Index -1 skips the look-up and leaves shader null, which requests the built-in drawing. An
  // unknown index returns before the request, so the selection stays as it was.
  if (index != -1) {
    shader = Shader_Get(index);
    if (shader == nullptr) {
      Error_ShowRuntime("Illegal shader handle", false);
      return;
    }
  }
  Shader_Request(shader);
  if (g_ShaderPending) Shader_Apply();
}

GRAPHICS_BUILTIN(F_ShaderReset) {
  if (argc != 0) {
    Error_ShowRuntime("shader_set: Illegal argument count", false);
    return;
  }
  GraphicsFlush();
  Shader_Request(nullptr);
  if (g_ShaderPending) Shader_Apply();
}

// Answers the requested shader even if it has not been applied yet. The -1 for no shader is a
// value shader_set accepts, so a script can save and restore the selection.
GRAPHICS_BUILTIN(F_ShaderCurrent) { SetReal(result, g_RequestedShader != nullptr ? g_RequestedShader->index : -1); }

GRAPHICS_BUILTIN(F_ShaderGetUniform) {
  CShader* shader = ShaderArgument(args, 0);
  // The answer is the row handle that the uniform setters take, or -1 for an unknown name.
  if (shader != nullptr) SetReal(result, Shader_GetUniform(shader, Arg_Text(args, 1)));
}

GRAPHICS_BUILTIN(F_ShaderGetSamplerIndex) {
  CShader* shader = ShaderArgument(args, 0);
  // The answer is a sampler register, which is the stage number texture_set_stage expects, and not
  // a uniform handle.
  if (shader != nullptr) SetReal(result, Shader_GetSampler(shader, Arg_Text(args, 1)));
}

GRAPHICS_BUILTIN(F_ShaderSetUniformI) {
  const int32_t handle = Arg_Int32(args, 0);
  int32_t values[4] = {};
  // The handle takes one argument, and values beyond the fourth are ignored. With argc 3, count is
  // 2 and values holds the two numbers followed by two zeros; with argc 1, count is 0.
  const int count = std::min(argc - 1, 4);
  for (int i = 0; i < count; i++) values[i] = Arg_Int32(args, i + 1);
  Settle();
  Graphics_SetUniformI(handle, count, values);
}

GRAPHICS_BUILTIN(F_ShaderSetUniformF) {
  const int32_t handle = Arg_Int32(args, 0);
  float values[4] = {};
  const int count = std::min(argc - 1, 4);
  // Converts to float before the flush, with the same limit of four values as the integer setter.
  for (int i = 0; i < count; i++) values[i] = Arg_Float(args, i + 1);
  Settle();
  Graphics_SetUniformF(handle, count, values);
}

// Row 0 of an array argument, or null after the report of a value that is
// no array or an empty one.
const ArrayRow* ArrayArgument(RValue* args, int i) {
  const RValue& value = args[i];
  if (value.Kind() != KIND_ARRAY || value.arr == nullptr) {
    Error_ShowRuntime("Illegal argument type", false);
    return nullptr;
  }
  const RefArray* array = value.arr;
  if (array->rowCount < 1 || array->rows[0].length < 1) {
    Error_ShowRuntime("Illegal array count", false);
    return nullptr;
  }
  // The pointer leads into the script's own array, so it is good just while that array is left
  // unchanged; callers copy the elements out at once.
  return &array->rows[0];
}

GRAPHICS_BUILTIN(F_ShaderSetUniformIArray) {
  const int32_t handle = Arg_Int32(args, 0);
  const ArrayRow* row = ArrayArgument(args, 1);
  if (row == nullptr) return;
  // Array elements are script values, so they are converted one by one into a packed buffer. The
  // full row length is passed on, and the setter writes no more registers than the uniform has.
  std::vector<int32_t> values((size_t)row->length);
  for (int32_t i = 0; i < row->length; i++) values[(size_t)i] = RValue_ToInt32(&row->elements[i]);
  Settle();
  Graphics_SetUniformIArray(handle, row->length, values.data());
}

GRAPHICS_BUILTIN(F_ShaderSetUniformFArray) {
  const int32_t handle = Arg_Int32(args, 0);
  const ArrayRow* row = ArrayArgument(args, 1);
  if (row == nullptr) return;
  std::vector<float> values((size_t)row->length);
  for (int32_t i = 0; i < row->length; i++) values[(size_t)i] = (float)RValue_ToReal(&row->elements[i]);
  Settle();
  Graphics_SetUniformFArray(handle, row->length, values.data());
}

GRAPHICS_BUILTIN(F_ShaderSetUniformMatrix) {
  const int32_t handle = Arg_Int32(args, 0);
  Settle();
  // Sends the engine's world matrix as it stands at this call; later changes to it do not reach
  // this uniform.
  Graphics_SetUniformMatrix(handle, 1, Graphics_MatrixSlot(kMatrixWorld).m);
}

GRAPHICS_BUILTIN(F_ShaderSetUniformMatrixArray) {
  const int32_t handle = Arg_Int32(args, 0);
  const ArrayRow* row = ArrayArgument(args, 1);
  if (row == nullptr) return;
  // Whole matrices count and a remainder is dropped: 35 elements give 2 matrices, so 32 values are
  // sent and the last 3 ignored. Fewer than 16 elements are reported as an error.
  const int32_t matrices = row->length / 16;
  if (matrices < 1) {
    Error_ShowRuntime("Illegal array count", false);
    return;
  }
  std::vector<float> values((size_t)matrices * 16);
  for (size_t i = 0; i < values.size(); i++) values[i] = (float)RValue_ToReal(&row->elements[i]);
  Settle();
  Graphics_SetUniformMatrix(handle, matrices, values.data());
}

GRAPHICS_BUILTIN(F_ShaderIsCompiled) {
  CShader* shader = ShaderArgument(args, 0);
  // The error text is the sign of failure. Shader_LoadChunk fills one in when compilation fails
  // without a text, so such a shader also answers 0.
  if (shader != nullptr) SetReal(result, shader->error == nullptr ? 1.0 : 0.0);
}

// The device offers version 2.0 programs or later whenever it exists.
GRAPHICS_BUILTIN(F_ShadersAreSupported) { SetReal(result, Graphics_HasDevice() ? 1.0 : 0.0); }

// The texture a script value names: a texture id in use, or an item handle
// the registry gave out (its page's texture); anything else names none.
struct ScriptTexture {
  CTexture* texture = nullptr;
  bool itemWithoutTexture = false;  // an item whose page has no texture
};

// Tries the texture table first and the item handles second, so a number valid as both means the
// table entry. The flag separates an item with a missing page from a value that names nothing,
// since both give a null texture.
ScriptTexture TextureArgument(RValue* args, int i) {
  const int32_t value = Arg_Int32(args, i);
  ScriptTexture named;
  if (const TextureEntry* entry = GR_Texture_GetEntry(value)) {
    named.texture = entry->texture;
  } else if (const TPageEntry* item = TextureItem_FromHandle(value)) {
    named.texture = GR_Texture_GetNative(item->texturePage);
    named.itemWithoutTexture = named.texture == nullptr;
  }
  return named;
}

GRAPHICS_BUILTIN(F_TextureSetStage) {
  const int32_t stage = Arg_Int32(args, 0);
  const ScriptTexture texture = TextureArgument(args, 1);
  GraphicsFlush();
  // An item whose page is gone changes nothing.
  if (texture.itemWithoutTexture) return;
  // A null texture still goes to the device when the value named nothing.
  Graphics_SetTexture(stage, texture.texture);
}

// 1 / the device texture's size (the whole page for an item), 1 for none.
double TexelSize(RValue* args, bool width) {
  const CTexture* texture = TextureArgument(args, 0).texture;
  // A missing texture counts as size 0 and so answers 1.0, which avoids a division by zero. A page
  // 512 wide answers 1/512, however small the item on it is.
  const int32_t size = texture == nullptr ? 0 : width ? texture->width : texture->height;
  return size > 0 ? 1.0 / size : 1.0;
}

GRAPHICS_BUILTIN(F_TextureGetTexelWidth) { SetReal(result, TexelSize(args, true)); }
GRAPHICS_BUILTIN(F_TextureGetTexelHeight) { SetReal(result, TexelSize(args, false)); }

// Each row holds the script name, the handler and the least and greatest argument count. The
// variadic uniform setters require the handle, which keeps argc - 1 from going negative.
const BuiltinDef kShaderFunctions[] = {
    {"shader_set", F_ShaderSet, 1, 1},
    {"shader_get_uniform", F_ShaderGetUniform, 2, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2, 2},
    {"shader_set_uniform_i", F_ShaderSetUniformI, 1, BUILTIN_ARGS_ANY},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, 2},
    {"shader_set_uniform_f", F_ShaderSetUniformF, 1, BUILTIN_ARGS_ANY},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, 2},
    // Any count reaches the routine, which takes only none.
    {"shader_reset", F_ShaderReset, 0, BUILTIN_ARGS_ANY},
    {"shader_current", F_ShaderCurrent, 0, 0},
    {"shader_is_compiled", F_ShaderIsCompiled, 1, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0, 0},
    {"texture_set_stage", F_TextureSetStage, 2, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1, 1},
};

}  // namespace

void Shader_RegisterFunctions() { Builtins_Register(kShaderFunctions); }
