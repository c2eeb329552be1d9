// The families of session commands, one file each. Each adds its commands to
// the table; registerAllCommands (commands.cpp) calls every one of them.
#pragma once

#include "engine/session/session.h"

namespace ll {

void registerCellCommands(CommandTable& t);
void registerSheetCommands(CommandTable& t);
void registerRowColumnCommands(CommandTable& t);
void registerStructureCommands(CommandTable& t);
void registerFillCommands(CommandTable& t);
void registerClipboardCommands(CommandTable& t);
void registerSortCommands(CommandTable& t);
void registerFindCommands(CommandTable& t);
void registerFormatCommands(CommandTable& t);
void registerCsvCommands(CommandTable& t);
void registerTemplateCommands(CommandTable& t);
void registerDocumentCommands(CommandTable& t);
void registerViewCommands(CommandTable& t);
void registerLinkCommands(CommandTable& t);
void registerConditionalCommands(CommandTable& t);
void registerChartCommands(CommandTable& t);
void registerDialogCommands(CommandTable& t);

}  // namespace ll
