#include "graphics/glsl_adapter.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

namespace {

struct Rename {
  const char* from;
  const char* to;
};

// The names the older versions use and what they are called now.
constexpr Rename kLookups[] = {
    {"texture2D", "texture"},          {"texture2DProj", "textureProj"}, {"texture2DLod", "textureLod"},
    {"texture2DProjLod", "textureProjLod"}, {"textureCube", "texture"},  {"textureCubeLod", "textureLod"},
};
constexpr const char* kFragColour = "ts_FragColor_";
constexpr const char* kFragData = "ts_FragData_";
constexpr const char* kScriptMain = "ts_ScriptMain_";

}  // namespace

const char* const kGlslAlphaPasses = R"(
bool ts_AlphaPasses_(int func, float value, float reference) {
  if (func == 1) return false;
  if (func == 2) return value < reference;
  if (func == 3) return value == reference;
  if (func == 4) return value <= reference;
  if (func == 5) return value > reference;
  if (func == 6) return value != reference;
  if (func == 7) return value >= reference;
  return true;
}
)";

namespace {

bool IsIdentifierStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// The directive a line holds ("version", "extension"), with what follows it,
// or false when the line is no such directive.
bool Directive(const std::string& line, const char* name, std::string* rest) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  const size_t length = std::strlen(name);
  if (i == std::string::npos || line.compare(i, length, name) != 0) return false;
  if (i + length < line.size() && IsIdentifierChar(line[i + length])) return false;
  *rest = line.substr(i + length);
  return true;
}

struct Body {
  std::string text;
  bool fragColour = false;
  bool fragData = false;
};

// The text with its identifiers renamed; comments and numbers are copied as
// they are (a number such as 1e5 holds letters that are no identifier).
Body RenameIdentifiers(const std::string& source, bool vertex, bool lift) {
  Body body;
  std::string& out = body.text;
  out.reserve(source.size() + 64);
  size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      const size_t end = source.find('\n', i);
      const size_t stop = end == std::string::npos ? source.size() : end;
      out.append(source, i, stop - i);
      i = stop;
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      const size_t end = source.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? source.size() : end + 2;
      out.append(source, i, stop - i);
      i = stop;
    } else if (std::isdigit((unsigned char)c) ||
               (c == '.' && i + 1 < source.size() && std::isdigit((unsigned char)source[i + 1]))) {
      size_t stop = i + 1;
      while (stop < source.size() && (IsIdentifierChar(source[stop]) || source[stop] == '.')) stop++;
      out.append(source, i, stop - i);
      i = stop;
    } else if (IsIdentifierStart(c)) {
      size_t stop = i + 1;
      while (stop < source.size() && IsIdentifierChar(source[stop])) stop++;
      const std::string word = source.substr(i, stop - i);
      const char* replacement = nullptr;
      if (word == "main") replacement = kScriptMain;
      if (lift) {
        if (word == "attribute") replacement = "in";
        if (word == "varying") replacement = vertex ? "out" : "in";
        if (!vertex && word == "gl_FragColor") replacement = kFragColour, body.fragColour = true;
        if (!vertex && word == "gl_FragData") replacement = kFragData, body.fragData = true;
        for (const Rename& r : kLookups) {
          if (word == r.from) replacement = r.to;
        }
      }
      out += replacement != nullptr ? replacement : word;
      i = stop;
    } else {
      out += c;
      i++;
    }
  }
  return body;
}

// How the alpha of the declared output `name` is read: "name" for a vec4,
// "name[0]" for an array of them; "" for an output of another type, which has
// no alpha to test.
std::string FragmentOutputColour(const std::string& text, const std::string& name) {
  const std::regex declaration("\\bout\\s+(?:(?:lowp|mediump|highp)\\s+)?(\\w+)\\s+" + name + "\\s*(\\[)?");
  std::smatch match;
  if (!std::regex_search(text, match, declaration) || match[1].str() != "vec4") return "";
  return match[2].matched ? name + "[0]" : name;
}

}  // namespace

