// printf-style formatting with the conversions of the Windows printf family:
// in a wide format "%s" and "%c" take wide arguments and "%S" and "%C" narrow
// ones; in a narrow format "%S" and "%C" take wide arguments. Narrow text is
// UTF-8 whatever the process locale is.
#pragma once

#include <cstdarg>
#include <string>

namespace lunoq {

// The format rewritten for the C library ("%s" in a wide format becomes "%ls", ...).
std::wstring TranslateWideFormat(const wchar_t* format);
std::string TranslateNarrowFormat(const char* format);

// The longest wide text VFormatWide makes, in units.
inline constexpr size_t kMaxWideFormatUnits = size_t{1} << 20;

// Formats into *out. Returns the number of units written, or -1 when the
// values cannot be formatted (out is then empty). A narrow argument that is
// not UTF-8 ends the text there with U+FFFD.
int VFormatWide(std::wstring* out, const wchar_t* format, va_list args);
int VFormatNarrow(std::string* out, const char* format, va_list args);

// Runs the C library's formatting under a UTF-8 character type for the scope.
class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale();
  ~ScopedUtf8Locale();
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
  void* m_previous;
};

}  // namespace lunoq
