#include "host/platform/secret_service_store.h"

#include <libsecret/secret.h>

namespace ll::host {

namespace {

// Items carry the service and account as attributes; the schema name is not
// matched so that sibling applications find the same entry.
const SecretSchema* accountSchema() {
  static const SecretSchema schema = {
      "com.kivoworks.account",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

// No session bus or no Secret Service on it: the store cannot be reached at
// all. Anything else is a failure inside the store.
std::string errorText(GError* error) {
  std::string detail = error->message ? error->message : "unknown error";
  bool unreachable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
  g_error_free(error);
  return (unreachable ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + detail;
}

class SecretServiceStore : public SecretStore {
 public:
  Outcome<std::optional<std::string>> get(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(accountSchema(), nullptr, &error, "service", service.c_str(),
                                               "account", account.c_str(), nullptr);
    if (error) return Outcome<std::optional<std::string>>::failure(errorText(error));
    if (!value) return Outcome<std::optional<std::string>>::success(std::nullopt);
    std::string text = value;
    secret_password_free(value);
    return Outcome<std::optional<std::string>>::success(std::move(text));
  }

  Outcome<Unit> set(const std::string& service, const std::string& account, const std::string& value) override {
    GError* error = nullptr;
    std::string label = "Kivo Works account (" + account + ")";
    secret_password_store_sync(accountSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                               &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) return Outcome<Unit>::failure(errorText(error));
    return Outcome<Unit>::success({});
  }

  Outcome<Unit> remove(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clear_sync(accountSchema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) return Outcome<Unit>::failure(errorText(error));
    return Outcome<Unit>::success({});
  }
};

}  // namespace

std::shared_ptr<SecretStore> createSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace ll::host
