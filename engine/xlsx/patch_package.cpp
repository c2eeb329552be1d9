// Saving a workbook read from a package by patching the package: only what
// the dirty marks name is rewritten, as text edits on the XML, and every
// other entry is copied byte for byte.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include <pugixml.hpp>

#include "engine/model/address.h"
#include "engine/xlsx/chart_writer.h"
#include "engine/xlsx/conditional_writer.h"
#include "engine/xlsx/package_sheets.h"
#include "engine/xlsx/package_text.h"
#include "engine/xlsx/patch_references.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/writer_links.h"
#include "engine/xlsx/xml.h"
#include "engine/xlsx/zip.h"

namespace ll {

using xmltext::Element;
using xmltext::findElement;

namespace {

// The sequence the stylesheet root's children must keep; appendStyles and appendDxfs pass it to
// insertionPoint when a list they add to is missing.
const std::vector<std::string_view> kStylesOrder = {"numFmts", "fonts",  "fills",       "borders",
                                                    "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                                                    "tableStyles", "colors", "extLst"};

// The half-open range [a, b) of s; startTag is the element's start tag, from '<' through '>'.
std::string sub(const std::string& s, size_t a, size_t b) { return s.substr(a, b - a); }
std::string startTag(const std::string& s, const Element& e) { return sub(s, e.start, e.tagEnd); }

// Case-insensitive substring test: both sides are lower-cased first.
bool containsI(const std::string& hay, const std::string& needle) {
  return toLower(hay).find(toLower(needle)) != std::string::npos;
}

// Elements written into a part whose root uses a prefix for the main
// namespace need the namespace declared on them.
std::string nsAttrFor(const std::string& xml) {
  // Returns the main-namespace declaration to add to inserted unprefixed elements. It returns
  // nothing when the root has no prefix or also declares that namespace as its default. Under a
  // root such as x:worksheet declaring only xmlns:x, an unprefixed cols element would otherwise
  // fall outside the main namespace.
  auto root = xmltext::rootElement(xml);
  if (!root || root->qname.find(':') == std::string::npos) return {};
  std::string tag = startTag(xml, *root);
  if (auto def = xmltext::attr(tag, "xmlns"); def && *def == kNsMain) return {};
  return std::string(" xmlns=\"") + kNsMain + "\"";
}

// Adds the namespace attribute to the start tag of every top-level element of
// a fragment.
std::string withNs(const std::string& fragment, const std::string& nsAttr) {
  // Depth counts opening and closing tags, so only elements at depth 0 get the attribute, placed
  // right after their name. <c r="A1"><v>1</v></c> becomes <c xmlns="..." r="A1"><v>1</v></c>, and
  // the v inside inherits the default namespace from it. Text between tags is copied unchanged.
  if (nsAttr.empty() || fragment.empty()) return fragment;
  std::string out;
  size_t pos = 0;
  int depth = 0;
  while (pos < fragment.size()) {
    size_t lt = fragment.find('<', pos);
    if (lt == std::string::npos) break;
    size_t te = xmltext::tagEndAt(fragment, lt);
    bool closing = fragment[lt + 1] == '/';
    bool selfClosing = te >= 2 && fragment[te - 2] == '/';
    out += fragment.substr(pos, lt - pos);
    if (!closing && depth == 0) {
      size_t n = lt + 1;
      while (n < te && fragment[n] != ' ' && fragment[n] != '>' && fragment[n] != '/') ++n;
      out += fragment.substr(lt, n - lt) + nsAttr + fragment.substr(n, te - n);
    } else {
      out += fragment.substr(lt, te - lt);
    }
    if (closing) --depth;
    else if (!selfClosing) ++depth;
    pos = te;
  }
  out += fragment.substr(pos);
  return out;
}

// Replaces the root's child `name` by `text` (removing it when `text` is
// empty), or inserts `text` at its schema position.
void replaceTopLevel(std::string& xml, std::string_view name, const std::string& text,
                     const std::vector<std::string_view>& order, const std::string& nsAttr) {
  // Only the first child with that local name is replaced. An empty text passes through withNs
  // unchanged, so an existing child is removed and a missing one is not added.
  for (const Element& ch : xmltext::topLevelChildren(xml)) {
    if (xmltext::localOf(ch.qname) == name) {
      xml.replace(ch.start, ch.end - ch.start, withNs(text, nsAttr));
      return;
    }
  }
  if (text.empty()) return;
  xml.insert(xmltext::insertionPoint(xml, order, name), withNs(text, nsAttr));
}

// Only the spellings "1" and "true" count; anything else, including an empty string, reads as
// false.
bool xlsxIsTrue(const std::string& v) { return v == "1" || v == "true"; }

// None when the attribute is absent, or when std::stoi throws for text without a leading number or
// out of int range. Leading digits are enough, so "12abc" reads as 12.
std::optional<int> intAttr(const std::string& tag, std::string_view name) {
  auto v = xmltext::attr(tag, name);
  if (!v) return std::nullopt;
  try {
    return std::stoi(*v);
  } catch (...) {
    return std::nullopt;
  }
}

// ---- macros ----

void stripMacros(const ZipReader& zip, ChangeMap& changes) {
  // Any entry whose name contains vbaProject, in any case, is removed, together with the
  // content-type overrides and workbook relationships whose text mentions it. The macro-enabled
  // workbook content type is replaced by the plain one. Parts are put back only when their text
  // changed, so a package without macros is left as it was.
  for (const ZipEntryInfo& e : zip.entries())
    if (containsI(e.name, "vbaProject")) changes.remove(e.name);
  if (zip.find("[Content_Types].xml")) {
    std::string types = zip.read("[Content_Types].xml");
    std::string out = types;
    size_t pos = 0;
    while (auto el = findElement(out, "Override", pos)) {
      std::string text = sub(out, el->start, el->end);
      if (containsI(text, "vbaProject")) {
        // After the erase the next element starts where this one did, so the search resumes at the
        // same offset.
        out.erase(el->start, el->end - el->start);
        pos = el->start;
      } else {
        pos = el->end;
      }
    }
    const std::string macroWb = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    // Each pass finds the first remaining occurrence; the replacement does not contain the macro
    // type, so the loop ends once all are replaced.
    for (size_t at; (at = out.find(macroWb)) != std::string::npos;) out.replace(at, macroWb.size(), kCtWorkbook);
    if (out != types) changes.put("[Content_Types].xml", out);
  }
  const std::string relsPath = relationshipsPathOf(workbookPartOf(zip));
  if (zip.find(relsPath)) {
    std::string rels = zip.read(relsPath);
    std::string out = rels;
    size_t pos = 0;
    while (auto el = findElement(out, "Relationship", pos)) {
      if (containsI(sub(out, el->start, el->end), "vbaProject")) {
        out.erase(el->start, el->end - el->start);
        pos = el->start;
      } else {
        pos = el->end;
      }
    }
    if (out != rels) changes.put(relsPath, out);
  }
}

// ---- relationships and content types ----

struct PartRelation {
  std::string id, type, target;  // target resolved to a package path unless external
  // Set when TargetMode reads "external" in any case; such a target is kept as written rather than
  // resolved.
  bool external = false;
};

// The relationships of the part `owner`, given its relationships part.
std::vector<PartRelation> partRelations(const std::string& rels, const std::string& owner) {
  // Each target has its backslashes turned to slashes. An external one is kept, one starting with
  // '/' is taken from the package root, and any other is joined to the owner's folder. For owner
  // xl/worksheets/sheet1.xml and target ../drawings/drawing1.xml, the joined path
  // xl/worksheets/../drawings/drawing1.xml goes through normalizePartPath. For the package's own
  // relationships the owner is empty and the target is used as it is.
  std::vector<PartRelation> out;
  const size_t slash = owner.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : owner.substr(0, slash);
  size_t pos = 0;
  while (auto el = findElement(rels, "Relationship", pos)) {
    std::string tag = startTag(rels, *el);
    PartRelation r;
    r.id = xmltext::attr(tag, "Id").value_or("");
    r.type = xmltext::attr(tag, "Type").value_or("");
    std::string target = xmltext::attr(tag, "Target").value_or("");
    std::replace(target.begin(), target.end(), '\\', '/');
    r.external = toLower(xmltext::attr(tag, "TargetMode").value_or("")) == "external";
    if (r.external) r.target = target;
    else if (!target.empty() && target[0] == '/') r.target = normalizePartPath(target.substr(1));
    else r.target = normalizePartPath(folder.empty() ? target : folder + "/" + target);
    out.push_back(std::move(r));
    pos = el->end;
  }
  return out;
}

// The Target, as written and unresolved, of the first relationship whose Type ends with
// typeSuffix; empty when none matches. Matching the end means "/styles" finds the styles
// relationship but not a type that continues past that word.
std::string relTargetOfType(const std::string& rels, const std::string& typeSuffix) {
  size_t pos = 0;
  while (auto el = findElement(rels, "Relationship", pos)) {
    std::string tag = startTag(rels, *el);
    auto type = xmltext::attr(tag, "Type");
    if (type && type->size() >= typeSuffix.size() &&
        type->compare(type->size() - typeSuffix.size(), typeSuffix.size(), typeSuffix) == 0)
      return xmltext::attr(tag, "Target").value_or("");
    pos = el->end;
  }
  return {};
}

// The largest n among Ids of the form rId<n>, 0 when there is none, so callers take best + 1 for a
// new Id. With rId1, rId7 and rIdX the result is 7: stoi throws on "X" and that Id is ignored.
int highestRelNumber(const std::string& rels) {
  int best = 0;
  size_t pos = 0;
  while (auto el = findElement(rels, "Relationship", pos)) {
    auto id = xmltext::attr(startTag(rels, *el), "Id");
    if (id && id->size() > 3 && id->compare(0, 3, "rId") == 0) {
      try {
        best = std::max(best, std::stoi(id->substr(3)));
      } catch (...) {
      }
    }
    pos = el->end;
  }
  return best;
}

// match sees only the start tag. After an erase the scan resumes at the same offset, where the
// next relationship now begins. The result tells whether anything was removed, so callers store
// the part only then.
bool removeRelationships(std::string& rels, const std::function<bool(const std::string& tag)>& match) {
  bool changed = false;
  size_t pos = 0;
  while (auto el = findElement(rels, "Relationship", pos)) {
    if (match(startTag(rels, *el))) {
      rels.erase(el->start, el->end - el->start);
      pos = el->start;
      changed = true;
    } else {
      pos = el->end;
    }
  }
  return changed;
}

// PartName is compared case-insensitively with partName, which callers pass with its leading '/';
// every matching Override goes.
bool removeOverride(std::string& types, const std::string& partName) {
  bool changed = false;
  size_t pos = 0;
  while (auto el = findElement(types, "Override", pos)) {
    auto pn = xmltext::attr(startTag(types, *el), "PartName");
    if (pn && toLower(*pn) == toLower(partName)) {
      types.erase(el->start, el->end - el->start);
      pos = el->start;
      changed = true;
    } else {
      pos = el->end;
    }
  }
  return changed;
}

// Inserts just before the last occurrence of closeTag; when the tag is not there the text is left
// unchanged.
void insertBeforeClose(std::string& xml, const std::string& closeTag, const std::string& text) {
  size_t at = xml.rfind(closeTag);
  if (at != std::string::npos) xml.insert(at, text);
}

// ---- shared strings ----

void flattenInto(pugi::xml_node n, std::string& out) {
  // Collects the text of the t elements below n, through any wrapping elements. Text nodes count
  // only when their parent is a t element, and a t element's text is taken whole through
  // xmlRawText.
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      if (n.parent() && localName(n) == "t") out += c.value();
    } else if (c.type() == pugi::node_element) {
      if (localName(c) == "t") out += xmlRawText(c);
      else flattenInto(c, out);
    }
  }
}

// Position k in the result is shared-string index k, the order of the si elements. A well-formed
// part is read through pugixml, joining the direct text of each si with its t elements and the t
// elements of its runs.
std::vector<std::string> readSharedStrings(const std::string& xml) {
  std::vector<std::string> out;
  pugi::xml_document doc;
  if (parseXml(doc, xml)) {
    for (pugi::xml_node si : xmlChildren(xmlRoot(doc), "si")) {
      std::string s;
      for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata) s += c.value();
        else if (c.type() == pugi::node_element) {
          if (localName(c) == "t") s += xmlRawText(c);
          else flattenInto(c, s);
        }
      }
      out.push_back(std::move(s));
    }
    return out;
  }
  // Not well-formed: take each <si>…</si> by pattern.
  size_t pos = 0;
  // The fallback keeps the text outside tags of each si, dropping everything from '<' to '>', then
  // decodes entities as the reader does. A self-closing si gives an empty string, so the indexes
  // stay aligned.
  while (auto el = findElement(xml, "si", pos)) {
    std::string inner = el->selfClosing ? "" : sub(xml, el->tagEnd, el->closeStart);
    std::string text;
    bool inTag = false;
    for (char c : inner) {
      if (c == '<') inTag = true;
      else if (c == '>') inTag = false;
      else if (!inTag) text += c;
    }
    out.push_back(xmltext::decodeEntities(text));
    pos = el->end;
  }
  return out;
}

