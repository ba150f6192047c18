// Date arithmetic and the Date object: the arithmetic's edge values,
// Date.UTC, toISOString and Date.parse against Node.js (in UTC), the mended
// parse (offset sign, the point before milliseconds, NaN for texts without a
// year), construction from each argument form, and the stubs.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "js_library_helpers.h"
#include "python_oracle.h"

namespace {

using jstest::Json;
using jstest::ShowNumber;

class JsDateTest : public jstest::LibraryTest {
 protected:
  KvObjectBase* DateCtor() { return GlobalObject("Date"); }
  // Calls the native function stored under [[Construct]] directly, with the constructor as its
  // self. If that property is missing the result stays undefined, which TimeOf turns into a failed
  // comparison instead of a crash.
  RValue Construct(std::vector<RValue> args) {
    KvObjectBase* ctor = DateCtor();
    RValue* construct = JS_OwnNamed(ctor, "[[Construct]]");
    RValue result = RValue_MakeUndefined();
    if (construct == nullptr) return result;
    reinterpret_cast<JS_ConstructFn>(construct->ptr)(result, reinterpret_cast<CInstance*>(ctor), nullptr,
                                                       (int)args.size(), args.empty() ? nullptr : args.data());
    return result;
  }
  // The fallback is an ordinary number and not NaN, because NaN is the proper time of an invalid
  // date and would let a missing object pass for one.
  static double TimeOf(const RValue& date) {
    RValue* p = date.Kind() == KIND_OBJECT ? JS_OwnNamed(date.obj, "[[PrimitiveValue]]") : nullptr;
    return p != nullptr ? p->val : -12345;
  }
  // When no string comes back, the exception's text takes its place, so a failed comparison shows
  // what was thrown.
  std::string Iso(double t) {
    RValue d = Construct({RValue_MakeReal(t)});
    RValue r = CallOn(d.obj, "toISOString", {});
    std::string s = r.Kind() == KIND_STRING ? Text(r) : "threw " + TakeException();
    RValue_Free(&r);
    return s;
  }
};

TEST_F(JsDateTest, ArithmeticEdges) {
  const double day = 86400000;
  // Months count from 0, so MakeDay(2016, 2, 1) is 1 March: 31 + 29 = 60 days into a leap year.
  // Months outside 0 to 11 carry into the neighbouring year. MakeTime drops the fraction of 4.7:
  // 3600000 + 120000 + 3000 + 4 = 3723004. TimeClip rounds down, so -1.5 becomes -2.
  struct Case {
    const char* what;
    double got, want;
  } cases[] = {
      {"YearFromTime(0)", Date_YearFromTime(0), 1970},
      {"YearFromTime(-1)", Date_YearFromTime(-1), 1969},
      {"YearFromTime(1971-01-01)", Date_YearFromTime(31536000000.0), 1971},
      {"YearFromTime(1971-01-01 - 1)", Date_YearFromTime(31535999999.0), 1970},
      {"YearFromTime(NaN)", Date_YearFromTime(NAN), 1970},
      {"YearFromTime(-8.64e15)", Date_YearFromTime(-8.64e15), -271821},
      {"MakeDay(2016, 2, 1)", Date_MakeDay(2016, 2, 1), Date_DayFromYear(2016) + 60},
      {"MakeDay(2015, -1, 1)", Date_MakeDay(2015, -1, 1), Date_MakeDay(2014, 11, 1)},
      {"MakeDay(2015, 12, 1)", Date_MakeDay(2015, 12, 1), Date_MakeDay(2016, 0, 1)},
      {"MonthFromTime(1 Nov 2015)", Date_MonthFromTime(Date_MakeDay(2015, 10, 1) * day), 10},
      {"DateFromTime(29 Feb 2016)", Date_DateFromTime(Date_MakeDay(2016, 1, 29) * day), 29},
      {"MonthFromTime(31 Dec 2016)", Date_MonthFromTime(Date_MakeDay(2016, 11, 31) * day), 11},
      {"TimeClip(8.64e15)", Date_TimeClip(8.64e15), 8.64e15},
      {"TimeClip(-1.5)", Date_TimeClip(-1.5), -2},
      {"WeekDay(0)", Date_WeekDay(0), 4},
      {"DaysInYear(1900)", Date_DaysInYear(1900), 365},
      {"DaysInYear(2000)", Date_DaysInYear(2000), 366},
      {"MakeTime(1, 2, 3, 4.7)", Date_MakeTime(1, 2, 3, 4.7), 3723004},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // 8.64e15 is the last valid time. One more is still exact in a double, being below 2^53, so this
  // really tests the next millisecond.
  EXPECT_TRUE(std::isnan(Date_TimeClip(8.64e15 + 1)));
  EXPECT_TRUE(std::isnan(Date_MakeDay(NAN, 0, 1)));
  EXPECT_TRUE(std::isnan(Date_MakeTime(0, INFINITY, 0, 0)));
  // Far outside the valid range the year is still found, without looping.
  EXPECT_GT(Date_YearFromTime(1e300), 1e280);
}

TEST_F(JsDateTest, UtcIsoAndParseAgreeWithNode) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  // Year 99 means 1999 while 100 is taken as written. Month 13 and day 40 carry over, day 0 is the
  // last day of the month before, and fractions are dropped. 13 September 275760 is the last valid
  // instant, so one millisecond more gives NaN.
  const std::vector<std::vector<double>> utc = {
      {2000, 0, 1}, {99, 0}, {100, 0}, {2016, 1, 29, 23, 59, 59, 999}, {1969, 11, 31, 23, 59, 59, 999},
      {2015, 13, 40}, {2015, -1, 0}, {1, 0, 1}, {-1, 5, 15, 12}, {275760, 8, 13}, {275760, 8, 13, 0, 0, 0, 1},
      {2020, 5.7, 3.2, 1.9},
  };
  // 253402300799999 is the last millisecond of year 9999; from the next one on, and for negative
  // years, the ISO text has a sign and six year digits.
  const std::vector<double> times = {0, -1, 951782400000.0, -62198755200000.0, 1e12 + 123, -8.64e15, 8.64e15,
                                     -1234567890123.0, 253402300799999.0, 253402300800000.0};
  const std::vector<std::string> texts = {
      "2015-06-01", "2015-06-01T10:20:30.400+01:00", "2015-06-01T10:20:30.400-02:30", "2015-06-01T10:20:30.400Z",
      "2000-02-29T00:00:00.000Z", "1999", "1999-12", "2015-06-01T10:20:30.400", "2015-06-01T10:20:30.400+00:00",
  };
  std::vector<std::string> inputs;
  // The letter in front tells the script which function to call. Answers come back in input order,
  // and one index i runs through the three checking loops below, so those must keep the order U,
  // I, P.
  for (const auto& f : utc) {
    std::string line = "U";
    for (double v : f) line += " " + ShowNumber(v);
    inputs.push_back(line);
  }
  for (double t : times) inputs.push_back("I " + ShowNumber(t));
  for (const std::string& t : texts) inputs.push_back("P " + Json(t));
  const std::string script = R"(
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const kind = l[0], rest = l.slice(2);
  if (kind === 'U') console.log(String(Date.UTC(...rest.split(' ').map(Number))));
  else if (kind === 'I') console.log(new Date(Number(rest)).toISOString());
  else console.log(String(Date.parse(JSON.parse(rest))));
}
)";
  // A text with a time but no offset is local time to Node; setting the zone to UTC makes its
  // answer independent of the machine.
  std::vector<std::string> expected = oracle::Run("TZ=UTC node", script, inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  KvObjectBase* ctor = DateCtor();
  size_t i = 0;
  for (const auto& f : utc) {
    std::vector<RValue> args;
    for (double v : f) args.push_back(RValue_MakeReal(v));
    RValue r = CallOn(ctor, "UTC", args);
    // Compared as text so that the NaN of the out-of-range row matches Node's NaN.
    EXPECT_EQ(ShowNumber(r.val), ShowNumber(std::strtod(expected[i].c_str(), nullptr))) << inputs[i];
    ++i;
  }
  for (double t : times) {
    EXPECT_EQ(Iso(t), expected[i]) << inputs[i];
    ++i;
  }
  for (const std::string& t : texts) {
    RValue arg = Str(t.c_str());
    RValue r = CallOn(ctor, "parse", {arg});
    // The argument string remains the caller's to free after the call.
    RValue_Free(&arg);
    EXPECT_EQ(ShowNumber(r.val), ShowNumber(std::strtod(expected[i].c_str(), nullptr))) << inputs[i];
    ++i;
  }
  // A text that does not begin with a four-digit year is no date.
  for (const char* t : {"abc", "", "99-01-01", "T10:00"}) {
    RValue arg = Str(t);
    RValue r = CallOn(ctor, "parse", {arg});
    RValue_Free(&arg);
    EXPECT_TRUE(std::isnan(r.val)) << t;
  }
  // The colon before the milliseconds of older texts is still read.
  RValue colon = Str("2015-06-01T10:20:30:400+01:00");
  // The offset is taken off: 10:20:30 at +01:00 is 9:20:30 UTC, and month 5 is June.
  EXPECT_EQ(CallOn(ctor, "parse", {colon}).val, Date_MakeDay(2015, 5, 1) * 86400000 + Date_MakeTime(9, 20, 30, 400));
  RValue_Free(&colon);
  // Bad texts must give NaN quietly, so no exception may be left from any call above.
  EXPECT_EQ(TakeException(), "");
}

