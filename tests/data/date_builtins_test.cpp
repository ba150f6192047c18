// Date built-ins: the calendar rules under the UTC setting, and building,
// breaking down and writing dates in both settings against Python's
// calendar.timegm, time.mktime, time.localtime and time.strftime with the
// same time zone and locale.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <sstream>

#include "builtin_harness.h"
#include "data/date_builtins.h"
#include "run_settings_builder.h"

using harness::Call;
using harness::Value;

namespace {

// A zone with daylight saving, written as a rule so that no zone database is
// needed; the same text is handed to the oracle.
constexpr const char* kZone = "EST5EDT,M3.2.0,M11.1.0";

// Zone and locale belong to the whole process and are set once for the suite. Whether the
// built-ins work in UTC or in that zone is chosen inside a test through Utc and Local.
class DateBuiltins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", kZone, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The C library keeps the zone it has parsed, so a changed TZ needs this call before local
    // conversions can be relied on.
    tzset();
  }
  // Each test starts in local time, as a run does; its date_set_timezone
  // calls last until it ends.
  void SetUp() override { settings_.DateLocalTime(true); }
  void Utc() { Call("date_set_timezone", {1}); }
  void Local() { Call("date_set_timezone", {0}); }

  harness::RunSettings settings_;
};

// Goes through timegm, which ignores TZ, and not through date_create_datetime, so expected values
// do not come from the built-in under test. Left-out time fields mean midnight.
double Day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0.
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return Date_FromTime((int64_t)timegm(&t));
}

TEST_F(DateBuiltins, CalendarRulesInUtc) {
  Utc();
  double y2000 = Call("date_create_datetime", {2000, 1, 1, 0, 0, 0}).Real();
  // Day 25569 is 1 January 1970, and 10957 days later gives 36526. The extra half second keeps a
  // value that is slightly low after floating-point division from being cut down to the second
  // before.
  EXPECT_EQ(y2000, 36526 + 0.5 / 86400);
  EXPECT_EQ(Call("date_get_year", {y2000}).Real(), 2000);
  EXPECT_EQ(Call("date_get_month", {y2000}).Real(), 1);
  EXPECT_EQ(Call("date_get_hour", {25569.75}).Real(), 18);

  // Some rows worked out: 31 January 2023 plus a month is 31 February, three days past the 28th,
  // so 3 March; in 2024 it is 2 March. Weeks are whole sevens since 1 January, so the 7th gives 6
  // / 7 = 0 and the 8th gives 1. Minute 1443 is one day of 1440 plus 3. The fraction 0.00005 of a
  // day is 4.32 seconds, read as 4.
  struct Case {
    const char* name;
    std::vector<Value> args;
    double expected;
  } cases[] = {
      {"date_valid_date", {2000, 2, 29}, 1},
      {"date_valid_date", {2024, 2, 29}, 1},
      {"date_valid_date", {2100, 2, 29}, 0},
      {"date_valid_date", {2023, 2, 29}, 0},
      {"date_valid_date", {1969, 12, 31}, 0},
      {"date_valid_date", {-5, 1, 1}, 0},
      {"date_valid_datetime", {2020, 5, 5, 23, 59, 59}, 1},
      {"date_valid_datetime", {2020, 5, 5, 23, 60, 0}, 0},
      {"date_valid_time", {24, 0, 0}, 0},
      {"date_valid_time", {-1, 0, 0}, 0},
      {"date_valid_time", {0, 0, 59}, 1},
      {"date_get_week", {Day(2023, 1, 7)}, 0},
      {"date_get_week", {Day(2023, 1, 8)}, 1},
      {"date_get_day_of_year", {Day(2023, 1, 1)}, 1},
      {"date_get_day_of_year", {Day(2024, 12, 31)}, 366},
      {"date_get_hour_of_year", {Day(2023, 1, 1, 5)}, 5},
      {"date_get_minute_of_year", {Day(2023, 1, 2, 0, 3)}, 1443},
      {"date_get_second_of_year", {Day(2023, 1, 1, 0, 0, 7)}, 7},
      {"date_get_weekday", {Day(2024, 3, 1)}, 5},
      {"date_days_in_month", {Day(2024, 2, 10)}, 29},
      {"date_days_in_month", {Day(2023, 2, 10)}, 28},
      {"date_days_in_year", {Day(2024, 6, 1)}, 366},
      {"date_leap_year", {Day(2100, 6, 1)}, 0},
      {"date_inc_month", {Day(2023, 1, 31), 1}, Day(2023, 3, 3)},
      {"date_inc_month", {Day(2024, 1, 31), 1}, Day(2024, 3, 2)},
      {"date_inc_day", {Day(2024, 3, 1), -1}, Day(2024, 2, 29)},
      {"date_inc_week", {Day(2024, 3, 1), 2}, Day(2024, 3, 15)},
      {"date_inc_year", {Day(2024, 2, 29), 1}, Day(2025, 3, 1)},
      {"date_inc_hour", {Day(2024, 3, 1), -25}, Day(2024, 2, 28, 23)},
      {"date_inc_second", {Day(2024, 3, 1), 61}, Day(2024, 3, 1, 0, 1, 1)},
      {"date_inc_day", {1000, 1}, -1},
      {"date_inc_year", {Day(2000, 1, 1), -40}, -1},
      {"date_day_span", {40000, 40001.5}, 1.5},
      {"date_year_span", {40000, 40365.25}, 1},
      {"date_hour_span", {40001, 40000}, 24},
      {"date_compare_date", {40000.1, 40000.9}, 0},
      {"date_compare_time", {25569.25, 40000.75}, -1},
      {"date_compare_datetime", {2, 1}, 1},
      {"date_date_of", {40000.9}, 40000},
      {"date_time_of", {40000.5}, 0.5},
      // Dates before 1970 cannot be broken down.
      {"date_get_year", {1000}, -1},
      {"date_get_weekday", {1000}, -1},
      {"date_get_day_of_year", {1000}, 0},
      {"date_days_in_month", {1000}, 0},
      {"date_days_in_year", {1000}, 365},
      {"date_leap_year", {1000}, 0},
      {"date_is_today", {1000}, 0},
      // Past the end of the year 3000 neither.
      {"date_get_year", {Day(3000, 12, 31) + 1}, -1},
      {"date_get_year", {Day(3000, 12, 31)}, 3000},
      // Within seconds of the start of 1970 the date is still 1970.
      {"date_get_year", {25569.00005}, 1970},
      {"date_get_second", {25569.00005}, 4},
  };
  for (Case& c : cases) {
    // The comparison allows for the last bits lost in date arithmetic. The message prints the
    // first argument, so a row needs at least one.
    EXPECT_DOUBLE_EQ(harness::CallWith(c.name, c.args).Real(), c.expected) << c.name << "(" << c.args[0].Real() << ")";
  }
  EXPECT_EQ(Call("date_datetime_string", {1000}).Text(), "invalid time");
}

