/*
 * Turns formula text into a tree of shared FormulaNode objects by recursive descent, and prints
 * such a tree back as compact text. A FormulaParser holds the text and a cursor pos_ that the
 * parse steps advance. The tentative readers (whole rows and columns, cell tokens, ranges, sheet
 * spans) put the cursor back when they do not match. Precedence comes from the call chain:
 * comparison, concatenation, addition, multiplication, power, signs, percent and the reference
 * operators lead down to parsePrimary, which picks what to read by the first character.
 * Parentheses and calls raise a nesting counter through enter and leave, and failures throw
 * FormulaError with an error code.
 */
#include "engine/formula/parser.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <utility>

#include "engine/formula/numbers.h"

namespace ll {

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change; other bytes, including those of UTF-8 sequences, pass unchanged.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperAscii(c);
  return out;
}

// Column number of letters (already checked to be letters); a run too long
// for any column saturates (no such column exists).
int columnOf(std::string_view letters) {
  // Bijective base 26: "AB" = 1×26 + 2 = 28 and "XFD" = (24×26 + 6)×26 + 4 = 16384. The limit is
  // checked before each multiply, so the value saturates before it can overflow.
  int v = 0;
  for (char c : letters) {
    if (v > 1'000'000) return INT_MAX;
    v = v * 26 + (upperAscii(c) - 'A' + 1);
  }
  return v;
}

// Decimal digits as a row number; absurdly long rows saturate (no such row exists).
int rowOf(std::string_view digits) {
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Checked after every digit, so v never exceeds INT_MAX × 10 + 9 and stays well within long
    // long.
    if (v > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(v);
}

// The UTF-8 sequence starting at `s[i]` (one character, for messages).
std::string charAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The length comes from the lead byte: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4.
  // ASCII, a stray continuation byte or any other byte gives 1, and substr stops at the text's end
  // when a sequence is cut short.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::string(s.substr(i, len));
}

[[noreturn]] void fail(const char* code, std::string message = {}) { throw FormulaError(code, std::move(message)); }

std::shared_ptr<FormulaNode> node(NodeKind k) {
  auto n = std::make_shared<FormulaNode>();
  n->kind = k;
  return n;
}

}  // namespace

const char* kindName(NodeKind k) {
  switch (k) {
    case NodeKind::Number: return "number";
    case NodeKind::String: return "string";
    case NodeKind::Boolean: return "boolean";
    case NodeKind::Error: return "error";
    case NodeKind::Ref: return "ref";
    case NodeKind::Range: return "range";
    case NodeKind::Unary: return "unary";
    case NodeKind::Percent: return "percent";
    case NodeKind::Binary: return "binary";
    case NodeKind::Call: return "call";
    case NodeKind::Name: return "name";
    case NodeKind::StructRef: return "structref";
    case NodeKind::Array: return "array";
    case NodeKind::Missing: return "missing";
    case NodeKind::Union: return "union";
  }
  // Reached only for a value outside the listed kinds.
  return "";
}

// Plain shared_ptr release of a deep tree, such as a long chain 1+1+…+1, would recurse once per
// level. Instead the children are moved into one vector, and a child whose count is one has its
// own children moved too, so it has none left when it is released at the end of its iteration. A
// child shared with another tree is only released, and its last holder later destroys it by this
// same loop.
FormulaNode::~FormulaNode() {
  // Take over every child that nobody else holds and release it only after
  // its own children were taken, so the release loop stays flat.
  std::vector<NodePtr> pending;
  auto adopt = [&pending](FormulaNode& n) {
    if (n.expr) pending.push_back(std::move(n.expr));
    if (n.left) pending.push_back(std::move(n.left));
    if (n.right) pending.push_back(std::move(n.right));
    for (auto& a : n.args)
      if (a) pending.push_back(std::move(a));
    n.args.clear();
  };
  adopt(*this);
  while (!pending.empty()) {
    NodePtr p = std::move(pending.back());
    pending.pop_back();
    // NodePtr holds a const node, hence the const_cast; with a use count of one no other holder
    // can observe the stripped children.
    if (p.use_count() == 1) adopt(const_cast<FormulaNode&>(*p));  // sole owner: safe to strip
  }
}

NodePtr makeNumber(double v) {
  auto n = node(NodeKind::Number);
  n->number = v;
  return n;
}
NodePtr makeString(std::string s) {
  auto n = node(NodeKind::String);
  n->text = std::move(s);
  return n;
}
NodePtr makeBoolean(bool b) {
  auto n = node(NodeKind::Boolean);
  n->boolean = b;
  return n;
}
NodePtr makeError(std::string code) {
  auto n = node(NodeKind::Error);
  n->text = std::move(code);
  return n;
}
NodePtr makeUnary(std::string op, NodePtr expr) {
  auto n = node(NodeKind::Unary);
  n->op = std::move(op);
  n->expr = std::move(expr);
  return n;
}
NodePtr makePercent(NodePtr expr) {
  auto n = node(NodeKind::Percent);
  n->expr = std::move(expr);
  return n;
}
NodePtr makeBinary(std::string op, NodePtr left, NodePtr right) {
  auto n = node(NodeKind::Binary);
  n->op = std::move(op);
  n->left = std::move(left);
  n->right = std::move(right);
  return n;
}
NodePtr makeCall(std::string name, std::vector<NodePtr> args) {
  auto n = node(NodeKind::Call);
  n->text = std::move(name);
  n->args = std::move(args);
  return n;
}
NodePtr makeMissing() { return node(NodeKind::Missing); }

