// Date serials: days since 1899-12-30 00:00 UTC with the time of day as the
// fraction (proleptic Gregorian calendar; there is no 29 February 1900).
#pragma once

#include <cstdint>
#include <optional>

namespace ll {

struct DateParts {
  int64_t year = 1899;
  int month = 12, day = 30;  // 1-based
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const DateParts&) const = default;
};

// The calendar instant of a serial; none when it is not a finite number or
// lies too far away to be a date (beyond about ±270,000 years).
std::optional<DateParts> dateFromSerial(double serial);
// The serial of a calendar date and time (month and day may overflow: month
// 13 is January of the next year, day 0 the last day of the month before).
double serialFromDate(int64_t year, int64_t month, int64_t day, double hour = 0, double minute = 0,
                      double second = 0);
// Days from 1970-01-01 for a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d);
void civilFromDays(int64_t days, int64_t* y, int* m, int* d);

}  // namespace ll
