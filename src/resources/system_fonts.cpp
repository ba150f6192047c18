#include "resources/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstring>

namespace {

// The name as fontconfig families are compared: lower case, no spaces.
std::string Folded(const char* text) {
  std::string out;
  for (; *text != 0; text++) {
    if (*text != ' ') out += (char)std::tolower((unsigned char)*text);
  }
  return out;
}

// The family asked for: the name without a folder and without a font-file
// ending.
std::string FamilyOf(const char* name) {
  const char* slash = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  const char* start = std::max(slash, backslash);
  std::string family = start != nullptr ? start + 1 : name;
  for (const char* ending : {".ttf", ".otf", ".TTF", ".OTF"}) {
    const size_t n = std::strlen(ending);
    if (family.size() > n && family.compare(family.size() - n, n, ending) == 0) family.resize(family.size() - n);
  }
  return family;
}

}  // namespace

namespace {

// The file fontconfig matches to the family, with the weight and slant asked;
// with `sameFamily` only a font of that very family counts (fontconfig always
// offers some font).
std::string Match(const std::string& family, bool bold, bool italic, bool sameFamily) {
  // A configuration of its own for each look-up (they are rare: a game
  // naming a font it does not ship), released with it, so that nothing of
  // fontconfig stays behind.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return "";
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string path;
  if (match != nullptr && result == FcResultMatch) {
    const std::string wanted = Folded(family.c_str());
    FcChar8* matchFamily = nullptr;
    bool same = !sameFamily;
    for (int i = 0; !same && FcPatternGetString(match, FC_FAMILY, i, &matchFamily) == FcResultMatch; i++) {
      same = Folded(reinterpret_cast<const char*>(matchFamily)) == wanted;
    }
    FcChar8* file = nullptr;
    if (same && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      path = reinterpret_cast<const char*>(file);
    }
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return path;
}

}  // namespace

std::string SystemFont_Find(const char* name, bool bold, bool italic) {
  if (name == nullptr || *name == 0) return "";
  const std::string family = FamilyOf(name);
  if (family.empty()) return "";
  return Match(family, bold, italic, true);
}

std::string SystemFont_FindInterface() { return Match("sans-serif", false, false, false); }
