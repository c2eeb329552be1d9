#pragma once

#include <string>
#include <vector>

#include "host/shell/window_shell.h"

namespace ll::host {

// The application's menu bar, left to right: File, Edit, View, Format, Data,
// Insert, Window, Help. Choosing an entry with an id sends "app-menu".
std::vector<Menu> applicationMenu(const std::string& productName);

}  // namespace ll::host
