// Text conversion between the encodings the system meets: UTF-8 (the narrow
// encoding everywhere), wide strings (wchar_t), UTF-16LE (16-bit characters in
// stored files and shared memory) and GBK (texts that recorders store).
// Invalid input never fails a conversion: each bad unit becomes U+FFFD
// (or "?" in GBK).
#pragma once

#include <string>
#include <string_view>

namespace lunoq {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string GbkToUtf8(std::string_view text);
std::string Utf8ToGbk(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace lunoq
