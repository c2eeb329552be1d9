// Namespace-blind helpers over the pugixml element tree. An element's local
// name is its qualified name with everything up to the last ":" removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace ll {

using XmlNode = pugi::xml_node;

// Parses a part into `doc`; false when the text is not well-formed XML (the
// part is then treated as absent). Entity declarations are never expanded.
bool parseXml(pugi::xml_document& doc, std::string_view text);
// The root element of a parsed document (null when none).
XmlNode xmlRoot(const pugi::xml_document& doc);

std::string_view localName(const char* qualified);
std::string_view localName(XmlNode n);
XmlNode xmlChild(XmlNode el, std::string_view name);
std::vector<XmlNode> xmlChildren(XmlNode el, std::string_view name);
// First descendant with that local name, depth first, the element itself excluded.
XmlNode xmlFind(XmlNode el, std::string_view name);
std::vector<XmlNode> xmlFindAll(XmlNode el, std::string_view name);
// The element's text content (all descendant text), trimmed; empty for none.
std::string xmlText(XmlNode el);
// The untrimmed text content of all descendants.
std::string xmlRawText(XmlNode el);
// Exact attribute name first; then the first whose local or qualified name is
// `name` ("id" finds "r:id"). None when absent.
std::optional<std::string> xmlAttr(XmlNode el, std::string_view name);
// As xmlAttr, the empty text when absent.
std::string xmlAttrOr(XmlNode el, std::string_view name, std::string_view def = {});

}  // namespace ll
