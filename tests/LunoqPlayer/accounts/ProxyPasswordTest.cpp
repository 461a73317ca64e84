/*
 * Checks the one-block AES-128 text form in which the proxy password is kept in the settings.
 * EncryptSettingText and DecryptSettingText are compared with the openssl tool and run over each
 * length from 1 to 16 bytes. SetProxyPassword and GetProxyPassword are then driven through
 * FakeSettings, where a refused password or key must leave the stored value alone.
 */
#include "LunoqPlayer/accounts/ProxyPassword.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "FakeSettings.h"
#include "platform/Codepage.h"
#include "support/TempDir.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a signed char of 0x80 or more would be negative and index before
  // the table.
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// What openssl makes of the zero-padded block under the "/"-padded key.
std::string OpensslEncrypt(const std::string& plain, std::string key) {
  lunoq::test::TempDir dir;
  std::string block = plain;
  // Password and key are each brought to 16 bytes, so the key "short" becomes "short" and eleven
  // slashes. resize would cut a longer text, so callers must pass at most 16 bytes.
  block.resize(16, '\0');
  key.resize(16, '/');
  std::string in = dir.Write("plain.bin", block);
  std::string out = dir / "cipher.bin";
  // With -nopad the output is the one block itself; openssl would otherwise add a second block to
  // a full one, giving 64 hex digits instead of 32.
  std::string command = "openssl enc -aes-128-ecb -nopad -K " + Hex(key) + " -in " + in + " -out " + out;
  // This text can never equal a hex string, so a missing tool shows up as a failed comparison.
  if (std::system(command.c_str()) != 0) return "openssl failed";
  return Hex(lunoq::test::ReadFileBytes(out));
}

TEST(ProxyPassword, KnownAnswerAgainstOpenssl) {
  ASSERT_EQ(std::string(kDefaultProxyPasswordKey).size(), 16u);
  struct Case {
    std::string password;
    std::string key;
  } cases[] = {
      {"secret", kDefaultProxyPasswordKey},
      {"1234567890abcdef", kDefaultProxyPasswordKey},  // exactly one block
      {"p\u00e4ss", kDefaultProxyPasswordKey},         // UTF-8 bytes
      {"secret", "short"},                             // key padded with "/"
  };
  for (const auto& c : cases) {
    std::string stored;
    ASSERT_TRUE(EncryptSettingText(c.password, c.key, stored));
    EXPECT_EQ(stored, OpensslEncrypt(c.password, c.key)) << c.key;
    std::string back;
    ASSERT_TRUE(DecryptSettingText(stored, c.key, back));
    EXPECT_EQ(back, c.password);
  }
}

TEST(ProxyPassword, EveryLengthUpToOneBlockRoundTrips) {
  const std::string all = "abcdefghijklmnop";
  // Starts at 1 because the empty password has its own rule, tested in SettingsValue. At 16 no
  // zero byte follows the text, so decryption must not depend on finding one.
  for (size_t n = 1; n <= 16; ++n) {
    std::string stored, back;
    ASSERT_TRUE(EncryptSettingText(all.substr(0, n), kDefaultProxyPasswordKey, stored));
    EXPECT_EQ(stored.size(), 32u);
    ASSERT_TRUE(DecryptSettingText(stored, kDefaultProxyPasswordKey, back));
    EXPECT_EQ(back, all.substr(0, n));
  }
}

TEST(ProxyPassword, SettingsValue) {
  FakeSettings settings;
  // An empty password is stored as an empty text, not as an encrypted block of zeros.
  EXPECT_TRUE(SetProxyPassword(settings, ""));
  EXPECT_EQ(settings.proxyValue, "");
  EXPECT_EQ(GetProxyPassword(settings), "");

  ASSERT_TRUE(SetProxyPassword(settings, "hunter2"));
  EXPECT_EQ(settings.proxyValue.size(), 32u);
  EXPECT_EQ(settings.proxyValue.find("hunter2"), std::string::npos);
  EXPECT_EQ(GetProxyPassword(settings), "hunter2");

  // Too long for the block: refused, the stored value stays.
  std::string before = settings.proxyValue;
  int writes = settings.proxyWrites;
  EXPECT_FALSE(SetProxyPassword(settings, "12345678901234567890"));
  // Nine characters of two bytes each: the limit of 16 counts bytes, not characters.
  EXPECT_FALSE(SetProxyPassword(settings, "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"));  // 18 bytes
  EXPECT_EQ(settings.proxyValue, before);
  EXPECT_EQ(settings.proxyWrites, writes);

  // A key that is empty or longer than 16 characters is refused.
  settings.proxyKey = "";
  EXPECT_FALSE(SetProxyPassword(settings, "x"));
  settings.proxyKey = "12345678901234567";
  EXPECT_FALSE(SetProxyPassword(settings, "x"));
  // Reading under a refused key yields an empty password and leaves the stored text as it is, so
  // restoring the key would make it readable again.
  EXPECT_EQ(GetProxyPassword(settings), "");
  EXPECT_EQ(settings.proxyValue, before);
}

TEST(ProxyPassword, MalformedStoredTextsDecryptWithoutHarm) {
  // Odd lengths, digits outside hex, characters outside ASCII and 36 digits, which is more than
  // the 32 of one block. None is reported as an error; only the size of the result is bounded, at
  // 16 + 48 = 64 bytes.
  const char* stored[] = {"Z", "ZZZZ", "1", "0123456789abcdef0123456789ABCDEF0123", "\u4E2D\u6587", "1G2H3I"};
  for (const char* s : stored) {
    std::string text;
    EXPECT_TRUE(DecryptSettingText(s, kDefaultProxyPasswordKey, text));
    EXPECT_LE(text.size(), 16u + 3u * 16u);
  }
}

}  // namespace
