/*
 * Converts text between encodings through iconv, plus a few helpers for UTF-8 text and fixed-size
 * fields. Each public conversion picks the two encoding names, the size of a bad unit and the
 * replacement bytes, and hands them to Convert, which fetches a descriptor from the thread's cache
 * and loops until the input is used up. Results with 16-bit or 32-bit characters come back as raw
 * bytes and pass through BytesTo. The cached descriptors are the only shared state, and they are
 * reset before reuse so that one call cannot affect the next.
 */
#include "Codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace lunoq {

namespace {

// One open descriptor per pair of encodings and thread: iconv descriptors keep
// state and must not be shared between threads.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& entry : m_open)
      if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
  }
  iconv_t Get(const char* from, const char* to) {
    // The key compares the two pointers, not the texts, so callers pass string literals, which
    // live as long as the cache. Equal names at different addresses would only open a second
    // descriptor.
    auto key = std::make_pair(from, to);
    auto it = m_open.find(key);
    if (it != m_open.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset shift state
      return it->second;
    }
    iconv_t cd = iconv_open(to, from);
    // A failed open is stored as well, so an unsupported pair is not tried again; Convert and the
    // destructor test for that value.
    m_open.emplace(key, cd);
    return cd;
  }

 private:
  std::map<std::pair<const char*, const char*>, iconv_t> m_open;
};

thread_local IconvCache t_iconv;

// Length of the UTF-8 sequence at p when it is well formed, else 1, so that a
// character the target cannot hold is replaced once, not once per byte.
size_t Utf8SequenceLength(const char* p, size_t left) {
  unsigned char c = static_cast<unsigned char>(*p);
  // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE4 >> 4 is 14, so
  // 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte counts as 1.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (len > left) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) return 1;
  return len;
}

// Converts inBytes bytes; every unit that cannot be converted is skipped
// (unitSize bytes, or one UTF-8 sequence when unitSize is 0) and replaced by the replacement bytes.
std::string Convert(const char* from, const char* to, const void* in, size_t inBytes, size_t unitSize,
                    std::string_view replacement) {
  std::string out;
  // An empty view may hold a null pointer; returning here keeps it away from iconv.
  if (inBytes == 0) return out;
  iconv_t cd = t_iconv.Get(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  char* src = const_cast<char*>(static_cast<const char*>(in));
  size_t srcLeft = inBytes;
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // What was converted before an error is stored first, so the replacement lands in the right
    // place: "a", 0xFF, "b" gives "a", U+FFFD, "b".
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    // A full buffer is no error: src and srcLeft have already advanced, and the next round goes on
    // with an empty buffer.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (an incomplete sequence at the end): replace one unit.
    size_t skip = unitSize ? unitSize : Utf8SequenceLength(src, srcLeft);
    // Keeps the subtraction below from wrapping when fewer bytes than one unit are left.
    if (skip > srcLeft) skip = srcLeft;
    src += skip;
    srcLeft -= skip;
    out.append(replacement);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any pending shift sequence.
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, static_cast<size_t>(dst - buf));
  return out;
}

// The length is given because the bytes contain zeros; built from the pointer alone, the view
// would end after two bytes.
const std::string_view kWideReplacement{"\xFD\xFF\x00\x00", 4};
const std::string_view kUtf8Replacement{"\xEF\xBF\xBD", 3};
const std::string_view kUtf16Replacement{"\xFD\xFF", 2};

static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 code points on this platform");

// Copies raw bytes into a string of wider characters; 8 bytes give two wchar_t. The bytes are
// taken in host order, which matches the LE encodings on a little-endian machine. Those names also
// make iconv write no byte-order mark.
template <typename Str>
Str BytesTo(const std::string& bytes) {
  using Ch = typename Str::value_type;
  Str s(bytes.size() / sizeof(Ch), Ch{});
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * sizeof(Ch));
  return s;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  return BytesTo<std::wstring>(Convert("UTF-8", "UTF-32LE", text.data(), text.size(), 0, kWideReplacement));
}

std::string WideToUtf8(std::wstring_view text) {
  return Convert("UTF-32LE", "UTF-8", text.data(), text.size() * sizeof(wchar_t), 4, kUtf8Replacement);
}

// A code point above U+FFFF becomes two surrogates, so the result can be longer than the input.
std::u16string WideToUtf16(std::wstring_view text) {
  return BytesTo<std::u16string>(
      Convert("UTF-32LE", "UTF-16LE", text.data(), text.size() * sizeof(wchar_t), 4, kUtf16Replacement));
}

// The unit is one 16-bit character, so a lone surrogate costs only itself and the character after
// it is still converted.
std::wstring Utf16ToWide(std::u16string_view text) {
  return BytesTo<std::wstring>(
      Convert("UTF-16LE", "UTF-32LE", text.data(), text.size() * sizeof(char16_t), 2, kWideReplacement));
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return Convert("UTF-16LE", "UTF-8", text.data(), text.size() * sizeof(char16_t), 2, kUtf8Replacement);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  return BytesTo<std::u16string>(Convert("UTF-8", "UTF-16LE", text.data(), text.size(), 0, kUtf16Replacement));
}

// Skipping a single byte lets the byte after a bad one be tried again as the start of a character.
std::string GbkToUtf8(std::string_view text) {
  return Convert("GBK", "UTF-8", text.data(), text.size(), 1, kUtf8Replacement);
}

std::string Utf8ToGbk(std::string_view text) { return Convert("UTF-8", "GBK", text.data(), text.size(), 0, "?"); }

// The null test must come first, since a string_view cannot be built from a null pointer.
std::wstring Utf8ToWide(const char* text) { return text ? Utf8ToWide(std::string_view(text)) : std::wstring(); }

std::string WideToUtf8(const wchar_t* text) { return text ? WideToUtf8(std::wstring_view(text)) : std::string(); }

bool CopyToField(char* field, size_t size, std::string_view text) {
  if (!field || size == 0) return false;
  const bool fits = text.size() < size && text.find('\0') == std::string_view::npos;
  // A refused text copies nothing, so the memset below clears the whole field. With size 8, at
  // most 7 bytes fit.
  const size_t n = fits ? text.size() : 0;
  if (n) std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
  return fits;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The bound is tested before the continuation bytes are read, so a sequence cut off at the end
    // is refused without reading past it.
    if (len == 0 || i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

namespace {
bool ContinuesSequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t Utf8CharCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += ContinuesSequence(c) ? 0 : 1;
  return count;
}

std::string_view Utf8FirstChars(std::string_view text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (ContinuesSequence(text[i])) continue;
    // Stops at the lead byte of the first character too many. For "aéb" (61 C3 A9 62) and chars 2,
    // that is index 3, so 3 bytes are returned. The result points into the caller's text.
    if (seen++ == chars) return text.substr(0, i);
  }
  return text;
}

}  // namespace lunoq