TEST_F(JsDateTest, ConstructionForms) {
  EXPECT_EQ(TimeOf(Construct({RValue_MakeReal(0)})), 0);
  // Two or more arguments are read as year, month and so on, with the same two-digit year rule as
  // Date.UTC. The expected value has no local offset added.
  EXPECT_EQ(TimeOf(Construct({RValue_MakeReal(99), RValue_MakeReal(0)})), Date_MakeDay(1999, 0, 1) * 86400000);
  EXPECT_EQ(TimeOf(Construct({RValue_MakeReal(100), RValue_MakeReal(0)})), Date_MakeDay(100, 0, 1) * 86400000);
  EXPECT_EQ(TimeOf(Construct({RValue_MakeBool(true)})), 1);
  RValue text = Str("2000-01-01T00:00:01.500Z");
  // 2000-01-01 is 946684800000 and the text adds 1500 milliseconds.
  EXPECT_EQ(TimeOf(Construct({text})), 946684801500.0);
  RValue_Free(&text);
  double now = TimeOf(Construct({}));
  // The clock is read in whole seconds, though the value is in milliseconds.
  EXPECT_EQ(std::fmod(now, 1000), 0);
  // 1.6e12 milliseconds falls in 2020; a time mistakenly given in seconds would be far below it.
  EXPECT_GT(now, 1.6e12);
  RValue dateNow = CallOn(DateCtor(), "now", {});
  EXPECT_EQ(std::fmod(dateNow.val, 1000), 0);
  RValue d = Construct({RValue_MakeReal(2000), RValue_MakeReal(0), RValue_MakeReal(1)});
  RValue iso = CallOn(d.obj, "toISOString", {});
  EXPECT_EQ(Text(iso), "2000-01-01T00:00:00.000Z");
  RValue_Free(&iso);
  // NaN and the infinities read as 0; a text that is no date gives an
  // invalid date, which has no ISO text.
  EXPECT_EQ(TimeOf(Construct({RValue_MakeReal(NAN)})), 0);
  RValue bad = Str("no date");
  RValue invalid = Construct({bad});
  RValue_Free(&bad);
  // The constructor still yields an object for unreadable text; the RangeError comes only when the
  // ISO text is asked for.
  EXPECT_TRUE(std::isnan(TimeOf(invalid)));
  CallOn(invalid.obj, "toISOString", {});
  EXPECT_EQ(TakeException(), "RangeError: Invalid time value");
  // toISOString on an object that is no Date.
  CallOn(NewObject(), "toString", {});
  // Takes the method from a real date and calls it on a plain object, which has no such method of
  // its own.
  RValue f = Get(d.obj, "toISOString");
  RValue r = RValue_MakeUndefined();
  JS_Call(NewObject(), &r, f.obj, 0, nullptr);
  EXPECT_EQ(TakeException(), "RangeError: NoMessage");
}

