/*
 * Implements the date built-ins on a double that counts days, with the time of day as its
 * fraction. Reading a date goes through Date_ToTime and Date_BreakDown to calendar fields;
 * building one goes through Date_Build and Date_FromTime back to a double. Both directions accept
 * only seconds from 1970 to the end of 3000. Reading, building and text output follow
 * g_DateUseLocalTime, while moving a date works in UTC, and spans and comparisons use the raw
 * doubles without any calendar. The table at the end ties script names to the routines.
 */
#include "data/date_builtins.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/user_locale.h"
#include "script/builtin_table.h"
#include "script/interpreter/vm_error.h"

namespace {

// 3000-12-31 23:59:59 UTC: the last second the calendar conversion accepts.
constexpr int64_t kLastSecond = 32535215999LL;

// February has its common-year length here; MonthLength adds the leap day.
constexpr int32_t kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// month0 counts from 0 and is not checked, so a caller must keep it within 0 to 11.
int32_t MonthLength(int32_t month0, int32_t year) {
  if (month0 == 1 && Date_IsLeapYear(year)) return 29;
  return kMonthLength[month0];
}

// (days of the months before + day - 1) * 86400 + the time of day.
int64_t SecondsIntoYear(int32_t year, int32_t month0, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  int64_t days = 0;
  for (int32_t m = 0; m < month0 && m < 12; ++m) days += MonthLength(m, year);
  // The day is one-based, hence the - 1. 1 March 2023 at 01:00:00 has 59 days in the months before
  // it: (59 + 1 - 1) * 86400 + 3600 = 5101200.
  return (days + day - 1) * 86400 + (int64_t)hour * 3600 + (int64_t)minute * 60 + second;
}

// The fields of a date value by the time-zone setting.
inline bool Fields(double date, struct tm* out) { return Date_BreakDown(Date_ToTime(date), g_DateUseLocalTime != 0, out); }
inline bool FieldsOfArg(RValue* args, struct tm* out) { return Fields(Arg_Real(args, 0), out); }

inline void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// ---- current time ----

DATA_BUILTIN(F_DateCurrent) { SetReal(result, Date_FromTime((int64_t)std::time(nullptr))); }

// ---- building ----

void SetBuilt(RValue& result, struct tm* fields) {
  int64_t seconds = Date_Build(fields, g_DateUseLocalTime != 0);
  // -1 stands for a failed conversion and for a time outside the accepted range. The range is
  // checked in UTC: midnight of 1 January 1970 in a zone one hour ahead of UTC is second -3600 and
  // ends here too.
  if (seconds == -1) {
    VM_FatalError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    return;
  }
  // Date_Build has already folded overflowing fields into the next larger ones, so out-of-range
  // arguments give a date instead of an error as long as the outcome is in range.
  SetReal(result, Date_FromTime(seconds));
}

DATA_BUILTIN(F_DateCreateDatetime) {
  struct tm fields = {};
  int32_t year = Arg_Int32(args, 0) - 1900;
  // Years before 1900 all become 1900, which still lies before 1970, so with ordinary other fields
  // SetBuilt reports them.
  fields.tm_year = year < 0 ? 0 : year;
  // tm_mon counts from 0. Month 14 of 2024 becomes 13 here and comes out as February 2025 once
  // Date_Build normalizes it.
  fields.tm_mon = Arg_Int32(args, 1) - 1;
  fields.tm_mday = Arg_Int32(args, 2);
  fields.tm_hour = Arg_Int32(args, 3);
  fields.tm_min = Arg_Int32(args, 4);
  fields.tm_sec = Arg_Int32(args, 5);
  SetBuilt(result, &fields);
}

// The time fields stay zero, so the date means midnight in the zone the setting selects.
DATA_BUILTIN(F_DateCreateDate) {
  struct tm fields = {};
  fields.tm_year = Arg_Int32(args, 0) - 1900;
  fields.tm_mon = Arg_Int32(args, 1) - 1;
  fields.tm_mday = Arg_Int32(args, 2);
  SetBuilt(result, &fields);
}

// A time without a date: the time of day as a fraction of a day (a value on
// day 0, which date_time_of and date_compare_time read as the time it is).
DATA_BUILTIN(F_DateCreateTime) {
  // Summed as doubles, so large arguments cannot overflow an int. 18, 0, 0 gives 64800 / 86400 =
  // 0.75; 24 hours give 1.0, as nothing wraps at a day.
  double seconds = (double)Arg_Int32(args, 0) * 3600.0 + (double)Arg_Int32(args, 1) * 60.0 + Arg_Int32(args, 2);
  SetReal(result, seconds / 86400.0);
}

// ---- validation ----

inline bool TimeValid(int32_t h, int32_t m, int32_t s) {
  // Second 60 is refused, so a leap second does not count as a valid time.
  return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
}

// Scripts pass year, month, day, while Date_IsValid takes day, month, year; hence the reversed
// argument indices.
DATA_BUILTIN(F_DateValidDatetime) {
  bool valid = Date_IsValid(Arg_Int32(args, 2), Arg_Int32(args, 1), Arg_Int32(args, 0)) &&
               TimeValid(Arg_Int32(args, 3), Arg_Int32(args, 4), Arg_Int32(args, 5));
  SetReal(result, valid ? 1 : 0);
}

DATA_BUILTIN(F_DateValidDate) { SetReal(result, Date_IsValid(Arg_Int32(args, 2), Arg_Int32(args, 1), Arg_Int32(args, 0))); }

DATA_BUILTIN(F_DateValidTime) { SetReal(result, TimeValid(Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2))); }