// ---- worksheet cells ----

struct RowEl {
  Element el;
  // The row number from the r attribute; 0 when it is absent or not a number.
  int r = 0;
};

// The next <row> element at or after `from`, before `to`.
std::optional<RowEl> nextRow(const std::string& xml, size_t from, size_t to) {
  auto el = findElement(xml, "row", from, to);
  if (!el) return std::nullopt;
  int r = intAttr(startTag(xml, *el), "r").value_or(0);
  return RowEl{std::move(*el), r};
}

std::vector<RowEl> rowElements(const std::string& xml, size_t from, size_t to) {
  std::vector<RowEl> rows;
  // Each search resumes at the previous row's end, so rows are listed once each and in document
  // order.
  for (size_t pos = from; auto r = nextRow(xml, pos, to); pos = r->el.end) rows.push_back(std::move(*r));
  return rows;
}

// A stretch [from, to) of a text and what replaces it.
struct Splice {
  size_t from = 0, to = 0;
  std::string text;
};

// Applies `splices` (ascending, not overlapping) to `s` in place: each
// stretch between them moves once, to where it ends up, so a large part
// edited in a few places is not copied whole.
void applySplices(std::string& s, const std::vector<Splice>& splices) {
  // Worked example: s = "abcdefgh", splices {1,3,"XYZW"} and {5,6,""}. offset = [0, 2, 1] and the
  // new size is 9. The stretch "de" (3..5) moves right by 2 and "gh" (6..8) by 1. Both move right,
  // so "gh" goes first, then "de" into 5..6 where "f" and "g" stood. The texts then go to 1 and 7,
  // giving "aXYZWdegh". The text before the first splice never moves.
  if (splices.empty()) return;
  const size_t n = splices.size(), oldSize = s.size();
  // offset[k]: how far the stretch after splice k-1 (before splice k) moves.
  std::vector<long long> offset(n + 1, 0);
  for (size_t k = 0; k < n; ++k)
    offset[k + 1] = offset[k] + static_cast<long long>(splices[k].text.size()) -
                    static_cast<long long>(splices[k].to - splices[k].from);
  // offset[n] is the total change in length, 1 in the example above.
  const size_t newSize = static_cast<size_t>(static_cast<long long>(oldSize) + offset[n]);
  // Grow before moving so stretches moving right have room; shrinking waits until the end so no
  // stretch is cut off before it moves.
  if (newSize > oldSize) s.resize(newSize);
  char* d = s.data();
  auto stretch = [&](size_t k, size_t& from, size_t& len) {
    from = splices[k - 1].to;
    len = (k < n ? splices[k].from : oldSize) - from;
  };
  // Stretches moving towards the start go first, in order; then those
  // moving towards the end, from the last: none overwrites one not yet moved.
  for (size_t k = 1; k <= n; ++k)
    if (offset[k] < 0) {
      size_t from, len;
      stretch(k, from, len);
      std::memmove(d + from + offset[k], d + from, len);
    }
  for (size_t k = n; k >= 1; --k)
    if (offset[k] > 0) {
      size_t from, len;
      stretch(k, from, len);
      std::memmove(d + from + offset[k], d + from, len);
    }
  // The replacement texts go last, into the gaps the moves left: splice k lands at its old start
  // plus the shift of everything before it.
  for (size_t k = 0; k < n; ++k)
    std::memcpy(d + splices[k].from + offset[k], splices[k].text.data(), splices[k].text.size());
  if (newSize < oldSize) s.resize(newSize);
}

using CellEdits = std::map<int, std::map<int, std::optional<std::string>>>;  // row -> col -> new XML

// sharedMastersReplaced holds the si values of replaced cells whose f was the master of a shared
// formula, so their dependants can be rewritten.
struct CellPassResult {
  bool formulasChanged = false;
  std::set<std::string> sharedMastersReplaced;  // si values
};

bool hasFormulaElement(const std::string& xml, size_t from, size_t to) {
  return findElement(xml, "f", from, to).has_value();
}

// The formula of a cell element as written (none without one; shared
// dependants have an empty text).
std::optional<std::string> formulaOf(const std::string& xml, size_t from, size_t to) {
  // Distinguishes a cell with no f (none) from a shared dependant's self-closing f (an empty
  // string); formulas compare as written text.
  auto f = findElement(xml, "f", from, to);
  if (!f) return std::nullopt;
  return f->selfClosing ? std::string() : xml.substr(f->tagEnd, f->closeStart - f->tagEnd);
}

// Applies cell replacements to the row element `row`; returns its new text.
std::string patchRow(const std::string& xml, const RowEl& row, const std::map<int, std::optional<std::string>>& edits,
                     const std::string& nsAttr, CellPassResult& res) {
  // A self-closing row has no cells to replace: removals are dropped and new cells are appended in
  // column order inside an opened row, so <row r="4"/> becomes <row r="4"> plus the cells plus
  // </row>. With nothing to add the row is copied as it was. The last '/' of the start tag is that
  // of its "/>".
  std::string tag = startTag(xml, row.el);
  if (row.el.selfClosing) {
    std::string cells;
    for (const auto& [col, x] : edits)
      if (x) cells += withNs(*x, nsAttr);
    if (cells.empty()) return sub(xml, row.el.start, row.el.end);
    size_t slash = tag.rfind('/');
    return tag.substr(0, slash) + tag.substr(slash + 1) + cells + "</" + row.el.qname + ">";
  }
  struct CellEl {
    Element el;
    int col = 0;
  };
  // Cells are listed with the column parsed from their r attribute. A cell without a readable r
  // gets column 0, which no edit names and before which no new cell is placed.
  std::vector<CellEl> cells;
  std::set<int> present;
  size_t pos = row.el.tagEnd;
  while (auto c = findElement(xml, "c", pos, row.el.closeStart)) {
    int col = 0;
    if (auto r = xmltext::attr(startTag(xml, *c), "r"))
      if (auto key = parseCellKey(*r)) col = key->second;
    cells.push_back({*c, col});
    if (col) present.insert(col);
    pos = c->end;
  }
  std::string out = tag;
  pos = row.el.tagEnd;
  auto it = edits.begin();
  // Writes, in column order, the edited cells the row lacks whose column lies before beforeCol
  // (all remaining ones for 0). The iterator is shared across calls, so each is written once. A
  // new cell whose text contains "<f>" marks formulas as changed.
  auto emitNew = [&](int beforeCol) {
    for (; it != edits.end() && (beforeCol == 0 || it->first < beforeCol); ++it) {
      if (present.count(it->first)) continue;
      if (it->second) {
        out += withNs(*it->second, nsAttr);
        if (it->second->find("<f>") != std::string::npos) res.formulasChanged = true;
      }
    }
  };
  // For each existing cell, the text before it is copied and the new cells that sort before it are
  // written. Then comes the edited text or, with no edit, the cell as written. An edit of none
  // drops the cell.
  for (const CellEl& c : cells) {
    out += sub(xml, pos, c.el.start);
    if (c.col) emitNew(c.col);
    auto e = c.col ? edits.find(c.col) : edits.end();
    if (e != edits.end()) {
      std::optional<std::string> oldF, newF;
      if (!c.el.selfClosing) oldF = formulaOf(xml, c.el.tagEnd, c.el.closeStart);
      if (oldF) {
        auto f = findElement(xml, "f", c.el.tagEnd, c.el.closeStart);
        std::string ftag = startTag(xml, *f);
        // A replaced cell whose f is a shared master (t="shared" with a ref) is recorded by its
        // si.
        if (xmltext::attr(ftag, "t") == "shared" && xmltext::attr(ftag, "ref"))
          res.sharedMastersReplaced.insert(xmltext::attr(ftag, "si").value_or(""));
      }
      if (e->second) {
        out += withNs(*e->second, nsAttr);
        newF = formulaOf(*e->second, 0, e->second->size());
      }
      // The optionals compare presence and text. A value-only edit of a cell without a formula
      // leaves both empty and changes nothing, while removing a formula cell differs from its old
      // formula.
      if (oldF != newF) res.formulasChanged = true;
    } else {
      out += sub(xml, c.el.start, c.el.end);
    }
    pos = c.el.end;
  }
  // New cells past the last existing one, then the rest of the row through its closing tag.
  emitNew(0);
  out += sub(xml, pos, row.el.end);
  return out;
}

// There are three cases. A part without sheetData gets one at its schema position holding only the
// new rows, and a self-closing sheetData is opened around them. Otherwise the edits become
// splices. Rows whose edits are all removals produce no text, so nothing is written for them.
CellPassResult applyCellEdits(std::string& xml, const CellEdits& edits, const std::string& nsAttr) {
  CellPassResult res;
  if (edits.empty()) return res;
  // withNs is applied to the whole row only, so the cells inside inherit the default namespace
  // from the row element.
  auto newRow = [&](int r, const std::map<int, std::optional<std::string>>& cells) {
    std::string body;
    for (const auto& [col, x] : cells)
      if (x) {
        body += *x;
        if (x->find("<f>") != std::string::npos) res.formulasChanged = true;
      }
    return body.empty() ? std::string() : withNs("<row r=\"" + std::to_string(r) + "\">" + body + "</row>", nsAttr);
  };
  auto sd = findElement(xml, "sheetData");
  if (!sd) {
    std::string rows;
    for (const auto& [r, cells] : edits) rows += newRow(r, cells);
    if (!rows.empty()) {
      std::string text = "<sheetData>" + rows + "</sheetData>";
      xml.insert(xmltext::insertionPoint(xml, xmltext::worksheetOrder(), "sheetData"), withNs(text, nsAttr));
    }
    return res;
  }
  if (sd->selfClosing) {
    std::string rows;
    for (const auto& [r, cells] : edits) rows += newRow(r, cells);
    std::string tag = startTag(xml, *sd);
    size_t slash = tag.rfind('/');
    xml.replace(sd->start, sd->end - sd->start,
                tag.substr(0, slash) + tag.substr(slash + 1) + rows + "</" + sd->qname + ">");
    return res;
  }
  // The rows edited that the part holds; the others are new rows.
  std::set<int> present;
  // Which edited rows the part already has; the rest are new. A row number written twice is
  // counted once.
  for (size_t pos = sd->tagEnd; auto r = nextRow(xml, pos, sd->closeStart); pos = r->el.end)
    if (edits.count(r->r)) present.insert(r->r);

  // The edits as splices of the text, in order: new rows go before the
  // first row past them, or at the end of the cell data.
  std::vector<Splice> splices;
  auto it = edits.begin();
  // New rows with numbers below beforeRow (all remaining for 0), in order, from an iterator shared
  // across calls so each is written once.
  auto newRowsBefore = [&](int beforeRow) {
    std::string text;
    for (; it != edits.end() && (beforeRow == 0 || it->first < beforeRow); ++it)
      if (!present.count(it->first)) text += newRow(it->first, it->second);
    return text;
  };
  std::set<int> patched;
  for (size_t pos = sd->tagEnd; auto r = nextRow(xml, pos, sd->closeStart); pos = r->el.end) {
    // Each existing row yields a splice at its start holding the new rows that sort before it,
    // widened to cover the row when it has edits. patched keeps a row number that occurs twice
    // from being patched twice: only the first occurrence gets the edits.
    Splice sp{r->el.start, r->el.start, newRowsBefore(r->r)};
    auto e = edits.find(r->r);
    if (e != edits.end() && !patched.count(r->r)) {
      sp.text += patchRow(xml, *r, e->second, nsAttr, res);
      sp.to = r->el.end;
      patched.insert(r->r);
    }
    if (sp.to != sp.from || !sp.text.empty()) splices.push_back(std::move(sp));
    // Every edit placed: the rows after this one stay as they are.
    if (it == edits.end() && patched.size() == present.size()) break;
  }
  // New rows past the last row go before sheetData's closing tag. That offset lies after every
  // row's, so the splices stay ascending as applySplices needs.
  if (std::string tail = newRowsBefore(0); !tail.empty())
    splices.push_back(Splice{sd->closeStart, sd->closeStart, std::move(tail)});
  applySplices(xml, splices);
  return res;
}

