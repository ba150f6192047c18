// The readable package source: a text that names the format version, the
// general settings, declarations, code blocks in assembly, scripts, global
// initialisers and extra chunks, turned into a package file image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package_writer.h"
#include "text_source.h"

namespace tools {

// Builds a package from its source text. Throws SourceError for a fault in
// the text (with its line) and PackageError for a package that cannot be laid
// out.
std::vector<uint8_t> build_package_from_source(std::string_view text, const std::string& source_name = {});

// The package and the audio-group files its source fills (`audio group_file
// N file "PATH"`), each to be written as audiogroup<N>.dat beside it, and the
// debug-information file when the source asks for it (`debug_info`; empty
// otherwise), to be written beside it as NAME.kvdebug.
struct PackageFiles {
  std::vector<uint8_t> image;
  std::vector<std::pair<int, std::vector<uint8_t>>> groupFiles;
  std::vector<uint8_t> debugInfo;
  std::vector<std::string> warnings;  // "SOURCE:LINE: warning: ..." (AssembledCode::warnings)
};
// with_debug_info: the debug-information file is made whether or not the
// source asks for it.
PackageFiles build_package_files_from_source(std::string_view text, const std::string& source_name = {},
                                             bool with_debug_info = false);

}  // namespace tools
