#include "graphics/texture_scale_builtins.h"

#include "graphics/device_textures.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/image_files.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "script/interpreter/vm_error.h"

namespace {

using namespace graphics_args;

// A scale that is not a positive power of two is a fatal error and is never
// stored: textures are divided by it.
GRAPHICS_BUILTIN(F_TextureGlobalScale) {
  const int32_t scale = Arg_Int32(args, 0);
  if (scale <= 0 || (scale & (scale - 1)) != 0) {
    VM_FatalError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    return;
  }
  g_TextureGlobalScale = scale;
}

// The item's place on its page in u and v (left, top, right, bottom), its
// offset in its box, and the share of the box its pixels fill. A texture id,
// -1 or any number that names no item gives the whole texture.
GRAPHICS_BUILTIN(F_TextureGetUVs) {
  double values[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  const TPageEntry* item = TextureItem_FromHandle(KvGIntOrPointer(args, 0));
  const CTexture* page = item != nullptr ? GR_Texture_GetNative(item->texturePage) : nullptr;
  if (page != nullptr && page->width > 0 && page->height > 0) {
    const float iw = 1.0f / (float)page->width, ih = 1.0f / (float)page->height;
    values[0] = (float)item->sourceX * iw;
    values[1] = (float)item->sourceY * ih;
    values[2] = (float)(item->sourceX + item->targetWidth) * iw;
    values[3] = (float)(item->sourceY + item->targetHeight) * ih;
    values[4] = item->targetX;
    values[5] = item->targetY;
    // A box of no size (damaged package data) counts as filled.
    if (item->boundingWidth > 0) values[6] = (float)item->sourceWidth / (float)item->boundingWidth;
    if (item->boundingHeight > 0) values[7] = (float)item->sourceHeight / (float)item->boundingHeight;
  }
  graphics_args::SetRealRow(result, values, 8);
}

const BuiltinDef kTextureScaleFunctions[] = {
    Fixed("texture_global_scale", F_TextureGlobalScale, 1),
    Fixed("texture_get_uvs", F_TextureGetUVs, 1),
};

}  // namespace

void GR_RegisterTextureScaleFunctions() { Builtins_Register(kTextureScaleFunctions); }
