// texture_global_scale and texture_get_uvs, one run of the graphics group.
#pragma once

void GR_RegisterTextureScaleFunctions();