FormulaParser::FormulaParser(std::string_view text) : text_(text) {}

// Only space, tab, carriage return and line feed count as white space.
void FormulaParser::skipWs() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') ++pos_;
    else break;
  }
}

// White space is skipped before comparing and stays skipped even when the token does not match;
// the cursor moves past the token only on a match.
bool FormulaParser::eat(std::string_view token) {
  skipWs();
  if (text_.substr(pos_, token.size()) == token) {
    pos_ += token.size();
    return true;
  }
  return false;
}

void FormulaParser::enter() {
  // enter is paired with leave around each parenthesis and call argument list, so nesting_ counts
  // open levels; going past kMaxFormulaNesting fails with #VALUE! before recursing further.
  if (++nesting_ > kMaxFormulaNesting) fail(errc::VALUE, kTooDeepMessage);
}

NodePtr FormulaParser::parse() {
  NodePtr root = parseExpression();
  skipWs();
  // Text left after a complete expression fails as #NAME?: "1 2" parses 1 and then stops at "2".
  if (!atEnd()) fail(errc::NAME, "Unexpected '" + std::string(text_.substr(pos_)) + "'");
  return root;
}

NodePtr FormulaParser::parseExpression() { return parseComparison(); }

NodePtr FormulaParser::parseComparison() {
  // Two-character operators come first, so "<=" is not read as "<" followed by an operand starting
  // with "=".
  static const char* const ops[] = {"<=", ">=", "<>", "=", "<", ">"};
  NodePtr left = parseConcat();
  for (;;) {
    const char* found = nullptr;
    for (const char* op : ops)
      if (eat(op)) {
        found = op;
        break;
      }
    if (!found) return left;
    // Comparisons chain left to right: 1<2=TRUE becomes (1<2)=TRUE.
    left = makeBinary(found, std::move(left), parseConcat());
  }
}

NodePtr FormulaParser::parseConcat() {
  NodePtr left = parseAdditive();
  while (eat("&")) left = makeBinary("&", std::move(left), parseAdditive());
  return left;
}

NodePtr FormulaParser::parseAdditive() {
  NodePtr left = parseMultiplicative();
  for (;;) {
    if (eat("+")) left = makeBinary("+", std::move(left), parseMultiplicative());
    else if (eat("-")) left = makeBinary("-", std::move(left), parseMultiplicative());
    else return left;
  }
}

NodePtr FormulaParser::parseMultiplicative() {
  NodePtr left = parsePower();
  for (;;) {
    if (eat("*")) left = makeBinary("*", std::move(left), parsePower());
    else if (eat("/")) left = makeBinary("/", std::move(left), parsePower());
    else return left;
  }
}

// Signs are parsed below this level, so -2^2 is (-2)^2 = 4, and 2^-1 reads its exponent as a
// signed operand.
NodePtr FormulaParser::parsePower() {
  // Left-associative as in the files Excel writes: 2^3^2 is (2^3)^2 = 64.
  NodePtr left = parseSigned();
  while (eat("^")) left = makeBinary("^", std::move(left), parseSigned());
  return left;
}

// Leading signs are collected and then wrapped from the innermost outward: "-+5" becomes unary(-,
// unary(+, 5)). They apply to a percent term, so -5% is -(5%).
NodePtr FormulaParser::parseSigned() {
  std::vector<char> signs;
  for (;;) {
    if (eat("+")) signs.push_back('+');
    else if (eat("-")) signs.push_back('-');
    else break;
  }
  NodePtr operand = parsePercent();
  for (size_t i = signs.size(); i-- > 0;) operand = makeUnary(std::string(1, signs[i]), std::move(operand));
  return operand;
}

namespace {
// The results of ":" and of intersection also count, so A1:B2 C1 can chain on.
bool isReferenceNode(const FormulaNode& n) {
  return n.kind == NodeKind::Ref || n.kind == NodeKind::Range || n.kind == NodeKind::Name ||
         n.kind == NodeKind::StructRef || (n.kind == NodeKind::Binary && (n.op == ":" || n.op == " "));
}
}  // namespace

