/*
 * Converts between date serials and calendar parts through day counts from 1970. dateFromSerial
 * rounds to whole milliseconds, splits them into days and time of day, shifts the day count by the
 * serial epoch and decodes it with civilFromDays. serialFromDate normalises the month, encodes the
 * date with daysFromCivil, shifts it back and adds the time as a fraction of a day.
 */
#include "engine/format/date_serial.h"

#include <cmath>

namespace ll {

namespace {
constexpr int64_t kMsPerDay = 86'400'000;
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kSerialEpochDays = -25569;
// The range a JavaScript Date can hold (±100,000,000 days from 1970), which
// the display agrees with.
constexpr double kMaxAbsMs = 8.64e15;
}  // namespace

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March so the leap day ends the year; era is a 400-year cycle of 146097 days,
  // floored for negative years.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

std::optional<DateParts> dateFromSerial(double serial) {
  if (!std::isfinite(serial)) return std::nullopt;
  // Half-up rounding to whole milliseconds.
  const double msD = std::floor(serial * static_cast<double>(kMsPerDay) + 0.5);
  if (std::fabs(msD) > kMaxAbsMs) return std::nullopt;
  const int64_t ms = static_cast<int64_t>(msD);
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  // Division truncates toward zero, so serial -0.25 gives days 0 and rest -21,600,000; borrowing a
  // day yields 18:00 on 1899-12-29.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  DateParts p;
  civilFromDays(days + kSerialEpochDays, &p.year, &p.month, &p.day);
  p.hour = static_cast<int>(rest / 3'600'000);
  p.minute = static_cast<int>(rest / 60'000 % 60);
  p.second = static_cast<int>(rest / 1000 % 60);
  p.millisecond = static_cast<int>(rest % 1000);
  return p;
}

double serialFromDate(int64_t year, int64_t month, int64_t day, double hour, double minute, double second) {
  // Normalise the month first so that days_from_civil sees 1..12.
  int64_t m0 = month - 1;
  // Month 13 gives m0 12, year + 1 and January; month 0 gives m0 -1, year - 1 and December.
  year += (m0 >= 0 ? m0 : m0 - 11) / 12;
  m0 = ((m0 % 12) + 12) % 12;
  // Day overflow is plain addition: day 0 is one day before the first of the month.
  const int64_t days = daysFromCivil(year, m0 + 1, 1) + (day - 1) - kSerialEpochDays;
  // Hours, minutes and seconds are not normalised; each simply adds its fraction of a day.
  return static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

}  // namespace ll
