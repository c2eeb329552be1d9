// A small valid workbook package around one part supplied by the fuzzer, so
// that every part goes through the real reader the way a file's would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xlsx/reader.h"
#include "engine/xlsx/zip.h"

namespace ll::fuzz {

// The SpreadsheetML main namespace, used as the default namespace of the workbook, worksheet,
// shared-string, styles and external-link parts below.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The relationships namespace, bound to the prefix r so that every r:id attribute below resolves
// through the .rels part that sits beside its part.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts of a one-sheet workbook with a shared-string table, styles, a
// drawing holding one chart, and an external link; `replace` swaps one part
// (by path) for the fuzzer's bytes.
inline std::map<std::string, std::string> basePackage() {
  std::map<std::string, std::string> p;
  // Defaults cover every .rels and .xml part and each override names one part. When the fuzzer
  // swaps a part, its entry here stays, so the reader still meets a well-formed content-type
  // table.
  p["[Content_Types].xml"] =
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>)"
      R"(<Override PartName="/xl/charts/chart1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>)"
      R"(<Override PartName="/xl/externalLinks/externalLink1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"/>)"
      R"(</Types>)";
  // The package-level relationship that leads the reader to the workbook part; every other part is
  // reached from there.
  p["_rels/.rels"] =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)";
  // One sheet, Data, reached through workbook rId1. External reference rId4 is the [1] in the
  // sheet's formula, and the defined name Rate points at Data!$B$1, the styled number.
  p["xl/workbook.xml"] = std::string(R"(<workbook xmlns=")") + kMain + R"(" xmlns:r=")" + kRel + R"(">)" +
                         R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)"
                         R"(<externalReferences><externalReference r:id="rId4"/></externalReferences>)"
                         R"(<definedNames><definedName name="Rate">Data!$B$1</definedName></definedNames>)"
                         R"(</workbook>)";
  // Targets are relative to xl/. The ids here are their own set, separate from the sheet's and the
  // drawing's, which also use rId1.
  p["xl/_rels/workbook.xml.rels"] =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink" Target="externalLinks/externalLink1.xml"/>)"
      R"(</Relationships>)";
  // A1 is shared string 0 ("Name"). B1 uses cellXfs entry 1, which is format 164 ("0.0%"). C1's
  // formula touches text joining, the name Rate and the external cell [1]Other!A1. The rule's
  // dxfId 0 is the only dxf in the styles part, and the drawing is reached through the sheet's own
  // rId1.
  p["xl/worksheets/sheet1.xml"] =
      std::string(R"(<worksheet xmlns=")") + kMain + R"(" xmlns:r=")" + kRel + R"(">)" +
      R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>2.5</v></c>)"
      R"(<c r="C1"><f>A1&amp;B1*Rate+[1]Other!A1</f><v>0</v></c></row></sheetData>)"
      R"(<conditionalFormatting sqref="B1:B9"><cfRule type="cellIs" dxfId="0" priority="1" operator="greaterThan">)"
      R"(<formula>2</formula></cfRule></conditionalFormatting>)"
      R"(<drawing r:id="rId1"/></worksheet>)";
  // Relative to xl/worksheets/, so ../drawings/drawing1.xml lands on xl/drawings/drawing1.xml.
  p["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/>)"
      R"(</Relationships>)";
  // A single entry, so index 0 is the only valid shared-string index in the sheet.
  p["xl/sharedStrings.xml"] = std::string(R"(<sst xmlns=")") + kMain + R"(" count="1" uniqueCount="1">)" +
                              R"(<si><t>Name</t></si></sst>)";
  // Format 164 lies in the custom-format range. The two fills are none and gray125, the pair the
  // format reserves at the front. Only cellXfs entry 1 applies a number format.
  p["xl/styles.xml"] =
      std::string(R"(<styleSheet xmlns=")") + kMain + R"(">)" +
      R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="0.0%"/></numFmts>)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>)"
      R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/></cellXfs>)"
      R"(<dxfs count="1"><dxf><fill><patternFill><bgColor rgb="FFFF0000"/></patternFill></fill></dxf></dxfs>)"
      R"(</styleSheet>)";
  // One chart anchored from zero-based column 4, row 1 to column 9, row 15. Its c:chart r:id
  // resolves through the drawing's own rels part below.
  p["xl/drawings/drawing1.xml"] =
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>)"
      R"(<xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)"
      R"(<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>)"
      R"(<xdr:xfrm/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
      R"(<c:chart r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
  p["xl/drawings/_rels/drawing1.xml.rels"] =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="../charts/chart1.xml"/>)"
      R"(</Relationships>)";
  // A column bar chart with one series: categories from Data!A1:A3 and values from Data!B1:B3.
  p["xl/charts/chart1.xml"] =
      R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
      R"(<c:chart><c:plotArea><c:barChart><c:barDir val="col"/><c:ser><c:idx val="0"/><c:order val="0"/>)"
      R"(<c:cat><c:strRef><c:f>Data!$A$1:$A$3</c:f></c:strRef></c:cat><c:val><c:numRef><c:f>Data!$B$1:$B$3</c:f></c:numRef></c:val>)"
      R"(</c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>)";
  // The cached sheet Other holds 4 in A1, which is the value C1's [1]Other!A1 reads without the
  // other file.
  p["xl/externalLinks/externalLink1.xml"] =
      std::string(R"(<externalLink xmlns=")") + kMain + R"(" xmlns:r=")" + kRel + R"(">)" +
      R"(<externalBook r:id="rId1"><sheetNames><sheetName val="Other"/></sheetNames>)"
      R"(<sheetDataSet><sheetData sheetId="0"><row r="1"><cell r="A1"><v>4</v></cell></row></sheetData></sheetDataSet>)"
      R"(</externalBook></externalLink>)";
  // TargetMode External puts Other.xlsx outside the package, so no part of that name is expected
  // in the archive.
  p["xl/externalLinks/_rels/externalLink1.xml.rels"] =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath" Target="Other.xlsx" TargetMode="External"/>)"
      R"(</Relationships>)";
  return p;
}

// Builds the base parts with the part at path replaced by the fuzzer's bytes. A path that is not
// in the base is added as an extra part instead.
inline std::vector<uint8_t> packageWith(const std::string& path, std::string_view part) {
  auto parts = basePackage();
  // operator[] both overwrites an existing part and inserts a missing one.
  parts[path] = std::string(part);
  ZipWriter w;
  // The map is ordered by path, so parts go into the archive in byte order. "[Content_Types].xml"
  // ('[') comes before "_rels/.rels" ('_'), which comes before all the "xl/..." paths.
  for (const auto& [name, text] : parts) w.add(name, text, false);
  return w.finish();
}

// Reads a package; a refusal (an exception with its message) is an answer,
// not a fault. Faults are what the sanitizers and the fuzzer catch.
inline void readQuietly(const std::vector<uint8_t>& bytes) {
  // Only std::exception is swallowed. Anything else, and every memory fault, reaches the fuzzer.
  try {
    // The workbook is discarded: a read that ends, with a result or a refusal, is all that is
    // checked.
    Workbook wb = readWorkbook(std::span<const uint8_t>(bytes.data(), bytes.size()), "fuzz.xlsx");
    (void)wb;
  } catch (const std::exception&) {
  }
}

}  // namespace ll::fuzz