NodePtr FormulaParser::parseRangeOps() {
  // The reference operators bind tightest: ":" between references
  // (A1:INDEX(B:B,5)) and a space between two references (their intersection).
  NodePtr p = parsePrimary();
  for (;;) {
    size_t save = pos_;
    // Whether a blank follows is recorded before white space is skipped, because only a space
    // directly after a reference makes an intersection.
    bool blank = !atEnd() && (peek() == ' ');
    skipWs();
    // A1:B2 was already taken by maybeRange, so ":" arrives here when the right side is not a
    // plain cell, as in A1:INDEX(B:B,5); it applies after any primary, not only after references.
    if (peek() == ':') {
      ++pos_;
      skipWs();
      // A ":" at the very end fails as #REF!.
      if (atEnd()) fail(errc::REF);
      p = makeBinary(":", std::move(p), parsePrimary());
      continue;
    }
    if (blank && isReferenceNode(*p) && !atEnd()) {
      char c = peek();
      // Only characters that can start a reference or name begin the right side of an
      // intersection: for "A1 +B1" the cursor goes back before the blank and the "+" is left to
      // the additive level.
      if (c == '$' || c == '\'' || c == '_' || c == '\\' || isAsciiLetter(c)) {
        p = makeBinary(" ", std::move(p), parsePrimary());
        continue;
      }
    }
    pos_ = save;
    return p;
  }
}

NodePtr FormulaParser::parsePercent() {
  NodePtr p = parseRangeOps();
  // Only one "%" is taken; a second one is left behind and the parse fails on it.
  if (eat("%")) return makePercent(std::move(p));
  return p;
}

NodePtr FormulaParser::parsePrimary() {
  skipWs();
  if (atEnd()) fail(errc::VALUE, "Unexpected end of formula");
  char c = peek();
  if (c == '"') return parseString();
  if (c == '(') {
    ++pos_;
    enter();
    NodePtr inner = parseExpression();
    // A comma inside parentheses makes a union node whose members are whole expressions; a single
    // expression in parentheses is returned as is, with no node of its own.
    if (eat(",")) {
      // (A1:A3,C1:C3): the union of references.
      auto u = node(NodeKind::Union);
      u->args.push_back(std::move(inner));
      do u->args.push_back(parseExpression());
      while (eat(","));
      inner = u;
    }
    leave();
    if (!eat(")")) fail(errc::VALUE, "Missing )");
    return inner;
  }
  if (c == '{') return parseArrayConstant();
  if (c == '#') return parseErrorLiteral();
  // A leading digit or "$digit" is tried first as whole rows like 3:5 or $3:$5. tryWholeRows puts
  // the cursor back when that fails, so "3.5" or "35" then reads as a number.
  if (isDigit(c) || (c == '$' && pos_ + 1 < text_.size() && isDigit(text_[pos_ + 1])))
    if (auto rows = tryWholeRows()) return *rows;
  // A leading "." also starts a number, as in .5.
  if (isDigit(c) || c == '.') return parseNumber();
  // A name may also start with a backslash, as Excel allows.
  if (c == '\'' || c == '[' || isAsciiLetter(c) || c == '_' || c == '\\' || c == '$') return parseName();
  fail(errc::VALUE, "Unexpected '" + charAt(text_, pos_) + "'");
}

// Only a doubled quote escapes: "a""b" gives a"b. Everything else, backslashes and line breaks
// included, is kept as it is.
NodePtr FormulaParser::parseString() {
  ++pos_;  // opening quote
  std::string out;
  for (;;) {
    if (atEnd()) fail(errc::VALUE, "Unterminated string");
    char c = text_[pos_++];
    if (c == '"') {
      if (peek() == '"') {
        out.push_back('"');
        ++pos_;
        continue;
      }
      return makeString(std::move(out));
    }
    out.push_back(c);
  }
}

// Returns how far the cell or range text after "#REF!" runs: letters, digits and "$", optionally
// followed by ":" and more of the same. For "#REF!$A$1:B2+1" it stops before "+". When "(", "!",
// "_" or "." follows, nothing is consumed and pos comes back unchanged.
size_t refErrorTailEnd(std::string_view text, size_t pos) {
  auto refChar = [&](size_t i) {
    return i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '$');
  };
  size_t i = pos;
  while (refChar(i)) ++i;
  // The ":" joins only when reference text came before it and a reference character follows it.
  if (i > pos && i < text.size() && text[i] == ':' && refChar(i + 1)) {
    ++i;
    while (refChar(i)) ++i;
  }
  // A call or a name that follows is not part of it.
  if (i < text.size() && (text[i] == '(' || text[i] == '!' || text[i] == '_' || text[i] == '.')) return pos;
  return i;
}

NodePtr FormulaParser::parseErrorLiteral() {
  static const char* const codes[] = {"#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!", "#GETTING_DATA"};
  for (const char* code : codes) {
    std::string_view cv(code);
    // Compared case-insensitively, so "#n/a" reads as #N/A; the remaining length is checked first
    // so substr never runs short of the code.
    if (text_.size() - pos_ >= cv.size() && upperAscii(text_.substr(pos_, cv.size())) == cv) {
      pos_ += cv.size();
      // A reference whose sheet was deleted reads "#REF!A1" or "#REF!$A$1:B2":
      // the cells it names no longer exist, so it is the error alone.
      if (cv == "#REF!") pos_ = refErrorTailEnd(text_, pos_);
      // #GETTING_DATA becomes #VALUE!; every other code keeps its upper-case spelling.
      return makeError(cv == "#GETTING_DATA" ? errc::VALUE : std::string(cv));
    }
  }
  ++pos_;  // only the "#"; what follows fails at the top level
  return makeError(errc::VALUE);
}

