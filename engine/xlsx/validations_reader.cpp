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

std::vector<ListValidation> readListValidations(std::string_view xml) {
  std::vector<ListValidation> out;
  static constexpr std::string_view open = "<dataValidation", close = "</dataValidation>";
  size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string_view::npos) {
    size_t after = pos + open.size();
    pos = after;
    if (after >= xml.size() || !(std::isspace(static_cast<unsigned char>(xml[after])) || xml[after] == '>'))
      continue;
    size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) break;
    std::string_view attrs = xml.substr(after, gt - after);
    if (!attrs.empty() && attrs.back() == '/') continue;  // no closing tag
    size_t end = xml.find(close, gt);
    if (end == std::string_view::npos) break;
    std::string_view body = xml.substr(gt + 1, end - gt - 1);
    pos = end + close.size();

    auto type = rawAttr(attrs, "type");
    auto sqref = rawAttr(attrs, "sqref");
    if (!type || *type != "list" || !sqref) continue;
    size_t colon = sqref->find(':');
    auto a = tryParseA1(sqref->substr(0, colon));
    auto b = colon == std::string_view::npos ? a : tryParseA1(sqref->substr(colon + 1));
    if (!a || !b) continue;

    ListValidation v;
    v.r1 = a->row;
    v.c1 = a->col;
    v.r2 = b->row;
    v.c2 = b->col;
    v.allowBlank = !xlsx_util::isZeroOrFalse(rawAttr(attrs, "allowBlank").value_or(""));
    size_t f1 = body.find("<formula1>");
    if (f1 != std::string_view::npos) {
      size_t f1End = body.find("</formula1>", f1);
      if (f1End != std::string_view::npos) {
        std::string decoded;
        appendDecoded(decoded, body.substr(f1 + 10, f1End - f1 - 10));
        std::string src = trim(decoded);
        if (src.size() >= 2 && src.front() == '"' && src.back() == '"') src = src.substr(1, src.size() - 2);
        v.source = std::move(src);
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace ll
