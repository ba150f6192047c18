// Runs a fuzz target over files instead of under libFuzzer: every file named
// on the command line, and every file inside every folder named there (in
// name order). Options (arguments that start with '-', as libFuzzer takes
// them) are ignored, except -expect_accepted: then an input that the target
// refuses (fuzz::NoteRefusal) fails the replay. Used by the tests to replay
// the seed corpora and the reproductions under the sanitizers of any
// compiler, and to check that the seeds meant to load do.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  bool expectAccepted = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-expect_accepted") == 0) expectAccepted = true;
    if (argv[i][0] == '-') continue;
    fs::path p = argv[i];
    if (fs::is_directory(p)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(p)) {
      inputs.push_back(p);
    } else {
      std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  size_t refused = 0;
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", p.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    const std::string why = fuzz::TakeRefusal();
    if (expectAccepted && !why.empty()) {
      std::fprintf(stderr, "replay: %s was refused: %s\n", p.c_str(), why.c_str());
      ++refused;
    }
  }
  std::fprintf(stderr, "replay: %zu inputs ran\n", inputs.size());
  return refused == 0 ? 0 : 1;
}
