/*
 * Checks candidate passwords against a recording's stored block and enciphers the start of key
 * frames. Two keys are in play: the block key, read from the settings, protects the stored
 * password, while the password itself, filled up with "/", becomes the key for frames. Both
 * directions of each operation share one fill or block rule, so what one writes the other can
 * read.
 */
#include "recplug_common/PasswordBlock.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "helper/LogFile.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "recplug_common/Aes.h"

namespace {

constexpr size_t kKeyFrameCipherBytes = 32;  // the part of a key frame that is encrypted

// A password field's text, filled up to 16 bytes with "/"; false when the
// text is longer than 16 characters.
bool FillPassword(const char* text, size_t fieldBytes, uint8_t filled[16]) {
  // A field without a terminator is read no further than its size. "ab" becomes "ab" and 14
  // slashes, so "ab" and "ab/" fill alike; an empty text gives 16 slashes.
  const size_t n = strnlen(text, fieldBytes);
  if (n > AVFILE_PASSWORD_MAX) return false;
  std::memset(filled, '/', 16);
  std::memcpy(filled, text, n);
  return true;
}

}  // namespace

AesContext::~AesContext() { EVP_CIPHER_CTX_free(pDecrypt); }

int AesSetKey(AesContext* context, const uint8_t key[16]) {
  if (!context || !key) return -1;
  // A context that was used before is kept and only given the new key; the destructor frees it,
  // also after a failure here.
  if (!context->pDecrypt) context->pDecrypt = EVP_CIPHER_CTX_new();
  if (!context->pDecrypt || EVP_DecryptInit_ex(context->pDecrypt, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context->pDecrypt, 0) != 1) {
    return -1;
  }
  context->nRounds = 10;
  return 0;
}

// Works in a local block, so in and out may be the same buffer, and a failed decryption leaves out
// as it was.
void AesDecryptBlock(const AesContext* context, const uint8_t in[16], uint8_t out[16]) {
  if (!context || !context->pDecrypt || !in || !out) return;
  uint8_t block[16];
  int written = 0;
  if (EVP_DecryptUpdate(context->pDecrypt, block, &written, in, 16) == 1 && written == 16) {
    std::memcpy(out, block, 16);
  }
}

std::string PasswordBlockKey() {
  const std::string folder = lunoq::ProgramDir();
  if (folder.empty()) return kDefaultPasswordBlockKey;  // never an ini of the current folder
  const std::string ini = folder + "Player.ini";
  std::string key =
      lunoq::profile::GetString(kPasswordBlockKeySection, kPasswordBlockKeyName, kDefaultPasswordBlockKey, ini);
  if (key.size() != 16) {
    // Logs the length only, never the setting's text.
    GetLogFile()->WriteLog(kLogError, "PasswordBlockKey: setting has %zu characters, not 16; default used", key.size());
    key = kDefaultPasswordBlockKey;
  }
  return key;
}

int CheckStoredPassword(const uint8_t stored[16], const AVFILEPassword_S* list, int count) {
  return CheckStoredPassword(stored, list, count, PasswordBlockKey());
}

int CheckStoredPassword(const uint8_t stored[16], const AVFILEPassword_S* list, int count,
                        const std::string& blockKey) {
  if (!stored || !list || count <= 0 || blockKey.size() != 16) return kNoPasswordMatch;
  AesContext context;
  if (AesSetKey(&context, reinterpret_cast<const uint8_t*>(blockKey.data())) != 0) return kNoPasswordMatch;
  uint8_t decrypted[16];
  // AesDecryptBlock writes nothing when it fails. Zeros then remain, and they match no candidate,
  // because a filled password contains no zero byte.
  std::memset(decrypted, 0, sizeof decrypted);
  AesDecryptBlock(&context, stored, decrypted);
  int match = kNoPasswordMatch;
  uint8_t filled[16];
  for (int i = 0; i < count && match == kNoPasswordMatch; ++i) {
    // An entry that is too long is skipped, not treated as the end of the list; later entries keep
    // their own index.
    if (!FillPassword(list[i].szPassword, sizeof list[i].szPassword, filled)) continue;
    if (CRYPTO_memcmp(filled, decrypted, 16) == 0) match = i;
  }
  // Both buffers hold passwords in plain form. OPENSSL_cleanse is used because a plain memset
  // before the return could be optimized away.
  OPENSSL_cleanse(filled, sizeof filled);
  OPENSSL_cleanse(decrypted, sizeof decrypted);
  return match;
}

bool MakeStoredPasswordBlock(const char* password, const std::string& blockKey, uint8_t stored[16]) {
  if (!password || !stored || blockKey.size() != 16) return false;
  // The limit is one above the maximum, so a 17th character is seen and the password refused.
  // stored holds the filled text until Cipher encrypts it in place.
  if (!FillPassword(password, AVFILE_PASSWORD_MAX + 1, stored)) return false;
  AES aes(reinterpret_cast<const uint8_t*>(blockKey.data()));
  if (!aes.IsValid()) return false;
  aes.Cipher(stored, 16);
  return true;
}

namespace {

int RunKeyFrameCipher(uint8_t* data, int length, const char* password, bool encrypt) {
  if (!data || !password) return kDecryptNullArgument;
  uint8_t key[16];
  // The password is judged before the length, so a bad one is reported even for an empty frame.
  if (!MakePasswordKey(password, key)) return kDecryptBadPassword;
  if (length <= 0) return 0;
  // Only whole blocks inside the frame are enciphered: a block cut short by
  // the frame's end would lose ciphertext on the way back into the frame, and
  // the frame would never decipher to what was recorded. Frames of 32 bytes
  // or more are enciphered in their first 32 bytes as always.
  const size_t n = (std::min(static_cast<size_t>(length), kKeyFrameCipherBytes) / AES::kBlockBytes) * AES::kBlockBytes;
  // A frame of 10 bytes ends here unchanged and counts as success; one of 20 goes on with n = 16,
  // one of 40 with n = 32.
  if (n == 0) {
    OPENSSL_cleanse(key, sizeof key);
    return 0;
  }
  AES aes(key);
  // The object has taken the key into its contexts by now, so the local copy can be wiped before
  // anything else can return.
  OPENSSL_cleanse(key, sizeof key);
  if (!aes.IsValid()) {
    GetLogFile()->WriteLog(kLogError, "RunKeyFrameCipher: the AES cipher could not be set up");
    return kDecryptCipherUnavailable;
  }
  if (encrypt) {
    aes.Cipher(data, n);
  } else {
    aes.InvCipher(data, n);
  }
  return 0;
}

}  // namespace

int DecryptWithPassword(uint8_t* data, int length, const char* password) {
  return RunKeyFrameCipher(data, length, password, false);
}

int EncryptWithPassword(uint8_t* data, int length, const char* password) {
  return RunKeyFrameCipher(data, length, password, true);
}
