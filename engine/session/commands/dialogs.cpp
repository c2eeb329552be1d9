// Commands behind the dialogs of the window: Go To, the pivot summary, page
// setup and print layout, and the data validation dialog's starting value.
#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "engine/formula/links.h"
#include "engine/edit/pivot.h"
#include "engine/formula/recalc.h"
#include "engine/edit/print_layout.h"
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"
#include "engine/session/model_json.h"
#include "engine/xlsx/reader.h"

namespace ll {

namespace {

constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;


// The pivot's choices: the range, the 0-based group and value columns inside
// it and the summary.
struct PivotArgs {
  RangeRect range;
  int group = 0, value = 0;
  std::string agg = "sum";
};

PivotArgs pivotArgs(const json& a) {
  PivotArgs p;
  RangeRect r = argRange(a, "range");
  p.range = {std::min(r.r1, r.r2), std::min(r.c1, r.c2), std::max(r.r1, r.r2), std::max(r.c1, r.c2)};
  int width = p.range.c2 - p.range.c1 + 1;
  p.group = has(a, "group") ? argInt(a, "group") : 0;
  p.value = has(a, "value") ? argInt(a, "value") : std::min(1, width - 1);
  if (p.group < 0 || p.group >= width || p.value < 0 || p.value >= width)
    throw CommandError("the group and value columns must lie inside the range");
  if (has(a, "agg")) p.agg = argString(a, "agg");
  if (!isPivotAggregate(p.agg)) throw CommandError("unknown summary " + p.agg);
  return p;
}

json pivotToJson(const PivotResult& r) {
  return json{{"headers", r.headers}, {"rows", r.rows}, {"agg", r.agg}};
}

json linkJson(const ExternalLink& l, const std::optional<std::string>& workbookPath) {
  json candidates = json::array();
  for (const std::string& p : linkCandidatePaths(workbookPath, l.target)) candidates.push_back(p);
  return json{{"index", l.index},
              {"displayName", l.displayName},
              {"target", l.target},
              {"resolvedPath", l.resolvedPath ? json(*l.resolvedPath) : json(nullptr)},
              {"status", l.status},
              {"candidates", candidates}};
}

// The bytes the caller read, by path: {"path": [0-255, ...]} (or a null for
// a file that could not be read).
std::map<std::string, std::vector<uint8_t>> filesArg(const json& a) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (!has(a, "files")) return files;
  const json& f = a["files"];
  if (!f.is_object()) throw CommandError("argument `files` must map paths to bytes");
  for (auto it = f.begin(); it != f.end(); ++it) {
    if (it.value().is_null()) continue;
    if (!it.value().is_array()) throw CommandError("the bytes of " + it.key() + " must be a list");
    std::vector<uint8_t> bytes;
    bytes.reserve(it.value().size());
    for (const json& b : it.value()) {
      if (!b.is_number_integer() || b.get<int>() < 0 || b.get<int>() > 255)
        throw CommandError("the bytes of " + it.key() + " must be integers 0 to 255");
      bytes.push_back(static_cast<uint8_t>(b.get<int>()));
    }
    files[it.key()] = std::move(bytes);
  }
  return files;
}

}  // namespace