// Reads digits, then a fraction only when a digit follows the point, then an exponent only when a
// digit follows the "e" and its optional sign. So "1." reads 1 and leaves ".", "2E3" reads 2000,
// "1e" reads 1 and leaves "e", and "." alone fails as a bad number.
NodePtr FormulaParser::parseNumber() {
  size_t start = pos_;
  size_t i = pos_;
  while (i < text_.size() && isDigit(text_[i])) ++i;
  bool intDigits = i > start;
  if (i + 1 < text_.size() && text_[i] == '.' && isDigit(text_[i + 1])) {
    ++i;
    while (i < text_.size() && isDigit(text_[i])) ++i;
  } else if (!intDigits) {
    fail(errc::VALUE, "Bad number");
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    size_t j = i + 1;
    if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
    if (j < text_.size() && isDigit(text_[j])) {
      while (j < text_.size() && isDigit(text_[j])) ++j;
      i = j;
    }
  }
  pos_ = i;
  // The checked literal goes to parseDecimal, so the value does not depend on the process locale.
  return makeNumber(parseDecimal(text_.substr(start, i - start)));
}

// An identifier starts with a letter, "_" or "\" and runs on over letters, digits, ".", "_" and
// "\", so "Sheet1.Rate" is one identifier. When the first character cannot start one, the result
// is empty and the cursor stays.
std::string FormulaParser::readIdentifier() {
  size_t start = pos_;
  if (atEnd() || !(isAsciiLetter(peek()) || peek() == '_' || peek() == '\\')) return {};
  ++pos_;
  while (!atEnd()) {
    char c = peek();
    if (isAsciiLetter(c) || isDigit(c) || c == '.' || c == '_' || c == '\\') ++pos_;
    else break;
  }
  return std::string(text_.substr(start, pos_ - start));
}

// Reads [$]letters[$]digits with at most three letters, and puts the cursor back when no letter or
// no digit is found. "ABCD1" fails because its fourth letter sits where a digit is needed.
std::optional<FormulaParser::CellToken> FormulaParser::readCellToken() {
  size_t save = pos_;
  CellToken t;
  if (peek() == '$') {
    t.absCol = true;
    ++pos_;
  }
  size_t ls = pos_;
  while (!atEnd() && isAsciiLetter(peek()) && pos_ - ls < 3) ++pos_;
  size_t nLetters = pos_ - ls;
  if (nLetters == 0) {
    pos_ = save;
    return std::nullopt;
  }
  t.col = columnOf(text_.substr(ls, nLetters));
  if (peek() == '$') {
    t.absRow = true;
    ++pos_;
  }
  size_t ds = pos_;
  while (!atEnd() && isDigit(peek())) ++pos_;
  if (pos_ == ds) {
    pos_ = save;
    return std::nullopt;
  }
  t.row = rowOf(text_.substr(ds, pos_ - ds));
  return t;
}

// The second end must be a plain cell token; anything else, as in A1:B:B or A1:INDEX(…), sends the
// cursor back before ":" for parseRangeOps. The range takes its sheet and book from the first end
// and keeps each end's own anchors.
NodePtr FormulaParser::maybeRange(NodePtr first, std::optional<std::string> sheet,
                                  std::optional<ExternalBookRef> external) {
  size_t save = pos_;
  if (!eat(":")) return first;
  skipWs();
  auto second = readCellToken();
  if (!second) {
    // Not a cell: the general ":" between references takes it.
    pos_ = save;
    return first;
  }
  auto n = node(NodeKind::Range);
  n->sheet = std::move(sheet);
  n->external = std::move(external);
  n->r1 = first->row;
  n->c1 = first->col;
  n->r2 = second->row;
  n->c2 = second->col;
  n->absRow = first->absRow;
  n->absCol = first->absCol;
  n->absRow2 = second->absRow;
  n->absCol2 = second->absCol;
  return n;
}

// After "Sheet!" the text is tried in a fixed order: whole columns, whole rows, a cell token, then
// an identifier; the first that reads wins.
NodePtr FormulaParser::parseCellAfterPrefix(std::optional<std::string> sheet, std::optional<ExternalBookRef> external) {
  skipWs();
  if (auto cols = tryWholeColumns({}, sheet, external)) return *cols;
  if (auto rows = tryWholeRows()) {
    // tryWholeRows takes no sheet, so the sheet and book are set on its node afterwards; the node
    // was just made, so no other holder sees the change.
    auto n = std::const_pointer_cast<FormulaNode>(*rows);
    n->sheet = std::move(sheet);
    n->external = std::move(external);
    return n;
  }
  auto tok = readCellToken();
  if (!tok) {
    // Sheet1!Rate: a name of that sheet's scope.
    std::string ident = readIdentifier();
    if (ident.empty()) fail(errc::REF);
    skipWs();
    if (peek() == '(') fail(errc::REF);  // a function cannot be qualified by a sheet
    // The identifier stopped before an anchor or a row, as in Sheet1!A 1, so it is finished as a
    // cell.
    if (peek() == '$' || isDigit(peek())) return parseCellFromIdentifier(ident, std::move(sheet), std::move(external));
    auto n = node(NodeKind::Name);
    n->text = ident;
    n->sheet = std::move(sheet);
    n->external = std::move(external);
    return n;
  }
  auto n = node(NodeKind::Ref);
  n->sheet = sheet;
  n->external = external;
  n->row = tok->row;
  n->col = tok->col;
  n->absRow = tok->absRow;
  n->absCol = tok->absCol;
  return maybeRange(std::move(n), std::move(sheet), std::move(external));
}

