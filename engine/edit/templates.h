// The built-in templates: three small recruiting workbooks built in code.
// Every name in them is invented.
#pragma once

#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

struct TemplateEntry {
  std::string id;
  std::string name;
  std::string blurb;
  std::string fileName;
  Workbook (*build)();  // a new, not yet recalculated workbook
};

const std::vector<TemplateEntry>& templateCatalog();

// The catalog entry with that id; null when there is none.
const TemplateEntry* findTemplate(const std::string& id);

// The template's workbook recalculated (when a recalculation is installed)
// and flagged dirty, ready to become the document.
Workbook newFromTemplate(const TemplateEntry& entry);

// The status shown after a template opens.
std::string templateStatus(const TemplateEntry& entry);

}  // namespace ll
