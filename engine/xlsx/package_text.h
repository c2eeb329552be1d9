// Fixed texts of the package format and small helpers that edit XML parts as
// text, so that everything outside an edited region keeps its exact bytes.
// Element names are matched by local name (any namespace prefix).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ll {

inline constexpr const char* kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kNsPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kNsContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";

inline constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kRelCoreProps =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char* kRelExtProps =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr const char* kRelWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr const char* kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr const char* kRelExternalLink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink";
inline constexpr const char* kRelExternalLinkPath =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath";

inline constexpr const char* kCtWorkbook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr const char* kCtWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* kCtStyles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr const char* kCtSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr const char* kCtExternalLink =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";
inline constexpr const char* kCtCoreProps = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr const char* kCtExtProps = "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr const char* kCtRelationships = "application/vnd.openxmlformats-package.relationships+xml";

namespace xmltext {

// One element found in a text: [start, end) covers the whole element,
// [start, tagEnd) its start tag; for an element with content, [tagEnd,
// closeStart) is the content.
struct Element {
  size_t start = 0, tagEnd = 0, closeStart = 0, end = 0;
  bool selfClosing = false;
  std::string qname;  // qualified name as written
};

// The local name of a qualified name.
std::string_view localOf(std::string_view qname);
// The next start tag at or after `from` (before `limit`) whose local name is
// `name`, with its extent; none when there is none. Comments, processing
// instructions and CDATA are skipped. Nested elements of the same name are
// balanced.
std::optional<Element> findElement(std::string_view text, std::string_view name, size_t from = 0,
                                   size_t limit = std::string_view::npos);
// The end of the start tag beginning at `start` (just after its ">").
size_t tagEndAt(std::string_view text, size_t start);
// Children of the root element, in order.
std::vector<Element> topLevelChildren(std::string_view text);
// The root element's start tag.
std::optional<Element> rootElement(std::string_view text);

// An attribute of a start tag by exact qualified name, entity-decoded.
std::optional<std::string> attr(std::string_view startTag, std::string_view name);
// An attribute whose local name is `name` (any prefix).
std::optional<std::string> attrLocal(std::string_view startTag, std::string_view name);
// The start tag with the attribute set (added before the closing ">" or "/>"
// when absent); the value is escaped.
std::string setAttr(std::string_view startTag, std::string_view name, std::string_view value);
std::string removeAttr(std::string_view startTag, std::string_view name);

std::string decodeEntities(std::string_view s);

// Where a new child `name` of the root goes in a schema sequence `order`:
// before the first present child that the sequence places after it, else
// before the root's closing tag.
size_t insertionPoint(std::string_view text, const std::vector<std::string_view>& order, std::string_view name);

// The children of a worksheet's root in schema order.
const std::vector<std::string_view>& worksheetOrder();

}  // namespace xmltext
}  // namespace ll