NodePtr FormulaParser::parseCellFromIdentifier(const std::string& ident, std::optional<std::string> sheet,
                                               std::optional<ExternalBookRef> external) {
  // An empty identifier means the text stands at "$", which parseCellAfterPrefix handles with its
  // anchored readers.
  if (ident.empty()) return parseCellAfterPrefix(std::move(sheet), std::move(external));
  // With the letters already read, A:C is tried as whole columns first.
  if (auto cols = tryWholeColumns(ident, sheet, external)) return *cols;
  skipWs();
  char c = peek();
  if (c == '$' || isDigit(c)) {
    // The identifier stopped before a "$" or a row: A$1, or A 1.
    for (char ch : ident)
      if (!isAsciiLetter(ch)) fail(errc::VALUE, "Bad column " + ident);
    auto n = node(NodeKind::Ref);
    n->col = columnOf(ident);
    if (n->col > kMaxCols) fail(errc::VALUE, "Bad column " + ident);
    if (peek() == '$') {
      n->absRow = true;
      ++pos_;
    }
    size_t ds = pos_;
    while (!atEnd() && isDigit(peek())) ++pos_;
    // A "$" with no digits after it fails as #REF!.
    if (pos_ == ds) fail(errc::REF);
    n->row = rowOf(text_.substr(ds, pos_ - ds));
    n->sheet = sheet;
    n->external = external;
    return maybeRange(std::move(n), std::move(sheet), std::move(external));
  }
  // The whole identifier in A1 form: one to three letters, then digits.
  size_t nl = 0;
  while (nl < ident.size() && isAsciiLetter(ident[nl])) ++nl;
  // A1 form needs one to three letters followed by at least one digit and nothing else: "TAX1" is
  // the cell in column 20×676 + 1×26 + 24 = 13570, row 1, while "SALES1" becomes a name.
  bool a1 = nl >= 1 && nl <= 3 && nl < ident.size();
  for (size_t i = nl; a1 && i < ident.size(); ++i) a1 = isDigit(ident[i]);
  if (!a1) {
    // A defined name; whether it exists is known only when it is evaluated.
    auto n = node(NodeKind::Name);
    n->text = ident;
    n->sheet = std::move(sheet);
    n->external = std::move(external);
    return n;
  }
  auto n = node(NodeKind::Ref);
  n->col = columnOf(std::string_view(ident).substr(0, nl));
  n->row = rowOf(std::string_view(ident).substr(nl));
  n->sheet = sheet;
  n->external = external;
  return maybeRange(std::move(n), std::move(sheet), std::move(external));
}

// Arguments are whole expressions separated by commas. "NOW()" has none, while "F(,)" has two
// missing ones, because an argument is read at the start and after each comma.
NodePtr FormulaParser::parseCall(const std::string& ident) {
  ++pos_;  // "("
  enter();
  std::vector<NodePtr> args;
  skipWs();
  if (peek() != ')') {
    // An argument may be left empty: IF(A1,,2), ROUND(x,).
    auto argument = [&] {
      skipWs();
      if (peek() == ',' || peek() == ')') return makeMissing();
      return parseExpression();
    };
    args.push_back(argument());
    while (eat(",")) args.push_back(argument());
  }
  leave();
  if (!eat(")")) fail(errc::VALUE, "Missing )");
  // Files name the functions newer than the 2007 set with a prefix.
  std::string name = upperAscii(ident);
  // The combined prefix is tried first, so "_xlfn._xlws.SORT" loses both parts; at most one prefix
  // is removed, and only when a name follows it.
  for (std::string_view p : {"_XLFN._XLWS.", "_XLFN.", "_XLWS."})
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0) {
      name.erase(0, p.size());
      break;
    }
  return makeCall(std::move(name), std::move(args));
}

