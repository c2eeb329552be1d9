// The sheet list of a package: the `sheet` elements of xl/workbook.xml with
// the worksheet parts their relationships point to.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ll {

class ZipReader;
struct ChangeMap;

struct PackageSheet {
  std::string name;
  std::string relId;
  std::string part;     // resolved package path; empty when the relationship is missing
  bool exists = false;  // the part is in the archive
  int sheetId = 0;
  size_t position = 0;  // among all sheet elements
  std::string tag;      // the element's text as written
};

struct PackageSheets {
  std::vector<PackageSheet> sheets;
  std::map<std::string, std::string> rels;  // relationship id -> target as written
};

// `workbookPart`: where the workbook part is; relationship targets are
// relative to its folder.
PackageSheets readPackageSheets(const ZipReader& zip, const std::string& workbookXml, const std::string& relsXml,
                                const std::string& workbookPart = "xl/workbook.xml");

}  // namespace ll
