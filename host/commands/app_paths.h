#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/commands/outcome.h"

namespace ll::host {

constexpr const char* kApplicationIdentifier = "com.tallyvane.desktop";

// Looks up an environment variable; injectable so tests need not touch the
// real environment.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup processEnvironment();

// The per-user configuration folder joined with the application identifier:
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (else the
// password database's home folder). None when no home can be found.
std::optional<std::string> applicationDataFolder(const EnvLookup& env);

// applicationDataFolder, created with any missing parents. The error is the
// OS error text when the folder cannot be created.
Outcome<std::string> ensureApplicationDataFolder(const EnvLookup& env);

// app_data_file(name): the folder joined with `name` as given.
Outcome<std::string> appDataFile(const EnvLookup& env, const std::string& name);

}  // namespace ll::host
