/*
 * Computes checksums and digests and checks the texts of numbers, coordinates and the command
 * line. CalcCrc32Msb reads eight bytes at a time and only counts zero words, then applies a whole
 * run of them in one step before the next non-zero word or the tail. CMD5 passes its input on to
 * an OpenSSL context until Digest finishes it, after which the stored bytes are returned until
 * Reset. The coordinate checks test the form of a text first and its value second.
 */
#include "LunoqPlayer/services/UtilityEx.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "helper/Helpers.h"
#include "platform/Codepage.h"

namespace {

constexpr uint32_t kCrcPolynomial = 0x04C10DB7;

// entries[k][i]: the CRC of byte i followed by k zero bytes, so that eight
// bytes are taken at a time (the same value as one byte at a time).
struct CrcTable {
  uint32_t entries[8][256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      // The byte starts at the top because the CRC takes the most significant bit first; each of
      // the eight shifts subtracts the polynomial when a 1 leaves the top.
      uint32_t c = i << 24;
      for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ kCrcPolynomial : c << 1;
      entries[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t c = entries[k - 1][i];
        // Appends one more zero byte to the previous row's CRC: the register moves up by 8 and the
        // byte pushed out comes back through row 0.
        entries[k][i] = (c << 8) ^ entries[0][c >> 24];
      }
  }
};

// a * b modulo the polynomial (both below degree 32).
uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (int bit = 31; bit >= 0; --bit) {
    // Goes through b from its top bit: the product is multiplied by x and reduced, then a is added
    // if the bit is set. The 0u - bit terms are masks of all ones or all zeros in place of
    // branches. Example: 2 * 2 (x times x) gives 4.
    product = (product << 1) ^ (kCrcPolynomial & (0u - (product >> 31)));
    product ^= a & (0u - ((b >> bit) & 1));
  }
  return product;
}

// A run of zero bytes only multiplies the CRC by x^(8 * length): a group
// record is mostly empty path slots, which are skipped by one multiplication
// each. byWords[w]: x^(64 * w) modulo the polynomial, for a run of w words of
// eight bytes; powers[k]: x^(64 * 2^k), for the longer runs.
struct ZeroRunPowers {
  static constexpr size_t kShortRunWords = 24;  // shorter runs go through the table
  static constexpr size_t kTableWords = 1024;
  // Enough squares for runs below 2^58 words.
  static constexpr int kCount = 58;
  uint32_t byWords[kTableWords];
  uint32_t powers[kCount];
  explicit ZeroRunPowers(const CrcTable& table) {
    uint32_t x64 = 1;
    // Starts from x^0 = 1 and multiplies by x^8 eight times, which gives x^64, the effect of one
    // zero word.
    for (int i = 0; i < 8; ++i) x64 = (x64 << 8) ^ table.entries[0][x64 >> 24];
    byWords[0] = 1;
    for (size_t w = 1; w < kTableWords; ++w) byWords[w] = MultiplyModulo(byWords[w - 1], x64);
    powers[0] = x64;
    for (int k = 1; k < kCount; ++k) powers[k] = MultiplyModulo(powers[k - 1], powers[k - 1]);
  }
  // The CRC after `words` more zero words.
  uint32_t Skip(const CrcTable& table, uint32_t crc, size_t words) const {
    const auto& t = table.entries;
    if (words < kShortRunWords) {
      // A CRC of 0 stays 0 over zero bytes, so the loop can end early.
      for (; words && crc; --words)
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xff] ^ t[5][(crc >> 8) & 0xff] ^ t[4][crc & 0xff];
      return crc;
    }
    if (words < kTableWords) return MultiplyModulo(crc, byWords[words]);
    // Each set bit of the count uses one stored square: 1280 words = 1024 + 256 takes powers[10]
    // and powers[8], two multiplications.
    for (int k = 0; words && crc; ++k, words >>= 1)
      if (words & 1) crc = MultiplyModulo(crc, powers[k]);
    return crc;
  }
};

uint32_t BigEndian32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
}

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

uint32_t CalcCrc32Msb(const void* data, size_t length) {
  static const CrcTable table;
  // Built from the table, so it has to be declared after it. Both are made once, on the first
  // call.
  static const ZeroRunPowers zeros(table);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto& t = table.entries;
  uint32_t crc = 0;
  size_t i = 0;
  size_t zeroWords = 0;  // zero words not yet taken
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word == 0) {
      ++zeroWords;
      // An empty path slot is mostly zero: it is passed four words at a time.
      for (uint64_t block[4]; i + 8 + sizeof block <= length; i += sizeof block, zeroWords += 4) {
        std::memcpy(block, bytes + i + 8, sizeof block);
        // On leaving the loop, i is at the last zero word counted, and the outer step moves past
        // it. Five zero words from offset 0 give zeroWords = 5 and i = 32, then 40.
        if ((block[0] | block[1] | block[2] | block[3]) != 0) break;
      }
      continue;
    }
    // The pending zeros come before this word in the data, so they must reach the CRC before the
    // word is mixed in; exchange also restarts the count.
    if (zeroWords) crc = zeros.Skip(table, crc, std::exchange(zeroWords, 0));
    const uint32_t a = crc ^ BigEndian32(bytes + i);
    const uint32_t b = BigEndian32(bytes + i + 4);
    // The row number is the count of bytes that follow within the word: the first byte has seven
    // behind it and uses t[7], the last uses t[0].
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xff] ^ t[5][(a >> 8) & 0xff] ^ t[4][a & 0xff] ^ t[3][b >> 24] ^
          t[2][(b >> 16) & 0xff] ^ t[1][(b >> 8) & 0xff] ^ t[0][b & 0xff];
  }
  // Zeros at the end of the full words must be applied before the remaining up to seven bytes.
  if (zeroWords) crc = zeros.Skip(table, crc, zeroWords);
  for (; i < length; ++i) crc = (crc << 8) ^ t[0][(crc >> 24) ^ bytes[i]];
  return crc;
}

