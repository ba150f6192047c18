/*
 * Turns source text into lines, tokens and numbers. A caller can cut a text with split_lines, pass
 * each line to tokenize_line, and then read the words with the number parsers or split_key_value.
 * The two halves fail differently: the tokenizer throws SourceError with the source name and line,
 * while the parsers and split_key_value return false and leave their outputs untouched, so the
 * caller words the error. No state is kept between calls.
 */
#include "text_source.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tools {

// An empty source name shows as "<text>". message_ keeps the bare message, without the position
// that what() carries.
SourceError::SourceError(const std::string& source, int line, const std::string& message)
    : std::runtime_error((source.empty() ? std::string("<text>") : source) + ":" +
                         std::to_string(line) + ": " + message),
      line_(line),
      message_(message) {}

namespace {

// Returns -1 for anything but a hex digit. parse_uint64 uses it for every base and then rejects
// digits at or above the base.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<Token> tokenize_line(std::string_view line, const std::string& source, int line_no) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == ';') break;
    if (c == '"') {
      Token t;
      t.kind = Token::Kind::String;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          t.text.push_back(d);
          continue;
        }
        // A backslash as the last character leaves the string open, so it ends in the "not closed"
        // error below.
        if (i >= n) break;
        char e = line[i++];
        switch (e) {
          case '\\': t.text.push_back('\\'); break;
          case '"': t.text.push_back('"'); break;
          case 'n': t.text.push_back('\n'); break;
          case 'r': t.text.push_back('\r'); break;
          case 't': t.text.push_back('\t'); break;
          case '0': t.text.push_back('\0'); break;
          case 'x': {
            // Exactly two hex digits are needed, checked against the line's end before reading:
            // \x41 gives 4 * 16 + 1 = 65, the letter A.
            int hi = i < n ? hex_value(line[i]) : -1;
            int lo = i + 1 < n ? hex_value(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) throw SourceError(source, line_no, "bad \\x escape in string");
            t.text.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
          }
          default:
            throw SourceError(source, line_no, std::string("unknown escape \\") + e + " in string");
        }
      }
      if (!closed) throw SourceError(source, line_no, "string is not closed");
      // Pushed even when the text is empty, so "" still counts as a token.
      tokens.push_back(std::move(t));
      continue;
    }
    Token t;
    // The first character is known not to be a separator, so a word has at least one character and
    // the outer loop moves on. A quote or semicolon is left for that loop: ab"c" gives the word
    // ab, then the string c.
    while (i < n) {
      char d = line[i];
      if (d == ' ' || d == '\t' || d == ',' || d == ';' || d == '\r' || d == '\n' || d == '"') break;
      t.text.push_back(d);
      ++i;
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Adds a last line that has no line end. "a\n" therefore gives one line, not two, and an empty
  // text gives none.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool parse_uint64(std::string_view text, uint64_t& out) {
  if (text.empty()) return false;
  unsigned base = 10;
  size_t i = 0;
  // A bare "0x" is too short for this test, is read as decimal and fails on the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    i = 2;
  }
  if (i >= text.size()) return false;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Underscores may group digits: 1_000 is 1000.
    if (c == '_') continue;
    int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap unnoticed. In
    // decimal, 1844674407370955161 may still be followed by 5 but not by 6.
    if (value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / base) return false;
    value = value * base + static_cast<uint64_t>(d);
  }
  out = value;
  return true;
}

bool parse_int(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  bool negative = false;
  // Takes one sign only; a second one, or a sign with nothing after it, is refused by
  // parse_uint64.
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  if (!parse_uint64(text, magnitude)) return false;
  if (negative) {
    // The negative side reaches one further than the positive, to 2^63. That magnitude has no
    // positive int64_t to negate, so it is mapped to the minimum directly.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
              ? std::numeric_limits<int64_t>::min()
              : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool parse_double(std::string_view text, double& out) {
  if (text.empty()) return false;
  if (text == "nan" || text == "+nan") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "-nan") {
    out = -std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "inf" || text == "+inf") {
    out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == "-inf") {
    out = -std::numeric_limits<double>::infinity();
    return true;
  }
  int64_t as_int = 0;
  // Integers are tried first, so binary literals and digit underscores work here too.
  if (parse_int(text, as_int)) {
    out = static_cast<double>(as_int);
    return true;
  }
  // strtod needs a terminating zero, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(copy.c_str(), &end);
  // The whole token must be consumed, so "1.5x" is refused.
  if (end != copy.c_str() + copy.size()) return false;
  out = v;
  return true;
}

bool split_key_value(std::string_view token, std::string& key, std::string& value) {
  // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
  size_t eq = token.find('=');
  if (eq == std::string_view::npos) return false;
  key = std::string(token.substr(0, eq));
  value = std::string(token.substr(eq + 1));
  return true;
}

}  // namespace tools
