#include "engine/session/session.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/formula/dependencies.h"
#include "engine/formula/recalc.h"
#include "engine/xlsx/writer.h"

namespace ll {

// ---- value encoding ----

json valueToJson(const Value& v) {
  switch (v.type()) {
    case ValueType::Empty: return nullptr;
    case ValueType::Number: return v.num();
    case ValueType::Text: return v.str();
    case ValueType::Boolean: return v.boolean();
    case ValueType::Error: return json{{"error", v.errorCode()}};
  }
  return nullptr;
}

Value valueFromJson(const json& j) {
  if (j.is_null()) return Value();
  if (j.is_boolean()) return Value::boolean(j.get<bool>());
  if (j.is_number()) {
    double d = j.get<double>();
    if (!std::isfinite(d)) return Value::error(errc::NUM);
    return Value::number(d);
  }
  if (j.is_string()) return Value::text(j.get<std::string>());
  if (j.is_object() && j.contains("error") && j["error"].is_string()) return Value::error(j["error"].get<std::string>());
  throw CommandError("not a cell value: " + j.dump());
}

// ---- command table ----

namespace {

void checkNew(const CommandTable& t, const std::string& op) {
  if (t.contains(op)) throw std::logic_error("command " + op + " is defined twice");
}

}  // namespace

bool CommandTable::contains(const std::string& op) const {
  return edits.count(op) || queries.count(op) || sessionCommands.count(op);
}

void CommandTable::edit(const std::string& op, EditHandler h) {
  checkNew(*this, op);
  edits[op] = std::move(h);
}

void CommandTable::query(const std::string& op, QueryHandler h) {
  checkNew(*this, op);
  queries[op] = std::move(h);
}

void CommandTable::session(const std::string& op, SessionHandler h) {
  checkNew(*this, op);
  sessionCommands[op] = std::move(h);
}

const CommandTable& commandTable() {
  static const CommandTable table = [] {
    CommandTable t;
    registerAllCommands(t);
    return t;
  }();
  return table;
}

// ---- session ----

Session::Session() : current_(std::make_shared<const Workbook>(newWorkbook())) {}

Session::Session(Workbook wb) : current_(std::make_shared<const Workbook>(std::move(wb))) {}

void Session::load(Workbook wb) {
  current_ = std::make_shared<const Workbook>(std::move(wb));
  undo_.clear();
  redo_.clear();
  pendingSave_.reset();  // bytes made for the previous document
  onDisk_.reset();       // the file of the previous document
}

json Session::run(const json& command) {
  if (!command.is_object()) throw CommandError("a command must be a JSON object");
  if (!command.contains("op") || !command["op"].is_string()) throw CommandError("missing argument `op`");
  const std::string op = command["op"].get<std::string>();
  const CommandTable& table = commandTable();
  auto e = table.edits.find(op);
  if (e != table.edits.end()) {
    const EditHandler& h = e->second;
    commit([&](Workbook& wb) { h(wb, command); });
    return json{{"ok", true}};
  }
  auto q = table.queries.find(op);
  if (q != table.queries.end()) {
    // Held so that a query that changes the session cannot free the value it reads.
    std::shared_ptr<const Workbook> keep = current_;
    return q->second(*this, *keep, command);
  }
  auto c = table.sessionCommands.find(op);
  if (c != table.sessionCommands.end()) return c->second(*this, command);
  throw CommandError("unknown command " + op);
}

void Session::commit(const std::function<void(Workbook&)>& edit) {
  auto next = std::make_shared<Workbook>(cloneWorkbook(*current_));
  // Only formulas downstream of what the edit changed are evaluated; the
  // index describing the workbook before the edit is built from the copy
  // (still equal to it) when there is none for it yet.
  bool incremental = false;
  if (current_->match && indexed_.lock() != current_) {
    if (!index_) index_ = std::make_shared<DependencyIndex>();
    index_->build(*next);
    indexed_ = current_;
  }
  edit(*next);
  if (current_->match && index_ && indexed_.lock() == current_) {
    try {
      incremental = recalculateIncrementally(*index_, *current_, *next);
    } catch (...) {
      indexed_.reset();
      throw;
    }
  }
  if (!incremental) {
    // A structural edit, or one that changed too much: the full pass, and
    // the index built again for the result.
    indexed_.reset();
    recalculate(*next);
    if (!index_) index_ = std::make_shared<DependencyIndex>();
    index_->build(*next);
  }
  next->dirty = true;
  rebuildSheetByName(*next);
  int n = static_cast<int>(next->sheets.size());
  next->activeIndex = n > 0 ? std::clamp(next->activeIndex, 0, n - 1) : 0;
  undo_.push_back(std::move(current_));
  while (undo_.size() > kUndoLimit) undo_.pop_front();
  redo_.clear();
  current_ = std::move(next);
  indexed_ = current_;
}

bool Session::prepareEdits() {
  if (!current_->match || indexed_.lock() == current_) return false;
  // Built from a copy, as a commit does: indexing notes parses in the
  // workbook it reads, and the current one is shared with the views.
  Workbook copy = cloneWorkbook(*current_);
  if (!index_) index_ = std::make_shared<DependencyIndex>();
  try {
    index_->build(copy);
  } catch (...) {
    indexed_.reset();
    throw;
  }
  indexed_ = current_;
  return true;
}

void Session::carryIndexTo(const std::shared_ptr<const Workbook>& was) {
  if (indexed_.lock() == was) indexed_ = current_;
}

bool Session::undo() {
  if (undo_.empty()) return false;
  redo_.push_back(std::move(current_));
  current_ = std::move(undo_.back());
  undo_.pop_back();
  return true;
}

bool Session::redo() {
  if (redo_.empty()) return false;
  undo_.push_back(std::move(current_));
  while (undo_.size() > kUndoLimit) undo_.pop_front();
  current_ = std::move(redo_.back());
  redo_.pop_back();
  return true;
}

void Session::setActiveSheet(size_t pos) {
  if (pos >= current_->sheets.size() || static_cast<size_t>(current_->activeIndex) == pos) return;
  auto next = std::make_shared<Workbook>(cloneWorkbook(*current_));
  next->activeIndex = static_cast<int>(pos);
  std::shared_ptr<const Workbook> was = current_;
  current_ = std::move(next);
  carryIndexTo(was);
}

void Session::amendCurrent(const std::function<void(Workbook&)>& change) {
  auto next = std::make_shared<Workbook>(cloneWorkbook(*current_));
  change(*next);
  current_ = std::move(next);
}

void Session::markSaved(std::shared_ptr<const std::vector<uint8_t>> savedBytes, const std::string& name,
                        std::optional<std::string> path) {
  auto next = std::make_shared<Workbook>(cloneWorkbook(*current_));
  next->name = name;
  if (path) next->sourcePath = std::move(path);
  markWorkbookSaved(*next, std::move(savedBytes));
  std::shared_ptr<const Workbook> was = current_;
  current_ = std::move(next);
  // The same cells: the next edit need not index them again.
  carryIndexTo(was);
}


}  // namespace ll