CMD5::CMD5() : m_ctx(EVP_MD_CTX_new()) { Reset(); }

CMD5::CMD5(const void* data, size_t length) : CMD5() { Update(data, length); }

CMD5::CMD5(std::istream& in) : CMD5() { Update(in); }

CMD5::~CMD5() { EVP_MD_CTX_free(Ctx(m_ctx)); }

void CMD5::Reset() {
  m_bFinished = false;
  for (auto& b : m_digest) b = 0;
  if (m_ctx) EVP_DigestInit_ex(Ctx(m_ctx), EVP_md5(), nullptr);
}

void CMD5::Update(const void* data, size_t length) {
  if (m_bFinished || !m_ctx || length == 0) return;
  EVP_DigestUpdate(Ctx(m_ctx), data, length);
}

void CMD5::Update(std::istream& in) {
  if (!in.good()) return;
  char block[1024];
  while (in) {
    in.read(block, sizeof block);
    std::streamsize got = in.gcount();
    // The last read usually fails for being short but still delivers bytes, so gcount decides and
    // not the stream state: 2500 bytes arrive as 1024, 1024 and 452.
    if (got > 0) Update(block, static_cast<size_t>(got));
  }
  // A file stream is closed here, so the caller can't go on reading from it.
  if (auto* file = dynamic_cast<std::ifstream*>(&in)) file->close();
}

const uint8_t* CMD5::Digest() {
  if (!m_bFinished) {
    unsigned int n = 0;
    // The context can be finished only once per initialisation; the flag makes later calls return
    // the stored bytes.
    if (m_ctx) EVP_DigestFinal_ex(Ctx(m_ctx), m_digest, &n);
    m_bFinished = true;
  }
  return m_digest;
}

std::string CMD5::ToString() {
  static const char kHex[] = "0123456789abcdef";
  const uint8_t* d = Digest();
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kHex[d[i] >> 4];
    text += kHex[d[i] & 15];
  }
  return text;
}

// The order test comes first because the unsigned difference would wrap to a huge value for a
// start in the future.
bool IsTickElapsed64At(uint32_t ms, uint64_t start, uint64_t now) { return now >= start && now - start >= ms; }

bool IsTickElapsed64(uint32_t ms, uint64_t start) { return IsTickElapsed64At(ms, start, GetUpTimeMs()); }

int ParseInstanceIndex(const std::string& arguments) {
  static const std::string kSwitch = "/instanceindex=";
  size_t at = arguments.find(kSwitch);
  if (at == std::string::npos) return 0;
  int value = 0;
  // Text that is no number gives 0, as in "/instanceindex=abc"; reading stops at the first
  // character behind the digits.
  if (std::sscanf(arguments.c_str() + at + kSwitch.size(), "%d", &value) != 1) return 0;
  return value < 0 ? 0 : value;
}

int GetInstanceIndex() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : all) {
    // Linux separates the arguments with NULs; spaces make them one searchable line. An unreadable
    // file leaves the text empty and the index 0.
    if (c == '\0') c = ' ';
  }
  return ParseInstanceIndex(all);
}

bool IsNumberText(const std::wstring& text, size_t maxLength) {
  const std::string narrow = lunoq::WideToUtf8(text);
  // The limit counts UTF-8 bytes, so a character outside ASCII uses up more than one.
  if (narrow.size() > maxLength) return false;
  size_t i = 0;
  if (i < narrow.size() && narrow[i] == '-') ++i;
  if (i == narrow.size()) return false;  // "" or "-"
  for (size_t j = i; j < narrow.size(); ++j) {
    const char c = narrow[j];
    if (c == '.') {
      if (j == 0 || j + 1 == narrow.size()) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

namespace {

bool IsCoordinateText(const std::wstring& text, float limit) {
  if (!IsNumberText(text, 12)) return false;
  // The rounding to float comes before the comparison, so "180.000001" becomes 180 and is accepted
  // as a longitude.
  const float value = static_cast<float>(std::strtod(lunoq::WideToUtf8(text).c_str(), nullptr));
  return value >= -limit && value <= limit;
}

}  // namespace

bool IsValidLongitudeText(const std::wstring& text) { return IsCoordinateText(text, 180.0f); }
bool IsValidLatitudeText(const std::wstring& text) { return IsCoordinateText(text, 90.0f); }
