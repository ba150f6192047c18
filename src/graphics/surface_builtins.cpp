/*
 * Answers the script calls on surfaces. Each handler unpacks its RValue arguments and passes them
 * to the GR_Surface_ operations or to the texture pixel functions, and those with an answer write
 * it into result. Handlers that need an existing surface mostly go through ArgSurface, which
 * reports a missing one, and then return with result untouched. The size and texture queries
 * instead let the -1 of the lower layer through without a report. Nothing is stored here except a
 * resize of the application surface, which is parked in globals for the room drawing.
 */
#include "graphics/surface_builtins.h"

#include <cstdint>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "graphics/draw_colour.h"
#include "graphics/image_files.h"
#include "graphics/surfaces.h"
#include "graphics/texture_pixels.h"
#include "graphics/texture_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

// The tint for the draw calls that take no colour argument; it leaves the surface's own colours as
// they are.
constexpr uint32_t kWhite = 0xFFFFFF;
// One bound for creating and for resizing, so that a surface cannot be resized past what creation
// would allow.
constexpr int32_t kLargestSide = 8192;

void Report(const char* message) { Error_ShowRuntime(message, false); }

// The surface of argument i; false, with the report, when it does not exist.
bool ArgSurface(RValue* args, int i, int32_t* id) {
  *id = Arg_Int32(args, i);
  // The id is written before the test, so *id is set even when the answer is false.
  if (GR_Surface_Exists(*id)) return true;
  Report("Trying to use non-existing surface.");
  return false;
}

// Turns the draw alpha into the fraction the drawing calls take: 255 gives 1.0 and 128 gives about
// 0.502.
float DrawAlpha() { return (float)g_DrawAlpha / 255.0f; }

// Goes from surface id to texture id to device texture on each call. Do not keep the result across
// a resize, which frees the old texture and makes another under the same surface id.
CTexture* SurfaceTexture(int32_t id) { return GR_Texture_GetNative(GR_Surface_GetTexture(id)); }

// The rectangle of the surface as an RGBA file in the save area; nothing when
// it cannot be read.
void SavePart(int32_t id, const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The buffer belongs to this function from here on and is given back with MM_Free below.
  uint8_t* pixels = Graphics_ReadTexturePixels(SurfaceTexture(id), x, y, width, height);
  if (pixels == nullptr) return;
  // BGRA to RGBA; the alpha stays as drawn.
  Pixels_SwapRedBlue(pixels, width, height);
  // Without a name no file is written, but the buffer is still freed.
  if (name != nullptr) write_png_file(name, pixels, width, height);
  MM_Free(pixels);
}

// The pixel as 0xAABBGGRR, 0 when it cannot be read.
uint32_t Pixel(int32_t id, int32_t x, int32_t y) {
  uint8_t* pixel = Graphics_ReadTexturePixels(SurfaceTexture(id), x, y, 1, 1);
  if (pixel == nullptr) return 0;
  // The bytes come as blue, green, red, alpha, and red has to end in the lowest byte. For example
  // the bytes 10 20 30 FF (hexadecimal) give 0x30 | 0x20 << 8 | 0x10 << 16 | 0xFF << 24, which is
  // 0xFF102030.
  const uint32_t colour =
      (uint32_t)pixel[2] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[0] << 16 | (uint32_t)pixel[3] << 24;
  MM_Free(pixel);
  return colour;
}

// A side outside 1..kLargestSide is refused at once, with a line, before
// the device is asked for a target it may take seconds to fail to make.
bool SidesWithinBound(const char* name, RValue* args, int32_t* sides) {
  // Read as 64-bit values and narrowed only after the test. Narrowed first, a width of 4294967297
  // would become 1 and pass.
  const int64_t width = Arg_Int64(args, 0), height = Arg_Int64(args, 1);
  if (width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide) {
    sides[0] = (int32_t)width;
    sides[1] = (int32_t)height;
    return true;
  }
  // A refusal goes to the console as a warning, not through Report; the script sees it as the -1
  // its caller has already put into result.
  Console_ReportWarning(Crt_Format("%s: a surface of %lld by %lld pixels is outside 1 to %d pixels a side; refused\n",
                                   name, (long long)width, (long long)height, kLargestSide)
                            .c_str());
  return false;
}

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Set before the check, so a refused size answers -1.
  result = RValue_MakeReal(-1);
  int32_t sides[2];
  if (!SidesWithinBound("surface_create", args, sides)) return;
  // The last argument, -1, asks for a new surface under a fresh id; any other value would remake
  // an existing one. A texture that cannot be made also answers -1.
  result = RValue_MakeReal(GR_Surface_Create(sides[0], sides[1], -1));
}

