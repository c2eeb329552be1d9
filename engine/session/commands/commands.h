// The families of session commands. Each adds its commands to the table;
// registerAllCommands (commands.cpp) calls every one of them.
#pragma once

#include "engine/session/session.h"

namespace ll {

void registerModelCommands(CommandTable& t);
void registerFormatCommands(CommandTable& t);
void registerEditCommands(CommandTable& t);
void registerViewCommands(CommandTable& t);
void registerLinkCommands(CommandTable& t);
void registerDialogCommands(CommandTable& t);

}  // namespace ll