TEST_F(DateBuiltins, CurrentTimeAndSetting) {
  double a = Call("date_current_datetime").Real();
  double b = Call("date_current_date").Real();
  double c = Call("date_current_time").Real();
  // The three calls read the clock one after another, so two seconds of slack are allowed. Both
  // the date and the time built-in are held to the full current date and time, not to a part of
  // it.
  EXPECT_NEAR(a, b, 2.0 / 86400);
  EXPECT_NEAR(a, c, 2.0 / 86400);
  EXPECT_EQ(Call("date_is_today", {a}).Real(), 1);
  EXPECT_EQ(Call("date_is_today", {a - 1}).Real(), 0);
  // A setting other than 0 or 1 is accepted here: 7 reads back as 1, that is UTC.
  Call("date_set_timezone", {7});
  EXPECT_EQ(Call("date_get_timezone").Real(), 1);
  Call("date_set_timezone", {0});
  EXPECT_EQ(Call("date_get_timezone").Real(), 0);
}

TEST_F(DateBuiltins, BuildingBefore1970IsFatal) {
  Utc();
  // The collector has to exist before the calls whose errors it is to hold.
  harness::Errors errors;
  Call("date_create_date", {1969, 12, 31});
  // ASSERT, because the next line reads the first entry.
  ASSERT_EQ(errors.fatal.size(), 1u);
  EXPECT_EQ(errors.fatal[0], "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
  Call("date_create_datetime", {1800, 1, 1, 0, 0, 0});  // taken as 1900: still before 1970
  // The list keeps growing, so 2 means that the second call reported an error of its own.
  EXPECT_EQ(errors.fatal.size(), 2u);
}

TEST_F(DateBuiltins, CreateTimeIsTheTimeOfDay) {
  harness::Errors errors;
  double t = Call("date_create_time", {18, 0, 0}).Real();
  // 18 / 24 is 0.75, with day 0 and without the half second that full dates carry. The test runs
  // in local time, so the value also shows that the zone's offset is not mixed in, and day 0 must
  // not raise the error for dates before 1970.
  EXPECT_EQ(t, 0.75);
  EXPECT_TRUE(errors.fatal.empty());
  EXPECT_EQ(Call("date_compare_time", {t, 40000.75}).Real(), 0);
  EXPECT_EQ(Call("date_time_of", {t}).Real(), 0.75);
}

// Both settings: dates built from fields, the fields read back and the
// locale texts, against Python with the same TZ and locale.
TEST_F(DateBuiltins, AgainstPython) {
  // On 14 March 2021 the local time 2:30 is skipped by the change to daylight saving, and on 7
  // November 1:30 happens twice. The 2038 row is one second past what a signed 32-bit count of
  // seconds holds in UTC. The last three rows have fields out of range, which must carry over:
  // month 13 of 2023 is January 2024.
  struct Fields {
    int y, m, d, h, mi, s;
  } fields[] = {{1970, 1, 2, 0, 0, 0},  {2000, 2, 29, 12, 30, 15}, {2021, 3, 14, 2, 30, 0},
                {2021, 3, 14, 3, 30, 0}, {2021, 11, 7, 1, 30, 0},  {2023, 12, 31, 23, 59, 59},
                {2024, 7, 4, 9, 5, 1},   {2038, 1, 19, 3, 14, 8},  {2999, 6, 15, 6, 0, 0},
                {2023, 13, 1, 0, 0, 0},  {2023, 3, 0, 0, 0, 0},    {2023, 1, 1, 25, 61, 61}};
  std::ostringstream input;
  for (const Fields& f : fields) input << f.y << " " << f.m << " " << f.d << " " << f.h << " " << f.mi << " " << f.s << "\n";
  // Prints 26 tab-separated cells a row, 13 for UTC and then 13 for local time: the date value,
  // nine fields and three texts. UTC seconds are added up from the first of the month, so day 0 or
  // hour 25 carries over by itself; mktime does the same for local time and gets -1 to decide on
  // daylight saving. Python's Monday is 0, hence the shift that makes Sunday 0.
  const char* script = R"PY(
import sys, time, calendar, locale
locale.setlocale(locale.LC_ALL, '')
for line in sys.stdin:
    y, m, d, h, mi, s = map(int, line.split())
    y, m = y + (m - 1) // 12, (m - 1) % 12 + 1  # months out of range, as the C conversions do
    out = []
    for local in (False, True):
        if local:
            secs = int(time.mktime((y, m, d, h, mi, s, 0, 0, -1)))
            t = time.localtime(secs)
        else:
            secs = calendar.timegm((y, m, 1, 0, 0, 0, 0, 0, 0)) + (d - 1) * 86400 + h * 3600 + mi * 60 + s
            t = time.gmtime(secs)
        value = (secs + 0.5) / 86400 + 25569
        out += [repr(value), str(t.tm_year), str(t.tm_mon), str(t.tm_mday), str(t.tm_hour), str(t.tm_min),
                str(t.tm_sec), str((t.tm_wday + 1) % 7), str(t.tm_yday), str((t.tm_yday - 1) // 7),
                time.strftime('%c', t), time.strftime('%x', t), time.strftime('%X', t)]
    print('\t'.join(out))
)PY";
  std::string command = std::string("TZ='") + kZone + "' LC_ALL=C.UTF-8 " + oracle::Python();
  std::vector<std::string> lines = oracle::Lines(oracle::RunScript(command, script, input.str()));
  // The rows are matched to the fields by position, so a script that failed or lost a line has to
  // stop the test here.
  ASSERT_EQ(lines.size(), std::size(fields));
  // The order has to follow the cells the script prints after the value.
  const char* getters[] = {"date_get_year", "date_get_month",   "date_get_day",         "date_get_hour",
                           "date_get_minute", "date_get_second", "date_get_weekday", "date_get_day_of_year",
                           "date_get_week"};
  const char* texts[] = {"date_datetime_string", "date_date_string", "date_time_string"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const Fields& f = fields[i];
    std::vector<std::string> want;
    std::stringstream row(lines[i]);
    // Split at tabs only, because the locale texts contain spaces.
    for (std::string cell; std::getline(row, cell, '\t');) want.push_back(cell);
    ASSERT_EQ(want.size(), 26u);
    for (int local = 0; local <= 1; ++local) {
      local ? Local() : Utc();
      // UTC cells start at 0 and local ones at 13. From there the value is at +0, the getters at
      // +1 to +9 and the texts at +10 to +12.
      size_t base = (size_t)local * 13;
      double value = Call("date_create_datetime", {f.y, f.m, f.d, f.h, f.mi, f.s}).Real();
      // Exact equality is meant: repr prints enough digits for stod to get back the same double.
      EXPECT_EQ(value, std::stod(want[base])) << lines[i] << (local ? " local" : " utc");
      for (size_t g = 0; g < std::size(getters); ++g) {
        EXPECT_EQ(Call(getters[g], {value}).Real(), std::stod(want[base + 1 + g]))
            << getters[g] << " " << lines[i] << (local ? " local" : " utc");
      }
      for (size_t t = 0; t < std::size(texts); ++t) {
        EXPECT_EQ(Call(texts[t], {value}).Text(), want[base + 10 + t]) << texts[t];
      }
    }
  }
}

}  // namespace
