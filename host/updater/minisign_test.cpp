#include "host/updater/minisign.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include "host/updater/test_support.h"

namespace ll::host::updater {
namespace {

using testing::run;
using testing::slurp;
using testing::spit;

// Two key pairs made by the minisign tool for this run, and a signed file.
class Minisign : public ::testing::Test {
 protected:
  testing::TempFolder dir;
  std::string file = dir / "release.tar.gz";

  void SetUp() override {
    ASSERT_TRUE(run("command -v minisign")) << "the minisign tool is needed (scripts/deps.sh installs it)";
    for (const char* name : {"a", "b"}) {
      ASSERT_TRUE(run("minisign -G -W -p " + dir / (std::string(name) + ".pub") + " -s " +
                      dir / (std::string(name) + ".key")));
    }
    std::string contents;
    for (int i = 0; i < 100000; ++i) contents += static_cast<char>(i * 7 + i / 13);
    spit(file, contents);
  }

  // Signs `file` with key `name`; legacy signs the bytes instead of their hash.
  std::string sign(const std::string& name, bool legacy = false, const std::string& trusted = "ledgerloft 0.5.7") {
    std::string out = dir / (name + (legacy ? ".legacy" : "") + ".minisig");
    EXPECT_TRUE(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + dir / (name + ".key") + " -m " +
                    file + " -x " + out + " -t '" + trusted + "'"));
    return slurp(out);
  }

  PublicKey key(const std::string& name) {
    auto k = parsePublicKey(slurp(dir / (name + ".pub")));
    EXPECT_TRUE(k.ok()) << k.error;
    return k.value;
  }

  Outcome<Unit> verify(const std::string& keyName, const std::string& signatureText) {
    auto sig = parseSignature(signatureText);
    if (!sig.ok()) return Outcome<Unit>::failure(sig.error);
    return verifyFile(key(keyName), sig.value, file);
  }
};

std::string base64(const std::string& text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

TEST_F(Minisign, ReadsThePublicKeyInEachForm) {
  std::string file = slurp(dir / "a.pub");
  std::string keyLine = file.substr(file.find('\n') + 1, 56);
  std::string encoded = base64(file);
  // The comment carries the key id without leading zeros, so the file's
  // length varies from key to key; the key line does not.
  EXPECT_EQ(keyLine.rfind("RW", 0), 0u) << keyLine;
  for (const std::string& form : {file, encoded, keyLine}) {
    auto k = parsePublicKey(form);
    ASSERT_TRUE(k.ok()) << form << ": " << k.error;
    EXPECT_EQ(k.value.keyId, key("a").keyId);
    EXPECT_EQ(k.value.key, key("a").key);
  }
  EXPECT_NE(key("a").keyId, key("b").keyId);
}

TEST_F(Minisign, RefusesMalformedPublicKeys) {
  std::string file = slurp(dir / "a.pub");
  // The encoded file cut by two groups of four: at least three characters of
  // the key line go with the newline, whatever padding the key id's length
  // gives the last group (one group may hold only the newline).
  std::string encoded = base64(file);
  for (const std::string& bad : {std::string(""), std::string("not a key"), file.substr(0, file.size() - 10),
                                 encoded.substr(0, encoded.size() - 8), std::string("untrusted comment: x\nRWQ=\n")}) {
    EXPECT_FALSE(parsePublicKey(bad).ok()) << bad;
  }
}

TEST_F(Minisign, AcceptsAValidSignatureHashedOrLegacy) {
  std::string hashed = sign("a");
  auto parsed = parseSignature(hashed);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_TRUE(parsed.value.prehashed);
  EXPECT_EQ(parsed.value.trustedComment, "ledgerloft 0.5.7");
  auto r = verify("a", hashed);
  EXPECT_TRUE(r.ok()) << r.error;

  std::string legacy = sign("a", true);
  ASSERT_TRUE(parseSignature(legacy).ok());
  EXPECT_FALSE(parseSignature(legacy).value.prehashed);
  r = verify("a", legacy);
  EXPECT_TRUE(r.ok()) << r.error;

  // The manifest may carry the signature file Base64-encoded.
  r = verify("a", base64(hashed));
  EXPECT_TRUE(r.ok()) << r.error;
}

TEST_F(Minisign, RefusesAFileWithOneBitFlipped) {
  std::string hashed = sign("a"), legacy = sign("a", true);
  std::string contents = slurp(file);
  contents[contents.size() / 2] ^= 0x08;
  spit(file, contents);
  for (const std::string& sig : {hashed, legacy}) {
    auto r = verify("a", sig);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, "the signature does not match the file");
  }
}

TEST_F(Minisign, RefusesAnotherKeysSignature) {
  auto r = verify("a", sign("b"));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "the signature was made with another key");

  // Another key's signature relabelled with the expected key id still fails.
  auto sig = parseSignature(sign("b"));
  ASSERT_TRUE(sig.ok());
  sig.value.keyId = key("a").keyId;
  r = verifyFile(key("a"), sig.value, file);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "the signature does not match the file");
}

TEST_F(Minisign, RefusesATamperedTrustedComment) {
  std::string text = sign("a", false, "ledgerloft 0.5.7 linux-x86_64");
  size_t at = text.find("0.5.7 linux");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "9.9.9");
  auto r = verify("a", text);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "the trusted comment's signature does not match");
}

TEST_F(Minisign, RefusesMalformedSignatureFiles) {
  std::string good = sign("a");
  auto line = [&](int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  std::string sigLine = line(1);
  std::string wrongAlgorithm = base64("Xy" + std::string(72, 'a'));
  std::string cases[] = {
      "",
      "garbage",
      line(0) + "\n" + sigLine + "\n",                                                // no trusted part
      line(0) + "\n" + sigLine.substr(0, 40) + "\n" + line(2) + "\n" + line(3) + "\n",  // short signature
      line(0) + "\n" + sigLine + "\n" + "comment: x\n" + line(3) + "\n",                // wrong label
      line(0) + "\n" + sigLine + "\n" + line(2) + "\n" + "!!!!" + "\n",                 // bad global signature
      line(0) + "\n" + wrongAlgorithm + "\n" + line(2) + "\n" + line(3) + "\n",        // unknown algorithm
      "untrusted comment: x\n" + sigLine + "*\n" + line(2) + "\n" + line(3) + "\n",    // not Base64
      good + "one line too many\n",
  };
  for (const auto& text : cases) EXPECT_FALSE(parseSignature(text).ok()) << text;
}

}  // namespace
}  // namespace ll::host::updater
