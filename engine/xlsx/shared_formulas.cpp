#include "engine/xlsx/shared_formulas.h"

#include <cctype>
#include <exception>

namespace ll::sheet_read {

namespace {

// A formula without its leading "=" (and the spaces before it).
std::string_view formulaBody(std::string_view formula) {
  size_t k = 0;
  while (k < formula.size() && std::isspace(static_cast<unsigned char>(formula[k]))) ++k;
  if (k < formula.size() && formula[k] == '=') return formula.substr(k + 1);
  return formula;
}

// True when the references the template moves are exactly the reference
// and range corners of the parsed text, in reading order, all on the grid.
// Any move of the text that keeps them on the grid then reads as the same
// tree moved. The tree may have been read for another cell: (dr, dc) is how
// far the template's text lies from it.
bool templateMatchesTree(const ReferenceTemplate& t, const ParsedFormula& pf, int dr, int dc) {
  size_t next = 0;
  auto corner = [&](int row, int col, bool absRow, bool absCol) {
    while (next < t.pieces.size() && !t.pieces[next].isRef) ++next;
    if (next == t.pieces.size()) return false;
    const ReferenceTemplate::Piece& p = t.pieces[next++];
    if (p.line != ReferenceTemplate::Line::None) return false;
    long wantRow = absRow ? row : static_cast<long>(row) + dr;
    long wantCol = absCol ? col : static_cast<long>(col) + dc;
    return p.ref.absRow == absRow && p.ref.absCol == absCol && p.ref.row == wantRow && p.ref.col == wantCol &&
           p.ref.row >= 1 && p.ref.row <= kMaxRows && p.ref.col >= 1 && p.ref.col <= kMaxCols;
  };
  for (const FormulaNode* n : pf.refs) {
    bool ok = n->kind == NodeKind::Ref ? corner(n->row, n->col, n->absRow, n->absCol)
                                       : corner(n->r1, n->c1, n->absRow, n->absCol) &&
                                             corner(n->r2, n->c2, n->absRow2, n->absCol2);
    if (!ok) return false;
  }
  while (next < t.pieces.size() && !t.pieces[next].isRef) ++next;
  return next == t.pieces.size();
}

}  // namespace

SharedStr SharedMaster::at(int r, int c, Workbook* parses) {
  long dr = static_cast<long>(r) - row, dc = static_cast<long>(c) - col;
  std::string_view body = formulaBody(*formula);
  if (dr == 0 && dc == 0) return body.size() == formula->size() ? formula : SharedStr(body);
  if (!shift) shift = std::make_shared<const ReferenceTemplate>(makeReferenceTemplate(body));
  bool onGrid = true;
  SharedStr text(renderMoved(*shift, dr, dc, &onGrid));
  if (parses && tree == Tree::Unknown) settleTree(*parses);
  if (tree == Tree::Usable && onGrid)
    noteMovedFormula(*parses, text, use, static_cast<int>(dr), static_cast<int>(dc));
  return text;
}

void SharedMaster::settleTree(Workbook& parses) {
  tree = Tree::Unusable;
  if (shift->text != *formula) return;  // moved from a text that is not the formula itself
  try {
    // A sheet may be read by two threads at once, each settling its own
    // masters in the one cache.
    static std::mutex cacheLock;
    std::lock_guard lock(cacheLock);
    use = cachedParse(parses, formula, row, col);
  } catch (const FormulaError&) {
    return;  // the dependants fail to parse on their own, when recalculated
  } catch (const std::exception&) {
    return;
  }
  if (templateMatchesTree(*shift, *use.parsed, use.dr, use.dc)) tree = Tree::Usable;
}

}  // namespace ll::sheet_read
