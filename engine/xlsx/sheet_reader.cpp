#include "engine/xlsx/sheet_reader.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "engine/model/address.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/shared_strings.h"
#include "engine/xlsx/sheet_cells.h"
#include "engine/xlsx/styles_reader.h"
#include "engine/xlsx/xml.h"
#include "engine/xlsx/zip.h"

namespace ll {

using Token = XmlScanner::Token;
using sheet_read::isXmlSpace;
using sheet_read::MasterBoard;
using sheet_read::SheetDataReader;
using xlsx_util::toInt;
using xlsx_util::toNumber;

namespace {

// The children of <worksheet>, besides the cell data, that the tree reader
// below looks at. Everything else (hyperlinks, protection, extensions, and
// whatever a hostile part piles up) stays in the package bytes and is not
// built into a tree.
bool readsTreeChild(std::string_view name) {
  static constexpr std::string_view kRead[] = {"sheetPr",
                                               "sheetViews",
                                               "sheetFormatPr",
                                               "cols",
                                               "mergeCells",
                                               "autoFilter",
                                               "conditionalFormatting",
                                               "dataValidations",
                                               "printOptions",
                                               "pageMargins",
                                               "pageSetup",
                                               "headerFooter",
                                               "extLst"};
  for (std::string_view k : kRead)
    if (k == name) return true;
  return false;
}

// The worksheet text outside the cell data, cut down to the children that
// readsTreeChild names, under the root's own start tag (its namespace
// declarations are what rules kept as written declare their prefixes by).
std::string treeChildren(std::string_view rest) {
  std::string out, rootName = "worksheet";
  XmlScanner sc(rest);
  int depth = 0;
  while (true) {
    Token tok = sc.next();
    if (tok == Token::End) break;
    if (tok == Token::EndTag) {
      --depth;
      continue;
    }
    if (tok != Token::StartTag) continue;
    if (depth == 0) {
      ++depth;
      std::string_view tag = rest.substr(sc.tagBegin(), sc.tagEnd() - sc.tagBegin());
      size_t nameEnd = tag.find_first_of(" \t\r\n/>", 1);
      rootName = std::string(tag.substr(1, nameEnd == std::string_view::npos ? std::string_view::npos : nameEnd - 1));
      out.assign(tag);
      if (out.size() >= 2 && out[out.size() - 2] == '/') out.erase(out.size() - 2, 1);  // <worksheet/>
      continue;
    }
    size_t begin = sc.tagBegin();
    bool keep = readsTreeChild(sc.name());
    if (!xml_text::skipElement(sc)) break;
    if (keep) out.append(rest.substr(begin, sc.tagEnd() - begin));
  }
  if (out.empty()) out = "<" + rootName + ">";
  out += "</" + rootName + ">";
  return out;
}

void readMerges(Sheet& sheet, XmlNode root) {
  long long covered = 0;
  for (XmlNode m : xmlChildren(xmlChild(root, "mergeCells"), "mergeCell")) {
    std::string ref = xmlAttrOr(m, "ref");
    size_t colon = ref.find(':');
    auto a = tryParseA1(std::string_view(ref).substr(0, colon));
    if (!a || a->row > kMaxRows || a->col > kMaxCols) continue;
    std::optional<CellRef> b;
    if (colon != std::string::npos) b = tryParseA1(std::string_view(ref).substr(colon + 1));
    if (!b || b->row > kMaxRows || b->col > kMaxCols) b = a;
    RangeRect rect{a->row, a->col, b->row, b->col};
    RangeRect n = rect.normalized();
    long long area = static_cast<long long>(n.r2 - n.r1 + 1) * (n.c2 - n.c1 + 1);
    if (covered + area > kMaxMergedCells) continue;
    covered += area;
    sheet.merges.push_back(rect);
    for (int r = n.r1; r <= n.r2; ++r)
      for (int c = n.c1; c <= n.c2; ++c) sheet.mergeMaster.set(r, c, MergeRef{a->row, a->col});
  }
}

// The print settings: paper, orientation and scaling (pageSetup with the
// sheet properties' fitToPage), margins, gridlines, header and footer.
void readPageSetup(Sheet& sheet, XmlNode root) {
  XmlNode setup = xmlChild(root, "pageSetup"), margins = xmlChild(root, "pageMargins"),
          options = xmlChild(root, "printOptions"), hf = xmlChild(root, "headerFooter");
  if (!setup && !margins && !options && !hf) return;
  PageSetup p;
  if (setup) {
    p.orientation = xmlAttrOr(setup, "orientation") == "landscape" ? "landscape" : "portrait";
    const int paper = toInt(xmlAttrOr(setup, "paperSize", "1")).value_or(1);
    p.size = paper == 1   ? "letter"
             : paper == 5 ? "legal"
             : paper == 9 ? "a4"
                          : "paper-" + std::to_string(paper);
  }
  const bool fitToPage =
      xlsx_util::isOneOrTrue(xmlAttrOr(xmlChild(xmlChild(root, "sheetPr"), "pageSetUpPr"), "fitToPage"));
  if (!fitToPage) {
    p.fit = "actual";
  } else {
    const int wide = setup ? toInt(xmlAttrOr(setup, "fitToWidth", "1")).value_or(1) : 1;
    const int tall = setup ? toInt(xmlAttrOr(setup, "fitToHeight", "1")).value_or(1) : 1;
    p.fit = wide == 1 && tall == 1 ? "page" : "width";
  }
  if (margins) {
    PageMargins& m = p.margins;
    for (auto [name, field] :
         {std::pair{"top", &m.top}, std::pair{"bottom", &m.bottom}, std::pair{"left", &m.left},
          std::pair{"right", &m.right}, std::pair{"header", &m.header}, std::pair{"footer", &m.footer}})
      if (auto v = toNumber(xmlAttrOr(margins, name)); v && *v >= 0) *field = *v;
  }
  p.printGridlines = xlsx_util::isOneOrTrue(xmlAttrOr(options, "gridLines"));
  if (hf) {
    p.header = xmlText(xmlChild(hf, "oddHeader"));
    p.footer = xmlText(xmlChild(hf, "oddFooter"));
  }
  sheet.pageSetup = std::make_shared<const PageSetup>(std::move(p));
}

// The rows of a sheet from a split on, read on the thread that inflated the
struct TailPart {
  explicit TailPart(WorksheetContext start) : context(std::move(start)) {}

