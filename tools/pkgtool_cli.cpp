/*
 * Turns one text source into binary files on disk, either a game package or an input recording, as
 * the first argument chooses. Arguments are checked in full before the source is opened, and the
 * whole result is built in memory before an output is opened, so a source that fails to build
 * leaves earlier outputs untouched. The main image is written first, then debug information, then
 * audio groups; a failure stops there and leaves the files already written in place.
 */
#include "pkgtool_cli.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input_script.h"
#include "package_source.h"

namespace tools {

namespace {

void usage(std::ostream& os) {
  os << "usage: pkgtool build SOURCE.txt -o OUTPUT [--debug-info FILE]\n"
        "  Builds a game package from its readable source (see tools/README.md);\n"
        "  --debug-info (or debug_info in the source) writes its debug information.\n"
        "       pkgtool input SCRIPT.txt -o OUTPUT\n"
        "  Turns a key script into an input recording for the runner's -playback.\n";
}

}  // namespace

int pkgtool_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Needs argc of at least 1, because the program name is skipped.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    usage(out);
    return 0;
  }
  if (args.empty() || (args[0] != "build" && args[0] != "input")) {
    usage(err);
    return 2;
  }
  std::string source, output, debugOutput;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o") {
      // An output that is already set means a repeated option, which is refused rather than
      // letting the last one win.
      if (i + 1 >= args.size() || !output.empty()) {
        usage(err);
        return 2;
      }
      output = args[++i];
    } else if (args[i] == "--debug-info" && args[0] == "build") {
      if (i + 1 >= args.size() || !debugOutput.empty()) {
        usage(err);
        return 2;
      }
      debugOutput = args[++i];
    } else if (source.empty() && !args[i].empty() && args[i][0] != '-') {
      source = args[i];
    } else {
      usage(err);
      return 2;
    }
  }
  if (source.empty() || output.empty()) {
    usage(err);
    return 2;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    err << "pkgtool: cannot read " << source << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> image;
  std::vector<std::pair<int, std::vector<uint8_t>>> groupFiles;
  std::vector<uint8_t> debugInfo;
  try {
    if (args[0] == "build") {
      // The last argument only says whether the command line named a debug file; debug information
      // can also come back because the source asked for it.
      PackageFiles files = build_package_files_from_source(text, source, !debugOutput.empty());
      for (const std::string& warning : files.warnings) err << warning << "\n";
      image = std::move(files.image);
      groupFiles = std::move(files.groupFiles);
      debugInfo = std::move(files.debugInfo);
    } else {
      image = build_playback_from_script(text, source);
    }
  } catch (const SourceError& e) {
    err << e.what() << "\n";
    return 1;
  } catch (const PackageError& e) {
    // This message gets the source path put in front, while a SourceError is printed as it stands.
    err << source << ": " << e.what() << "\n";
    return 1;
  }
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!file) {
    err << "pkgtool: cannot write " << output << "\n";
    return 1;
  }
  // The audio-group files and the debug information go beside the package.
  const size_t slash = output.find_last_of('/');
  // Keeps the trailing slash so names can be appended directly: "out/data.win" gives "out/", and a
  // bare "data.win" gives an empty folder, meaning the current directory.
  const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
  if (!debugInfo.empty()) {
    if (debugOutput.empty()) {
      // The runner looks for the package's name with the extension ".kvdebug".
      const size_t dot = output.find_last_of('.');
      // A dot counts only after the last slash: "build.v2/data" has its dot at 5 and slash at 8,
      // so it becomes "build.v2/data.kvdebug".
      const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
      debugOutput = (hasExtension ? output.substr(0, dot) : output) + ".kvdebug";
    }
    std::ofstream out(debugOutput, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(debugInfo.data()), static_cast<std::streamsize>(debugInfo.size()));
    if (!out) {
      err << "pkgtool: cannot write " << debugOutput << "\n";
      return 1;
    }
  }
  // The list stays empty for an input script, so nothing is written here; group 1 beside
  // "out/data.win" becomes "out/audiogroup1.dat".
  for (const auto& [group, bytes] : groupFiles) {
    const std::string path = folder + "audiogroup" + std::to_string(group) + ".dat";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      err << "pkgtool: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace tools