// Elements are numbers with an optional sign, strings, error literals, TRUE and FALSE, stored row
// by row in args. A comma moves to the next column and ";" to the next row. "{1,2;3,4}" gives four
// elements with row = 2 and col = 2, and a row whose length differs from the first fails.
NodePtr FormulaParser::parseArrayConstant() {
  ++pos_;  // "{"
  auto n = node(NodeKind::Array);
  int rows = 0, cols = 0, inRow = 0;
  auto element = [&]() -> NodePtr {
    skipWs();
    bool negative = false;
    if (peek() == '-' || peek() == '+') {
      negative = peek() == '-';
      ++pos_;
      skipWs();
    }
    char c = peek();
    if (isDigit(c) || c == '.') {
      NodePtr num = parseNumber();
      // A sign folds into the number's value rather than making a unary node: "{-1}" holds the
      // number -1.
      return negative ? makeNumber(-num->number) : num;
    }
    if (negative) fail(errc::VALUE, "Bad array constant");
    if (c == '"') return parseString();
    if (c == '#') return parseErrorLiteral();
    std::string id = upperAscii(readIdentifier());
    if (id == "TRUE" || id == "FALSE") return makeBoolean(id == "TRUE");
    // Anything else, including an empty "{}" or a cell reference, fails.
    fail(errc::VALUE, "Bad array constant");
  };
  for (;;) {
    n->args.push_back(element());
    ++inRow;
    skipWs();
    char c = peek();
    if (c == ',') {
      ++pos_;
      continue;
    }
    if (c == ';' || c == '}') {
      ++pos_;
      if (rows == 0) cols = inRow;
      else if (inRow != cols) fail(errc::VALUE, "Array constant rows differ in length");
      ++rows;
      inRow = 0;
      if (c == '}') break;
      continue;
    }
    fail(errc::VALUE, atEnd() ? "Missing }" : "Unexpected '" + charAt(text_, pos_) + "'");
  }
  n->row = rows;
  n->col = cols;
  return n;
}

// Specifiers starting with "#" are upper-cased and joined with commas into op, and column names go
// to names, at most two (the ends of a column range). "Table1[[#Headers],[A]:[C]]" gives op
// "#HEADERS" and names {A, C}; "Table1[]" leaves both empty.
NodePtr FormulaParser::parseStructRef(const std::string& table) {
  // Table[Col], Table[[#This Row],[Col]], Table[[#Headers],[A]:[C]], Table[], Table[#All].
  // Inside brackets an apostrophe escapes the next character.
  auto n = node(NodeKind::StructRef);
  n->text = table;
  ++pos_;  // "["
  std::vector<std::string> items;
  std::vector<std::string> columns;
  auto readBracket = [&]() -> std::string {
    // At "[": the text up to the matching "]".
    ++pos_;
    std::string out;
    while (!atEnd() && peek() != ']') {
      // An apostrophe makes the next character literal, so "[Q'[1']]" reads the column "Q[1]".
      if (peek() == '\'' && pos_ + 1 < text_.size()) ++pos_;
      out.push_back(text_[pos_++]);
    }
    if (atEnd()) fail(errc::REF, "Unclosed [ in table reference");
    ++pos_;
    return out;
  };
  // Parts are trimmed of spaces, and "@" becomes #THIS ROW with any rest as a column. An empty
  // part counts as a column only when it ends a range, so the range end keeps its place.
  auto addPart = [&](const std::string& part, bool rangeTail) {
    std::string t(part);
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty() && t[0] == '#') items.push_back(upperAscii(t));
    else if (!t.empty() && t[0] == '@') {
      items.push_back("#THIS ROW");
      if (t.size() > 1) columns.push_back(t.substr(1));
    } else if (rangeTail || !t.empty()) columns.push_back(t);
  };
  skipWs();
  if (peek() == '[') {
    // A list of bracketed parts, separated by "," (a column range by ":").
    for (;;) {
      skipWs();
      // A bare "@" adds #THIS ROW, and the bracketed part after it is read in this same round.
      if (peek() == '@') {
        ++pos_;
        items.push_back("#THIS ROW");
        skipWs();
        if (peek() != '[') continue;
      }
      if (peek() != '[') fail(errc::REF, "Bad table reference");
      addPart(readBracket(), false);
      skipWs();
      if (peek() == ':') {
        ++pos_;
        skipWs();
        if (peek() != '[') fail(errc::REF, "Bad table reference");
        addPart(readBracket(), true);
        skipWs();
      }
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        break;
      }
      fail(errc::REF, "Bad table reference");
    }
  } else {
    // Single-bracket form: the cursor steps back onto the "[" so readBracket reads the whole part,
    // as in Table1[Col] or Table1[@Col].
    --pos_;
    addPart(readBracket(), false);
  }
  for (const std::string& it : items) {
    if (!n->op.empty()) n->op += ',';
    n->op += it;
  }
  n->names = std::move(columns);
  // More than two column names fail as #REF!.
  if (n->names.size() > 2) fail(errc::REF, "Bad table reference");
  return n;
}

// The first row must not be followed by "." or a letter, so "3.5" and "1E3" stay numbers; spaces
// may surround ":". "$3:5" gives rows 3 to 5 across every column with only the first row anchored.
// The node carries no sheet; callers add one.
std::optional<NodePtr> FormulaParser::tryWholeRows() {
  // $3:$5 or 3:3: whole rows.
  size_t save = pos_;
  auto rowToken = [&](bool& abs) -> int {
    abs = false;
    if (peek() == '$') {
      abs = true;
      ++pos_;
    }
    size_t ds = pos_;
    while (!atEnd() && isDigit(peek())) ++pos_;
    if (pos_ == ds) return 0;
    return rowOf(text_.substr(ds, pos_ - ds));
  };
  bool a1 = false, a2 = false;
  int r1 = rowToken(a1);
  if (r1 > 0 && !(peek() == '.' || isAsciiLetter(peek()))) {
    skipWs();
    if (peek() == ':') {
      ++pos_;
      skipWs();
      int r2 = rowToken(a2);
      if (r2 > 0 && !(peek() == '.' || isAsciiLetter(peek()) || isDigit(peek()))) {
        auto n = node(NodeKind::Range);
        n->r1 = r1;
        n->r2 = r2;
        n->absRow = a1;
        n->absRow2 = a2;
        n->c1 = 1;
        n->c2 = kSheetMaxCol;
        n->absCol = n->absCol2 = true;
        return n;
      }
    }
  }
  pos_ = save;
  return std::nullopt;
}

