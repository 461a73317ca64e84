// The password-index mode of encrypted recordings, shared by the plug-ins
// whose recorders use it (GREC, AVI). The recording stores no password,
// only an index; the password is the one "PwdIdx.dat" in the program folder
// gives for the index, or one of the caller's candidates, and it is accepted
// when it deciphers a key frame that recverify.so takes for a video frame.
//
// How a plug-in uses it:
//   1. Its recording's flag byte has AVFILE_ENCRYPT_FLAG_ENCRYPTED and
//      AVFILE_ENCRYPT_FLAG_PASSWORD_INDEX; the index is the u32 the format
//      stores (the first 4 bytes of the stored password block).
//   2. It reads the recording's first key frames as stored (still
//      enciphered): GREC the first one, AVI up to five.
//   3. MatchIndexedPassword(index, candidates, count, frames, password)
//      answers true with the password that unlocked one of them. The plug-in
//      keeps it to decipher key frames (DecryptWithPassword) and wipes it
//      (OPENSSL_cleanse) when the file object goes; false is the open's
//      answer 2.
// LookupPwdIdx and KeyFrameUnlocks are the two steps on their own. Nothing
// here writes a password to the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recplug_common/AVFileDefine.h"

// ---- "PwdIdx.dat" ---------------------------------------------------------------------------
//
// Text lines "index=password": the index decimal digits, both parts trimmed
// of spaces and then tabs; lines beginning with "#", ";" or "//", without
// "=", with other characters in the index or with a password over 36
// characters are skipped; a later line for an index replaces an earlier
// one.

inline constexpr const char* kPwdIdxFileName = "PwdIdx.dat";
inline constexpr size_t kPwdIdxMaxFileBytes = 1 << 20;  // a password list, not a recording: larger is refused
inline constexpr size_t kPwdIdxLineBytes = 259;         // bytes of a line beyond these are dropped
inline constexpr size_t kPwdIdxPasswordChars = 36;
inline constexpr int64_t kPwdIdxMaxIndex = INT32_MAX;  // indexes are non-negative 32-bit numbers

// The password of the index in the given text; false when no line gives
// one or the index lies outside 0..kPwdIdxMaxIndex.
bool FindPwdIdxPassword(std::string_view text, int64_t index, AVFILEPassword_S* out);
// The same from "PwdIdx.dat" in the program folder (never elsewhere).
bool LookupPwdIdx(int64_t index, AVFILEPassword_S* out);

// ---- recverify ------------------------------------------------------------------------------

inline constexpr const char* kRecVerifyLibrary = "recverify.so";
inline constexpr const char* kRecVerifyFunction = "CheckVideoFrame";
// CheckVideoFrame(frame data, length): non-zero for a valid video frame.
typedef int32_t (*RecVerifyCheckFn)(const uint8_t* data, int32_t length);

// The binding of recverify.so, loaded by absolute path from the folder of
// the module this code is linked into, when that file may be trusted to
// hold code; bound once on first use and freed when the module unloads.
class CRecVerify {
 public:
  static CRecVerify& Instance();

  explicit CRecVerify(const std::string& folder);
  ~CRecVerify();
  CRecVerify(const CRecVerify&) = delete;
  CRecVerify& operator=(const CRecVerify&) = delete;

  bool Bound() const { return m_check != nullptr; }
  // False without a binding: then no frame is ever accepted.
  bool CheckVideoFrame(const uint8_t* data, size_t length) const;

 private:
  void* m_module = nullptr;
  RecVerifyCheckFn m_check = nullptr;
};

// ---- The frame check ------------------------------------------------------------------------

// Deciphers a copy of the key frame with the password (its first 32 bytes,
// DecryptWithPassword) and asks recverify about it. False for a password
// that is empty or over 16 characters.
bool KeyFrameUnlocks(const CRecVerify& verify, const uint8_t* frame, size_t length, const char* password);

// The password-index check: the password "PwdIdx.dat" gives for the index
// against every frame, then, frame by frame, each candidate in order. True
// with the first that unlocks a frame copied into `password`.
bool MatchIndexedPassword(int64_t index, const AVFILEPassword_S* candidates, int count,
                          const std::vector<std::vector<uint8_t>>& keyFrames, char password[AVFILE_PASSWORD_MAX + 1],
                          const CRecVerify& verify = CRecVerify::Instance());
