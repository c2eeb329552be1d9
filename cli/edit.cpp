// ledgerloft-cli edit IN OUT [--set REF=TEXT]... [--op JSON]...: opens IN,
// applies each change as one commit, in order, and saves OUT.
#include <stdexcept>

#include "cli/cli.h"
#include "cli/workbook_io.h"
#include "engine/session/session.h"

namespace {

// "Sheet!A1=TEXT" or "A1=TEXT" (the active sheet).
void applySet(ll::Session& session, const std::string& spec) {
  // Splitting at the first '=' keeps any later '=' in the text, so "A1==1+1" gives the reference
  // "A1" and the text "=1+1".
  size_t eq = spec.find('=');
  if (eq == std::string::npos) throw std::runtime_error("--set needs REF=TEXT: " + spec);
  std::string ref = spec.substr(0, eq), text = spec.substr(eq + 1);
  ll::SheetSplit split = ll::splitSheetPrefix(ref);
  // Only the part after the sheet prefix is trimmed and upper-cased, so " b2" names B2, while the
  // sheet name is looked up exactly as written.
  auto cell = ll::parseCellKey(ll::toUpper(ll::trim(split.rest)));
  if (!cell) throw std::runtime_error("not a cell reference: " + ref);
  const ll::Workbook& wb = session.workbook();
  // Without a prefix the change goes to the sheet that is active when this --set is reached, which
  // an earlier --op may have changed.
  size_t pos = static_cast<size_t>(wb.activeIndex);
  if (split.sheet) {
    auto it = wb.sheetByName.find(*split.sheet);
    if (it == wb.sheetByName.end()) throw std::runtime_error("no sheet named " + *split.sheet);
    pos = it->second;
  }
  // Each --set is its own commit. at() throws if the index no longer names a sheet, and that error
  // ends the command like any other.
  session.commit([&](ll::Workbook& w) { ll::setCellFromText(w.sheets.at(pos), cell->first, cell->second, text); });
}

int runEdit(const std::vector<std::string>& args) {
  if (args.size() < 2) throw std::runtime_error("usage: ledgerloft-cli edit IN OUT [--set REF=TEXT]... [--op JSON]...");
  ll::Session session;
  ll::cli::openInput(session, args[0]);
  // Options start after IN and OUT, and each one consumes its value with ++i, so --set and --op
  // changes are applied in the order given.
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--set" && a != "--op") throw std::runtime_error("unknown option " + a);
    if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--set") {
      applySet(session, v);
    } else {
      // Parsing without exceptions turns malformed JSON into a discarded value, which becomes the
      // one-line error below.
      ll::json op = ll::json::parse(v, nullptr, /*allow_exceptions=*/false);
      if (op.is_discarded()) throw std::runtime_error("--op is not JSON: " + v);
      session.run(op);
    }
  }
  // OUT is written only after every change succeeds, so any throw above leaves no output file.
  session.saveAs(args[1]);
  return 0;
}

const bool reg = ll::cli::registerSubcommand(
    {"edit", "edit IN OUT [--set Sheet!A1=TEXT]... [--op JSON]...", runEdit});

}  // namespace
