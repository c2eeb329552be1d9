// Links to other workbooks: the link list, the two written forms of an
// external reference, reading a linked cell, and loading linked workbooks.
//
// Inside the model a formula names another workbook by file:
// 'C:\Data\[Fees.xlsx]Summary'!B4. The package writes the number form
// '[1]Summary'!B4; linkedRefsToNames and linkedRefsToNumbers convert.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// path → bytes; throws on any failure (missing file, no permission).
using FileReader = std::function<std::vector<uint8_t>(const std::string& path)>;
// bytes, display name → workbook; throws when the bytes are not a workbook.
using WorkbookBytesReader = std::function<Workbook(const std::vector<uint8_t>& bytes, const std::string& name)>;

// The value of a cell of a loaded linked workbook (its master when merged;
// empty when there is no such cell); throws "#REF!" when no loaded workbook
// or no sheet answers the reference.
Value readLinkedCell(const Workbook& wb, const ExternalBookRef& ext, const std::string& sheet, int row, int col);
// The loaded sheet a reference names; throws "#REF!".
const Sheet& linkedSheet(const Workbook& wb, const ExternalBookRef& ext, const std::string& sheet);

// Loads every linked workbook from the first candidate path that opens,
// sets `externalLinks`, `externalBooks` and `externalMode` ("live") and
// recalculates. `parse` is the package reader (the layer above passes it).
std::vector<ExternalLink> reloadLinkedWorkbooks(Workbook& wb, const FileReader& read,
                                                const WorkbookBytesReader& parse);

// Points link `index` at a new path; the link becomes "unknown" and the
// workbook "pending" until it is reloaded.
void setLinkTarget(Workbook& wb, int index, const std::string& path);

// The link list completed with every workbook the formulas of the sheets name.
std::vector<ExternalLink> collectLinks(const std::vector<Sheet>& sheets, const std::vector<ExternalLink>& links);
// The link a reference belongs to, appended to the list when there is none.
ExternalLink& findOrAddLink(std::vector<ExternalLink>& links, const ExternalBookRef& ext);

// '[1]Rates'!C3 → 'C:\Data\[Book.xlsx]Rates'!C3 (after reading).
std::string linkedRefsToNames(std::string_view formula, const std::vector<ExternalLink>& links);
// The reverse, for writing: always quoted, numbered by findOrAddLink over a
// copy of the list.
std::string linkedRefsToNumbers(std::string_view formula, const std::vector<ExternalLink>& links);

}  // namespace ll