std::string Glsl_Adapt(const char* source, bool vertex, GlslDialect dialect) {
  std::vector<std::string> lines;
  for (const char* p = source; p != nullptr;) {
    const char* end = std::strchr(p, '\n');
    lines.emplace_back(p, end != nullptr ? (size_t)(end - p) : std::strlen(p));
    p = end != nullptr ? end + 1 : nullptr;
  }
  // A text without a version line is of the oldest version of its dialect.
  bool es = dialect == GlslDialect::Es;
  long version = es ? 100 : 110;
  std::string profile;
  std::string extensions;
  bool versionSeen = false;
  for (std::string& line : lines) {
    std::string rest;
    if (!versionSeen && Directive(line, "version", &rest)) {
      versionSeen = true;
      char* after = nullptr;
      version = std::strtol(rest.c_str(), &after, 10);
      const size_t word = std::string(after).find_first_not_of(" \t\r");
      profile = word == std::string::npos ? "" : std::string(after + word);
      while (!profile.empty() && std::isspace((unsigned char)profile.back())) profile.pop_back();
      es = profile == "es" || (dialect == GlslDialect::Es && version == 100);
      line.clear();
    } else if (Directive(line, "extension", &rest)) {
      extensions += line + "\n";
      line.clear();
    }
  }
  const bool lift = es ? version < 300 : version < 130;
  std::string joined;
  for (size_t i = 0; i < lines.size(); i++) joined += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  Body body = RenameIdentifiers(joined, vertex, lift);

  std::string text = "#version 330 core";
  if (!es && version > 330) text = "#version " + std::to_string(version) + (profile.empty() ? "" : " " + profile);
  text += "\n" + extensions;
  if (body.fragColour) text += std::string("out vec4 ") + kFragColour + ";\n";
  if (body.fragData) text += std::string("out vec4 ") + kFragData + "[4];\n";
  if (vertex) text += std::string("uniform vec4 ") + kGlslClipUniform + ";\n";
  // The package's first line is line 1 again.
  text += "#line 1\n" + body.text + "\n";
  if (vertex) {
    const std::string c = kGlslClipUniform;
    text += std::string("void main() {\n  ") + kScriptMain + "();\n" + "  gl_Position.y *= " + c + ".z;\n" +
            "  gl_Position.xy += " + c + ".xy * gl_Position.w;\n" + "  if (" + c +
            ".w != 0.0) gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n}\n";
    return text;
  }
  // The output the alpha test reads: the lifted colour, the first of the
  // lifted data, else the first output the text declares.
  std::string output;
  if (body.fragColour) {
    output = kFragColour;
  } else if (body.fragData) {
    output = std::string(kFragData) + "[0]";
  } else {
    const std::vector<std::string> outputs = Glsl_DeclaredNames(body.text, "out");
    if (!outputs.empty()) output = FragmentOutputColour(body.text, outputs.front());
  }
  const std::string a = kGlslAlphaTestUniform;
  text += "uniform vec2 " + a + ";\n" + kGlslAlphaPasses + "void main() {\n  " + kScriptMain + "();\n";
  if (!output.empty()) {
    text += "  if (!ts_AlphaPasses_(int(" + a + ".x), floor(" + output + ".a * 255.0 + 0.5), " + a +
            ".y)) discard;\n";
  }
  text += "}\n";
  return text;
}

std::vector<std::string> Glsl_DeclaredNames(const std::string& text, const char* keyword) {
  // Tokens: identifiers, numbers and single punctuation characters.
  std::vector<std::string> tokens;
  size_t i = 0;
  bool lineStart = true;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      i++;
    } else if (std::isspace((unsigned char)c)) {
      i++;
    } else if (lineStart && c == '#') {
      // A directive runs to the end of its line (continued lines included).
      while (i < text.size() && text[i] != '\n') i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') i++;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else {
      lineStart = false;
      size_t stop = i + 1;
      if (IsIdentifierChar(c) || c == '.') {
        while (stop < text.size() && (IsIdentifierChar(text[stop]) || (!IsIdentifierStart(c) && text[stop] == '.'))) {
          stop++;
        }
      }
      tokens.push_back(text.substr(i, stop - i));
      i = stop;
    }
  }
  std::vector<std::string> names;
  int depth = 0;  // braces and parentheses
  for (size_t t = 0; t < tokens.size(); t++) {
    const std::string& token = tokens[t];
    if (token == "{" || token == "(") depth++;
    if (token == "}" || token == ")") depth--;
    if (depth != 0 || token != keyword) continue;
    // The declaration runs to its semicolon; its names are the identifiers
    // followed by '[', ',', ';' or '=' outside brackets and initialisers.
    int nesting = 0;
    bool initialiser = false;
    size_t u = t + 1;
    for (; u < tokens.size() && !(nesting == 0 && tokens[u] == ";"); u++) {
      const std::string& word = tokens[u];
      if (word == "{") break;  // a block: none of its names
      if (word == "(" || word == "[") nesting++;
      if (word == ")" || word == "]") nesting--;
      if (nesting == 0 && word == ",") initialiser = false;
      if (nesting == 0 && word == "=") initialiser = true;
      if (nesting != 0 || initialiser || !IsIdentifierStart(word[0]) || u + 1 >= tokens.size()) continue;
      const std::string& next = tokens[u + 1];
      if (next == "[" || next == "," || next == ";" || next == "=") names.push_back(word);
    }
    // A block's brace is counted by the walk above.
    t = u < tokens.size() && tokens[u] == "{" ? u - 1 : u;
  }
  return names;
}
