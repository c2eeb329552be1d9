// The one place the command vocabulary is put together.
#include "engine/session/commands/commands.h"

namespace ll {

// Every family declared in commands.h adds its commands to the same table t here, each called once
// in the order below.
void registerAllCommands(CommandTable& t) {
  registerCellCommands(t);
  registerSheetCommands(t);
  registerRowColumnCommands(t);
  registerStructureCommands(t);
  registerFillCommands(t);
  registerClipboardCommands(t);
  registerSortCommands(t);
  registerFindCommands(t);
  registerFormatCommands(t);
  registerCsvCommands(t);
  registerTemplateCommands(t);
  registerDocumentCommands(t);
  registerViewCommands(t);
  registerLinkCommands(t);
  registerConditionalCommands(t);
  registerChartCommands(t);
  registerDialogCommands(t);
}

}  // namespace ll
