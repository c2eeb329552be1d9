/*
 * Keeps the list of links to other workbooks in step with the formulas and resolves external
 * references to loaded linked workbooks. A reference is matched to a link by its number or by its
 * file name ignoring case, and findOrAddLink also matches by normalized path. loadedBook then
 * finds the loaded workbook behind the link, which linkedSheet and readLinkedCell read from.
 * reloadLinkedWorkbooks fills externalBooks from disk and recalculates, and setLinkTarget marks a
 * link for such a reload. The two rewrite functions convert formula text between the file-name
 * form used in the model and the numbered form the package writes.
 */
#include "engine/formula/links.h"


#include "engine/formula/collation.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/recalc.h"

namespace ll {

namespace {

// Lower-cases a path and turns every backslash into a slash, so "C:\Data\Fees.xlsx" and
// "c:/data/fees.xlsx" compare equal.
std::string slashLower(std::string_view p) {
  std::string s = lowerText(p);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// The file name a reference names: its file, else the last part of its path.
std::string refFileName(const ExternalBookRef& ext) {
  // The reference's own file name wins; with neither file nor path the result is empty, which
  // callers treat as no name to match.
  if (!ext.file.empty()) return ext.file;
  return ext.path ? baseName(*ext.path) : std::string();
}

// Apostrophes are doubled because the result is wrapped in single quotes: "Q1's" becomes "Q1''s".
std::string doubleApostrophes(std::string_view s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

// What follows the "!" of a scanned reference, anchors as written.
std::string cellPart(const ScannedReference& r) {
  // rfind takes the last "!", so a "!" inside a quoted sheet or book name earlier in the text does
  // not cut the cell part short; text with no "!" comes back whole.
  auto bang = r.text.rfind('!');
  return bang == std::string::npos ? r.text : r.text.substr(bang + 1);
}

// Tries three ways in turn. First comes the first link matching by number or display name, through
// its resolved path. Next is any loaded book whose base name equals the file name, and last a
// loaded book whose whole path equals the reference's path, ignoring case and slash direction.
// Null entries in the map are skipped.
const Workbook* loadedBook(const Workbook& wb, const ExternalBookRef& ext) {
  if (wb.externalBooks.empty()) return nullptr;
  std::string file = lowerText(refFileName(ext));
  if (wb.externalLinks) {
    for (const ExternalLink& l : *wb.externalLinks) {
      bool same = (ext.index && *ext.index == l.index) || (!file.empty() && lowerText(l.displayName) == file);
      if (!same) continue;
      if (l.resolvedPath) {
        auto it = wb.externalBooks.find(*l.resolvedPath);
        if (it != wb.externalBooks.end() && it->second) return it->second.get();
      }
      break;  // only the first matching link is asked
    }
  }
  if (!file.empty())
    for (const auto& [path, book] : wb.externalBooks)
      if (book && lowerText(baseName(path)) == file) return book.get();
  if (ext.path) {
    std::string want = slashLower(*ext.path);
    for (const auto& [path, book] : wb.externalBooks)
      if (book && slashLower(path) == want) return book.get();
  }
  return nullptr;
}

}  // namespace

// An exact sheet-name match is preferred over a case-insensitive one, so with sheets "data" and
// "Data" a request for "Data" gets the second; among equal candidates the first in sheet order
// wins.
const Sheet& linkedSheet(const Workbook& wb, const ExternalBookRef& ext, const std::string& sheet) {
  const Workbook* book = loadedBook(wb, ext);
  if (!book) throw FormulaError(errc::REF, "Linked workbook not loaded: " + refFileName(ext));
  for (const Sheet& s : book->sheets)
    if (s.name == sheet) return s;
  std::string low = lowerText(sheet);
  for (const Sheet& s : book->sheets)
    if (lowerText(s.name) == low) return s;
  throw FormulaError(errc::REF, "No sheet named " + sheet + " in " + refFileName(ext));
}

Value readLinkedCell(const Workbook& wb, const ExternalBookRef& ext, const std::string& sheet, int row, int col) {
  const Sheet& s = linkedSheet(wb, ext, sheet);
  // Reading goes to the master of a merged area, so any cell inside a merge gives the merge's
  // value; a cell never written gives an empty Value.
  auto [mr, mc] = masterOf(s, row, col);
  const Cell* c = s.cell(mr, mc);
  return c ? c->value : Value();
}

std::vector<ExternalLink> reloadLinkedWorkbooks(Workbook& wb, const FileReader& read, const WorkbookBytesReader& parse) {
  // Links and books are edited as copies and stored back only after every link has been tried;
  // books already loaded under other paths stay in the map.
  std::vector<ExternalLink> links = wb.externalLinks.value_or(std::vector<ExternalLink>{});
  auto books = wb.externalBooks;
  for (ExternalLink& link : links) {
    bool loaded = false;
    for (const std::string& path : linkCandidatePaths(wb.sourcePath, link.target)) {
      try {
        std::vector<uint8_t> bytes = read(path);
        std::string name = baseName(path);
        // Reading, parsing and recalculating all sit inside the try, so an exception from any of
        // them moves on to the next candidate path; the first path that gets through every step is
        // kept.
        Workbook linked = parse(bytes, name);
        linked.sourcePath = path;
        // Links inside a linked workbook are never followed.
        linked.externalMode = "cached";
        // Recalculated before it is frozen as a const shared workbook, so its cells already hold
        // values when the outer formulas read them.
        recalculate(linked);
        books[path] = std::make_shared<const Workbook>(std::move(linked));
        link.resolvedPath = path;
        // A path without a base name keeps the link's previous display name.
        if (!name.empty()) link.displayName = name;
        link.status = "ok";
        loaded = true;
        break;
      } catch (...) {
        // Missing file, unreadable bytes, not a workbook: try the next place.
      }
    }
    if (!loaded) link.status = "missing";
  }
  wb.externalLinks = links;
  wb.externalBooks = std::move(books);
  // The mode changes to "live" before recalculating, so that recalculation already runs in the new
  // mode with the new books in place.
  wb.externalMode = "live";
  recalculate(wb);
  return links;
}

// Only the first link with that number changes; when none has it, or there is no link list,
// nothing is marked changed. Clearing resolvedPath stops loadedBook from reaching the old book
// through this link until a reload sets it again.
void setLinkTarget(Workbook& wb, int index, const std::string& path) {
  if (!wb.externalLinks) return;
  for (ExternalLink& l : *wb.externalLinks) {
    if (l.index != index) continue;
    l.target = path;
    l.displayName = baseName(path);
    l.resolvedPath.reset();
    l.status = "unknown";
    wb.externalLinksDirty = true;
    wb.dirty = true;
    wb.externalMode = "pending";
    return;
  }
}

// A link matches by number, by display name ignoring case, or by target path after
// normalizeLinkPath and slashLower. The first match in list order wins and gets an empty target or
// display name filled from the reference. The returned reference points into the vector and stays
// valid only until the vector next grows.
ExternalLink& findOrAddLink(std::vector<ExternalLink>& links, const ExternalBookRef& ext) {
  std::string file = lowerText(refFileName(ext));
  std::optional<std::string> path;
  if (ext.path) path = slashLower(normalizeLinkPath(*ext.path));
  for (ExternalLink& l : links) {
    bool same = (ext.index && *ext.index == l.index) || (!file.empty() && file == lowerText(l.displayName)) ||
                (path && *path == slashLower(normalizeLinkPath(l.target)));
    if (!same) continue;
    if (l.target.empty() && ext.path) l.target = *ext.path;
    if (l.displayName.empty() && !ext.file.empty()) l.displayName = ext.file;
    return l;
  }
  ExternalLink l;
  // New links are numbered one past the list size: with two links the new one gets 3 and, when the
  // reference has neither file nor path, the display name "Book3.xlsx", which also becomes its
  // target.
  int n = static_cast<int>(links.size()) + 1;
  l.index = n;
  l.displayName = refFileName(ext);
  if (l.displayName.empty()) l.displayName = "Book" + std::to_string(n) + ".xlsx";
  l.target = ext.path ? *ext.path : l.displayName;
  l.status = "unknown";
  links.push_back(std::move(l));
  return links.back();
}

std::vector<ExternalLink> collectLinks(const std::vector<Sheet>& sheets, const std::vector<ExternalLink>& links) {
  std::vector<ExternalLink> out = links;
  for (const Sheet& s : sheets) {
    s.cells.forEach([&](int, int, const Cell& c) {
      // A formula without "[" cannot hold a book reference, so it is skipped without scanning.
      if (!c.hasFormula() || c.formula->find('[') == std::string::npos) return;
      // scanReferences gets the formula with a leading "=" added; each external reference found
      // either completes an existing link or appends a new one.
      for (const ScannedReference& r : scanReferences("=" + c.formula.str()))
        if (r.external) findOrAddLink(out, *r.external);
    });
  }
  return out;
}

std::string linkedRefsToNames(std::string_view formula, const std::vector<ExternalLink>& links) {
  std::string out(formula);
  auto refs = scanReferences(formula);
  // References are rewritten from last to first, so each replacement, which changes the text
  // length, leaves the offsets of the references still to do unchanged.
  for (size_t i = refs.size(); i-- > 0;) {
    const ScannedReference& r = refs[i];
    if (!r.external) continue;
    const ExternalBookRef& ext = *r.external;
    const ExternalLink* link = nullptr;
    std::string file = lowerText(refFileName(ext));
    for (const ExternalLink& l : links) {
      // A numbered reference matches only by number and a file-named one only by display name. An
      // unmatched reference falls back to its own file name, and it is left as written when it has
      // none.
      if (ext.index ? *ext.index == l.index : (!file.empty() && lowerText(l.displayName) == file)) {
        link = &l;
        break;
      }
    }
    std::string name = link && !link->displayName.empty() ? link->displayName : ext.file;
    if (name.empty()) continue;
    std::string path;
    // The link's target serves as the path only when it differs from the display name, since a
    // bare file-name target carries no directory.
    if (link && link->target != link->displayName) path = link->target;
    else if (ext.path) path = *ext.path;
    std::string prefix;
    if (!path.empty() && path != name) {
      std::string dir = dirName(path);
      if (!dir.empty()) {
        // A backslash separator is used only when the path has backslashes and no slashes. For
        // target "C:\Data\Fees.xlsx", name "Fees.xlsx", sheet "Summary" and cell B4, the prefix is
        // "C:\Data\" and the text becomes 'C:\Data\[Fees.xlsx]Summary'!B4.
        bool back = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
        prefix = dir + (back ? "\\" : "/");
      }
    }
    std::string text = "'" + doubleApostrophes(prefix + "[" + name + "]" + r.sheet.value_or("")) + "'!" + cellPart(r);
    out.replace(r.start, r.end - r.start, text);
  }
  return out;
}

std::string linkedRefsToNumbers(std::string_view formula, const std::vector<ExternalLink>& links) {
  // findOrAddLink numbers against this copy, so a book missing from the caller's list gets the
  // next number without the caller's list growing: with two links, an unknown book becomes [3].
  // Replacement again runs back to front.
  std::vector<ExternalLink> list = links;
  std::string out(formula);
  auto refs = scanReferences(formula);
  for (size_t i = refs.size(); i-- > 0;) {
    const ScannedReference& r = refs[i];
    if (!r.external) continue;
    int index = findOrAddLink(list, *r.external).index;
    std::string text =
        "'" + doubleApostrophes("[" + std::to_string(index) + "]" + r.sheet.value_or("")) + "'!" + cellPart(r);
    out.replace(r.start, r.end - r.start, text);
  }
  return out;
}

}  // namespace ll
