/*
 * Finds where the application keeps per-user files, reading the environment only through an
 * EnvLookup so tests can substitute it. applicationDataFolder chooses the folder,
 * ensureApplicationDataFolder creates it, and appDataFile joins a file name onto it, so each
 * appDataFile call also creates the folder.
 */
#include "host/commands/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace ll::host {

namespace fs = std::filesystem;

EnvLookup processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
  };
}

std::optional<std::string> applicationDataFolder(const EnvLookup& env) {
  // An empty or relative XDG_CONFIG_HOME is ignored and the HOME-based folder is used instead.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return (fs::path(*xdg) / kApplicationIdentifier).string();
  }
  std::optional<std::string> home = env("HOME");
  if (!home || home->empty()) {
    // The password database is consulted only when HOME is unset or empty.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) home = std::string(pw->pw_dir);
  }
  if (!home || home->empty()) return std::nullopt;
  return (fs::path(*home) / ".config" / kApplicationIdentifier).string();
}

Outcome<std::string> ensureApplicationDataFolder(const EnvLookup& env) {
  auto folder = applicationDataFolder(env);
  if (!folder) return Outcome<std::string>::failure("Could not find the home folder.");
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return Outcome<std::string>::failure(osErrorText(ec.value()));
  return Outcome<std::string>::success(*folder);
}

Outcome<std::string> appDataFile(const EnvLookup& env, const std::string& name) {
  auto folder = ensureApplicationDataFolder(env);
  if (!folder.ok()) return folder;
  // The name is joined as given, with no normalisation; the returned text is passed through
  // utf8Lossy, so invalid bytes in the folder are replaced.
  return Outcome<std::string>::success(utf8Lossy((fs::path(folder.value) / name).string()));
}

}  // namespace ll::host