// Cells that take part in the shared formulas `si` (their text is the
// master's, so they must be written out once the master is rewritten).
std::vector<std::pair<int, int>> sharedFormulaCells(const std::string& xml, const std::set<std::string>& si) {
  std::vector<std::pair<int, int>> out;
  auto sd = findElement(xml, "sheetData");
  if (!sd || sd->selfClosing) return out;
  size_t pos = sd->tagEnd;
  // Every c with a shared f whose si is in the set is listed by its r; cells without a readable r
  // are left out.
  while (auto c = findElement(xml, "c", pos, sd->closeStart)) {
    if (!c->selfClosing) {
      if (auto f = findElement(xml, "f", c->tagEnd, c->closeStart)) {
        std::string ftag = startTag(xml, *f);
        if (xmltext::attr(ftag, "t") == "shared" && si.count(xmltext::attr(ftag, "si").value_or("\x01")))
          if (auto r = xmltext::attr(startTag(xml, *c), "r"))
            if (auto key = parseCellKey(*r)) out.push_back(*key);
      }
    }
    pos = c->end;
  }
  return out;
}

std::optional<std::string> cellXml(const Sheet& sheet, int row, int col, const SharedIndex& shared,
                                   const std::vector<ExternalLink>& links) {
  // None means the cell gets no element: it is absent from the model, or has no formula, style 0
  // and a blank value. A cleared cell edited this way is therefore removed from the part.
  const Cell* c = sheet.cell(row, col);
  if (!c || (!c->hasFormula() && c->styleId == 0 && c->value.isBlank())) return std::nullopt;
  return serializeSheetCell(sheet, *c, shared, links);
}

// The prefix ("x:" or nothing) of an element's qualified name.
std::string prefixOf(const std::string& qname) {
  // For "x:row" this gives "x:", for "row" an empty string.
  const size_t colon = qname.find(':');
  return colon == std::string::npos ? std::string() : qname.substr(0, colon + 1);
}

// Brings row attributes in line with sheet.rows. Rows with a custom height, hidden or styled that
// have no element get an empty one, and existing rows whose ht, customHeight or hidden differ get
// a new start tag. The part is rebuilt into out in one pass, copying the text between edits, and
// left untouched when nothing differs. A part without sheetData is not changed.
void applyRowAttributes(std::string& xml, const Sheet& sheet) {
  auto sd = findElement(xml, "sheetData");
  if (!sd || sheet.rows->empty()) return;
  std::vector<RowEl> rows;
  if (!sd->selfClosing) rows = rowElements(xml, sd->tagEnd, sd->closeStart);
  // Rows given a height, hidden or styled that have no element yet get an
  // empty one, in row order.
  std::set<int> present;
  for (const RowEl& r : rows) present.insert(r.r);
  const std::string prefix = prefixOf(sd->qname);
  std::vector<std::pair<int, std::string>> missing;
  for (const auto& [r, info] : *sheet.rows) {
    // Rows below 1, rows already present and rows with nothing to record are skipped. A new
    // element carries s with customFormat, ht with customHeight, and hidden, as the model has
    // them.
    if (r < 1 || present.count(r) || !(info.customHeight || info.hidden || info.styleId)) continue;
    std::string el = "<" + prefix + "row r=\"" + std::to_string(r) + "\"";
    if (info.styleId) el += " s=\"" + std::to_string(*info.styleId) + "\" customFormat=\"1\"";
    el += " ht=\"" + numberText(info.height) + "\" customHeight=\"" + (info.customHeight ? "1" : "0") + "\"";
    if (info.hidden) el += " hidden=\"1\"";
    missing.emplace_back(r, el + "/>");
  }
  if (!missing.empty() && sd->selfClosing) {
    std::string inner;
    for (const auto& m : missing) inner += m.second;
    std::string nt = startTag(xml, *sd);
    nt.replace(nt.rfind("/>"), 2, ">");
    xml.replace(sd->start, sd->end - sd->start, nt + inner + "</" + sd->qname + ">");
    return;
  }
  std::string out;
  out.reserve(xml.size() + 256 + 64 * missing.size());
  size_t pos = 0;
  size_t next = 0;  // first missing row not yet written
  bool changed = false;
  for (const RowEl& r : rows) {
    // A missing row goes before the first existing row with a larger number; copying up to that
    // row's start first keeps the part's text in order.
    while (next < missing.size() && missing[next].first < r.r) {
      out.append(xml, pos, r.el.start - pos);
      pos = r.el.start;
      out += missing[next++].second;
      changed = true;
    }
    auto info = sheet.rows->find(r.r);
    if (info == sheet.rows->end()) continue;
    std::string tag = startTag(xml, r.el);
    std::string ht = numberText(info->second.height);
    auto curCustom = xmltext::attr(tag, "customHeight");
    // customHeight agrees when a custom height has "1" written, or when a non-custom height has
    // the attribute absent or "0". hidden agrees when "1" is written exactly when the row is
    // hidden.
    bool customOk = info->second.customHeight ? curCustom == "1" : (!curCustom || *curCustom == "0");
    bool hiddenOk = (xmltext::attr(tag, "hidden") == "1") == info->second.hidden;
    // ht is compared as text with numberText's output, so a height written differently from that
    // text is rewritten.
    if (xmltext::attr(tag, "ht") == ht && customOk && hiddenOk) continue;
    std::string nt = xmltext::setAttr(tag, "ht", ht);
    nt = xmltext::setAttr(nt, "customHeight", info->second.customHeight ? "1" : "0");
    // A visible row loses hidden rather than getting hidden="0".
    nt = info->second.hidden ? xmltext::setAttr(nt, "hidden", "1") : xmltext::removeAttr(nt, "hidden");
    out.append(xml, pos, r.el.start - pos);
    out += nt;
    pos = r.el.tagEnd;
    changed = true;
  }
  // Missing rows past the last existing row go before sheetData's closing tag.
  if (next < missing.size()) {
    out.append(xml, pos, sd->closeStart - pos);
    pos = sd->closeStart;
    for (; next < missing.size(); ++next) out += missing[next].second;
    changed = true;
  }
  // Nothing differed: the part keeps its text and out is dropped.
  if (!changed) return;
  out.append(xml, pos, std::string::npos);
  xml = std::move(out);
}

}  // namespace

// The text of a <pane> freezing `rows` and `cols`, with the element prefix.
std::string frozenPaneXml(const std::string& prefix, int rows, int cols) {
  // Freezing 1 row and 0 columns gives ySplit 1, activePane bottomLeft and topLeftCell at row 2,
  // column 1. With both rows and columns the active pane is bottomRight. Callers only ask for a
  // pane when rows or cols is above 0.
  const char* active = rows > 0 && cols > 0 ? "bottomRight" : rows > 0 ? "bottomLeft" : "topRight";
  std::string out = "<" + prefix + "pane";
  if (cols > 0) out += " xSplit=\"" + std::to_string(cols) + "\"";
  if (rows > 0) out += " ySplit=\"" + std::to_string(rows) + "\"";
  out += " topLeftCell=\"" + cellKey(rows + 1, cols + 1) + "\" activePane=\"" + active + "\" state=\"frozen\"/>";
  return out;
}

// Writes the frozen panes, zoom and gridlines into the part's first sheet
// view and the tab colour into its sheet properties, each only where the
// part says otherwise: what already agrees stays byte for byte.
void applySheetView(std::string& xml, const Sheet& sheet, const std::string& ns) {
  // A zoom of 0 or below is taken as 100, and a negative freeze counts as 0.
  const long zoom = std::lround(sheet.zoom > 0 ? sheet.zoom : 100);
  const int fr = std::max(0, sheet.freezeRow), fc = std::max(0, sheet.freezeCol);
  auto views = findElement(xml, "sheetViews");
  std::optional<Element> view;
  // Only the first sheetView inside sheetViews is read and edited.
  if (views && !views->selfClosing) view = findElement(xml, "sheetView", views->tagEnd, views->closeStart);
  // Without a sheet view, one is written only when the model differs from a zoom of 100, shown
  // gridlines and no frozen panes. It replaces any self-closing or empty sheetViews.
  if (!view) {
    if (zoom != 100 || !sheet.showGridLines || fr > 0 || fc > 0) {
      std::string text = "<sheetViews><sheetView workbookViewId=\"0\"";
      if (!sheet.showGridLines) text += " showGridLines=\"0\"";
      if (zoom != 100) text += " zoomScale=\"" + std::to_string(zoom) + "\"";
      text += ">";
      if (fr > 0 || fc > 0) text += frozenPaneXml("", fr, fc);
      text += "</sheetView></sheetViews>";
      replaceTopLevel(xml, "sheetViews", text, xmltext::worksheetOrder(), ns);
    }
  } else {
    const std::string tag = startTag(xml, *view);
    // The part's current values, with the defaults an absent attribute means: zoom 100, and
    // gridlines shown unless "0" or "false". A pane counts only in state frozen or frozenSplit, so
    // an unfrozen split pane reads as no freeze and is kept when the model has none.
    long curZoom = 100;
    if (auto z = xmltext::attr(tag, "zoomScale")) {
      try {
        curZoom = std::lround(std::stod(*z));
      } catch (...) {
      }
    }
    const std::string grid = xmltext::attr(tag, "showGridLines").value_or("1");
    const bool curGrid = !(grid == "0" || grid == "false");
    int curRows = 0, curCols = 0;
    std::optional<Element> pane;
    if (!view->selfClosing) pane = findElement(xml, "pane", view->tagEnd, view->closeStart);
    if (pane) {
      const std::string ptag = startTag(xml, *pane);
      const std::string state = xmltext::attr(ptag, "state").value_or("split");
      if (state == "frozen" || state == "frozenSplit") {
        curRows = std::max(0, intAttr(ptag, "ySplit").value_or(0));
        curCols = std::max(0, intAttr(ptag, "xSplit").value_or(0));
      }
    }
    const bool paneSame = curRows == fr && curCols == fc;
    // When zoom, gridlines and panes all agree nothing is rewritten, so the view keeps its bytes.
    if (curZoom != zoom || curGrid != sheet.showGridLines || !paneSame) {
      std::string content = view->selfClosing ? std::string() : sub(xml, view->tagEnd, view->closeStart);
      if (!paneSame) {
        // Selections name the panes they sit in: they go with the old panes.
        for (const char* name : {"pane", "selection"})
          while (auto e = findElement(content, name)) content.erase(e->start, e->end - e->start);
        // The new pane is the view's first child and takes the view's prefix.
        if (fr > 0 || fc > 0) content.insert(0, frozenPaneXml(prefixOf(view->qname), fr, fc));
      }
      std::string nt = tag;
      if (curZoom != zoom) nt = xmltext::setAttr(nt, "zoomScale", std::to_string(zoom));
      if (curGrid != sheet.showGridLines) nt = xmltext::setAttr(nt, "showGridLines", sheet.showGridLines ? "1" : "0");
      // A self-closing view is opened so the pane can go inside.
      if (view->selfClosing) {
        const size_t slash = nt.rfind("/>");
        if (slash != std::string::npos) nt.replace(slash, 2, ">");
      }
      xml.replace(view->start, view->end - view->start, nt + content + "</" + view->qname + ">");
    }
  }

  // The tab colour lives in <sheetPr>, the part's first child.
  auto pr = findElement(xml, "sheetPr");
  std::optional<Element> tab;
  if (pr && !pr->selfClosing) tab = findElement(xml, "tabColor", pr->tagEnd, pr->closeStart);
  const std::optional<std::string> curRgb = tab ? xmltext::attr(startTag(xml, *tab), "rgb") : std::nullopt;
  // Colours are compared after toArgb on both sides.
  const std::string want = sheet.tabColor ? toArgb(*sheet.tabColor) : std::string();
  // With no tab colour in the model the tabColor element goes, and sheetPr stays even if now
  // empty.
  if (!sheet.tabColor) {
    if (tab) xml.erase(tab->start, tab->end - tab->start);
    return;
  }
  if (curRgb && toArgb(*curRgb) == want) return;
  const std::string prefix = pr ? prefixOf(pr->qname) : std::string();
  const std::string tabXml = "<" + prefix + "tabColor rgb=\"" + want + "\"/>";
  if (tab) {
    xml.replace(tab->start, tab->end - tab->start, tabXml);
  } else if (pr && !pr->selfClosing) {
    xml.insert(pr->tagEnd, tabXml);  // tabColor is the first child of sheetPr
  } else if (pr) {
    std::string nt = startTag(xml, *pr);
    nt.replace(nt.rfind("/>"), 2, ">");
    xml.replace(pr->start, pr->end - pr->start, nt + tabXml + "</" + pr->qname + ">");
  } else {
    // Without sheetPr one is made at its schema position, ahead of every other child.
    replaceTopLevel(xml, "sheetPr", "<sheetPr>" + tabXml + "</sheetPr>", xmltext::worksheetOrder(), ns);
  }
}

