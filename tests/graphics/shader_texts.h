// The shader fixtures of tests/graphics/shaders, and glslangValidator as an
// independent judge of GLSL texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace shadertext {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(RUNNER_TEST_SOURCE_DIR) + "/graphics/shaders/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no fixture " << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool ValidatorInstalled() { return std::system("command -v glslangValidator >/dev/null 2>&1") == 0; }

// glslangValidator's verdict on a text of the stage ("vert" or "frag"):
// empty when it takes the text, else what it printed.
inline std::string Validate(const std::string& text, const char* stage) {
  const std::string path = ::testing::TempDir() + "shader_text_" + stage + "_" +
                           std::to_string(std::hash<std::string>{}(text)) + "." + stage;
  std::ofstream(path, std::ios::binary) << text;
  const std::string command = std::string("glslangValidator -S ") + stage + " '" + path + "' 2>&1";
  std::string out;
  int status = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    status = ::pclose(p);
  }
  std::remove(path.c_str());
  return status == 0 ? std::string() : "status " + std::to_string(status) + ": " + out + "\n" + text;
}

}  // namespace shadertext
