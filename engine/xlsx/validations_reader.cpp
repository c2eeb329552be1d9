// The list validations of a worksheet part, read from its text.
#include <cctype>

#include "engine/model/address.h"
#include "engine/xlsx/read_util.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/xml.h"
#include "engine/xlsx/xml_scanner.h"

namespace ll {

namespace {

// Value of attribute `name` inside an opening tag's attribute text.
std::optional<std::string_view> rawAttr(std::string_view attrs, std::string_view name) {
  // Accepts a match of `name` only at the start or after whitespace, then optional spaces, '=',
  // optional spaces and a quote, so "subtype" never matches "type". It returns the raw text up to
  // the same quote character, undecoded; a failed match resumes scanning after it.
  size_t pos = 0;
  while ((pos = attrs.find(name, pos)) != std::string_view::npos) {
    size_t after = pos + name.size();
    bool boundary = pos == 0 || std::isspace(static_cast<unsigned char>(attrs[pos - 1]));
    size_t eq = after;
    while (eq < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[eq]))) ++eq;
    if (boundary && eq < attrs.size() && attrs[eq] == '=') {
      size_t q = eq + 1;
      while (q < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[q]))) ++q;
      if (q < attrs.size() && (attrs[q] == '"' || attrs[q] == '\'')) {
        size_t close = attrs.find(attrs[q], q + 1);
        if (close != std::string_view::npos) return attrs.substr(q + 1, close - q - 1);
      }
    }
    pos = after;
  }
  return std::nullopt;
}

}  // namespace

// Finds each dataValidation element by text search, reads its attributes and optional body
// formulas, and emits one copy per range of its sqref.
std::vector<ListValidation> readListValidations(std::string_view xml) {
  std::vector<ListValidation> out;
  static constexpr std::string_view open = "<dataValidation", close = "</dataValidation>";
  size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string_view::npos) {
    size_t after = pos + open.size();
    pos = after;
    // The next character must be whitespace, '>' or '/', which skips the "<dataValidations"
    // wrapper.
    if (after >= xml.size() || !(std::isspace(static_cast<unsigned char>(xml[after])) || xml[after] == '>' ||
                                 xml[after] == '/'))
      continue;
    size_t gt = xml.find('>', after);
    // A truncated element ends the scan, returning what was already collected.
    if (gt == std::string_view::npos) break;
    std::string_view attrs = xml.substr(after, gt - after);
    std::string_view body;
    // A self-closing element has no body, so both formulas stay empty.
    if (!attrs.empty() && attrs.back() == '/') {
      attrs.remove_suffix(1);
      pos = gt + 1;
    } else {
      size_t end = xml.find(close, gt);
      if (end == std::string_view::npos) break;
      body = xml.substr(gt + 1, end - gt - 1);
      pos = end + close.size();
    }

    // A validation without a type allows anything but keeps its messages.
    std::string type(rawAttr(attrs, "type").value_or("none"));
    auto sqref = rawAttr(attrs, "sqref");
    // Without sqref there is no range to apply, so the element is dropped.
    if (!sqref) continue;
    // Takes the first <tag>…</tag> in the body, decodes its entities and trims it.
    auto formulaText = [&](std::string_view tag) -> std::optional<std::string> {
      std::string openTag = "<" + std::string(tag) + ">", closeTag = "</" + std::string(tag) + ">";
      size_t f = body.find(openTag);
      if (f == std::string_view::npos) return std::nullopt;
      size_t fEnd = body.find(closeTag, f);
      if (fEnd == std::string_view::npos) return std::nullopt;
      std::string decoded;
      appendDecoded(decoded, body.substr(f + openTag.size(), fEnd - f - openTag.size()));
      return trim(decoded);
    };
    ListValidation v;
    v.type = type;
    // A list without the attribute has always been read as allowing blanks;
    // for the other kinds the file's default (no) holds.
    const std::string_view blank = rawAttr(attrs, "allowBlank").value_or("");
    // For example, allowBlank="0" on a list gives false, and allowBlank="1" on a decimal rule
    // gives true.
    v.allowBlank = type == "list" ? !xlsx_util::isZeroOrFalse(blank) : xlsx_util::isOneOrTrue(blank);
    if (auto op = rawAttr(attrs, "operator")) v.op = std::string(*op);
    if (auto f1 = formulaText("formula1")) {
      std::string src = *f1;
      // An inline list such as "Yes,No" in quotes loses its outer quotes, while ranges like
      // $D$1:$D$5 are kept as written.
      if (type == "list" && src.size() >= 2 && src.front() == '"' && src.back() == '"')
        src = src.substr(1, src.size() - 2);
      v.source = std::move(src);
    }
    if (type != "list") v.formula2 = formulaText("formula2");  // a list has one formula
    // The other attributes, in the order written.
    {
      // Walks name="value" pairs and stops at the first malformed one. Names held in their own
      // fields are skipped, and showDropDown is dropped only for lists.
      size_t p = 0;
      while (p < attrs.size()) {
        while (p < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[p]))) ++p;
        size_t eq = attrs.find('=', p);
        if (eq == std::string_view::npos) break;
        std::string name(trim(std::string(attrs.substr(p, eq - p))));
        size_t q = eq + 1;
        while (q < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[q]))) ++q;
        if (q >= attrs.size() || (attrs[q] != '"' && attrs[q] != '\'')) break;
        size_t closeQ = attrs.find(attrs[q], q + 1);
        if (closeQ == std::string_view::npos) break;
        if (name != "type" && name != "sqref" && name != "allowBlank" && name != "operator" &&
            !(type == "list" && name == "showDropDown")) {
          std::string value;
          appendDecoded(value, attrs.substr(q + 1, closeQ - q - 1));
          v.otherAttrs.emplace_back(name, value);
        }
        p = closeQ + 1;
      }
    }
    // One validation per range of the reference list.
    std::string_view refs = *sqref;
    // The sqref is split on spaces, so "A1:B3 D5" yields two validations; a single cell gives r1
    // == r2 and c1 == c2.
    size_t rp = 0;
    while (rp < refs.size()) {
      while (rp < refs.size() && refs[rp] == ' ') ++rp;
      size_t sp = refs.find(' ', rp);
      std::string_view one = refs.substr(rp, sp == std::string_view::npos ? std::string_view::npos : sp - rp);
      rp = sp == std::string_view::npos ? refs.size() : sp + 1;
      if (one.empty()) continue;
      size_t colon = one.find(':');
      auto a = tryParseA1(one.substr(0, colon));
      auto b = colon == std::string_view::npos ? a : tryParseA1(one.substr(colon + 1));
      // An unparseable piece is skipped while the other ranges are still kept.
      if (!a || !b) continue;
      ListValidation piece = v;
      piece.r1 = a->row;
      piece.c1 = a->col;
      piece.r2 = b->row;
      piece.c2 = b->col;
      out.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace ll
