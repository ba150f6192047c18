// Date and time built-ins. A date is a double counting days since 1899-12-30
// 00:00 UTC, the time of day being the fraction (25569 is 1970-01-01 00:00
// UTC). The time-zone setting decides only how a date is broken down into
// calendar fields and built from them: local time or UTC.
#pragma once
#include <cstdint>
#include <ctime>

#include "data/builtin_signature.h"
#include "data/data_run_state.h"

constexpr double DATE_UNIX_EPOCH = 25569.0;

// The time zone of the date built-ins is g_DateUseLocalTime
// (data/data_run_state.h).

// Seconds since 1970-01-01 00:00 UTC to a date value (with half a second
// added, so that the conversion back is exact).
double Date_FromTime(int64_t seconds);
// A date value to seconds since 1970 (truncated toward zero).
int64_t Date_ToTime(double date);
// Breaks seconds down into fields in local time or UTC. Fails (false) for
// seconds before 1970 and for times past the end of the year 3000, the range
// of the calendar conversion this runtime keeps on every platform.
bool Date_BreakDown(int64_t seconds, bool local, struct tm* out);
// Builds seconds from fields (normalising fields out of their ranges) in
// local time or UTC; -1 when the result lies before 1970 or past the year 3000.
int64_t Date_Build(struct tm* fields, bool local);
bool Date_IsLeapYear(int32_t year);
bool Date_IsValid(int32_t day, int32_t month, int32_t year);
// The current time broken down by the setting (the game runner's current_*
// variables read it). False only when the clock is outside the range.
bool Date_CurrentTime(struct tm* out);

// Registers the 49 date built-ins (part of the "Misc.." group).
void Date_RegisterFunctions();
