// The engine session: owns the current workbook, turns each command into one
// commit (clone, apply, recalculate, mark dirty, push undo), answers queries,
// and opens and saves the document. The UI binding, the CLI and the tests all
// drive the engine here.
//
// Commands are JSON objects {"op": NAME, ...named arguments}. The command
// table is put together in one place (engine/session/commands/commands.cpp)
// from one file per family of commands; the layers below the session offer
// plain functions and never call back up.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model/workbook.h"

namespace ll {

using json = nlohmann::json;
class DependencyIndex;

// A command that cannot run (unknown op, missing or wrong argument,
// unreadable file). The message is one line for the user or the calling
// script.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Value encoding used everywhere outside the engine:
// number → JSON number, text → string, boolean → true/false,
// error → {"error": "#N/A"}, empty → null.
json valueToJson(const Value& v);
Value valueFromJson(const json& j);

// The answer to a refused command: exactly {"ok": false, "message": one line}.
json refusalToJson(const std::string& message);

class Session;

// A mutating command: changes the workbook copy it is given; the session
// makes that one commit. Throws CommandError for bad arguments (the commit is
// then dropped).
using EditHandler = std::function<void(Workbook&, const json& args)>;
// A reading command: answers from the session and its current workbook and
// changes nothing.
using QueryHandler = std::function<json(const Session&, const Workbook&, const json& args)>;
// A command on the session that is not a commit: undo, redo, switching the
// active sheet, replacing the document.
using SessionHandler = std::function<json(Session&, const json& args)>;

// Every command by name; a name belongs to one kind only.
struct CommandTable {
  std::map<std::string, EditHandler> edits;
  std::map<std::string, QueryHandler> queries;
  std::map<std::string, SessionHandler> sessionCommands;

  void edit(const std::string& op, EditHandler h);
  void query(const std::string& op, QueryHandler h);
  void session(const std::string& op, SessionHandler h);
  bool contains(const std::string& op) const;
};

// The one table, put together on first use by registerAllCommands.
const CommandTable& commandTable();
void registerAllCommands(CommandTable& table);

// What opening a document reports.
struct OpenReport {
  size_t sheets = 0;
  int formulas = 0;        // formulas recalculated
  double percent = 100;    // of them reproducing the values the file stored
  size_t links = 0;        // links to other workbooks
};
// {"ok": true, "sheets", "formulas", "percent", "links"}
json openReportToJson(const OpenReport& r);

class Session {
 public:
  static constexpr size_t kUndoLimit = 80;

  Session();
  explicit Session(Workbook wb);

  const Workbook& workbook() const { return *current_; }
  std::shared_ptr<const Workbook> snapshot() const { return current_; }
  // Replaces the document (open, new, template); clears undo and redo.
  void load(Workbook wb);

  // Runs one command: an edit becomes one commit and answers {"ok": true}; a
  // query or a session command answers. Throws CommandError (or the error of
  // the layer that failed) when the command is refused.
  json run(const json& command);
  // The same for a command as JSON text, answering JSON text; never throws:
  // a refused command answers refusalToJson.
  std::string answer(std::string_view commandText) noexcept;
  // One commit that applies `edit` to a copy of the current workbook.
  void commit(const std::function<void(Workbook&)>& edit);

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  bool undo();
  bool redo();
  size_t undoDepth() const { return undo_.size(); }
  size_t redoDepth() const { return redo_.size(); }
  // Switching tabs is a view change: the workbook value is replaced without a
  // commit, so it neither marks the document dirty nor becomes an undo step.
  void setActiveSheet(size_t pos);
  // Replaces the current workbook by a changed copy without an undo step or
  // a dirty mark: for changes of the view and bookkeeping that are not edits
  // (a grown view extent, links read again).
  void amendCurrent(const std::function<void(Workbook&)>& change);

  // ---- document I/O ----

  // Reads a package and makes it the document. Throws with the reader's
  // message, keeping the document, when the bytes are not a workbook.
  OpenReport openPackage(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                         std::optional<std::string> path = std::nullopt);
  // A file on disk: a package (.xlsx, .xlsm, or any ZIP archive), else CSV or
  // tab-separated text imported at A1 of a new workbook named after the file.
  OpenReport openFile(const std::string& path);
  // The blank document: one sheet, dirty.
  void newBlank(const std::string& name = "Untitled.xlsx");
  // A template's workbook; answers the status text. Throws CommandError for
  // an unknown template.
  std::string newFromTemplate(const std::string& id);

  // The package bytes for saving at `path` (macros kept when the target is
  // macro-enabled). The document is unchanged until markSaved(path) says the
  // bytes reached the file.
  std::shared_ptr<const std::vector<uint8_t>> packageBytes(const std::string& path);
  // The bytes of the last packageBytes(path) become the source package; the
  // document is clean and takes the file's name. False when no bytes were
  // made for that path.
  bool markSaved(const std::string& path);
  // A save done elsewhere: `savedBytes` were written as `name` (at `path`).
  void markSaved(std::shared_ptr<const std::vector<uint8_t>> savedBytes, const std::string& name,
                 std::optional<std::string> path);
  // Builds what the first edit of the document would otherwise build first
  // (the index of which formulas read which cells), so that edit is as quick
  // as any later one. For a window to call once the document is on show.
  // False when there was nothing to do.
  bool prepareEdits();
  // CSV text (RFC 4180 quoting, CRLF lines) of a sheet's display texts.
  std::string csvText(size_t sheet) const;
  // Writes the document to `path`, replacing the file atomically: a package
  // for .xlsx or .xlsm (the document is then saved), CSV of the active sheet
  // for .csv. Throws CommandError for another name, and, unless
  // `overwriteChanged`, when `path` is the file the document was opened from
  // or last saved to and another program has changed it since (its size or
  // modification time differ): nothing is written then.
  void saveAs(const std::string& path, bool overwriteChanged = false);

 private:
  std::shared_ptr<const Workbook> current_;
  std::deque<std::shared_ptr<const Workbook>> undo_;
  std::deque<std::shared_ptr<const Workbook>> redo_;
  std::shared_ptr<const std::vector<uint8_t>> pendingSave_;
  std::string pendingPath_;
  // The file the document was opened from or last saved to, with its size
  // and modification time then.
  struct OnDisk {
    std::string path;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
  };
  std::optional<OnDisk> onDisk_;
  void noteOnDisk(const std::string& path);
  // Which formulas read which cells, for the workbook `indexed_` (the
  // current one when it is up to date); built at the first commit after
  // the document, or the workbook on show, changed other than by a commit.
  std::shared_ptr<DependencyIndex> index_;
  std::weak_ptr<const Workbook> indexed_;
  // The index stays valid for a copy of the current workbook with the same
  // cells (a view change, a save).
  void carryIndexTo(const std::shared_ptr<const Workbook>& was);
};

}  // namespace ll
