// The 3-D primitive, shape and model built-ins of older-format packages:
// thin wrappers over primitives_3d.h and models_3d.h.
#include <string>

#include "core/console.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/mode_3d_builtins.h"
#include "graphics/models_3d.h"
#include "graphics/primitives_3d.h"

namespace {

using namespace graphics_args;

// Shorthand for a whole-number argument, used for indices, primitive kinds and step counts.
int32_t I(RValue* args, int i) { return Arg_Int32(args, i); }
// Texture arguments have their own reader, KvGIntOrPointer, and must not be read with I.
int32_t Texture(RValue* args, int i) { return KvGIntOrPointer(args, i); }

// ---- Primitives and shapes ----

GRAPHICS_BUILTIN(F_D3DPrimitiveBegin) { GR_3D_PrimitiveBegin(I(args, 0), -1); }
// The form without a texture passes -1 in the place of this texture.
GRAPHICS_BUILTIN(F_D3DPrimitiveBeginTexture) { GR_3D_PrimitiveBegin(I(args, 0), Texture(args, 1)); }
// Takes no arguments: it closes the primitive opened by one of the two begin routines, with the
// vertex calls in between.
GRAPHICS_BUILTIN(F_D3DPrimitiveEnd) { GR_3D_PrimitiveEnd(); }
GRAPHICS_BUILTIN(F_D3DVertex) { GR_3D_Vertex(F(args, 0), F(args, 1), F(args, 2)); }
// The colour goes through Colour and not F; the alpha follows it as a float.
GRAPHICS_BUILTIN(F_D3DVertexColour) {
  GR_3D_VertexColour(F(args, 0), F(args, 1), F(args, 2), Colour(args, 3), F(args, 4));
}
GRAPHICS_BUILTIN(F_D3DVertexTexture) { GR_3D_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
// The texture coordinates, 3 and 4, come before the colour, which moves to 5, and the alpha to 6.
GRAPHICS_BUILTIN(F_D3DVertexTextureColour) {
  GR_3D_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5), F(args, 6));
}
// The normal comes straight after the position, ahead of any texture coordinates or colour.
GRAPHICS_BUILTIN(F_D3DVertexNormal) {
  GR_3D_VertexNormal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
GRAPHICS_BUILTIN(F_D3DVertexNormalColour) {
  GR_3D_VertexNormalColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6),
                           F(args, 7));
}
GRAPHICS_BUILTIN(F_D3DVertexNormalTexture) {
  GR_3D_VertexNormalTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                            F(args, 7));
}
// The longest vertex form: position 0 to 2, normal 3 to 5, texture coordinates 6 and 7, colour 8,
// alpha 9.
GRAPHICS_BUILTIN(F_D3DVertexNormalTextureColour) {
  GR_3D_VertexNormalTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                  F(args, 7), Colour(args, 8), F(args, 9));
}
// The shapes share this start: six floats for the extent, the texture at 6, and two more floats at
// 7 and 8.
GRAPHICS_BUILTIN(F_D3DDrawBlock) {
  GR_3D_DrawBlock(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                  F(args, 7), F(args, 8));
}
// Adds to the common arguments a flag at 9 and a whole number at 10, as the cone does.
GRAPHICS_BUILTIN(F_D3DDrawCylinder) {
  GR_3D_DrawCylinder(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                     F(args, 7), F(args, 8), B(args, 9), I(args, 10));
}
GRAPHICS_BUILTIN(F_D3DDrawCone) {
  GR_3D_DrawCone(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6), F(args, 7),
                 F(args, 8), B(args, 9), I(args, 10));
}
// Has no flag, so its whole number is argument 9, not 10.
GRAPHICS_BUILTIN(F_D3DDrawEllipsoid) {
  GR_3D_DrawEllipsoid(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                      F(args, 7), F(args, 8), I(args, 9));
}
GRAPHICS_BUILTIN(F_D3DDrawWall) {
  GR_3D_DrawWall(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6), F(args, 7),
                 F(args, 8));
}
GRAPHICS_BUILTIN(F_D3DDrawFloor) {
  GR_3D_DrawFloor(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                  F(args, 7), F(args, 8));
}

// ---- Models ----

// A command of the type whose words are read in argument order from
// argument 1 on: 'f' a float, 'i' an integer, 'b' a flag stored as 0 or 1.
void AddCommand(RValue* args, int32_t type, const char* words) {
  // Only as many value words are filled as there are letters; the others stay as ModelCommand
  // starts out.
  ModelCommand command;
  command.type = type;
  // Word w comes from argument w + 1, because argument 0 is the model's index. With "fffif", words
  // 0 to 2 are floats from arguments 1 to 3, word 3 is an integer from argument 4 and word 4 is a
  // float from argument 5.
  for (int32_t w = 0; words[w] != '\0'; w++) {
    switch (words[w]) {
      case 'f':
        command.value[w].f = F(args, w + 1);
        break;
      case 'i':
        command.value[w].i = I(args, w + 1);
        break;
      // Any letter other than 'f' and 'i' lands here, so a mistyped one is stored as a flag
      // without notice.
      default:
        command.value[w].i = B(args, w + 1) ? 1 : 0;
        break;
    }
  }
  // The index is passed on unchecked; whether such a model exists is left to Model_AddCommand.
  Model_AddCommand(I(args, 0), command);
}

