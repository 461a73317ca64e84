// The main program's own additions to the utility and helper libraries: a
// CRC-32 over a byte block, an MD5 digest, an interval test on the 64-bit
// up-time and the instance index of the command line. The narrow-text file
// helpers (ReadTextFileA, WriteTextFileA, ReplaceAllA) are the utility
// library's (utility/StringUtil.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

// CRC-32, most significant bit first, polynomial 0x04C10DB7, initial value 0,
// no final XOR and no reflection: the key of the main window's group table.
uint32_t CalcCrc32Msb(const void* data, size_t length);

// RFC 1321 MD5 over libcrypto. One object makes one digest; Reset starts another.
class CMD5 {
 public:
  CMD5();
  CMD5(const void* data, size_t length);
  // Reads the stream to its end (an already failed stream adds nothing).
  explicit CMD5(std::istream& in);
  virtual ~CMD5();
  CMD5(const CMD5&) = delete;
  CMD5& operator=(const CMD5&) = delete;

  void Reset();
  void Update(const void* data, size_t length);
  void Update(std::istream& in);
  // The 16 digest bytes; the first call finishes the digest, later calls
  // give the same bytes. Updates after that are ignored.
  const uint8_t* Digest();
  // The digest as 32 lower-case hexadecimal digits.
  std::string ToString();

 private:
  void* m_ctx = nullptr;  // EVP_MD_CTX
  uint8_t m_digest[16] = {};
  bool m_bFinished = false;
};

// True when GetUpTimeMs() - start is not negative and at least ms.
bool IsTickElapsed64(uint32_t ms, uint64_t start);
bool IsTickElapsed64At(uint32_t ms, uint64_t start, uint64_t now);

// The number after the command-line switch "/instanceindex=", 0 when the
// switch is absent or the number is negative.
int GetInstanceIndex();
// The same over a given argument list (one argument per entry).
int ParseInstanceIndex(const std::string& arguments);

// True when the text (in the 8-bit encoding) has at most maxLength bytes and
// is an optional leading '-' followed by digits and '.', with at least one
// character after the sign and a '.' neither first nor last. "" and a lone
// "-" are no numbers (an empty coordinate is not a position).
bool IsNumberText(const std::wstring& text, size_t maxLength);
// IsNumberText with at most 12 characters whose value, rounded to single
// precision, lies within -180..180 (latitude: -90..90), bounds included.
bool IsValidLongitudeText(const std::wstring& text);
bool IsValidLatitudeText(const std::wstring& text);
