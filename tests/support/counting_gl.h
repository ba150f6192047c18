// A wrapper over the GL function table that records the calls a test cares
// about (draws, blend, cull and capability changes) and passes every call on
// to the real functions, so a test sees what the state cache and the vertex
// batch send. One wrapper at a time: the recording functions are plain
// function pointers and share one record.
#pragma once

#include <string>
#include <vector>

#include "platform/gl_functions.h"

namespace testsupport {

struct GlDraw {
  unsigned int mode;
  int first;
  int count;
};

struct GlCallRecord {
  const GlFunctions* real = nullptr;
  std::vector<GlDraw> draws;
  // "BlendFunc 0 1", "CullFace 1028", "Enable 2884", "Disable 2884", ...
  std::vector<std::string> calls;
};

inline GlCallRecord& GlCalls() {
  static GlCallRecord record;
  return record;
}

// A copy of `real` whose recorded entries log and then forward.
inline GlFunctions CountingGl(const GlFunctions& real) {
  GlCalls() = GlCallRecord();
  GlCalls().real = &real;
  GlFunctions wrapped = real;
  wrapped.DrawArrays = [](unsigned int mode, int first, int count) {
    GlCalls().draws.push_back({mode, first, count});
    GlCalls().real->DrawArrays(mode, first, count);
  };
  wrapped.DrawElements = [](unsigned int mode, int count, unsigned int type, const void* indices) {
    GlCalls().draws.push_back({mode, 0, count});
    GlCalls().real->DrawElements(mode, count, type, indices);
  };
  wrapped.BlendFunc = [](unsigned int source, unsigned int destination) {
    GlCalls().calls.push_back("BlendFunc " + std::to_string(source) + " " + std::to_string(destination));
    GlCalls().real->BlendFunc(source, destination);
  };
  wrapped.CullFace = [](unsigned int face) {
    GlCalls().calls.push_back("CullFace " + std::to_string(face));
    GlCalls().real->CullFace(face);
  };
  wrapped.Enable = [](unsigned int capability) {
    GlCalls().calls.push_back("Enable " + std::to_string(capability));
    GlCalls().real->Enable(capability);
  };
  wrapped.Disable = [](unsigned int capability) {
    GlCalls().calls.push_back("Disable " + std::to_string(capability));
    GlCalls().real->Disable(capability);
  };
  wrapped.SamplerParameteri = [](unsigned int sampler, unsigned int name, int value) {
    GlCalls().calls.push_back("SamplerParameteri " + std::to_string(name) + " " + std::to_string(value));
    GlCalls().real->SamplerParameteri(sampler, name, value);
  };
  return wrapped;
}

}  // namespace testsupport
