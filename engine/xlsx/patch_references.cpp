/*
 * Rewrites the reference text inside a saved workbook's XML parts so it follows the row and column
 * insertions and deletions recorded in each sheet's movesSinceSave, and the recorded sheet
 * renames. It covers worksheet hyperlinks, conditional formats and validations, comments, VML note
 * shapes, tables, chart series and drawing anchors. The rewriting works on the text itself:
 * rewriteEach finds elements by local name and splices in replacements, and an empty replacement
 * deletes the element. Ranges pass through moveRect, which applies the sheet's moves in order.
 * Formulas pass through followMoves, which applies renames first and then every sheet's moves.
 */
#include "engine/xlsx/patch_references.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "engine/formula/sheet_rename.h"
#include "engine/formula/structural.h"
#include "engine/xlsx/package_text.h"
#include "engine/xlsx/writer.h"

namespace ll {

using xmltext::Element;
using xmltext::findElement;

namespace {

// The rows flag picks the axis; the band bounds pass through unchanged, so relocateRect decides
// whether a rect lies inside the band.
Relocation relocationOf(const SheetMove& m) {
  return Relocation{m.rows ? Axis::Row : Axis::Col, m.at, m.count, m.remove, m.bandLo, m.bandHi};
}

// Moves are applied in recorded order, each to the result of the previous one; once any move
// reports the rect gone, the whole result is none.
std::optional<RangeRect> moveRect(RangeRect r, const Sheet& sheet) {
  for (const SheetMove& m : sheet.movesSinceSave) {
    auto n = relocateRect(r, relocationOf(m));
    if (!n) return std::nullopt;
    r = *n;
  }
  return r;
}

// The cell is treated as a 1x1 rect, and its moved top-left corner comes back as (row, col).
std::optional<std::pair<int, int>> movePoint(int row, int col, const Sheet& sheet) {
  auto r = moveRect(RangeRect{row, col, row, col}, sheet);
  if (!r) return std::nullopt;
  return std::make_pair(r->r1, r->c1);
}

// Both helpers assume the element text begins with its start tag; withStartTag swaps that prefix
// and keeps the rest.
std::string startTagOf(const std::string& element) { return element.substr(0, xmltext::tagEndAt(element, 0)); }

std::string withStartTag(const std::string& element, const std::string& tag) {
  return tag + element.substr(xmltext::tagEndAt(element, 0));
}

// Calls `edit` with the text of every element `name` (local name) in
// xml[from, to) and puts its answer in the element's place (none keeps it).
std::string rewriteEach(const std::string& xml, std::string_view name,
                        const std::function<std::optional<std::string>(const std::string&)>& edit, size_t from = 0,
                        size_t to = std::string::npos) {
  // `copied` marks how much of xml is already in out. Unchanged elements are never copied
  // piecewise, and if nothing changed the input is returned as is. Scanning resumes at el->end, so
  // a same-named element nested inside a found one is never visited on its own.
  std::string out;
  size_t pos = from, copied = 0;
  bool changed = false;
  while (auto el = findElement(xml, name, pos, to)) {
    std::string text = xml.substr(el->start, el->end - el->start);
    if (auto rep = edit(text); rep && *rep != text) {
      out.append(xml, copied, el->start - copied);
      out += *rep;
      copied = el->end;
      changed = true;
    }
    pos = el->end;
  }
  if (!changed) return xml;
  out.append(xml, copied, std::string::npos);
  return out;
}

// The text of each child element `name` of `element` run through `edit`
// (decoded in, escaped out).
std::string rewriteChildTexts(const std::string& element, std::string_view name,
                              const std::function<std::string(const std::string&)>& edit) {
  // The content is taken from the end of the start tag to the last "</". A self-closing child has
  // no such closing tag and is left alone.
  return rewriteEach(element, name, [&](const std::string& child) -> std::optional<std::string> {
    size_t te = xmltext::tagEndAt(child, 0);
    size_t close = child.rfind("</");
    if (te >= child.size() || close == std::string::npos || close < te) return std::nullopt;
    std::string text = xmltext::decodeEntities(child.substr(te, close - te));
    std::string next = edit(text);
    if (next == text) return std::nullopt;
    // Only the content is replaced; the child's start and end tags keep their original text.
    return child.substr(0, te) + escapeXml(next) + child.substr(close);
  });
}

bool hasChild(const std::string& xml, std::string_view name) { return findElement(xml, name).has_value(); }

// Removes a container (`hyperlinks`) left without any `child`.
std::string dropEmpty(const std::string& xml, std::string_view container, std::string_view child) {
  // Returning an empty string makes rewriteEach delete the container.
  return rewriteEach(xml, container, [&](const std::string& el) -> std::optional<std::string> {
    if (hasChild(el, child)) return std::nullopt;
    return std::string();
  });
}

}  // namespace

bool anyMovesSinceSave(const Workbook& wb) {
  for (const Sheet& s : wb.sheets)
    if (!s.movesSinceSave.empty()) return true;
  return false;
}

// Renames run before moves, so the relocations see the renamed text. ownSheet is the sheet that
// unqualified references belong to.
std::string followMoves(std::string_view formula, const std::string& ownSheet, const Workbook& wb,
                        const SheetRenames& renames) {
  std::string f(formula);
  for (const auto& [from, to] : renames) f = renameSheetInFormula(f, from, to);
  for (const Sheet& s : wb.sheets)
    for (const SheetMove& m : s.movesSinceSave) f = relocateFormula(f, ownSheet, s.name, relocationOf(m));
  return f;
}

// The list is split on spaces, and runs of spaces collapse to one. A piece that does not parse as
// a range is kept verbatim, and a parsed piece whose cells were all deleted is dropped. The result
// is none only when no piece remains, e.g. "A1" whose row was removed.
std::optional<std::string> moveSqref(std::string_view sqref, const Sheet& sheet) {
  std::string out;
  bool any = false;
  size_t p = 0;
  while (p < sqref.size()) {
    while (p < sqref.size() && sqref[p] == ' ') ++p;
    if (p >= sqref.size()) break;
    size_t sp = sqref.find(' ', p);
    std::string_view one = sqref.substr(p, sp == std::string_view::npos ? std::string_view::npos : sp - p);
    p = sp == std::string_view::npos ? sqref.size() : sp + 1;
    std::string piece(one);
    if (auto r = parseRangeText(one)) {
      auto moved = moveRect(*r, sheet);
      if (!moved) continue;
      piece = rangeText(*moved);
    }
    if (any) out += ' ';
    out += piece;
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

// Ranges only change when this sheet moved, but formulas are always run through followMoves,
// because renames or other sheets' moves can change them.
std::string moveWorksheetReferences(const std::string& source, const Sheet& sheet, const Workbook& wb,
                                    const SheetRenames& renames) {
  const bool moved = !sheet.movesSinceSave.empty();
  auto formula = [&](const std::string& f) { return followMoves(f, sheet.name, wb, renames); };
  std::string xml = source;

  // Hyperlinks: the cell they sit on; a link to a place in the workbook
  // follows that place.
  if (findElement(xml, "hyperlinks")) {
    xml = rewriteEach(xml, "hyperlink", [&](const std::string& el) -> std::optional<std::string> {
      std::string tag = startTagOf(el);
      std::string nt = tag;
      if (moved) {
        if (auto ref = xmltext::attr(tag, "ref")) {
          auto n = moveSqref(*ref, sheet);
          if (!n) return std::string();  // its cells were deleted
          if (*n != *ref) nt = xmltext::setAttr(nt, "ref", *n);
        }
      }
      if (auto loc = xmltext::attr(tag, "location")) {
        std::string n = formula(*loc);
        if (n != *loc) nt = xmltext::setAttr(nt, "location", n);
      }
      // An unchanged tag returns none, so rewriteEach leaves the hyperlink's text exactly as it
      // was.
      if (nt == tag) return std::nullopt;
      return withStartTag(el, nt);
    });
    // Removing deleted links can empty the hyperlinks container, which is then removed too.
    xml = dropEmpty(xml, "hyperlinks", "hyperlink");
  }

  // Conditional formats, in the part and in its extensions: their ranges
  // (an attribute, or an <xm:sqref> child) and their formulas.
  auto moveFormatted = [&](const std::string& el) -> std::optional<std::string> {
    std::string out = el;
    std::string tag = startTagOf(out);
    if (moved) {
      if (auto sq = xmltext::attr(tag, "sqref")) {
        auto n = moveSqref(*sq, sheet);
        if (!n) return std::string();
        if (*n != *sq) out = withStartTag(out, xmltext::setAttr(tag, "sqref", *n));
      } else if (auto child = findElement(out, "sqref"); child && !child->selfClosing) {
        std::string text = out.substr(child->tagEnd, child->closeStart - child->tagEnd);
        auto n = moveSqref(xmltext::decodeEntities(text), sheet);
        if (!n) return std::string();
        out.replace(child->tagEnd, child->closeStart - child->tagEnd, escapeXml(*n));
      }
    }
    // Both "formula" and "f" children are rewritten, covering the part's own formats and the
    // extension ones.
    out = rewriteChildTexts(out, "formula", formula);
    out = rewriteChildTexts(out, "f", formula);
    return out;
  };
  xml = rewriteEach(xml, "conditionalFormatting", moveFormatted);
  // Validations the model holds are written from it; those of the
  // extensions (with an <xm:sqref>) are moved here.
  if (auto ext = findElement(xml, "extLst"); ext && !ext->selfClosing) {
    std::string inner = xml.substr(ext->start, ext->end - ext->start);
    std::string next = rewriteEach(inner, "dataValidation", [&](const std::string& el) -> std::optional<std::string> {
      // Validations without an sqref child are left for the model's own writer.
      if (!findElement(el, "sqref")) return std::nullopt;
      return moveFormatted(el);
    });
    if (next != inner) xml.replace(ext->start, ext->end - ext->start, next);
  }
  return xml;
}

std::string moveCommentReferences(const std::string& xml, const Sheet& sheet) {
  // Refs in both comment and threadedComment elements follow the moves, and a comment whose cell
  // was deleted is removed.
  if (sheet.movesSinceSave.empty()) return xml;
  auto moveRef = [&](const std::string& el) -> std::optional<std::string> {
    std::string tag = startTagOf(el);
    auto ref = xmltext::attr(tag, "ref");
    if (!ref) return std::nullopt;
    auto n = moveSqref(*ref, sheet);
    if (!n) return std::string();
    if (*n == *ref) return std::nullopt;
    return withStartTag(el, xmltext::setAttr(tag, "ref", *n));
  };
  std::string out = rewriteEach(xml, "comment", moveRef);
  return rewriteEach(out, "threadedComment", moveRef);
}

std::string moveNoteShapes(const std::string& vml, const Sheet& sheet) {
  if (sheet.movesSinceSave.empty()) return vml;
  // Yields the element together with its parsed integer. Missing, self-closing or non-numeric
  // content gives none, and the shape is then left unchanged.
  auto intText = [](const std::string& el, std::string_view name) -> std::optional<std::pair<Element, int>> {
    auto e = findElement(el, name);
    if (!e || e->selfClosing) return std::nullopt;
    try {
      return std::make_pair(*e, std::stoi(el.substr(e->tagEnd, e->closeStart - e->tagEnd)));
    } catch (...) {
      return std::nullopt;
    }
  };
  return rewriteEach(vml, "shape", [&](const std::string& el) -> std::optional<std::string> {
    auto data = findElement(el, "ClientData");
    if (!data) return std::nullopt;
    auto row = intText(el, "Row");
    auto col = intText(el, "Column");
    if (!row || !col) return std::nullopt;
    // Rows and columns of notes count from 0.
    auto to = movePoint(row->second + 1, col->second + 1, sheet);
    if (!to) return std::string();  // the note's cell was deleted
    // For example, Row 4 is the 1-based row 5; two rows inserted at row 3 move it to row 7, so the
    // new Row is 6 and dr is 2.
    const int dr = to->first - 1 - row->second, dc = to->second - 1 - col->second;
    if (dr == 0 && dc == 0) return std::nullopt;
    std::string out = el;
    // Later elements first, so earlier positions stay valid.
    std::vector<std::pair<Element, std::string>> edits;
    edits.emplace_back(row->first, std::to_string(to->first - 1));
    edits.emplace_back(col->first, std::to_string(to->second - 1));
    if (auto anchor = findElement(el, "Anchor"); anchor && !anchor->selfClosing) {
      // Left column, offset, top row, offset, right column, offset, bottom row, offset.
      std::string text = el.substr(anchor->tagEnd, anchor->closeStart - anchor->tagEnd);
      std::vector<std::string> parts;
      size_t p = 0;
      while (true) {
        size_t c = text.find(',', p);
        parts.push_back(text.substr(p, c == std::string::npos ? std::string::npos : c - p));
        if (c == std::string::npos) break;
        p = c + 1;
      }
      if (parts.size() == 8) {
        bool ok = true;
        // Parts 0 and 4 are columns shifted by dc, and parts 2 and 6 are rows shifted by dr,
        // clamped at 0. Text after the number is dropped. If any part fails to parse, Anchor stays
        // as it was, but Row and Column are still updated.
        for (int k : {0, 2, 4, 6}) {
          try {
            int v = std::stoi(parts[k]) + ((k == 2 || k == 6) ? dr : dc);
            size_t lead = 0;  // the spacing before the number stays
            while (lead < parts[k].size() && std::isspace(static_cast<unsigned char>(parts[k][lead]))) ++lead;
            parts[k] = parts[k].substr(0, lead) + std::to_string(std::max(0, v));
          } catch (...) {
            ok = false;
          }
        }
        if (ok) {
          std::string joined;
          for (size_t k = 0; k < parts.size(); ++k) joined += (k ? "," : "") + parts[k];
          edits.emplace_back(*anchor, joined);
        }
      }
    }
    // All edit positions come from the unedited element, so replacing from the highest start
    // downward keeps the earlier offsets correct.
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first.start > b.first.start; });
    for (const auto& [e, text] : edits) out.replace(e.tagEnd, e.closeStart - e.tagEnd, text);
    return out;
  });
}

std::string moveTableReferences(const std::string& xml, const Sheet& sheet) {
  if (sheet.movesSinceSave.empty()) return xml;
  // Unlike in comments, a range whose cells were deleted is left as it was rather than removed.
  auto moveRefAttr = [&](const std::string& el) -> std::optional<std::string> {
    std::string tag = startTagOf(el);
    auto ref = xmltext::attr(tag, "ref");
    if (!ref) return std::nullopt;
    auto n = moveSqref(*ref, sheet);
    if (!n || *n == *ref) return std::nullopt;
    return withStartTag(el, xmltext::setAttr(tag, "ref", *n));
  };
  std::string out = xml;
  // Inner elements first: the root's start tag is rewritten last.
  for (const char* name : {"autoFilter", "sortState", "sortCondition"}) out = rewriteEach(out, name, moveRefAttr);
  // The root is located in the already-edited text, so its offsets match out.
  auto root = xmltext::rootElement(out);
  if (!root) return out;
  std::string tag = out.substr(root->start, root->tagEnd - root->start);
  if (auto ref = xmltext::attr(tag, "ref")) {
    auto n = moveSqref(*ref, sheet);
    if (n && *n != *ref) out.replace(root->start, root->tagEnd - root->start, xmltext::setAttr(tag, "ref", *n));
  }
  return out;
}

// ownSheet is empty because series references carry their own sheet name.
std::string moveChartReferences(const std::string& xml, const Workbook& wb, const SheetRenames& renames) {
  // Series formulas always name their sheet.
  return rewriteChildTexts(xml, "f", [&](const std::string& f) { return followMoves(f, "", wb, renames); });
}

namespace {

// A cell point of a drawing anchor: 0-based column and row, and the offsets
// into them (EMU), with where each number sits in the anchor's text.
struct AnchorPoint {
  // el is the from/to element. col, colOff, row and rowOff locate each number's element, and c,
  // co, r and ro hold the parsed values.
  Element el;
  std::optional<Element> col, colOff, row, rowOff;
  long long c = 0, co = 0, r = 0, ro = 0;
};

// The numbers are searched only inside the from/to element's content. col and row are required; a
// missing or unreadable offset stays 0 with no location, so it is never rewritten.
std::optional<AnchorPoint> anchorPoint(const std::string& anchor, std::string_view name) {
  auto el = findElement(anchor, name);
  if (!el || el->selfClosing) return std::nullopt;
  AnchorPoint p;
  p.el = *el;
  auto number = [&](std::string_view child, std::optional<Element>& at, long long& value) {
    at = findElement(anchor, child, el->tagEnd, el->closeStart);
    if (!at || at->selfClosing) return false;
    try {
      value = std::stoll(anchor.substr(at->tagEnd, at->closeStart - at->tagEnd));
    } catch (...) {
      return false;
    }
    return true;
  };
  if (!number("col", p.col, p.c) || !number("row", p.row, p.r)) return std::nullopt;
  number("colOff", p.colOff, p.co);
  number("rowOff", p.rowOff, p.ro);
  return p;
}

bool wholeLines(const SheetMove& m) { return m.bandLo <= 1 && m.bandHi >= kMaxRows && m.bandHi >= kMaxCols; }

// A 1-based line after the move; none when it was removed.
std::optional<long long> lineAfter(long long v, const SheetMove& m) {
  // For an insertion at 5 of 2 lines, 4 stays 4 and 5 becomes 7. For a removal at 5 of 2 lines, 4
  // stays 4, 5 and 6 give none, and 7 becomes 5.
  if (!m.remove) return v >= m.at ? v + m.count : v;
  if (v < m.at) return v;
  if (v >= m.at + m.count) return v - m.count;
  return std::nullopt;
}

}  // namespace

// Returns none when nothing changes, an empty string when the object's cells are deleted, and
// otherwise the anchor with the changed numbers replaced.
std::optional<std::string> moveDrawingAnchor(const std::string& anchor, const Sheet& sheet) {
  if (sheet.movesSinceSave.empty()) return std::nullopt;
  const std::string tag = startTagOf(anchor);
  const bool twoCell = tag.find("twoCellAnchor") != std::string::npos;
  if (!twoCell && tag.find("oneCellAnchor") == std::string::npos) return std::nullopt;  // absolute: stays
  // A twoCellAnchor without editAs behaves as twoCell; a oneCellAnchor is always handled as
  // oneCell.
  const std::string editAs = twoCell ? xmltext::attr(tag, "editAs").value_or("twoCell") : "oneCell";
  if (editAs == "absolute") return std::nullopt;
  auto from = anchorPoint(anchor, "from");
  if (!from) return std::nullopt;
  std::optional<AnchorPoint> to = twoCell ? anchorPoint(anchor, "to") : std::nullopt;
  if (twoCell && !to) return std::nullopt;
  AnchorPoint f = *from;
  // For a oneCellAnchor, t is a blank placeholder and is never written out, because `to` is none.
  AnchorPoint t = to.value_or(AnchorPoint{});
  for (const SheetMove& m : sheet.movesSinceSave) {
    if (!wholeLines(m)) continue;  // cells shifted within a band leave drawings where they are
    // References into f and t select the axis the move acts on, so the same code serves rows and
    // columns.
    long long& fv = m.rows ? f.r : f.c;
    long long& fo = m.rows ? f.ro : f.co;
    long long& tv = m.rows ? t.r : t.c;
    long long& to_ = m.rows ? t.ro : t.co;
    if (editAs == "twoCell") {
      // Moved and sized with its cells: it spans the lines from fv to tv
      // (to tv - 1 when it ends at the top edge of tv).
      const long long first = fv + 1, last = std::max(first, to_ > 0 ? tv + 1 : tv);
      if (m.remove && first >= m.at && last <= m.at + m.count - 1) return std::string();  // its cells are gone
      if (auto n = lineAfter(first, m)) {
        fv = *n - 1;
      } else {
        // Lines after the removal shift down to start at m.at, whose 0-based index is m.at - 1, so
        // the start snaps to that line's top edge.
        fv = m.at - 1;  // the first line after the removed ones
        fo = 0;
      }
      if (to_ > 0) {
        if (auto n = lineAfter(tv + 1, m)) {
          tv = *n - 1;
        } else {
          tv = m.at - 1;
          to_ = 0;
        }
      } else if (tv > 0) {
        // The bottom (right) edge of line tv.
        auto n = lineAfter(tv, m);
        tv = n ? *n : m.at - 1;
      }
    } else {
      // Moved but not sized: it keeps its size and follows its top-left cell.
      auto n = lineAfter(fv + 1, m);
      long long nv = n ? *n - 1 : m.at - 1;
      long long delta = nv - fv;
      fv = nv;
      if (twoCell) tv += delta;
    }
  }
  std::vector<std::pair<Element, std::string>> edits;
  // Only numbers that changed and whose element exists are rewritten, clamped at 0. Positions come
  // from the original from/to points.
  auto note = [&](const std::optional<Element>& at, long long before, long long after) {
    if (at && before != after) edits.emplace_back(*at, std::to_string(std::max(0LL, after)));
  };
  note(from->col, from->c, f.c);
  note(from->colOff, from->co, f.co);
  note(from->row, from->r, f.r);
  note(from->rowOff, from->ro, f.ro);
  if (to) {
    note(to->col, to->c, t.c);
    note(to->colOff, to->co, t.co);
    note(to->row, to->r, t.r);
    note(to->rowOff, to->ro, t.ro);
  }
  if (edits.empty()) return std::nullopt;
  std::string out = anchor;
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first.start > b.first.start; });
  for (const auto& [e, text] : edits) out.replace(e.tagEnd, e.closeStart - e.tagEnd, text);
  return out;
}