// ---- moving (always in UTC) ----

enum class DateField { Year, Month, Day, Hour, Minute, Second };

// Adds the amount to one broken-down field and lets Date_Build carry the excess. 31 January 2023
// plus one month becomes 31 February, which normalizes to 3 March. Working in UTC keeps
// daylight-saving changes out of it, so a day is 24 hours whatever the setting. The result is -1
// when the start or the outcome is outside the accepted range.
void MoveDate(RValue& result, RValue* args, DateField field, int32_t scale) {
  double date = Arg_Real(args, 0);
  // Widened before multiplying, because a week count times 7 may not fit 32 bits.
  int64_t n = (int64_t)Arg_Int32(args, 1) * scale;
  struct tm fields;
  if (!Date_BreakDown(Date_ToTime(date), false, &fields)) {
    SetReal(result, -1);
    return;
  }
  // Fields are ints: a move that does not fit one cannot land in range.
  int* target = nullptr;
  switch (field) {
    case DateField::Year: target = &fields.tm_year; break;
    case DateField::Month: target = &fields.tm_mon; break;
    case DateField::Day: target = &fields.tm_mday; break;
    case DateField::Hour: target = &fields.tm_hour; break;
    case DateField::Minute: target = &fields.tm_min; break;
    case DateField::Second: target = &fields.tm_sec; break;
  }
  // Added in 64 bits so that the test below sees the true sum rather than an overflowed int.
  int64_t moved = (int64_t)*target + n;
  if (moved < INT32_MIN || moved > INT32_MAX) {
    SetReal(result, -1);
    return;
  }
  *target = (int)moved;
  fields.tm_isdst = -1;
  int64_t seconds = Date_Build(&fields, false);
  // The failure value is passed on by itself; through Date_FromTime it would turn into a date just
  // before the epoch.
  SetReal(result, seconds == -1 ? -1.0 : Date_FromTime(seconds));
}

DATA_BUILTIN(F_DateIncYear) { MoveDate(result, args, DateField::Year, 1); }
DATA_BUILTIN(F_DateIncMonth) { MoveDate(result, args, DateField::Month, 1); }
// Weeks move the day field: two weeks from the 30th make day 44, which carries into the next
// month.
DATA_BUILTIN(F_DateIncWeek) { MoveDate(result, args, DateField::Day, 7); }
DATA_BUILTIN(F_DateIncDay) { MoveDate(result, args, DateField::Day, 1); }
DATA_BUILTIN(F_DateIncHour) { MoveDate(result, args, DateField::Hour, 1); }
DATA_BUILTIN(F_DateIncMinute) { MoveDate(result, args, DateField::Minute, 1); }
DATA_BUILTIN(F_DateIncSecond) { MoveDate(result, args, DateField::Second, 1); }

// ---- fields ----

// One field of the break-down by the setting, or `failed`.
template <typename Get>
void FieldOf(RValue& result, RValue* args, double failed, Get get) {
  // Left uninitialized: get runs only after a successful break-down has filled it.
  struct tm fields;
  SetReal(result, FieldsOfArg(args, &fields) ? (double)get(fields) : failed);
}