// The first sheet view's tabSelected: set on the active sheet (a view is
// added when the part has none), removed on the others.
std::string setTabSelected(const std::string& source, bool selected, const std::string& ns) {
  // Works on a copy. A part without a view only gains one when this sheet is the selected one. The
  // current value is read with xlsxIsTrue, so "true" counts as set; only the view's start tag is
  // replaced, leaving its children as written.
  std::string xml = source;
  auto views = findElement(xml, "sheetViews");
  std::optional<Element> view;
  if (views && !views->selfClosing) view = findElement(xml, "sheetView", views->tagEnd, views->closeStart);
  if (!view) {
    if (selected)
      replaceTopLevel(xml, "sheetViews", "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>",
                      xmltext::worksheetOrder(), ns);
    return xml;
  }
  const std::string tag = startTag(xml, *view);
  const std::string cur = xmltext::attr(tag, "tabSelected").value_or("");
  if (xlsxIsTrue(cur) == selected) return xml;
  const std::string nt = selected ? xmltext::setAttr(tag, "tabSelected", "1") : xmltext::removeAttr(tag, "tabSelected");
  xml.replace(view->start, view->tagEnd - view->start, nt);
  return xml;
}

// The sheet's auto-filter range: the element's ref follows the model (its
// filter columns stay), a new filter gets an element, a removed one loses it.
void applyAutoFilter(std::string& xml, const Sheet& sheet, const std::string& ns) {
  // Only root children count, and the last autoFilter among them is the one edited. A model
  // without a filter removes the element. Otherwise only its ref changes, so filter columns and
  // sort state inside stay.
  std::optional<Element> el;
  for (const Element& ch : xmltext::topLevelChildren(xml))
    if (xmltext::localOf(ch.qname) == "autoFilter") el = ch;
  if (!sheet.autoFilter) {
    if (el) xml.erase(el->start, el->end - el->start);
    return;
  }
  const RangeRect r = sheet.autoFilter->normalized();
  const std::string ref = cellKey(r.r1, r.c1) + ":" + cellKey(r.r2, r.c2);
  if (!el) {
    replaceTopLevel(xml, "autoFilter", serializeAutoFilter(sheet), xmltext::worksheetOrder(), ns);
    return;
  }
  const std::string tag = startTag(xml, *el);
  auto cur = xmltext::attr(tag, "ref");
  // A written ref that parses to the same normalized range is left as written; an unreadable one
  // is replaced.
  if (cur && parseRangeText(*cur) && parseRangeText(*cur)->normalized() == r) return;
  xml.replace(el->start, el->tagEnd - el->start, xmltext::setAttr(tag, "ref", ref));
}

// The print settings: printOptions, pageMargins, pageSetup and headerFooter
// follow the sheet's setup, keeping the attributes and children the model
// does not hold (printer settings, scale, even-page headers, ...), and the
// sheet properties say whether the page is fitted.
void applyPageSetup(std::string& xml, const Sheet& sheet, const std::string& ns) {
  // Nothing is touched when the model has no page setup. An existing headerFooter, pageSetup and
  // printOptions keep their other attributes and children. pageMargins is replaced whole with the
  // serialized text, or removed when that is empty.
  if (!sheet.pageSetup) return;
  const PageSetup& p = *sheet.pageSetup;
  const PageSetupXml want = serializePageSetup(p);
  auto top = [&](std::string_view name) -> std::optional<Element> {
    for (const Element& ch : xmltext::topLevelChildren(xml))
      if (xmltext::localOf(ch.qname) == name) return ch;
    return std::nullopt;
  };
  // Later elements first: each edit keeps the positions before it.
  if (auto hf = top("headerFooter"); hf && !hf->selfClosing) {
    std::string inner = sub(xml, hf->tagEnd, hf->closeStart);
    // Odd headers and footers are dropped and the model's are written first, keeping even- and
    // first-page ones after them; an empty header or footer writes none. A self-closing
    // headerFooter falls to the branch below.
    for (const char* name : {"oddHeader", "oddFooter"})
      while (auto e = findElement(inner, name)) inner.erase(e->start, e->end - e->start);
    const std::string prefix = prefixOf(hf->qname);
    std::string first;
    if (!p.header.empty()) first += "<" + prefix + "oddHeader>" + escapeXml(p.header) + "</" + prefix + "oddHeader>";
    if (!p.footer.empty()) first += "<" + prefix + "oddFooter>" + escapeXml(p.footer) + "</" + prefix + "oddFooter>";
    xml.replace(hf->tagEnd, hf->closeStart - hf->tagEnd, first + inner);
  } else if (!want.headerFooter.empty()) {
    replaceTopLevel(xml, "headerFooter", want.headerFooter, xmltext::worksheetOrder(), ns);
  }
  if (auto ps = top("pageSetup")) {
    std::string tag = startTag(xml, *ps);
    std::string nt = xmltext::setAttr(tag, "paperSize", std::to_string(paperSizeCode(p.size)));
    // Any orientation other than "landscape" is written as portrait. Fit "actual" removes both fit
    // attributes and "page" writes 1 by 1; any other value writes fitToWidth 1 and fitToHeight 0.
    nt = xmltext::setAttr(nt, "orientation", p.orientation == "landscape" ? "landscape" : "portrait");
    if (p.fit == "actual") {
      nt = xmltext::removeAttr(xmltext::removeAttr(nt, "fitToWidth"), "fitToHeight");
    } else {
      nt = xmltext::setAttr(nt, "fitToWidth", "1");
      nt = xmltext::setAttr(nt, "fitToHeight", p.fit == "page" ? "1" : "0");
    }
    // The start tag is replaced only when an attribute changed.
    if (nt != tag) xml.replace(ps->start, ps->tagEnd - ps->start, nt);
  } else {
    replaceTopLevel(xml, "pageSetup", want.pageSetup, xmltext::worksheetOrder(), ns);
  }
  replaceTopLevel(xml, "pageMargins", want.pageMargins, xmltext::worksheetOrder(), ns);
  if (auto po = top("printOptions")) {
    std::string tag = startTag(xml, *po);
    // gridLines is set to 1 or removed; the printOptions element stays even with nothing left in
    // it.
    std::string nt = p.printGridlines ? xmltext::setAttr(tag, "gridLines", "1") : xmltext::removeAttr(tag, "gridLines");
    if (nt != tag) xml.replace(po->start, po->tagEnd - po->start, nt);
  } else if (!want.printOptions.empty()) {
    replaceTopLevel(xml, "printOptions", want.printOptions, xmltext::worksheetOrder(), ns);
  }
  // fitToPage lives in <sheetPr><pageSetUpPr>, the last child it may have.
  auto pr = top("sheetPr");
  std::optional<Element> upr;
  if (pr && !pr->selfClosing) upr = findElement(xml, "pageSetUpPr", pr->tagEnd, pr->closeStart);
  // Fit is on only when a pageSetUpPr exists with fitToPage "1" or "true".
  const bool curFit = upr && xlsxIsTrue(xmltext::attr(startTag(xml, *upr), "fitToPage").value_or(""));
  if (curFit == want.fitToPage) return;
  if (upr) {
    std::string tag = startTag(xml, *upr);
    // An existing pageSetUpPr keeps its other attributes; only fitToPage changes.
    xml.replace(upr->start, upr->tagEnd - upr->start, xmltext::setAttr(tag, "fitToPage", want.fitToPage ? "1" : "0"));
    return;
  }
  const std::string prefix = pr ? prefixOf(pr->qname) : std::string();
  // Reaching here means the part has no fit and the model wants one, so the new element can state
  // fitToPage 1.
  const std::string el = "<" + prefix + "pageSetUpPr fitToPage=\"1\"/>";
  if (pr && !pr->selfClosing) {
    xml.insert(pr->closeStart, el);
  } else if (pr) {
    std::string nt = startTag(xml, *pr);
    nt.replace(nt.rfind("/>"), 2, ">");
    xml.replace(pr->start, pr->end - pr->start, nt + el + "</" + pr->qname + ">");
  } else {
    replaceTopLevel(xml, "sheetPr", "<sheetPr>" + el + "</sheetPr>", xmltext::worksheetOrder(), ns);
  }
}

// A sheet marked dirtyStructure gets sheetData, cols and mergeCells rewritten whole. Otherwise
// only the dirty cells and the extra cells are written, with cols, rows and merges rewritten only
// when marked. View, filter, page setup and validations follow in either mode. The text comes in
// by value and goes back, so callers can move a large part through without a copy.
std::string patchSheetPart(std::string xml, const Sheet& sheet, const SharedIndex& shared,
                           const std::vector<ExternalLink>& links, const std::vector<std::pair<int, int>>& extraCells,
                           bool* formulasChanged) {
  std::string ns = nsAttrFor(xml);
  bool fchanged = false;
  if (sheet.dirtyStructure) {
    auto sd = findElement(xml, "sheetData");
    // On a wholesale rewrite, formulas count as changed when the old sheetData or the model holds
    // any, since either side may add or drop them.
    bool hadFormulas = sd && !sd->selfClosing && hasFormulaElement(xml, sd->tagEnd, sd->closeStart);
    bool hasFormulas = false;
    sheet.cells.forEach([&](int, int, const Cell& c) { hasFormulas = hasFormulas || c.hasFormula(); });
    fchanged = hadFormulas || hasFormulas;
    replaceTopLevel(xml, "sheetData", serializeSheetData(sheet, shared, links), xmltext::worksheetOrder(), ns);
    replaceTopLevel(xml, "cols", serializeColumns(sheet), xmltext::worksheetOrder(), ns);
    replaceTopLevel(xml, "mergeCells", serializeMerges(sheet), xmltext::worksheetOrder(), ns);
  } else {
    CellEdits edits;
    // The dirty marks only say which cells changed; each edit takes the cell's text from the
    // model, or none when it has no element. An extra cell that is also dirty is simply written
    // once.
    sheet.dirtyCells.forEach([&](int r, int c, char) { edits[r][c] = cellXml(sheet, r, c, shared, links); });
    for (auto [r, c] : extraCells) edits[r][c] = cellXml(sheet, r, c, shared, links);
    CellPassResult res = applyCellEdits(xml, edits, ns);
    fchanged = res.formulasChanged;
    if (!res.sharedMastersReplaced.empty()) {
      // A replaced master no longer carries the shared text its dependants
      // refer to: write those cells out with their own formulas.
      CellEdits deps;
      // Found in the text as edited, these dependants are written with their own formulas in a
      // second pass.
      for (auto [r, c] : sharedFormulaCells(xml, res.sharedMastersReplaced))
        deps[r][c] = cellXml(sheet, r, c, shared, links);
      applyCellEdits(xml, deps, ns);
    }
    if (sheet.dirtyCols) replaceTopLevel(xml, "cols", serializeColumns(sheet), xmltext::worksheetOrder(), ns);
    if (sheet.dirtyRows) applyRowAttributes(xml, sheet);
    if (sheet.dirtyMerges) replaceTopLevel(xml, "mergeCells", serializeMerges(sheet), xmltext::worksheetOrder(), ns);
  }
  if (sheet.dirtyView) applySheetView(xml, sheet, ns);
  if (sheet.dirtyStructure || sheet.dirtyAutoFilter) applyAutoFilter(xml, sheet, ns);
  if (sheet.dirtyPageSetup) applyPageSetup(xml, sheet, ns);
  // Validations are replaced whole; an empty serialization removes the element.
  if (sheet.dirtyStructure || sheet.dirtyValidations)
    replaceTopLevel(xml, "dataValidations", serializeValidations(*sheet.validations), xmltext::worksheetOrder(), ns);
  // The flag is written only when the caller passed somewhere to put it.
  if (formulasChanged) *formulasChanged = fchanged;
  return xml;
}

