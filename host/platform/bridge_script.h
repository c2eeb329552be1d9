#pragma once

#include <string>

namespace ll::host {

// The script every page of the application origin gets before its own
// scripts run; it defines window.__TALLYVANE__ for the window `label`.
std::string bridgeScript(const std::string& label, const std::string& productName, const std::string& version);

}  // namespace ll::host