DATA_BUILTIN(F_DateGetYear) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_year + 1900; }); }
DATA_BUILTIN(F_DateGetMonth) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_mon + 1; }); }
// tm_yday counts from 0, so 1 to 7 January are week 0 and 31 December is week 52, whatever weekday
// the year starts on.
DATA_BUILTIN(F_DateGetWeek) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_yday / 7; }); }
DATA_BUILTIN(F_DateGetDay) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_mday; }); }
DATA_BUILTIN(F_DateGetHour) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_hour; }); }
DATA_BUILTIN(F_DateGetMinute) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_min; }); }
DATA_BUILTIN(F_DateGetSecond) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_sec; }); }
// Sunday is 0 and Saturday 6, as tm_wday has it.
DATA_BUILTIN(F_DateGetWeekday) { FieldOf(result, args, -1, [](const tm& t) { return t.tm_wday; }); }

// dayOffset turns the zero-based count of elapsed days into a one-based one when it is 1; the
// hour, minute and second counts pass 0 and start from zero.
inline int64_t SecondsIntoYearOf(const tm& t, int32_t dayOffset) {
  return SecondsIntoYear(t.tm_year + 1900, t.tm_mon, t.tm_mday + dayOffset, t.tm_hour, t.tm_min, t.tm_sec);
}
// Noon on 1 February: (31 + 2 - 1) * 86400 + 43200, divided by 86400 and truncated, gives day 32.
DATA_BUILTIN(F_DateGetDayOfYear) { FieldOf(result, args, 0, [](const tm& t) { return SecondsIntoYearOf(t, 1) / 86400; }); }
DATA_BUILTIN(F_DateGetHourOfYear) { FieldOf(result, args, 0, [](const tm& t) { return SecondsIntoYearOf(t, 0) / 3600; }); }
DATA_BUILTIN(F_DateGetMinuteOfYear) { FieldOf(result, args, 0, [](const tm& t) { return SecondsIntoYearOf(t, 0) / 60; }); }
DATA_BUILTIN(F_DateGetSecondOfYear) { FieldOf(result, args, 0, [](const tm& t) { return SecondsIntoYearOf(t, 0); }); }

DATA_BUILTIN(F_DateDaysInMonth) {
  FieldOf(result, args, 0, [](const tm& t) { return MonthLength(t.tm_mon, t.tm_year + 1900); });
}
// An unreadable date yields 365 here, not the 0 of the neighbouring routines.
DATA_BUILTIN(F_DateDaysInYear) {
  FieldOf(result, args, 365, [](const tm& t) { return Date_IsLeapYear(t.tm_year + 1900) ? 366 : 365; });
}
DATA_BUILTIN(F_DateLeapYear) { FieldOf(result, args, 0, [](const tm& t) { return Date_IsLeapYear(t.tm_year + 1900) ? 1 : 0; }); }

DATA_BUILTIN(F_DateIsToday) {
  struct tm fields, now;
  // Both sides are broken down by the same setting, so "today" changes at midnight of the selected
  // zone. The && order matters: now is read only after Date_CurrentTime has filled it.
  bool today = FieldsOfArg(args, &fields) && Date_CurrentTime(&now) && fields.tm_year == now.tm_year &&
               fields.tm_mon == now.tm_mon && fields.tm_yday == now.tm_yday;
  SetReal(result, today ? 1 : 0);
}

// ---- spans and comparisons ----

inline double Distance(RValue* args) { return std::fabs(Arg_Real(args, 0) - Arg_Real(args, 1)); }

// A fixed factor per day, so the real length of the years between does not count: 365 days give
// about 0.9993, not 1.
DATA_BUILTIN(F_DateYearSpan) { SetReal(result, Distance(args) * 0.0027378507871321013); }
// Fixed in the same way: 30 days give about 0.986 and 31 days about 1.018.
DATA_BUILTIN(F_DateMonthSpan) { SetReal(result, Distance(args) * 0.03285420944558522); }
DATA_BUILTIN(F_DateWeekSpan) { SetReal(result, Distance(args) * (1.0 / 7.0)); }
DATA_BUILTIN(F_DateDaySpan) {
  double a = Arg_Real(args, 0), b = Arg_Real(args, 1);
  SetReal(result, a > b ? a - b : b - a);
}
// The fraction of the day is kept and the order of the arguments does not matter: 1.25 and 1.0 are
// 6 hours apart.
DATA_BUILTIN(F_DateHourSpan) { SetReal(result, Distance(args) * 24.0); }
DATA_BUILTIN(F_DateMinuteSpan) { SetReal(result, Distance(args) * 1440.0); }
DATA_BUILTIN(F_DateSecondSpan) { SetReal(result, Distance(args) * 86400.0); }