  MasterBoard board;  // the first part's masters
  Sheet sheet;
  WorksheetContext context;
  std::vector<RowInfo*> unsized;
  std::unique_ptr<XmlScanner> sc;
  std::unique_ptr<SheetDataReader> reader;
  std::string rest;     // the part after </sheetData>
  bool failed = false;  // the scan stopped at a fault
  std::exception_ptr error;

  void read(std::string_view text, const std::vector<Value>& sharedStrings) {
    try {
      sc = std::make_unique<XmlScanner>(text);
      reader = std::make_unique<SheetDataReader>(*sc, sheet, sharedStrings, context);
      reader->holdPending();
      reader->borrowMasters(&board);
      reader->run(sheet.rows.mut(), unsized);
      failed = sc->failed();
      if (!failed) sc->takeRest(rest);
    } catch (...) {
      error = std::current_exception();
    }
  }
};

// Where the rows of a part held whole may be split between two threads: the
// first <row> start tag, right after another tag, past the middle of what
// is left to read; npos when too little is left to be worth it. The first
// part's reader confirms the place (SheetDataReader::endedBetweenRows).
size_t chooseRowSplit(std::string_view text, size_t handed) {
  constexpr size_t kLeastPart = 256 * 1024;
  if (handed > text.size() || text.size() - handed < 2 * kLeastPart) return std::string_view::npos;
  size_t at = handed + (text.size() - handed) / 2;
  while ((at = text.find("<row", at)) != std::string_view::npos) {
    size_t after = at + 4;
    if (after < text.size() && (isXmlSpace(text[after]) || text[after] == '>' || text[after] == '/')) {
      size_t k = at;
      while (k > handed && isXmlSpace(text[k - 1])) --k;
      if (k > handed && text[k - 1] == '>') return at;
    }
    at = after;
  }
  return std::string_view::npos;
}

// What readWorksheetFrom needs to finish a part read in two: the part, and
// the rows the second thread read past its split.
struct SplitRead {
  TailPart& tail;
  // Waits for the second part; where the text was split, npos when it was not.
  std::function<size_t()> wait;
  bool redo = false;  // set when the parts do not fit: read the part again whole
};

Sheet readWorksheetFrom(XmlScanner& sc, const std::vector<Value>& sharedStrings,
                        const std::vector<StylePatch>& dxfs, WorksheetContext* context,
                        SplitRead* split = nullptr) {
  WorksheetContext unused;
  Sheet sheet;
  sheet.viewMaxRow = sheet.viewMaxCol = 1;

  // Stream the cell data; the rest of the part, without it, goes to the tree
  // parser. Nothing is released before <sheetData>, so the window then holds
  // the part from its start.
  std::string rest;
  std::vector<RowInfo*> unsized;  // row records still without a height
  bool found = false;
  int depth = 0;
  while (true) {
    Token tok = sc.next();
    if (tok == Token::End) break;
    if (tok == Token::EndTag) {
      --depth;
      continue;
    }
    if (tok != Token::StartTag) continue;
    ++depth;
    if (depth == 2 && sc.name() == "sheetData") {
      found = true;
      rest.append(sc.window().substr(0, sc.tagBegin()));
      SheetDataReader reader(sc, sheet, sharedStrings, context ? *context : unused);
      if (split) {
        reader.holdPending();
        reader.postMasters(&split->tail.board);
      }
      reader.run(sheet.rows.mut(), unsized);
      if (split) {
        if (split->wait() != std::string_view::npos) {
          TailPart& tail = split->tail;
          if (!reader.endedBetweenRows() || (!tail.error && !tail.reader)) {
            split->redo = true;
            return sheet;
          }
          // An error past the split is the first one: everything before it was read.
          if (tail.error) std::rethrow_exception(tail.error);
          if (!reader.adoptTail(*tail.reader, tail.sheet, sheet.rows.mut(), tail.sheet.rows.mut())) {
            split->redo = true;
            return sheet;
          }
          unsized.insert(unsized.end(), tail.unsized.begin(), tail.unsized.end());
          // After a fault in the cell data the remainder is left out.
          if (!tail.failed) rest += tail.rest;
          break;
        }
        reader.resolveHeld();
      }
      // After a fault in the cell data the remainder is left out.
      if (!sc.failed()) sc.takeRest(rest);
      break;
    }
  }
  if (!found) {
    // A split before the cell data (or without any) cannot be read on from.
    if (split && split->wait() != std::string_view::npos) {
      split->redo = true;
      return sheet;
    }
    rest.assign(sc.window());
    sc.takeRest(rest);
  }

  pugi::xml_document doc;
  parseXml(doc, treeChildren(rest));
  XmlNode root = xmlRoot(doc);

  XmlNode format = xmlChild(root, "sheetFormatPr");
  sheet.baseColWidth = toNumber(xmlAttrOr(format, "baseColWidth"));
  if (auto width = toNumber(xmlAttrOr(format, "defaultColWidth")))
    sheet.defaultColWidth = *width;
  else
    sheet.defaultColWidth = sheet.baseColWidth ? defaultWidthFromBase(*sheet.baseColWidth) : 8.43;
  sheet.defaultRowHeight = toNumber(xmlAttrOr(format, "defaultRowHeight")).value_or(15);

  if (XmlNode tab = xmlChild(xmlChild(root, "sheetPr"), "tabColor")) {
    const ThemeColors theme = context && context->workbook ? context->workbook->theme : ThemeColors{};
    sheet.tabColor = resolveColor(tab, theme, std::nullopt);
  }
  if (XmlNode view = xmlChild(xmlChild(root, "sheetViews"), "sheetView")) {
    sheet.showGridLines = !xlsx_util::isZeroOrFalse(xmlAttrOr(view, "showGridLines"));
    sheet.zoom = toNumber(xmlAttrOr(view, "zoomScale")).value_or(100);
    if (XmlNode pane = xmlChild(view, "pane")) {
      std::string state = xmlAttrOr(pane, "state");
      if (state == "frozen" || state == "frozenSplit") {
        sheet.freezeRow = std::max(0, toInt(xmlAttrOr(pane, "ySplit")).value_or(0));
        sheet.freezeCol = std::max(0, toInt(xmlAttrOr(pane, "xSplit")).value_or(0));
      }
    }
  }

  for (XmlNode col : xmlChildren(xmlChild(root, "cols"), "col")) {
    ColumnSpan span;
    span.min = toInt(xmlAttrOr(col, "min")).value_or(1);
    span.max = toInt(xmlAttrOr(col, "max")).value_or(1);
    span.width = toNumber(xmlAttrOr(col, "width")).value_or(sheet.defaultColWidth);
    span.hidden = xlsx_util::isOneOrTrue(xmlAttrOr(col, "hidden"));
    if (auto style = xmlAttr(col, "style")) span.styleId = toInt(*style);
    for (pugi::xml_attribute a = col.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "min" || name == "max" || name == "width" || name == "hidden" || name == "style" ||
          name == "customWidth")
        continue;
      span.otherAttrs.emplace_back(a.name(), a.value());
    }
    sheet.columns.push_back(span);
  }

