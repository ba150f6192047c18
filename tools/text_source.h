// Line-oriented text reading shared by the assembler and the package source
// reader: tokens, numbers and the error type that carries a source position.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// An error in a text source: the message is prefixed with "NAME:LINE: ".
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& source, int line, const std::string& message);
  int line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  int line_;
  std::string message_;
};

struct Token {
  enum class Kind { Word, String };
  Kind kind = Kind::Word;
  std::string text;  // a string token holds its text with escapes resolved
};

// Splits one line into tokens. White space and commas separate tokens; ';'
// outside a string starts a comment; "..." is a string token (it also ends a
// word it touches) with the escapes \\ \" \n \r \t \0 and \xHH.
std::vector<Token> tokenize_line(std::string_view line, const std::string& source, int line_no);

// Splits a text into lines ("\n", "\r\n" and "\r" all end a line).
std::vector<std::string_view> split_lines(std::string_view text);

// Integer literals: optional sign, then decimal digits, "0x" hex or "0b"
// binary. No octal: "010" is ten.
bool parse_int(std::string_view text, int64_t& out);
bool parse_uint64(std::string_view text, uint64_t& out);
// Floating literals: anything strtod takes, plus "nan", "inf", "-inf".
bool parse_double(std::string_view text, double& out);

// "key=value" split; false when the token has no '='.
bool split_key_value(std::string_view token, std::string& key, std::string& value);

}  // namespace tools
