// AES-128 (FIPS-197) on independent 16-byte blocks, and the rule that turns a
// recording password into a key. The cipher itself is libcrypto's.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

// One object per key; encrypts and decrypts buffers in place, block by block
// (electronic codebook use of the block cipher).
class AES {
 public:
  static constexpr size_t kBlockBytes = 16;

  explicit AES(const uint8_t* key);
  virtual ~AES();
  AES(const AES&) = delete;
  AES& operator=(const AES&) = delete;

  // Encrypts every 16-byte block that starts below `length`; a length of 0
  // means the text length of the buffer plus its terminating zero. A length
  // that is not a multiple of 16 encrypts the last block whole, so the buffer
  // must reach the next multiple of 16. Returns the buffer.
  uint8_t* Cipher(uint8_t* buffer, size_t length);
  // Decrypts every 16-byte block that starts below `length` (0 decrypts
  // nothing). Returns the buffer.
  uint8_t* InvCipher(uint8_t* buffer, size_t length);

  // False when libcrypto could not set the cipher up; the object then leaves
  // buffers unchanged.
  bool IsValid() const { return m_pEncrypt && m_pDecrypt; }

 private:
  evp_cipher_ctx_st* m_pEncrypt = nullptr;
  evp_cipher_ctx_st* m_pDecrypt = nullptr;
};

// The password key rule: a password of 1 to 16 characters followed by "/"
// bytes up to 16. False (and no key) for an empty password or one longer
// than 16 characters.
bool MakePasswordKey(const char* password, uint8_t key[16]);
