/*
 * Turns a password into a storable text of scheme, iteration count, salt and derived key, and
 * checks a password against such a text. Verification takes count and salt from the stored text,
 * derives the key again and compares. Texts made with another permitted iteration count therefore
 * stay valid. EqualSecret stands apart and compares two plain texts through their digests.
 */
#include "LunoqPlayer/accounts/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

#include "helper/LogFile.h"

namespace lunoq::accounts {

namespace {

std::string Base64(const uint8_t* data, size_t size) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock adds:
  // 16 bytes need 24 + 1. The resize then drops the NUL.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Strict Base64 decoding of a text whose decoded length must be `expected`.
bool FromBase64(std::string_view text, size_t expected, std::vector<uint8_t>* out) {
  // The length is limited before anything is allocated; 32 expected bytes allow at most 44
  // characters.
  if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((expected + 2) / 3)) return false;
  // EVP_DecodeBlock by itself tolerates white space around the text, so other characters are
  // refused beforehand.
  for (char c : text) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!ok) return false;
  }
  // EVP_DecodeBlock counts padding as decoded zero bytes: 24 characters ending in "==" give 18,
  // and taking off 2 leaves the real 16.
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  out->assign(text.size() / 4 * 3, 0);
  int n =
      EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) < padding) return false;
  out->resize(static_cast<size_t>(n) - padding);
  return out->size() == expected;
}

bool Derive(std::string_view password, const uint8_t* salt, size_t saltSize, uint32_t iterations, uint8_t* key,
            size_t keySize) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                           static_cast<int>(iterations), EVP_sha256(), static_cast<int>(keySize), key) == 1;
}

struct ParsedHash {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> key;
};

// Accepts exactly count, salt and key after the scheme, separated by "$". On failure the output
// may be partly filled and must not be used.
bool ParseHash(std::string_view stored, ParsedHash* parsed) {
  if (!IsHashedForm(stored)) return false;
  std::string text(stored.substr(kHashScheme.size() + 1));
  size_t a = text.find('$');
  if (a == std::string::npos) return false;
  size_t b = text.find('$', a + 1);
  if (b == std::string::npos || text.find('$', b + 1) != std::string::npos) return false;
  std::string count = text.substr(0, a);
  // Nine digits at most keep the value below 2^32, so neither strtoul nor the later cast can
  // overflow.
  if (count.empty() || count.size() > 9) return false;
  for (char c : count)
    if (c < '0' || c > '9') return false;
  unsigned long n = std::strtoul(count.c_str(), nullptr, 10);
  if (n < kMinIterations || n > kMaxIterations) return false;
  parsed->iterations = static_cast<uint32_t>(n);
  return FromBase64(std::string_view(text).substr(a + 1, b - a - 1), kSaltBytes, &parsed->salt) &&
         FromBase64(std::string_view(text).substr(b + 1), kKeyBytes, &parsed->key);
}

}  // namespace

// Looks at the prefix only; a text that passes may still be refused by ParseHash.
bool IsHashedForm(std::string_view stored) {
  return stored.size() > kHashScheme.size() && stored.substr(0, kHashScheme.size()) == kHashScheme &&
         stored[kHashScheme.size()] == kHashSeparator;
}

std::string MakePasswordHash(std::string_view password, uint32_t iterations) {
  if (iterations < kMinIterations || iterations > kMaxIterations) {
    GetLogFile()->WriteLog(kLogError, "MakePasswordHash: iteration count %u out of range", iterations);
    return {};
  }
  uint8_t salt[kSaltBytes];
  uint8_t key[kKeyBytes];
  // A fresh salt for each call makes the same password give a different text every time, so two
  // stored texts cannot be compared to find equal passwords.
  if (RAND_bytes(salt, sizeof salt) != 1) {
    GetLogFile()->WriteLog(kLogError, "MakePasswordHash: random source failed");
    return {};
  }
  if (!Derive(password, salt, sizeof salt, iterations, key, sizeof key)) {
    GetLogFile()->WriteLog(kLogError, "MakePasswordHash: key derivation failed");
    return {};
  }
  // The "$" written here has to match kHashSeparator and the search in ParseHash, or the text
  // could not be read back.
  std::string text = std::string(kHashScheme) + "$" + std::to_string(iterations) + "$" + Base64(salt, sizeof salt) +
                     "$" + Base64(key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  return text;
}

bool VerifyPasswordHash(std::string_view password, std::string_view stored) {
  ParsedHash parsed;
  if (!ParseHash(stored, &parsed)) {
    GetLogFile()->WriteLog(kLogError, "VerifyPasswordHash: stored value is not a valid %.*s text",
                           static_cast<int>(kHashScheme.size()), kHashScheme.data());
    return false;
  }
  uint8_t key[kKeyBytes];
  if (!Derive(password, parsed.salt.data(), parsed.salt.size(), parsed.iterations, key, sizeof key)) return false;
  // FromBase64 has already ensured that the stored key is kKeyBytes long, so the comparison stays
  // inside it. CRYPTO_memcmp takes the same time wherever the bytes differ.
  bool same = CRYPTO_memcmp(key, parsed.key.data(), sizeof key) == 0;
  OPENSSL_cleanse(key, sizeof key);
  return same;
}

// Hashing first gives both sides 32 bytes, so texts of different length can go through the same
// fixed-time comparison. A digest failure counts as unequal.
bool EqualSecret(std::string_view a, std::string_view b) {
  uint8_t da[32], db[32];
  unsigned int la = 0, lb = 0;
  if (EVP_Digest(a.data(), a.size(), da, &la, EVP_sha256(), nullptr) != 1 ||
      EVP_Digest(b.data(), b.size(), db, &lb, EVP_sha256(), nullptr) != 1)
    return false;
  // Equal digests of equal-length texts; the length check alone is not secret.
  return CRYPTO_memcmp(da, db, sizeof da) == 0 && a.size() == b.size();
}

}  // namespace lunoq::accounts