// rels maps each relationship Id to its Target, with backslashes made slashes. Each sheet takes
// its name (Sheet<n> by 1-based position when missing), the relationship Id from any attribute
// whose local name is id, and its sheetId (0 when unreadable). exists tells whether the resolved
// part is in the archive.
PackageSheets readPackageSheets(const ZipReader& zip, const std::string& workbookXml, const std::string& relsXml,
                                const std::string& workbookPart) {
  PackageSheets out;
  size_t pos = 0;
  while (auto el = findElement(relsXml, "Relationship", pos)) {
    std::string tag = startTag(relsXml, *el);
    auto id = xmltext::attr(tag, "Id");
    auto target = xmltext::attr(tag, "Target");
    if (id && target) {
      std::string t = *target;
      for (char& c : t)
        if (c == '\\') c = '/';
      out.rels[*id] = t;
    }
    pos = el->end;
  }
  auto sheetsEl = findElement(workbookXml, "sheets");
  if (!sheetsEl || sheetsEl->selfClosing) return out;
  pos = sheetsEl->tagEnd;
  size_t position = 0;
  while (auto el = findElement(workbookXml, "sheet", pos, sheetsEl->closeStart)) {
    PackageSheet ps;
    ps.tag = sub(workbookXml, el->start, el->end);
    std::string tag = startTag(workbookXml, *el);
    ps.name = xmltext::attr(tag, "name").value_or("Sheet" + std::to_string(position + 1));
    ps.relId = xmltext::attrLocal(tag, "id").value_or("");
    ps.sheetId = intAttr(tag, "sheetId").value_or(0);
    ps.position = position++;
    // position has already been incremented here, so it is 1-based. A sheet whose Id has no
    // relationship is looked for by that position: the third sheet element gives
    // worksheets/sheet3.xml, resolved against the workbook part's folder.
    if (auto it = out.rels.find(ps.relId); it != out.rels.end()) ps.part = resolveWorkbookTarget(it->second, workbookPart);
    else ps.part = resolveWorkbookTarget("worksheets/sheet" + std::to_string(position) + ".xml", workbookPart);
    ps.exists = zip.find(ps.part) != nullptr;
    out.sheets.push_back(std::move(ps));
    pos = el->end;
  }
  return out;
}

