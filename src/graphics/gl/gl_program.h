// A GL program made from a vertex and a fragment text, with the driver's
// whole log when it cannot be made (the built-in drawing's program and the
// package's shaders are made alike).
#pragma once

#include <functional>
#include <string>

enum GlProgramStage : int { kGlProgramVertex = 0, kGlProgramFragment = 1, kGlProgramLink = 2 };

// The linked program, or 0 with the stage that failed and the driver's log
// (empty when it gave none). `beforeLink` sees the program before it is
// linked (to bind attribute locations). A log of warnings is no failure.
unsigned int GlProgram_Build(const std::string& vertex, const std::string& fragment,
                             const std::function<void(unsigned int program)>& beforeLink, GlProgramStage* failed,
                             std::string* log);
