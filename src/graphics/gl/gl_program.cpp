/*
 * Compiles the two shader texts, links them into one program and hands back its name, or 0 with
 * the stage and log of the first failure. Objects made along the way are deleted on each path, so
 * the caller ends up owning only a program that linked.
 */
#include "graphics/gl/gl_program.h"

#include <cstring>

#include "graphics/gl/graphics_device.h"

namespace {

std::string InfoLog(const GlFunctions& gl, unsigned int object, bool program) {
  int length = 0;
  (program ? gl.GetProgramiv : gl.GetShaderiv)(object, gl::kInfoLogLength, &length);
  // GL counts the closing null in this length, so 1 still means an empty log.
  if (length <= 1) return "";
  std::string log((size_t)length, '\0');
  (program ? gl.GetProgramInfoLog : gl.GetShaderInfoLog)(object, length, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

unsigned int Compile(const GlFunctions& gl, unsigned int type, const std::string& text, std::string* log) {
  const unsigned int object = gl.CreateShader(type);
  const char* source = text.c_str();
  gl.ShaderSource(object, 1, &source, nullptr);
  gl.CompileShader(object);
  int ok = 0;
  gl.GetShaderiv(object, gl::kCompileStatus, &ok);
  if (ok != 0) return object;
  *log = InfoLog(gl, object, false);
  // The log has to be read before this, since it goes with the object.
  gl.DeleteShader(object);
  return 0;
}

}  // namespace

unsigned int GlProgram_Build(const std::string& vertex, const std::string& fragment,
                             const std::function<void(unsigned int program)>& beforeLink, GlProgramStage* failed,
                             std::string* log) {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  *failed = kGlProgramVertex;
  const unsigned int vertexObject = Compile(gl, gl::kVertexShader, vertex, log);
  if (vertexObject == 0) return 0;
  *failed = kGlProgramFragment;
  const unsigned int fragmentObject = Compile(gl, gl::kFragmentShader, fragment, log);
  if (fragmentObject == 0) {
    gl.DeleteShader(vertexObject);
    return 0;
  }
  const unsigned int program = gl.CreateProgram();
  gl.AttachShader(program, vertexObject);
  gl.AttachShader(program, fragmentObject);
  // Attribute locations take effect only at the next link, so the callback must run before it.
  if (beforeLink) beforeLink(program);
  gl.LinkProgram(program);
  // Attached shaders are only marked here; GL drops them together with the program.
  gl.DeleteShader(vertexObject);
  gl.DeleteShader(fragmentObject);
  int linked = 0;
  gl.GetProgramiv(program, gl::kLinkStatus, &linked);
  if (linked != 0) return program;
  *failed = kGlProgramLink;
  *log = InfoLog(gl, program, true);
  gl.DeleteProgram(program);
  return 0;
}
