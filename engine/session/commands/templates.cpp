// Templates: the catalogue and starting a document from one.
#include "engine/edit/templates.h"

#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

void registerTemplateCommands(CommandTable& t) {
  t.query("templateCatalog", [](const Session&, const Workbook&, const json&) {
    json out = json::array();
    for (const TemplateEntry& e : templateCatalog())
      out.push_back({{"id", e.id}, {"name", e.name}, {"blurb", e.blurb}, {"fileName", e.fileName}});
    return out;
  });
  // Replaces the document with a template's workbook: no undo entry, both
  // undo stacks emptied. Answers the status text.
  t.session("newFromTemplate", [](Session& session, const json& a) {
    std::string status = session.newFromTemplate(argString(a, "id"));
    return json{{"ok", true}, {"status", status}};
  });
}

}  // namespace ll
