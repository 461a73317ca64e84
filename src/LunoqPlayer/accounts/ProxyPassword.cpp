/*
 * Carries a short text between its clear form and the hexadecimal digits of one encrypted block.
 * Writing pads, encrypts in place and spells out the bytes; reading takes the same steps
 * backwards. The two settings functions fetch the key on each call and keep no state, so a text
 * reads back correctly only under the key that wrote it.
 */
#include "LunoqPlayer/accounts/ProxyPassword.h"

#include <openssl/crypto.h>

#include <cstring>

#include "helper/LogFile.h"
#include "recplug_common/PasswordBlock.h"

namespace {

// The -1 for a non-digit is what ends a pair early in DecryptSettingText.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool EncryptSettingText(const std::string& text, const std::string& key, std::string& stored) {
  if (text.empty()) {
    stored.clear();
    return true;
  }
  const std::string& plain = text;
  if (plain.size() > kProxyBlockBytes) {
    GetLogFile()->WriteLog(kLogError, "EncryptSettingText: password of %zu bytes refused, at most %zu fit",
                           plain.size(), kProxyBlockBytes);
    return false;
  }
  // Bytes behind a short password stay zero; DecryptSettingText finds the end of the text by them.
  unsigned char block[kProxyBlockBytes] = {};
  std::memcpy(block, plain.data(), plain.size());
  int rc = EncryptWithPassword(block, sizeof block, key.c_str());
  if (rc != 0) {
    OPENSSL_cleanse(block, sizeof block);
    GetLogFile()->WriteLog(kLogError, "EncryptSettingText: encryption failed (0x%X)", rc);
    return false;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : block) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  stored = out;
  return true;
}

bool DecryptSettingText(const std::string& stored, const std::string& key, std::string& text) {
  if (stored.empty()) {
    text.clear();
    return true;
  }
  unsigned char block[kProxyBlockBytes] = {};
  for (size_t i = 0; i < kProxyBlockBytes; ++i) {
    // Each pair reads as a base-16 number up to its first non-digit.
    int value = 0;
    // "4B" gives 0x4B, "4G" gives 4 and "G4" gives 0. Pairs beyond the end of a short text give 0,
    // and digits after the 32nd are not read.
    for (size_t j = 2 * i; j < 2 * i + 2 && j < stored.size(); ++j) {
      int d = HexValue(stored[j]);
      if (d < 0) break;
      value = value * 16 + d;
    }
    block[i] = static_cast<unsigned char>(value);
  }
  int rc = DecryptWithPassword(block, sizeof block, key.c_str());
  if (rc != 0) {
    GetLogFile()->WriteLog(kLogError, "DecryptSettingText: decryption failed (0x%X)", rc);
    return false;
  }
  // The bound matters for a 16-byte password, which fills the block and leaves no closing zero.
  size_t n = strnlen(reinterpret_cast<const char*>(block), sizeof block);
  text.assign(reinterpret_cast<const char*>(block), n);
  return true;
}

bool SetProxyPassword(IAccountSettings& settings, const std::string& password) {
  std::string stored;
  if (!EncryptSettingText(password, settings.GetProxyPasswordKey(), stored)) return false;
  return settings.SetProxyPasswordValue(stored);
}

std::string GetProxyPassword(IAccountSettings& settings) {
  std::string text;
  // A failed decryption looks the same to the caller as no password.
  if (!DecryptSettingText(settings.GetProxyPasswordValue(), settings.GetProxyPasswordKey(), text)) return {};
  return text;
}
