// The OpenGL functions the graphics layer calls, as a table of plain C++
// function types, so that no GL header reaches the folders above platform.
// The table is filled when the first context is made (platform/
// gl_context.h) and serves whichever context is current; the platform file
// that fills it checks each entry's type against the GL prototype.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gl {

// The GL enumerants used above platform, with their GL values.
constexpr unsigned int kColorBufferBit = 0x00004000;
// The three buffer bits do not overlap, so they can be joined into one mask for Clear or
// BlitFramebuffer: colour, depth and stencil together are 0x4500. A blit whose mask holds depth or
// stencil must use kNearest; with kLinear GL raises an error and copies nothing.
constexpr unsigned int kDepthBufferBit = 0x00000100;
constexpr unsigned int kStencilBufferBit = 0x00000400;
// The scissor test cuts off Clear and BlitFramebuffer as well as draws, so it has to be disabled
// before clearing a whole frame buffer.
constexpr unsigned int kScissorTest = 0x0C11;
// A query name for GetIntegerv, which writes four ints (x, y, width, height), so the caller must
// pass room for four.
constexpr unsigned int kScissorBox = 0x0C10;
// GetError returns a recorded error and resets it, so an error left unread is blamed on whichever
// later call is checked next.
constexpr unsigned int kNoError = 0;
// Frame buffers and render buffers.
constexpr unsigned int kFramebuffer = 0x8D40;
// Binding to kFramebuffer sets the read and the draw binding at once. BlitFramebuffer copies from
// the read one to the draw one, so copying between two frame buffers needs these separate targets;
// ReadPixels takes from the read binding, while Clear and draws go to the draw binding.
constexpr unsigned int kReadFramebuffer = 0x8CA8;
constexpr unsigned int kDrawFramebuffer = 0x8CA9;
// Compare the result of CheckFramebufferStatus with this value. The codes for an incomplete frame
// buffer are nonzero too, so a test for nonzero would accept them.
constexpr unsigned int kFramebufferComplete = 0x8CD5;
constexpr unsigned int kRenderbuffer = 0x8D41;
// Further colour attachments follow by adding their index: the third is 0x8CE0 + 2 = 0x8CE2.
// DrawBuffers takes these values, at most kMaxDrawBuffers of them.
constexpr unsigned int kColorAttachment0 = 0x8CE0;
constexpr unsigned int kDepthAttachment = 0x8D00;
// Attaches one image as both depth and stencil, so the image needs a combined format such as
// kDepth24Stencil8. kDepthComponent16 has no stencil bits and belongs on kDepthAttachment.
constexpr unsigned int kDepthStencilAttachment = 0x821A;
constexpr unsigned int kRgba8 = 0x8058;
constexpr unsigned int kDepth24Stencil8 = 0x88F0;
constexpr unsigned int kDepthComponent16 = 0x81A5;
constexpr unsigned int kRgba = 0x1908;
// Describes the byte order in client memory, not how GL stores the image. With kUnsignedByte, a
// pixel of red 1, green 2, blue 3, alpha 4 is the bytes 1 2 3 4 as kRgba and 3 2 1 4 as kBgra.
constexpr unsigned int kBgra = 0x80E1;
constexpr unsigned int kUnsignedByte = 0x1401;
// Row alignment for what ReadPixels and GetTexImage write, 4 by default. Rows of four-byte pixels
// fit it without padding, but a row of five one-byte pixels takes 8 bytes, and the destination
// must have room for that.
constexpr unsigned int kPackAlignment = 0x0D05;
constexpr unsigned int kNearest = 0x2600;
constexpr unsigned int kLinear = 0x2601;
// The limit for the samples argument of RenderbufferStorageMultisample, read with GetIntegerv.
// Images attached to one frame buffer must agree in their sample count, or it is not complete.
constexpr unsigned int kMaxSamples = 0x8D57;
constexpr unsigned int kMaxDrawBuffers = 0x8824;
// Goes to GetString, not GetIntegerv. The string belongs to GL and must not be freed.
constexpr unsigned int kRenderer = 0x1F01;
constexpr unsigned int kLowerLeft = 0x8CA1;
// With ClipControl, makes clip depth run from 0 to 1 instead of -1 to 1. Under the default depth
// range a depth of 0 after the divide lands at 0 in the window, where it would otherwise land at
// 0.5; a projection matrix must be built for the range in force.
constexpr unsigned int kZeroToOne = 0x935F;
constexpr unsigned int kFalse = 0;
constexpr unsigned int kTrue = 1;

