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
constexpr unsigned int kFramebuffer = 0x8D40;
constexpr unsigned int kReadFramebuffer = 0x8CA8;
constexpr unsigned int kDrawFramebuffer = 0x8CA9;
constexpr unsigned int kFramebufferComplete = 0x8CD5;
constexpr unsigned int kRenderbuffer = 0x8D41;
constexpr unsigned int kColorAttachment0 = 0x8CE0;
constexpr unsigned int kDepthAttachment = 0x8D00;
constexpr unsigned int kDepthStencilAttachment = 0x821A;
constexpr unsigned int kRgba8 = 0x8058;
constexpr unsigned int kDepth24Stencil8 = 0x88F0;
constexpr unsigned int kDepthComponent16 = 0x81A5;
constexpr unsigned int kRgba = 0x1908;
constexpr unsigned int kBgra = 0x80E1;
constexpr unsigned int kUnsignedByte = 0x1401;
constexpr unsigned int kPackAlignment = 0x0D05;
constexpr unsigned int kNearest = 0x2600;
constexpr unsigned int kLinear = 0x2601;
constexpr unsigned int kMaxSamples = 0x8D57;
constexpr unsigned int kMaxDrawBuffers = 0x8824;
constexpr unsigned int kRenderer = 0x1F01;
constexpr unsigned int kLowerLeft = 0x8CA1;
constexpr unsigned int kZeroToOne = 0x935F;

}  // namespace gl

// X(return type, name, parameter list, argument list); the GL name is "gl"
// followed by the name.
#define RUNNER_GL_FUNCTIONS(X)                                                                                  \
  X(void, BindFramebuffer, (unsigned int target, unsigned int framebuffer), (target, framebuffer))              \
  X(void, BlitFramebuffer,                                                                                      \
    (int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1, unsigned int mask,  \
     unsigned int filter),                                                                                      \
    (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter))                                     \
  X(void, BindRenderbuffer, (unsigned int target, unsigned int renderbuffer), (target, renderbuffer))           \
  X(unsigned int, CheckFramebufferStatus, (unsigned int target), (target))                                      \
  X(void, Clear, (unsigned int mask), (mask))                                                                   \
  X(void, ClearColor, (float red, float green, float blue, float alpha), (red, green, blue, alpha))             \
  X(void, ClearDepth, (double depth), (depth))                                                                  \
  X(void, ClipControl, (unsigned int origin, unsigned int depth), (origin, depth))                              \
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
  X(void, RenderbufferStorageMultisample, (unsigned int target, int samples, unsigned int format, int width,     \
    int height), (target, samples, format, width, height))                                                      \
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

// What the current context offers: its GL version as major x 10 + minor
// (33 for 3.3), and whether it has the named extension. A function of the
// table that the context's version and extensions do not give must not be
// called (glClipControl needs 4.5 or GL_ARB_clip_control).
int GlFunctions_Version();
bool GlFunctions_HasExtension(const char* name);