namespace {

// The part a relationships part belongs to ("" for the package's own).
std::string ownerOfRels(const std::string& relsPath) {
  // xl/worksheets/_rels/sheet1.xml.rels gives xl/worksheets/sheet1.xml and _rels/.rels gives an
  // empty name. A path without _rels/, or one not ending in .rels, also gives an empty name.
  const size_t at = relsPath.rfind("_rels/");
  if (at == std::string::npos || !relsPath.ends_with(".rels")) return {};
  return relsPath.substr(0, at) + relsPath.substr(at + 6, relsPath.size() - at - 6 - 5);
}

// Removes `roots` and every part reachable from them through relationships
// that no remaining part refers to, with their relationships parts and
// content-type overrides. `ownRelsPath`/`ownRels` is a relationships part
// already edited in memory.
void removeUnusedParts(const ZipReader& zip, ChangeMap& changes,
                       const std::function<std::optional<std::string>(const std::string&)>& part,
                       const std::vector<std::string>& roots, const std::string& ownRelsPath, const std::string& ownRels,
                       std::string& types) {
  // First every part reachable from the roots, through internal relationships to parts in the
  // archive, is marked doomed. Then the targets of every relationships part that is not deleted
  // and whose owner is not doomed are collected as used, with ownRels read in place of the stored
  // ownRelsPath. A doomed part still used elsewhere stays unless it is a root. The rest go, with
  // their relationships parts and overrides, so a picture a removed drawing shares with a kept
  // drawing stays.
  if (roots.empty()) return;
  std::set<std::string> doomed;
  std::vector<std::string> queue = roots;
  while (!queue.empty()) {
    std::string p = ChangeMap::norm(queue.back());
    queue.pop_back();
    // A part already visited is skipped, so cycles of relationships end.
    if (!doomed.insert(p).second) continue;
    if (auto rels = part(relationshipsPathOf(p)))
      for (const PartRelation& r : partRelations(*rels, p))
        if (!r.external && zip.find(r.target)) queue.push_back(r.target);
  }
  std::set<std::string> used;
  for (const ZipEntryInfo& e : zip.entries()) {
    if (!e.name.ends_with(".rels") || changes.isDeleted(e.name)) continue;
    const std::string owner = ownerOfRels(e.name);
    // References from doomed parts do not count as uses, so parts that only refer to each other
    // are removed together.
    if (doomed.count(owner)) continue;
    auto rels = e.name == ownRelsPath ? std::optional<std::string>(ownRels) : part(e.name);
    if (!rels) continue;
    for (const PartRelation& r : partRelations(*rels, owner))
      if (!r.external) used.insert(r.target);
  }
  for (const std::string& p : doomed) {
    if (used.count(p) && std::find(roots.begin(), roots.end(), p) == roots.end()) continue;
    changes.remove(p);
    if (zip.find(relationshipsPathOf(p))) changes.remove(relationshipsPathOf(p));
    removeOverride(types, "/" + p);
  }
}

// Each defined name the model holds with another formula (moved by row and
// column edits, renamed sheets) gets the model's text; the rest stay.
std::string syncDefinedNames(const std::string& wbXml, const Workbook& wb) {
  // Names match case-insensitively and with the same scope: localSheetId is mapped to the model
  // sheet at that index, and a name whose index lies outside the model's sheets is skipped. The
  // written text, entity-decoded, trimmed and without a leading '=', is compared with the model's,
  // and only a differing name's content is replaced. copied marks how much of wbXml has gone into
  // out; 0 at the end means nothing differed.
  auto dn = findElement(wbXml, "definedNames");
  if (!dn || dn->selfClosing || wb.definedNames.empty()) return wbXml;
  std::string out;
  size_t pos = dn->tagEnd, copied = 0;
  while (auto d = findElement(wbXml, "definedName", pos, dn->closeStart)) {
    pos = d->end;
    if (d->selfClosing) continue;
    const std::string tag = startTag(wbXml, *d);
    const std::string name = xmltext::attr(tag, "name").value_or("");
    std::optional<std::string> scope;
    if (auto local = intAttr(tag, "localSheetId")) {
      if (*local < 0 || static_cast<size_t>(*local) >= wb.sheets.size()) continue;
      scope = wb.sheets[static_cast<size_t>(*local)].name;
    }
    const DefinedName* model = nullptr;
    // The last model name that matches is the one used.
    for (const DefinedName& n : wb.definedNames)
      if (toLower(n.name) == toLower(name) && n.scope == scope) model = &n;
    if (!model) continue;
    std::string text = trim(xmltext::decodeEntities(sub(wbXml, d->tagEnd, d->closeStart)));
    if (!text.empty() && text[0] == '=') text.erase(0, 1);
    const std::string written = refErrorsForPackage(model->formula);
    if (text == written) continue;
    out.append(wbXml, copied, d->tagEnd - copied);
    out += escapeXml(written);
    copied = d->closeStart;
  }
  if (copied == 0) return wbXml;
  out.append(wbXml, copied, std::string::npos);
  return out;
}

// The workbook view's active tab.
std::string setActiveTab(const std::string& wbXml, int active) {
  // With a workbook view, activeTab is set and firstSheet is pulled back when it lies past it:
  // activeTab 2 with firstSheet 5 writes firstSheet 2. Without a view, an active tab of 0 needs
  // nothing. Any other gets a bookViews element just before sheets, with the sheets element's
  // prefix.
  std::string out = wbXml;
  if (auto view = findElement(out, "workbookView")) {
    const std::string tag = startTag(out, *view);
    if (intAttr(tag, "activeTab").value_or(0) == active) return out;
    std::string nt = xmltext::setAttr(tag, "activeTab", std::to_string(active));
    // The first tab shown must not lie past the active one.
    if (intAttr(nt, "firstSheet").value_or(0) > active) nt = xmltext::setAttr(nt, "firstSheet", std::to_string(active));
    out.replace(view->start, view->tagEnd - view->start, nt);
    return out;
  }
  if (active == 0) return out;
  auto sheets = findElement(out, "sheets");
  if (!sheets) return out;
  const std::string prefix = prefixOf(sheets->qname);
  out.insert(sheets->start, "<" + prefix + "bookViews><" + prefix + "workbookView activeTab=\"" +
                                std::to_string(active) + "\"/></" + prefix + "bookViews>");
  return out;
}

// Worksheet part numbers already used by any entry.
int highestSheetPartNumber(const ZipReader& zip, const std::string& folder) {
  int best = 0;
  for (const ZipEntryInfo& e : zip.entries()) {
    const std::string prefix = (folder.empty() ? "" : folder + "/") + "worksheets/sheet";
    if (e.name.rfind(prefix, 0) != 0 || e.name.size() <= prefix.size() + 4) continue;
    std::string mid = e.name.substr(prefix.size(), e.name.size() - prefix.size() - 4);
    if (e.name.compare(e.name.size() - 4, 4, ".xml") != 0 || mid.empty() ||
        !std::all_of(mid.begin(), mid.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    best = std::max(best, std::stoi(mid));
  }
  return best;
}

// The prefix the part binds to the relationships namespace; empty when none.
std::string relPrefix(const std::string& xml) {
  // Finds the relationships namespace in double quotes in the root's start tag and returns the
  // name between the nearest "xmlns:" before it and that point, so xmlns:r gives r. A declaration
  // in single quotes or on another element is not found. An empty result makes new sheet elements
  // declare the namespace themselves.
  auto root = xmltext::rootElement(xml);
  if (!root) return {};
  std::string tag = startTag(xml, *root);
  std::string needle = std::string("=\"") + kNsRel + "\"";
  size_t at = tag.find(needle);
  if (at == std::string::npos) return {};
  size_t b = tag.rfind("xmlns:", at);
  if (b == std::string::npos) return {};
  return tag.substr(b + 6, at - b - 6);
}

struct StylesResult {
  bool changed = false;
  std::string xml;
};

// Appends the style table's entries from the file's cell format count on.
StylesResult appendStyles(std::string xml, const std::vector<CellStyle>& styles) {
  StylesResult res;
  auto countChildren = [&](std::string_view list, std::string_view child) {
    // countChildren reads the current xml, so a count taken after an edit includes what was
    // appended.
    auto el = findElement(xml, list);
    if (!el || el->selfClosing) return 0;
    int n = 0;
    for (const Element& ch : xmltext::topLevelChildren(sub(xml, el->start, el->end)))
      if (xmltext::localOf(ch.qname) == child) ++n;
    return n;
  };
  // Positions below the number of cell formats the file holds are the file's
  // own; the count attribute is not trusted over the elements themselves.
  int n = countChildren("cellXfs", "xf");
  // No styles past the file's own: nothing changes.
  if (static_cast<int>(styles.size()) <= n) return res;
  int fonts = countChildren("fonts", "font");
  int fills = countChildren("fills", "fill");
  int borders = countChildren("borders", "border");
  NumFmtIds ids;
  if (auto nf = findElement(xml, "numFmts")) {
    size_t pos = nf->tagEnd;
    while (auto e = findElement(xml, "numFmt", pos, nf->closeStart)) {
      std::string tag = startTag(xml, *e);
      // The file's numFmt ids and codes are handed to NumFmtIds before any new style asks for an
      // id.
      if (auto id = intAttr(tag, "numFmtId")) ids.reserve(*id, xmltext::attr(tag, "formatCode").value_or(""));
      pos = e->end;
    }
  }
  std::string newFonts, newFills, newBorders, newNumFmts, newXfs;
  int addedFonts = 0, addedFills = 0, addedBorders = 0, addedNumFmts = 0, addedXfs = 0;
  for (size_t i = n; i < styles.size(); ++i) {
    const CellStyle& s = styles[i];
    newFonts += fontEntry(s);
    // A font is appended for every new style, so each new xf points at a font of its own.
    int fontId = fonts + addedFonts++;
    int fillId = 0;
    if (s.fill) {
      newFills += fillEntry(*s.fill);
      fillId = fills + addedFills++;
    }
    int borderId = 0;
    if (!s.border.empty()) {
      newBorders += borderEntry(s.border);
      borderId = borders + addedBorders++;
    }
    bool added = false;
    int numFmtId = ids.idFor(s, &added);
    if (added) {
      newNumFmts += numFmtEntry(numFmtId, s.numFmt);
      ++addedNumFmts;
    }
    newXfs += cellFormatEntry(s, numFmtId, fontId, fillId, borderId);
    ++addedXfs;
  }
  std::string ns = nsAttrFor(xml);
  // count becomes the children present plus those added. A missing list is made at its schema
  // position, and a self-closing one is opened. Otherwise the entries go in before the closing tag
  // first and the start tag's count is replaced after, since an insertion at closeStart leaves the
  // start tag's offsets valid.
  auto appendList = [&](std::string_view list, std::string_view child, const std::string& entries, int added) {
    if (!added) return;
    auto el = findElement(xml, list);
    int total = countChildren(list, child) + added;
    if (!el) {
      std::string text = "<" + std::string(list) + " count=\"" + std::to_string(total) + "\">" + entries + "</" +
                         std::string(list) + ">";
      xml.insert(xmltext::insertionPoint(xml, kStylesOrder, list), withNs(text, ns));
      return;
    }
    std::string tag = startTag(xml, *el);
    if (el->selfClosing) {
      size_t slash = tag.rfind('/');
      std::string open = xmltext::setAttr(tag.substr(0, slash) + tag.substr(slash + 1), "count", std::to_string(total));
      xml.replace(el->start, el->end - el->start, open + withNs(entries, ns) + "</" + el->qname + ">");
    } else {
      xml.insert(el->closeStart, withNs(entries, ns));
      xml.replace(el->start, el->tagEnd - el->start, xmltext::setAttr(tag, "count", std::to_string(total)));
    }
  };
  // Later lists first: each edit leaves the positions before it intact.
  appendList("cellXfs", "xf", newXfs, addedXfs);
  appendList("borders", "border", newBorders, addedBorders);
  appendList("fills", "fill", newFills, addedFills);
  appendList("fonts", "font", newFonts, addedFonts);
  appendList("numFmts", "numFmt", newNumFmts, addedNumFmts);
  // changed is set whenever new styles were found; the caller still compares the text before
  // storing it.
  res.changed = true;
  res.xml = std::move(xml);
  return res;
}

}  // namespace

namespace {

// The number of <dxf> entries of a styles part.
int dxfCount(const std::string& xml) {
  auto el = findElement(xml, "dxfs");
  if (!el || el->selfClosing) return 0;
  int n = 0;
  for (const Element& ch : xmltext::topLevelChildren(sub(xml, el->start, el->end)))
    if (xmltext::localOf(ch.qname) == "dxf") ++n;
  return n;
}

// Appends differential formats to a styles part's dxfs list.
std::string appendDxfs(std::string xml, const std::vector<std::string>& entries) {
  // The entries go before the dxfs closing tag, and count becomes the existing dxf count plus the
  // entries. A missing dxfs is made at its schema position, and a self-closing one is opened.
  if (entries.empty()) return xml;
  std::string text;
  for (const std::string& e : entries) text += e;
  const std::string ns = nsAttrFor(xml);
  const int total = dxfCount(xml) + static_cast<int>(entries.size());
  auto el = findElement(xml, "dxfs");
  if (!el) {
    std::string list = "<dxfs count=\"" + std::to_string(total) + "\">" + text + "</dxfs>";
    xml.insert(xmltext::insertionPoint(xml, kStylesOrder, "dxfs"), withNs(list, ns));
    return xml;
  }
  std::string tag = startTag(xml, *el);
  if (el->selfClosing) {
    size_t slash = tag.rfind('/');
    std::string open = xmltext::setAttr(tag.substr(0, slash) + tag.substr(slash + 1), "count", std::to_string(total));
    xml.replace(el->start, el->end - el->start, open + withNs(text, ns) + "</" + el->qname + ">");
  } else {
    xml.insert(el->closeStart, withNs(text, ns));
    xml.replace(el->start, el->tagEnd - el->start, xmltext::setAttr(tag, "count", std::to_string(total)));
  }
  return xml;
}

// One save by patching: the source package, the edits made to its parts so
// far, and how the model's sheets map onto the package's. Each phase below
// edits the parts it is about; the entries no phase touched are copied as
// they are stored.
struct PackagePatch {
  // Macros are stripped before the workbook part and its relationships are read, so relsXml and
  // pkg already reflect their removal through part().
  PackagePatch(const Workbook& workbook, const std::vector<uint8_t>& sourceBytes, bool keepMacros)
      : wb(workbook), zip(sourceBytes) {
    if (!keepMacros) stripMacros(zip, changes);
    // The workbook part and its relationships, where the package puts them.
    wbPath = workbookPartOf(zip);
    wbRelsPath = relationshipsPathOf(wbPath);
    workbookXml = part(wbPath).value_or("");
    relsXml = part(wbRelsPath).value_or("");
    pkg = readPackageSheets(zip, workbookXml, relsXml, wbPath);
    links = linksForSave(wb);
  }

  // Marks, in assigned, a model sheet with no package sheet.
  static constexpr size_t none = static_cast<size_t>(-1);

  const Workbook& wb;
  ZipReader zip;
  ChangeMap changes;
  std::string wbPath, wbRelsPath;
  std::string workbookXml, relsXml;
  PackageSheets pkg;
  std::vector<ExternalLink> links;
  std::vector<size_t> assigned;  // the package sheet each model sheet is saved into; none for a new part
  std::vector<bool> claimed;     // package sheets a model sheet is saved into
  // Text to shared-string index, filled by addSharedStrings and handed to the cell serializers.
  SharedIndex shared;
  SheetRenames renames;        // package name -> model name, for sheets renamed since the package was written
  bool moves = false;          // rows or columns moved since the last save
  int active = 0;              // the active tab
  bool activeChanged = false;  // ... differs from the file's
  // Set by patchWorksheets and followSheetList, read by dropStaleCalcChain.
  bool formulasChanged = false;            // cells' formulas changed: the calculation chain is stale
  std::vector<std::string> newSheetParts;  // per sheet, the part a sheet new to the package got
  std::vector<std::vector<int>> cfDxfIds;  // per sheet, the dxf id of each conditional rule rewritten

  // A part as this save leaves it so far.
  std::optional<std::string> part(const std::string& path) const { return currentPart(&zip, changes, path); }

  // Which package sheet each model sheet is saved into: its own part first,
  // then (for sheets that never had one) the package sheet of its name.
  void assignSheets() {
    // There are two passes. First, a model sheet claims the package sheet whose part equals its
    // normalized sourcePart. Then a sheet without a source part claims an unclaimed package sheet
    // of the same name. A package sheet is claimed once, and only when its part is in the archive.
    // With model sheets A (from sheet2.xml) and B (no source) against sheet1.xml named B and
    // sheet2.xml named A, A gets the second and B the first.
    assigned.assign(wb.sheets.size(), none);
    claimed.assign(pkg.sheets.size(), false);
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
      const std::string& sp = wb.sheets[i].sourcePart;
      if (sp.empty()) continue;
      for (size_t k = 0; k < pkg.sheets.size(); ++k) {
        if (!claimed[k] && pkg.sheets[k].exists && pkg.sheets[k].part == ChangeMap::norm(sp)) {
          assigned[i] = k;
          claimed[k] = true;
          break;
        }
      }
    }
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
      if (assigned[i] != none || !wb.sheets[i].sourcePart.empty()) continue;
      for (size_t k = 0; k < pkg.sheets.size(); ++k) {
        if (!claimed[k] && pkg.sheets[k].exists && pkg.sheets[k].name == wb.sheets[i].name) {
          assigned[i] = k;
          claimed[k] = true;
          break;
        }
      }
    }
  }

  // Shared strings: texts of the cells this save writes that the package
  // does not hold yet.
  void addSharedStrings() {
    // The part's path comes from the workbook's relationship, or is sharedStrings.xml next to the
    // workbook. Candidates are the non-empty text values of cells without formulas: all cells of a
    // sheet rewritten whole or with no package part, otherwise only its dirty cells. The index is
    // seeded with the file's strings; emplace keeps a text's first index, so with existing [a, b]
    // and candidates [b, c, c] only c is added, as index 2.
    std::string sstPath = resolveWorkbookTarget("sharedStrings.xml", wbPath);
    if (std::string t = relTargetOfType(relsXml, "/sharedStrings"); !t.empty())
      sstPath = resolveWorkbookTarget(t, wbPath);
    std::vector<std::string> candidates;
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
      const Sheet& sh = wb.sheets[i];
      auto take = [&](const Cell& c) {
        if (!c.hasFormula() && c.value.isText() && !c.value.str().empty())
          candidates.push_back(c.value.str());
      };
      if (sh.dirtyStructure || assigned[i] == none) {
        sh.cells.forEach([&](int, int, const Cell& c) { take(c); });
      } else {
        sh.dirtyCells.forEach([&](int r, int c, char) {
          if (const Cell* cell = sh.cell(r, c)) take(*cell);
        });
      }
    }
    if (!candidates.empty()) {
      auto sst = part(sstPath);
      std::vector<std::string> existing = sst ? readSharedStrings(*sst) : std::vector<std::string>{};
      for (size_t k = 0; k < existing.size(); ++k) shared.emplace(existing[k], static_cast<int>(k));
      std::vector<std::string> added;
      int next = static_cast<int>(existing.size());
      for (const std::string& s : candidates)
        if (shared.emplace(s, next).second) {
          added.push_back(s);
          ++next;
        }
      if (!added.empty()) {
        // Items go before the root's closing tag, and count and uniqueCount each grow by the
        // number added, counting from the existing number when an attribute is missing. The
        // insertion comes first, since it leaves the start tag's offsets valid.
        if (sst) {
          std::string xml = *sst;
          std::string ns = nsAttrFor(xml);
          std::string items;
          for (const auto& s : added)
            items += withNs("<si><t xml:space=\"preserve\">" + escapeXml(s) + "</t></si>", ns);
          auto root = xmltext::rootElement(xml);
          if (root && !root->selfClosing) {
            xml.insert(root->closeStart, items);
            std::string tag = startTag(xml, *root);
            int count = intAttr(tag, "count").value_or(static_cast<int>(existing.size())) +
                        static_cast<int>(added.size());
            int unique = intAttr(tag, "uniqueCount").value_or(static_cast<int>(existing.size())) +
                         static_cast<int>(added.size());
            tag = xmltext::setAttr(xmltext::setAttr(tag, "count", std::to_string(count)), "uniqueCount",
                                   std::to_string(unique));
            xml.replace(root->start, root->tagEnd - root->start, tag);
          } else if (root) {
            std::string tag = startTag(xml, *root);
            size_t slash = tag.rfind('/');
            tag = tag.substr(0, slash) + tag.substr(slash + 1);
            tag = xmltext::setAttr(xmltext::setAttr(tag, "count", std::to_string(added.size())),
                                   "uniqueCount", std::to_string(added.size()));
            xml.replace(root->start, root->end - root->start, tag + items + "</" + root->qname + ">");
          }
          changes.put(sstPath, xml);
        } else {
          // With no part yet, a new one is built. An override and a workbook relationship are
          // added unless the text already mentions the path, or sharedStrings. relsXml is updated
          // in place, so later phases that start from it see the new relationship.
          changes.put(sstPath, buildSharedStringsPart(added));
          std::string types = part("[Content_Types].xml").value_or("");
          if (types.find("/" + sstPath) == std::string::npos) {
            insertBeforeClose(
                types, "</Types>",
                "<Override PartName=\"/" + sstPath + "\" ContentType=\"" + kCtSharedStrings + "\"/>");
            changes.put("[Content_Types].xml", types);
          }
          if (relsXml.find("sharedStrings") == std::string::npos) {
            insertBeforeClose(relsXml, "</Relationships>",
                              "<Relationship Id=\"rId" + std::to_string(highestRelNumber(relsXml) + 1) +
                                  "\" Type=\"" + kRelSharedStrings + "\" Target=\"sharedStrings.xml\"/>");
            changes.put(wbRelsPath, relsXml);
          }
        }
      }
    }
  }