// Primitives.
constexpr unsigned int kPoints = 0x0000;
// The values skip 2, so a mode cannot be found by adding a position in this list to kPoints. Six
// vertices make 3 separate lines, 5 lines as a strip, 2 separate triangles, or 4 triangles as a
// strip or fan.
constexpr unsigned int kLines = 0x0001;
constexpr unsigned int kLineStrip = 0x0003;
constexpr unsigned int kTriangles = 0x0004;
constexpr unsigned int kTriangleStrip = 0x0005;
constexpr unsigned int kTriangleFan = 0x0006;

// Capabilities.
constexpr unsigned int kBlend = 0x0BE2;
constexpr unsigned int kCullFace = 0x0B44;
// Disabling the depth test stops depth writes too, whatever DepthMask says. To write depth without
// rejecting anything, keep it enabled and set DepthFunc to kAlways.
constexpr unsigned int kDepthTest = 0x0B71;
// While this is disabled, draws leave the stencil buffer unchanged. Clear ignores the test but
// obeys the write masks, so StencilMask, DepthMask and ColorMask must be open for the buffers
// being cleared.
constexpr unsigned int kStencilTest = 0x0B90;

// Faces and polygon modes.
constexpr unsigned int kFront = 0x0404;
constexpr unsigned int kBack = 0x0405;
// The one face value PolygonMode accepts in a core context. Given to CullFace, it drops every
// triangle while points and lines still draw.
constexpr unsigned int kFrontAndBack = 0x0408;
// The default front face. Mirroring the image in one axis reverses the winding on screen, so
// FrontFace must then switch between this and kCw or culling removes the wrong side.
constexpr unsigned int kCcw = 0x0901;
// kPoint, kLine and kFill are polygon modes, while kPoints and kLines are primitives. Both kinds
// are plain unsigned ints, so the compiler does not notice a mix-up such as kLine (0x1B01) for
// kLines (1).
constexpr unsigned int kPoint = 0x1B00;
constexpr unsigned int kLine = 0x1B01;
constexpr unsigned int kFill = 0x1B02;
// Passed to ProvokingVertex so that flat-shaded values come from a primitive's first vertex
// instead of its last: for a separate triangle of vertices 0, 1, 2, from vertex 0 rather than 2.
constexpr unsigned int kFirstVertexConvention = 0x8E4D;

// Blend factors.
constexpr unsigned int kZero = 0;
constexpr unsigned int kOne = 1;
// In each source and destination pair the one-minus form is the next value up. The source factors
// start with colour and the destination factors with alpha, so adding a fixed offset to a source
// factor does not give the matching destination factor.
constexpr unsigned int kSrcColor = 0x0300;
constexpr unsigned int kOneMinusSrcColor = 0x0301;
constexpr unsigned int kSrcAlpha = 0x0302;
constexpr unsigned int kOneMinusSrcAlpha = 0x0303;
constexpr unsigned int kDstAlpha = 0x0304;
constexpr unsigned int kOneMinusDstAlpha = 0x0305;
constexpr unsigned int kDstColor = 0x0306;
constexpr unsigned int kOneMinusDstColor = 0x0307;
// Scales colour by the smaller of source alpha and one minus destination alpha, and alpha by 1:
// source alpha 0.75 over destination alpha 0.5 gives a colour factor of 0.5.
constexpr unsigned int kSrcAlphaSaturate = 0x0308;

// Comparisons (kNever + n - 1 is the n-th of never, less, equal, less or
// equal, greater, not equal, greater or equal, always).
constexpr unsigned int kNever = 0x0200;
// The eighth comparison, 0x0200 + 8 - 1. The count starts at one: a position of 0 would give
// 0x01FF, which is no comparison, so a caller must keep n within 1 to 8.
constexpr unsigned int kAlways = 0x0207;