  // A record read twice keeps its node, perhaps with a height by now.
  for (RowInfo* info : unsized)
    if (std::isnan(info->height)) info->height = sheet.defaultRowHeight;

  readMerges(sheet, root);
  if (XmlNode af = xmlChild(root, "autoFilter"))
    if (auto ref = parseRangeText(xmlAttrOr(af, "ref"))) sheet.autoFilter = ref->normalized();
  readPageSetup(sheet, root);
  sheet.cf = readConditionalFormats(root, dxfs,
                                    context && context->workbook ? context->workbook->theme : ThemeColors{});
  sheet.validations = std::make_shared<std::vector<ListValidation>>(readListValidations(rest));
  return sheet;
}

}  // namespace

void ReadBudget::charge(uint64_t bytes) {
  if (used_.fetch_add(bytes, std::memory_order_relaxed) + bytes > limit_) throw ReadError(kTooLargeMessage);
}

Sheet readWorksheet(std::string_view xml, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context) {
  XmlScanner sc(xml);
  return readWorksheetFrom(sc, sharedStrings, dxfs, context);
}

Sheet readWorksheet(const XmlScanner::Source& source, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context) {
  XmlScanner sc(source);
  return readWorksheetFrom(sc, sharedStrings, dxfs, context);
}

namespace {

// The context both parts start from. The trees the shared formulas note go
// into the workbook's cache, made here so that neither thread replaces it.
WorksheetContext prepareTwoParts(WorksheetContext* context) {
  WorksheetContext start = context ? *context : WorksheetContext{};
  if (start.workbook && !start.workbook->parseCache)
    start.workbook->parseCache = std::make_shared<ParseCache>();
  return start;
}

// The parts did not fit together (a row in both, an odd place to split):
// the text is all here, read it again in one.
Sheet readAgainWhole(std::string_view xml, const WorksheetContext& start,
                     const std::vector<Value>& sharedStrings, const std::vector<StylePatch>& dxfs,
                     WorksheetContext* context) {
  if (context) *context = start;
  XmlScanner whole(xml);
  return readWorksheetFrom(whole, sharedStrings, dxfs, context);
}

}  // namespace

