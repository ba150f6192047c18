// Turns a package's GLSL text into one the device compiles: GLSL 3.30 core.
//
// Older texts (desktop versions 1.x, and the ES version 1.00 of the first
// source pair, which is what a text without a version line is) are lifted:
// `attribute` and `varying` become `in` and `out`, `gl_FragColor` and
// `gl_FragData` become outputs of the fragment program, and the texture
// look-ups of the old names (`texture2D`, `textureCube` and their Lod and Proj
// forms) take their current names. Texts of a later version keep their words;
// only the version line is replaced (ES 3.00 and desktop 1.30 to 3.30 are
// taken as 3.30 core; a version above 3.30 stays as written). Extension lines
// move up to the version line, and a line directive keeps the line numbers
// the compiler reports those of the package's text.
//
// Every vertex program also gets the engine's clip-space correction: the
// text's own `main` is renamed and a new `main` runs it and then moves
// gl_Position as the built-in drawing does (kGlslClipUniform). Every fragment
// program likewise gets the alpha test the render states ask for, which the
// device applies whatever program draws: a new `main` runs the text's own
// and discards the fragment whose first output's alpha fails the comparison
// (kGlslAlphaTestUniform).
#pragma once

#include <string>
#include <vector>

enum class GlslDialect { Es, Desktop };

// The uniform (a vec4) the correction reads: x and y the raster offset in
// clip units, z the y flip (1 or -1), w 1 when depth must be moved from
// 0..1 to GL's -1..1.
constexpr const char* kGlslClipUniform = "ts_ClipCorrection_";

// The uniform (a vec2) the alpha test reads: x the comparison (the render
// state's 1 to 8; 0 when the test is off), y the reference (0 to 255).
constexpr const char* kGlslAlphaTestUniform = "ts_AlphaTest_";
// The GLSL function `bool ts_AlphaPasses_(int func, float value, float
// reference)` both the built-in shader and adapted fragment programs test
// alpha with: the comparisons 1 never to 8 always of the render states, on
// alpha in 0 to 255; any other comparison passes.
extern const char* const kGlslAlphaPasses;

// The text to compile for one stage.
std::string Glsl_Adapt(const char* source, bool vertex, GlslDialect dialect);

// The names a text declares at global scope after the keyword ("uniform",
// "in"), in order: `uniform vec4 a, b[2];` gives a and b. Blocks and
// preprocessor lines give none.
std::vector<std::string> Glsl_DeclaredNames(const std::string& text, const char* keyword);