  // Styles appended to the table since the file was read.
  void appendNewStyles() {
    // Runs only when the style table changed since reading; the styles path is found as for shared
    // strings, and without a styles part nothing happens.
    if (wb.stylesDirty) {
      std::string stylesPath = resolveWorkbookTarget("styles.xml", wbPath);
      if (std::string t = relTargetOfType(relsXml, "/styles"); !t.empty())
        stylesPath = resolveWorkbookTarget(t, wbPath);
      if (auto styles = part(stylesPath)) {
        StylesResult r = appendStyles(*styles, wb.styles);
        if (r.changed && r.xml != *styles) changes.put(stylesPath, r.xml);
      }
    }
  }

  // Conditional-format rules changed in the app: their differential formats
  // are appended to the styles part, and each sheet whose rules are
  // rewritten learns the dxf id of each rule.
  void appendConditionalDxfs() {
    // Only sheets with a package part and changed rules are wanted. The others, and every sheet
    // when the styles part is missing, keep empty id lists. The styles part's current dxf count
    // goes to collectDxfs, and appendDxfs adds the new entries after the existing ones.
    cfDxfIds.assign(wb.sheets.size(), {});
    std::vector<bool> wanted(wb.sheets.size(), false);
    bool any = false;
    for (size_t i = 0; i < wb.sheets.size(); ++i)
      if (assigned[i] != none && wb.sheets[i].dirtyCf) wanted[i] = any = true;
    if (!any) return;
    std::string stylesPath = resolveWorkbookTarget("styles.xml", wbPath);
    if (std::string t = relTargetOfType(relsXml, "/styles"); !t.empty())
      stylesPath = resolveWorkbookTarget(t, wbPath);
    auto styles = part(stylesPath);
    if (!styles) return;
    DxfTable table = collectDxfs(wb, dxfCount(*styles), true, wanted);
    std::string next = appendDxfs(*styles, table.entries);
    if (next != *styles) changes.put(stylesPath, next);
    cfDxfIds = table.idsBySheet;
  }

  // Sheets renamed since the package was written: references in the parts
  // the model does not hold name them anew.
  void noteRenamesAndActiveTab() {
    // Each pair holds the package's name and then the model's.
    for (size_t i = 0; i < wb.sheets.size(); ++i)
      if (assigned[i] != none && pkg.sheets[assigned[i]].name != wb.sheets[i].name)
        renames.emplace_back(pkg.sheets[assigned[i]].name, wb.sheets[i].name);
    moves = anyMovesSinceSave(wb);
    // The active tab, as the file has it.
    int fileActive = 0;
    if (auto view = findElement(workbookXml, "workbookView"))
      fileActive = intAttr(startTag(workbookXml, *view), "activeTab").value_or(0);
    // The model's active index is clamped to the sheets: 7 with three sheets gives 2, and an empty
    // workbook gives 0.
    active = std::clamp(wb.activeIndex, 0, std::max(0, static_cast<int>(wb.sheets.size()) - 1));
    activeChanged = fileActive != active;
  }