// Equality is exact, with no tolerance. A NaN on either side fails both tests and gives -1.
inline double Compare(double a, double b) { return a == b ? 0.0 : (a > b ? 1.0 : -1.0); }
// Truncates toward zero, so a negative value keeps its sign: -1.25 gives -0.25.
inline double Fraction(double d) { return d - std::trunc(d); }

DATA_BUILTIN(F_DateCompareDatetime) { SetReal(result, Compare(Arg_Real(args, 0), Arg_Real(args, 1))); }
// Only the whole day numbers are compared. They count from the UTC epoch, so the time-zone setting
// does not move the day boundary.
DATA_BUILTIN(F_DateCompareDate) { SetReal(result, Compare(Arg_Int32(args, 0), Arg_Int32(args, 1))); }
DATA_BUILTIN(F_DateCompareTime) { SetReal(result, Compare(Fraction(Arg_Real(args, 0)), Fraction(Arg_Real(args, 1)))); }
DATA_BUILTIN(F_DateDateOf) { SetReal(result, Arg_Int32(args, 0)); }
DATA_BUILTIN(F_DateTimeOf) { SetReal(result, Fraction(Arg_Real(args, 0))); }

// ---- texts ----

void DateText(RValue& result, RValue* args, const char* format) {
  struct tm fields;
  char buffer[1024];
  if (!FieldsOfArg(args, &fields)) {
    RValue_SetString(&result, "invalid time");
    return;
  }
  // strftime_l returns 0 when the text does not fit and leaves the buffer contents unspecified;
  // writing the terminator at n then makes the text empty. Otherwise n is below the buffer size,
  // so the write stays inside.
  size_t n = strftime_l(buffer, sizeof buffer, format, &fields, UserLocale_Get());
  buffer[n] = 0;
  RValue_SetString(&result, buffer);
}

DATA_BUILTIN(F_DateDatetimeString) { DateText(result, args, "%c"); }
DATA_BUILTIN(F_DateDateString) { DateText(result, args, "%x"); }
DATA_BUILTIN(F_DateTimeString) { DateText(result, args, "%X"); }

// ---- setting ----

DATA_BUILTIN(F_DateSetTimezone) { g_DateUseLocalTime = Arg_Int32(args, 0) == 0 ? 1 : 0; }
// Script values run opposite to the stored flag: 0 is local time and 1 is UTC. Whatever nonzero
// value was set reads back as 1.
DATA_BUILTIN(F_DateGetTimezone) { SetReal(result, g_DateUseLocalTime ? 0 : 1); }

