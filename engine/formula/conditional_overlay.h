// Conditional formats as Excel shows them: every rule type evaluated with
// the formula engine relative to each cell of its range, precedence by
// priority with stopIfTrue, and the drawn extras (colour-scale fills, data
// bars, icons). What a rule needs from its whole range (a top-10 threshold,
// an average, duplicate counts, scale bounds) is worked out once per overlay
// and kept, so drawing many cells costs one pass over each range.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

struct ParsedFormula;

// A data bar: the bar's length as a fraction of the cell's width.
struct CfDataBar {
  double length = 0;
  std::string color;
  bool gradient = true;
  bool operator==(const CfDataBar&) const = default;
};

// An icon of an icon set ("3Arrows", "5Rating", ...): its position in the
// set, 0 for the lowest.
struct CfIcon {
  std::string set;
  int index = 0;
  bool operator==(const CfIcon&) const = default;
};

// What the rules make of one position.
struct CfDisplay {
  CellStyle style;
  std::optional<CfDataBar> bar;
  std::optional<CfIcon> icon;
  bool showValue = true;
  // Some rule applied (a format, a scale colour, a bar or an icon).
  bool applied = false;
};

// The number of icons of a set name ("3Arrows" → 3); 3 for a name not known.
int iconCount(const std::string& set);

class ConditionalOverlay {
 public:
  // `today`: the date serial (1900 system) time-period rules compare with;
  // none takes the local date.
  ConditionalOverlay(const Workbook& wb, size_t sheetIndex, std::optional<double> today = std::nullopt);
  ~ConditionalOverlay();
  ConditionalOverlay(const ConditionalOverlay&) = delete;
  ConditionalOverlay& operator=(const ConditionalOverlay&) = delete;

  // Whether any rule's range holds the position.
  bool covers(int row, int col) const;
  // The displayed style and extras of a position: `base` with every rule
  // that applies, `value` the cell's value (empty without a cell).
  CfDisplay at(int row, int col, const Value& value, const CellStyle& base);
  // The same, reading the cell and its stored style (cell, else column, else 0).
  CfDisplay at(int row, int col);

  // Whether one rule matches a position (data bars, icon sets and colour
  // scales match every number).
  bool matches(size_t rule, int row, int col, const Value& value);

 private:
  struct RuleState;
  RuleState& state(size_t rule);
  Value evaluate(RuleState& st, int which, int row, int col);
  std::optional<double> thresholdValue(RuleState& st, const CfThreshold& t);

  const Workbook& wb_;
  size_t sheetIndex_;
  const Sheet& sheet_;
  double today_;
  std::vector<const ConditionalRule*> order_;  // precedence order
  std::vector<std::unique_ptr<RuleState>> states_;
  struct EvalState;
  std::unique_ptr<EvalState> eval_;
};

}  // namespace ll
