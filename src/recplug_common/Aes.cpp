/*
 * Encrypts and decrypts buffers in place with AES-128, one 16-byte block at a time. An AES object
 * holds one libcrypto context per direction, both set up from the key when it is built, and
 * derives keys from nothing itself: MakePasswordKey supplies them from passwords.
 */
#include "recplug_common/Aes.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

EVP_CIPHER_CTX* MakeContext(const uint8_t* key, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return nullptr;
  // With padding on, decryption would hold back the last block; with it off, 16 bytes in give 16
  // bytes out at once.
  if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// A length of 20 converts the blocks at 0 and 16, touching 32 bytes.
void RunBlocks(EVP_CIPHER_CTX* ctx, uint8_t* buffer, size_t length) {
  if (!ctx) return;
  for (size_t at = 0; at < length; at += AES::kBlockBytes) {
    uint8_t block[AES::kBlockBytes];
    int written = 0;
    if (EVP_CipherUpdate(ctx, block, &written, buffer + at, AES::kBlockBytes) != 1 ||
        written != static_cast<int>(AES::kBlockBytes)) {
      return;
    }
    std::memcpy(buffer + at, block, AES::kBlockBytes);
  }
}

}  // namespace

AES::AES(const uint8_t* key) {
  if (!key) return;
  m_pEncrypt = MakeContext(key, true);
  m_pDecrypt = MakeContext(key, false);
}

AES::~AES() {
  EVP_CIPHER_CTX_free(m_pEncrypt);
  EVP_CIPHER_CTX_free(m_pDecrypt);
}

uint8_t* AES::Cipher(uint8_t* buffer, size_t length) {
  if (!buffer) return buffer;
  if (length == 0) length = std::strlen(reinterpret_cast<const char*>(buffer)) + 1;
  RunBlocks(m_pEncrypt, buffer, length);
  return buffer;
}

uint8_t* AES::InvCipher(uint8_t* buffer, size_t length) {
  if (!buffer) return buffer;
  RunBlocks(m_pDecrypt, buffer, length);
  return buffer;
}

bool MakePasswordKey(const char* password, uint8_t key[16]) {
  if (!password || !key) return false;
  // Looking at 17 characters is enough to tell 16 from too many.
  const size_t n = strnlen(password, 17);
  if (n == 0 || n > 16) return false;
  std::memset(key, '/', 16);
  std::memcpy(key, password, n);
  return true;
}
