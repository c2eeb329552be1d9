/*
 * Turns formulas from the model's form into the package's form. References into a deleted sheet
 * first collapse to the bare #REF! error; then, when links exist, references to other workbooks
 * are rewritten by link number. `linksForSave` builds that link list from the sheets and any
 * stored links.
 */
#include "engine/xlsx/writer_links.h"

#include <algorithm>

#include "engine/formula/links.h"
#include "engine/formula/parser.h"
#include "engine/xlsx/writer.h"

namespace ll {

std::string formulaForPackage(const std::string& formula, const std::vector<ExternalLink>& links) {
  std::string f = refErrorsForPackage(formula);
  return links.empty() ? f : linkedRefsToNumbers(f, links);
}

std::string refErrorsForPackage(std::string_view f) {
  // Without a '#' there is nothing to rewrite, so the text is copied unchanged.
  if (f.find('#') == std::string_view::npos) return std::string(f);
  std::string out;
  out.reserve(f.size());
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '"' || c == '\'') {  // strings and quoted sheet names are copied whole
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == c) {
          if (j + 1 < f.size() && f[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // An unterminated quote copies everything to the end of the formula.
      j = std::min(f.size(), j + 1);
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    // The match ignores case, and refErrorTailEnd consumes the reference after it, so
    // "#ref!$A$1:B2" becomes "#REF!".
    if (c == '#' && f.size() - i >= 5 && toUpper(std::string(f.substr(i, 5))) == "#REF!") {
      out += "#REF!";
      size_t k = refErrorTailEnd(f, i + 5);
      i = k;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::vector<ExternalLink> linksForSave(const Workbook& wb) {
  return collectLinks(wb.sheets, wb.externalLinks.value_or(std::vector<ExternalLink>{}));
}

}  // namespace ll
