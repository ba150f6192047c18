// Text written into JSON: the content of a JSON string (without its
// quotation marks) for any bytes. The quotation mark, the backslash and every
// control character are escaped; whole UTF-8 sequences are kept and every
// byte that is not part of one becomes U+FFFD, so the result always parses.
#pragma once
#include <string>

std::string Json_EscapeText(const char* text);
