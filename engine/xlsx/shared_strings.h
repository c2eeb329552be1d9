// The shared-string table, and the text of string elements, which the cell
// data reads too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/value.h"
#include "engine/xlsx/xml_scanner.h"

namespace ll {

// One text value per <si> of xl/sharedStrings.xml, rich text flattened.
std::vector<Value> readSharedStrings(std::string_view xml);
// `partBytes`, the part's size when known (else 0), bounds the room made
// ahead for the table.
std::vector<Value> readSharedStrings(const XmlScanner::Source& source, uint64_t partBytes = 0);

namespace xml_text {

// Consumes the rest of the element whose start tag was just read; false
// when the text ended first.
bool skipElement(XmlScanner& sc);
// The text of a string element (<si>, <is>) whose start tag was just read:
// the text of every <t> inside it, plus text directly under the element.
void collectRichText(XmlScanner& sc, std::string& out);
// collectRichText that also rebuilds the element's runs as XML (the
// attributes a run's properties carry), so a rich inline string can be
// written back; `rich` tells whether it had runs.
void collectRichInline(XmlScanner& sc, std::string& out, std::string& xml, bool* rich);
// The plain text content of the element whose start tag was just read.
void collectText(XmlScanner& sc, std::string& out);

}  // namespace xml_text

}  // namespace ll
