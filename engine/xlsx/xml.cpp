#include "engine/xlsx/xml.h"

#include <cstring>

#include "engine/model/address.h"

namespace ll {

bool parseXml(pugi::xml_document& doc, std::string_view text) {
  // pugixml never loads a DTD nor expands declared entities (only the five
  // predefined ones and character references), so a part cannot make the
  // parser fetch anything or blow up through entity expansion. A lone
  // whitespace text is kept so that <t xml:space="preserve"> </t> survives.
  unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
  // A part that is not well-formed keeps what was parsed before the fault.
  return static_cast<bool>(r);
}

XmlNode xmlRoot(const pugi::xml_document& doc) { return doc.document_element(); }

std::string_view localName(const char* qualified) {
  std::string_view q(qualified ? qualified : "");
  size_t colon = q.rfind(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

std::string_view localName(XmlNode n) { return localName(n.name()); }

XmlNode xmlChild(XmlNode el, std::string_view name) {
  for (XmlNode c = el.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c) == name) return c;
  return XmlNode();
}

std::vector<XmlNode> xmlChildren(XmlNode el, std::string_view name) {
  std::vector<XmlNode> out;
  for (XmlNode c = el.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c) == name) out.push_back(c);
  return out;
}

// Depth-first walks use pugixml's own iteration (no recursion), so deeply
// nested hostile parts cannot exhaust the stack.
namespace {
template <class F>
void walkDescendants(XmlNode el, F&& f) {
  if (!el) return;
  XmlNode cur = el.first_child();
  while (cur) {
    if (cur.type() == pugi::node_element && !f(cur)) return;
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != el && !cur.next_sibling()) cur = cur.parent();
    if (!cur || cur == el) return;
    cur = cur.next_sibling();
  }
}
}  // namespace

XmlNode xmlFind(XmlNode el, std::string_view name) {
  XmlNode found;
  walkDescendants(el, [&](XmlNode n) {
    if (localName(n) == name) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<XmlNode> xmlFindAll(XmlNode el, std::string_view name) {
  std::vector<XmlNode> out;
  walkDescendants(el, [&](XmlNode n) {
    if (localName(n) == name) out.push_back(n);
    return true;
  });
  return out;
}

std::string xmlRawText(XmlNode el) {
  if (!el) return {};
  std::string out;
  XmlNode cur = el.first_child();
  while (cur) {
    if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) out += cur.value();
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != el && !cur.next_sibling()) cur = cur.parent();
    if (!cur || cur == el) break;
    cur = cur.next_sibling();
  }
  return out;
}

std::string xmlText(XmlNode el) { return trim(xmlRawText(el)); }

std::optional<std::string> xmlAttr(XmlNode el, std::string_view name) {
  if (!el) return std::nullopt;
  for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute())
    if (name == a.name()) return std::string(a.value());
  for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) {
    std::string_view q(a.name());
    if (localName(a.name()) == name || q == name ||
        (q.size() > name.size() && q.ends_with(name) && q[q.size() - name.size() - 1] == ':'))
      return std::string(a.value());
  }
  return std::nullopt;
}

std::string xmlAttrOr(XmlNode el, std::string_view name, std::string_view def) {
  auto v = xmlAttr(el, name);
  return v ? *v : std::string(def);
}

}  // namespace ll