// The two numbers of a row match the arguments its routine reads; the routines do not test argc
// themselves, so keep them in step. The three date_current names share one routine and all return
// the full date and time.
const BuiltinDef kDateFunctions[] = {
    {"date_current_datetime", F_DateCurrent, 0, 0},
    {"date_current_date", F_DateCurrent, 0, 0},
    {"date_current_time", F_DateCurrent, 0, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6, 6},
    {"date_create_date", F_DateCreateDate, 3, 3},
    {"date_create_time", F_DateCreateTime, 3, 3},
    {"date_valid_datetime", F_DateValidDatetime, 6, 6},
    {"date_valid_date", F_DateValidDate, 3, 3},
    {"date_valid_time", F_DateValidTime, 3, 3},
    {"date_inc_year", F_DateIncYear, 2, 2},
    {"date_inc_month", F_DateIncMonth, 2, 2},
    {"date_inc_week", F_DateIncWeek, 2, 2},
    {"date_inc_day", F_DateIncDay, 2, 2},
    {"date_inc_hour", F_DateIncHour, 2, 2},
    {"date_inc_minute", F_DateIncMinute, 2, 2},
    {"date_inc_second", F_DateIncSecond, 2, 2},
    {"date_get_year", F_DateGetYear, 1, 1},
    {"date_get_month", F_DateGetMonth, 1, 1},
    {"date_get_week", F_DateGetWeek, 1, 1},
    {"date_get_day", F_DateGetDay, 1, 1},
    {"date_get_hour", F_DateGetHour, 1, 1},
    {"date_get_minute", F_DateGetMinute, 1, 1},
    {"date_get_second", F_DateGetSecond, 1, 1},
    {"date_get_weekday", F_DateGetWeekday, 1, 1},
    {"date_get_day_of_year", F_DateGetDayOfYear, 1, 1},
    {"date_get_hour_of_year", F_DateGetHourOfYear, 1, 1},
    {"date_get_minute_of_year", F_DateGetMinuteOfYear, 1, 1},
    {"date_get_second_of_year", F_DateGetSecondOfYear, 1, 1},
    {"date_year_span", F_DateYearSpan, 2, 2},
    {"date_month_span", F_DateMonthSpan, 2, 2},
    {"date_week_span", F_DateWeekSpan, 2, 2},
    {"date_day_span", F_DateDaySpan, 2, 2},
    {"date_hour_span", F_DateHourSpan, 2, 2},
    {"date_minute_span", F_DateMinuteSpan, 2, 2},
    {"date_second_span", F_DateSecondSpan, 2, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2, 2},
    {"date_compare_date", F_DateCompareDate, 2, 2},
    {"date_compare_time", F_DateCompareTime, 2, 2},
    {"date_date_of", F_DateDateOf, 1, 1},
    {"date_time_of", F_DateTimeOf, 1, 1},
    {"date_datetime_string", F_DateDatetimeString, 1, 1},
    {"date_date_string", F_DateDateString, 1, 1},
    {"date_time_string", F_DateTimeString, 1, 1},
    {"date_days_in_month", F_DateDaysInMonth, 1, 1},
    {"date_days_in_year", F_DateDaysInYear, 1, 1},
    {"date_leap_year", F_DateLeapYear, 1, 1},
    {"date_is_today", F_DateIsToday, 1, 1},
    {"date_set_timezone", F_DateSetTimezone, 1, 1},
    {"date_get_timezone", F_DateGetTimezone, 0, 0},
};
// Breaks the build when a row is lost or added by accident; change the count together with the
// table.
static_assert(sizeof(kDateFunctions) / sizeof(kDateFunctions[0]) == 49, "49 date built-ins");

}  // namespace

// The half second puts the value in the middle of its second, so a rounding error in the division
// cannot make Date_ToTime truncate to the second before. Second 0 becomes the epoch plus 0.5 /
// 86400 and reads back as 0.
double Date_FromTime(int64_t seconds) { return ((double)seconds + 0.5) / 86400.0 + DATE_UNIX_EPOCH; }

int64_t Date_ToTime(double date) {
  // Always the distance from the epoch: near 1970 too (no special case).
  double seconds = (date - DATE_UNIX_EPOCH) * 86400.0;
  // Casting a double that does not fit int64_t is undefined, so the bounds sit just inside its
  // range. The test is negated because every comparison with NaN is false. Date_BreakDown refuses
  // the -1.
  if (!(seconds > -9.2e18 && seconds < 9.2e18)) return -1;  // NaN or out of any range: fails later
  return (int64_t)seconds;
}

// Returns false without touching out when seconds is out of range, so callers must test the result
// before reading the fields. The limits apply to UTC seconds; in a zone ahead of UTC the last ones
// read as 1 January 3001.
bool Date_BreakDown(int64_t seconds, bool local, struct tm* out) {
  if (seconds < 0 || seconds > kLastSecond) return false;
  time_t t = (time_t)seconds;
  return (local ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

// Normalizes the caller's fields in place as well as returning the seconds. The -1 for tm_isdst
// lets mktime work out whether daylight saving applies on that date. A genuine time of -1 cannot
// be confused with failure, since times before 1970 are refused anyway.
int64_t Date_Build(struct tm* fields, bool local) {
  fields->tm_isdst = -1;
  time_t t = local ? mktime(fields) : timegm(fields);
  if (t == (time_t)-1 || t < 0 || (int64_t)t > kLastSecond) return -1;
  return (int64_t)t;
}

// Century years count only when divisible by 400: 2000 is a leap year, 2100 is not.
bool Date_IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be checked before MonthLength uses it as an index. 29 February passes for 2024
// and fails for 2023.
bool Date_IsValid(int32_t day, int32_t month, int32_t year) {
  if (year < 1970) return false;  // negative years included
  if (month < 1 || month > 12) return false;
  return day >= 1 && day <= MonthLength(month - 1, year);
}

bool Date_CurrentTime(struct tm* out) {
  return Date_BreakDown((int64_t)std::time(nullptr), g_DateUseLocalTime != 0, out);
}

void Date_RegisterFunctions() { Builtins_Register(kDateFunctions); }
