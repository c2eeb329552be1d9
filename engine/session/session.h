// The engine session: owns the current workbook, turns each command into one
// commit (clone, apply, recalculate, mark dirty, push undo) and answers
// queries. The UI binding, the CLI and the tests all drive the engine here.
//
// Commands are JSON objects {"op": NAME, ...named arguments}. The command
// table is built in one place (engine/session/commands/commands.cpp) from one
// file per family of commands; the layers below only offer plain functions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/model/workbook.h"

namespace ll {

using json = nlohmann::json;

// A command that cannot run (unknown op, missing or wrong argument). The
// message is one line for the user or the calling script.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Value encoding used everywhere outside the engine:
// number → JSON number, text → string, boolean → true/false,
// error → {"error": "#N/A"}, empty → null.
json valueToJson(const Value& v);
Value valueFromJson(const json& j);

class Session;

// A mutating command: changes the workbook copy it is given. Throws
// CommandError for bad arguments (the commit is then dropped).
using EditHandler = std::function<void(Session&, Workbook&, const json& args)>;
// A reading command: answers from the current workbook.
using QueryHandler = std::function<json(Session&, const Workbook&, const json& args)>;

// Every command by name. An op is either an edit or a query, never both.
struct CommandTable {
  std::map<std::string, EditHandler> edits;
  std::map<std::string, QueryHandler> queries;

  void edit(const std::string& op, EditHandler h);
  void query(const std::string& op, QueryHandler h);
};

// The one table, built on first use by registerAllCommands.
const CommandTable& commandTable();
void registerAllCommands(CommandTable& table);

// Argument helpers: throw CommandError("missing argument `x`") and the like.
const json& arg(const json& args, const char* name);
std::string argString(const json& args, const char* name);
int argInt(const json& args, const char* name);
double argNumber(const json& args, const char* name);
bool argBool(const json& args, const char* name, std::optional<bool> def = std::nullopt);
// The sheet named by args["sheet"] (a name, or a position when a number);
// the active sheet when absent. Throws CommandError when there is no such sheet.
Sheet& argSheet(Workbook& wb, const json& args);
const Sheet& argSheet(const Workbook& wb, const json& args);
size_t argSheetIndex(const Workbook& wb, const json& args);
RangeRect argRange(const json& args, const char* name);  // "A1:C9" or "B2"
std::pair<int, int> argCell(const json& args, const char* name);  // "B2"

class Session {
 public:
  static constexpr size_t kUndoLimit = 80;

  Session();
  explicit Session(Workbook wb);

  const Workbook& workbook() const { return *current_; }
  std::shared_ptr<const Workbook> snapshot() const { return current_; }
  // Replaces the document (open, new, template); clears undo and redo.
  void load(Workbook wb);

  // Runs one command: an edit becomes one commit; a query answers. Returns
  // the query's answer, or for an edit {"ok": true}.
  json run(const json& command);
  // One commit that applies `edit` to a copy of the current workbook.
  void commit(const std::function<void(Workbook&)>& edit);

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  bool undo();
  bool redo();
  size_t undoDepth() const { return undo_.size(); }
  // Switching tabs is a view change: the workbook value is replaced without a
  // commit, so it neither marks the document dirty nor becomes an undo step.
  void setActiveSheet(size_t pos);
  size_t redoDepth() const { return redo_.size(); }

  // Called after a successful save: clears `dirty` and the per-save marks.
  void markSaved(std::shared_ptr<const std::vector<uint8_t>> savedBytes, const std::string& name,
                 std::optional<std::string> path);
  // Replaces the current workbook by a changed copy without an undo step or
  // a dirty mark: for bookkeeping that is not an edit (the saved state).
  void amendCurrent(const std::function<void(Workbook&)>& change);

 private:
  std::shared_ptr<const Workbook> current_;
  std::deque<std::shared_ptr<const Workbook>> undo_;
  std::deque<std::shared_ptr<const Workbook>> redo_;
};

}  // namespace ll
