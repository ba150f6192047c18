// The font built-ins (part of the resource group) and the text built-ins
// (part of the graphic group).
#pragma once

// font_set_cache_size, which the resource group registers among the sprite
// built-ins.
void Font_RegisterCacheSizeFunction();
// The font_* built-ins in their fixed order.
void Font_RegisterFunctions();
// draw_set_font, the alignments, string_width and string_height and the
// draw_text family, in their fixed order.
void Text_RegisterFunctions();
