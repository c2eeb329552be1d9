#include "engine/xlsx/writer_links.h"

#include "engine/formula/links.h"
#include "engine/xlsx/writer.h"

namespace ll {

std::string formulaForPackage(const std::string& formula, const std::vector<ExternalLink>& links) {
  return linkedRefsToNumbers(formula, links);
}

std::vector<ExternalLink> linksForSave(const Workbook& wb) {
  return collectLinks(wb.sheets, wb.externalLinks.value_or(std::vector<ExternalLink>{}));
}

}  // namespace ll