// Stencil operations.
constexpr unsigned int kKeep = 0x1E00;
// Stores the reference value given to StencilFunc, limited to the bits StencilMask leaves
// writable.
constexpr unsigned int kReplace = 0x1E01;
// kIncr and kDecr stop at the ends of the range: in an 8-bit stencil 255 stays 255 and 0 stays 0.
// The wrapping forms below turn 255 into 0 and 0 into 255.
constexpr unsigned int kIncr = 0x1E02;
constexpr unsigned int kDecr = 0x1E03;
// Flips the stored bits, so 0x0F becomes 0xF0 in 8 bits. From here on the values no longer follow
// kKeep, so operations need a lookup rather than an offset.
constexpr unsigned int kInvert = 0x150A;
constexpr unsigned int kIncrWrap = 0x8507;
constexpr unsigned int kDecrWrap = 0x8508;

// Buffers, vertex attributes and pixels.
constexpr unsigned int kArrayBuffer = 0x8892;
// This binding is kept in the bound vertex array, so binding an index buffer changes whichever
// array is bound then. kArrayBuffer is not kept there; VertexAttribPointer records the buffer
// bound to it at the time of the call, so bind the buffer first.
constexpr unsigned int kElementArrayBuffer = 0x8893;
// The usage values are hints to the driver and do not restrict later calls. BufferData replaces
// the whole store, while BufferSubData must stay inside the existing one.
constexpr unsigned int kStreamDraw = 0x88E0;
constexpr unsigned int kStaticDraw = 0x88E4;
constexpr unsigned int kFloat = 0x1406;
// A query for GetIntegerv, not a target for BindFramebuffer. It lets code save the bound frame
// buffer and put it back; the name arrives as an int and has to be converted.
constexpr unsigned int kDrawFramebufferBinding = 0x8CA6;

// Shaders.
constexpr unsigned int kVertexShader = 0x8B31;
constexpr unsigned int kFragmentShader = 0x8B30;
// CompileShader and LinkProgram return nothing, so success has to be asked for: this through
// GetShaderiv, kLinkStatus through GetProgramiv. Names set with BindAttribLocation take effect at
// the next link, so they must be given before it.
constexpr unsigned int kCompileStatus = 0x8B81;
constexpr unsigned int kLinkStatus = 0x8B82;
// Counts the terminating null and is 0 when there is no log. For a 20-character log it is 21: pass
// 21 as the buffer size and keep 20 characters.
constexpr unsigned int kInfoLogLength = 0x8B84;
// The count bounds the index for GetActiveUniform, from 0 to count - 1. That index is not a
// location; setters need the result of GetUniformLocation, which is -1 for a name that is not
// active.
constexpr unsigned int kActiveUniforms = 0x8B86;
// Includes the terminating null, so a buffer of this size holds any active uniform's name. An
// array is reported with "[0]" at the end of its name.
constexpr unsigned int kActiveUniformMaxLength = 0x8B87;
// Uniform types glGetActiveUniform reports.
constexpr unsigned int kInt = 0x1404;
constexpr unsigned int kUnsignedInt = 0x1405;
// Vectors of one kind are consecutive: n floats is 0x8B50 + n - 2, so four is 0x8B52. The scalar
// kFloat lies outside this run, whereas kBool directly precedes its vectors.
constexpr unsigned int kFloatVec2 = 0x8B50;
constexpr unsigned int kFloatVec3 = 0x8B51;
constexpr unsigned int kFloatVec4 = 0x8B52;
constexpr unsigned int kIntVec2 = 0x8B53;
constexpr unsigned int kIntVec3 = 0x8B54;
constexpr unsigned int kIntVec4 = 0x8B55;
// Boolean uniforms have no setter of their own; the float and int setters work, with zero as false
// and any other value as true.
constexpr unsigned int kBool = 0x8B56;
constexpr unsigned int kBoolVec2 = 0x8B57;
constexpr unsigned int kBoolVec3 = 0x8B58;
constexpr unsigned int kBoolVec4 = 0x8B59;
// Matrix data is read column by column unless the setter's transpose argument is kTrue. One 3 x 3
// matrix is 9 tightly packed floats, with no padding after each column.
constexpr unsigned int kFloatMat2 = 0x8B5A;
constexpr unsigned int kFloatMat3 = 0x8B5B;
constexpr unsigned int kFloatMat4 = 0x8B5C;
// A sampler uniform is set with Uniform1i or Uniform1iv to a texture unit's number, not a texture
// name or a kTexture0 value: for unit 3, ActiveTexture takes 0x84C3 but the uniform takes 3.
constexpr unsigned int kSampler2D = 0x8B5E;
constexpr unsigned int kSampler3D = 0x8B5F;
constexpr unsigned int kSamplerCube = 0x8B60;
constexpr unsigned int kSampler2DShadow = 0x8B62;
// The first digit is the columns, the second the rows, so this is two columns of three floats.
// kFloatMat3x2 also takes six floats but splits them into three columns of two, so confusing them
// does not show in the data's size.
constexpr unsigned int kFloatMat2x3 = 0x8B65;
constexpr unsigned int kFloatMat2x4 = 0x8B66;
constexpr unsigned int kFloatMat3x2 = 0x8B67;
constexpr unsigned int kFloatMat3x4 = 0x8B68;
constexpr unsigned int kFloatMat4x2 = 0x8B69;
constexpr unsigned int kFloatMat4x3 = 0x8B6A;
constexpr unsigned int kUnsignedIntVec2 = 0x8DC6;
constexpr unsigned int kUnsignedIntVec3 = 0x8DC7;
constexpr unsigned int kUnsignedIntVec4 = 0x8DC8;

