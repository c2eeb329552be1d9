// The parts that describe links to other workbooks, and their bookkeeping in
// the content types, the workbook relationships and the workbook part.
#include <regex>

#include "engine/xlsx/package_text.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"
#include "engine/xlsx/zip.h"

namespace ll {

namespace {

// The order of the workbook part's child elements, passed to insertionPoint to find where a new
// externalReferences element goes.
const std::vector<std::string_view> kWorkbookOrder = {
    "fileVersion",   "fileSharing",        "workbookPr",    "workbookProtection", "bookViews",
    "sheets",        "functionGroups",     "externalReferences", "definedNames", "calcPr",
    "oleSize",       "customWorkbookViews", "pivotCaches",  "smartTagPr",         "smartTagTypes",
    "webPublishing", "fileRecoveryPr",     "webPublishObjects", "extLst"};

// Only the tail of `s` is lowered, so `suffix` must already be lower case.
bool endsWithI(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && toLower(s.substr(s.size() - suffix.size())) == suffix;
}

// "Book.XLSX" gives "Book". An empty name, or one that is only ".xlsx", falls back to "Sheet1".
// The result is the single cached sheet name in a newly written link part.
std::string linkSheetName(const std::string& displayName) {
  std::string n = displayName;
  if (endsWithI(n, ".xlsx") || endsWithI(n, ".xlsm")) n.resize(n.size() - 5);
  return n.empty() ? "Sheet1" : n;
}

std::string linkTargetText(const std::string& target) {
  std::string t = target;
  for (char& c : t)
    if (c == '\\') c = '/';
  bool absolute = (target.size() >= 2 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':') ||
                  (!target.empty() && (target[0] == '/' || target[0] == '\\')) || target.rfind("\\\\", 0) == 0;
  if (!absolute || t.rfind("file://", 0) == 0) return t;
  if (!t.empty() && t[0] == '/') t.erase(0, 1);
  return "file:///" + t;
}

// Highest N of the "rIdN" ids of a relationships part.
int highestRelId(const std::string& rels) {
  // Stays 0 when no id qualifies, so the next id is rId1. stoi reads leading digits, so "rId7a"
  // counts as 7, while ids without digits, or too large for an int, are skipped by the catch.
  int best = 0;
  size_t pos = 0;
  while (auto el = xmltext::findElement(rels, "Relationship", pos)) {
    std::string tag = rels.substr(el->start, el->tagEnd - el->start);
    if (auto id = xmltext::attr(tag, "Id"); id && id->size() > 3 && id->compare(0, 3, "rId") == 0) {
      try {
        best = std::max(best, std::stoi(id->substr(3)));
      } catch (...) {
      }
    }
    pos = el->end;
  }
  return best;
}

// The workbook part, as the package relationships name it.
std::string workbookPartIn(const ZipReader* archive, const ChangeMap& changes) {
  // Only an officeDocument relationship whose target exists in the changes or the archive is
  // taken. A leading slash is dropped because part paths here are package-relative.
  if (auto rels = currentPart(archive, changes, "_rels/.rels")) {
    size_t pos = 0;
    while (auto el = xmltext::findElement(*rels, "Relationship", pos)) {
      std::string tag = rels->substr(el->start, el->tagEnd - el->start);
      pos = el->end;
      if (!xmltext::attr(tag, "Type").value_or("").ends_with("/officeDocument")) continue;
      std::string target = xmltext::attr(tag, "Target").value_or("");
      for (char& c : target)
        if (c == '\\') c = '/';
      if (!target.empty() && target[0] == '/') target.erase(0, 1);
      target = normalizePartPath(target);
      if (!target.empty() && currentPart(archive, changes, target)) return target;
    }
  }
  return "xl/workbook.xml";
}

}  // namespace

// Finds the workbook part and its relationships, records which link parts the workbook already
// references, then for each link makes sure of a content-type override, a workbook relationship, a
// link part with its own relationships, and an externalReference entry. The content types,
// workbook relationships and workbook texts are edited in memory and put back only if changed. If
// any of the three is missing, nothing is written.
void writeExternalLinkParts(const ZipReader* archive, ChangeMap& changes, const std::vector<ExternalLink>& links) {
  // Link parts live beside the workbook part, wherever the package puts it.
  const std::string wbPath = workbookPartIn(archive, changes);
  const std::string wbRelsPath = relationshipsPathOf(wbPath);
  const size_t slash = wbPath.rfind('/');
  // "xl/workbook.xml" gives "xl/"; a workbook part at the package root gives an empty folder.
  const std::string folder = slash == std::string::npos ? std::string() : wbPath.substr(0, slash + 1);
  auto types = currentPart(archive, changes, "[Content_Types].xml");
  auto rels = currentPart(archive, changes, wbRelsPath);
  auto workbook = currentPart(archive, changes, wbPath);
  if (!types || !rels || !workbook) return;
  bool typesChanged = false, relsChanged = false, workbookChanged = false;

  // The parts the package already lists, in order: link n was read from the
  // n-th of them.
  std::vector<std::string> listed;
  // Each externalReference is resolved through the workbook relationships. When its id finds no
  // target, an empty entry keeps the positions aligned with link indexes.
  if (auto refs = xmltext::findElement(*workbook, "externalReferences"); refs && !refs->selfClosing) {
    size_t rp = refs->tagEnd;
    while (auto r = xmltext::findElement(*workbook, "externalReference", rp, refs->closeStart)) {
      std::string id = xmltext::attrLocal(workbook->substr(r->start, r->tagEnd - r->start), "id").value_or("");
      std::string target;
      size_t pos = 0;
      while (auto el = xmltext::findElement(*rels, "Relationship", pos)) {
        std::string tag = rels->substr(el->start, el->tagEnd - el->start);
        if (xmltext::attr(tag, "Id") == id) target = xmltext::attr(tag, "Target").value_or("");
        pos = el->end;
      }
      listed.push_back(target.empty() ? std::string() : resolveWorkbookTarget(target, wbPath));
      rp = r->end;
    }
  }

  for (const ExternalLink& link : links) {
    std::string i = std::to_string(link.index);
    std::string p = "externalLinks/externalLink" + i + ".xml";
    // A link the package already holds keeps its part, with the sheet names
    // and values cached there, as long as it still points at the same file.
    if (link.index >= 1 && static_cast<size_t>(link.index) <= listed.size() && !listed[link.index - 1].empty()) {
      const std::string& existing = listed[link.index - 1];
      std::string relsPath = relationshipsPathOf(existing);
      auto linkRels = currentPart(archive, changes, relsPath);
      std::string oldTarget;
      if (linkRels)
        if (auto el = xmltext::findElement(*linkRels, "Relationship"))
          oldTarget = xmltext::attr(linkRels->substr(el->start, el->tagEnd - el->start), "Target").value_or("");
      // The target is compared both normalized against raw and normalized on both sides. A match
      // leaves the existing part and its relationships untouched.
      if (currentPart(archive, changes, existing) &&
          (normalizeLinkPath(oldTarget) == link.target || normalizeLinkPath(oldTarget) == normalizeLinkPath(link.target)))
        continue;
      // A part whose target changed keeps its own name when it lies under the workbook folder, so
      // it is overwritten in place below.
      if (existing.rfind(folder, 0) == 0) p = existing.substr(folder.size());
    }

    // The closing quote in the search keeps "externalLink1.xml" from matching
    // "externalLink10.xml". Without a </Types> tag no override is added.
    if (types->find("/" + folder + p + "\"") == std::string::npos) {
      size_t at = types->rfind("</Types>");
      if (at != std::string::npos) {
        types->insert(at, "<Override PartName=\"/" + folder + p + "\" ContentType=\"" + kCtExternalLink + "\"/>\n");
        typesChanged = true;
      }
    }

    std::string relId;
    size_t pos = 0;
    while (auto el = xmltext::findElement(*rels, "Relationship", pos)) {
      std::string tag = rels->substr(el->start, el->tagEnd - el->start);
      auto target = xmltext::attr(tag, "Target");
      // Targets are compared case-insensitively, so an existing relationship to the same part is
      // reused rather than duplicated.
      if (target && toLower(*target) == toLower(p)) {
        relId = xmltext::attr(tag, "Id").value_or("");
        break;
      }
      pos = el->end;
    }
    if (relId.empty()) {
      // The new id is one past the highest rIdN present, for example rId5 when rId4 is the
      // highest.
      relId = "rId" + std::to_string(highestRelId(*rels) + 1);
      std::string line = "<Relationship Id=\"" + relId + "\" Type=\"" + kRelExternalLink + "\" Target=\"" + p + "\"/>";
      size_t at = rels->rfind("</Relationships>");
      if (at != std::string::npos) {
        rels->insert(at, line + "\n");
      } else {
        *rels = std::string(kXmlDecl) + "<Relationships xmlns=\"" + kNsPkgRel + "\">\n" + line + "\n</Relationships>";
      }
      relsChanged = true;
    }

    // The part names one sheet and refers to its file through its own rId1; any sheet names and
    // values cached in a part being rewritten are replaced.
    changes.put(folder + p, std::string(kXmlDecl) + "<externalLink xmlns=\"" + kNsMain + "\" xmlns:r=\"" + kNsRel +
                               "\"><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"" +
                               escapeXml(linkSheetName(link.displayName)) +
                               "\"/></sheetNames></externalBook></externalLink>");
    changes.put(relationshipsPathOf(folder + p),
                std::string(kXmlDecl) + "<Relationships xmlns=\"" + kNsPkgRel +
                    "\"><Relationship Id=\"rId1\" Type=\"" + kRelExternalLinkPath + "\" Target=\"" +
                    escapeXml(linkTargetText(link.target)) + "\" TargetMode=\"External\"/></Relationships>");

    // The workbook part lists the link by relationship id.
    bool listed = false;
    // Only externalReference elements inside externalReferences are searched for the relationship
    // id.
    auto refs = xmltext::findElement(*workbook, "externalReferences");
    if (refs) {
      size_t rp = refs->tagEnd;
      while (auto r = xmltext::findElement(*workbook, "externalReference", rp, refs->closeStart)) {
        std::string tag = workbook->substr(r->start, r->tagEnd - r->start);
        if (xmltext::attrLocal(tag, "id") == relId) listed = true;
        rp = r->end;
      }
    }
    if (!listed) {
      auto root = xmltext::rootElement(*workbook);
      std::string rootTag = root ? workbook->substr(root->start, root->tagEnd - root->start) : "";
      // Use the prefix the part binds to the relationships namespace.
      std::string prefix = "r";
      std::regex ns("xmlns:([A-Za-z0-9_.-]+)=\"" + std::string(kNsRel) + "\"");
      std::smatch m;
      std::string refAttr;
      // When the root binds the relationships namespace, its prefix is reused; otherwise the
      // namespace is declared on the new element itself under "r".
      if (std::regex_search(rootTag, m, ns)) {
        prefix = m[1];
        refAttr = prefix + ":id=\"" + relId + "\"";
      } else {
        refAttr = "xmlns:r=\"" + std::string(kNsRel) + "\" r:id=\"" + relId + "\"";
      }
      // An open element gets the new entry before its close tag, a self-closing one is replaced
      // with a full element, and a missing one is inserted where kWorkbookOrder places it.
      if (refs && !refs->selfClosing) {
        workbook->insert(refs->closeStart, "<externalReference " + refAttr + "/>");
      } else if (refs) {
        workbook->replace(refs->start, refs->end - refs->start,
                          "<externalReferences><externalReference " + refAttr + "/></externalReferences>");
      } else {
        size_t at = xmltext::insertionPoint(*workbook, kWorkbookOrder, "externalReferences");
        workbook->insert(at, "<externalReferences><externalReference " + refAttr + "/></externalReferences>");
      }
      workbookChanged = true;
    }
  }
  // Putting a part also drops any edit recorded for that path in the ChangeMap.
  if (typesChanged) changes.put("[Content_Types].xml", *types);
  if (relsChanged) changes.put(wbRelsPath, *rels);
  if (workbookChanged) changes.put(wbPath, *workbook);
}

}  // namespace ll
