// Runs against a real Secret Service: ctest starts it under its own session
// bus with an unlocked gnome-keyring (see host/CMakeLists.txt).
#include "host/platform/secret_service_store.h"

#include <gtest/gtest.h>

#include "host/commands/account_commands.h"
#include "host/commands/host_commands.h"

namespace ll::host {
namespace {

// The test first deletes the ledgerloft entry so it starts from no entry whatever the keyring
// held; deleting an absent entry must still succeed, and getting it must answer ok with a null
// value rather than an error.
TEST(SecretServiceStore, KeepsOneEntryPerApplicationUnderTheSharedService) {
  HostContext context;
  context.secrets = createSecretServiceStore();
  auto call = [&](const char* name, const Json& args) { return callHostCommand(context, name, args); };

  Reply del = call("kivo_account_delete_secret", {{"appId", "kivo-ledgerloft"}});
  ASSERT_TRUE(del.ok) << del.error;
  Reply missing = call("kivo_account_get_secret", {{"appId", "kivo-ledgerloft"}});
  ASSERT_TRUE(missing.ok) << missing.error;
  EXPECT_TRUE(missing.value.is_null());

  // The value mixes JSON punctuation, a two-byte UTF-8 character and 4000 filler bytes, so the
  // round trip shows the store keeps long, non-ASCII text byte for byte.
  std::string value = "{\"refreshToken\":\"rt\",\"displayName\":\"Zo\xC3\xAB\"}" + std::string(4000, 'x');
  ASSERT_TRUE(call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}, {"value", value}}).ok);
  // A second application's entry is written between the set and the get to show that entries are
  // kept apart by appId.
  ASSERT_TRUE(call("kivo_account_set_secret", {{"appId", "kivo-notes"}, {"value", "other"}}).ok);
  EXPECT_EQ(call("kivo_account_get_secret", {{"appId", "kivo-ledgerloft"}}).value, value);
  // Setting the same appId again replaces the value rather than adding a second entry.
  ASSERT_TRUE(call("kivo_account_set_secret", {{"appId", "kivo-ledgerloft"}, {"value", "replaced"}}).ok);
  EXPECT_EQ(call("kivo_account_get_secret", {{"appId", "kivo-ledgerloft"}}).value, "replaced");

  // Sibling applications find the entry by service and account.
  auto direct = context.secrets->get(kAccountService, "kivo-notes");
  // The store is read directly with the shared kAccountService name as service and the appId as
  // account, the pair the account commands write under.
  ASSERT_TRUE(direct.ok()) << direct.error;
  EXPECT_EQ(direct.value, "other");

  ASSERT_TRUE(call("kivo_account_delete_secret", {{"appId", "kivo-ledgerloft"}}).ok);
  EXPECT_TRUE(call("kivo_account_get_secret", {{"appId", "kivo-ledgerloft"}}).value.is_null());
  // Deleting one application's entry leaves the other's; the last delete removes what the test
  // added.
  EXPECT_EQ(call("kivo_account_get_secret", {{"appId", "kivo-notes"}}).value, "other");
  ASSERT_TRUE(call("kivo_account_delete_secret", {{"appId", "kivo-notes"}}).ok);
}

}  // namespace
}  // namespace ll::host