// The returned index is what the other model built-ins take as argument 0.
GRAPHICS_BUILTIN(F_D3DModelCreate) { result = RValue_MakeReal((double)Model_Create()); }
GRAPHICS_BUILTIN(F_D3DModelDestroy) { Model_Destroy(I(args, 0)); }
GRAPHICS_BUILTIN(F_D3DModelClear) { Model_Clear(I(args, 0)); }
// 1 when the model was read from the file; 0 when no file was found, it
// could not be read, or it holds no model text.
GRAPHICS_BUILTIN(F_D3DModelLoad) {
  const int32_t index = I(args, 0);
  const char* name = Arg_Text(args, 1);
  // A missing name counts as a file not found. Model_Load answers below 0 for no file, 0 for a
  // file that gave no model, and above 0 for success.
  const int32_t loaded = name != nullptr ? Model_Load(index, name) : -1;
  // Only the negative case is reported. The empty text stands in for a null name, because %s needs
  // a valid pointer.
  if (loaded < 0) g_DebugConsole->Output("d3d_model_load - unable to find file %s\n", name != nullptr ? name : "");
  result = RValue_MakeReal(loaded > 0 ? 1.0 : 0.0);
}
// 1 when the file was written, else 0.
GRAPHICS_BUILTIN(F_D3DModelSave) {
  const char* name = Arg_Text(args, 1);
  // The null test comes first, so Model_Save is not called without a name and the script gets 0.
  result = RValue_MakeReal(name != nullptr && Model_Save(I(args, 0), name) ? 1.0 : 0.0);
}
// Unlike d3d_model_load, this sets no result, so the script is not told whether the load worked.
GRAPHICS_BUILTIN(F_D3DModelLoadBuffer) {
  g_DebugConsole->Output("Calling d3d_model_load_buffer\n");
  Model_LoadBuffer(I(args, 0), I(args, 1));
}
GRAPHICS_BUILTIN(F_D3DModelSaveBuffer) { Model_SaveBuffer(I(args, 0), I(args, 1)); }
// Arguments 1 to 3 are the position. The texture is chosen here, at drawing time, and is not part
// of the model's shape commands.
GRAPHICS_BUILTIN(F_D3DModelDraw) { Model_Draw(I(args, 0), F(args, 1), F(args, 2), F(args, 3), Texture(args, 4)); }

GRAPHICS_BUILTIN(F_D3DModelPrimitiveBegin) {
  ModelCommand command;
  command.type = kModelPrimitiveBegin;
  // The kind is stored as a float, so a kind of 4 is kept as 4.0. The letter 'i' would store an
  // integer in this word, which is why AddCommand is not used.
  command.value[0].f = (float)I(args, 1);
  Model_AddCommand(I(args, 0), command);
}
// With no letters, only the type is recorded and argument 0 is the only one read.
GRAPHICS_BUILTIN(F_D3DModelPrimitiveEnd) { AddCommand(args, kModelPrimitiveEnd, ""); }
GRAPHICS_BUILTIN(F_D3DModelVertex) { AddCommand(args, kModelVertex, "fff"); }
// The colour is stored with 'i', as the plain integer the script gave, while d3d_vertex_colour
// reads it through Colour.
GRAPHICS_BUILTIN(F_D3DModelVertexColour) { AddCommand(args, kModelVertexColour, "fffif"); }
GRAPHICS_BUILTIN(F_D3DModelVertexTexture) { AddCommand(args, kModelVertexTexture, "fffff"); }
GRAPHICS_BUILTIN(F_D3DModelVertexTextureColour) { AddCommand(args, kModelVertexTextureColour, "fffffif"); }
GRAPHICS_BUILTIN(F_D3DModelVertexNormal) { AddCommand(args, kModelVertexNormal, "ffffff"); }
GRAPHICS_BUILTIN(F_D3DModelVertexNormalColour) { AddCommand(args, kModelVertexNormalColour, "ffffffif"); }
GRAPHICS_BUILTIN(F_D3DModelVertexNormalTexture) { AddCommand(args, kModelVertexNormalTexture, "ffffffff"); }
// Ten letters fill words 0 to 9 from arguments 1 to 10, so ModelCommand needs room for at least
// ten words.
GRAPHICS_BUILTIN(F_D3DModelVertexNormalTextureColour) {
  AddCommand(args, kModelVertexNormalTextureColour, "ffffffffif");
}
// Eight floats: the six of the extent and the two that follow the texture in d3d_draw_block.
GRAPHICS_BUILTIN(F_D3DModelBlock) { AddCommand(args, kModelBlock, "ffffffff"); }
// The index is added in front and the texture dropped, so the flag and the whole number are
// arguments 9 and 10, just as in d3d_draw_cylinder.
GRAPHICS_BUILTIN(F_D3DModelCylinder) { AddCommand(args, kModelCylinder, "ffffffffbi"); }
GRAPHICS_BUILTIN(F_D3DModelCone) { AddCommand(args, kModelCone, "ffffffffbi"); }
GRAPHICS_BUILTIN(F_D3DModelEllipsoid) { AddCommand(args, kModelEllipsoid, "ffffffffi"); }
GRAPHICS_BUILTIN(F_D3DModelWall) { AddCommand(args, kModelWall, "ffffffff"); }
GRAPHICS_BUILTIN(F_D3DModelFloor) { AddCommand(args, kModelFloor, "ffffffff"); }

