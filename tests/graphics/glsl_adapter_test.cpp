// The text adapter that lifts the package's GLSL to GLSL 3.30 core; what it
// makes is judged by glslangValidator, independently of the GL driver.
#include "graphics/glsl_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_texts.h"

namespace {

// Puts shader texts through Glsl_Adapt and checks the result by the pieces it must and must not
// hold, by one exact expected text, and by whether the validator accepts it. The table of cases
// serves both the first test and the validator test, which picks its rows by index. In the adapted
// texts the script's main becomes ts_ScriptMain_ and an added main calls it; a fragment text with
// a four-part output then has its alpha tested. The last test covers Glsl_DeclaredNames, which
// lists the global names declared with a given qualifier.
struct AdaptCase {
  const char* name;
  const char* source;
  bool vertex;
  // Two of the rows have no version line, so for them this value is what tells desktop text from
  // ES text.
  GlslDialect dialect;
  std::vector<std::string> contains;
  // Found by plain search over the whole adapted text, comments included. A word that a source
  // comment keeps, such as varying in the first row, therefore cannot be listed here.
  std::vector<std::string> absent;
};

// Rows are used by position further down, so a new one belongs at the end. The expected alpha
// expression rounds to a whole number from 0 to 255: an alpha of 0.5 gives floor(127.5 + 0.5) =
// 128.
const AdaptCase kCases[] = {
    {"desktop 1.10 without a version line",
     "attribute vec3 in_Position;\nvarying vec2 v_uv; // varying stays in comments\nint varying_count;\n"
     "void main() { v_uv = vec2(1e5, 2.0); gl_Position = vec4(in_Position, 1.0); }",
     true,
     GlslDialect::Desktop,
     {"#version 330 core\n", "in vec3 in_Position;", "out vec2 v_uv; // varying stays in comments", "int varying_count;",
      "vec2(1e5, 2.0)", "void ts_ScriptMain_()", "uniform vec4 ts_ClipCorrection_;"},
     {"attribute"}},
    {"ES 1.00 fragment",
     "precision mediump float;\nvarying vec4 v_colour;\nuniform sampler2D s;\n"
     "void main() { gl_FragColor = v_colour * texture2D(s, vec2(0.5)) + textureCube(c, vec3(1.0)); }",
     false,
     GlslDialect::Es,
     {"in vec4 v_colour;", "out vec4 ts_FragColor_;", "ts_FragColor_ = v_colour * texture(s, vec2(0.5))",
      "texture(c, vec3(1.0))", "void ts_ScriptMain_()", "floor(ts_FragColor_.a * 255.0 + 0.5)"},
     {"gl_FragColor", "texture2D", "textureCube"}},
    {"desktop 1.20 with an extension and several outputs",
     "#version 120\n#extension GL_ARB_draw_buffers : enable\nvarying vec4 c;\n"
     "void main() { gl_FragData[0] = c; gl_FragData[1] = texture2DLod(t, vec2(0.0), 0.0); }",
     false,
     GlslDialect::Desktop,
     {"#version 330 core\n#extension GL_ARB_draw_buffers : enable\n", "out vec4 ts_FragData_[4];",
      "ts_FragData_[1] = textureLod(t", "floor(ts_FragData_[0].a * 255.0 + 0.5)"},
     {"#version 120", "gl_FragData"}},
    {"ES 3.00 keeps its words", "#version 300 es\nprecision highp float;\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }",
     false, GlslDialect::Es, {"#version 330 core\n#line 1\n\nprecision highp float;\nin vec4 c;\nout vec4 o;\n"}, {"300 es"}},
    {"a later version stays", "#version 410 core\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }", false,
     GlslDialect::Desktop, {"#version 410 core\n"}, {"330"}},
    {"an array of outputs is tested on its first",
     "#version 330 core\nin vec4 c;\nlayout(location = 0) out highp vec4 o[2];\nvoid main() { o[0] = c; o[1] = c; }",
     false, GlslDialect::Desktop, {"floor(o[0].a * 255.0 + 0.5)"}, {}},
    {"an output without alpha is not tested", "#version 330 core\nout vec3 o;\nvoid main() { o = vec3(1.0); }",
     false, GlslDialect::Desktop, {"void main() {\n  ts_ScriptMain_();\n}\n"}, {"discard"}},
};

TEST(GlslAdapter, LiftsOlderTextsAndKeepsNewerOnes) {
  for (const AdaptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = Glsl_Adapt(c.source, c.vertex, c.dialect);
    // Pieces must match to the letter, spacing included, but may stand anywhere and in any order.
    // The failure message prints the whole adapted text.
    for (const std::string& part : c.contains) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

// The body keeps its words but for its main, which the added main runs
// before it tests the alpha of the first output the text declares.
TEST(GlslAdapter, ANewerTextKeepsItsBodyAndItsLineNumbers) {
  const char* source = "#version 330 core\nin vec4 c;\nout vec4 o;\nout vec4 p;\nvoid main() { o = c; p = c; }";
  EXPECT_EQ(Glsl_Adapt(source, false, GlslDialect::Desktop),
            std::string("#version 330 core\n#line 1\n\nin vec4 c;\nout vec4 o;\nout vec4 p;\n"
                        "void ts_ScriptMain_() { o = c; p = c; }\nuniform vec2 ts_AlphaTest_;\n") +
                kGlslAlphaPasses +
                "void main() {\n  ts_ScriptMain_();\n"
                "  if (!ts_AlphaPasses_(int(ts_AlphaTest_.x), floor(o.a * 255.0 + 0.5), ts_AlphaTest_.y)) "
                "discard;\n}\n");
}

TEST(GlslAdapter, ItsTextsAndTheFixturesPassTheValidator) {
  if (!shadertext::ValidatorInstalled()) GTEST_SKIP() << "glslangValidator is not installed";
  // The adapted texts the full programs are made of (the unfinished
  // fragments above declare samplers they do not have).
  const char* fixtures[] = {"tint.vsh",  "tint.fsh",   "tint_330.vsh",      "tint_330.fsh",
                            "stages.vsh", "stages.fsh", "every_uniform.vsh", "every_uniform.fsh"};
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    // The stage comes from the file name alone: .vsh is a vertex shader, anything else is taken as
    // a fragment shader.
    const bool vertex = std::string(name).find(".vsh") != std::string::npos;
    const std::string source = shadertext::Fixture(name);
    // The fixture as written, in its own dialect...
    EXPECT_EQ(shadertext::Validate(source, vertex ? "vert" : "frag"), "");
    // ...and as the device gets it.
    const GlslDialect dialect = std::string(name).rfind("stages", 0) == 0 ? GlslDialect::Es : GlslDialect::Desktop;
    EXPECT_EQ(shadertext::Validate(Glsl_Adapt(source.c_str(), vertex, dialect), vertex ? "vert" : "frag"), "");
  }
  // Rows 1 and 2 are left out because they sample from c and t without declaring them. The numbers
  // are positions in kCases, so inserting or moving a row there changes what is validated.
  for (int i : {0, 3, 4, 5, 6}) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(shadertext::Validate(Glsl_Adapt(kCases[i].source, kCases[i].vertex, kCases[i].dialect),
                                   kCases[i].vertex ? "vert" : "frag"),
              "");
  }
}

TEST(GlslAdapter, DeclaredNamesAreThoseAtGlobalScope) {
  // Each line sets a trap: a comma inside max(1.0, 2.0), a block member, a function parameter, a
  // macro body and both kinds of comment.
  const std::string text =
      "uniform vec4 a, b[2];\n"
      "uniform highp float c = max(1.0, 2.0), d;\n"
      "uniform Block { vec4 inner; } blk;\n"
      "void f(in vec3 p) { }\n"
      "layout(location = 0) in vec3 pos;\n"
      "#define uniform_thing uniform vec4 hidden;\n"
      "uniform mat4 m[5]; // uniform vec4 commented;\n"
      "/* uniform vec4 blockComment; */ in vec2 uv, st;\n";
  // Array sizes and initialisers are dropped, so b[2] gives b, and the comma inside max does not
  // start a new name: d follows c. Neither inner nor blk is listed for the block.
  EXPECT_EQ(Glsl_DeclaredNames(text, "uniform"), (std::vector<std::string>{"a", "b", "c", "d", "m"}));
  // The parameter p of f is not global and stays out, while a layout prefix or a comment before
  // the qualifier does not hide a declaration.
  EXPECT_EQ(Glsl_DeclaredNames(text, "in"), (std::vector<std::string>{"pos", "uv", "st"}));
}

}  // namespace
