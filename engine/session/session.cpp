#include "engine/session/session.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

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

// ---- command registry ----

namespace {

// References past the largest row and column a file can hold are refused:
// the per-cell maps are indexed by row, and a command must not be able to
// make them allocate for billions of rows.
constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 18278;

bool inSheetBounds(int row, int col) { return row >= 1 && row <= kMaxRow && col >= 1 && col <= kMaxCol; }

}  // namespace

void CommandTable::edit(const std::string& op, EditHandler h) {
  if (edits.count(op) || queries.count(op)) throw std::logic_error("command " + op + " is defined twice");
  edits[op] = std::move(h);
}

void CommandTable::query(const std::string& op, QueryHandler h) {
  if (edits.count(op) || queries.count(op)) throw std::logic_error("command " + op + " is defined twice");
  queries[op] = std::move(h);
}

const CommandTable& commandTable() {
  static const CommandTable table = [] {
    CommandTable t;
    registerAllCommands(t);
    return t;
  }();
  return table;
}

// ---- argument helpers ----

const json& arg(const json& args, const char* name) {
  if (!args.is_object() || !args.contains(name)) throw CommandError(std::string("missing argument `") + name + "`");
  return args[name];
}

std::string argString(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_string()) throw CommandError(std::string("argument `") + name + "` must be a string");
  return v.get<std::string>();
}

int argInt(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (v.is_number_integer()) {
    auto i = v.get<long long>();
    if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<int>(i);
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= INT32_MAX) return static_cast<int>(d);
  }
  throw CommandError(std::string("argument `") + name + "` must be an integer");
}

double argNumber(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_number()) throw CommandError(std::string("argument `") + name + "` must be a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) throw CommandError(std::string("argument `") + name + "` must be a finite number");
  return d;
}

bool argBool(const json& args, const char* name, std::optional<bool> def) {
  if (def && (!args.is_object() || !args.contains(name) || args[name].is_null())) return *def;
  const json& v = arg(args, name);
  if (!v.is_boolean()) throw CommandError(std::string("argument `") + name + "` must be true or false");
  return v.get<bool>();
}

size_t argSheetIndex(const Workbook& wb, const json& args) {
  if (!args.is_object() || !args.contains("sheet") || args["sheet"].is_null()) {
    if (wb.sheets.empty()) throw CommandError("the workbook has no sheets");
    int a = wb.activeIndex;
    return static_cast<size_t>(std::clamp(a, 0, static_cast<int>(wb.sheets.size()) - 1));
  }
  const json& s = args["sheet"];
  if (s.is_string()) {
    auto it = wb.sheetByName.find(s.get<std::string>());
    if (it == wb.sheetByName.end() || it->second >= wb.sheets.size())
      throw CommandError("no sheet named " + s.get<std::string>());
    return it->second;
  }
  if (s.is_number_integer()) {
    auto i = s.get<long long>();
    if (i < 0 || static_cast<unsigned long long>(i) >= wb.sheets.size())
      throw CommandError("no sheet at position " + std::to_string(i));
    return static_cast<size_t>(i);
  }
  throw CommandError("argument `sheet` must be a sheet name or position");
}

Sheet& argSheet(Workbook& wb, const json& args) { return wb.sheets[argSheetIndex(wb, args)]; }
const Sheet& argSheet(const Workbook& wb, const json& args) { return wb.sheets[argSheetIndex(wb, args)]; }

RangeRect argRange(const json& args, const char* name) {
  std::string text = argString(args, name);
  auto r = parseRangeText(toUpper(text));
  if (!r || !inSheetBounds(r->r1, r->c1) || !inSheetBounds(r->r2, r->c2))
    throw CommandError("not a range: " + text);
  return *r;
}

std::pair<int, int> argCell(const json& args, const char* name) {
  std::string text = argString(args, name);
  auto r = tryParseA1(text);
  if (!r || !inSheetBounds(r->row, r->col)) throw CommandError("not a cell reference: " + text);
  return {r->row, r->col};
}

// ---- session ----

Session::Session() : current_(std::make_shared<const Workbook>(newWorkbook())) {}

Session::Session(Workbook wb) : current_(std::make_shared<const Workbook>(std::move(wb))) {}

void Session::load(Workbook wb) {
  current_ = std::make_shared<const Workbook>(std::move(wb));
  undo_.clear();
  redo_.clear();
}

json Session::run(const json& command) {
  if (!command.is_object()) throw CommandError("a command must be a JSON object");
  if (!command.contains("op") || !command["op"].is_string()) throw CommandError("missing argument `op`");
  const std::string op = command["op"].get<std::string>();
  const CommandTable& table = commandTable();
  auto e = table.edits.find(op);
  if (e != table.edits.end()) {
    const EditHandler& h = e->second;
    commit([&](Workbook& wb) { h(*this, wb, command); });
    return json{{"ok", true}};
  }
  auto q = table.queries.find(op);
  if (q != table.queries.end()) {
    // Held so that a query that changes the session cannot free the value it reads.
    std::shared_ptr<const Workbook> keep = current_;
    return q->second(*this, *keep, command);
  }
  throw CommandError("unknown command " + op);
}

void Session::commit(const std::function<void(Workbook&)>& edit) {
  auto next = std::make_shared<Workbook>(cloneWorkbook(*current_));
  edit(*next);
  recalculate(*next);
  next->dirty = true;
  rebuildSheetByName(*next);
  int n = static_cast<int>(next->sheets.size());
  next->activeIndex = n > 0 ? std::clamp(next->activeIndex, 0, n - 1) : 0;
  undo_.push_back(std::move(current_));
  while (undo_.size() > kUndoLimit) undo_.pop_front();
  redo_.clear();
  current_ = std::move(next);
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
  current_ = std::move(next);
}

void Session::markSaved(std::shared_ptr<const std::vector<uint8_t>> savedBytes, const std::string& name,
                        std::optional<std::string> path) {
  auto next = std::make_shared<Workbook>(cloneWorkbook(*current_));
  next->name = name;
  if (path) next->sourcePath = std::move(path);
  markWorkbookSaved(*next, std::move(savedBytes));
  current_ = std::move(next);
}

void Session::amendCurrent(const std::function<void(Workbook&)>& change) {
  auto next = std::make_shared<Workbook>(cloneWorkbook(*current_));
  change(*next);
  current_ = std::move(next);
}

}  // namespace ll
