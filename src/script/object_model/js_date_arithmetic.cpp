// Time-value arithmetic of the Date object: milliseconds since
// 1970-01-01T00:00:00Z, with local time equal to UTC; and the Date
// constructor's functions that read no Date object (now, parse, UTC).
#include <cmath>
#include <ctime>
#include <string>

#include "script/object_model/js_object_model.h"

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;

// First day of each month of a common year.
constexpr int32_t kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

double InvalidTime() {
  RValue nan = g_NaNValue;
  if (nan.Kind() != KIND_NUMBER || !std::isnan(nan.val)) return std::nan("");
  return nan.val;
}

bool Finite(double v) { return std::isfinite(v); }

double MonthStart(int32_t month, bool leap) { return kMonthStart[month] + (leap && month >= 2 ? 1 : 0); }

}  // namespace

double Date_Day(double t) { return std::floor(t / kMsPerDay); }
double Date_TimeWithinDay(double t) { return std::fmod(t, kMsPerDay); }

double Date_DaysInYear(double y) {
  if (std::fmod(y, 4) != 0 || (std::fmod(y, 100) == 0 && std::fmod(y, 400) != 0)) return 365;
  return 366;
}

double Date_DayFromYear(double y) {
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double Date_TimeFromYear(double y) { return kMsPerDay * Date_DayFromYear(y); }

double Date_YearFromTime(double t) {
  if (!Finite(t)) return 1970;
  // An estimate from the mean year length, then corrected to the largest y
  // whose first moment is not after t.
  double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
  // Far beyond the range of a valid date the estimate is all the precision
  // there is; stepping by one year would no longer change it.
  if (std::fabs(t) > 1e17) return y;
  while (Date_TimeFromYear(y) > t) y -= 1;
  while (Date_TimeFromYear(y + 1) <= t) y += 1;
  return y;
}

bool Date_InLeapYear(double t) { return Date_DaysInYear(Date_YearFromTime(t)) != 365; }

double Date_DayWithinYear(double t) { return Date_Day(t) - Date_DayFromYear(Date_YearFromTime(t)); }

double Date_MonthFromTime(double t) {
  double y = Date_YearFromTime(t);
  double d = Date_Day(t) - Date_DayFromYear(y);
  bool leap = Date_DaysInYear(y) == 366;
  for (int32_t m = 0; m < 12; ++m) {
    double next = m == 11 ? 365 + (leap ? 1 : 0) : MonthStart(m + 1, leap);
    if (d < next) return m;
  }
  return -1;
}

double Date_DateFromTime(double t) {
  double y = Date_YearFromTime(t);
  double d = Date_Day(t) - Date_DayFromYear(y);
  bool leap = Date_DaysInYear(y) == 366;
  double m = Date_MonthFromTime(t);
  int32_t month = m >= 0 && m <= 11 ? (int32_t)m : 11;
  return d - MonthStart(month, leap) + 1;
}

double Date_WeekDay(double t) { return std::fmod(Date_Day(t) + 4, 7); }
double Date_LocalTime(double t) { return t; }
double Date_UTCTime(double t) { return t; }
double Date_HourFromTime(double t) { return std::fmod(std::floor(t / kMsPerHour), 24); }
double Date_MinFromTime(double t) { return std::fmod(std::floor(t / kMsPerMinute), 60); }
double Date_SecFromTime(double t) { return std::fmod(std::floor(t / kMsPerSecond), 60); }
double Date_MsFromTime(double t) { return std::fmod(t, kMsPerSecond); }

double Date_MakeTime(double h, double m, double s, double ms) {
  if (!Finite(h) || !Finite(m) || !Finite(s) || !Finite(ms)) return InvalidTime();
  return std::floor(h) * kMsPerHour + std::floor(m) * kMsPerMinute + std::floor(s) * kMsPerSecond + std::floor(ms);
}

double Date_YearStartTime(double y) { return Date_TimeFromYear(std::floor(y)); }

double Date_MakeDay(double year, double month, double date) {
  if (!Finite(year) || !Finite(month) || !Finite(date)) return InvalidTime();
  double m = std::floor(month);
  double ym = std::floor(year) + std::floor(m / 12);
  double mn = std::fmod(m, 12);
  if (mn < 0) mn += 12;
  bool leap = Date_DaysInYear(ym) == 366;
  return Date_DayFromYear(ym) + MonthStart((int32_t)mn, leap) + std::floor(date) - 1;
}

double Date_MakeDate(double day, double time) {
  if (!Finite(day) || !Finite(time)) return InvalidTime();
  return day * kMsPerDay + time;
}

double Date_TimeClip(double t) {
  if (!Finite(t) || std::fabs(t) > 8.64e15) return InvalidTime();
  return std::floor(t);
}

int64_t Date_SecondsNow() { return (int64_t)std::time(nullptr); }
double Date_MsNow() { return (double)Date_SecondsNow() * 1000.0; }

namespace {

// Reads `count` decimal digits; false (nothing consumed) when they are not all there.
bool Digits(const char*& p, int32_t count, double* out) {
  double v = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  p += count;
  *out = v;
  return true;
}

bool Char(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

}  // namespace

double Date_ParseText(const char* text) {
  if (text == nullptr) return InvalidTime();
  const char* p = text;
  double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0, offH = 0, offM = 0;
  double sign = 1;
  // Each field is read only after every earlier one matched; the first
  // character that does not fit ends the reading.
  if (!Digits(p, 4, &year)) return InvalidTime();
  [&] {
    if (!Char(p, '-') || !Digits(p, 2, &month)) return;
    if (!Char(p, '-') || !Digits(p, 2, &day)) return;
    if (!Char(p, 'T') || !Digits(p, 2, &hours)) return;
    if (!Char(p, ':') || !Digits(p, 2, &minutes)) return;
    if (!Char(p, ':') || !Digits(p, 2, &seconds)) return;
    // A point before the milliseconds, as toISOString writes it; the colon
    // of older texts is read as well.
    if (!(Char(p, '.') || Char(p, ':')) || !Digits(p, 3, &ms)) return;
    if (Char(p, '+')) {
      sign = 1;
    } else if (Char(p, '-')) {
      sign = -1;
    } else {
      return;
    }
    if (!Digits(p, 2, &offH)) return;
    if (!Char(p, ':') || !Digits(p, 2, &offM)) return;
  }();
  double date = Date_MakeDay(year, month - 1, day) * kMsPerDay + Date_MakeTime(hours, minutes, seconds, ms);
  // A time given with an offset east of UTC (+hh:mm) lies that much before
  // the same wall-clock time in UTC.
  return date - sign * Date_MakeTime(offH, offM, 0, 0);
}

void Date_Now(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue_Free(&result);
  result = RValue_MakeReal(Date_MsNow());
}

void Date_Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double t = InvalidTime();
  if (argc > 0) {
    RValue text = RValue_MakeUnset();
    if (JS_ToString(&text, &args[0]) != 0) {
      RValue_Free(&text);
      return;
    }
    t = Date_ParseText(RValue_GetStringPointer(&text));
    RValue_Free(&text);
  }
  RValue_Free(&result);
  result = RValue_MakeReal(t);
}

double Date_FromFields(int argc, RValue* args) {
  double f[7] = {0, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < argc && i < 7; ++i) f[i] = KvGR(args, i);
  if (!std::isnan(f[0]) && f[0] >= 0 && f[0] <= 99) f[0] += 1900;
  return Date_TimeClip(Date_MakeDate(Date_MakeDay(f[0], f[1], f[2]), Date_MakeTime(f[3], f[4], f[5], f[6])));
}

void Date_UTC(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double t = Date_FromFields(argc, args);
  if (g_JSExceptionPending) return;
  RValue_Free(&result);
  result = RValue_MakeReal(t);
}