std::optional<NodePtr> FormulaParser::tryWholeColumns(const std::string& ident, std::optional<std::string> sheet,
                                                      std::optional<ExternalBookRef> external) {
  // A:A, $B:$D: whole columns. `ident` is the first column's letters when
  // already read (an unanchored column), else the text is at its "$".
  size_t save = pos_;
  auto colToken = [&](bool& abs) -> int {
    abs = false;
    if (peek() == '$') {
      abs = true;
      ++pos_;
    }
    size_t ls = pos_;
    while (!atEnd() && isAsciiLetter(peek())) ++pos_;
    size_t len = pos_ - ls;
    // A run of more than three letters, or one followed by a digit, "_", ".", "$" or "(", is not a
    // whole column, so $B$2 is not taken here.
    if (len == 0 || len > 3 || isDigit(peek()) || peek() == '_' || peek() == '.' || peek() == '$' || peek() == '(')
      return 0;
    return columnOf(text_.substr(ls, len));
  };
  bool a1 = false, a2 = false;
  int c1 = 0;
  if (!ident.empty()) {
    // An identifier already read gives an unanchored first column when it is one to three letters.
    bool letters = ident.size() <= 3;
    for (char ch : ident) letters = letters && isAsciiLetter(ch);
    if (letters) c1 = columnOf(ident);
  } else {
    c1 = colToken(a1);
  }
  if (c1 > 0) {
    skipWs();
    if (peek() == ':') {
      ++pos_;
      skipWs();
      int c2 = colToken(a2);
      if (c2 > 0) {
        skipWs();
        // A "!" after the second column means the letters were sheet names, as in ABC:DEF!A1, so
        // nothing is taken.
        if (peek() != '!') {
          auto n = node(NodeKind::Range);
          n->c1 = c1;
          n->c2 = c2;
          n->absCol = a1;
          n->absCol2 = a2;
          n->r1 = 1;
          // Whole columns span rows 1 to kSheetMaxRow with anchored rows: A:C gives columns 1 to
          // 3.
          n->r2 = kSheetMaxRow;
          n->absRow = n->absRow2 = true;
          n->sheet = std::move(sheet);
          n->external = std::move(external);
          return n;
        }
      }
    }
  }
  pos_ = save;
  return std::nullopt;
}

NodePtr FormulaParser::parseName() {
  bool hasPrefix = false;
  std::optional<std::string> sheet, sheet2;
  std::optional<ExternalBookRef> external;
  char c = peek();
  // Quoted prefix: a doubled apostrophe stands for one, and the text up to the closing quote goes
  // to parseBookPrefix, whose sheet and book parts are kept.
  if (c == '\'') {
    ++pos_;
    std::string quoted;
    while (!atEnd()) {
      char ch = text_[pos_++];
      if (ch == '\'') {
        if (peek() == '\'') {
          quoted.push_back('\'');
          ++pos_;
          continue;
        }
        break;
      }
      quoted.push_back(ch);
    }
    BookPrefix bp = parseBookPrefix(quoted);
    if (!bp.sheet.empty()) sheet = bp.sheet;
    external = bp.external;
    if (!eat("!")) fail(errc::REF, "Expected ! after sheet name");
    hasPrefix = true;
    if (sheet && !external) {
      // 'First:Last'!A1 spans the sheets from First to Last.
      if (size_t colon = sheet->find(':'); colon != std::string::npos && colon > 0 && colon + 1 < sheet->size()) {
        sheet2 = sheet->substr(colon + 1);
        sheet = sheet->substr(0, colon);
      }
    }
  } else if (c == '[') {
    // Unquoted book prefix: it runs through the "]" and then over letters, digits, ".", "_" and
    // spaces, so "[1]Sheet 1!A1" hands "[1]Sheet 1" to parseBookPrefix.
    size_t close = text_.find(']', pos_ + 1);
    if (close == std::string_view::npos) fail(errc::REF, "Unclosed [ in workbook reference");
    size_t end = close + 1;
    while (end < text_.size()) {
      char ch = text_[end];
      if (isAsciiLetter(ch) || isDigit(ch) || ch == '.' || ch == '_' || ch == ' ') ++end;
      else break;
    }
    BookPrefix bp = parseBookPrefix(text_.substr(pos_, end - pos_));
    pos_ = end;
    if (!bp.sheet.empty()) sheet = bp.sheet;
    external = bp.external;
    if (!eat("!")) fail(errc::REF, "Expected ! after workbook reference");
    hasPrefix = true;
  }

  skipWs();
  // At "$" a cell follows directly, so no identifier is read.
  std::string ident = peek() == '$' ? std::string() : readIdentifier();
  skipWs();
  if (peek() == '(') {
    // A function cannot carry a sheet or book prefix; that fails as #REF!.
    if (hasPrefix) fail(errc::REF);
    if (ident.empty()) fail(errc::VALUE, "Unexpected '('");
    return parseCall(ident);
  }
  // Table references are recognised only without a prefix.
  if (!hasPrefix && !ident.empty() && peek() == '[') return parseStructRef(ident);
  // Attaches the last sheet of a span only to a single cell or a range; a name keeps none.
  auto spanning = [&](NodePtr n) -> NodePtr {
    if (!sheet2 || (n->kind != NodeKind::Ref && n->kind != NodeKind::Range)) return n;
    auto m = std::const_pointer_cast<FormulaNode>(n);
    m->sheet2 = sheet2;
    return m;
  };
  if (!hasPrefix) {
    std::string up = upperAscii(ident);
    // TRUE and FALSE are literals only without a prefix; after a sheet they read as names.
    if (up == "TRUE" || up == "FALSE") return makeBoolean(up == "TRUE");
    // An unquoted sheet is the identifier just read, as in Sheet1!A1.
    if (!ident.empty() && eat("!")) return parseCellAfterPrefix(ident, std::nullopt);
    // Sheet1:Sheet4!C1 is tried by reading past ":". When no "!" follows the second identifier, as
    // in A1:B2 or A:C, the cursor goes back to ":" for the cell and column readers.
    if (!ident.empty() && peek() == ':') {
      // Sheet1:Sheet4!C1
      size_t save = pos_;
      ++pos_;
      skipWs();
      std::string last = readIdentifier();
      if (!last.empty() && eat("!")) {
        sheet2 = last;
        return spanning(parseCellAfterPrefix(ident, std::nullopt));
      }
      pos_ = save;
    }
  }
  return spanning(parseCellFromIdentifier(ident, std::move(sheet), std::move(external)));
}

