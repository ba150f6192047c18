// The OpenGL functions the graphics layer calls, as a table of plain C++
// function types, so that no GL header reaches the folders above platform.
// The table is filled when the first context is made (platform/
// gl_context.h) and serves whichever context is current; the platform file
// that fills it checks each entry's type against the GL prototype.
#pragma once

#include <cstdint>
#include <string>

namespace gl {

// The GL enumerants used above platform, with their GL values.
constexpr unsigned int kColorBufferBit = 0x00004000;
constexpr unsigned int kDepthBufferBit = 0x00000100;
constexpr unsigned int kStencilBufferBit = 0x00000400;
constexpr unsigned int kScissorTest = 0x0C11;
constexpr unsigned int kNoError = 0;

}  // namespace gl

// X(return type, name, parameter list, argument list); the GL name is "gl"
// followed by the name.
#define RUNNER_GL_FUNCTIONS(X)                                                                                  \
  X(void, BindFramebuffer, (unsigned int target, unsigned int framebuffer), (target, framebuffer))              \
  X(void, BindRenderbuffer, (unsigned int target, unsigned int renderbuffer), (target, renderbuffer))           \
  X(unsigned int, CheckFramebufferStatus, (unsigned int target), (target))                                      \
  X(void, Clear, (unsigned int mask), (mask))                                                                   \
  X(void, ClearColor, (float red, float green, float blue, float alpha), (red, green, blue, alpha))             \
  X(void, ClearDepth, (double depth), (depth))                                                                  \
  X(void, ClearStencil, (int value), (value))                                                                   \
  X(void, DeleteFramebuffers, (int count, const unsigned int* names), (count, names))                           \
  X(void, DeleteRenderbuffers, (int count, const unsigned int* names), (count, names))                          \
  X(void, Disable, (unsigned int capability), (capability))                                                     \
  X(void, Enable, (unsigned int capability), (capability))                                                      \
  X(void, Finish, (), ())                                                                                       \
  X(void, FramebufferRenderbuffer,                                                                              \
    (unsigned int target, unsigned int attachment, unsigned int renderbufferTarget, unsigned int renderbuffer), \
    (target, attachment, renderbufferTarget, renderbuffer))                                                     \
  X(void, GenFramebuffers, (int count, unsigned int* names), (count, names))                                    \
  X(void, GenRenderbuffers, (int count, unsigned int* names), (count, names))                                   \
  X(unsigned int, GetError, (), ())                                                                             \
  X(void, GetIntegerv, (unsigned int name, int* data), (name, data))                                            \
  X(const unsigned char*, GetString, (unsigned int name), (name))                                               \
  X(void, PixelStorei, (unsigned int name, int value), (name, value))                                           \
  X(void, ReadPixels, (int x, int y, int width, int height, unsigned int format, unsigned int type, void* pixels), \
    (x, y, width, height, format, type, pixels))                                                                \
  X(void, RenderbufferStorage, (unsigned int target, unsigned int format, int width, int height),               \
    (target, format, width, height))                                                                            \
  X(void, Scissor, (int x, int y, int width, int height), (x, y, width, height))                                \
  X(void, Viewport, (int x, int y, int width, int height), (x, y, width, height))

struct GlFunctions {
#define RUNNER_GL_POINTER(ret, name, params, args) ret(*name) params;
  RUNNER_GL_FUNCTIONS(RUNNER_GL_POINTER)
#undef RUNNER_GL_POINTER
};

// Opens the GL libraries and fills the table, once for the process: null,
// with a one-line reason in *error, when the machine has no GL. Contexts
// call it (platform/gl_context.h); the table is usable once one is current.
const GlFunctions* GlFunctions_Load(std::string* error);
