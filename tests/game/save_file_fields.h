// The fields of a saved-game file as the Python reader beside this file
// (save_file_reader.py) reads them: name -> (offset in the file, value text).
#pragma once
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "python_oracle.h"

namespace savefile {

using Fields = std::map<std::string, std::pair<long, std::string>>;

inline Fields Read(const std::string& file) {
  const std::string reader = std::string(RUNNER_TEST_SOURCE_DIR) + "/game/save_file_reader.py";
  const auto lines = oracle::RunPython(
      "import runpy, sys\nsys.argv = ['reader', '" + file + "']\nrunpy.run_path('" + reader + "')\n", "");
  Fields fields;
  for (const std::string& line : lines) {
    std::istringstream s(line);
    std::string name, value;
    long offset = -1;
    s >> name >> offset;
    std::getline(s, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    fields[name] = {offset, value};
  }
  return fields;
}

}  // namespace savefile
