// Reading an Excel package (.xlsx, .xlsm) into a Workbook.
//
// The reader is lenient: unknown parts and elements are ignored and missing
// optional parts take defaults. Only an unreadable archive (ZipError), a
// package without xl/workbook.xml or a malformed cell reference stop a read;
// those failures are thrown as ReadError / ZipError with a one-line message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

class ZipReader;

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the package. `name` is the display name (the file's base name);
// `path`, when known, becomes `sourcePath`. The bytes are copied into
// `sourceBytes`. Formulas are recalculated and `match` is set.
Workbook readWorkbook(std::span<const uint8_t> bytes, const std::string& name = "Workbook",
                      std::optional<std::string> path = {});
// As above, sharing the given bytes as `sourceBytes` instead of copying them.
Workbook readWorkbook(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name = "Workbook",
                      std::optional<std::string> path = {});

// Reads the file at `path` and names the workbook after its base name.
Workbook readWorkbookFile(const std::string& path);

// The text of a package entry by its exact path, or the path without a
// leading "/"; none when absent.
std::optional<std::string> readPartText(const ZipReader& zip, std::string_view path);

// Package paths: "/xl/./a/../b.xml" -> "xl/b.xml".
std::string normalizePartPath(std::string_view path);
// A workbook relationship target as a package path ("worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml"),
// relative to the folder of the workbook part.
std::string resolveWorkbookTarget(std::string_view target, std::string_view workbookPart = "xl/workbook.xml");
// The workbook part that the package relationships name (officeDocument),
// "xl/workbook.xml" when they name none that exists.
std::string workbookPartOf(const ZipReader& zip);
// The relationships part of a part: "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels".
std::string relationshipsPathOf(std::string_view partPath);

// The list validations of a worksheet part, scanned from its raw text.
std::vector<ListValidation> readListValidations(std::string_view sheetXml);

}  // namespace ll