// The arguments are not looked at: each call reports and answers -1, the same value as a failed
// surface_create.
void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*) {
  Report("surface_create_ext() not supported");
  result = RValue_MakeReal(-1);
}

void F_SurfaceCreateSpecial(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(-1);
  int32_t sides[2];
  if (!SidesWithinBound("surface_create_special", args, sides)) return;
  // The third script argument is the format choice; it is handed on unchecked, only the sides are
  // tested here.
  result = RValue_MakeReal(GR_Surface_CreateSpecial(sides[0], sides[1], -1, Arg_Int32(args, 2)));
}

// Answers 1 when the resize was done or, for the application surface, parked. On each failing path
// result stays as the caller passed it.
void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t id = Arg_Int32(args, 0);
  const int32_t width = Arg_Int32(args, 1);
  const int32_t height = Arg_Int32(args, 2);
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) {
    Report("Invalid surface dimensions");
    return;
  }
  // Tested before the surface is looked up, so the application surface never reaches the immediate
  // resize below. Only the wanted size and the flag change here; its present size and texture stay
  // in use until the room drawing acts on them.
  if (id == g_AppSurface) {
    // The room drawing makes it again at its next frame.
    g_AppSurfaceNewWidth = width;
    g_AppSurfaceNewHeight = height;
    g_AppSurfaceResizePending = 1;
    result = RValue_MakeReal(1);
    return;
  }
  if (!GR_Surface_Exists(id)) {
    Report("Surface does not exist");
    return;
  }
  // A false answer also means that the surface is gone: the old texture is released first, and the
  // entry is deleted when the new one cannot be made.
  if (GR_Surface_Resize(id, width, height)) result = RValue_MakeReal(1);
}

// Passing false for force means that a script cannot free the application surface; the call then
// does nothing. An id that is not a surface is ignored without a report.
void F_SurfaceFree(RValue&, CInstance*, CInstance*, int, RValue* args) { GR_Surface_Free(Arg_Int32(args, 0), false); }

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeBool(GR_Surface_Exists(Arg_Int32(args, 0)));
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Answers -1 for an id that is not a surface, and the mirrored size for the application surface.
  result = RValue_MakeReal(GR_Surface_GetWidth(Arg_Int32(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(GR_Surface_GetHeight(Arg_Int32(args, 0)));
}

// The texture id as a pointer-kind value, as texture values reach scripts.
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RValue_SetReleased(&result);
  // The pointer field holds the texture id itself, not an address, so it must not be dereferenced.
  // The step through intptr_t widens the id with its sign, so the -1 for a missing surface casts
  // back to -1.
  result.ptr = reinterpret_cast<void*>((intptr_t)GR_Surface_GetTexture(Arg_Int32(args, 0)));
  result.kind = KIND_PTR;
}

// Uses slot 0, the slot that pushes the target stack, so each true answer needs one
// surface_reset_target. A false answer leaves nothing to reset.
void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeBool(GR_Surface_SetTarget(0, Arg_Int32(args, 0)));
}

// The slot comes first, then the surface. Slots 1 to 3 push nothing; slot 0 behaves as
// surface_set_target does.
void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeBool(GR_Surface_SetTarget(Arg_Int32(args, 0), Arg_Int32(args, 1)));
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result = RValue_MakeReal(GR_Surface_ResetTarget() ? 1 : 0);
}

void F_DrawSurface(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  // The plain draw takes neither colour nor alpha, so unlike the stretched, part and tiled calls
  // it does not pass the draw alpha on.
  if (ArgSurface(args, 0, &id)) GR_Surface_DrawSimple(id, Arg_Float(args, 1), Arg_Float(args, 2));
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  // Argument 5 is the angle in degrees; GR_Surface_DrawExt turns it into radians.
  GR_Surface_DrawExt(id, Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3), Arg_Float(args, 4),
                     Arg_Float(args, 5), Arg_UInt32(args, 6), Arg_Float(args, 7));
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  // Arguments 3 and 4 are the size to draw at, not scales: a surface 100 wide drawn with 250 gets
  // a horizontal scale of 2.5.
  GR_Surface_DrawStretched(id, Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3), Arg_Float(args, 4),
                           kWhite, DrawAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  GR_Surface_DrawStretched(id, Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3), Arg_Float(args, 4),
                           Arg_UInt32(args, 5), Arg_Float(args, 6));
}

