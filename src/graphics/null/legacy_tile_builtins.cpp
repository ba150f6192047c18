// Null back end of the legacy tile built-ins: legacy tiles are not built
// yet, so every one of these names is registered and answers 0 (no tile, no
// count), draws nothing and keeps no state.
#include "graphics/legacy_tile_builtins.h"

#include "graphics/graphics_builtin_args.h"

namespace {

constexpr BuiltinDef Entry(const char* name, int16_t count) { return graphics_args::NotBuilt(name, count); }

const BuiltinDef kTileFunctions[] = {
    Entry("tile_get_x", 1),
    Entry("tile_get_y", 1),
    Entry("tile_get_left", 1),
    Entry("tile_get_top", 1),
    Entry("tile_get_width", 1),
    Entry("tile_get_height", 1),
    Entry("tile_get_depth", 1),
    Entry("tile_get_visible", 1),
    Entry("tile_get_xscale", 1),
    Entry("tile_get_yscale", 1),
    Entry("tile_get_blend", 1),
    Entry("tile_get_alpha", 1),
    Entry("tile_get_background", 1),
    Entry("tile_set_visible", 2),
    Entry("tile_set_background", 2),
    Entry("tile_set_region", 5),
    Entry("tile_set_position", 3),
    Entry("tile_set_depth", 2),
    Entry("tile_set_scale", 3),
    Entry("tile_set_blend", 2),
    Entry("tile_set_alpha", 2),
    Entry("tile_get_count", 0),
    Entry("tile_get_id", 1),
    Entry("tile_get_ids", 0),
    Entry("tile_get_ids_at_depth", 1),
    Entry("tile_add", 8),
    Entry("tile_exists", 1),
    Entry("tile_delete", 1),
    Entry("tile_layer_hide", 1),
    Entry("tile_layer_show", 1),
    Entry("tile_layer_delete", 1),
    Entry("tile_layer_shift", 3),
    Entry("tile_layer_find", 3),
    Entry("tile_layer_delete_at", 3),
    Entry("tile_layer_depth", 2),
};

}  // namespace

void Tile_RegisterFunctions() { Builtins_Register(kTileFunctions); }
