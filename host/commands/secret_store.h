#pragma once

#include <optional>
#include <string>

#include "host/commands/outcome.h"

namespace ll::host {

// The platform's credential store: one text per (service, account) pair.
// Errors are the store layer's own one-line texts; a missing entry is not an
// error (get gives none, remove succeeds).
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Outcome<std::optional<std::string>> get(const std::string& service, const std::string& account) = 0;
  virtual Outcome<Unit> set(const std::string& service, const std::string& account, const std::string& value) = 0;
  virtual Outcome<Unit> remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace ll::host
