// Spreadsheet-level test helper: type into cells, recalculate, read back,
// the way a user would.
#pragma once

#include <string>

#include "engine/formula/evaluator.h"
#include "engine/formula/recalc.h"
#include "engine/model/workbook.h"

namespace ll::testing {

struct Book {
  Workbook wb = newWorkbook();

  Sheet& sheet(const std::string& name) {
    for (Sheet& s : wb.sheets)
      if (s.name == name) return s;
    wb.sheets.push_back(newSheet(name, static_cast<int>(wb.sheets.size())));
    rebuildSheetByName(wb);
    return wb.sheets.back();
  }
  // "B3" or "Data!B3".
  std::pair<Sheet*, std::pair<int, int>> at(const std::string& ref) {
    auto split = splitSheetPrefix(ref);
    Sheet& s = sheet(split.sheet.value_or("Sheet1"));
    CellRef c = parseA1(split.rest);
    return {&s, {c.row, c.col}};
  }
  Book& set(const std::string& ref, const std::string& text) {
    auto [s, rc] = at(ref);
    setCellFromText(*s, rc.first, rc.second, text);
    return *this;
  }
  MatchReport recalc() { return recalculate(wb); }
  Value value(const std::string& ref) {
    auto [s, rc] = at(ref);
    const Cell* c = s->cell(rc.first, rc.second);
    return c ? c->value : Value();
  }
  // Types the formula into a free cell, recalculates and answers its value.
  Value eval(const std::string& formula) {
    set("ZZ999", formula.rfind('=', 0) == 0 ? formula : "=" + formula);
    recalc();
    return value("ZZ999");
  }
};

// A value as a short text for table-driven expectations: numbers by
// numberText, TRUE/FALSE, error codes, texts quoted, empty as "(empty)".
inline std::string show(const Value& v) {
  switch (v.type()) {
    case ValueType::Empty: return "(empty)";
    case ValueType::Number: return numberText(v.num());
    case ValueType::Boolean: return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::Error: return v.errorCode();
    case ValueType::Text: return "\"" + v.str() + "\"";
  }
  return "?";
}

}  // namespace ll::testing