  // Worksheets that keep their part.
  void patchWorksheets() {
    // Each sheet with a package part is patched when anything marks it. That includes the
    // workbook-wide moves, renames and active-tab change, which can touch every sheet's text.
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
      if (assigned[i] == none) continue;
      const Sheet& sh = wb.sheets[i];
      const PackageSheet& ps = pkg.sheets[assigned[i]];
      // Formula results that changed since the package was opened or saved.
      // Only after an edit: a save without one keeps every part as it was.
      std::vector<std::pair<int, int>> extra;
      // Formula cells whose value differs from the snapshot taken when the package was opened or
      // saved are written too. Rows for which sharesBlockWith reports true are skipped.
      if (wb.dirty && !sh.dirtyStructure && wb.savedCells) {
        auto saved = wb.savedCells->find(sh.sourcePart);
        if (saved != wb.savedCells->end()) {
          const GridMap<Cell>& before = saved->second;
          sh.cells.forEach([&](int r, int c, const Cell& cell) {
            if (!cell.hasFormula() || sh.cells.sharesBlockWith(before, r)) return;
            const Cell* old = before.find(r, c);
            if (!old || !(old->value == cell.value)) extra.emplace_back(r, c);
          });
        }
      }
      bool touches = sh.dirtyStructure || !sh.dirtyCells.empty() || !extra.empty() || sh.dirtyCols ||
                     sh.dirtyRows || sh.dirtyMerges || sh.dirtyValidations || sh.dirtyView ||
                     sh.dirtyAutoFilter || sh.dirtyPageSetup || sh.dirtyCf || moves || !renames.empty() ||
                     activeChanged;
      if (!touches) continue;
      // A part found neither among the changes nor in the archive is skipped.
      auto xml = part(ps.part);
      if (!xml) continue;
      bool fch = false;
      // A large part is edited in place rather than copied; whether it
      // changed is then told by comparing it with the archive's entry.
      const ZipEntryInfo* entry = changes.has(ps.part) ? nullptr : zip.find(ChangeMap::norm(ps.part));
      std::optional<std::string> before;
      if (!entry) before = *xml;
      std::string moved = std::move(*xml);
      // References move first, then the tab selection, then the model's edits, each working on the
      // previous step's text.
      if (moves || !renames.empty()) moved = moveWorksheetReferences(moved, sh, wb, renames);
      if (activeChanged) moved = setTabSelected(moved, static_cast<int>(i) == active, nsAttrFor(moved));
      std::string next = patchSheetPart(std::move(moved), sh, shared, links, extra, &fch);
      // Conditional formats go in last, with the dxf ids appendConditionalDxfs handed out for this
      // sheet.
      if (sh.dirtyCf) {
        const std::string ns = nsAttrFor(next);
        placeConditionalFormats(next, withNs(serializeConditionalFormats(sh, cfDxfIds[i], true), ns),
                                serializeConditionalExtensions(sh), ns);
      }
      formulasChanged = formulasChanged || fch;
      // With a copy at hand, the part is stored only when the text differs.
      if (!entry) {
        if (next != *before) changes.put(ps.part, std::move(next));
      } else if (EntryChange change = compareWithEntry(zip, *entry, next); !change.same) {
        // Where it changed: the entry's stored bytes around that are kept.
        changes.putEdited(ps.part, std::move(next), std::move(change));
      }
    }
  }

  // Comments, note shapes and tables of the sheets moved since the last
  // save follow their cells.
  void moveRelatedParts() {
    // Runs only when rows or columns moved. For each sheet moved since the last save, its
    // comments, threaded comments, note shapes and tables are found through the sheet's
    // relationships by type suffix and edited to follow the moves. External targets and other
    // types are left alone.
    for (size_t i = 0; i < wb.sheets.size() && moves; ++i) {
      const Sheet& sh = wb.sheets[i];
      if (assigned[i] == none || sh.movesSinceSave.empty()) continue;
      const std::string sheetPart = pkg.sheets[assigned[i]].part;
      auto rels = part(relationshipsPathOf(sheetPart));
      if (!rels) continue;
      for (const PartRelation& rel : partRelations(*rels, sheetPart)) {
        if (rel.external) continue;
        // The edit is chosen by the relationship type's ending; a type with no edit is skipped.
        std::function<std::string(const std::string&)> edit;
        if (rel.type.ends_with("/comments") || rel.type.ends_with("/threadedComment"))
          edit = [&](const std::string& x) { return moveCommentReferences(x, sh); };
        else if (rel.type.ends_with("/vmlDrawing"))
          edit = [&](const std::string& x) { return moveNoteShapes(x, sh); };
        else if (rel.type.ends_with("/table"))
          edit = [&](const std::string& x) { return moveTableReferences(x, sh); };
        if (!edit) continue;
        auto text = part(rel.target);
        if (!text) continue;
        std::string next = edit(*text);
        if (next != *text) changes.put(rel.target, next);
      }
    }
    // Chart series name cells of any sheet.
    if (moves || !renames.empty()) {
      // Every chart part in the archive, matched case-insensitively by a name containing
      // charts/chart and ending in .xml, goes through moveChartReferences.
      for (const ZipEntryInfo& e : zip.entries()) {
        const std::string lower = toLower(e.name);
        if (lower.find("charts/chart") == std::string::npos || !lower.ends_with(".xml")) continue;
        auto text = part(e.name);
        if (!text) continue;
        std::string next = moveChartReferences(*text, wb, renames);
        if (next != *text) changes.put(e.name, next);
      }
    }
  }

  // Sheets added, removed or renamed: the sheet list, its relationships and
  // content types follow the model's tabs.
  void followSheetList() {
    // The sheet list counts as changed when a model sheet is new or renamed, when the kept sheets'
    // package positions do not increase in model order, or when an existing package sheet is
    // unclaimed. With assigned [0, 2, 1], the third sheet's 1 is not past 2, so the order changed.
    // Without a change, or without a workbook part, nothing here is written.
    newSheetParts.assign(wb.sheets.size(), "");
    bool sheetsChanged = false;
    {
      size_t last = 0;
      bool first = true;
      for (size_t i = 0; i < wb.sheets.size(); ++i) {
        if (assigned[i] == none || pkg.sheets[assigned[i]].name != wb.sheets[i].name ||
            (!first && assigned[i] <= last))
          sheetsChanged = true;
        if (assigned[i] != none) {
          last = assigned[i];
          first = false;
        }
      }
      for (size_t k = 0; k < pkg.sheets.size(); ++k)
        if (pkg.sheets[k].exists && !claimed[k]) sheetsChanged = true;
    }
    if (!sheetsChanged || workbookXml.empty()) return;
    {
      // Starts from the texts as earlier phases left them, such as the relationships
      // addSharedStrings extended.
      std::string wbXml = part(wbPath).value_or(workbookXml);
      std::string rels = part(wbRelsPath).value_or(relsXml);
      std::string types = part("[Content_Types].xml").value_or("");
      std::string rp = relPrefix(wbXml);
      const std::string wbFolder =
          wbPath.find('/') == std::string::npos ? "" : wbPath.substr(0, wbPath.rfind('/'));
      // New parts take numbers past every worksheet part in the archive, and sheetIds past every
      // sheetId. With parts sheet1 to sheet3 and sheetIds 1, 2 and 5, a new sheet gets
      // worksheets/sheet4.xml and sheetId 6. Its relationship Id is the highest rId plus 1.
      int nextPart = highestSheetPartNumber(zip, wbFolder);
      int nextSheetId = 0;
      for (const PackageSheet& ps : pkg.sheets) nextSheetId = std::max(nextSheetId, ps.sheetId);
      std::string list;
      std::vector<std::string> removedParts;
      std::map<size_t, size_t> newPosition;  // old position -> new position
      for (size_t i = 0; i < wb.sheets.size(); ++i) {
        const Sheet& sh = wb.sheets[i];
        if (assigned[i] != none) {
          const PackageSheet& ps = pkg.sheets[assigned[i]];
          newPosition[ps.position] = i;
          // A kept sheet keeps its element as written; on a rename only the name attribute of its
          // start tag changes.
          std::string tag = ps.tag;
          if (ps.name != sh.name) {
            size_t te = xmltext::tagEndAt(tag, 0);
            tag = xmltext::setAttr(tag.substr(0, te), "name", sh.name) + tag.substr(te);
          }
          list += tag;
          continue;
        }
        std::string path =
            resolveWorkbookTarget("worksheets/sheet" + std::to_string(++nextPart) + ".xml", wbPath);
        std::string relId = "rId" + std::to_string(highestRelNumber(rels) + 1);
        insertBeforeClose(rels, "</Relationships>",
                          "<Relationship Id=\"" + relId + "\" Type=\"" + kRelWorksheet +
                              "\" Target=\"worksheets/sheet" + std::to_string(nextPart) + ".xml\"/>");
        insertBeforeClose(types, "</Types>",
                          "<Override PartName=\"/" + path + "\" ContentType=\"" + kCtWorksheet + "\"/>");
        // The workbook's prefix for the relationships namespace is reused; without one, the sheet
        // element declares xmlns:r itself.
        std::string idAttr = rp.empty() ? "xmlns:r=\"" + std::string(kNsRel) + "\" r:id=\"" + relId + "\""
                                        : rp + ":id=\"" + relId + "\"";
        list += "<sheet name=\"" + escapeXml(sh.name) + "\" sheetId=\"" + std::to_string(++nextSheetId) +
                "\" " + idAttr + "/>";
        changes.put(path, buildSheetPart(sh, shared, links));
        newSheetParts[i] = path;
        // A new sheet's part is built whole from the model, and its formulas make the calculation
        // chain stale.
        formulasChanged = true;
      }
      // Unclaimed package sheets are removed: their parts, when present, become roots for
      // removeUnusedParts, and their relationship goes by Id.
      for (size_t k = 0; k < pkg.sheets.size(); ++k) {
        const PackageSheet& ps = pkg.sheets[k];
        if (claimed[k]) continue;
        if (ps.exists) {
          removedParts.push_back(ps.part);
          formulasChanged = true;
        }
        std::string id = ps.relId;
        if (!id.empty())
          removeRelationships(rels, [&](const std::string& tag) { return xmltext::attr(tag, "Id") == id; });
      }
      auto sheetsEl = findElement(wbXml, "sheets");
      if (sheetsEl) {
        // The sheets element's content is replaced by the list in model order; a self-closing one
        // gets a plain start tag without its attributes.
        std::string open = sheetsEl->selfClosing ? "<" + sheetsEl->qname + ">" : startTag(wbXml, *sheetsEl);
        std::string replaced = open + list + "</" + sheetsEl->qname + ">";
        wbXml.replace(sheetsEl->start, sheetsEl->end - sheetsEl->start, replaced);
      }
      // Names scoped to a sheet follow it; those of removed sheets go.
      if (auto dn = findElement(wbXml, "definedNames"); dn && !dn->selfClosing) {
        std::string inner;
        size_t pos = dn->tagEnd;
        while (auto d = findElement(wbXml, "definedName", pos, dn->closeStart)) {
          inner += sub(wbXml, pos, d->start);
          std::string text = sub(wbXml, d->start, d->end);
          std::string tag = startTag(wbXml, *d);
          // newPosition maps the old position to the new index. With package sheets A, B, C saved
          // as C, A it holds 2 -> 0 and 0 -> 1, so a name scoped to 2 now reads 0 and one scoped
          // to B is dropped.
          if (auto local = intAttr(tag, "localSheetId")) {
            auto np = newPosition.find(static_cast<size_t>(*local));
            if (np == newPosition.end())
              text.clear();
            else if (np->second != static_cast<size_t>(*local))
              text =
                  xmltext::setAttr(tag, "localSheetId", std::to_string(np->second)) + text.substr(tag.size());
          }
          inner += text;
          pos = d->end;
        }
        inner += sub(wbXml, pos, dn->closeStart);
        // When no definedName remains, the whole definedNames element is removed.
        bool emptyNames = findElement(inner, "definedName") == std::nullopt;
        if (emptyNames)
          wbXml.erase(dn->start, dn->end - dn->start);
        else
          wbXml.replace(dn->tagEnd, dn->closeStart - dn->tagEnd, inner);
      }
      // The active and first visible tab must name an existing sheet.
      if (auto view = findElement(wbXml, "workbookView")) {
        std::string tag = startTag(wbXml, *view);
        std::string nt = tag;
        int count = static_cast<int>(wb.sheets.size());
        // An index at or past the sheet count is pulled back to the last sheet.
        for (const char* a : {"activeTab", "firstSheet"})
          if (auto v = intAttr(nt, a); v && *v >= count)
            nt = xmltext::setAttr(nt, a, std::to_string(count - 1));
        if (nt != tag) wbXml.replace(view->start, view->tagEnd - view->start, nt);
      }
      // A removed sheet takes the parts only it used (drawings, charts,
      // comments, tables, printer settings) with it.
      removeUnusedParts(
          zip, changes, [this](const std::string& path) { return part(path); }, removedParts, wbRelsPath,
          rels, types);
      changes.put(wbPath, wbXml);
      changes.put(wbRelsPath, rels);
      if (!types.empty()) changes.put("[Content_Types].xml", types);
    }
  }

  // Charts: new ones, moved, removed, and references that followed the cells.
  void writeCharts() {
    // The chart part numbers are taken once and shared across sheets, so charts added to different
    // sheets get distinct parts. New sheets pass true with the part followSheetList gave them; a
    // sheet with neither a package part nor a new part gets no charts.
    ChartPartNumbers chartNumbers = chartPartNumbers(&zip, changes);
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
      if (assigned[i] != none)
        writeSheetCharts(wb, wb.sheets[i], pkg.sheets[assigned[i]].part, false, &zip, changes, chartNumbers);
      else if (!newSheetParts[i].empty())
        writeSheetCharts(wb, wb.sheets[i], newSheetParts[i], true, &zip, changes, chartNumbers);
    }
  }

  // Pictures, shapes and the charts the model does not hold follow the
  // rows and columns moved since the last save; an object whose cells were
  // all deleted goes, with the relationships and parts (images) only it used.
  void moveDrawingObjects() {
    // Runs only when rows or columns moved, for sheets whose drawing part is in the archive.
    // Anchors of charts the model holds, or of chart parts this save added and the archive lacks,
    // are reported to moveDrawingAnchors as owned elsewhere. The other anchors follow the moves.
    for (size_t i = 0; i < wb.sheets.size() && moves; ++i) {
      const Sheet& sh = wb.sheets[i];
      if (assigned[i] == none || sh.movesSinceSave.empty()) continue;
      const std::string drawingPath = sheetDrawingPart(&zip, changes, pkg.sheets[assigned[i]].part);
      if (drawingPath.empty() || !zip.find(drawingPath)) continue;
      auto xml = part(drawingPath);
      if (!xml) continue;
      const std::string relsPath = relationshipsPathOf(drawingPath);
      const std::string rels = part(relsPath).value_or("");
      std::map<std::string, std::string> targetOf;
      for (const PartRelation& r : partRelations(rels, drawingPath))
        if (!r.external) targetOf[r.id] = r.target;
      const std::set<std::string> modelCharts = placedChartParts(zip, drawingPath, wb.theme);
      // Charts the model holds were moved with it; charts this save added
      // were placed where they now belong.
      auto ownedElsewhere = [&](const std::string& anchor) {
        size_t pos = 0;
        while (auto c = findElement(anchor, "chart", pos)) {
          pos = c->end;
          auto id = xmltext::attrLocal(startTag(anchor, *c), "id");
          if (!id) continue;
          auto t = targetOf.find(*id);
          if (t != targetOf.end() && (modelCharts.count(t->second) || !zip.find(t->second))) return true;
        }
        return false;
      };
      // When moving the anchors leaves the drawing unchanged, its relationships stay too.
      const std::string next = moveDrawingAnchors(*xml, sh, ownedElsewhere);
      if (next == *xml) continue;
      changes.put(drawingPath, next);
      // Relationships only removed objects used.
      auto mentions = [](const std::string& text, const std::string& id) {
        return text.find("\"" + id + "\"") != std::string::npos;
      };
      std::vector<std::string> dropped;
      std::string nextRels = rels;
      // A relationship goes when the old drawing mentioned its Id and the new one does not; its
      // target is noted as a candidate for removal.
      removeRelationships(nextRels, [&](const std::string& tag) {
        auto id = xmltext::attr(tag, "Id");
        if (!id || !mentions(*xml, *id) || mentions(next, *id)) return false;
        if (auto t = targetOf.find(*id); t != targetOf.end()) dropped.push_back(t->second);
        return true;
      });
      if (nextRels == rels) continue;
      // Stored before the check below, so part() already reads the new relationships and the
      // dropped ones no longer count as uses of their targets.
      changes.put(relsPath, nextRels);
      // Their parts go unless another part still refers to them.
      std::vector<std::string> unused;
      // A dropped target still named by any other relationships part that is not deleted stays.
      for (const std::string& target : dropped) {
        bool used = false;
        for (const ZipEntryInfo& e : zip.entries()) {
          if (used || !e.name.ends_with(".rels") || changes.isDeleted(e.name)) continue;
          auto other = part(e.name);
          if (!other) continue;
          for (const PartRelation& r : partRelations(*other, ownerOfRels(e.name)))
            if (!r.external && r.target == target) used = true;
        }
        if (!used) unused.push_back(target);
      }
      // The content types are read as they stand and stored only when an override was removed.
      std::string types = part("[Content_Types].xml").value_or("");
      const std::string typesBefore = types;
      removeUnusedParts(
          zip, changes, [this](const std::string& path) { return part(path); }, unused, relsPath, nextRels, types);
      if (types != typesBefore) changes.put("[Content_Types].xml", types);
    }
  }

  // Defined names (moved, renamed) and the active tab follow the model.
  void syncWorkbookPart() {
    // Runs when the model changed or the active tab moved. It starts from the workbook part as
    // earlier phases left it and stores it only when the text differs.
    if (!workbookXml.empty() && (wb.dirty || activeChanged)) {
      std::string wbXml = part(wbPath).value_or(workbookXml);
      std::string next = wb.dirty ? syncDefinedNames(wbXml, wb) : wbXml;
      if (activeChanged) next = setActiveTab(next, active);
      if (next != wbXml) changes.put(wbPath, next);
    }
  }

  // Excel checks the calculation chain against the formula cells; without it
  // the chain is rebuilt.
  void dropStaleCalcChain() {
    // Only the calcChain.xml next to the workbook part is looked for, and only when some phase
    // reported changed formulas. It goes together with its workbook relationship, found by a Type
    // containing /calcChain, and its content-type override.
    const std::string calcChain = resolveWorkbookTarget("calcChain.xml", wbPath);
    if (!formulasChanged || !zip.find(calcChain)) return;
    {
      changes.remove(calcChain);
      std::string rels = part(wbRelsPath).value_or("");
      if (removeRelationships(rels, [](const std::string& tag) {
            return xmltext::attr(tag, "Type").value_or("").find("/calcChain") != std::string::npos;
          }))
        changes.put(wbRelsPath, rels);
      std::string types = part("[Content_Types].xml").value_or("");
      if (removeOverride(types, "/" + calcChain)) changes.put("[Content_Types].xml", types);
    }
  }

  // Untouched entries keep their stored bytes.
  // Each changed text is let go once written.
  std::vector<uint8_t> assemble() {
    // Untouched entries go first with their stored bytes, and changed ones follow in the order
    // they were changed. An entry changed without text appears in neither loop. A text stored with
    // putEdited is added together with its archive entry and the change record; any other is added
    // as new text.
    ZipWriter out;
    // About the size of the source package: what is rewritten mostly
    // replaces what it held.
    out.reserve(zip.sourceSize() + zip.sourceSize() / 8 + 65536);
    for (const ZipEntryInfo& e : zip.entries()) {
      if (changes.has(e.name)) continue;
      out.addRaw(e, zip.rawData(e));
    }
    for (const std::string& path : changes.order) {
      auto it = changes.entries.find(path);
      if (it == changes.entries.end() || !it->second) continue;
      const EntryChange* change = changes.change(path);
      const ZipEntryInfo* entry = change ? zip.find(path) : nullptr;
      if (entry)
        out.addEdited(path, *it->second, *entry, zip.rawData(*entry), *change);
      else
        out.add(path, *it->second);
      it->second->clear();
      it->second->shrink_to_fit();
    }
    return out.finish();
  }
};

}  // namespace

std::vector<uint8_t> patchPackage(const Workbook& wb, const std::vector<uint8_t>& sourceBytes,
                                  bool keepMacros) {
  // The worksheets are edited in memory: the room kept for reading the next
  // large part is better spent here.
  releaseKeptReadMemory();
  // The phases run in an order each depends on. Sheets are assigned before anything reads
  // assigned. Shared strings, styles and dxf ids exist before cells are serialized, and renames
  // and the active tab are known before worksheets are patched. The sheet list follows the patched
  // worksheets and gives new sheets the parts writeCharts uses, and drawings move after
  // writeCharts so the chart parts it added can be told apart. The calculation chain is judged
  // last, once every phase has reported formula changes.
  PackagePatch patch(wb, sourceBytes, keepMacros);
  patch.assignSheets();
  patch.addSharedStrings();
  patch.appendNewStyles();
  patch.appendConditionalDxfs();
  patch.noteRenamesAndActiveTab();
  patch.patchWorksheets();
  patch.moveRelatedParts();
  patch.followSheetList();
  patch.writeCharts();
  patch.moveDrawingObjects();
  patch.syncWorkbookPart();
  patch.dropStaleCalcChain();
  // External link parts are written only when the workbook has links to save.
  if (!patch.links.empty()) writeExternalLinkParts(&patch.zip, patch.changes, patch.links);
  return patch.assemble();
}

}  // namespace ll