// The part writer reports a missing surface itself.
void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int, RValue* args) {
  GR_Surface_DrawPart(Arg_Int32(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3),
                      Arg_Float(args, 4), Arg_Float(args, 5), Arg_Float(args, 6), 1.0f, 1.0f, kWhite, DrawAlpha());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  GR_Surface_DrawPart(Arg_Int32(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3),
                      Arg_Float(args, 4), Arg_Float(args, 5), Arg_Float(args, 6), Arg_Float(args, 7),
                      Arg_Float(args, 8), Arg_UInt32(args, 9), Arg_Float(args, 10));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  // Argument 9 is the angle in degrees, 10 to 13 are the four colours and 14 is the one alpha
  // shared by them.
  GR_Surface_DrawGeneral(id, Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3), Arg_Float(args, 4),
                         Arg_Float(args, 5), Arg_Float(args, 6), Arg_Float(args, 7), Arg_Float(args, 8),
                         Arg_Float(args, 9), Arg_UInt32(args, 10), Arg_UInt32(args, 11),
                         Arg_UInt32(args, 12), Arg_UInt32(args, 13), Arg_Float(args, 14));
}

// Tiled both ways over the current room.
void DrawTiled(int32_t id, float x, float y, float xScale, float yScale, uint32_t colour, float alpha) {
  int32_t roomWidth, roomHeight;
  // The tiles fill the area from (0, 0) to the room's size. Without an installed room hook that
  // size is 0 x 0.
  GR_Surface_RoomSize(&roomWidth, &roomHeight);
  GR_Surface_DrawTiled(id, x, y, xScale, yScale, true, true, 0.0f, 0.0f, (float)roomWidth, (float)roomHeight, colour,
                       alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (ArgSurface(args, 0, &id)) DrawTiled(id, Arg_Float(args, 1), Arg_Float(args, 2), 1.0f, 1.0f, kWhite, DrawAlpha());
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  DrawTiled(id, Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3), Arg_Float(args, 4),
            Arg_UInt32(args, 5), Arg_Float(args, 6));
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  // Saves the whole surface by passing its full size as the rectangle.
  SavePart(id, Arg_Text(args, 1), 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  SavePart(id, Arg_Text(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3), Arg_Int32(args, 4), Arg_Int32(args, 5));
}

void F_SurfaceGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  // The mask drops the alpha byte: 0xFF102030 becomes 0x102030. A pixel that cannot be read gives
  // 0, which a script cannot tell from black.
  result = RValue_MakeReal(Pixel(id, Arg_Int32(args, 1), Arg_Int32(args, 2)) & 0xFFFFFFu);
}

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t id;
  if (!ArgSurface(args, 0, &id)) return;
  // Keeps the alpha in the top byte. The value is unsigned, so 0xFF102030 reaches the script as
  // 4279246896 and not as a negative number.
  result = RValue_MakeReal(Pixel(id, Arg_Int32(args, 1), Arg_Int32(args, 2)));
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t destination, source;
  // The source id is argument 3, after the destination and its position. A missing destination is
  // reported alone, as the source is then not looked at.
  if (!ArgSurface(args, 0, &destination) || !ArgSurface(args, 3, &source)) return;
  Graphics_CopyTextureRegion(SurfaceTexture(destination), Arg_Int32(args, 1), Arg_Int32(args, 2),
                             SurfaceTexture(source), 0, 0, GR_Surface_GetWidth(source), GR_Surface_GetHeight(source));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t destination, source;
  if (!ArgSurface(args, 0, &destination) || !ArgSurface(args, 3, &source)) return;
  // Arguments 4 to 7 are the source rectangle as x, y, width and height; it is passed on as given,
  // without clipping here.
  Graphics_CopyTextureRegion(SurfaceTexture(destination), Arg_Int32(args, 1), Arg_Int32(args, 2),
                             SurfaceTexture(source), Arg_Int32(args, 4), Arg_Int32(args, 5), Arg_Int32(args, 6),
                             Arg_Int32(args, 7));
}

// The handlers ignore their count parameter and index args directly, so the numbers in a row have
// to cover the highest index its handler reads. draw_surface_general reads 0 to 14 and has 15,
// surface_copy reads 0 to 3 and has 4.
const BuiltinDef kSurfaceFunctions[] = {
    {"surface_create", F_SurfaceCreate, 2, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3, 3},
    {"surface_create_special", F_SurfaceCreateSpecial, 3, 3},
    {"surface_resize", F_SurfaceResize, 3, 3},
    {"surface_free", F_SurfaceFree, 1, 1},
    {"surface_exists", F_SurfaceExists, 1, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0, 0},
    {"draw_surface", F_DrawSurface, 3, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, 7},
    {"surface_save", F_SurfaceSave, 2, 2},
    {"surface_save_part", F_SurfaceSavePart, 6, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3, 3},
    {"surface_copy", F_SurfaceCopy, 4, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8, 8},
};

}  // namespace

void Surface_RegisterFunctions() { Builtins_Register(kSurfaceFunctions); }