// A valueOf that throws.
void ThrowingValueOf(RValue&, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("from valueOf"); }

TEST_F(JsDateTest, ExceptionDuringConstructionMakesNoDate) {
  KvObjectBase* o = NewObject();
  o->AddObject("valueOf", JS_NewNativeFunction(ThrowingValueOf, 0, false), 0);
  // The second argument selects the form built from year and month, where the year has to be
  // converted to a number and so runs valueOf.
  RValue r = Construct({RValue_MakeObject(o), RValue_MakeReal(0)});
  // Construct starts from undefined, so this holds only if the constructor gives up before storing
  // an object.
  EXPECT_NE(r.Kind(), KIND_OBJECT);
  EXPECT_EQ(TakeException(), "TypeError: from valueOf");
}

TEST_F(JsDateTest, StubsRaiseReferenceErrors) {
  RValue r = RValue_MakeUndefined();
  JS_Call(g_GlobalObject, &r, DateCtor(), 0, nullptr);  // Date() as a function
  EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");
  RValue d = Construct({RValue_MakeReal(0)});
  // Each name must exist on the date for the call to reach its stub, and the exception is taken
  // every round so that none carries over to the next.
  for (const char* name : {"toString", "getTime", "getFullYear", "setMonth", "toJSON"}) {
    CallOn(d.obj, name, {});
    EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function") << name;
  }
  KvObjectBase* regexp = GlobalObject("RegExp");
  RValue* construct = JS_OwnNamed(regexp, "[[Construct]]");
  ASSERT_NE(construct, nullptr);
  RValue a = Str("a");
  // Construct is tied to Date, so the same call is spelled out here for RegExp.
  reinterpret_cast<JS_ConstructFn>(construct->ptr)(r, reinterpret_cast<CInstance*>(regexp), nullptr, 1, &a);
  EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");
  RValue_Free(&a);
}

}  // namespace
