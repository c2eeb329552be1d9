// Formula text → syntax tree. A hand-written recursive-descent parser with no
// separate tokenizer; failures are FormulaError values, so a formula that does
// not parse simply evaluates to that error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/address.h"
#include "engine/model/value.h"

namespace ll {

enum class NodeKind : uint8_t {
  Number, String, Boolean, Error, Ref, Range, Unary, Percent, Binary, Call,
  Name,       // a defined name: `text`, optionally qualified by `sheet`
  StructRef,  // a table reference: `text` the table, `op` the item, `names` the columns
  Array,      // an array constant: `args` row by row, `row` rows of `col` values
  Missing,    // an argument left empty: IF(A1,,2)
  Union,      // references joined by "," inside parentheses: `args`
};

// The largest row and column of a sheet; whole columns and rows reach them.
inline constexpr int kSheetMaxRow = 1048576;
inline constexpr int kSheetMaxCol = 16384;

// "number", "string", "boolean", "error", "ref", "range", "unary", "percent", "binary", "call",
// "name", "structref", "array", "missing", "union".
const char* kindName(NodeKind k);

struct FormulaNode;
using NodePtr = std::shared_ptr<const FormulaNode>;

// One node of the syntax tree. Only the fields of its kind are meaningful.
// Trees are immutable once built and shared by every cell with the same text.
struct FormulaNode {
  NodeKind kind = NodeKind::Number;

  double number = 0;       // "number"
  std::string text;        // "string": the value; "error": the code; "call": the upper-case name
  bool boolean = false;    // "boolean"

  // "ref" and "range"
  std::optional<std::string> sheet;
  std::optional<ExternalBookRef> external;
  std::optional<std::string> sheet2;  // "ref"/"range" over several sheets (Sheet1:Sheet4!C1): the last
  std::vector<std::string> names;     // "structref": the first and last column named, if any
  int row = 0, col = 0;          // "ref"; "array": rows and columns
  bool absRow = false, absCol = false;    // "ref"; for "range" its first corner
  bool absRow2 = false, absCol2 = false;  // "range": its second corner
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;  // "range", corners as written

  std::string op;  // "unary", "binary" (also ":" between references, " " for their intersection)
  NodePtr expr;    // "unary", "percent"
  NodePtr left, right;  // "binary"
  std::vector<NodePtr> args;  // "call"

  FormulaNode() = default;
  FormulaNode(const FormulaNode&) = delete;
  FormulaNode& operator=(const FormulaNode&) = delete;
  // Releases children without recursion, so dropping a long operator chain
  // cannot exhaust the stack.
  ~FormulaNode();

  const std::string& value() const { return text; }
  const std::string& code() const { return text; }
  const std::string& name() const { return text; }
};

// Nesting deeper than this (parentheses, calls, right-associated powers)
// fails with "#VALUE!" instead of exhausting the stack.
inline constexpr int kMaxFormulaNesting = 512;
inline constexpr const char* kTooDeepMessage = "Formula is nested too deeply";

class FormulaParser {
 public:
  explicit FormulaParser(std::string_view text);
  // The whole text as one expression; throws FormulaError.
  NodePtr parse();

 private:
  NodePtr parseExpression();
  NodePtr parseComparison();
  NodePtr parseConcat();
  NodePtr parseAdditive();
  NodePtr parseMultiplicative();
  NodePtr parsePower();
  NodePtr parseSigned();
  NodePtr parsePercent();
  NodePtr parsePrimary();
  NodePtr parseString();
  NodePtr parseErrorLiteral();
  NodePtr parseNumber();
  NodePtr parseName();
  NodePtr parseCellAfterPrefix(std::optional<std::string> sheet, std::optional<ExternalBookRef> external);
  NodePtr parseCellFromIdentifier(const std::string& ident, std::optional<std::string> sheet,
                                  std::optional<ExternalBookRef> external);
  NodePtr parseCall(const std::string& ident);
  NodePtr parseArrayConstant();
  NodePtr parseStructRef(const std::string& table);
  NodePtr parseRangeOps();
  std::optional<NodePtr> tryWholeRows();
  std::optional<NodePtr> tryWholeColumns(const std::string& ident, std::optional<std::string> sheet,
                                         std::optional<ExternalBookRef> external);
  NodePtr maybeRange(NodePtr first, std::optional<std::string> sheet, std::optional<ExternalBookRef> external);

  struct CellToken {
    int row = 0, col = 0;
    bool absRow = false, absCol = false;
  };
  std::optional<CellToken> readCellToken();
  std::string readIdentifier();

  void skipWs();
  bool eat(std::string_view token);
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void enter();
  void leave() { --nesting_; }

  std::string_view text_;
  size_t pos_ = 0;
  int nesting_ = 0;
};

// Parses a formula (one leading "=" is removed first); throws FormulaError.
NodePtr parseFormula(std::string_view text);

// A reference whose sheet was deleted reads "#REF!A1" or "#REF!$A$1:B2": for
// text[pos] just after such a "#REF!", the end of the cells it names (pos
// itself when none follow).
size_t refErrorTailEnd(std::string_view text, size_t pos);

// Builders used by the parser and by tests.
NodePtr makeNumber(double v);
NodePtr makeString(std::string s);
NodePtr makeBoolean(bool b);
NodePtr makeError(std::string code);
NodePtr makeUnary(std::string op, NodePtr expr);
NodePtr makePercent(NodePtr expr);
NodePtr makeBinary(std::string op, NodePtr left, NodePtr right);
NodePtr makeCall(std::string name, std::vector<NodePtr> args);
NodePtr makeMissing();

// A readable rendering of a tree for tests and debugging, e.g.
// binary(+, number(1), ref(Sheet2!A1)).
std::string describeNode(const FormulaNode& node);

// Calls f(node) for every node of the tree, parents before children,
// arguments left to right; iterative.
template <class F>
void walkTree(const FormulaNode& root, F&& f) {
  std::vector<const FormulaNode*> stack{&root};
  while (!stack.empty()) {
    const FormulaNode* n = stack.back();
    stack.pop_back();
    f(*n);
    switch (n->kind) {
      case NodeKind::Unary:
      case NodeKind::Percent:
        if (n->expr) stack.push_back(n->expr.get());
        break;
      case NodeKind::Binary:
        if (n->right) stack.push_back(n->right.get());
        if (n->left) stack.push_back(n->left.get());
        break;
      case NodeKind::Call:
      case NodeKind::Array:
      case NodeKind::Union:
        for (auto it = n->args.rbegin(); it != n->args.rend(); ++it) stack.push_back(it->get());
        break;
      default:
        break;
    }
  }
}

}  // namespace ll
