// The password checks of encrypted recordings: the stored 16-byte password
// block against candidate passwords, and the decryption of key frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "recplug_common/AVFileDefine.h"

struct evp_cipher_ctx_st;

// A single-block AES-128 context on the caller's stack.
struct AesContext {
  AesContext() = default;
  ~AesContext();
  AesContext(const AesContext&) = delete;
  AesContext& operator=(const AesContext&) = delete;

  evp_cipher_ctx_st* pDecrypt = nullptr;
  int nRounds = 0;
};

// Sets the context up for the 16-byte key: 0, or -1 when libcrypto fails.
int AesSetKey(AesContext* context, const uint8_t key[16]);
// One AES-128 decryption; the input is read whole before the output is written.
void AesDecryptBlock(const AesContext* context, const uint8_t in[16], uint8_t out[16]);

// The key with which recorders encrypt the stored password block: the
// setting [CONFIG] PasswordBlockKey of "Player.ini" in the program folder,
// 16 characters; a missing or malformed setting gives the default below.
inline constexpr const char* kDefaultPasswordBlockKey = "4271950386142759";
inline constexpr const char* kPasswordBlockKeySection = "CONFIG";
inline constexpr const char* kPasswordBlockKeyName = "PasswordBlockKey";
std::string PasswordBlockKey();

inline constexpr int kNoPasswordMatch = -1;

// The index of the first entry whose text (0 to 16 characters, filled up to
// 16 bytes with "/") equals the stored block decrypted under the password-
// block key, or kNoPasswordMatch. A null list matches nothing. The form
// without a key reads PasswordBlockKey().
int CheckStoredPassword(const uint8_t stored[16], const AVFILEPassword_S* list, int count);
int CheckStoredPassword(const uint8_t stored[16], const AVFILEPassword_S* list, int count, const std::string& blockKey);

// Makes the stored block for a password (the inverse of the check): the
// filled password encrypted under the block key. False for passwords over
// 16 characters or a key that is not 16 characters.
bool MakeStoredPasswordBlock(const char* password, const std::string& blockKey, uint8_t stored[16]);

inline constexpr int kDecryptNullArgument = 0x8000001;
inline constexpr int kDecryptBadPassword = 0x8000002;
// libcrypto could not set up the cipher; the data are left unchanged.
inline constexpr int kDecryptCipherUnavailable = 0x8000003;

// Decrypts in place the whole 16-byte blocks among the first min(length, 32)
// bytes of a key frame with the key of the password (1 to 16 characters,
// filled with "/"): two blocks from 32 bytes, one for 16 to 31, none below.
// 0 on success; kDecryptNullArgument or kDecryptBadPassword leave the data
// unchanged.
int DecryptWithPassword(uint8_t* data, int length, const char* password);
// The writer's counterpart: encrypts the same blocks, so that every frame
// decrypts back to its original.
int EncryptWithPassword(uint8_t* data, int length, const char* password);
