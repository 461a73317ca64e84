// Text conversion between the encodings the system meets: UTF-8 (the narrow
// encoding everywhere), wide strings (wchar_t), UTF-16LE (16-bit characters in
// stored files and shared memory) and GBK (texts that recorders store).
// Invalid input never fails a conversion: each bad unit becomes U+FFFD
// (or "?" in GBK).
//
// This is the one converter of the tree: text and paths are UTF-8 inside
// the programs and are converted only where a wide interface or a record
// with a fixed-size field needs it. A fixed-size field is read through
// FieldText and written through CopyToField, which refuses a text that does
// not fit instead of cutting it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace lunoq {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// The same for a C string; null gives an empty text.
std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(const wchar_t* text);
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string GbkToUtf8(std::string_view text);
std::string Utf8ToGbk(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Lengths and cuts of UTF-8 text in characters: every byte that does not
// continue a sequence begins one.
size_t Utf8CharCount(std::string_view text);
// The first `chars` characters (the whole text when it has fewer).
std::string_view Utf8FirstChars(std::string_view text, size_t chars);

// The text of a fixed-size field: its bytes up to the first NUL, never past
// the field's end (a field filled to the last byte has no NUL).
inline std::string_view FieldText(const char* field, size_t size) {
  return field ? std::string_view(field, strnlen(field, size)) : std::string_view();
}
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// Copies the whole text and a terminating NUL into a field of `size` bytes
// and zeroes the bytes after it. A text that does not fit with its NUL, or
// that holds a NUL of its own, is refused: false, and the field holds an
// empty text. A null or empty field refuses every text.
bool CopyToField(char* field, size_t size, std::string_view text);
template <size_t N>
bool CopyToField(char (&field)[N], std::string_view text) {
  return CopyToField(field, N, text);
}

}  // namespace lunoq
