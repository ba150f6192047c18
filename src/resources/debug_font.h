// The runtime's own font, the one text is drawn in while no font of the game
// is chosen: characters 32 to 136 of a free monospaced face (DejaVu Sans
// Mono, which Debian ships as fonts-dejavu-core), rasterised through
// FreeType when first needed onto a 256 x 128 texture, in a glyph table laid
// out here. Characters 127 to 136, which the face has no picture for, show
// its empty box.
#pragma once
#include <memory>

class CFontTS;
struct OverlayFont;

constexpr int32_t kDebugFontFirst = 32;
constexpr int32_t kDebugFontLast = 136;
constexpr int32_t kDebugFontTextureWidth = 256;
constexpr int32_t kDebugFontTextureHeight = 128;

// A new built-in font. Without the face on the system the font has no glyphs
// (it draws nothing and measures 0) and the debug console says why.
std::unique_ptr<CFontTS> DebugFont_Create();
// The same glyphs for the debug overlay: their texture, which the overlay
// keeps for the run, and their places on it. False without the face.
bool DebugFont_MakeOverlayFont(OverlayFont* font);