NodePtr parseFormula(std::string_view text) {
  // Only one leading "=" is dropped.
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  FormulaParser p(text);
  return p.parse();
}

// For "=1+2" the result is "binary(+, number(1), number(2))". Books print as [number] or [file]
// with any path in braces, and a sheet span as "First:Last!". Single cells show their "$" anchors;
// ranges show none.
std::string describeNode(const FormulaNode& n) {
  auto refText = [](const FormulaNode& r) {
    std::string s;
    if (r.external) {
      if (r.external->index) s += "[" + std::to_string(*r.external->index) + "]";
      else s += "[" + r.external->file + "]";
      if (r.external->path) s += "{" + *r.external->path + "}";
    }
    if (r.sheet) s += *r.sheet + (r.sheet2 ? ":" + *r.sheet2 : "") + "!";
    return s;
  };
  // ", " goes before each element except when nothing precedes it inside the parentheses, so
  // union(…) starts with its first member while array(2x2, …) keeps the size first.
  auto list = [](const char* head, const std::vector<NodePtr>& args, std::string first) {
    std::string s = std::string(head) + "(" + first;
    for (const auto& a : args) s += (s.back() == '(' ? "" : ", ") + describeNode(*a);
    return s + ")";
  };
  switch (n.kind) {
    case NodeKind::Number: return "number(" + numberText(n.number) + ")";
    case NodeKind::String: return "string(" + n.text + ")";
    case NodeKind::Boolean: return n.boolean ? "boolean(TRUE)" : "boolean(FALSE)";
    case NodeKind::Error: return "error(" + n.text + ")";
    case NodeKind::Ref:
      return "ref(" + refText(n) + (n.absCol ? "$" : "") + colToLetters(n.col) + (n.absRow ? "$" : "") +
             std::to_string(n.row) + ")";
    case NodeKind::Range:
      return "range(" + refText(n) + colToLetters(n.c1) + std::to_string(n.r1) + ":" + colToLetters(n.c2) +
             std::to_string(n.r2) + ")";
    case NodeKind::Unary: return "unary(" + n.op + ", " + describeNode(*n.expr) + ")";
    case NodeKind::Percent: return "percent(" + describeNode(*n.expr) + ")";
    case NodeKind::Binary:
      return "binary(" + n.op + ", " + describeNode(*n.left) + ", " + describeNode(*n.right) + ")";
    case NodeKind::Call: {
      std::string s = "call(" + n.text;
      for (const auto& a : n.args) s += ", " + describeNode(*a);
      return s + ")";
    }
    case NodeKind::Name: return "name(" + refText(n) + n.text + ")";
    case NodeKind::StructRef: {
      std::string s = "structref(" + n.text + ", " + n.op;
      for (const auto& c : n.names) s += ", [" + c + "]";
      return s + ")";
    }
    case NodeKind::Array:
      return list("array", n.args, std::to_string(n.row) + "x" + std::to_string(n.col));
    case NodeKind::Missing: return "missing";
    case NodeKind::Union: return list("union", n.args, "");
  }
  return {};
}

}  // namespace ll
