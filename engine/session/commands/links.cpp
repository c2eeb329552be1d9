// Commands for links to other workbooks.
#include "engine/formula/links.h"
#include "engine/session/commands/commands.h"

namespace ll {

void registerLinkCommands(CommandTable& t) {
  // Unlike the other edits, this lambda also takes the Session. index must equal some
  // ExternalLink's index field, not its position in the list. With no externalLinks at all, every
  // index is refused.
  t.edit("setLinkTarget", [](Session&, Workbook& wb, const json& args) {
    int index = argInt(args, "index");
    std::string target = argString(args, "target");
    bool known = false;
    if (wb.externalLinks)
      for (const ExternalLink& l : *wb.externalLinks) known = known || l.index == index;
    if (!known) throw CommandError("no link number " + std::to_string(index));
    setLinkTarget(wb, index, target);
  });
}

}  // namespace ll
