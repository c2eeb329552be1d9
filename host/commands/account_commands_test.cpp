/*
 * Exercises the account commands end to end through callHostCommand, with an in-memory SecretStore
 * injected into HostContext, and tests the device-name and origin helpers directly. The fixture
 * shares one MemorySecretStore between the context and the assertions, so a test can read stored
 * entries by their (service, app id) key, or set a failure text that makes every store call fail.
 */
#include "host/commands/account_commands.h"

#include <gtest/gtest.h>

#include <map>

#include "host/commands/host_commands.h"
#include "host/commands/test_support.h"

namespace ll::host {
namespace {

// A credential store in memory, failing on demand like a locked keyring.
class MemorySecretStore : public SecretStore {
 public:
  // Keyed by (service, app id), the same pair the commands pass, so tests can check the exact
  // service name used.
  std::map<std::pair<std::string, std::string>, std::string> entries;
  // When non-empty, every method returns this text as its failure before touching entries.
  std::string failure;

  Outcome<std::optional<std::string>> get(const std::string& s, const std::string& a) override {
    if (!failure.empty()) return Outcome<std::optional<std::string>>::failure(failure);
    auto it = entries.find({s, a});
    // A missing key is a success holding no value; the get command reports it as a null JSON
    // value.
    return Outcome<std::optional<std::string>>::success(it == entries.end() ? std::nullopt
                                                                            : std::optional(it->second));
  }
  Outcome<Unit> set(const std::string& s, const std::string& a, const std::string& v) override {
    if (!failure.empty()) return Outcome<Unit>::failure(failure);
    entries[{s, a}] = v;
    return Outcome<Unit>::success({});
  }
  Outcome<Unit> remove(const std::string& s, const std::string& a) override {
    if (!failure.empty()) return Outcome<Unit>::failure(failure);
    // Erasing an absent key does nothing and still succeeds, which is why the second delete in the
    // first test is ok.
    entries.erase({s, a});
    return Outcome<Unit>::success({});
  }
};

class AccountCommands : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  // Members initialise in declaration order, so store already exists when this lambda copies it
  // into the context.
  HostContext context = [this] {
    HostContext c;
    c.secrets = store;
    return c;
  }();

  // Goes through callHostCommand so argument parsing and its error texts are covered, not just the
  // helper functions.
  Reply call(const std::string& name, const Json& args = Json::object()) {
    return callHostCommand(context, name, args);
  }
};

TEST_F(AccountCommands, StoresReadsAndDeletesUnderTheSharedServiceName) {
  Reply missing = call("kivo_account_get_secret", {{"appId", "kivo-ledgerloft"}});
  ASSERT_TRUE(missing.ok) << missing.error;
  EXPECT_TRUE(missing.value.is_null());

  Reply set = call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}, {"value", "{\"refreshToken\":\"r\"}"}});
  ASSERT_TRUE(set.ok) << set.error;
  EXPECT_TRUE(set.value.is_null());
  EXPECT_EQ((store->entries[{"com.kivoworks.account", "kivo-ledgerloft"}]), "{\"refreshToken\":\"r\"}");
  EXPECT_EQ(call("kivo_account_get_secret", {{"appId", "kivo-ledgerloft"}}).value, "{\"refreshToken\":\"r\"}");

  // Deleting twice shows that a delete of an absent entry still reports success with a null value.
  for (int i = 0; i < 2; ++i) {  // the second time there is nothing to delete
    Reply del = call("kivo_account_delete_secret", {{"appId", "kivo-ledgerloft"}});
    ASSERT_TRUE(del.ok) << del.error;
    EXPECT_TRUE(del.value.is_null());
  }
  EXPECT_TRUE(store->entries.empty());
}

// The list ends with near misses: another suffix, upper case, empty and a trailing space, none of
// which may match.
TEST_F(AccountCommands, AcceptsOnlyTheSixApplicationIds) {
  int accepted = 0;
  for (const char* id : {"kivo-ledgerloft", "kivo-recruit", "kivo-pipeline", "kivo-notes", "kivo-scheduler",
                         "kivo-inbox", "kivo-other", "KIVO-LEDGERLOFT", "", "kivo-ledgerloft "}) {
    bool known = isAccountAppId(id);
    accepted += known;
    for (const char* command : {"kivo_account_get_secret", "kivo_account_delete_secret"}) {
      Reply r = call(command, {{"appId", id}});
      EXPECT_EQ(r.ok, known) << command << " " << id;
      if (!known) {
        EXPECT_EQ(r.error, "unknown app");
      }
    }
    Reply r = call("kivo_account_set_secret", {{"appId", id}, {"value", "v"}});
    EXPECT_EQ(r.ok, known) << id;
    if (!known) {
        EXPECT_EQ(r.error, "unknown app");
      }
  }
  EXPECT_EQ(accepted, 6);
  // Only the six known ids were stored, because set on an unknown id fails before the store is
  // called.
  EXPECT_EQ(store->entries.size(), 6u);
}