std::string moveDrawingAnchors(const std::string& xml, const Sheet& sheet,
                               const std::function<bool(const std::string& anchor)>& ownedElsewhere) {
  // Only top-level children are considered. ownedElsewhere lets the caller exclude anchors, which
  // are then left as they are.
  if (sheet.movesSinceSave.empty()) return xml;
  auto isAnchor = [](std::string_view local) {
    return local == "twoCellAnchor" || local == "oneCellAnchor" || local == "absoluteAnchor";
  };
  auto edit = [&](const std::string& anchor) -> std::optional<std::string> {
    if (ownedElsewhere(anchor)) return std::nullopt;
    return moveDrawingAnchor(anchor, sheet);
  };
  std::string out;
  size_t copied = 0;
  bool changed = false;
  for (const Element& ch : xmltext::topLevelChildren(xml)) {
    const std::string_view local = xmltext::localOf(ch.qname);
    std::string text = xml.substr(ch.start, ch.end - ch.start);
    std::optional<std::string> rep;
    if (isAnchor(local)) {
      rep = edit(text);
    } else if (local == "AlternateContent") {
      // The choice and its fallback hold the same object: it moves in
      // both, and goes as a whole.
      bool gone = false;
      std::string next = text;
      // Both choice and fallback anchors get the same moves; if either is deleted, the whole
      // AlternateContent goes.
      for (const char* name : {"twoCellAnchor", "oneCellAnchor"})
        next = rewriteEach(next, name, [&](const std::string& a) -> std::optional<std::string> {
          auto r = edit(a);
          if (r && r->empty()) gone = true;
          return r;
        });
      if (gone) rep = std::string();
      else if (next != text) rep = next;
    }
    if (!rep) continue;
    out.append(xml, copied, ch.start - copied);
    out += *rep;
    copied = ch.end;
    changed = true;
  }
  if (!changed) return xml;
  out.append(xml, copied, std::string::npos);
  return out;
}

}  // namespace ll
