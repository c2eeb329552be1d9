// Opening and saving workbooks for the CLI's convert and edit.
#pragma once

#include <string>

#include "engine/model/workbook.h"

namespace ll::cli {

// IN is a package (.xlsx/.xlsm), CSV or tab-separated text (imported at A1
// of a new workbook, delimiter detected) or "template:ID". The result is
// recalculated.
Workbook loadWorkbookInput(const std::string& in);

// OUT ending in .xlsx or .xlsm gets the package (macros kept when the target
// is macro-enabled); .csv gets the display texts of the active sheet. The
// file is replaced atomically.
void saveWorkbookOutput(const Workbook& wb, const std::string& out);

// CSV text of a sheet's display values (RFC 4180 quoting).
std::string sheetAsCsv(const Workbook& wb, const Sheet& sheet);

}  // namespace ll::cli
