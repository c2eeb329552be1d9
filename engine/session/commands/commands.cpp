// The one place the command vocabulary is put together.
#include "engine/session/commands/commands.h"

namespace ll {

void registerAllCommands(CommandTable& t) {
  registerModelCommands(t);
  registerFormatCommands(t);
  registerEditCommands(t);
  registerViewCommands(t);
  registerLinkCommands(t);
  registerDialogCommands(t);
}

}  // namespace ll