TEST_F(AccountCommands, RefusesValuesOver4096Bytes) {
  // Exactly 4096 bytes is the largest accepted value; one byte more is refused and leaves the
  // stored value unchanged.
  std::string limit(4096, 'x');
  Reply ok = call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}, {"value", limit}});
  EXPECT_TRUE(ok.ok) << ok.error;
  Reply big = call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}, {"value", limit + "y"}});
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.error, "too large");
  EXPECT_EQ((store->entries[{"com.kivoworks.account", "kivo-ledgerloft"}]), limit);
  // Bytes, not characters: 2049 two-byte characters are 4098 bytes.
  std::string wide;
  for (int i = 0; i < 2049; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}, {"value", wide}}).error, "too large");
}

TEST_F(AccountCommands, PassesTheStoresOwnErrorTextOn) {
  store->failure = "Platform secure storage failure: The collection is locked";
  for (const char* command : {"kivo_account_get_secret", "kivo_account_delete_secret"}) {
    EXPECT_EQ(call(command, {{"appId", "kivo-ledgerloft"}}).error, store->failure) << command;
  }
  EXPECT_EQ(call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}, {"value", "v"}}).error, store->failure);
  // With no store in the context, the error comes from the command layer rather than from a store.
  context.secrets.reset();
  EXPECT_EQ(call("kivo_account_get_secret", {{"appId", "kivo-ledgerloft"}}).error,
            "Couldn't access platform secure storage: no credential store");
}

// Argument keys are case-sensitive: "appid" counts as a missing appId.
TEST_F(AccountCommands, RefusesMistypedArguments) {
  EXPECT_EQ(call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}}).error,
            "invalid args `value` for command `kivo_account_set_secret`: command kivo_account_set_secret missing "
            "required key value");
  EXPECT_EQ(call("kivo_account_get_secret", {{"appid", "kivo-ledgerloft"}}).error,
            "invalid args `appId` for command `kivo_account_get_secret`: command kivo_account_get_secret missing "
            "required key appId");
}

// Covers the fallback for no name, an empty name and invalid UTF-8, and the cut at 80 characters,
// including one that lands between two multi-byte characters.
TEST(AccountDeviceName, IsTheHostNameCutTo80Characters) {
  struct Case {
    std::optional<std::string> host;
    std::string expected;
  } cases[] = {
      {"build-box", "build-box"},
      {std::nullopt, "Linux PC"},
      {"", "Linux PC"},
      {"bad\xFF", "Linux PC"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + "\xC3\xA9\xC3\xA9", std::string(79, 'a') + "\xC3\xA9"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(accountDeviceName([&] { return c.host; }), c.expected);
  }
  // Whatever the real machine returns, either its name or the fallback is used, so the result is
  // never empty.
  EXPECT_FALSE(accountDeviceName(systemHostName).empty());
}

// Rejected forms include plain http to a public host, a host that only starts like loopback, a
// path, a non-http scheme and user info before the host.
TEST(AccountOrigin, IsBuiltInOrAnHttpsOrLoopbackOverride) {
  struct Case {
    std::optional<std::string> env;
    bool ok;
    std::string origin;
  } cases[] = {
      {std::nullopt, true, "https://account.kivoworks.com"},
      {"", true, "https://account.kivoworks.com"},
      {"https://accounts.example.org/", true, "https://accounts.example.org"},
      {"http://127.0.0.1:8765", true, "http://127.0.0.1:8765"},
      {"http://localhost:8765", true, "http://localhost:8765"},
      {"http://[::1]:8765", true, "http://[::1]:8765"},
      {"http://accounts.example.org", false, ""},
      {"http://127.0.0.1.example.org", false, ""},
      {"https://accounts.example.org/path", false, ""},
      {"javascript:alert(1)", false, ""},
      {"https://user@accounts.example.org", false, ""},
  };
  for (auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.env) vars["LEDGERLOFT_ACCOUNT_ORIGIN"] = *c.env;
    auto r = accountOrigin(testing::fakeEnvironment(vars));
    EXPECT_EQ(r.ok(), c.ok) << c.env.value_or("(unset)");
    if (c.ok) {
      EXPECT_EQ(r.value, c.origin);
    } else {
      // Every refusal names the variable so the user knows which setting to fix.
      EXPECT_NE(r.error.find("LEDGERLOFT_ACCOUNT_ORIGIN"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ll::host
