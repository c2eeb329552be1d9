// Number format codes: how a cell value becomes display text, the built-in
// format ids, the Number group's presets and increase/decrease decimals.
// Display only: the stored value never changes.
#pragma once

#include <string>
#include <vector>

#include "engine/model/value.h"

namespace ll {

// The id of number formats created in the application (not built in).
inline constexpr int kCustomNumFmtId = 164;

// Days between the two date systems' day zero (1899-12-30 and 1904-01-01).
inline constexpr double kDate1904Offset = 1462;

// The display text of `v` under the format `code`; an empty code is General.
// With `date1904`, date/time sections read serials in the 1904 date system.
std::string formatValue(const Value& v, const std::string& code = "General", bool date1904 = false);
// The General rendering of a number.
std::string formatGeneral(double x);
// What the worksheet function TEXT(value, code) gives, as Excel computes it:
// an empty code gives the empty text; General shows up to eleven characters
// ("1.12346E+11", "0.000000001"); a text or a boolean (as TRUE or FALSE) goes
// through the code's text section (the fourth, or a lone section with "@" or
// only literals); date sections spell day and month names, "y" and "yyy",
// "A/P" as written, fractions of a second after "ss." and a signed elapsed
// time, rounding the instant to the precision shown.
std::string formatTextFunction(const Value& v, const std::string& code, bool date1904 = false);
// Excel's General as TEXT shows it (see formatTextFunction).
std::string formatGeneralWide(double x);
// The code of a built-in format id; "General" for ids that are not built in.
std::string builtinFormatCode(int id);
// True for the ids the built-in table defines.
bool isBuiltinFormatId(int id);

struct NumberFormatChoice {
  std::string fmt;
  int fmtId = 0;
  bool operator==(const NumberFormatChoice&) const = default;
};
// Adds (direction +1) or drops (-1) one decimal in the code's first digit group.
NumberFormatChoice stepDecimals(const std::string& code, int direction);

struct NumberFormatPreset {
  std::string id;
  std::string label;
  std::string fmt;
  int fmtId = 0;
};
// The rows of the Number group's drop-down, in menu order.
const std::vector<NumberFormatPreset>& numberFormatPresets();

// True when `section` (one section of a code) shows numbers as a date/time.
bool isDateTimeSection(const std::string& section);
// Splits a code at the ";" that are outside quotes and brackets.
std::vector<std::string> splitFormatSections(const std::string& code);

}  // namespace ll