// Textures and samplers.
constexpr unsigned int kTexture0 = 0x84C0;
constexpr unsigned int kTextureMagFilter = 0x2800;
// The default minifying filter uses mipmaps, so a texture with just its first level samples as
// incomplete until this is set to kNearest or kLinear, or kTextureMaxLevel is lowered to 0. A
// sampler bound to the unit overrides the filter and wrap settings of the texture.
constexpr unsigned int kTextureMinFilter = 0x2801;
constexpr unsigned int kTextureWrapS = 0x2802;
constexpr unsigned int kTextureWrapT = 0x2803;
constexpr unsigned int kRepeat = 0x2901;
constexpr unsigned int kClampToEdge = 0x812F;
constexpr unsigned int kTexture2D = 0x0DE1;
// Reports the texture bound on the active unit, so saving and restoring a binding must happen with
// the same unit active.
constexpr unsigned int kTextureBinding2D = 0x8069;
constexpr unsigned int kTextureBaseLevel = 0x813C;
// The last mipmap level that may be used. An 8 x 4 texture has the levels 8x4, 4x2, 2x1 and 1x1,
// so a full chain ends at 3.
constexpr unsigned int kTextureMaxLevel = 0x813D;
constexpr unsigned int kMaxTextureSize = 0x0D33;
// The alignment GL assumes for rows it reads on upload, 4 by default. Tightly packed one-byte
// pixels 5 wide need 1 here; otherwise GL looks for the second row at byte 8 instead of 5.
constexpr unsigned int kUnpackAlignment = 0x0CF5;
// Counted in pixels, not bytes, with 0 meaning the upload's own width. To upload a 16-pixel-wide
// part of a 256-pixel-wide image, set 256, then restore 0, since the setting stays for later
// uploads.
constexpr unsigned int kUnpackRowLength = 0x0CF2;
// Packs a pixel into 16 bits with the first component in the lowest four. Together with kBgra,
// 0xF123 is blue 3, green 2, red 1 and alpha 15.
constexpr unsigned int kUnsignedShort4444Rev = 0x8365;
constexpr unsigned int kRgba4 = 0x8056;
constexpr unsigned int kRed = 0x1903;
// The float formats take kRed with kFloat as client data, and GL converts to half precision for
// this one. Sampling gives green and blue as 0 and alpha as 1.
constexpr unsigned int kR16f = 0x822D;
constexpr unsigned int kR32f = 0x822E;
// These formats come from an extension, so check for it before use. Data is in 4 x 4 blocks of 8
// bytes here and 16 for the next two, with partial blocks rounded up: a 10 x 6 image has 3 x 2
// blocks, 48 or 96 bytes, and CompressedTexImage2D's size must match.
constexpr unsigned int kCompressedRgbaS3tcDxt1 = 0x83F1;
constexpr unsigned int kCompressedRgbaS3tcDxt3 = 0x83F2;
constexpr unsigned int kCompressedRgbaS3tcDxt5 = 0x83F3;
constexpr unsigned int kCw = 0x0900;

}  // namespace gl