// The same helper as in mode_3d_builtins.cpp; each lies in an unnamed namespace, so the two do not
// clash.
constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return Fixed(name, routine, count, BUILTIN_FLAG_1);
}

// The color and colour spellings share one routine, so their argument counts must stay equal.
const BuiltinDef k3DPrimitiveFunctions[] = {
    Entry("d3d_primitive_begin", F_D3DPrimitiveBegin, 1),
    Entry("d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2),
    Entry("d3d_primitive_end", F_D3DPrimitiveEnd, 0),
    Entry("d3d_vertex", F_D3DVertex, 3),
    Entry("d3d_vertex_color", F_D3DVertexColour, 5),
    Entry("d3d_vertex_colour", F_D3DVertexColour, 5),
    Entry("d3d_vertex_texture", F_D3DVertexTexture, 5),
    Entry("d3d_vertex_texture_color", F_D3DVertexTextureColour, 7),
    Entry("d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7),
    Entry("d3d_vertex_normal", F_D3DVertexNormal, 6),
    Entry("d3d_vertex_normal_color", F_D3DVertexNormalColour, 8),
    Entry("d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8),
    Entry("d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8),
    Entry("d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10),
    Entry("d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10),
    Entry("d3d_draw_block", F_D3DDrawBlock, 9),
    Entry("d3d_draw_cylinder", F_D3DDrawCylinder, 11),
    Entry("d3d_draw_cone", F_D3DDrawCone, 11),
    Entry("d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10),
    Entry("d3d_draw_wall", F_D3DDrawWall, 9),
    Entry("d3d_draw_floor", F_D3DDrawFloor, 9),
};

// For the routines built on AddCommand, the count is the number of letters plus one for the index:
// "ffffffffbi" has ten letters and d3d_model_cylinder takes 11. Change both together.
const BuiltinDef k3DModelFunctions[] = {
    Entry("d3d_model_create", F_D3DModelCreate, 0),
    Entry("d3d_model_destroy", F_D3DModelDestroy, 1),
    Entry("d3d_model_clear", F_D3DModelClear, 1),
    Entry("d3d_model_load", F_D3DModelLoad, 2),
    Entry("d3d_model_save", F_D3DModelSave, 2),
    Entry("d3d_model_load_buffer", F_D3DModelLoadBuffer, 2),
    Entry("d3d_model_save_buffer", F_D3DModelSaveBuffer, 2),
    Entry("d3d_model_draw", F_D3DModelDraw, 5),
    Entry("d3d_model_primitive_begin", F_D3DModelPrimitiveBegin, 2),
    Entry("d3d_model_primitive_end", F_D3DModelPrimitiveEnd, 1),
    Entry("d3d_model_vertex", F_D3DModelVertex, 4),
    Entry("d3d_model_vertex_color", F_D3DModelVertexColour, 6),
    Entry("d3d_model_vertex_colour", F_D3DModelVertexColour, 6),
    Entry("d3d_model_vertex_texture", F_D3DModelVertexTexture, 6),
    Entry("d3d_model_vertex_texture_color", F_D3DModelVertexTextureColour, 8),
    Entry("d3d_model_vertex_texture_colour", F_D3DModelVertexTextureColour, 8),
    Entry("d3d_model_vertex_normal", F_D3DModelVertexNormal, 7),
    Entry("d3d_model_vertex_normal_color", F_D3DModelVertexNormalColour, 9),
    Entry("d3d_model_vertex_normal_colour", F_D3DModelVertexNormalColour, 9),
    Entry("d3d_model_vertex_normal_texture", F_D3DModelVertexNormalTexture, 9),
    Entry("d3d_model_vertex_normal_texture_color", F_D3DModelVertexNormalTextureColour, 11),
    Entry("d3d_model_vertex_normal_texture_colour", F_D3DModelVertexNormalTextureColour, 11),
    Entry("d3d_model_block", F_D3DModelBlock, 9),
    Entry("d3d_model_cylinder", F_D3DModelCylinder, 11),
    Entry("d3d_model_cone", F_D3DModelCone, 11),
    Entry("d3d_model_ellipsoid", F_D3DModelEllipsoid, 10),
    Entry("d3d_model_wall", F_D3DModelWall, 9),
    Entry("d3d_model_floor", F_D3DModelFloor, 9),
};

}  // namespace

// The tables are private to this file; GR_Register3DModeFunctions calls these two functions to
// place the names among its own.
void GR_Register3DPrimitiveFunctions() { Builtins_Register(k3DPrimitiveFunctions); }
void GR_Register3DModelFunctions() { Builtins_Register(k3DModelFunctions); }