Sheet readWorksheet(const ZipReader& zip, const ZipEntryInfo& entry, const std::vector<Value>& sharedStrings,
                    const std::vector<StylePatch>& dxfs, WorksheetContext* context) {
  auto readInPlace = [&] {
    return parseEntry(zip, entry, [&](const XmlScanner::Source& in) {
      return readWorksheet(in, sharedStrings, dxfs, context);
    });
  };
  if (!ZipEntryWhole::available() || entry.uncompressedSize < kReadAheadFrom) return readInPlace();

  WorksheetContext start = prepareTwoParts(context);
  TailPart tail(start);  // outlives the thread, which the stream below waits for
  std::optional<ZipEntryWhole> in;
  try {
    in.emplace(zip.open(entry), entry.uncompressedSize, chooseRowSplit,
               [&](std::string_view text, size_t at) { tail.read(text.substr(at), sharedStrings); });
  } catch (const std::system_error&) {
    return readInPlace();  // no thread to be had
  } catch (const std::bad_alloc&) {
    return readInPlace();
  }
  SplitRead split{tail, [&] {
                    in->finish();
                    return in->splitAt();
                  }};
  Sheet sheet = parseStream(*in, [&](const XmlScanner::Source& source) {
    XmlScanner sc(source);
    return readWorksheetFrom(sc, sharedStrings, dxfs, context, &split);
  });
  if (!split.redo) return sheet;
  return readAgainWhole(in->text(), start, sharedStrings, dxfs, context);
}

Sheet readWorksheetInTwo(std::string_view xml, size_t at, bool tailFirst,
                         const std::vector<Value>& sharedStrings, const std::vector<StylePatch>& dxfs,
                         WorksheetContext* context, bool* readAgain) {
  at = std::min(at, xml.size());
  WorksheetContext start = prepareTwoParts(context);
  TailPart tail(start);
  if (tailFirst) tail.read(xml.substr(at), sharedStrings);
  SplitRead split{tail, [&] {
                    if (!tailFirst) tail.read(xml.substr(at), sharedStrings);
                    return at;
                  }};
  size_t pos = 0;
  XmlScanner sc([&](char* out, size_t max) {
    size_t n = std::min(max, at - pos);
    std::memcpy(out, xml.data() + pos, n);
    pos += n;
    return n;
  });
  Sheet sheet = readWorksheetFrom(sc, sharedStrings, dxfs, context, &split);
  if (readAgain) *readAgain = split.redo;
  if (!split.redo) return sheet;
  return readAgainWhole(xml, start, sharedStrings, dxfs, context);
}

}  // namespace ll
