// Date and time functions over Excel's serials (1900 system, with Excel's
// 29 February 1900: serials before 61 are one day later than the calendar).
#include <chrono>
#include <cmath>
#include <ctime>
#include <algorithm>
#include <array>
#include <set>

#include "engine/format/date_serial.h"
#include "engine/formula/collation.h"
#include "engine/formula/functions_impl.h"
#include "engine/formula/unicode.h"

namespace ll::fn {

// Declared here because WEEKNUM, inside the unnamed namespace below, hands return type 21 to it,
// while its definition further down sits outside that namespace.
Value ISOWEEKNUM(const FunctionArgs& args, EvalContext& ctx);

namespace {

// Turns a calendar date into a serial, moving results below 61 down one day, the reverse of the
// header's rule; ymdOf adds that day back for serials under 60, and every date built in this file
// goes through here.
double toSerial(int64_t y, int64_t m, int64_t d) {
  double s = serialFromDate(y, m, d);
  return s < 61 ? s - 1 : s;
}

// The year is 64-bit so the month arithmetic in EDATE and EOMONTH has room, and the day may be 0
// for serial 0.
struct Ymd {
  int64_t y;
  int m, d;
};

// The time fraction is dropped; negative serials and those dateFromSerial rejects fail with #NUM!.
// Serials 0 and 60 have no calendar date and are answered directly, and below 60 a day is added
// before the lookup.
Ymd ymdOf(double serial) {
  serial = std::floor(serial);
  if (serial < 0) throw FormulaError(errc::NUM);
  if (serial == 60) return {1900, 2, 29};
  if (serial == 0) return {1900, 1, 0};
  auto p = dateFromSerial(serial < 60 ? serial + 1 : serial);
  if (!p) throw FormulaError(errc::NUM);
  return {p->year, p->month, p->day};
}

// Error values are rethrown. Text is tried as yyyy-mm-dd only when the first field exceeds 31, so
// "1-2-3" is not taken as a year, then as m/d/y, where a two-digit year below 30 means 20xx and
// otherwise 19xx ("3/4/25" is 4 March 2025). Other text goes to numArg, which takes numeric text
// or fails with #VALUE!.
double serialArg(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  Value v = argValue(args, i, ctx);
  if (v.isError()) throw v.asError();
  if (v.isText()) {
    // Dates written as text: yyyy-mm-dd or m/d/yyyy.
    int a = 0, b = 0, c = 0;
    const std::string& s = v.str();
    // sscanf matches only a prefix, so text after the third number is ignored.
    if (std::sscanf(s.c_str(), "%d-%d-%d", &a, &b, &c) == 3 && a > 31) return toSerial(a, b, c);
    if (std::sscanf(s.c_str(), "%d/%d/%d", &a, &b, &c) == 3) return toSerial(c < 100 ? c + (c < 30 ? 2000 : 1900) : c, a, b);
  }
  double x = numArg(args, i, ctx);
  if (x < 0) throw FormulaError(errc::NUM);
  return x;
}

// tm_year counts from 1900 and tm_mon from 0, hence the corrections; the time of day becomes the
// fraction. serialFromDate is called directly, without toSerial's early-1900 shift.
double nowSerial() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return serialFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Years 0 to 1899 are offsets from 1900, so DATE(99,1,1) is 1 January 1999; negative years, years
// from 10000 and a serial below 0 fail with #NUM!. Month and day reach toSerial unchecked.
Value DATE(const FunctionArgs& args, EvalContext& ctx) {
  double y = std::trunc(numArg(args, 0, ctx)), m = std::trunc(numArg(args, 1, ctx)), d = std::trunc(numArg(args, 2, ctx));
  if (y < 0 || y >= 10000) throw FormulaError(errc::NUM);
  if (y < 1900) y += 1900;
  double s = toSerial(static_cast<int64_t>(y), static_cast<int64_t>(m), static_cast<int64_t>(d));
  if (s < 0) throw FormulaError(errc::NUM);
  return num(s);
}

// Only the fractional part is kept, so whole days wrap: TIME(25,0,0) gives 90000 / 86400 = 1.0417,
// returned as 0.0417. A negative total fails with #NUM!.
Value TIME(const FunctionArgs& args, EvalContext& ctx) {
  double h = std::trunc(numArg(args, 0, ctx)), m = std::trunc(numArg(args, 1, ctx)), s = std::trunc(numArg(args, 2, ctx));
  double t = (h * 3600 + m * 60 + s) / 86400.0;
  if (t < 0) throw FormulaError(errc::NUM);
  return num(t - std::floor(t));
}

// TODAY drops the time fraction of the reading that NOW returns in full.
Value TODAY(const FunctionArgs&, EvalContext&) { return num(std::floor(nowSerial())); }
Value NOW(const FunctionArgs&, EvalContext&) { return num(nowSerial()); }

// Serial 0 gives year 1900, month 1, day 0 through ymdOf.
Value YEAR(const FunctionArgs& a, EvalContext& c) { return Value::number(static_cast<double>(ymdOf(serialArg(a, 0, c)).y)); }
Value MONTH(const FunctionArgs& a, EvalContext& c) { return Value::number(ymdOf(serialArg(a, 0, c)).m); }
Value DAY(const FunctionArgs& a, EvalContext& c) { return Value::number(ymdOf(serialArg(a, 0, c)).d); }

// Rounded to the nearest second so float error in the fraction does not lose one; 0.75 gives
// 64800. A fraction just under 1 can give 86400, which the fmod calls below fold back to 0.
double secondsOfDay(double serial) {
  double f = serial - std::floor(serial);
  return std::floor(f * 86400 + 0.5);
}
Value HOUR(const FunctionArgs& a, EvalContext& c) { return Value::number(std::fmod(std::floor(secondsOfDay(serialArg(a, 0, c)) / 3600), 24)); }
Value MINUTE(const FunctionArgs& a, EvalContext& c) { return Value::number(std::fmod(std::floor(secondsOfDay(serialArg(a, 0, c)) / 60), 60)); }
Value SECOND(const FunctionArgs& a, EvalContext& c) { return Value::number(std::fmod(secondsOfDay(serialArg(a, 0, c)), 60)); }

// Day of week 0 = Sunday.
int dow(double serial) {
  // Serial 61 gives (61 + 6) mod 7 = 4, Thursday; the outer fmod with +7 keeps the result in 0 to
  // 6 when s is negative.
  double s = std::floor(serial);
  if (s < 60) s -= 1;  // before Excel's fictitious 29 February 1900
  return static_cast<int>(std::fmod(std::fmod(s + 6, 7) + 7, 7));
}

// 1 or 17 counts Sunday as 1, 2 or 11 Monday as 1, 3 Monday as 0, and 12 to 16 start on Tuesday
// through Saturday; other types fail with #NUM!.
Value WEEKDAY(const FunctionArgs& args, EvalContext& ctx) {
  double s = serialArg(args, 0, ctx);
  int type = static_cast<int>(numArgOr(args, 1, ctx, 1));
  int d = dow(s);  // 0 Sunday
  switch (type) {
    case 1: case 17: return Value::number(d + 1);
    case 2: case 11: return Value::number((d + 6) % 7 + 1);
    case 3: return Value::number((d + 6) % 7);
    case 12: case 13: case 14: case 15: case 16: {
      int start = type - 10;  // 2 = Tuesday ... 6 = Saturday (Monday = 1)
      // A Thursday (4) with type 12 gives (4 - 2 + 7) mod 7 + 1 = 3.
      return Value::number((d - start + 7) % 7 + 1);
    }
    default: throw FormulaError(errc::NUM);
  }
}

// Week 1 holds 1 January; weeks start on the day the return type picks.
Value WEEKNUM(const FunctionArgs& args, EvalContext& ctx) {
  double s = std::floor(serialArg(args, 0, ctx));
  int type = static_cast<int>(numArgOr(args, 1, ctx, 1));
  if (type == 21) {
    // Only the date goes on, and ISOWEEKNUM evaluates it again.
    FunctionArgs one{args[0]};
    return ISOWEEKNUM(one, ctx);
  }
  // The first day of the week in dow's numbering; -1 marks a rejected type.
  int start = type == 1 || type == 17 ? 0 : type == 2 || type == 11 ? 1 : type >= 12 && type <= 16 ? type - 10 : -1;
  if (start < 0) throw FormulaError(errc::NUM);
  Ymd y = ymdOf(s);
  double jan1 = toSerial(y.y, 1, 1);
  // offset counts from the week's first day to 1 January: with 1 January a Thursday and type 1,
  // offset is 4, and Sunday 4 January gives floor((3 + 4) / 7) + 1 = 2.
  int offset = (dow(jan1) - start + 7) % 7;
  return Value::number(std::floor((s - jan1 + offset) / 7) + 1);
}

}  // namespace

// The date moves to the Thursday of its Monday-based week, and weeks are counted from 1 January of
// that Thursday's year: Friday 1 January 2021 moves to Thursday 31 December 2020, 365 days after 1
// January 2020, giving floor(365 / 7) + 1 = 53.
Value ISOWEEKNUM(const FunctionArgs& args, EvalContext& ctx) {
  double s = std::floor(serialArg(args, 0, ctx));
  int wd = (dow(s) + 6) % 7;  // Monday 0
  double thursday = s - wd + 3;
  Ymd y = ymdOf(thursday);
  double jan1 = toSerial(y.y, 1, 1);
  return Value::number(std::floor((thursday - jan1) / 7) + 1);
}

namespace {

// m must be 1 to 12 since it indexes the table; 1900 is not a leap year here, unlike serial 60.
int daysInMonth(int64_t y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : d[m - 1];
}

// Months are counted from year 0 so the year carries: 31 January 2024 plus 1 gives total 24289,
// year 2024, month 2, and the day is clamped to 29.
Value EDATE(const FunctionArgs& args, EvalContext& ctx) {
  Ymd d = ymdOf(serialArg(args, 0, ctx));
  int64_t months = static_cast<int64_t>(std::trunc(numArg(args, 1, ctx)));
  int64_t total = d.y * 12 + (d.m - 1) + months;
  int64_t y = total / 12;
  int m = static_cast<int>(total % 12) + 1;
  return num(toSerial(y, m, std::min(d.d, daysInMonth(y, m))));
}

// The same shift as EDATE, landing on the month's last day: 15 January 2023 minus 1 gives total
// 24275, December 2022, day 31.
Value EOMONTH(const FunctionArgs& args, EvalContext& ctx) {
  Ymd d = ymdOf(serialArg(args, 0, ctx));
  int64_t months = static_cast<int64_t>(std::trunc(numArg(args, 1, ctx)));
  int64_t total = d.y * 12 + (d.m - 1) + months;
  int64_t y = total / 12;
  int m = static_cast<int>(total % 12) + 1;
  double s = toSerial(y, m, daysInMonth(y, m));
  if (s < 0) throw FormulaError(errc::NUM);
  return num(s);
}

// Argument 0 is the end date, so the result is negative when it is earlier; times are dropped.
Value DAYS(const FunctionArgs& args, EvalContext& ctx) {
  return num(std::floor(serialArg(args, 0, ctx)) - std::floor(serialArg(args, 1, ctx)));
}

Value DATEDIF(const FunctionArgs& args, EvalContext& ctx) {
  double a = std::floor(serialArg(args, 0, ctx)), b = std::floor(serialArg(args, 1, ctx));
  std::string unit = lowerText(textArg(args, 2, ctx));
  // All three arguments are evaluated before this order check.
  if (a > b) throw FormulaError(errc::NUM);
  Ymd x = ymdOf(a), y = ymdOf(b);
  // One month fewer when the end's day is below the start's: 31 January to 28 February 2023 gives
  // 1 - 1 = 0.
  int64_t months = (y.y - x.y) * 12 + (y.m - x.m) - (y.d < x.d ? 1 : 0);
  // The unit is matched case-blind; an unknown unit ends in #NUM!.
  if (unit == "d") return num(b - a);
  if (unit == "m") return num(static_cast<double>(months));
  if (unit == "y") return num(static_cast<double>(months / 12));
  if (unit == "ym") return num(static_cast<double>(months % 12));
  // Borrows the length of the month before the end's month: 15 January to 10 March 2023 gives 28 -
  // 15 + 10 = 23.
  if (unit == "md") {
    int64_t py = y.m == 1 ? y.y - 1 : y.y;
    int pm = y.m == 1 ? 12 : y.m - 1;
    return num(y.d >= x.d ? y.d - x.d : daysInMonth(py, pm) - x.d + y.d);
  }
  // Counts from the latest anniversary of the start's month and day not after the end, in the
  // end's year or the one before.
  if (unit == "yd") {
    double anniv = toSerial(y.y, x.m, x.d);
    if (anniv > b) anniv = toSerial(y.y - 1, x.m, x.d);
    return num(b - anniv);
  }
  throw FormulaError(errc::NUM);
}

// US method turns a start on the 31st or on February's last day into 30, and an end on the 31st
// only when the start is now 30 or more; European just caps 31sts. 28 February to 31 March 2023
// gives 30 US, 32 European.
Value DAYS360(const FunctionArgs& args, EvalContext& ctx) {
  Ymd a = ymdOf(serialArg(args, 0, ctx)), b = ymdOf(serialArg(args, 1, ctx));
  bool european = boolArgOr(args, 2, ctx, false);
  int d1 = a.d, d2 = b.d;
  if (european) {
    if (d1 == 31) d1 = 30;
    if (d2 == 31) d2 = 30;
  } else {
    bool lastFeb = a.m == 2 && d1 == daysInMonth(a.y, 2);
    if (d1 == 31 || lastFeb) d1 = 30;
    if (d2 == 31 && d1 >= 30) d2 = 30;
  }
  return num(static_cast<double>((b.y - a.y) * 360 + (b.m - a.m) * 30 + (d2 - d1)));
}

// Weekend days as a 7-flag mask Monday..Sunday.
std::array<bool, 7> weekendMask(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  // Index 0 is Monday; the default marks Saturday and Sunday.
  std::array<bool, 7> w{false, false, false, false, false, true, true};
  if (!given(args, i)) return w;
  Value v = argValue(args, i, ctx);
  // Seven 0/1 characters, Monday first, 1 marking a weekend day; anything else fails with #VALUE!.
  if (v.isText()) {
    const std::string& s = v.str();
    if (s.size() != 7) throw FormulaError(errc::VALUE);
    for (int k = 0; k < 7; ++k) {
      if (s[k] != '0' && s[k] != '1') throw FormulaError(errc::VALUE);
      w[k] = s[k] == '1';
    }
    return w;
  }
  int n = static_cast<int>(numArg(args, i, ctx));
  w.fill(false);
  if (n >= 1 && n <= 7) {
    // Code 7 sets indexes 4 and 5, Friday and Saturday.
    w[(n + 4) % 7] = true;  // 1: Sat+Sun, 2: Sun+Mon, ...
    w[(n + 5) % 7] = true;
  } else if (n >= 11 && n <= 17) {
    // 12 gives index 0, Monday, and 17 gives 5, Saturday; other numbers fail with #NUM!.
    w[(n - 11 + 6) % 7] = true;  // 11: Sunday only
  } else {
    throw FormulaError(errc::NUM);
  }
  return w;
}

// Only numbers are kept, floored; the set drops duplicates and allows lookup by whole serial.
// Errors are rethrown.
std::set<double> holidays(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  std::set<double> h;
  if (!given(args, i)) return h;
  forEachArgValue(*args[i], ctx, [&](const Value& v) {
    if (v.isError()) throw v.asError();
    if (v.isNumber()) h.insert(std::floor(v.num()));
  });
  return h;
}

// Maps dow's Sunday-0 to the mask's Monday-0 index; s must be whole to match the holiday set.
bool isWorkday(double s, const std::array<bool, 7>& w, const std::set<double>& hol) {
  int mon0 = (dow(s) + 6) % 7;
  return !w[mon0] && !hol.count(s);
}

// Both ends count and reversed dates give a negative count; Monday to the next Monday counts 6 by
// default. The INTL form reads its mask from argument 2 and holidays from 3, the plain form
// holidays from 2.
Value networkdays(const FunctionArgs& args, EvalContext& ctx, bool intl) {
  double a = std::floor(serialArg(args, 0, ctx)), b = std::floor(serialArg(args, 1, ctx));
  auto w = intl ? weekendMask(args, 2, ctx) : weekendMask({}, 0, ctx);
  auto hol = holidays(args, intl ? 3 : 2, ctx);
  double sign = 1;
  if (a > b) {
    std::swap(a, b);
    sign = -1;
  }
  double n = 0;
  for (double s = a; s <= b; ++s)
    if (isWorkday(s, w, hol)) ++n;
  return num(sign * n);
}
Value NETWORKDAYS(const FunctionArgs& a, EvalContext& c) { return networkdays(a, c, false); }
Value NETWORKDAYS_INTL(const FunctionArgs& a, EvalContext& c) { return networkdays(a, c, true); }

// The start is never counted; days are stepped in n's direction until |n| workdays pass, so Friday
// plus 1 is Monday. With n 0 the start returns even on a weekend.
Value workday(const FunctionArgs& args, EvalContext& ctx, bool intl) {
  double s = std::floor(serialArg(args, 0, ctx));
  double n = std::trunc(numArg(args, 1, ctx));
  auto w = intl ? weekendMask(args, 2, ctx) : weekendMask({}, 0, ctx);
  // An all-weekend mask would never reach a workday, so the loop is not entered.
  if (std::all_of(w.begin(), w.end(), [](bool x) { return x; })) throw FormulaError(errc::VALUE);
  auto hol = holidays(args, intl ? 3 : 2, ctx);
  double step = n < 0 ? -1 : 1;
  for (double k = 0; k < std::fabs(n);) {
    s += step;
    if (isWorkday(s, w, hol)) ++k;
  }
  return num(s);
}
Value WORKDAY(const FunctionArgs& a, EvalContext& c) { return workday(a, c, false); }
Value WORKDAY_INTL(const FunctionArgs& a, EvalContext& c) { return workday(a, c, true); }

// Dates are ordered first, so the fraction is never negative; bases outside 0 to 4 fail with
// #NUM!.
Value YEARFRAC(const FunctionArgs& args, EvalContext& ctx) {
  double a = std::floor(serialArg(args, 0, ctx)), b = std::floor(serialArg(args, 1, ctx));
  int basis = static_cast<int>(numArgOr(args, 2, ctx, 0));
  if (a > b) std::swap(a, b);
  Ymd x = ymdOf(a), y = ymdOf(b);
  switch (basis) {
    // A start on February's last day counts as 30, and only then does an end on February's last
    // day also become 30.
    case 0: {
      int d1 = x.d, d2 = y.d;
      if (d1 == 31) d1 = 30;
      if (d2 == 31 && d1 >= 30) d2 = 30;
      bool febEnd1 = x.m == 2 && x.d == daysInMonth(x.y, 2), febEnd2 = y.m == 2 && y.d == daysInMonth(y.y, 2);
      if (febEnd1) {
        d1 = 30;
        if (febEnd2) d2 = 30;
      }
      return num(static_cast<double>((y.y - x.y) * 360 + (y.m - x.m) * 30 + (d2 - d1)) / 360);
    }
    // Within a year, or up to the start's next anniversary, days divide by 366 when a leap day may
    // fall in the span, else 365. Longer spans use the mean length of each year touched: 1 July
    // 2023 to 1 July 2025 is 731 / (1096 / 3), about 2.0009.
    case 1: {
      double days = b - a;
      if (x.y == y.y || (y.y == x.y + 1 && (y.m < x.m || (y.m == x.m && y.d <= x.d)))) {
        bool leap = false;
        auto isLeap = [](int64_t yy) { return (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0; };
        if (x.y == y.y) leap = isLeap(x.y);
        else leap = (isLeap(x.y) && (x.m <= 2)) || (isLeap(y.y) && (y.m > 2 || (y.m == 2 && y.d == 29)));
        return num(days / (leap ? 366 : 365));
      }
      double total = 0;
      for (int64_t yy = x.y; yy <= y.y; ++yy) total += toSerial(yy + 1, 1, 1) - toSerial(yy, 1, 1);
      return num(days / (total / static_cast<double>(y.y - x.y + 1)));
    }
    // Bases 2 and 3 divide actual days by 360 and 365; basis 4 caps both days at 30.
    case 2: return num((b - a) / 360);
    case 3: return num((b - a) / 365);
    case 4: {
      int d1 = std::min(x.d, 30), d2 = std::min(y.d, 30);
      return num(static_cast<double>((y.y - x.y) * 360 + (y.m - x.m) * 30 + (d2 - d1)) / 360);
    }
    default: throw FormulaError(errc::NUM);
  }
}

// Beyond serialArg's two forms, takes day, three-letter month and year joined by hyphens or
// spaces, so "15-jan-24" is 15 January 2024; a full month name stops the scan and fails with
// #VALUE!.
Value DATEVALUE(const FunctionArgs& args, EvalContext& ctx) {
  Value v = argValue(args, 0, ctx);
  if (!v.isText()) throw FormulaError(errc::VALUE);
  const std::string& s = v.str();
  int a = 0, b = 0, c = 0;
  if (std::sscanf(s.c_str(), "%d-%d-%d", &a, &b, &c) == 3 && a > 31) return num(toSerial(a, b, c));
  if (std::sscanf(s.c_str(), "%d/%d/%d", &a, &b, &c) == 3) return num(toSerial(c < 100 ? c + (c < 30 ? 2000 : 1900) : c, a, b));
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  char mon[16] = {0};
  std::string low = lowerText(s);
  if (std::sscanf(low.c_str(), "%d-%3s-%d", &a, mon, &c) == 3 || std::sscanf(low.c_str(), "%d %3s %d", &a, mon, &c) == 3) {
    for (int m = 0; m < 12; ++m)
      if (std::string(mon) == months[m]) return num(toSerial(c < 100 ? c + (c < 30 ? 2000 : 1900) : c, m + 1, a));
  }
  throw FormulaError(errc::VALUE, "Not a date: " + s);
}

// A space before the first colon marks a date part, dropped. "pm" lifts hours under 12 and "am"
// makes 12 into 0: "2024-01-05 3:30 pm" becomes 15:30, 55800 / 86400 = 0.5833. Fewer than two
// numbers fail with #VALUE!.
Value TIMEVALUE(const FunctionArgs& args, EvalContext& ctx) {
  std::string s = lowerText(textArg(args, 0, ctx));
  int h = 0, m = 0;
  double sec = 0;
  size_t sp = s.find(' ');
  std::string t = s;
  // Skip a date part before the time.
  if (s.find(':') != std::string::npos && sp != std::string::npos && sp < s.find(':')) t = s.substr(sp + 1);
  int n = std::sscanf(t.c_str(), "%d:%d:%lf", &h, &m, &sec);
  if (n < 2) throw FormulaError(errc::VALUE);
  bool pm = t.find("pm") != std::string::npos, am = t.find("am") != std::string::npos;
  if (pm && h < 12) h += 12;
  if (am && h == 12) h = 0;
  double v = (h * 3600 + m * 60 + sec) / 86400.0;
  return num(v - std::floor(v));
}

}  // namespace

// insert leaves any name already in the table bound to its earlier function.
void addDateFunctions(FunctionTable& t) {
  t.insert({{"DATE", DATE}, {"TIME", TIME}, {"TODAY", TODAY}, {"NOW", NOW}, {"YEAR", YEAR}, {"MONTH", MONTH},
            {"DAY", DAY}, {"HOUR", HOUR}, {"MINUTE", MINUTE}, {"SECOND", SECOND}, {"WEEKDAY", WEEKDAY},
            {"WEEKNUM", WEEKNUM}, {"ISOWEEKNUM", ISOWEEKNUM}, {"EDATE", EDATE}, {"EOMONTH", EOMONTH},
            {"DAYS", DAYS}, {"DATEDIF", DATEDIF}, {"DAYS360", DAYS360}, {"NETWORKDAYS", NETWORKDAYS},
            {"NETWORKDAYS.INTL", NETWORKDAYS_INTL}, {"WORKDAY", WORKDAY}, {"WORKDAY.INTL", WORKDAY_INTL},
            {"YEARFRAC", YEARFRAC}, {"DATEVALUE", DATEVALUE}, {"TIMEVALUE", TIMEVALUE}});
}

}  // namespace ll::fn