// X(return type, name, parameter list, argument list); the GL name is "gl"
// followed by the name.
#define RUNNER_GL_FUNCTIONS(X)                                                                                  \
  X(void, ActiveTexture, (unsigned int texture), (texture))                                                     \
  X(void, AttachShader, (unsigned int program, unsigned int shader), (program, shader))                         \
  X(void, BindAttribLocation, (unsigned int program, unsigned int index, const char* name), (program, index, name)) \
  X(void, BindBuffer, (unsigned int target, unsigned int buffer), (target, buffer))                             \
  X(void, BindFramebuffer, (unsigned int target, unsigned int framebuffer), (target, framebuffer))              \
  X(void, BlitFramebuffer,                                                                                      \
    (int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1, unsigned int mask,  \
     unsigned int filter),                                                                                      \
    (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter))                                     \
  X(void, BindRenderbuffer, (unsigned int target, unsigned int renderbuffer), (target, renderbuffer))           \
  X(void, BindSampler, (unsigned int unit, unsigned int sampler), (unit, sampler))                              \
  X(void, BindTexture, (unsigned int target, unsigned int texture), (target, texture))                          \
  X(void, BindVertexArray, (unsigned int array), (array))                                                       \
  X(void, BlendFunc, (unsigned int source, unsigned int destination), (source, destination))                    \
  X(void, BufferData, (unsigned int target, ptrdiff_t size, const void* data, unsigned int usage),              \
    (target, size, data, usage))                                                                                \
  X(void, BufferSubData, (unsigned int target, ptrdiff_t offset, ptrdiff_t size, const void* data),             \
    (target, offset, size, data))                                                                               \
  X(unsigned int, CheckFramebufferStatus, (unsigned int target), (target))                                      \
  X(void, Clear, (unsigned int mask), (mask))                                                                   \
  X(void, ClearColor, (float red, float green, float blue, float alpha), (red, green, blue, alpha))             \
  X(void, ClearDepth, (double depth), (depth))                                                                  \
  X(void, ClipControl, (unsigned int origin, unsigned int depth), (origin, depth))                              \
  X(void, ClearStencil, (int value), (value))                                                                   \
  X(void, ColorMask, (unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha),         \
    (red, green, blue, alpha))                                                                                  \
  X(void, CompileShader, (unsigned int shader), (shader))                                                       \
  X(void, CompressedTexImage2D, (unsigned int target, int level, unsigned int format, int width, int height,      \
    int border, int size, const void* data), (target, level, format, width, height, border, size, data))          \
  X(unsigned int, CreateProgram, (), ())                                                                        \
  X(unsigned int, CreateShader, (unsigned int type), (type))                                                    \
  X(void, CullFace, (unsigned int face), (face))                                                                \
  X(void, DeleteBuffers, (int count, const unsigned int* names), (count, names))                                \
  X(void, DeleteFramebuffers, (int count, const unsigned int* names), (count, names))                           \
  X(void, DeleteProgram, (unsigned int program), (program))                                                     \
  X(void, DeleteRenderbuffers, (int count, const unsigned int* names), (count, names))                          \
  X(void, DeleteSamplers, (int count, const unsigned int* names), (count, names))                               \
  X(void, DeleteShader, (unsigned int shader), (shader))                                                        \
  X(void, DeleteTextures, (int count, const unsigned int* names), (count, names))                               \
  X(void, DeleteVertexArrays, (int count, const unsigned int* names), (count, names))                           \
  X(void, DepthFunc, (unsigned int function), (function))                                                       \
  X(void, DepthMask, (unsigned char flag), (flag))                                                              \
  X(void, Disable, (unsigned int capability), (capability))                                                     \
  X(void, DisableVertexAttribArray, (unsigned int index), (index))                                              \
  X(void, DrawArrays, (unsigned int mode, int first, int count), (mode, first, count))                          \
  X(void, DrawElements, (unsigned int mode, int count, unsigned int type, const void* indices),                  \
    (mode, count, type, indices))                                                                               \
  X(void, Enable, (unsigned int capability), (capability))                                                      \
  X(void, EnableVertexAttribArray, (unsigned int index), (index))                                               \
  X(void, Finish, (), ())                                                                                       \
  X(void, FramebufferRenderbuffer,                                                                              \
    (unsigned int target, unsigned int attachment, unsigned int renderbufferTarget, unsigned int renderbuffer), \
    (target, attachment, renderbufferTarget, renderbuffer))                                                     \
  X(void, DrawBuffers, (int count, const unsigned int* buffers), (count, buffers))                              \
  X(void, FramebufferTexture2D, (unsigned int target, unsigned int attachment, unsigned int textureTarget,        \
    unsigned int texture, int level), (target, attachment, textureTarget, texture, level))                        \
  X(void, FrontFace, (unsigned int mode), (mode))                                                               \
  X(void, GenBuffers, (int count, unsigned int* names), (count, names))                                         \
  X(void, GenFramebuffers, (int count, unsigned int* names), (count, names))                                    \
  X(void, GenRenderbuffers, (int count, unsigned int* names), (count, names))                                   \
  X(void, GenSamplers, (int count, unsigned int* names), (count, names))                                        \
  X(void, GenTextures, (int count, unsigned int* names), (count, names))                                        \
  X(void, GenVertexArrays, (int count, unsigned int* names), (count, names))                                    \
  X(unsigned int, GetError, (), ())                                                                             \
  X(void, GetIntegerv, (unsigned int name, int* data), (name, data))                                            \
  X(void, GetProgramInfoLog, (unsigned int program, int size, int* length, char* log), (program, size, length, log)) \
  X(void, GetProgramiv, (unsigned int program, unsigned int name, int* value), (program, name, value))          \
  X(void, GetShaderInfoLog, (unsigned int shader, int size, int* length, char* log), (shader, size, length, log)) \
  X(void, GetShaderiv, (unsigned int shader, unsigned int name, int* value), (shader, name, value))             \
  X(void, GetTexImage, (unsigned int target, int level, unsigned int format, unsigned int type, void* pixels),   \
    (target, level, format, type, pixels))                                                                      \
  X(void, GetActiveUniform, (unsigned int program, unsigned int index, int size, int* length, int* count,        \
    unsigned int* type, char* name), (program, index, size, length, count, type, name))                         \
  X(const unsigned char*, GetString, (unsigned int name), (name))                                               \
  X(void, GetUniformfv, (unsigned int program, int location, float* values), (program, location, values))       \
  X(void, GetUniformiv, (unsigned int program, int location, int* values), (program, location, values))         \
  X(int, GetUniformLocation, (unsigned int program, const char* name), (program, name))                         \
  X(unsigned char, IsEnabled, (unsigned int capability), (capability))                                          \
  X(void, LinkProgram, (unsigned int program), (program))                                                       \
  X(void, PixelStorei, (unsigned int name, int value), (name, value))                                           \
  X(void, PolygonMode, (unsigned int face, unsigned int mode), (face, mode))                                    \
  X(void, ProvokingVertex, (unsigned int mode), (mode))                                                         \
  X(void, ReadPixels, (int x, int y, int width, int height, unsigned int format, unsigned int type, void* pixels), \
    (x, y, width, height, format, type, pixels))                                                                \
  X(void, RenderbufferStorageMultisample, (unsigned int target, int samples, unsigned int format, int width,     \
    int height), (target, samples, format, width, height))                                                      \
  X(void, RenderbufferStorage, (unsigned int target, unsigned int format, int width, int height),               \
    (target, format, width, height))                                                                            \
  X(void, SamplerParameteri, (unsigned int sampler, unsigned int name, int value), (sampler, name, value))      \
  X(void, Scissor, (int x, int y, int width, int height), (x, y, width, height))                                \
  X(void, ShaderSource, (unsigned int shader, int count, const char* const* texts, const int* lengths),         \
    (shader, count, texts, lengths))                                                                            \
  X(void, StencilFunc, (unsigned int function, int reference, unsigned int mask), (function, reference, mask))  \
  X(void, StencilMask, (unsigned int mask), (mask))                                                             \
  X(void, StencilOp, (unsigned int fail, unsigned int depthFail, unsigned int pass), (fail, depthFail, pass))   \
  X(void, TexImage2D, (unsigned int target, int level, int internalFormat, int width, int height, int border,   \
    unsigned int format, unsigned int type, const void* pixels),                                                \
    (target, level, internalFormat, width, height, border, format, type, pixels))                               \
  X(void, TexParameteri, (unsigned int target, unsigned int name, int value), (target, name, value))            \
  X(void, TexSubImage2D, (unsigned int target, int level, int x, int y, int width, int height, unsigned int format, \
    unsigned int type, const void* pixels), (target, level, x, y, width, height, format, type, pixels))          \
  X(void, Uniform1fv, (int location, int count, const float* values), (location, count, values))                \
  X(void, Uniform1i, (int location, int value), (location, value))                                              \
  X(void, Uniform1iv, (int location, int count, const int* values), (location, count, values))                  \
  X(void, Uniform2f, (int location, float x, float y), (location, x, y))                                        \
  X(void, Uniform2fv, (int location, int count, const float* values), (location, count, values))                \
  X(void, Uniform2iv, (int location, int count, const int* values), (location, count, values))                  \
  X(void, Uniform3fv, (int location, int count, const float* values), (location, count, values))                \
  X(void, Uniform3iv, (int location, int count, const int* values), (location, count, values))                  \
  X(void, Uniform4fv, (int location, int count, const float* values), (location, count, values))                \
  X(void, Uniform4iv, (int location, int count, const int* values), (location, count, values))                  \
  X(void, UniformMatrix2fv, (int location, int count, unsigned char transpose, const float* values),            \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix2x3fv, (int location, int count, unsigned char transpose, const float* values),          \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix2x4fv, (int location, int count, unsigned char transpose, const float* values),          \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix3fv, (int location, int count, unsigned char transpose, const float* values),            \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix3x2fv, (int location, int count, unsigned char transpose, const float* values),          \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix3x4fv, (int location, int count, unsigned char transpose, const float* values),          \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix4fv, (int location, int count, unsigned char transpose, const float* values),            \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix4x2fv, (int location, int count, unsigned char transpose, const float* values),          \
    (location, count, transpose, values))                                                                       \
  X(void, UniformMatrix4x3fv, (int location, int count, unsigned char transpose, const float* values),          \
    (location, count, transpose, values))                                                                       \
  X(void, UseProgram, (unsigned int program), (program))                                                        \
  X(void, VertexAttrib4f, (unsigned int index, float x, float y, float z, float w), (index, x, y, z, w))         \
  X(void, VertexAttribPointer,                                                                                  \
    (unsigned int index, int size, unsigned int type, unsigned char normalized, int stride, const void* offset), \
    (index, size, type, normalized, stride, offset))                                                            \
  X(void, Viewport, (int x, int y, int width, int height), (x, y, width, height))

// One pointer per row of RUNNER_GL_FUNCTIONS. The same rows produce the libepoxy slots, wrappers
// and bindings in gl_functions.cpp, so adding a function means adding one row. Loading fails as a
// whole if libepoxy lacks any listed name.
struct GlFunctions {
// Turns the Clear row into void(*Clear)(unsigned int mask). The parentheses around the parameters
// keep their commas inside a single macro argument; args goes unused here and serves the wrappers
// that forward the call.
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
// The name is the full one, with its "GL_" prefix. Before the table has loaded, this returns false
// and the version is 0. A non-null table entry is no sign of support, since loading points each
// one at a wrapper; for ClipControl, test for version 45 or more, or this with
// "GL_ARB_clip_control".
bool GlFunctions_HasExtension(const char* name);
