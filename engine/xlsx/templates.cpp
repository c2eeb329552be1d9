/*
 * Builds the starter workbooks offered as templates. Each builder starts a one-sheet workbook and
 * interns four shared styles into it. It then writes a header row, sample rows and formula totals,
 * and sets column widths and view bounds. templateCatalog pairs each builder with its id, display
 * text and file name, and findTemplate looks an entry up by id. newFromTemplate runs the builder,
 * recalculates the formulas and marks the result as unsaved.
 */
#include "engine/xlsx/templates.h"

#include "engine/format/number_format.h"
#include "engine/formula/recalc.h"

namespace ll {

namespace {

// The ints are the style indexes that internStyle returned, and they are meaningful only in the
// workbook they were interned into.
struct TemplateStyles {
  int header, money, percent, label;
};

// Brace initialisation runs the four internStyle calls left to right, so the fields receive the
// styles in declaration order.
TemplateStyles internTemplateStyles(Workbook& wb) {
  CellStyle header;
  header.bold = true;
  header.fontColor = "#FFFFFF";
  header.fill = "#0d2a5e";
  header.hAlign = "center";
  CellStyle money;
  money.numFmt = "\"$\"#,##0";
  money.numFmtId = kCustomNumFmtId;
  CellStyle percent;
  percent.numFmt = "0%";
  // The built-in id 9 is paired with its own code text.
  percent.numFmtId = 9;
  CellStyle label;
  label.bold = true;
  label.fontColor = "#0d2a5e";
  return {internStyle(wb, header), internStyle(wb, money), internStyle(wb, percent), internStyle(wb, label)};
}

// After the rename, rebuildSheetByName lets lookups by name find the sheet under its new name.
Workbook startTemplate(const std::string& fileName, const std::string& sheetName) {
  Workbook wb = newWorkbook(fileName);
  wb.sheets[0].name = sheetName;
  rebuildSheetByName(wb);
  return wb;
}

// Titles go in row 1 from column 1, each with the same style.
void headerRow(Sheet& sh, const std::vector<std::string>& titles, int style) {
  for (size_t i = 0; i < titles.size(); ++i) setCellFromText(sh, 1, static_cast<int>(i) + 1, titles[i], style);
}

// Entry i sets the width of column i + 1.
void widths(Sheet& sh, const std::vector<double>& w) {
  for (size_t i = 0; i < w.size(); ++i) setColumnWidth(sh, static_cast<int>(i) + 1, w[i]);
}

// Writes a cell unless the text is empty (an absent sample value).
void put(Sheet& sh, int row, int col, const std::string& text, int style = 0) {
  if (text.empty()) return;
  setCellFromText(sh, row, col, text, style);
}

// A candidate pipeline with one record per row, a fee total and a status list check.
Workbook buildPlacementTracker() {
  Workbook wb = startTemplate("Placement-tracker.xlsx", "Placements");
  TemplateStyles st = internTemplateStyles(wb);
  Sheet& sh = wb.sheets[0];
  headerRow(sh, {"Candidate", "Role", "Client", "Status", "Date submitted", "Recruiter", "Fee", "Notes"}, st.header);
  struct Record {
    const char *candidate, *role, *client, *status, *date, *recruiter, *fee, *note;
  };
  const Record records[] = {
      {"Avery Lindqvist", "Senior Accountant", "Harborline Foods", "Interview", "2026-01-12", "Sam Ortega", "18000",
       "Second interview on Friday"},
      {"Jonah Pereira", "Data Analyst", "Quillfield Labs", "Submitted", "2026-01-20", "Priya Nandakumar", "12500", ""},
      {"Mira Castellanos", "Project Manager", "Harborline Foods", "Offer", "2025-12-18", "Sam Ortega", "14000",
       "Verbal offer accepted"},
      {"Theo Okafor", "Warehouse Supervisor", "Northvale Logistics", "Placed", "2025-11-03", "Priya Nandakumar",
       "9000", "Started in November"},
      {"Lena Marchetti", "UX Designer", "Brightmoor Studio", "Sourced", "", "Sam Ortega", "",
       "First call booked"},
  };
  // Rows start at 2 under the header, so the five records fill rows 2 to 6, which is the range the
  // fee SUM covers.
  int row = 2;
  for (const Record& r : records) {
    put(sh, row, 1, r.candidate);
    put(sh, row, 2, r.role);
    put(sh, row, 3, r.client);
    put(sh, row, 4, r.status);
    put(sh, row, 5, r.date);
    put(sh, row, 6, r.recruiter);
    // Fees get the money style. An empty fee writes no cell, so the SUM skips it.
    put(sh, row, 7, r.fee, st.money);
    put(sh, row, 8, r.note);
    ++row;
  }
  // The total sits on row 8, leaving row 7 blank between the data and the total.
  setCellFromText(sh, 8, 6, "Total fees", st.label);
  setCellFromText(sh, 8, 7, "=SUM(G2:G6)", st.money);
  widths(sh, {18, 22, 22, 14, 16, 14, 12, 28});
  setListValidation(sh, ListValidation{2, 4, 40, 4, "list", "Sourced,Submitted,Interview,Offer,Placed,Fell through", true});
  // Bounds of the initial view, in rows and columns.
  sh.viewMaxRow = 40;
  sh.viewMaxCol = 10;
  return wb;
}

// Each deal's fee and commission are formulas over its own row.
Workbook buildCommission() {
  Workbook wb = startTemplate("Commission.xlsx", "Commission");
  TemplateStyles st = internTemplateStyles(wb);
  Sheet& sh = wb.sheets[0];
  headerRow(sh, {"Placement", "Candidate", "Client", "Salary", "Fee %", "Fee", "Recruiter", "Split %", "Commission", "Date"},
            st.header);
  struct Deal {
    const char *code, *candidate, *client, *salary, *rate, *recruiter, *split, *date;
  };
  const Deal deals[] = {
      {"P-104", "Rosa Delgado", "Harborline Foods", "72000", "0.15", "Sam Ortega", "0.5", "2025-12-15"},
      {"P-107", "Kwame Mensah", "Quillfield Labs", "95000", "0.2", "Priya Nandakumar", "0.6", "2026-01-08"},
      {"P-111", "Ingrid Halvorsen", "Northvale Logistics", "125000", "0.2", "Sam Ortega", "0.5", ""},
  };
  int row = 2;
  for (const Deal& d : deals) {
    // n is the row number as text, used to build the row's formulas, such as =D2*E2 on row 2.
    std::string n = std::to_string(row);
    put(sh, row, 1, d.code);
    put(sh, row, 2, d.candidate);
    put(sh, row, 3, d.client);
    put(sh, row, 4, d.salary, st.money);
    put(sh, row, 5, d.rate, st.percent);
    // For the first deal the fee is 72000 × 0.15 = 10800. Its commission at split 0.5 is 10800 ×
    // 0.5 = 5400.
    setCellFromText(sh, row, 6, "=D" + n + "*E" + n, st.money);
    put(sh, row, 7, d.recruiter);
    put(sh, row, 8, d.split, st.percent);
    setCellFromText(sh, row, 9, "=F" + n + "*H" + n, st.money);
    put(sh, row, 10, d.date);
    ++row;
  }
  // The deals fill rows 2 to 4, so the totals go on row 6 and sum F2:F4 and I2:I4.
  setCellFromText(sh, 6, 8, "Totals", st.label);
  setCellFromText(sh, 6, 6, "=SUM(F2:F4)", st.money);
  setCellFromText(sh, 6, 9, "=SUM(I2:I4)", st.money);
  widths(sh, {12, 16, 20, 12, 10, 12, 14, 10, 14, 12});
  sh.viewMaxRow = 30;
  sh.viewMaxCol = 12;
  return wb;
}

// Six months of goals, with actuals only for the first three.
Workbook buildGoals() {
  Workbook wb = startTemplate("Goals.xlsx", "Goals");
  TemplateStyles st = internTemplateStyles(wb);
  Sheet& sh = wb.sheets[0];
  headerRow(sh, {"Month", "Goal", "Actual", "Variance", "% of goal", "Notes"}, st.header);
  const char* months[] = {"January", "February", "March", "April", "May", "June"};
  const char* goals[] = {"40000", "40000", "45000", "45000", "50000", "50000"};
  const char* actuals[] = {"42000", "31500", "47000", "", "", ""};
  for (int i = 0; i < 6; ++i) {
    int row = i + 2;
    std::string n = std::to_string(row);
    setCellFromText(sh, row, 1, months[i]);
    setCellFromText(sh, row, 2, goals[i], st.money);
    // The months still to come get the money style on their empty cells.
    setCellFromText(sh, row, 3, actuals[i], st.money);
    // The variance is blank until an actual is entered. For row 2 it is 42000 - 40000 = 2000, and
    // the next column gives 42000 / 40000 = 1.05.
    setCellFromText(sh, row, 4, "=IF(C" + n + "=\"\",\"\",C" + n + "-B" + n + ")", st.money);
    setCellFromText(sh, row, 5, "=IF(C" + n + "=\"\",\"\",C" + n + "/B" + n + ")", st.percent);
  }
  // The months fill rows 2 to 7, so the year-to-date row is row 9 and its sums cover B2:B7 and
  // C2:C7.
  setCellFromText(sh, 9, 1, "Year to date", st.label);
  setCellFromText(sh, 9, 2, "=SUM(B2:B7)", st.money);
  setCellFromText(sh, 9, 3, "=SUM(C2:C7)", st.money);
  setCellFromText(sh, 9, 4, "=C9-B9", st.money);
  // A zero goal total would divide by zero, so the cell is left blank instead.
  setCellFromText(sh, 9, 5, "=IF(B9=0,\"\",C9/B9)", st.percent);
  widths(sh, {14, 12, 12, 12, 12, 28});
  sh.viewMaxRow = 20;
  sh.viewMaxCol = 8;
  return wb;
}

}  // namespace

// A function-local static is built on the first call, so the returned reference and any pointer
// into it remain valid afterwards.
const std::vector<TemplateEntry>& templateCatalog() {
  static const std::vector<TemplateEntry> catalog = {
      {"placement", "Placement tracker", "Track candidates you have submitted, from first contact through placement.",
       "Placement-tracker.xlsx", buildPlacementTracker},
      {"commission", "Commission", "Figure placement fees and recruiter commission on each deal.", "Commission.xlsx",
       buildCommission},
      {"goals", "Goals", "Monthly goals versus actuals, with a running percent of goal.", "Goals.xlsx", buildGoals},
  };
  return catalog;
}

// Linear search by id. It returns a pointer into the static catalog, or nullptr when no entry has
// that id.
const TemplateEntry* findTemplate(const std::string& id) {
  for (const TemplateEntry& e : templateCatalog())
    if (e.id == id) return &e;
  return nullptr;
}

// recalculate gives the formula cells values before the workbook is shown. dirty marks it as not
// yet saved.
Workbook newFromTemplate(const TemplateEntry& entry) {
  Workbook wb = entry.build();
  recalculate(wb);
  wb.dirty = true;
  return wb;
}

// Status text made from the template's display name.
std::string templateStatus(const TemplateEntry& entry) {
  return entry.name + " template. Example names are invented.";
}

}  // namespace ll