void registerDialogCommands(CommandTable& t) {
  // Go To's text: one cell or two joined by ":", "$" signs dropped. Answers
  // {r1, c1, r2, c2} (the cell twice for one cell) or null.
  t.query("parseGoToText", [](const Session&, const Workbook&, const json& a) -> json {
    auto g = parseGoToText(argString(a, "text"));
    if (!g) return nullptr;
    return json{{"r1", g->row}, {"c1", g->col}, {"r2", g->row2.value_or(g->row)}, {"c2", g->col2.value_or(g->col)}};
  });
  // Makes a cell part of the drawn area: a change of the view, not an edit
  // (no undo step, no dirty mark).
  t.session("growViewExtent", [](Session& session, const json& a) {
    const Workbook& wb = session.workbook();
    size_t pos = argSheetIndex(wb, a);
    int row = argInt(a, "row"), col = argInt(a, "col");
    if (row < 1 || row > kMaxRow || col < 1 || col > kMaxCol) throw CommandError("no such cell");
    const Sheet& s = wb.sheets[pos];
    bool grows = row > s.viewMaxRow || col > s.viewMaxCol;
    if (grows)
      session.amendCurrent([&](Workbook& next) {
        Sheet& sheet = next.sheets[pos];
        sheet.viewMaxRow = std::max(sheet.viewMaxRow, row);
        sheet.viewMaxCol = std::max(sheet.viewMaxCol, col);
      });
    return json{{"ok", true}, {"grown", grows}};
  });

  // ---- pivot summary ----
  // The field names of a range: its first row's texts, or the cell's key.
  t.query("pivotFields", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& s = argSheet(wb, a);
    RangeRect r = argRange(a, "range");
    json out = json::array();
    int top = std::min(r.r1, r.r2);
    for (int c = std::min(r.c1, r.c2); c <= std::max(r.c1, r.c2); ++c) out.push_back(pivotFieldName(s, top, c));
    return out;
  });
  t.query("pivotSummary", [](const Session&, const Workbook& wb, const json& a) {
    PivotArgs p = pivotArgs(a);
    return pivotToJson(pivotSummary(rangeTable(argSheet(wb, a), p.range), p.group, p.value, p.agg));
  });
  // Writes the summary two rows below the range, growing the view extent.
  t.edit("insertPivot", [](Workbook& wb, const json& a) {
    PivotArgs p = pivotArgs(a);
    Sheet& s = argSheet(wb, a);
    PivotResult result = pivotSummary(rangeTable(s, p.range), p.group, p.value, p.agg);
    if (p.range.r2 + 1 + static_cast<int>(result.rows.size()) + 1 > kMaxRow)
      throw CommandError("the summary does not fit below the data");
    insertPivotBelow(s, p.range, result);
  });

  // ---- page setup and print ----
  t.edit("setPageSetup", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    PageSetup base = s.pageSetup ? *s.pageSetup : PageSetup{};
    setPageSetup(s, pageSetupFromJson(arg(a, "setup"), base));
  });
  // The sheet's page setup (the defaults when it has none), the used area's
  // size in pixels and the factor it prints at.
  t.query("printLayout", [](const Session&, const Workbook& wb, const json& a) {
    const Sheet& s = argSheet(wb, a);
    PageSetup setup = s.pageSetup ? *s.pageSetup : PageSetup{};
    if (has(a, "setup")) setup = pageSetupFromJson(a["setup"], setup);
    ContentSize content = printContentSize(s);
    PaperInches paper = paperInches(setup);
    return json{{"setup", pageSetupToJson(setup)},
                {"content", {{"width", content.width}, {"height", content.height}}},
                {"paper", {{"width", paper.width}, {"height", paper.height}}},
                {"scale", printScale(setup, content)}};
  });

  // ---- links to other workbooks ----
  // The workbook's links with the paths each may be read from, in order.
  t.query("linkSources", [](const Session&, const Workbook& wb, const json&) {
    json out = json::array();
    if (wb.externalLinks)
      for (const ExternalLink& l : *wb.externalLinks) out.push_back(linkJson(l, wb.sourcePath));
    return json{{"links", out}, {"mode", wb.externalMode ? json(*wb.externalMode) : json(nullptr)}};
  });
  // Reloads the linked workbooks (one link with `index`, else all) from the
  // bytes the caller read through the host, and recalculates. The document
  // is replaced without an undo step and its dirty flag is left as it was.
  // Answers the links and how many of them are missing.
  t.session("updateLinks", [](Session& session, const json& a) {
    const Workbook& wb = session.workbook();
    auto files = filesArg(a);
    FileReader read = [&](const std::string& path) -> std::vector<uint8_t> {
      auto it = files.find(path);
      if (it == files.end()) throw CommandError("Could not read " + path);
      return it->second;
    };
    WorkbookBytesReader parse = [](const std::vector<uint8_t>& bytes, const std::string& name) {
      return readWorkbook(std::span<const uint8_t>(bytes.data(), bytes.size()), name);
    };
    std::optional<int> index;
    if (has(a, "index")) index = argInt(a, "index");
    if (index) {
      bool known = false;
      if (wb.externalLinks)
        for (const ExternalLink& l : *wb.externalLinks) known = known || l.index == *index;
      if (!known) throw CommandError("no link number " + std::to_string(*index));
    }
    session.amendCurrent([&](Workbook& copy) {
      if (!index) {
        reloadLinkedWorkbooks(copy, read, parse);
        return;
      }
      // Only the one link is read: a view of the copy holding just that link.
      Workbook view = cloneWorkbook(copy);
      std::vector<ExternalLink> only;
      for (const ExternalLink& l : *copy.externalLinks)
        if (l.index == *index) only.push_back(l);
      view.externalLinks = only;
      std::vector<ExternalLink> updated = reloadLinkedWorkbooks(view, read, parse);
      for (ExternalLink& l : *copy.externalLinks)
        for (const ExternalLink& u : updated)
          if (u.index == l.index) l = u;
      copy.externalBooks = view.externalBooks;
      copy.externalMode = "live";
      recalculate(copy);
    });
    const Workbook& now = session.workbook();
    int missing = 0;
    json links = json::array();
    if (now.externalLinks)
      for (const ExternalLink& l : *now.externalLinks) {
        if (l.status == "missing") ++missing;
        links.push_back(linkJson(l, now.sourcePath));
      }
    return json{{"links", links}, {"missing", missing}};
  });
  // Points a link at another file, as Change Source does: the link's target
  // changes and every formula that read the old file now names the new one.
  // The link waits ("pending") until it is updated.
  t.edit("changeLinkSource", [](Workbook& wb, const json& a) {
    int index = argInt(a, "index");
    std::string target = argString(a, "target");
    if (target.empty()) throw CommandError("argument `target` must name a file");
    bool known = false;
    if (wb.externalLinks)
      for (const ExternalLink& l : *wb.externalLinks) known = known || l.index == index;
    if (!known) throw CommandError("no link number " + std::to_string(index));
    std::vector<ExternalLink> before = *wb.externalLinks;
    setLinkTarget(wb, index, target);
    const std::vector<ExternalLink>& after = *wb.externalLinks;
    for (Sheet& sheet : wb.sheets) {
      std::vector<std::pair<int, int>> cells;
      sheet.cells.forEach([&](int r, int c, const Cell& cell) {
        if (cell.hasFormula() && cell.formula.str().find('[') != std::string::npos) cells.emplace_back(r, c);
      });
      for (auto [r, c] : cells) {
        Cell* cell = sheet.cellMut(r, c);
        std::string numbered = linkedRefsToNumbers(cell->formula.str(), before);
        std::string renamed = linkedRefsToNames(numbered, after);
        if (renamed == cell->formula.str()) continue;
        cell->formula = SharedStr(renamed);
        cell->formulaRaw = cell->formula;
        markCellDirty(sheet, r, c);
      }
    }
  });
  // Keeps the values saved in the file: formulas read the cached values.
  t.session("keepCachedValues", [](Session& session, const json&) {
    session.amendCurrent([](Workbook& wb) { wb.externalMode = "cached"; });
    return json{{"ok", true}};
  });

  // ---- data validation ----
  // The source of the list validation covering a cell, or null.
  t.query("validationAt", [](const Session&, const Workbook& wb, const json& a) -> json {
    auto [row, col] = argCell(a, "ref");
    auto v = validationAt(argSheet(wb, a), row, col);
    if (!v) return nullptr;
    return v->source;
  });
}

}  // namespace ll
