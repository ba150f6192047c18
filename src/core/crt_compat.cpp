#include "core/crt_compat.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cstddef>
#include <locale.h>

// ---------------------------------------------------------------------------
// rand / srand. The Windows runtime keeps the generator state per thread and
// starts every thread at 1.
// ---------------------------------------------------------------------------
namespace {
// Outlives a run: the start-up seeds it again for every game it loads.
thread_local uint32_t t_CrtRandState = 1;
}

void Crt_Srand(uint32_t seed) { t_CrtRandState = seed; }

int32_t Crt_Rand() {
  t_CrtRandState = t_CrtRandState * 214013u + 2531011u;
  return static_cast<int32_t>((t_CrtRandState >> 16) & 0x7FFF);
}

// ---------------------------------------------------------------------------
// Text to integer.
// ---------------------------------------------------------------------------
namespace {

inline bool IsCrtSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The Windows runtime's strtol family: white space, an optional sign, an
// optional "0x" (base 16 or 0) or "0" (base 0 means octal), then digits.
// Without a digit the result is 0 and the end is the start of the text (also
// for a bare "0x"). Overflow clamps to the limit of the sign and sets ERANGE.
// `maxPositive` is the largest positive value; the negative limit is one more.
int64_t ParseInteger(const char* text, char** end, int base, uint64_t maxPositive, bool* overflow) {
  *overflow = false;
  if (end) *end = const_cast<char*>(text);
  if (!text) return 0;
  if (base != 0 && (base < 2 || base > 36)) {
    errno = EINVAL;
    return 0;
  }
  const char* p = text;
  while (IsCrtSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  if (base == 0) {
    if (p[0] != '0')
      base = 10;
    else if (p[1] == 'x' || p[1] == 'X')
      base = 16;
    else
      base = 8;
  }
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;

  const uint64_t limit = negative ? maxPositive + 1 : maxPositive;
  uint64_t value = 0;
  bool anyDigit = false;
  for (;; ++p) {
    int d = DigitValue(*p);
    if (d >= base) break;
    anyDigit = true;
    if (*overflow) continue;
    if (value > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
      *overflow = true;
    else
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (!anyDigit) return 0;
  if (end) *end = const_cast<char*>(p);
  if (*overflow) {
    errno = ERANGE;
    return negative ? -static_cast<int64_t>(maxPositive) - 1 : static_cast<int64_t>(maxPositive);
  }
  if (negative) return value == maxPositive + 1 ? -static_cast<int64_t>(maxPositive) - 1 : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

}  // namespace

int32_t Crt_StrToLong(const char* text, char** end, int base) {
  bool overflow;
  return static_cast<int32_t>(ParseInteger(text, end, base, 0x7FFFFFFFull, &overflow));
}

int64_t Crt_StrToInt64(const char* text, char** end, int base) {
  bool overflow;
  return ParseInteger(text, end, base, 0x7FFFFFFFFFFFFFFFull, &overflow);
}

// ---------------------------------------------------------------------------
// atof: white space, sign, digits with an optional point, an optional
// exponent (only when it has a digit). Hexadecimal, "inf" and "nan" are not
// numbers here.
// ---------------------------------------------------------------------------
namespace {
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}
}  // namespace

double Crt_Atof(const char* text) {
  if (!text) return 0.0;
  const char* p = text;
  while (IsCrtSpace(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    ++p;
    digits = true;
  }
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') {
      ++p;
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  size_t n = static_cast<size_t>(p - start);
  char small[128];
  char* buf = n < sizeof(small) ? small : static_cast<char*>(std::malloc(n + 1));
  if (!buf) return 0.0;
  std::memcpy(buf, start, n);
  buf[n] = '\0';
  int savedErrno = errno;
  double v = strtod_l(buf, nullptr, CLocale());
  errno = savedErrno;
  if (buf != small) std::free(buf);
  return v;
}

// ---------------------------------------------------------------------------
// Double to integer as the hardware's truncating conversion does it.
// ---------------------------------------------------------------------------
int64_t Crt_DoubleToInt64(double value) {
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) return static_cast<int64_t>(value);
  return INT64_MIN;
}

// ---------------------------------------------------------------------------
// Formatting. Each conversion is formatted by the host library on its own;
// %e, %E, %g and %G get their exponent widened to three digits before the
// field width is applied.
// ---------------------------------------------------------------------------
namespace {

void AppendV(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendV(std::string& out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof(small), fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return;
  }
  if (static_cast<size_t>(n) < sizeof(small)) {
    out.append(small, static_cast<size_t>(n));
  } else {
    size_t old = out.size();
    out.resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[old], static_cast<size_t>(n) + 1, fmt, ap2);
    out.resize(old + static_cast<size_t>(n));
  }
  va_end(ap2);
}

// Pads the exponent of a formatted number ("e+05") to at least three digits.
void WidenExponent(std::string& s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if ((s[i] == 'e' || s[i] == 'E') && (s[i + 1] == '+' || s[i + 1] == '-')) {
      size_t digitsStart = i + 2;
      size_t j = digitsStart;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      size_t count = j - digitsStart;
      if (count > 0 && count < 3) s.insert(digitsStart, 3 - count, '0');
      return;
    }
  }
}

// Applies a field width to an already formatted number.
void PadField(std::string& s, int width, bool leftAlign, bool zeroPad) {
  if (width <= 0 || s.size() >= static_cast<size_t>(width)) return;
  size_t pad = static_cast<size_t>(width) - s.size();
  if (leftAlign) {
    s.append(pad, ' ');
    return;
  }
  bool finite = s.find_first_of("0123456789") != std::string::npos &&
                s.find_first_of("iInN") == std::string::npos;
  if (zeroPad && finite) {
    size_t at = (!s.empty() && (s[0] == '+' || s[0] == '-' || s[0] == ' ')) ? 1 : 0;
    s.insert(at, pad, '0');
  } else {
    s.insert(0, pad, ' ');
  }
}

}  // namespace

std::string Crt_FormatV(const char* format, va_list apIn) {
  std::string out;
  if (!format) return out;
  va_list ap;
  va_copy(ap, apIn);
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* q = p;
      while (*q && *q != '%') ++q;
      out.append(p, static_cast<size_t>(q - p));
      p = q;
      continue;
    }
    const char* directiveStart = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    std::string flags;
    while (*p && std::strchr("-+ #0", *p)) flags.push_back(*p++);
    int width = -1;
    bool leftAlign = flags.find('-') != std::string::npos;
    if (*p == '*') {
      width = va_arg(ap, int);
      if (width < 0) {
        leftAlign = true;
        width = -width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        precision = va_arg(ap, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    std::string length;
    while (*p && std::strchr("hlLqjzt", *p)) length.push_back(*p++);
    char conv = *p;
    if (!conv) {
      out.append(directiveStart);
      break;
    }
    ++p;

    // The directive rebuilt with explicit numbers in place of '*'.
    std::string directive = "%" + flags;
    if (width >= 0) {
      if (leftAlign && flags.find('-') == std::string::npos) directive += '-';
      directive += std::to_string(width);
    }
    if (precision >= 0) {
      directive += '.';
      directive += std::to_string(precision);
    }
    directive += length;
    directive += conv;

    switch (conv) {
      case 'd':
      case 'i':
        if (length == "ll" || length == "q" || length == "j")
          AppendV(out, directive.c_str(), va_arg(ap, long long));
        else if (length == "l")
          AppendV(out, directive.c_str(), va_arg(ap, long));
        else if (length == "z" || length == "t")
          AppendV(out, directive.c_str(), va_arg(ap, ptrdiff_t));
        else
          AppendV(out, directive.c_str(), va_arg(ap, int));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length == "ll" || length == "q" || length == "j")
          AppendV(out, directive.c_str(), va_arg(ap, unsigned long long));
        else if (length == "l")
          AppendV(out, directive.c_str(), va_arg(ap, unsigned long));
        else if (length == "z" || length == "t")
          AppendV(out, directive.c_str(), va_arg(ap, size_t));
        else
          AppendV(out, directive.c_str(), va_arg(ap, unsigned int));
        break;
      case 'c':
        if (length == "l")
          AppendV(out, directive.c_str(), static_cast<wint_t>(va_arg(ap, wint_t)));
        else
          AppendV(out, directive.c_str(), va_arg(ap, int));
        break;
      case 's':
        if (length == "l") {
          const wchar_t* ws = va_arg(ap, const wchar_t*);
          AppendV(out, directive.c_str(), ws ? ws : L"(null)");
        } else {
          const char* s = va_arg(ap, const char*);
          AppendV(out, directive.c_str(), s ? s : "(null)");
        }
        break;
      case 'p':
        AppendV(out, directive.c_str(), va_arg(ap, void*));
        break;
      case 'n':
        // Writing through a caller's pointer is never done here.
        (void)va_arg(ap, void*);
        break;
      case 'f':
      case 'F':
      case 'a':
      case 'A':
        if (length == "L")
          AppendV(out, directive.c_str(), va_arg(ap, long double));
        else
          AppendV(out, directive.c_str(), va_arg(ap, double));
        break;
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        std::string inner = "%";
        for (char f : flags)
          if (f != '-' && f != '0') inner += f;
        if (precision >= 0) {
          inner += '.';
          inner += std::to_string(precision);
        }
        std::string piece;
        if (length == "L") {
          inner += "L";
          inner += conv;
          AppendV(piece, inner.c_str(), va_arg(ap, long double));
        } else {
          inner += conv;
          AppendV(piece, inner.c_str(), va_arg(ap, double));
        }
        WidenExponent(piece);
        PadField(piece, width, leftAlign, flags.find('0') != std::string::npos);
        out += piece;
        break;
      }
      default:
        // Not a conversion: copied as written.
        out.append(directiveStart, static_cast<size_t>(p - directiveStart));
        break;
    }
  }
  va_end(ap);
  return out;
}

std::string Crt_Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = Crt_FormatV(format, ap);
  va_end(ap);
  return s;
}
