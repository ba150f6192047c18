// The texture and texture-coordinate built-ins of sprites, backgrounds and
// fonts (sprite_get_texture, sprite_get_uvs and their background and font
// forms). They belong to the primitive run of the graphics group, which
// registers their names; this fills in their routines.
#pragma once

// The runner's wiring calls it at start-up.
void ResourceTextures_InstallRoutines();
