// Command lines written as one text in tests, split into the words the
// runner's option parser takes (the runner itself receives its words from
// main() and never splits a text).
#pragma once
#include <string>
#include <vector>

#include "runner/command_line.h"

namespace harness {

// The words of a command-line text. Blanks and control characters separate
// words; a double quote switches quoting and is not copied (so "" is an
// empty word). Words longer than CMD_ARG_BUFFER_SIZE - 1 bytes are cut.
inline std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> words;
  if (commandLine == nullptr) return words;
  const unsigned char* p = (const unsigned char*)commandLine;
  for (;;) {
    while (*p >= 1 && *p <= 32) ++p;
    if (*p == 0) return words;
    std::string word;
    bool quoted = false;
    for (; *p; ++p) {
      if (*p == '"') {
        quoted = !quoted;
        continue;
      }
      if (*p <= 32 && !quoted) break;
      if (word.size() < (size_t)CMD_ARG_BUFFER_SIZE - 1) word += (char)*p;
    }
    words.push_back(std::move(word));
  }
}

}  // namespace harness
