// Opening the CLI's input into a session.
#pragma once

#include <string>

#include "engine/session/session.h"

namespace ll::cli {

// IN is a package (.xlsx/.xlsm), CSV or tab-separated text (imported at A1
// of a new workbook, delimiter detected) or "template:ID".
void openInput(Session& session, const std::string& in);

}  // namespace ll::cli
